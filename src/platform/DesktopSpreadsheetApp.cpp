#include "platform/DesktopSpreadsheetApp.h"

#include "platform/Shell.h"

#include <QProcess>
#include <QStandardPaths>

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

void DesktopSpreadsheetApp::openWorkbook(const QString& path) {
    if (defaultDesktopFile().isEmpty()) {
        const QString program = programOnPath();
        if (!program.isEmpty()) {
            QProcess::startDetached(program, {path});
            return;
        }
    }
    shell_.openPath(path);
}
