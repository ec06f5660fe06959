// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <system_error>

// The system's own words for an error number ("No space left on device"), as
// users know them from other programs. Safe on any thread, unlike strerror.
inline QString systemReason(int error) {
    return QString::fromLocal8Bit(std::generic_category().message(error));
}
