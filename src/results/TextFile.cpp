#include "results/TextFile.h"

#include "platform/AppError.h"

#include <QSaveFile>

void WriteTextFile(const QByteArray& bytes, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw AppError(reason);
    }
    if (!file.commit())
        throw AppError(file.errorString());
}
