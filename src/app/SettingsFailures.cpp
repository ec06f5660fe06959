// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SettingsFailures.h"

#include "platform/ErrorTrap.h"

#include <utility>

SettingsFailures::SettingsFailures(Dialogs& dialogs, QString startup)
    : dialogs_(dialogs), startup_(std::move(startup)) {}

bool SettingsFailures::tellAtStartup(const QString& reason) {
    if (startupFailuresShown_.contains(reason))
        return false;
    startupFailuresShown_.insert(reason);
    failureShown_.insert(QString(), reason);
    return true;
}

void SettingsFailures::storeFromReaction(const QString& location, const std::function<void()>& write) {
    // During start-up the write is the start-up step's, which tells its failure.
    if (startingUp_) {
        write();
        return;
    }
    reactionLocations_.insert(location);
    const ErrorTrap::StepScope step(location, 100);
    write();
}

void SettingsFailures::writeEnded(const WriteBehindSettingsStore::Outcome& outcome) {
    if (!outcome.origin) {
        // Every write of the window is made in a step; this one came from elsewhere.
        if (outcome.failure)
            qWarning("%s", qPrintable(*outcome.failure));
        return;
    }
    const QString& location = outcome.origin->location;
    const int line = outcome.origin->line;
    if (location == startup_) {
        if (outcome.failure && tellAtStartup(*outcome.failure))
            ErrorTrap(dialogs_, startup_).report(line, *outcome.failure);
    } else if (reactionLocations_.contains(location)) {
        if (!outcome.failure) {
            failureShown_.remove(location);
            return;
        }
        if (failureShown_.value(location) == *outcome.failure ||
            failureShown_.value(QString()) == *outcome.failure)
            return;
        failureShown_.insert(location, *outcome.failure);
        ErrorTrap(dialogs_, location).report(line, *outcome.failure);
    } else if (outcome.failure) {
        // A command tells its own failure each time, as it did when it stored at once.
        ErrorTrap(dialogs_, location).report(line, *outcome.failure);
    }
}
