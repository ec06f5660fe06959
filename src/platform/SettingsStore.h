// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AppError.h"

#include <memory>
#include <mutex>
#include <QList>
#include <QString>
#include <utility>

// The per-user store of named texts: read with a default, write. Nothing else.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored text, or defaultText when the key does not exist.
    virtual QString read(const QString& key, const QString& defaultText) = 0;
    virtual void write(const QString& key, const QString& value) = 0;
    // Several keys in one go, in order; a key given twice keeps its last value. Here one
    // write after the other; a store that can do better stores them all at once.
    using Entries = QList<std::pair<QString, QString>>;
    virtual void writeMany(const Entries& entries);

    // A Boolean key with a numeric default (0 or 1); throws AppError when the
    // stored text is neither "True"/"False" (any case) nor a number.
    bool readBool(const QString& key, int defaultNumber);
    void writeBool(const QString& key, bool value);

    static QString boolText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }
    // Throws AppError("Type mismatch") for a text that is no Boolean.
    static bool toBool(const QString& text);
};

// A read or write that failed because of the store itself (the file cannot be
// read or written, or is damaged). Each operation throws its own; one failure
// never makes a later operation fail.
class SettingsError : public AppError {
public:
    using AppError::AppError;
};

// INI file, application "Pellwick", group "Quorna", in the format QSettings
// reads and writes. Every operation goes to the file: a read sees what is
// there now, a write replaces the file atomically and keeps every other line
// as it was. The last parse is kept and used again while the file holds the
// same bytes, so a large file is not parsed once per key.
//
// Only a regular file (or a link to one) of at most maximumFileSize bytes is
// read. Anything else in its place (a FIFO, a device, a folder, a larger file)
// is told once, by the operation that finds it, until a usable file is found
// again; meanwhile reads give their defaults and writes leave it alone.
//
// A read and a write may run on different threads at the same time.
class IniSettingsStore : public SettingsStore {
public:
    explicit IniSettingsStore(const QString& filePath = defaultFilePath());
    ~IniSettingsStore() override;

    // A missing key in a damaged file reads as its default; the damage is
    // reported by the first such read only, until the file is sound again.
    QString read(const QString& key, const QString& defaultText) override;
    // Writing the text that is already stored changes nothing and succeeds.
    void write(const QString& key, const QString& value) override;
    // One replacement of the file for all keys; nothing is written when every
    // key already holds its text.
    void writeMany(const Entries& entries) override;

    QString filePath() const { return filePath_; }
    // Room for a find-set list of 10 MB even where most of its characters take three bytes.
    static constexpr qint64 maximumFileSize = qint64(64) << 20;
    // <user config folder>/Pellwick/Pellwick.conf
    static QString defaultFilePath();

private:
    struct Parsed;
    // The file's bytes, empty when there is none; when the file cannot be
    // used, empty with unusable saying what it is ("is a FIFO, ...").
    QByteArray readFile(QString& unusable) const;
    // The file's bytes with their parse, parsed again only when the bytes
    // differ from the last ones. Null when the file cannot be used and that
    // was told before.
    std::shared_ptr<const Parsed> parsedFile();
    void keepParsed(std::shared_ptr<const Parsed> parsed);

    QString filePath_;
    std::mutex mutex_; // guards the two below
    std::shared_ptr<const Parsed> lastParsed_;
    bool damageReported_ = false;
    bool unusableReported_ = false;
};
