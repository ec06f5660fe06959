#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at path by one that holds exactly bytes. The new file takes
// the old one's place only once it is complete, so a failure leaves an existing
// file as it was. Throws AppError when the file cannot be written.
void WriteTextFile(const QByteArray& bytes, const QString& path);
