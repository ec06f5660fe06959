#include "platform/ErrorTrap.h"

#include "platform/AppInfo.h"

QString ErrorTrap::messageText(const QString& description, const QString& location, int line) {
    return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ") +
           QString::number(line) + QStringLiteral("\r\r") +
           QStringLiteral("Please email screenshot of this message to ") + AppInfo::supportEmail();
}

void ErrorTrap::report(int line, const QString& description) const {
    dialogs_.message(messageText(description, location_, line), QStringLiteral("Application Error"),
                     Dialogs::Icon::Warning);
}
