#include "platform/AppSettings.h"

#include "platform/SettingsStore.h"

namespace {
const QString kSearchText = QStringLiteral("Text1");
const QString kFindSets = QStringLiteral("FindSets");
const QString kLastFolder = QStringLiteral("LastFolder");
const QString kSampleList = QStringLiteral("Snapshot");
const QString kMatchCase = QStringLiteral("Option1");
const QString kIgnoreCase = QStringLiteral("Option2");
const QString kSingleText = QStringLiteral("Option3");
const QString kMultipleTexts = QStringLiteral("Option4");
const QString kCacheMegabytes = QStringLiteral("CacheMegabytes");
const QString kEditorCommand = QStringLiteral("EditorCommand");
} // namespace

QString AppSettings::searchText() {
    return store_.read(kSearchText, QString());
}

void AppSettings::setSearchText(const QString& text) {
    store_.write(kSearchText, text);
}

QString AppSettings::findSets() {
    return store_.read(kFindSets, QString());
}

void AppSettings::setFindSets(const QString& joined) {
    store_.write(kFindSets, joined);
}

QString AppSettings::lastFolder() {
    return store_.read(kLastFolder, QString());
}

void AppSettings::setLastFolder(const QString& folder) {
    store_.write(kLastFolder, folder);
}

QString AppSettings::sampleList(const QString& absent) {
    return store_.read(kSampleList, absent);
}

void AppSettings::setSampleList(const QString& scrambled) {
    store_.write(kSampleList, scrambled);
}

QString AppSettings::editorCommand() {
    return store_.read(kEditorCommand, QString());
}

bool AppSettings::matchCase() {
    return store_.readBool(kMatchCase, 0);
}

bool AppSettings::ignoreCase() {
    return store_.readBool(kIgnoreCase, 1);
}

void AppSettings::setCaseOptions(bool matchCase, bool ignoreCase) {
    store_.writeBool(kMatchCase, matchCase);
    store_.writeBool(kIgnoreCase, ignoreCase);
}

bool AppSettings::singleText() {
    return store_.readBool(kSingleText, 1);
}

bool AppSettings::multipleTexts() {
    return store_.readBool(kMultipleTexts, 0);
}

void AppSettings::setSearchModeOptions(bool singleText, bool multipleTexts) {
    store_.writeBool(kSingleText, singleText);
    store_.writeBool(kMultipleTexts, multipleTexts);
}

std::optional<qint64> AppSettings::cacheMegabytes() {
    const QString text = store_.read(kCacheMegabytes, QString()).trimmed();
    bool ok = false;
    const qint64 megabytes = text.toLongLong(&ok);
    if (!ok || megabytes < 0)
        return std::nullopt;
    return megabytes;
}
