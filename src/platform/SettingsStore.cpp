#include "platform/SettingsStore.h"

#include "platform/AppError.h"

#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

namespace {
const QString kGroup = QStringLiteral("Quorna");

QString statusText(QSettings::Status status) {
    switch (status) {
    case QSettings::AccessError:
        return QStringLiteral("Permission denied");
    case QSettings::FormatError:
        return QStringLiteral("The settings file is damaged");
    default:
        return QString();
    }
}
} // namespace

bool SettingsStore::toBool(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool isNumber = false;
    const double number = t.toDouble(&isNumber);
    if (isNumber)
        return number != 0.0;
    throw AppError(QStringLiteral("Type mismatch"));
}

bool SettingsStore::readBool(const QString& key, int defaultNumber) {
    return toBool(read(key, QString::number(defaultNumber)));
}

void SettingsStore::writeBool(const QString& key, bool value) {
    write(key, boolText(value));
}

IniSettingsStore::IniSettingsStore(const QString& filePath)
    : settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

IniSettingsStore::~IniSettingsStore() = default;

QString IniSettingsStore::read(const QString& key, const QString& defaultText) {
    settings_->beginGroup(kGroup);
    const QVariant value = settings_->value(key);
    settings_->endGroup();
    if (settings_->status() != QSettings::NoError)
        throw AppError(statusText(settings_->status()));
    if (!value.isValid())
        return defaultText;
    // A hand-edited value with commas comes back as a list: keep it as one text.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

void IniSettingsStore::write(const QString& key, const QString& value) {
    settings_->beginGroup(kGroup);
    settings_->setValue(key, value);
    settings_->endGroup();
    settings_->sync();
    if (settings_->status() != QSettings::NoError)
        throw AppError(statusText(settings_->status()));
}

QString IniSettingsStore::filePath() const {
    return settings_->fileName();
}

QString IniSettingsStore::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Pellwick/Pellwick.conf");
}
