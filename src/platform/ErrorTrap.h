// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AppError.h"
#include "platform/Dialogs.h"
#include "platform/ExceptionText.h"

#include <exception>
#include <optional>
#include <QString>
#include <utility>

// The location text of a main-window handler ("PushButton7_Click", "Form_Load"),
// as every error message of that handler names it.
inline QString handlerLocation(const QString& handler) {
    return QStringLiteral("in Tessaly2021/08/31.Form1.") + handler + QLatin1Char(' ');
}

// Where a numbered statement stands: its handler's location text and its line.
struct TrapStep {
    QString location;
    int line = 0;
};

// The one error trap every command handler runs under. Each numbered statement
// runs through step(); a failure shows "Application Error" with the handler's
// location text and that line, and the handler carries on with what follows.
class ErrorTrap {
public:
    ErrorTrap(Dialogs& dialogs, QString location) : dialogs_(dialogs), location_(std::move(location)) {}

    // Names the statement under way on this thread while it lives. Work that a
    // statement leaves to finish later (a settings write stored in the background)
    // keeps the name, so that its failure is told as that statement's own.
    class StepScope {
    public:
        StepScope(QString location, int line);
        ~StepScope();
        StepScope(const StepScope&) = delete;
        StepScope& operator=(const StepScope&) = delete;

    private:
        friend class ErrorTrap;
        TrapStep step_;
        const StepScope* outer_;
    };
    // The innermost statement under way on this thread, if any.
    static std::optional<TrapStep> currentStep();

    // The message text of the convention: description, CR LF, location,
    // "at line N", CR, CR, the support request.
    static QString messageText(const QString& description, const QString& location, int line);

    void report(int line, const QString& description) const;

    // Runs one numbered statement; false when it failed (and was reported).
    template <typename F> bool step(int line, F&& statement) const {
        try {
            const StepScope scope(location_, line);
            std::forward<F>(statement)();
            return true;
        } catch (const std::exception&) {
            report(line, exceptionText(std::current_exception()));
        }
        return false;
    }

    // A condition under the trap: a failure to evaluate it counts as true,
    // so the handler goes on with the first statement inside the block.
    template <typename F> bool condition(int line, F&& test) const {
        bool result = true;
        step(line, [&] { result = std::forward<F>(test)(); });
        return result;
    }

    const QString& location() const { return location_; }

private:
    Dialogs& dialogs_;
    QString location_;
};
