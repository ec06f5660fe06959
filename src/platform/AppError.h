// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ExceptionText.h"

#include <exception>
#include <optional>
#include <QString>
#include <stdexcept>
#include <utility>

// An unexpected failure inside a command handler. Its text is the description
// that the error message shows first.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& description) : std::runtime_error(description.toStdString()) {}
    QString description() const { return QString::fromStdString(what()); }
};

// Runs work; the description of its failure as the error message would show
// it, or nothing when it succeeded.
template <typename Work> std::optional<QString> failureOf(Work&& work) {
    try {
        std::forward<Work>(work)();
    } catch (const std::exception&) {
        return exceptionText(std::current_exception(), {.outOfMemory = QStringLiteral("Out of memory")});
    }
    return std::nullopt;
}
