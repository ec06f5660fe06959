// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/gui/FindSetButtons.h"

#include "platform/AppSettings.h"
#include "platform/Dialogs.h"
#include "platform/gui/ActivityTracker.h"
#include "platform/gui/WindowContext.h"
#include "platform/PathRules.h"
#include "search/FindSets.h"
#include "search/ListFile.h"

#include <QComboBox>
#include <QPushButton>

FindSetButtons::FindSetButtons(WindowContext& window, const Controls& controls, QObject* parent)
    : QObject(parent), window_(window), controls_(controls) {
    connect(controls_.add, &QPushButton::clicked, this, &FindSetButtons::addEntry);
    connect(controls_.remove, &QPushButton::clicked, this, &FindSetButtons::removeSelected);
    connect(controls_.clear, &QPushButton::clicked, this, &FindSetButtons::clearList);
    connect(controls_.load, &QPushButton::clicked, this, &FindSetButtons::loadListFiles);
}

QStringList FindSetButtons::entries() const {
    QStringList list;
    const int count = controls_.findSets->count();
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(controls_.findSets->itemText(i));
    return list;
}

void FindSetButtons::storeFindSets() {
    window_.settings().setFindSets(JoinFindSets(entries()));
}

void FindSetButtons::addEntry() {
    const ErrorTrap t = window_.trap(handlerLocation(QStringLiteral("PushButton12_Click")));
    QString answer;
    t.step(100, [&] {
        answer = window_.dialogs().inputBox(QStringLiteral("Enter set:"), window_.appTitle(),
                                            QStringLiteral("search for this"));
    });
    // Taken exactly as typed: blanks kept, duplicates allowed.
    if (t.condition(110, [&] { return !answer.isEmpty(); }))
        t.step(120, [&] { appendEntries({answer}); });
    if (t.condition(130, [&] { return controls_.findSets->count() > 0; }))
        t.step(140, [&] { storeFindSets(); });
}

void FindSetButtons::removeSelected() {
    const ErrorTrap t = window_.trap(handlerLocation(QStringLiteral("PushButton14_Click")));
    const int selected = controls_.findSets->currentIndex();
    if (t.condition(100, [&] { return selected >= 0; })) {
        t.step(110, [&] {
            controls_.findSets->removeItem(selected);
            // The box would make a neighbour current, which a second "-" would then remove unasked.
            controls_.findSets->setCurrentIndex(-1);
        });
    }
    // An emptied list is stored too, so removed entries stay away after a restart.
    t.step(120, [&] { storeFindSets(); });
}

void FindSetButtons::clearList() {
    const ErrorTrap t = window_.trap(handlerLocation(QStringLiteral("PushButton15_Click")));
    bool yes = false;
    t.step(100, [&] {
        yes = window_.dialogs().askYesNo(QStringLiteral("Are you sure you want to clear this list??"),
                                         window_.appTitle());
    });
    if (!yes)
        return;
    t.step(110, [&] { controls_.findSets->clear(); });
    t.step(120, [&] { window_.settings().setFindSets(QString()); });
}

void FindSetButtons::loadListFile(const QString& path) {
    QStringList loaded;
    try {
        if (LoadListFile(path, loaded, window_.fileSystem()) == ListFileOutcome::NotFound) {
            window_.message(QStringLiteral("File not found"));
            return;
        }
    } catch (const ListFileNotText& e) {
        // Told like a missing file; its garbled lines never reach the list or the settings.
        window_.message(
            QStringLiteral("The list file \"%1\" was not loaded: %2.").arg(path, e.description()));
        return;
    }
    appendEntries(loaded);
}

void FindSetButtons::appendEntries(const QStringList& added) {
    // Adding never chooses an entry: the one current before (or none) stays current,
    // although the box makes the first entry of an empty list current.
    const int current = controls_.findSets->currentIndex();
    controls_.findSets->addItems(added);
    controls_.findSets->setCurrentIndex(current);
}

void FindSetButtons::loadListFiles() {
    const ErrorTrap t = window_.trap(handlerLocation(QStringLiteral("PushButton16_Click")));
    QStringList chosen;
    t.step(100, [&] {
        chosen = window_.dialogs().openFileNames(
            QStringLiteral("Load List(s) - Hold Ctrl to select multiple list files"),
            {QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*.*)")});
    });
    if (chosen.isEmpty())
        return;
    ActivityTracker::Id activity = 0;
    t.step(110, [&] { activity = window_.activities().begin(ActivityTracker::Kind::FindSetListLoad); });
    // Files in the dialog's order; a failed file is reported and the next one is still read.
    if (chosen.size() == 1) {
        t.step(120, [&] { loadListFile(chosen.constFirst()); });
    } else {
        for (const QString& path : chosen)
            t.step(130, [&] { loadListFile(NormalizePathSlashes(path)); });
    }
    if (t.condition(140, [&] { return controls_.findSets->count() > 0; }))
        t.step(150, [&] { storeFindSets(); });
    t.step(160, [&] { window_.activities().end(activity); });
}
