// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/gui/ResultsCommands.h"

#include "platform/AppError.h"
#include "platform/AppSettings.h"
#include "platform/BackgroundPriority.h"
#include "platform/Clipboard.h"
#include "platform/Dialogs.h"
#include "platform/gui/ActivityTracker.h"
#include "platform/gui/WindowContext.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"
#include "platform/SpreadsheetApp.h"
#include "results/ClipboardText.h"
#include "results/EditorCommand.h"
#include "results/ExportControl.h"
#include "results/LaunchFailures.h"
#include "results/OpenList.h"
#include "results/ResultsModel.h"
#include "results/ResultsText.h"
#include "results/ResultsWorkbook.h"
#include "search/FileNameFromPath.h"

#include <cstdio>
#include <functional>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFutureWatcher>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QtConcurrent/QtConcurrentRun>
#include <QTemporaryFile>
#include <QTimer>
#include <vector>

// What an export on a worker came to: the failure's description (empty when
// it went well), how many workbook cells were cut, the clipboard text.
struct ExportOutcome {
    QString failure;
    int cutCells = 0;
    QByteArray text;
};

namespace {
const QString kOpenSelected = handlerLocation(QStringLiteral("PushButton3_Click"));
const QString kOpenAll = handlerLocation(QStringLiteral("PushButton11_Click"));
const QString kClear = handlerLocation(QStringLiteral("PushButton2_Click"));
const QString kSaveText = handlerLocation(QStringLiteral("PushButton4_Click"));
const QString kCopy = handlerLocation(QStringLiteral("PushButton8_Click"));
const QString kSaveWorkbook = handlerLocation(QStringLiteral("PushButton13_Click"));

// How often the bar shows how far an export got.
constexpr int kProgressMs = 100;

// The temporary folder. Qt gives an empty path when TMPDIR names a folder
// that does not exist; the system's own temporary folder stands in then.
QString temporaryFolder() {
    const QString folder = QDir::tempPath();
    if (!folder.isEmpty())
        return folder;
#ifdef P_tmpdir
    return QString::fromLocal8Bit(P_tmpdir);
#else
    return QStringLiteral("/tmp");
#endif
}

// A fresh, unique workbook name in the temporary folder, reserved as an empty
// file that only this user can read.
QString newWorkbookPath() {
    const QString folder = temporaryFolder();
    QTemporaryFile file(folder + QStringLiteral("/Quorna-XXXXXX.xlsx"));
    file.setAutoRemove(false);
    if (!file.open()) {
        throw AppError(QStringLiteral("Cannot create a workbook in the folder \"%1\": %2")
                           .arg(folder, file.errorString()));
    }
    return file.fileName();
}
} // namespace

ResultsCommands::ResultsCommands(WindowContext& window, const Controls& controls, QObject* parent)
    : QObject(parent), window_(window), controls_(controls) {
    setObjectName(QStringLiteral("ResultsCommands"));
    connect(controls_.openSelected, &QPushButton::clicked, this, &ResultsCommands::openSelected);
    connect(controls_.openAll, &QPushButton::clicked, this, &ResultsCommands::openAll);
    connect(controls_.clear, &QPushButton::clicked, this, &ResultsCommands::clearList);
    connect(controls_.saveText, &QPushButton::clicked, this, &ResultsCommands::saveAsText);
    connect(controls_.copy, &QPushButton::clicked, this, &ResultsCommands::copyToClipboard);
    connect(controls_.saveWorkbook, &QPushButton::clicked, this, &ResultsCommands::saveAsWorkbook);
    // The list always has a selected row while it has rows, the first one to begin with.
    connect(controls_.results, &ResultsModel::rowsInserted, this, &ResultsCommands::selectFirstRowIfNone);
    controls_.list->installEventFilter(this);

    // Ticking every row, or none, from the keyboard or the list's context menu.
    auto* tickAll = new QAction(QStringLiteral("&Tick All Rows"), controls_.list);
    tickAll->setObjectName(QStringLiteral("TickAllRows"));
    tickAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    tickAll->setShortcutContext(Qt::WidgetShortcut);
    connect(tickAll, &QAction::triggered, this, [this] { controls_.results->setAllTicked(true); });
    auto* untickAll = new QAction(QStringLiteral("&Untick All Rows"), controls_.list);
    untickAll->setObjectName(QStringLiteral("UntickAllRows"));
    untickAll->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    untickAll->setShortcutContext(Qt::WidgetShortcut);
    connect(untickAll, &QAction::triggered, this, [this] { controls_.results->setAllTicked(false); });
    controls_.list->addActions({tickAll, untickAll});
    controls_.list->setContextMenuPolicy(Qt::ActionsContextMenu);
}

bool ResultsCommands::eventFilter(QObject* watched, QEvent* event) {
    // The view would copy the shortened text it shows.
    // Only the list's key presses are watched; the window may be half gone for other events.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy) &&
        watched == controls_.list) {
        const QModelIndex current = controls_.list->currentIndex();
        ResultsModel* results = controls_.results;
        if (current.isValid() && current.row() < results->count()) {
            const int row = current.row();
            const QString text = current.column() == ResultsModel::FileColumn  ? results->file(row)
                                 : current.column() == ResultsModel::TagColumn ? results->tag(row)
                                                                               : results->value(row);
            window_.clipboard().setText(text);
        }
        return true;
    }
    // Space ticks or unticks the current row, whichever cell of it is current.
    if (event->type() == QEvent::KeyPress && watched == controls_.list) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            const QModelIndex current = controls_.list->currentIndex();
            ResultsModel* results = controls_.results;
            if (current.isValid() && current.row() < results->count())
                results->setTicked(current.row(), !results->ticked(current.row()));
            return true;
        }
    }
    // Home and End go to the first and last row, as in a list; a table would
    // only move to the first or last column of the row.
    if (event->type() == QEvent::KeyPress && watched == controls_.list) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Home || key->key() == Qt::Key_End) && key->modifiers() == Qt::NoModifier) {
            QKeyEvent toRow(QEvent::KeyPress, key->key(), Qt::ControlModifier);
            QCoreApplication::sendEvent(controls_.list, &toRow);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

ResultsCommands::~ResultsCommands() {
    // A workbook still being written is finished before the window goes.
    for (auto* watcher : findChildren<QFutureWatcher<ExportOutcome>*>())
        watcher->waitForFinished();
    // The event loop has ended before their end was handled: no empty or half
    // workbook stays behind.
    for (const QString& path : std::as_const(unfinishedWorkbooks_))
        QFile::remove(path);
}

QString ResultsCommands::WorkbookNotShownMessage(const QString& path, const QString& reason) {
    return QStringLiteral(
               "The workbook was saved as \"%1\", but the spreadsheet program did not show it.\r\r%2"
               "\r\rThe workbook stays there; open it from that folder.")
        .arg(path, reason);
}

void ResultsCommands::selectFirstRowIfNone() {
    QItemSelectionModel* selection = controls_.list->selectionModel();
    if (!selection || selection->hasSelection() || controls_.results->count() == 0)
        return;
    selection->setCurrentIndex(controls_.results->index(0, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool ResultsCommands::isWorking() const {
    const ActivityTracker& activities = window_.activities();
    return activities.isUnderWay(ActivityTracker::Kind::Launches) ||
           activities.isUnderWay(ActivityTracker::Kind::SpreadsheetExport) ||
           activities.isUnderWay(ActivityTracker::Kind::TextExport) ||
           activities.isUnderWay(ActivityTracker::Kind::ClipboardCopy);
}

ActivityTracker::Id ResultsCommands::startWork(ActivityTracker::Kind kind) {
    return window_.activities().begin(kind);
}

void ResultsCommands::endWork(ActivityTracker::Id activity) {
    // Overlapping commands leave the pointer busy until the last one ends.
    window_.activities().end(activity);
    Q_EMIT finished();
}

struct ResultsCommands::LaunchPress {
    LaunchFailures failures;
    int tried = 0;
    int pending = 0;
    bool allStarted = false;
    bool settled = false;
    QString editorCommand;
};

bool ResultsCommands::readEditorCommand(const ErrorTrap& t, int line, QStringList& words, QString* command) {
    QString text;
    // A store that cannot be read is told, and the file opens as without the setting.
    t.step(line, [&] { text = window_.settings().editorCommand(); });
    if (command)
        *command = text;
    return t.step(line, [&] { words = SplitCommandWords(text); });
}

bool ResultsCommands::OpenFileInEditor(const QString& path, const QStringList& editorWords, qint64 fileLine,
                                       qint64 fileColumn, const std::shared_ptr<LaunchPress>& press) {
    // The opener may give up after the window is gone.
    const QPointer<ResultsCommands> self(this);
    auto starting = std::make_shared<bool>(true);
    bool startFailed = false;
    ++press->tried;
    ++press->pending;
    auto ended = [self, press]() {
        --press->pending;
        if (self)
            self->tellLaunchFailures(press);
    };
    auto failed = [starting, &startFailed, press, path, ended](const QString& reason) {
        if (*starting)
            startFailed = true;
        press->failures.add(path, reason);
        ended();
    };
    if (editorWords.isEmpty()) {
        window_.shell().openFile(
            path,
            [failed, path](const QString& description) {
                failed(Shell::openFailureReason(path, description));
            },
            ended);
    } else {
        QStringList arguments = FillEditorArguments(editorWords, path, fileLine, fileColumn);
        const QString program = arguments.takeFirst();
        window_.shell().startProgram(program, arguments, [failed, program](const QString& reason) {
            failed(QStringLiteral("\"%1\": %2").arg(program, reason));
        });
        // A started program has done its part.
        if (!startFailed)
            ended();
    }
    *starting = false;
    return !startFailed;
}

void ResultsCommands::launchesStarted(const std::shared_ptr<LaunchPress>& press) {
    press->allStarted = true;
    tellLaunchFailures(press);
    if (press->pending > 0) {
        QTimer::singleShot(launchSettleMs, this, [this, press] {
            press->settled = true;
            tellLaunchFailures(press);
        });
    }
}

void ResultsCommands::tellLaunchFailures(const std::shared_ptr<LaunchPress>& press) {
    if (press->failures.isEmpty() || !press->allStarted || (press->pending > 0 && !press->settled))
        return;
    const LaunchFailures failures = std::exchange(press->failures, LaunchFailures());
    window_.dialogs().message(
        failures.text(press->tried, press->editorCommand, IniSettingsStore::defaultFilePath()),
        failures.title(), Dialogs::Icon::Warning);
}

void ResultsCommands::openSelected() {
    const ErrorTrap t = window_.trap(kOpenSelected);
    ResultsModel* results = controls_.results;
    if (t.condition(100, [&] { return results->count() == 0; }))
        return;
    OpenTarget target;
    bool selected = false;
    t.step(102, [&] {
        const QModelIndexList rows = controls_.list->selectionModel()->selectedRows();
        if (!rows.isEmpty() && rows.first().row() < results->count()) {
            const int row = rows.first().row();
            target = {results->file(row), results->line(row), results->column(row)};
            selected = true;
        }
    });
    auto press = std::make_shared<LaunchPress>();
    QStringList editorWords;
    if (selected && readEditorCommand(t, 103, editorWords, &press->editorCommand)) {
        t.step(104, [&] { OpenFileInEditor(target.path, editorWords, target.line, target.column, press); });
        launchesStarted(press);
    }
}

void ResultsCommands::openAll() {
    const ErrorTrap t = window_.trap(kOpenAll);
    if (t.condition(100, [&] { return controls_.results->count() == 0; })) {
        t.step(102, [&] { window_.message(QStringLiteral("Nothing to open.")); });
        return;
    }
    // A command that cannot be used would fail for every file: told once, nothing opened.
    auto press = std::make_shared<LaunchPress>();
    QStringList editorWords;
    if (!readEditorCommand(t, 103, editorWords, &press->editorCommand))
        return;
    ActivityTracker::Id activity = 0;
    t.step(104, [&] { activity = startWork(ActivityTracker::Kind::Launches); });
    auto targets = std::make_shared<std::vector<OpenTarget>>();
    t.step(106, [&] {
        // Each file at its first row, taken now: the list may change during the launches.
        const ResultsModel& results = *controls_.results;
        for (const int row : FirstRowsOfFiles(results))
            targets->push_back({results.file(row), results.line(row), results.column(row)});
    });
    // One launch per turn of the event loop, so that the window answers in between.
    launchNext(std::move(targets), 0, editorWords, activity, std::move(press));
}

void ResultsCommands::launchNext(std::shared_ptr<const std::vector<OpenTarget>> targets, std::size_t next,
                                 const QStringList& editorWords, ActivityTracker::Id activity,
                                 std::shared_ptr<LaunchPress> press) {
    if (next >= targets->size()) {
        const ErrorTrap t = window_.trap(kOpenAll);
        t.step(114, [&] { endWork(activity); });
        launchesStarted(press);
        return;
    }
    QTimer::singleShot(0, this, [this, targets, next, editorWords, activity, press] {
        const ErrorTrap t = window_.trap(kOpenAll);
        // A list emptied meanwhile opens nothing more, for as long as it stays empty.
        bool started = true;
        if (t.condition(110, [&] { return controls_.results->count() > 0; })) {
            t.step(112, [&] {
                const OpenTarget& target = targets->at(next);
                started = OpenFileInEditor(target.path, editorWords, target.line, target.column, press);
            });
        }
        if (!started) {
            // No opener can be started at all: every further file would fail the
            // same way, and is counted with it rather than tried.
            const LaunchFailures::Failure first = press->failures.failures().constLast();
            for (std::size_t rest = next + 1; rest < targets->size(); ++rest) {
                ++press->tried;
                press->failures.add(targets->at(rest).path, first.reason);
            }
        }
        launchNext(targets, started ? next + 1 : targets->size(), editorWords, activity, press);
    });
}

void ResultsCommands::clearList() {
    const ErrorTrap t = window_.trap(kClear);
    t.step(100, [&] { controls_.results->clear(); });
}

void ResultsCommands::saveAsText() {
    const ErrorTrap t = window_.trap(kSaveText);
    // An empty list has nothing to save, and no file is written or replaced.
    if (controls_.results->count() == 0)
        return;
    QString path;
    t.step(100, [&] {
        path =
            window_.dialogs().saveFileName(QStringLiteral("Save List"), {QStringLiteral("Text Files (*.txt)"),
                                                                         QStringLiteral("All Files (*.*)")});
    });
    if (path.isEmpty())
        return;
    ActivityTracker::Id activity = 0;
    t.step(104, [&] { activity = window_.activities().begin(ActivityTracker::Kind::TextExport); });
    // Written on a worker from the rows as they stand now, in pieces; the list
    // may change meanwhile. The pointer stays busy until the file is in place.
    const QString caption = QStringLiteral("Saving: ") + FileNameFromPath(path);
    runExport(
        activity, caption,
        [rows = controls_.results->snapshot(), path](ExportControl& control) {
            ExportOutcome outcome;
            outcome.failure =
                failureOf([&] { WriteResultsTextFile(rows, path, control); }).value_or(QString());
            return outcome;
        },
        [this, activity](const ExportOutcome& outcome, bool cancelled) {
            const ErrorTrap t = window_.trap(kSaveText);
            if (!cancelled && !outcome.failure.isEmpty())
                t.report(106, outcome.failure);
            t.step(108, [&] { endWork(activity); });
        });
}

void ResultsCommands::copyToClipboard() {
    const ErrorTrap t = window_.trap(kCopy);
    // An empty list leaves the clipboard as it was; no ticked row empties it.
    if (!t.condition(100, [&] { return controls_.results->count() > 0; })) {
        showCopiedMessage(0, 0);
        return;
    }
    // The text is built on a worker from the rows and tick marks as they stand
    // now; the clipboard is set and the message shown when it is ready. The
    // pointer stays as it is.
    ActivityTracker::Id activity = 0;
    t.step(102, [&] { activity = window_.activities().begin(ActivityTracker::Kind::ClipboardCopy, false); });
    const ResultRows rows = controls_.results->snapshot();
    const int ticked = controls_.results->tickedCount();
    runExport(
        activity, QString(),
        [rows](ExportControl& control) {
            ExportOutcome outcome;
            outcome.failure =
                failureOf([&] { outcome.text = BuildClipboardBytes(rows, &control); }).value_or(QString());
            return outcome;
        },
        [this, activity, ticked, all = rows.count()](const ExportOutcome& outcome, bool cancelled) {
            const ErrorTrap t = window_.trap(kCopy);
            window_.activities().end(activity);
            if (cancelled)
                return; // the window is closing
            if (!outcome.failure.isEmpty())
                t.report(102, outcome.failure);
            t.step(104, [&] { window_.clipboard().setTextBytes(outcome.text); });
            showCopiedMessage(ticked, all);
            Q_EMIT finished();
        });
}

QString ResultsCommands::CopiedDetails(int ticked, int rows) {
    const QLocale locale;
    if (rows == 0)
        return QStringLiteral("The results list is empty, so the clipboard was left as it was.");
    const QString how =
        QStringLiteral("Tick a row with its box or with Space, or every row with Ctrl+A (also on "
                       "the list's right-click menu).");
    if (ticked == 0)
        return QStringLiteral("No row is ticked, so the clipboard now holds nothing: only ticked rows are "
                              "copied. ") +
               how;
    if (ticked == rows)
        return rows == 1 ? QStringLiteral("The one row is ticked and was copied.")
                         : QStringLiteral("Every row is ticked: all %1 rows were copied.")
                               .arg(locale.toString(rows));
    return QStringLiteral("Only ticked rows are copied: %1 of %2 rows.")
               .arg(locale.toString(ticked), locale.toString(rows)) +
           QLatin1Char(' ') + how;
}

void ResultsCommands::showCopiedMessage(int ticked, int rows) {
    const ErrorTrap t = window_.trap(kCopy);
    t.step(106, [&] {
        window_.dialogs().messageWithDetails(
            QStringLiteral("Results have been copied to the clipboard.") + QStringLiteral("\r\r") +
                QStringLiteral("Click a text area where you normally type and press Ctrl+V to paste the "
                               "clipboard."),
            CopiedDetails(ticked, rows), window_.appTitle());
    });
}

void ResultsCommands::runExport(ActivityTracker::Id activity, const QString& caption,
                                std::function<ExportOutcome(ExportControl&)> work,
                                std::function<void(const ExportOutcome&, bool cancelled)> done) {
    auto control = std::make_shared<ExportControl>();
    window_.activities().setCancel(activity, [control] { control->cancel = true; });
    auto* watcher = new QFutureWatcher<ExportOutcome>(this);
    QTimer* progress = nullptr;
    if (!caption.isEmpty()) {
        window_.activities().setProgress(activity, caption, 0);
        progress = new QTimer(watcher);
        progress->setInterval(kProgressMs);
        connect(progress, &QTimer::timeout, this, [this, activity, caption, control] {
            window_.activities().setProgress(activity, caption, control->percent.load());
        });
        progress->start();
    }
    connect(watcher, &QFutureWatcher<ExportOutcome>::finished, this,
            [watcher, control, done = std::move(done)] {
                const ExportOutcome outcome = watcher->result();
                watcher->deleteLater();
                done(outcome, control->cancelled());
            });
    watcher->setFuture(QtConcurrent::run(&exportThreads_, [work = std::move(work), control] {
        lowerThreadPriority(); // the window goes first
        return work(*control);
    }));
}

bool ResultsCommands::SaveResultsAsExcelFileIsExcelInstalled() {
    bool installed = true;
    try {
        installed = window_.spreadsheetApp().isInstalled();
    } catch (const std::exception&) {
        installed = false;
    }
    if (!installed) {
        window_.message(
            QStringLiteral("Excel is not installed on this computer. You need to have it installed to use "
                           "this software without error."));
    }
    return installed;
}

void ResultsCommands::saveAsWorkbook() {
    const ErrorTrap t = window_.trap(kSaveWorkbook);
    if (t.condition(100, [&] { return controls_.results->count() == 0; }))
        return;
    bool installed = false;
    t.step(102, [&] { installed = SaveResultsAsExcelFileIsExcelInstalled(); });
    if (!installed) {
        t.step(104, [&] {
            window_.message(
                QStringLiteral("Excel is not installed on this computer. You need to have it installed to "
                               "use this feature."));
        });
        return;
    }
    ActivityTracker::Id activity = 0;
    t.step(106, [&] { activity = startWork(ActivityTracker::Kind::SpreadsheetExport); });

    QString path;
    const bool ready = t.step(108, [&] { path = newWorkbookPath(); });
    if (!ready) {
        t.step(120, [&] { endWork(activity); });
        return;
    }

    // Removed if the window goes before it is finished.
    unfinishedWorkbooks_.append(path);
    // A long list takes seconds to write; the window stays responsive meanwhile.
    // The rows as they stand now: the list may change while the workbook is written.
    runExport(
        activity, QStringLiteral("Saving: ") + FileNameFromPath(path),
        [rows = controls_.results->snapshot(), path](ExportControl& control) {
            ExportOutcome outcome;
            outcome.failure = failureOf([&] {
                                  outcome.cutCells = WriteResultsWorkbook(rows, path, &control);
                              }).value_or(QString());
            return outcome;
        },
        [this, path, activity](const ExportOutcome& outcome, bool cancelled) {
            const ErrorTrap t = window_.trap(kSaveWorkbook);
            unfinishedWorkbooks_.removeOne(path);
            if (cancelled) {
                // The window is closing: nothing to open or report.
                QFile::remove(path);
            } else if (outcome.failure.isEmpty()) {
                lastWorkbook_ = path;
                t.step(118, [&] {
                    // Told when the program cannot show it; the workbook stays where it is.
                    const QPointer<ResultsCommands> self(this);
                    window_.spreadsheetApp().openWorkbook(path, [self, path](const QString& reason) {
                        if (self)
                            self->window_.message(WorkbookNotShownMessage(path, reason));
                    });
                });
                // Told once, after the workbook is shown.
                if (outcome.cutCells > 0)
                    t.step(119, [&] { window_.message(CutCellsMessage(outcome.cutCells)); });
            } else {
                QFile::remove(path);
                t.report(110, outcome.failure);
            }
            t.step(120, [&] { endWork(activity); });
        });
}
