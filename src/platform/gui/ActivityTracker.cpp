// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/ActivityTracker.h"

#include <algorithm>
#include <utility>

ActivityTracker::ActivityTracker(QString restCaption, QObject* parent)
    : QObject(parent), restCaption_(std::move(restCaption)), caption_(restCaption_) {
    setObjectName(QStringLiteral("ActivityTracker"));
}

// Searches activities_ in order and returns a pointer into the vector. A later begin() may
// reallocate it and a later end() shifts it, so use the pointer at once. Id 0 never matches,
// because begin() hands out ids from 1.
ActivityTracker::Activity* ActivityTracker::find(Id id) {
    const auto it =
        std::find_if(activities_.begin(), activities_.end(), [id](const Activity& a) { return a.id == id; });
    return it == activities_.end() ? nullptr : &*it;
}

const ActivityTracker::Activity* ActivityTracker::find(Id id) const {
    // Reuses the non-const search, which only reads the list.
    return const_cast<ActivityTracker*>(this)->find(id);
}

ActivityTracker::Id ActivityTracker::begin(Kind kind, bool holdsBusy) {
    Activity activity;
    // Pre-increment makes the first id 1 and leaves 0 meaning none.
    activity.id = ++lastId_;
    activity.kind = kind;
    activity.holdsBusy = holdsBusy;
    activities_.push_back(std::move(activity));
    update();
    return lastId_;
}

void ActivityTracker::end(Id id) {
    const auto it =
        std::find_if(activities_.begin(), activities_.end(), [id](const Activity& a) { return a.id == id; });
    if (it == activities_.end())
        return;
    // erase() keeps the others in the order they began, and update() needs that order to break
    // ties between activities of the same kind.
    activities_.erase(it);
    update();
}

void ActivityTracker::letGo(Id id) {
    Activity* activity = find(id);
    if (!activity)
        return;
    // The activity stays in the list, so isUnderWay() and cancelAll() still see it until end().
    activity->holdsBusy = false;
    activity->showsProgress = false;
    update();
}

void ActivityTracker::setProgress(Id id, const QString& caption, int value) {
    Activity* activity = find(id);
    if (!activity)
        return;
    activity->showsProgress = true;
    activity->caption = caption;
    activity->value = value;
    update();
}

void ActivityTracker::setCancel(Id id, std::function<void()> cancel) {
    if (Activity* activity = find(id))
        activity->cancel = std::move(cancel);
}

void ActivityTracker::cancelAll() {
    // A cancel may end operations (its own or others), so take the calls out first.
    std::vector<std::function<void()>> calls;
    // std::exchange leaves each cancel empty, so no cancel runs twice. Operations that begin while
    // the calls run are not asked to cancel.
    for (Activity& activity : activities_) {
        if (activity.cancel)
            calls.push_back(std::exchange(activity.cancel, nullptr));
    }
    // The calls run after the loop over activities_, because a call that ends an operation erases
    // from the vector the first loop walks.
    for (const auto& call : calls)
        call();
}

bool ActivityTracker::isUnderWay(Kind kind) const {
    return std::any_of(activities_.begin(), activities_.end(),
                       [kind](const Activity& a) { return a.kind == kind; });
}

bool ActivityTracker::isUnderWay(Id id) const {
    return find(id) != nullptr;
}

void ActivityTracker::update() {
    const bool busy =
        std::any_of(activities_.begin(), activities_.end(), [](const Activity& a) { return a.holdsBusy; });
    const Activity* shown = nullptr;
    // The strict "<" keeps the first match among activities of the same kind. For example, a
    // SearchRun and a FolderWalk both showing progress give the bar to the SearchRun, whichever
    // began first.
    for (const Activity& activity : activities_) {
        // Earlier operations of the same kind keep the bar they have.
        if (activity.showsProgress && (!shown || activity.kind < shown->kind))
            shown = &activity;
    }
    const QString caption = shown ? shown->caption : restCaption_;
    const int value = shown ? shown->value : 0;
    // Each signal fires only on a real change, so repeated updates with the same state stay
    // silent.
    if (busy != busy_) {
        busy_ = busy;
        Q_EMIT busyChanged(busy_);
    }
    if (caption != caption_ || value != value_) {
        caption_ = caption;
        value_ = value;
        Q_EMIT progressChanged(caption_, value_);
    }
}
