// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DesktopSpreadsheetApp.h"

#include "platform/Shell.h"

#include <algorithm>
#include <memory>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

// One answer per workbook: the first failure, or none once its window showed.
struct SpreadsheetShowWatch {
    SpreadsheetApp::ShowFailed failed;
    bool settled = false;
    void fail(const QString& reason) {
        if (settled)
            return;
        settled = true;
        failed(reason);
    }
};

namespace {
// Starts the program with the workbook and tells how it ends, when that is a failure.
void startWatched(const QString& program, const QString& path,
                  const std::shared_ptr<SpreadsheetShowWatch>& watch) {
    const QString name = QFileInfo(program).fileName();
    auto* process = new QProcess;
    process->setProgram(program);
    // The path is absolute, so never taken for an option.
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    // No pipes: the program outlives this one and would lose its output.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::finished, process,
                     [process, watch, name](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         // Ending well is what a program does that hands the workbook to one already running.
                         if (status != QProcess::NormalExit)
                             watch->fail(QStringLiteral("\"%1\" stopped unexpectedly.").arg(name));
                         else if (exitCode != 0)
                             watch->fail(
                                 QStringLiteral("\"%1\" ended with exit code %2.").arg(name).arg(exitCode));
                     });
    QObject::connect(
        process, &QProcess::errorOccurred, process, [process, watch, name](QProcess::ProcessError error) {
            // Every other error is followed by finished().
            if (error != QProcess::FailedToStart)
                return;
            process->deleteLater();
            watch->fail(QStringLiteral("\"%1\" could not be started: %2.").arg(name, process->errorString()));
        });
    // Not parented and not deleted at exit: that would end the spreadsheet program with this one.
    process->start();
}
QString noWindowReason(int timeoutMs) {
    const int seconds = std::max(1, (timeoutMs + 999) / 1000);
    return seconds == 1 ? QStringLiteral("No window showed it within 1 second.")
                        : QStringLiteral("No window showed it within %1 seconds.").arg(seconds);
}
} // namespace

QStringList DesktopSpreadsheetApp::knownPrograms() {
    return {QStringLiteral("libreoffice"),    QStringLiteral("localc"),
            QStringLiteral("soffice"),        QStringLiteral("gnumeric"),
            QStringLiteral("calligrasheets"), QStringLiteral("onlyoffice-desktopeditors")};
}

QString DesktopSpreadsheetApp::defaultDesktopFile() {
    QProcess query;
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), xlsxMimeType()});
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return QString();
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return QString();
    const QString desktopFile =
        QString::fromLocal8Bit(query.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (desktopFile.isEmpty())
        return QString();
    // A stale association names a desktop file that is no longer installed.
    // Desktop file ids stand for sub-folders with "-" ("kde4-calc.desktop" in "kde4/").
    QString candidate = desktopFile;
    for (;;) {
        if (!QStandardPaths::locate(QStandardPaths::ApplicationsLocation, candidate).isEmpty())
            return desktopFile;
        const qsizetype dash = candidate.indexOf(QLatin1Char('-'));
        if (dash < 0)
            return QString();
        candidate[dash] = QLatin1Char('/');
    }
}

QString DesktopSpreadsheetApp::programOnPath() {
    for (const QString& name : knownPrograms()) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

bool DesktopSpreadsheetApp::isInstalled() {
    return !defaultDesktopFile().isEmpty() || !programOnPath().isEmpty();
}

void DesktopSpreadsheetApp::openWorkbook(const QString& path, ShowFailed failed) {
    auto watch = std::make_shared<SpreadsheetShowWatch>(SpreadsheetShowWatch{std::move(failed)});
    if (defaultDesktopFile().isEmpty()) {
        const QString program = programOnPath();
        if (!program.isEmpty()) {
            startWatched(program, path, watch);
            watchForWindow(path, watch);
            return;
        }
    }
    shell_.openFile(path, [watch](const QString& description) { watch->fail(description); });
    watchForWindow(path, watch);
}

void DesktopSpreadsheetApp::watchForWindow(const QString& path,
                                           const std::shared_ptr<SpreadsheetShowWatch>& watch) {
    // Where the desktop's windows cannot be asked for, only the program's own end tells.
    if (!windowTitles_ || !windowTitles_())
        return;
    // Spreadsheet programs name the workbook's file in their window's title.
    const QString name = QFileInfo(path).completeBaseName();
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(250);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, clock, watch, name, titles = windowTitles_, timeout = showTimeoutMs_] {
                         if (!watch->settled) {
                             const std::optional<QStringList> shown = titles();
                             const bool found = shown && std::any_of(shown->begin(), shown->end(),
                                                                     [&](const QString& title) {
                                                                         return title.contains(name);
                                                                     });
                             if (found)
                                 watch->settled = true;
                             else if (clock->elapsed() >= timeout)
                                 watch->fail(noWindowReason(timeout));
                         }
                         if (watch->settled) {
                             timer->stop();
                             timer->deleteLater();
                         }
                     });
    timer->start();
}
