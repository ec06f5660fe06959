/*
 * Writes bytes through a FileReplacement, committed after writing.
 */
#include "results/TextFile.h"

#include "platform/FileReplacement.h"

void WriteTextFile(const QByteArray& bytes, const QString& path) {
    FileReplacement file(path);
    file.write(bytes);
    file.commit();
}
