// SPDX-License-Identifier: GPL-3.0-or-later
// Times the folder scan on a large tree: once straight through AddFolderTree,
// once through "Add All XML File(s) In Folder" of the real main window,
// offscreen, until the last row is in. For the window it also records the
// longest time the UI thread went without handling its timer (a 1 ms timer
// whose longest gap between ticks is reported).
//
//   bench_folderscan --make FOLDER   makes the tree first (FOLDER must not exist)
//   bench_folderscan FOLDER          scans an existing tree
//
// The made tree: 10 + 100 + 1,000 + 9,000 folders below FOLDER; ten files in each
// folder of the two deepest levels (100,000 files), nine ".xml" and one ".txt".
// Prints key=value lines; exit status 1 when the two scans disagree.

#include "app/Form1.h"
#include "filelist/AddFolder.h"
#include "filelist/FileListModel.h"
#include "filelist/gui/FileAdding.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/SettingsStore.h"
#include "QuietPlatform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

class ChooseOnce : public Dialogs {
public:
    explicit ChooseOnce(QString folder) : folder_(std::move(folder)) {}
    QStringList messages;
    void message(const QString& text, const QString&, Icon) override { messages.append(text); }
    bool askYesNo(const QString&, const QString&) override { return false; }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFileNames(const QString&, const QStringList&) override { return {}; }
    QString saveFileName(const QString&, const QStringList&) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return folder_; }

private:
    QString folder_;
};

bool writeFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("<r><t>text</t></r>\n");
    return true;
}

bool fillFolder(const QString& folder) {
    for (int i = 0; i < 9; ++i) {
        if (!writeFile(folder + QStringLiteral("/file%1.xml").arg(i)))
            return false;
    }
    return writeFile(folder + QStringLiteral("/notes.txt"));
}

bool makeTree(const QString& root) {
    if (QFileInfo::exists(root)) {
        std::fprintf(stderr, "bench_folderscan: %s exists already\n", qPrintable(root));
        return false;
    }
    for (int a = 0; a < 10; ++a) {
        for (int b = 0; b < 10; ++b) {
            for (int c = 0; c < 10; ++c) {
                const QString level3 = QStringLiteral("%1/a%2/b%3/c%4").arg(root).arg(a).arg(b).arg(c);
                for (int d = 0; d < 9; ++d) {
                    const QString level4 = level3 + QStringLiteral("/d%1").arg(d);
                    if (!QDir().mkpath(level4) || !fillFolder(level4))
                        return false;
                }
                if (!fillFolder(level3))
                    return false;
            }
        }
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool make = args.removeAll(QStringLiteral("--make")) > 0;
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: bench_folderscan [--make] FOLDER\n");
        return 2;
    }
    const QString root = QDir(args[0]).absolutePath();
    if (make) {
        QElapsedTimer made;
        made.start();
        if (!makeTree(root))
            return 2;
        std::printf("make_seconds=%.2f\n", made.elapsed() / 1000.0);
    }

    QElapsedTimer direct;
    direct.start();
    const QStringList expected = AddFolderTree(root, QStringLiteral("*.xml"), FileSystem::real());
    std::printf("direct_seconds=%.3f\ndirect_files=%lld\n", direct.elapsed() / 1000.0,
                static_cast<long long>(expected.size()));

    QTemporaryDir settingsDir;
    IniSettingsStore settings(settingsDir.filePath(QStringLiteral("Pellwick.conf")));
    ChooseOnce dialogs(root);
    NoShell shell;
    NoClipboard clipboard;
    NeverRandom random;
    NoSpreadsheetApp spreadsheetApp;
    Form1 form(Platform{settings, dialogs, shell, clipboard, random, FileSystem::real(), spreadsheetApp,
                        QCoreApplication::applicationDirPath()});
    form.setCloseAction([] {});
    auto* adding = form.findChild<FileAdding*>();

    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });

    QElapsedTimer gui;
    int batches = 0;
    QObject::connect(form.fileList(), &QAbstractItemModel::rowsInserted, [&] { ++batches; });
    QObject::connect(adding, &FileAdding::idle, &app, &QCoreApplication::quit);
    QTimer::singleShot(0, [&] {
        sinceTick.start();
        ticker.start();
        gui.start();
        form.PushButton6->click();
    });
    app.exec();
    const double guiSeconds = gui.elapsed() / 1000.0;
    ticker.stop();

    // Level order: no file stands deeper than one that follows it.
    bool levelOrder = true;
    for (qsizetype i = 1; i < expected.size(); ++i)
        levelOrder =
            levelOrder && expected[i - 1].count(QLatin1Char('/')) <= expected[i].count(QLatin1Char('/'));
    std::printf("level_order=%s\n", levelOrder ? "yes" : "no");
    const bool same = levelOrder && form.fileList()->rows() == expected;
    std::printf("gui_seconds=%.3f\ngui_rows=%d\ngui_batches=%d\nlongest_ui_gap_ms=%lld\nsame_order=%s\n",
                guiSeconds, form.fileList()->count(), batches, static_cast<long long>(longestGap),
                same ? "yes" : "no");
    std::printf("messages=%lld\n", static_cast<long long>(dialogs.messages.size()));
    return same ? 0 : 1;
}
