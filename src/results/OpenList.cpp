// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/OpenList.h"

#include "results/ResultsModel.h"

#include <QSet>

std::vector<int> FirstRowsOfFiles(const ResultsModel& results) {
    std::vector<int> rows;
    QSet<QString> seen;
    QString last;
    for (int row = 0; row < results.count(); ++row) {
        QString file = results.file(row);
        // Rows of one file stand together, so most rows repeat the last path.
        if (!rows.empty() && last == file)
            continue;
        if (!seen.contains(file)) {
            seen.insert(file);
            rows.push_back(row);
        }
        last = std::move(file);
    }
    return rows;
}

QStringList BuildOpenList(const ResultsModel& results) {
    QStringList paths;
    for (const int row : FirstRowsOfFiles(results))
        paths.append(results.file(row));
    return paths;
}
