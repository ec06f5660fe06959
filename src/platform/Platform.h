#pragma once

#include <QString>

class SettingsStore;
class Dialogs;
class Shell;
class Clipboard;
class RandomSource;

// What the window needs from the outside world. main() hands in the real
// pieces; tests hand in fakes and a temporary settings file.
struct Platform {
    SettingsStore& settings;
    Dialogs& dialogs;
    Shell& shell;
    Clipboard& clipboard;
    RandomSource& random;
    // The program's own folder, where its side files live.
    QString programFolder;
};
