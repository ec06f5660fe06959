#pragma once

#include <optional>
#include <QString>

class SettingsStore;

// The program's settings by name, over the store. The keys and the texts of
// their values are kept exactly as stored by every earlier version.
class AppSettings {
public:
    explicit AppSettings(SettingsStore& store) : store_(store) {}

    // "Search for this:" text.
    QString searchText();
    void setSearchText(const QString& text);
    // The find-set list, joined.
    QString findSets();
    void setFindSets(const QString& joined);
    // The folder "Add All XML File(s) In Folder" chose last.
    QString lastFolder();
    void setLastFolder(const QString& folder);
    // The scrambled sample list; absent reads as the given text.
    QString sampleList(const QString& absent = QString());
    void setSampleList(const QString& scrambled);

    // The user's own command for opening a result's file ("EditorCommand"); empty
    // when not set. Only ever read: the user adds it to the settings file.
    QString editorCommand();

    // The option pairs, each button under its own key.
    bool matchCase();
    bool ignoreCase();
    void setCaseOptions(bool matchCase, bool ignoreCase);
    bool singleText();
    bool multipleTexts();
    void setSearchModeOptions(bool singleText, bool multipleTexts);

    // The memory in megabytes the window may keep extracted nodes of searched
    // files in (0: none). Only ever read: the user adds it. Nothing when it is
    // absent or not a whole number from 0 up.
    std::optional<qint64> cacheMegabytes();

private:
    SettingsStore& store_;
};
