#pragma once

#include <QString>
#include <stdexcept>

// An unexpected failure inside a command handler. Its text is the description
// that the error message shows first.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& description) : std::runtime_error(description.toStdString()) {}
    QString description() const { return QString::fromStdString(what()); }
};
