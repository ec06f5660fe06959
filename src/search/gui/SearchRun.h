// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Dialogs.h"
#include "platform/gui/ActivityTracker.h"
#include "search/SearchEngine.h"

#include <functional>
#include <memory>
#include <optional>
#include <QObject>
#include <QStringList>

class NodeCache;
class ErrorTrap;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class RunSink;
class WindowContext;

// What "Start Searching" / "Stop Searching" does. Files are
// searched on worker threads; the window takes them back strictly in list
// order, announces each (progress value and "Processing: " caption), hands
// its rows to the results list or shows its parse-failure message, and never waits.
class SearchRun : public QObject {
    Q_OBJECT
public:
    // The controls the run reads and sets, the file list it reads and where its rows go.
    struct Controls {
        QPushButton* startStop = nullptr;
        QRadioButton* singleText = nullptr; // "Search for this:"
        QLineEdit* searchText = nullptr;
        QRadioButton* multipleTexts = nullptr; // "Search for multiple:"
        QComboBox* findSets = nullptr;
        QRadioButton* ignoreCase = nullptr;
        std::function<qsizetype()> fileCount; // the rows of the file list now
        std::function<QStringList()> filePaths;
        RunSink* results = nullptr; // the results list
        // The scopes a search keeps to; all off when not given.
        std::function<MatchScope()> matchScope;
        std::function<NodeScope()> nodeScope;
        // The rows in the results list now, for the message at the end.
        std::function<qsizetype()> rowCount;
    };

    SearchRun(WindowContext& window, const Controls& controls, QObject* parent);
    ~SearchRun() override;

    void startOrStop();

    // True from a start press until the run has ended (also while the file
    // in hand is finished after a stop press).
    bool running() const { return engine_ != nullptr; }
    // Set by a stop press, cleared when a run starts; a refused press leaves it.
    bool searchStopped() const { return searchStopped_; }

    // Tests hold a file on its worker through this; given to every run's engine.
    void setFileHook(SearchEngine::FileHook hook) { fileHook_ = std::move(hook); }

    // The extracted nodes of the files searched so far, kept for the window's
    // later searches; null while the "CacheMegabytes" setting turns it off.
    const std::shared_ptr<NodeCache>& nodeCache() const { return nodeCache_; }

    // What "Done." is followed by: how many rows in how many of the files
    // searched, and how many files could not be read.
    static QString RunSummary(qsizetype rows, qsizetype filesWithRows, qsizetype filesSearched,
                              qsizetype failedFiles);
    // Whether a parse-failure box is up and the run waits for its answer.
    bool waitingForAnswer() const { return waitingBox_ != 0; }

Q_SIGNALS:
    // A file has been announced (position from 1) and is now in hand.
    void fileAnnounced(int position);
    // The run has ended, stopped or not.
    void finished();

private:
    // The file the window has taken back from the engine, and how far it got:
    // its rows go to the results list, then its failure is shown (if it has
    // one), then it is done and the next file is announced.
    struct FileInHand {
        enum class Stage { Rows, FailureBox, Done };
        FileOutcome outcome;
        Stage stage = Stage::Rows;
    };

    // The "CacheMegabytes" value last told as breaking its rule.
    QString invalidCacheSettingTold_;

    SearchQuery queryFromControls() const;
    void startRun();
    // Sizes the cache by the setting as it stands now; false when it is off.
    // tell: a "CacheMegabytes" that breaks its rule is told (once a value).
    bool prepareNodeCache(bool tell);
    // Makes the cache and starts reading its store, when the settings allow.
    void warmCache();
    void announce();
    void schedulePump();
    void pump();
    // Takes the next file back from the engine; false when none is ready yet.
    bool takeNextFile();
    // Hands the file's rows to the results list; one that has all it needs ends the run after it.
    void handRowsOver(FileInHand& file);
    // Shows the file's parse failure, or keeps it for the end; false when the
    // run now waits for the box's answer (or has ended meanwhile).
    bool tellFailure(FileInHand& file);
    void finishRun();
    // Sets the Start/Stop button's caption, keeping its access key.
    void setCaption(const QString& caption);
    // What a stop press does: the window is at rest at once, the file in hand
    // is still finished, nothing after it is shown.
    void stopPress(const ErrorTrap& t);
    // The answer to the parse-failure box with this number.
    void failureAnswered(quint64 box, Dialogs::FailureAnswer answer);
    // Ends the run at once, without a message (the window is closing).
    void cancel();
    // Lets go of the engine, the file in hand and the run's hold on the window.
    void dropRun();

    WindowContext& window_;
    Controls controls_;
    bool searchStopped_ = false;
    // The results list said it has all it needs: the run ends after the file
    // in hand, as a finished run.
    bool sinkFull_ = false;
    std::unique_ptr<SearchEngine> engine_;
    SearchEngine::FileHook fileHook_;
    std::shared_ptr<NodeCache> nodeCache_;
    ActivityTracker::Id activity_ = 0;
    QStringList paths_;
    qsizetype position_ = 0; // the file in hand, from 0
    std::optional<FileInHand> inHand_;
    bool pumpScheduled_ = false;
    // The pump is working: nothing more is appended meanwhile.
    bool inPump_ = false;
    // The parse-failure box whose answer the run waits for (0: none); nothing
    // more is appended meanwhile, but the window works.
    quint64 waitingBox_ = 0;
    quint64 boxesShown_ = 0;
    // "Tell the Rest at the End" was chosen: further failures are kept for one list.
    bool tellAtEnd_ = false;
    QStringList laterFailures_;
    // For the message at the end.
    qsizetype filesWithRows_ = 0;
    qsizetype failedFiles_ = 0;
};
