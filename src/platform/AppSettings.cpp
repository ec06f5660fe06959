// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AppSettings.h"

#include "platform/SettingsStore.h"
#include "platform/SystemMemory.h"

#include <algorithm>
#include <cstdint>

namespace {
// Each constant is the key a value is stored under, and several differ from what they hold (Text1
// holds the search text, Option1 to Option4 the option buttons); renaming one would leave the
// value already stored unread.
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
const QString kInsideElements = QStringLiteral("InsideElements");

// Each scope reads and writes under a key of its own name; the empty key after the switch is
// reached only for a value outside the four enumerators.
QString scopeKey(AppSettings::Scope scope) {
    switch (scope) {
    case AppSettings::Scope::WholeWords:
        return QStringLiteral("WholeWords");
    case AppSettings::Scope::WholeValue:
        return QStringLiteral("WholeValue");
    case AppSettings::Scope::RegularExpressions:
        return QStringLiteral("RegularExpressions");
    case AppSettings::Scope::AttributeValues:
        return QStringLiteral("AttributeValues");
    }
    return QString();
}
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

// absent is handed to the store as the default for a key that is missing.
QString AppSettings::sampleList(const QString& absent) {
    return store_.read(kSampleList, absent);
}

void AppSettings::setSampleList(const QString& scrambled) {
    store_.write(kSampleList, scrambled);
}

QString AppSettings::editorCommand() {
    return store_.read(kEditorCommand, QString());
}

// With nothing stored, matchCase reads off and ignoreCase on, just as singleText reads on and
// multipleTexts off below.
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

bool AppSettings::scope(Scope scope) {
    // The store's own failure is told; only a text that is no Boolean reads as off.
    const QString text = store_.read(scopeKey(scope), SettingsStore::boolText(false));
    try {
        // toBool throws AppError on a text that is no Boolean, which is caught below; an absent
        // key yields boolText(false) and so reads off the same way as a stored false.
        return SettingsStore::toBool(text);
    } catch (const AppError&) {
        return false;
    }
}

void AppSettings::setScope(Scope scope, bool on) {
    store_.writeBool(scopeKey(scope), on);
}

QString AppSettings::insideElements() {
    return store_.read(kInsideElements, QString());
}

void AppSettings::setInsideElements(const QString& names) {
    store_.write(kInsideElements, names);
}

// Shifting by 20 divides by 1,048,576 and rounds down: 8,589,934,592 bytes give 8192 megabytes.
// The min keeps the unsigned value within qint64 before the cast.
qint64 AppSettings::cacheMegabytesLimit(std::uint64_t memoryBytes) {
    // Without the machine's memory, as much as a byte count can hold.
    const std::uint64_t limit = memoryBytes > 0 ? memoryBytes >> 20 : SIZE_MAX >> 20;
    return static_cast<qint64>(std::min<std::uint64_t>(limit, INT64_MAX));
}

QString AppSettings::invalidCacheMegabytesMessage(const QString& text, std::uint64_t memoryBytes) {
    // %1 is the text as the user wrote it and %2 the limit for the given memory; the two carriage
    // returns set the last sentence apart as its own paragraph.
    return QStringLiteral(
               "The setting \"CacheMegabytes\" is \"%1\". It must be a whole number of megabytes "
               "from 0 (no cache) to %2 (this machine's memory).\r\rThe cache of searched files is off "
               "until the setting is mended.")
        .arg(text)
        .arg(cacheMegabytesLimit(memoryBytes));
}

AppSettings::CacheMegabytes AppSettings::cacheMegabytes() {
    CacheMegabytes setting;
    // Blanks around the number are trimmed away; an absent or blank key returns Absent with
    // megabytes 0.
    const QString text = store_.read(kCacheMegabytes, QString()).trimmed();
    if (text.isEmpty())
        return setting;
    // Digits only: no sign, no blanks, nothing after the number.
    const bool digits = std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    bool ok = false;
    // Text with anything but digits is not parsed and leaves ok false, and digits too many for
    // qint64 make toLongLong fail, so both end as Invalid.
    const qint64 megabytes = digits ? text.toLongLong(&ok) : 0;
    // With 8 GiB of memory the limit is 8192: "8192" is Valid and "8193" Invalid, while "0" is
    // Valid and means no cache. Invalid keeps the trimmed text for the message.
    if (!ok || megabytes > cacheMegabytesLimit(PhysicalMemoryBytes())) {
        setting.state = CacheMegabytes::State::Invalid;
        setting.text = text;
        return setting;
    }
    setting.state = CacheMegabytes::State::Valid;
    setting.megabytes = megabytes;
    return setting;
}
