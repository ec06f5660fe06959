// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/gui/SearchRun.h"

#include "platform/AppError.h"
#include "platform/AppSettings.h"
#include "platform/BackgroundPriority.h"
#include "platform/gui/ActivityTracker.h"
#include "platform/gui/WindowContext.h"
#include "platform/StoreFile.h"
#include "platform/SystemMemory.h"
#include "search/FailureText.h"
#include "search/FileNameFromPath.h"
#include "search/NodeCache.h"
#include "search/RunSink.h"
#include "search/TextMatcher.h"

#include <algorithm>
#include <cmath>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <utility>

namespace {
const QString kLocation = handlerLocation(QStringLiteral("PushButton7_Click"));
const QString kStart = QStringLiteral("Start Searching");
const QString kStop = QStringLiteral("Stop Searching");

// The window stays responsive: the UI thread works at most this long before
// it lets pending events through.
constexpr qint64 kSliceMs = 15;

// Only blanks count here, as the check has always done.
bool blankOnly(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == QLatin1Char(' '); });
}
// As quorna-search says it, as a sentence: The pattern "colou(r" does not compile: ... (at the end).
QString patternMessage(const TextMatcher::PatternError& error) {
    QString text = error.message();
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text + QLatin1Char('.');
}
} // namespace

SearchRun::SearchRun(WindowContext& window, const Controls& controls, QObject* parent)
    : QObject(parent), window_(window), controls_(controls) {
    setObjectName(QStringLiteral("SearchRun"));
    connect(controls_.startStop, &QPushButton::clicked, this, &SearchRun::startOrStop);
    // What earlier runs learnt is read while the user gathers files, not when the search starts.
    QMetaObject::invokeMethod(this, &SearchRun::warmCache, Qt::QueuedConnection);
}

void SearchRun::warmCache() {
    if (!nodeCache_ && !engine_)
        prepareNodeCache(false); // a setting that breaks its rule is told when a search starts
}

SearchRun::~SearchRun() = default;

SearchQuery SearchRun::queryFromControls() const {
    SearchQuery query;
    query.ignoreCase = controls_.ignoreCase->isChecked();
    if (controls_.matchScope)
        query.scope = controls_.matchScope();
    if (controls_.nodeScope)
        query.nodes = controls_.nodeScope();
    if (controls_.singleText->isChecked()) {
        query.mode = SearchQuery::Mode::SingleText;
        query.texts = QStringList{controls_.searchText->text()};
    } else if (controls_.multipleTexts->isChecked()) {
        query.mode = SearchQuery::Mode::FindSets;
        for (int i = 0; i < controls_.findSets->count(); ++i)
            query.texts.append(controls_.findSets->itemText(i));
    }
    return query;
}

void SearchRun::startOrStop() {
    const ErrorTrap t = window_.trap(kLocation);
    ActivityTracker& activities = window_.activities();
    if (t.condition(102, [&] { return controls_.startStop->text() == kStop; })) {
        stopPress(t);
        return;
    }
    // A refused press leaves a run that was stopped stopped: it still ends
    // after its file in hand.
    if (t.condition(114, [&] {
            return controls_.singleText->isChecked() && blankOnly(controls_.searchText->text());
        })) {
        t.step(116, [&] { window_.message(QStringLiteral("You forgot to input search text")); });
        return;
    }
    if (t.condition(120, [&] { return controls_.fileCount() == 0; })) {
        t.step(122, [&] { window_.message(QStringLiteral("No files added.")); });
        t.step(124, [&] { setCaption(kStart); });
        return;
    }
    // Before any file is read: a pattern that does not compile stops the run.
    std::optional<TextMatcher::PatternError> badPattern;
    t.step(125, [&] {
        const SearchQuery query = queryFromControls();
        badPattern = TextMatcher::patternError(query.activeTexts(), query.ignoreCase, query.scope);
    });
    if (badPattern) {
        t.step(126, [&] { window_.message(patternMessage(*badPattern)); });
        t.step(127, [&] { setCaption(kStart); });
        return;
    }
    // A run stopped earlier may still be finishing its file in hand: it is dropped.
    dropRun();
    searchStopped_ = false;
    sinkFull_ = false;
    t.step(128, [&] { setCaption(kStop); });
    t.step(130, [&] {
        activity_ = activities.begin(ActivityTracker::Kind::SearchRun);
        activities.setCancel(activity_, [this] { cancel(); });
    });
    t.step(132, [&] { controls_.results->runStarts(); });
    t.step(134, [&] { startRun(); });
}

void SearchRun::setCaption(const QString& caption) {
    // A button's new text takes the place of its access key (Alt+S) with the
    // text's own, which has none: the key stays.
    QPushButton* button = controls_.startStop;
    const QKeySequence key = button->shortcut();
    button->setText(caption);
    button->setShortcut(key);
}

void SearchRun::stopPress(const ErrorTrap& t) {
    searchStopped_ = true;
    // The window is at rest at once; the file in hand is still finished, and
    // nothing after it is shown.
    t.step(104, [&] { window_.activities().letGo(activity_); });
    t.step(110, [&] { setCaption(kStart); });
    if (engine_)
        engine_->stopAfter(position_);
    // A parse-failure box that is up no longer holds the run, and goes.
    if (waitingBox_ != 0) {
        waitingBox_ = 0;
        window_.dialogs().dismissFailureBox();
        schedulePump();
    }
}

void SearchRun::failureAnswered(quint64 box, Dialogs::FailureAnswer answer) {
    if (box == 0 || box != waitingBox_)
        return; // the run has ended, or was stopped, meanwhile
    waitingBox_ = 0;
    if (answer == Dialogs::FailureAnswer::StopSearching) {
        const ErrorTrap t = window_.trap(kLocation);
        if (controls_.startStop->text() == kStop)
            stopPress(t);
    } else if (answer == Dialogs::FailureAnswer::TellTheRestAtTheEnd) {
        tellAtEnd_ = true;
    }
    schedulePump();
}

QString SearchRun::RunSummary(qsizetype rows, qsizetype filesWithRows, qsizetype filesSearched,
                              qsizetype failedFiles) {
    const QLocale locale;
    auto count = [&](qsizetype n, const QString& one, const QString& many) {
        return locale.toString(n) + QLatin1Char(' ') + (n == 1 ? one : many);
    };
    const QString files = count(filesSearched, QStringLiteral("file"), QStringLiteral("files"));
    QString text;
    if (rows == 0)
        text = QStringLiteral("No rows found in %1.").arg(files);
    else
        text = QStringLiteral("%1 found in %2 of %3.")
                   .arg(count(rows, QStringLiteral("row"), QStringLiteral("rows")),
                        locale.toString(filesWithRows), files);
    if (failedFiles > 0)
        text +=
            QLatin1Char('\n') + QStringLiteral("%1 could not be read.")
                                    .arg(count(failedFiles, QStringLiteral("file"), QStringLiteral("files")));
    return text;
}

void SearchRun::dropRun() {
    if (std::exchange(waitingBox_, 0) != 0)
        window_.dialogs().dismissFailureBox();
    engine_.reset();
    inHand_.reset();
    paths_.clear();
    window_.activities().end(std::exchange(activity_, 0));
}

void SearchRun::cancel() {
    // The window is closing: no message, nothing more appended.
    if (engine_)
        engine_->cancel();
    dropRun();
    const ErrorTrap t = window_.trap(kLocation);
    t.step(178, [&] { setCaption(kStart); });
    Q_EMIT finished();
}

void SearchRun::startRun() {
    paths_ = controls_.filePaths();
    position_ = 0;
    tellAtEnd_ = false;
    laterFailures_.clear();
    filesWithRows_ = 0;
    failedFiles_ = 0;
    engine_ = std::make_unique<SearchEngine>(queryFromControls(), paths_);
    // A dropped run's worker stuck in the system must not hold the window.
    engine_->setEndWait(std::chrono::milliseconds(50));
    // The window's thread comes first: it takes the files back and paints.
    engine_->setFileHook([hook = fileHook_](qsizetype position, const std::atomic<bool>& abandon) {
        lowerThreadPriority();
        if (hook)
            hook(position, abandon);
    });
    if (prepareNodeCache(true))
        engine_->setNodeCache(nodeCache_);
    engine_->setPreparer(controls_.results->preparer());
    engine_->setReadyCallback(
        [this] { QMetaObject::invokeMethod(this, &SearchRun::pump, Qt::QueuedConnection); });
    engine_->start();
    announce();
    schedulePump();
}

bool SearchRun::prepareNodeCache(bool tell) {
    std::size_t budget = NodeCache::defaultBudget();
    // Read at every start, so that a changed setting counts from the next search.
    try {
        const AppSettings::CacheMegabytes setting = window_.settings().cacheMegabytes();
        if (setting.state == AppSettings::CacheMegabytes::State::Valid) {
            budget = static_cast<std::size_t>(setting.megabytes) << 20;
        } else if (setting.state == AppSettings::CacheMegabytes::State::Invalid) {
            // Off rather than the default, which may be far more than the user meant; told once a value.
            budget = 0;
            if (tell && setting.text != invalidCacheSettingTold_) {
                invalidCacheSettingTold_ = setting.text;
                window_.message(
                    AppSettings::invalidCacheMegabytesMessage(setting.text, PhysicalMemoryBytes()));
            }
        }
        if (tell && setting.state != AppSettings::CacheMegabytes::State::Invalid)
            invalidCacheSettingTold_.clear();
    } catch (const AppError&) {
        // A settings file that cannot be read leaves the cache at its usual size.
    }
    if (budget == 0) {
        nodeCache_.reset();
        return false;
    }
    if (nodeCache_)
        nodeCache_->setBudget(budget);
    else
        nodeCache_ = std::make_shared<NodeCache>(budget);
    if (!nodeCache_->store())
        nodeCache_->keepOnDisk(StoreFile::folder());
    return true;
}

void SearchRun::announce() {
    const qsizetype rowsNow = controls_.fileCount();
    const double m = static_cast<double>(rowsNow > 0 ? rowsNow : paths_.size());
    const double share = std::clamp(static_cast<double>(position_ + 1) / m * 100.0, 0.0, 100.0);
    // The run's caption goes before any other operation's.
    window_.activities().setProgress(activity_,
                                     QStringLiteral("Processing: ") + FileNameFromPath(paths_.at(position_)),
                                     static_cast<int>(std::nearbyint(share)));
    Q_EMIT fileAnnounced(static_cast<int>(position_ + 1));
}

void SearchRun::schedulePump() {
    if (pumpScheduled_)
        return;
    pumpScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        pumpScheduled_ = false;
        pump();
    });
}

void SearchRun::pump() {
    if (!engine_ || inPump_ || waitingBox_ != 0)
        return;
    inPump_ = true;
    QElapsedTimer clock;
    clock.start();
    while (engine_) {
        if (clock.elapsed() >= kSliceMs) {
            schedulePump();
            break;
        }
        if (!inHand_ && !takeNextFile())
            break; // the engine calls back when it is ready
        FileInHand& file = *inHand_;
        if (file.stage == FileInHand::Stage::Rows)
            handRowsOver(file);
        if (file.stage == FileInHand::Stage::FailureBox) {
            if (!tellFailure(file))
                return;
            continue;
        }
        inHand_.reset();
        if (searchStopped_ || sinkFull_ || position_ + 1 >= paths_.size()) {
            inPump_ = false;
            finishRun();
            return;
        }
        ++position_;
        announce();
    }
    inPump_ = false;
}

bool SearchRun::takeNextFile() {
    std::optional<FileOutcome> next = engine_->takeReady();
    if (!next)
        return false;
    inHand_ = FileInHand{std::move(*next)};
    if (!inHand_->outcome.ok)
        ++failedFiles_;
    else if (inHand_->outcome.prepared || !inHand_->outcome.rows.empty())
        ++filesWithRows_;
    return true;
}

void SearchRun::handRowsOver(FileInHand& file) {
    // The list packed the rows on the worker: it takes them whole, quickly.
    if (!controls_.results->takeFile(file.outcome)) {
        // As quorna-search does: no file after this one is taken.
        sinkFull_ = true;
        engine_->stopAfter(position_);
    }
    file.outcome.prepared.reset();
    file.outcome.rows = FoundRows();
    file.stage = file.outcome.ok ? FileInHand::Stage::Done : FileInHand::Stage::FailureBox;
}

bool SearchRun::tellFailure(FileInHand& file) {
    file.stage = FileInHand::Stage::Done; // shown once
    if (tellAtEnd_) {
        laterFailures_.append(failureText(file.outcome.path, file.outcome.failure));
        return true;
    }
    const QString text = failureMessage(file.outcome.path, file.outcome.failure);
    // The rows of the files before it are in the list while the box is open.
    controls_.results->settle();
    // The run waits for the answer without holding the window: a stop press
    // or closing the window (which drops the file in hand) work meanwhile.
    const quint64 box = ++boxesShown_;
    waitingBox_ = box;
    inPump_ = false;
    const QPointer<SearchRun> self(this);
    const ErrorTrap t = window_.trap(kLocation);
    const bool shown = t.step(160, [&] {
        window_.dialogs().askAboutFailure(text, window_.appTitle(),
                                          [self, box](Dialogs::FailureAnswer answer) {
                                              if (self)
                                                  self->failureAnswered(box, answer);
                                          });
    });
    if (!shown && waitingBox_ == box)
        waitingBox_ = 0;
    // Still up: the answer goes on with the run.
    if (waitingBox_ != 0 || !engine_)
        return false;
    inPump_ = true;
    return true;
}

void SearchRun::finishRun() {
    const ErrorTrap t = window_.trap(kLocation);
    controls_.results->settle();
    // The pointer and the bar go back to rest unless another operation still holds them.
    const qsizetype searched = paths_.size();
    t.step(170, [&] { dropRun(); });
    const QStringList later = std::exchange(laterFailures_, {});
    if (!later.isEmpty()) {
        t.step(172, [&] {
            window_.dialogs().showList(later.size() == 1 ? QStringLiteral("One more file could not be read:")
                                                         : QStringLiteral("%1 more files could not be read:")
                                                               .arg(QLocale().toString(later.size())),
                                       later.join(QLatin1Char('\n')), window_.appTitle());
        });
    }
    if (!searchStopped_) {
        t.step(176, [&] {
            const qsizetype rows = controls_.rowCount ? controls_.rowCount() : 0;
            window_.dialogs().messageWithDetails(QStringLiteral("Done."),
                                                 RunSummary(rows, filesWithRows_, searched, failedFiles_),
                                                 window_.appTitle());
        });
    }
    t.step(178, [&] { setCaption(kStart); });
    Q_EMIT finished();
}
