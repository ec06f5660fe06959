// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SideFileFolder.h"

#include <QDir>
#include <QFileInfo>

#ifndef QUORNA_DATA_FROM_BIN
#define QUORNA_DATA_FROM_BIN "../share/quorna"
#endif

QString sideFileFolder(const QString& programFolder) {
    // The samples stand for all side files: they are the folder the user sees.
    if (QFileInfo(programFolder + QStringLiteral("/Samples")).isDir())
        return programFolder;
    const QString installed =
        QDir::cleanPath(programFolder + QLatin1Char('/') + QStringLiteral(QUORNA_DATA_FROM_BIN));
    if (QFileInfo(installed).isDir())
        return installed;
    return programFolder;
}
