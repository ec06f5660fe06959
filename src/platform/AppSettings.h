// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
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

    // The search scopes, each off unless stored as on. A stored text that is no
    // Boolean reads as off: a scope never narrows a search by accident.
    enum class Scope { WholeWords, WholeValue, RegularExpressions, AttributeValues };
    bool scope(Scope scope);
    void setScope(Scope scope, bool on);
    // The element names a search keeps to, blank-separated; empty when it keeps to none.
    QString insideElements();
    void setInsideElements(const QString& names);

    // The memory in megabytes the window may keep extracted nodes of searched
    // files in (0: none). Only ever read: the user adds it.
    struct CacheMegabytes {
        enum class State { Absent, Valid, Invalid };
        State state = State::Absent;
        qint64 megabytes = 0; // when valid
        QString text;         // as written, when invalid
    };
    CacheMegabytes cacheMegabytes();
    // The most "CacheMegabytes" may be: the machine's memory in megabytes
    // (given the memory in bytes; 0 when the system does not say).
    static qint64 cacheMegabytesLimit(std::uint64_t memoryBytes);
    // What the user is told of a value that breaks the rule; the cache is then off.
    static QString invalidCacheMegabytesMessage(const QString& text, std::uint64_t memoryBytes);

private:
    SettingsStore& store_;
};
