// SPDX-License-Identifier: GPL-3.0-or-later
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

namespace {
// The innermost scope on each thread; the scopes form a stack through outer_, so each thread sees
// only its own statements.
thread_local const ErrorTrap::StepScope* currentScope = nullptr;
} // namespace

ErrorTrap::StepScope::StepScope(QString location, int line)
    : step_{std::move(location), line}, outer_(currentScope) {
    currentScope = this;
}

ErrorTrap::StepScope::~StepScope() {
    // Pops back to the enclosing scope; scopes must end in the reverse order they began, as stack
    // objects do.
    currentScope = outer_;
}

std::optional<TrapStep> ErrorTrap::currentStep() {
    if (!currentScope)
        return std::nullopt;
    return currentScope->step_;
}
