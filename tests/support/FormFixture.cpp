// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FormFixture.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {
void copyRecursively(const QString& from, const QString& to) {
    QFileInfo info(from);
    if (info.isDir()) {
        QDir().mkpath(to);
        for (const QFileInfo& child :
             QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            copyRecursively(child.filePath(), to + QLatin1Char('/') + child.fileName());
    } else {
        QFile::remove(to);
        QFile::copy(from, to);
    }
}
} // namespace

FormFixture::FormFixture() : fileSystem(&FileSystem::real()) {
    settings_ = std::make_unique<IniSettingsStore>(settingsFile());
}

FormFixture::~FormFixture() {
    stop();
}

Form1& FormFixture::start() {
    stop();
    // A fresh store object each start, as a restarted process would have.
    settings_ = std::make_unique<IniSettingsStore>(settingsFile());
    SettingsStore& store = storeOverride ? *storeOverride : *settings_;
    form_ = std::make_unique<Form1>(Platform{store, dialogs, shell, clipboard, random, *fileSystem,
                                             *spreadsheetApp, programFolder(), screenArea, otherWindows});
    form_->setCloseAction([this] { ++closeCount; });
    return *form_;
}

void FormFixture::stop() {
    form_.reset();
}

void FormFixture::provideSideFile(const QString& name) {
    const QString binDir = qEnvironmentVariable("QUORNA_BIN_DIR");
    copyRecursively(binDir + QLatin1Char('/') + name, programFolder() + QLatin1Char('/') + name);
}

void FormFixture::flushSettings() const {
    if (form_)
        form_->flushSettings();
}

// Through a store object of its own, as another program would, and never
// through QSettings, whose cache can miss a file rewritten within one clock tick.
// The window's changes not stored yet are stored first.
QString FormFixture::storedValue(const QString& key) const {
    flushSettings();
    return IniSettingsStore(settingsFile()).read(key, QString());
}

bool FormFixture::hasStoredValue(const QString& key) const {
    flushSettings();
    const QString absent = QStringLiteral("\x01absent");
    return IniSettingsStore(settingsFile()).read(key, absent) != absent;
}

void FormFixture::storeValue(const QString& key, const QString& value) {
    flushSettings();
    IniSettingsStore(settingsFile()).write(key, value);
}
