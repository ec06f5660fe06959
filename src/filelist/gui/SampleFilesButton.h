// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class FileListModel;
class QLineEdit;
class QPushButton;
class WindowContext;

// "Load Sample/Example Files".
class SampleFilesButton : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QPushButton* loadSamples = nullptr;
        QLineEdit* searchText = nullptr;
        FileListModel* fileList = nullptr;
    };

    SampleFilesButton(WindowContext& window, const Controls& controls, QObject* parent);
    void loadSamples();

private:
    WindowContext& window_;
    Controls controls_;
};

// Appends the recorded sample files that still exist and are not yet listed,
// then offers to open the sample folder.
void LoadSampleFiles(WindowContext& window, FileListModel& list);
