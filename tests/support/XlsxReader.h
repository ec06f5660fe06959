// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>
#include <QString>

// Reads back what a written .xlsx workbook holds, through `unzip -p`: the text
// of every cell by its address ("A1", "C3"), with "_xHHHH_" escapes decoded as
// spreadsheet programs decode them, and the column widths.
struct XlsxContent {
    bool ok = false;
    QString error;
    QMap<QString, QString> cells;
    QMap<int, double> columnWidths; // by column number from 1
    int sheetCount = 0;
};

XlsxContent readXlsx(const QString& path, int sheet = 1);
