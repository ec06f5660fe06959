/*
 * Records the files in the program's Samples folder as one '|'-joined list under "Snapshot", and
 * adds them to the file list on request. BuildSampleList writes the list: first one character per
 * UTF-8 byte, then shifted by the key word. LoadSampleFiles undoes those two steps in reverse
 * order, adds each listed file that still exists and is not yet listed, then offers to open the
 * folder. The button's handler runs that load and then sets the sample search text, as steps 100
 * and 110 of one trap.
 */
#include "app/SampleFiles.h"

#include "app/Form1.h"
#include "filelist/AddFolder.h"
#include "filelist/FileListModel.h"
#include "platform/AppError.h"
#include "platform/Dialogs.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace {
const QString kSnapshot = QStringLiteral("Snapshot");

// A path counts only when it exists and has a valid modification time; an empty piece fails this.
bool fileExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.lastModified().isValid();
}

// Both directions walk the text and the key together, wrapping codes within 1..255.
template <typename Shift> QString shiftText(const QString& text, const QString& key, Shift shift) {
    // An empty key has no letter to shift by, and key[0] below would be out of range.
    if (key.isEmpty())
        throw AppError(QStringLiteral("Invalid procedure call or argument"));
    QString result(text.size(), Qt::Uninitialized);
    qsizetype j = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int p = text[i].unicode();
        const int q = key[j].unicode();
        if (p < 1 || p > 255 || q < 1 || q > 255)
            throw AppError(QStringLiteral("Invalid procedure call or argument"));
        // The key repeats: with an eight-letter key, the ninth character is shifted by key[0]
        // again.
        if (++j >= key.size())
            j = 0;
        result[i] = QChar(shift(p, q));
    }
    return result;
}
} // namespace

QString sampleFolder(const QString& programFolder) {
    return programFolder + QStringLiteral("/Samples");
}

QString ScrambleText(const QString& text, const QString& key) {
    return shiftText(text, key, [](int p, int q) {
        int v = p + q;
        // Sums run 2..510, so subtracting 255 keeps 1..255: 200 + 100 = 300 gives 45.
        if (v >= 256)
            v -= 255;
        return v;
    });
}

QString UnscrambleText(const QString& text, const QString& key) {
    return shiftText(text, key, [](int p, int q) {
        int v = p - q;
        // Reverses the scramble: 45 - 100 = -55 gives 200 again.
        if (v <= 0)
            v += 255;
        return v;
    });
}

QString pathToByteText(const QString& path) {
    // Each UTF-8 byte becomes one character of code 0..255, so "é" becomes two characters.
    return QString::fromLatin1(path.toUtf8());
}

QString byteTextToPath(const QString& byteText) {
    return QString::fromUtf8(byteText.toLatin1());
}

void BuildSampleList(SettingsStore& settings, const QString& programFolder) {
    const QString folder = sampleFolder(programFolder);
    QStringList paths;
    for (const QString& name : ListFolderFiles(folder, QStringLiteral("*.*")))
        paths.append(QDir::toNativeSeparators(folder + QLatin1Char('/') + name));
    // An empty Samples folder gives an empty list.
    const QString sampleList = paths.join(QLatin1Char('|'));
    // Stored also when empty, so the next start looks again.
    settings.write(kSnapshot, ScrambleText(pathToByteText(sampleList), sampleKeyWord()));
}

void LoadSampleFiles(Form1& form, FileListModel& list) {
    Platform& platform = form.platform();
    // A value never written reads as "False", which names no file.
    const QString stored = platform.settings.read(kSnapshot, SettingsStore::boolText(false));
    // Reverses BuildSampleList's steps in the opposite order: unscramble first, then bytes back to
    // UTF-8.
    const QString sampleList = byteTextToPath(UnscrambleText(stored, sampleKeyWord()));
    // Splitting an empty text would give one empty piece, so it gives no pieces instead.
    const QStringList pieces = sampleList.isEmpty() ? QStringList() : sampleList.split(QLatin1Char('|'));
    for (const QString& piece : pieces) {
        // A second click adds no duplicates.
        if (fileExists(piece) && !list.ListContains(piece))
            list.addRow(piece);
    }
    // Asked however many files were added, even none.
    const bool open = platform.dialogs.askYesNo(
        QStringLiteral(
            "Would you like this software to open the folder where these sample files are stored (so "
            "that you can view them before working with them)?"),
        form.appTitle());
    if (open)
        platform.shell.openPath(sampleFolder(form.programFolder()) + QLatin1Char('/'));
}

// Parented to the form, so it is deleted with it.
SampleFilesButton::SampleFilesButton(Form1& form) : QObject(&form), form_(form) {
    connect(form.PushButton10, &QPushButton::clicked, this, &SampleFilesButton::PushButton10_Click);
}

void SampleFilesButton::PushButton10_Click() {
    const ErrorTrap t = form_.trap(QStringLiteral("in Tessaly2021/08/31.Form1.PushButton10_Click "));
    t.step(100, [&] { LoadSampleFiles(form_, *form_.fileList()); });
    // Setting the text it already holds changes nothing and stores nothing.
    t.step(110, [&] { form_.Text1->setText(sampleSearchText()); });
}
