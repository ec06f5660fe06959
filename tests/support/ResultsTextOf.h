// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "results/ExportControl.h"
#include "results/ResultRows.h"
#include "results/ResultsModel.h"
#include "results/ResultsText.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

// The bytes "Save Results As Text File" writes for rows, through the export itself.
inline QByteArray resultsTextOf(const ResultRows& rows) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("results.txt"));
    ExportControl control;
    if (!WriteResultsTextFile(rows, path, control))
        return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray resultsTextOf(const ResultsModel& results) {
    return resultsTextOf(results.snapshot());
}
