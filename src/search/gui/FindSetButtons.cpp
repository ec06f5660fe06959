#include "search/gui/FindSetButtons.h"

#include "app/Form1.h"
#include "filelist/PathRules.h"
#include "platform/Dialogs.h"
#include "platform/gui/ActivityTracker.h"
#include "platform/SettingsStore.h"
#include "search/FindSets.h"
#include "search/ListFile.h"

#include <QComboBox>
#include <QPushButton>

FindSetButtons::FindSetButtons(Form1& form) : QObject(&form), form_(form) {
    connect(form.PushButton12, &QPushButton::clicked, this, &FindSetButtons::PushButton12_Click);
    connect(form.PushButton14, &QPushButton::clicked, this, &FindSetButtons::PushButton14_Click);
    connect(form.PushButton15, &QPushButton::clicked, this, &FindSetButtons::PushButton15_Click);
    connect(form.PushButton16, &QPushButton::clicked, this, &FindSetButtons::PushButton16_Click);
}

QStringList FindSetButtons::entries() const {
    QStringList list;
    const int count = form_.Combo1->count();
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(form_.Combo1->itemText(i));
    return list;
}

void FindSetButtons::storeFindSets() {
    form_.platform().settings.write(QStringLiteral("FindSets"), JoinFindSets(entries()));
}

void FindSetButtons::PushButton12_Click() {
    const ErrorTrap t = form_.trap(QStringLiteral("in Tessaly2021/08/31.Form1.PushButton12_Click "));
    QString answer;
    t.step(100, [&] {
        answer = form_.platform().dialogs.inputBox(QStringLiteral("Enter set:"), form_.appTitle(),
                                                   QStringLiteral("search for this"));
    });
    // Taken exactly as typed: blanks kept, duplicates allowed.
    if (t.condition(110, [&] { return !answer.isEmpty(); }))
        t.step(120, [&] { appendEntries({answer}); });
    if (t.condition(130, [&] { return form_.Combo1->count() > 0; }))
        t.step(140, [&] { storeFindSets(); });
}

void FindSetButtons::PushButton14_Click() {
    const ErrorTrap t = form_.trap(QStringLiteral("in Tessaly2021/08/31.Form1.PushButton14_Click "));
    const int selected = form_.Combo1->currentIndex();
    if (t.condition(100, [&] { return selected >= 0; })) {
        t.step(110, [&] {
            form_.Combo1->removeItem(selected);
            // The box would make a neighbour current, which a second "-" would then remove unasked.
            form_.Combo1->setCurrentIndex(-1);
        });
    }
    // An emptied list is stored too, so removed entries stay away after a restart.
    t.step(120, [&] { storeFindSets(); });
}

void FindSetButtons::PushButton15_Click() {
    const ErrorTrap t = form_.trap(QStringLiteral("in Tessaly2021/08/31.Form1.PushButton15_Click "));
    bool yes = false;
    t.step(100, [&] {
        yes = form_.platform().dialogs.askYesNo(QStringLiteral("Are you sure you want to clear this list??"),
                                                form_.appTitle());
    });
    if (!yes)
        return;
    t.step(110, [&] { form_.Combo1->clear(); });
    t.step(120, [&] { form_.platform().settings.write(QStringLiteral("FindSets"), QString()); });
}

void FindSetButtons::loadListFile(const QString& path) {
    QStringList loaded;
    if (LoadListFile(path, loaded) == ListFileOutcome::NotFound) {
        form_.message(QStringLiteral("File not found"));
        return;
    }
    appendEntries(loaded);
}

void FindSetButtons::appendEntries(const QStringList& added) {
    // Adding never chooses an entry: the one current before (or none) stays current,
    // although the box makes the first entry of an empty list current.
    const int current = form_.Combo1->currentIndex();
    form_.Combo1->addItems(added);
    form_.Combo1->setCurrentIndex(current);
}

void FindSetButtons::PushButton16_Click() {
    const ErrorTrap t = form_.trap(QStringLiteral("in Tessaly2021/08/31.Form1.PushButton16_Click "));
    QStringList chosen;
    t.step(100, [&] {
        chosen = form_.platform().dialogs.openFileNames(
            QStringLiteral("Load List(s) - Hold Ctrl to select multiple list files"),
            {QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*.*)")});
    });
    if (chosen.isEmpty())
        return;
    ActivityTracker::Id activity = 0;
    t.step(110, [&] { activity = form_.activities().begin(ActivityTracker::Kind::FindSetListLoad); });
    // Files in the dialog's order; a failed file is reported and the next one is still read.
    if (chosen.size() == 1) {
        t.step(120, [&] { loadListFile(chosen.constFirst()); });
    } else {
        for (const QString& path : chosen)
            t.step(130, [&] { loadListFile(NormalizePathSlashes(path)); });
    }
    if (t.condition(140, [&] { return form_.Combo1->count() > 0; }))
        t.step(150, [&] { storeFindSets(); });
    t.step(160, [&] { form_.activities().end(activity); });
}
