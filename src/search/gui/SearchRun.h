#pragma once

#include "platform/gui/ActivityTracker.h"
#include "search/SearchEngine.h"

#include <memory>
#include <optional>
#include <QObject>

class Form1;

// What "Start Searching" / "Stop Searching" (PushButton7) does. Files are
// searched on worker threads; the window takes them back strictly in list
// order, announces each (progress value and "Processing: " caption), appends
// its rows in batches or shows its parse-failure message, and never waits.
class SearchRun : public QObject {
    Q_OBJECT
public:
    explicit SearchRun(Form1& form);
    ~SearchRun() override;

    void PushButton7_Click();

    // True from a start press until the run has ended (also while the file
    // in hand is finished after a stop press).
    bool running() const { return engine_ != nullptr; }
    // Set by a stop press, cleared when a run starts; a refused press leaves it.
    bool SearchStopped = false;

    // Tests hold a file on its worker through this; given to every run's engine.
    void setFileHook(SearchEngine::FileHook hook) { fileHook_ = std::move(hook); }

    // The most rows appended to the results list in one go.
    static constexpr int rowBatch = 20000;

Q_SIGNALS:
    // A file has been announced (position from 1) and is now in hand.
    void fileAnnounced(int position);
    // The run has ended, stopped or not.
    void finished();

private:
    SearchQuery queryFromControls() const;
    void startRun();
    void announce();
    void schedulePump();
    void pump();
    void finishRun();
    // Ends the run at once, without a message (the window is closing).
    void cancel();
    // Lets go of the engine, the file in hand and the run's hold on the window.
    void dropRun();

    Form1& form_;
    std::unique_ptr<SearchEngine> engine_;
    SearchEngine::FileHook fileHook_;
    ActivityTracker::Id activity_ = 0;
    QStringList paths_;
    qsizetype position_ = 0; // the file in hand, from 0
    std::optional<FileOutcome> inHand_;
    std::size_t rowsAppended_ = 0;
    bool pumpScheduled_ = false;
    bool inMessage_ = false;
    bool inPump_ = false;
};
