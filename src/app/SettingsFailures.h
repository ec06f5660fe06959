// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/WriteBehindSettingsStore.h"

#include <functional>
#include <QHash>
#include <QSet>
#include <QString>

class Dialogs;

// Which failures of the window's settings writes are told, and where. A
// settings file that fails every start-up step that uses it for one reason
// tells each reason once, by the first step it stops (a write's failure may
// come after start-up, as writes are stored in the background). A reaction
// (a Text1 edit, an option click) tells the same failure again only after its
// own write succeeded, so typing into an unwritable store brings one box, not
// one per key. A command tells its own failure each time.
class SettingsFailures {
public:
    // startup: the start-up sequence's location text.
    SettingsFailures(Dialogs& dialogs, QString startup);

    // While start-up runs, a reaction's settings write counts as the start-up step's that caused it.
    void setStartingUp(bool startingUp) { startingUp_ = startingUp; }
    // A start-up step failed with this reason: true when it is to be told, false when it was told already.
    bool tellAtStartup(const QString& reason);
    // Runs the settings write of a reaction that has no trap.
    void storeFromReaction(const QString& location, const std::function<void()>& write);
    // Tells the failure of a settings write stored in the background, by the rules of the step that made it.
    void writeEnded(const WriteBehindSettingsStore::Outcome& outcome);

private:
    Dialogs& dialogs_;
    QString startup_;
    bool startingUp_ = false;
    QSet<QString> startupFailuresShown_;
    // Settings failures told, by the reaction's location (start-up under the empty text).
    QHash<QString, QString> failureShown_;
    QSet<QString> reactionLocations_;
};
