// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <QRect>
#include <QString>

class SettingsStore;
class Dialogs;
class Shell;
class Clipboard;
class RandomSource;
class FileSystem;
class SpreadsheetApp;

// What the window needs from the outside world, and the one way to hand it in:
// main() hands in the real pieces; tests hand in fakes and a temporary
// settings file. Nothing below falls back to a real piece on its own.
struct Platform {
    SettingsStore& settings;
    Dialogs& dialogs;
    Shell& shell;
    Clipboard& clipboard;
    RandomSource& random;
    // The disk the folder walks and file choices read.
    FileSystem& fileSystem;
    // The application that shows a written workbook.
    SpreadsheetApp& spreadsheetApp;
    // The program's own folder, where its side files live.
    QString programFolder;
    // The part of the screen the window may take, frame included; when not
    // given, the available area of the window's screen.
    std::function<QRect()> screenArea = {};
    // How many windows of this program other processes show now; none when not given.
    std::function<int()> otherWindows = {};
};
