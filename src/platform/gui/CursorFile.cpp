// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/CursorFile.h"

#include "platform/AppError.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QtEndian>

std::optional<QCursor> loadCursorFile(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("File not found: '%1'").arg(path));
    const QByteArray bytes = file.readAll();

    // ICONDIR: reserved, type (1 icon, 2 cursor), count; then 16-byte entries.
    // A cursor entry keeps the hot spot where an icon keeps planes and bit count.
    QPoint hotSpot(0, 0);
    if (bytes.size() >= 6 + 16) {
        const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
        const quint16 type = qFromLittleEndian<quint16>(d + 2);
        if (type == 2)
            hotSpot = QPoint(qFromLittleEndian<quint16>(d + 10), qFromLittleEndian<quint16>(d + 12));
    }

    // Qt's icon reader only knows type 1; present the cursor to it as an icon.
    QByteArray asIcon = bytes;
    if (asIcon.size() >= 6 + 16 && asIcon[2] == 2) {
        asIcon[2] = 1;
        asIcon[10] = 1;
        asIcon[11] = 0;
        asIcon[12] = 32;
        asIcon[13] = 0;
    }
    QImage image;
    if (!image.loadFromData(asIcon, "ICO") || image.isNull())
        throw AppError(QStringLiteral("Invalid picture"));
    return QCursor(QPixmap::fromImage(image), hotSpot.x(), hotSpot.y());
}
