#include "results/OpenList.h"

#include "results/ResultsModel.h"

#include <QSet>

QStringList BuildOpenList(const ResultsModel& results) {
    QStringList paths;
    QSet<QString> seen;
    for (int row = 0; row < results.count(); ++row) {
        QString file = results.file(row);
        // Rows of one file stand together, so most rows repeat the last path.
        if (!paths.isEmpty() && paths.constLast() == file)
            continue;
        if (!seen.contains(file)) {
            seen.insert(file);
            paths.append(std::move(file));
        }
    }
    return paths;
}
