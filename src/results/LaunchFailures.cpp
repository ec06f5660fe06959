// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/LaunchFailures.h"

#include "platform/NativePath.h"

#include <QStringList>

QString LaunchFailures::title() const {
    return count() == 1 ? QStringLiteral("Cannot Open File") : QStringLiteral("Cannot Open Files");
}

QString LaunchFailures::text(int tried, const QString& editorCommand, const QString& settingsFile) const {
    QString text;
    // The single-name sentence is used only when there is one failure and at most one file was
    // tried. Otherwise the files are counted and listed.
    if (count() == 1 && tried <= 1) {
        text = QStringLiteral("Could not open \"%1\".").arg(NativePath::displayText(failures_.first().path));
    } else {
        // "of N" appears only when some of the tried files opened. For example, 2 failures out of
        // 5 tried gives "Could not open 2 of 5 files:".
        text = tried > count() ? QStringLiteral("Could not open %1 of %2 files:").arg(count()).arg(tried)
                               : QStringLiteral("Could not open %1 files:").arg(count());
        // At most listedNames paths are listed: with 8 failures, 5 names are shown and then "and 3
        // more".
        for (int i = 0; i < count() && i < listedNames; ++i)
            text += QStringLiteral("\n    ") + NativePath::displayText(failures_.at(i).path);
        if (count() > listedNames)
            text += QStringLiteral("\n    and %1 more").arg(count() - listedNames);
    }

    // Each reason once, in the order first given, with how many files it stopped.
    QStringList reasons;
    QList<int> counts;
    for (const Failure& f : failures_) {
        // Reasons are grouped by exact, untrimmed text, in the order they first appear. Two
        // reasons that differ only in spacing are counted apart.
        const qsizetype at = reasons.indexOf(f.reason);
        if (at < 0) {
            reasons.append(f.reason);
            counts.append(1);
        } else {
            ++counts[at];
        }
    }
    // Trims the reason and adds a final period, unless the reason is empty or already ends in one.
    auto sentence = [](QString reason) {
        reason = reason.trimmed();
        if (!reason.isEmpty() && !reason.endsWith(QLatin1Char('.')))
            reason += QLatin1Char('.');
        return reason;
    };
    if (reasons.size() == 1) {
        text += QStringLiteral("\n\nThe system said: ") + sentence(reasons.first());
    } else {
        text += QStringLiteral("\n\nThe system said:");
        // At most three reasons are shown, each with how many files it stopped. With five reasons,
        // the last line reads "and 2 other reasons".
        for (qsizetype i = 0; i < reasons.size() && i < 3; ++i)
            text +=
                QStringLiteral("\n    ") + sentence(reasons.at(i)) +
                (count() > 1 ? QStringLiteral(" (%1 %2)")
                                   .arg(counts.at(i))
                                   .arg(counts.at(i) == 1 ? QStringLiteral("file") : QStringLiteral("files"))
                             : QString());
        if (reasons.size() > 3)
            text += QStringLiteral("\n    and %1 other reasons").arg(reasons.size() - 3);
    }

    // A command made only of blanks counts as no setting.
    if (editorCommand.trimmed().isEmpty()) {
        text += QStringLiteral(
                    "\n\nWithout the setting \"EditorCommand\", files open with the desktop's application "
                    "for their kind. To open them with an editor of your choice, add it to the [Quorna] "
                    "group of %1, for example:\n    EditorCommand=gedit +{line} {file}")
                    .arg(settingsFile);
    } else {
        text +=
            QStringLiteral("\n\nThe files were given to the setting \"EditorCommand\" (%1) in the [Quorna] "
                           "group of %2. Check that it names an installed program, or remove it to open "
                           "files with the desktop's application for their kind.")
                .arg(editorCommand, settingsFile);
    }
    return text;
}
