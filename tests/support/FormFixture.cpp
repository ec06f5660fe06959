#include "support/FormFixture.h"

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

FormFixture::FormFixture() {
    settings_ = std::make_unique<IniSettingsStore>(settingsFile());
}

FormFixture::~FormFixture() {
    stop();
}

Form1& FormFixture::start() {
    stop();
    // A fresh store object each start, as a restarted process would have.
    settings_ = std::make_unique<IniSettingsStore>(settingsFile());
    form_ = std::make_unique<Form1>(Platform{*settings_, dialogs, shell, clipboard, random, programFolder()});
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

QString FormFixture::storedValue(const QString& key) const {
    QSettings file(settingsFile(), QSettings::IniFormat);
    return file.value(QStringLiteral("Quorna/") + key).toString();
}

bool FormFixture::hasStoredValue(const QString& key) const {
    QSettings file(settingsFile(), QSettings::IniFormat);
    return file.contains(QStringLiteral("Quorna/") + key);
}

void FormFixture::storeValue(const QString& key, const QString& value) {
    QSettings file(settingsFile(), QSettings::IniFormat);
    file.setValue(QStringLiteral("Quorna/") + key, value);
    file.sync();
}
