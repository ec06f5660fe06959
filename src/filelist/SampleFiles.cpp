// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/SampleFiles.h"

#include "filelist/AddFolder.h"
#include "filelist/FileListModel.h"
#include "platform/AppError.h"
#include "platform/AppSettings.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFileInfo>

namespace {
// A path counts as present only when it exists and its modification time can be read.
bool fileExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.lastModified().isValid();
}

// Both directions walk the text and the key together, wrapping codes within 1..255.
template <typename Shift> QString shiftText(const QString& text, const QString& key, Shift shift) {
    // The key must hold at least one character; the key index below restarts at 0 after the key's
    // last letter, so a three-letter key repeats every three characters.
    if (key.isEmpty())
        throw AppError(QStringLiteral("Invalid procedure call or argument"));
    QString result(text.size(), Qt::Uninitialized);
    qsizetype j = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int p = text[i].unicode();
        const int q = key[j].unicode();
        if (p < 1 || p > 255 || q < 1 || q > 255)
            throw AppError(QStringLiteral("Invalid procedure call or argument"));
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

// The sum wraps by 255, not 256, so it stays in 1..255: 200 with key code 100 gives 300, then 45.
QString ScrambleText(const QString& text, const QString& key) {
    return shiftText(text, key, [](int p, int q) {
        int v = p + q;
        if (v >= 256)
            v -= 255;
        return v;
    });
}

// Undoes ScrambleText: 45 with key code 100 gives -55, then 200.
QString UnscrambleText(const QString& text, const QString& key) {
    return shiftText(text, key, [](int p, int q) {
        int v = p - q;
        if (v <= 0)
            v += 255;
        return v;
    });
}

// Each UTF-8 byte becomes one character with a code from 0 to 255, the form ScrambleText takes.
QString pathToByteText(const QString& path) {
    return QString::fromLatin1(path.toUtf8());
}

QString byteTextToPath(const QString& byteText) {
    return QString::fromUtf8(byteText.toLatin1());
}

// Paths are joined with "|", turned into byte text, scrambled and stored; AddRecordedSampleFiles
// reverses these steps in the opposite order.
void BuildSampleList(AppSettings& settings, const QString& programFolder, FileSystem& fs) {
    const QString folder = sampleFolder(programFolder);
    QStringList paths;
    for (const QString& name : ListFolderFiles(folder, QStringLiteral("*.*"), fs))
        paths.append(QDir::toNativeSeparators(folder + QLatin1Char('/') + name));
    const QString sampleList = paths.join(QLatin1Char('|'));
    // Stored also when empty, so the next start looks again.
    settings.setSampleList(ScrambleText(pathToByteText(sampleList), sampleKeyWord()));
}

void AddRecordedSampleFiles(AppSettings& settings, FileListModel& list) {
    // A value never written reads as "False", which names no file.
    const QString stored = settings.sampleList(SettingsStore::boolText(false));
    const QString sampleList = byteTextToPath(UnscrambleText(stored, sampleKeyWord()));
    // Empty text yields no pieces instead of one empty path.
    const QStringList pieces = sampleList.isEmpty() ? QStringList() : sampleList.split(QLatin1Char('|'));
    for (const QString& piece : pieces) {
        // An exact match already in the list is not added twice.
        if (fileExists(piece) && !list.ListContains(piece))
            list.addRow(piece);
    }
}
