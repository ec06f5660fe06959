// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/gui/SampleFilesButton.h"

#include "filelist/SampleFiles.h"
#include "platform/Dialogs.h"
#include "platform/gui/WindowContext.h"
#include "platform/Shell.h"

#include <QLineEdit>
#include <QPushButton>

// The recorded files are appended before the question is asked, so the list is filled whatever the
// answer; only a Yes opens the sample folder, whose path is given with a trailing slash.
void LoadSampleFiles(WindowContext& window, FileListModel& list) {
    AddRecordedSampleFiles(window.settings(), list);
    const bool open = window.dialogs().askYesNo(
        QStringLiteral(
            "Would you like this software to open the folder where these sample files are stored (so "
            "that you can view them before working with them)?"),
        window.appTitle());
    if (open)
        window.shell().openPath(sampleFolder(window.programFolder()) + QLatin1Char('/'));
}

SampleFilesButton::SampleFilesButton(WindowContext& window, const Controls& controls, QObject* parent)
    : QObject(parent), window_(window), controls_(controls) {
    connect(controls_.loadSamples, &QPushButton::clicked, this, &SampleFilesButton::loadSamples);
}

void SampleFilesButton::loadSamples() {
    // The two steps run in this order under the one trap, each with its own number: 100 fills the
    // list, then 110 puts the sample search text into the search box.
    const ErrorTrap t = window_.trap(handlerLocation(QStringLiteral("PushButton10_Click")));
    t.step(100, [&] { LoadSampleFiles(window_, *controls_.fileList); });
    // Setting the text it already holds changes nothing and stores nothing.
    t.step(110, [&] { controls_.searchText->setText(sampleSearchText()); });
}
