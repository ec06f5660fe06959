// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The maker's addresses live under a reserved example domain.
namespace AppInfo {
inline QString productName() {
    return QStringLiteral("Quorna");
}
inline QString homePage() {
    return QStringLiteral("https://www.example.com/quorna");
}
inline QString contactPage() {
    return QStringLiteral("https://www.example.com/quorna/contact");
}
inline QString supportEmail() {
    return QStringLiteral("support@example.com");
}
} // namespace AppInfo
