// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppTitle.h"

QString ShortenAppTitle(const QString& productName) {
    QString title = productName;
    do {
        const qsizetype blank = title.lastIndexOf(QLatin1Char(' '));
        if (blank <= 0)
            return title; // no cut left to make: keep what there is
        title.truncate(blank);
    } while (title.size() > 40);
    return title;
}
