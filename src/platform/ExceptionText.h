// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>
#include <optional>
#include <QString>

// How a place that tells failures words the ones an exception gives no text for.
struct ExceptionWording {
    // An exception of no known kind; when none, it is not caught here but goes on.
    std::optional<QString> unknown = std::nullopt;
    // Running out of memory; when none, the exception's own text.
    std::optional<QString> outOfMemory = std::nullopt;
};

// The one way an exception becomes the text of a message: an AppError's
// description, another exception's own text, or the place's wording.
QString exceptionText(const std::exception_ptr& failure, const ExceptionWording& wording = {});
