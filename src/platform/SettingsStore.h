#pragma once

#include <memory>
#include <QString>

class QSettings;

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

// INI file, application "Pellwick", group "Quorna". Every write reaches the file at once.
class IniSettingsStore : public SettingsStore {
public:
    explicit IniSettingsStore(const QString& filePath = defaultFilePath());
    ~IniSettingsStore() override;

    QString read(const QString& key, const QString& defaultText) override;
    void write(const QString& key, const QString& value) override;

    QString filePath() const;
    // <user config folder>/Pellwick/Pellwick.conf
    static QString defaultFilePath();

private:
    std::unique_ptr<QSettings> settings_;
};
