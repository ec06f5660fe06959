#pragma once

#include "platform/AppError.h"

#include <QString>

// The per-user store of named texts: read with a default, write. Nothing else.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored text, or defaultText when the key does not exist.
    virtual QString read(const QString& key, const QString& defaultText) = 0;
    virtual void write(const QString& key, const QString& value) = 0;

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
// as it was.
class IniSettingsStore : public SettingsStore {
public:
    explicit IniSettingsStore(const QString& filePath = defaultFilePath());

    // A missing key in a damaged file reads as its default; the damage is
    // reported by the first such read only, until the file is sound again.
    QString read(const QString& key, const QString& defaultText) override;
    // Writing the text that is already stored changes nothing and succeeds.
    void write(const QString& key, const QString& value) override;

    QString filePath() const { return filePath_; }
    // <user config folder>/Pellwick/Pellwick.conf
    static QString defaultFilePath();

private:
    QByteArray readFile() const;

    QString filePath_;
    bool damageReported_ = false;
};
