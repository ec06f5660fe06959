// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/Form1.h"
#include "support/Fakes.h"

#include <memory>
#include <QTemporaryDir>

// A real main window over fakes: a temporary settings file, a temporary
// program folder (side files copied in on request), dialogs that answer from
// queues, and a close action that only records.
class FormFixture {
public:
    FormFixture();
    ~FormFixture();

    // Creates (or re-creates, as a restart would) the window.
    Form1& start();
    Form1& form() { return *form_; }
    void stop();

    // Copies a side file of the build (HAND-M.CUR, drag.ico, Samples, ...) into the program folder.
    void provideSideFile(const QString& name);

    QString settingsFile() const { return settingsDir_.filePath(QStringLiteral("Pellwick.conf")); }
    QString programFolder() const { return programDir_.path(); }
    // Stores the window's settings changes that are not stored yet (they are
    // stored in the background) and tells their failures.
    void flushSettings() const;
    // Reads the settings file directly, as another program would.
    QString storedValue(const QString& key) const;
    bool hasStoredValue(const QString& key) const;
    void storeValue(const QString& key, const QString& value);

    FakeDialogs dialogs;
    FakeShell shell;
    FakeClipboard clipboard;
    FixedRandom random;
    // Set before start(): the walks read the disk (files in a temporary folder)
    // unless a test hands in a file system of its own.
    FileSystem* fileSystem;
    FakeSpreadsheetApp defaultSpreadsheetApp{true};
    SpreadsheetApp* spreadsheetApp = &defaultSpreadsheetApp;
    // The screen area the window fits itself into: one that holds the designed
    // size unless a test says otherwise; empty: the real screen's.
    std::function<QRect()> screenArea = [] { return QRect(0, 0, 1920, 1080); };
    // How many windows of the program other processes show; none unless a test says so.
    std::function<int()> otherWindows;
    IniSettingsStore& settings() { return *settings_; }
    // A store of the test's own for the window, in place of the settings file's; set before start().
    SettingsStore* storeOverride = nullptr;
    int closeCount = 0;

private:
    QTemporaryDir settingsDir_;
    QTemporaryDir programDir_;
    std::unique_ptr<IniSettingsStore> settings_;
    std::unique_ptr<Form1> form_;
};
