// SPDX-License-Identifier: GPL-3.0-or-later
// Times the results exports on a long list: the text file, the clipboard text,
// the open list and the workbook. Usage: bench_exports [rows] [folder]
#include "results/ClipboardText.h"
#include "results/ExportControl.h"
#include "results/OpenList.h"
#include "results/ResultsModel.h"
#include "results/ResultsText.h"
#include "results/ResultsWorkbook.h"

#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // A missing argument means a million rows, and text that is not a number converts to 0, which
    // gives an empty model.
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();

    ResultsModel results;
    QElapsedTimer timer;
    timer.start();
    const int perFile = 5000; // big batches: the model reserves exactly per batch
    // Each pass appends one batch of up to perFile rows: with 12000 rows, the batches start at 0,
    // 5000 and 10000, and the last holds 2000 rows.
    for (int first = 0; first < rows; first += perFile) {
        FoundRows batch;
        // Tags repeat over seven names and the word value over thirteen, so the exports meet
        // repeated strings.
        for (int i = first; i < std::min(rows, first + perFile); ++i)
            batch.push_back(
                FoundRow{QStringLiteral("item%1").arg(i % 7),
                         QStringLiteral("value number %1 with some words=%2").arg(i).arg(i % 13)});
        // Each batch gets its own file path: first 10000 gives "folder 2/document-10000.xml".
        results.appendRows(
            QStringLiteral("/home/user/data/folder %1/document-%2.xml").arg(first / 5000).arg(first), batch);
    }
    // Every even row is ticked, so half the rows are ticked: 500000 of the default million.
    for (int i = 0; i < rows; i += 2)
        results.setTicked(i, true);
    // restart() returns the elapsed time and starts counting again, so each printed time covers
    // only the step just before it.
    std::printf("rows %d, filled in %lld ms\n", rows, static_cast<long long>(timer.restart()));

    const QString textPath = folder + QStringLiteral("/bench-results.txt");
    ExportControl control;
    WriteResultsTextFile(results.snapshot(), textPath, control);
    std::printf("WriteResultsTextFile: %lld ms, %lld bytes\n", static_cast<long long>(timer.restart()),
                static_cast<long long>(QFileInfo(textPath).size()));

    const QString clip = BuildClipboardText(results);
    std::printf("BuildClipboardText: %lld ms, %lld characters\n", static_cast<long long>(timer.restart()),
                static_cast<long long>(clip.size()));

    const QStringList paths = BuildOpenList(results);
    std::printf("BuildOpenList: %lld ms, %lld paths\n", static_cast<long long>(timer.restart()),
                static_cast<long long>(paths.size()));

    const QString workbookPath = folder + QStringLiteral("/bench-results.xlsx");
    WriteResultsWorkbook(results, workbookPath);
    std::printf("WriteResultsWorkbook: %lld ms, %lld bytes\n", static_cast<long long>(timer.restart()),
                static_cast<long long>(QFileInfo(workbookPath).size()));
    // Both outputs are removed so repeated runs leave no large files in the folder.
    QFile::remove(textPath);
    QFile::remove(workbookPath);
    return 0;
}
