#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at path by one that holds exactly bytes. The new file takes
// the old one's place only once it is complete, so a failure leaves an existing
// file as it was; a pipe, a device or a folder of that name is never replaced.
// Throws AppError with the system's reason when the file cannot be written.
void WriteTextFile(const QByteArray& bytes, const QString& path);
