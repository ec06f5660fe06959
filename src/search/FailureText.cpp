// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/FailureText.h"

QString failureText(const QString& path, const XmlFailure& failure) {
    // All at once: a name holding "%2" must not take the line's place.
    return QStringLiteral("%1:%2:%3: %4")
        .arg(path, QString::number(failure.line), QString::number(failure.column), failure.reason);
}

QString failureMessage(const QString& path, const XmlFailure& failure) {
    return QStringLiteral("Error reading ") + path + QStringLiteral("\r\nerror:") + failure.reason +
           QStringLiteral("\r\nLine:") + QString::number(failure.line) + QStringLiteral("\r\nposition:") +
           QString::number(failure.column);
}
