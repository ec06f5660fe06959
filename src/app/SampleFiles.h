#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class FileListModel;
class Form1;
class SettingsStore;

// The sample files beside the program: their paths are recorded once, scrambled,
// under "Snapshot", and "Load Sample/Example Files" puts them into the file list.

// The key word of the sample-list scrambling.
inline QString sampleKeyWord() {
    return QStringLiteral("lanterns");
}
// The sample search text.
inline QString sampleSearchText() {
    return QStringLiteral("forge");
}
// <program folder>/Samples
QString sampleFolder(const QString& programFolder);

// Shifts every character code up (or back down) by the code of the key's next
// letter, wrapping within 1..255. The text must hold codes 1..255 only (one
// character per byte); anything else throws AppError. Any length.
QString ScrambleText(const QString& text, const QString& key);
QString UnscrambleText(const QString& text, const QString& key);

// A path as one character per byte of its UTF-8 form, and back.
QString pathToByteText(const QString& path);
QString byteTextToPath(const QString& byteText);

// Records the sample files beside the program under "Snapshot".
void BuildSampleList(SettingsStore& settings, const QString& programFolder);

// Appends the recorded sample files that still exist and are not yet listed,
// then offers to open the sample folder.
void LoadSampleFiles(Form1& form, FileListModel& list);

// "Load Sample/Example Files".
class SampleFilesButton : public QObject {
    Q_OBJECT
public:
    explicit SampleFilesButton(Form1& form);
    void PushButton10_Click();

private:
    Form1& form_;
};
