// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <QObject>
#include <QString>
#include <vector>

// The one owner of the window's busy state and of its progress bar.
//
// Every long operation begins here and ends here. The window is busy while any
// operation that holds it busy is under way; the bar shows the progress of the
// operation that ranks first (the order of Kind), or its resting caption when
// none shows any. So the end of one operation never clears what another one
// shows: a folder walk that ends during a search run gives the bar back to the
// run, and a run that ends first leaves the walk's caption and busy state alone.
//
// Closing asks every operation under way to cancel through cancelAll().
class ActivityTracker : public QObject {
    Q_OBJECT
public:
    // The long operations, in the order in which their progress takes the bar.
    enum class Kind {
        SearchRun,
        FolderWalk,
        Launches,
        SpreadsheetExport,
        TextExport,
        FindSetListLoad,
        ClipboardCopy
    };
    // One operation under way; 0 is none, and ids are never reused.
    using Id = quint64;

    explicit ActivityTracker(QString restCaption, QObject* parent = nullptr);

    // Starts an operation. With holdsBusy the window is busy until it ends or
    // lets go (a dropped folder is walked without the busy state).
    [[nodiscard]] Id begin(Kind kind, bool holdsBusy = true);
    // Ends it. Ending an id twice, or the id 0, does nothing.
    void end(Id id);
    // The operation goes on but no longer holds the window busy and shows no
    // progress (a stopped run that still finishes its file in hand).
    void letGo(Id id);

    // What the bar shows for this operation while it ranks first.
    void setProgress(Id id, const QString& caption, int value = 0);

    // Called once by cancelAll() while the operation is under way. It must not
    // wait long: it asks the operation's workers to stop and returns.
    void setCancel(Id id, std::function<void()> cancel);
    // Asks every operation under way to stop (the window is closing).
    void cancelAll();

    bool isBusy() const { return busy_; }
    bool isUnderWay(Kind kind) const;
    bool isUnderWay(Id id) const;
    QString caption() const { return caption_; }
    int value() const { return value_; }

Q_SIGNALS:
    void busyChanged(bool busy);
    void progressChanged(const QString& caption, int value);

private:
    struct Activity {
        Id id = 0;
        Kind kind = Kind::SearchRun;
        bool holdsBusy = true;
        bool showsProgress = false;
        QString caption;
        int value = 0;
        std::function<void()> cancel;
    };

    Activity* find(Id id);
    const Activity* find(Id id) const;
    void update();

    QString restCaption_;
    std::vector<Activity> activities_; // in the order they began
    Id lastId_ = 0;
    bool busy_ = false;
    QString caption_;
    int value_ = 0;
};
