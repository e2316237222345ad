#include "shell/settings_store.h"

#include "util/private_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

#include <fcntl.h>
#include <unistd.h>

namespace norvale::shell {

namespace {

constexpr const char* kSettingsFileVariable = "NORVALE_SETTINGS_FILE";
constexpr const char* kDefaultRelativePath = "/Brackwell/Norvale 4.3.ini";

QString defaultFilePath() {
    const QString overridePath = qEnvironmentVariable(kSettingsFileVariable);
    if (!overridePath.isEmpty()) return overridePath;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1String(kDefaultRelativePath);
}

QString sectionKey(const QString& section, const QString& name) {
    return section + QLatin1Char('/') + name;
}

}  // namespace

SettingsStore::SettingsStore() : SettingsStore(defaultFilePath()) {}

SettingsStore::SettingsStore(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

SettingsStore::~SettingsStore() = default;

// The file holds the stored mail password: it is made 0600 before the first
// value is written (QSettings' replacing write keeps the mode of the file it
// replaces), and a file left readable by others earlier is tightened.
void SettingsStore::keepPrivate() {
    if (m_private) return;
    const QString path = filePath();
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath())) return;
    const int fd = util::openPrivateFile(QFile::encodeName(path).toStdString(), O_RDONLY);
    if (fd < 0) return;
    ::close(fd);
    m_private = true;
}

QString SettingsStore::filePath() const {
    return m_settings->fileName();
}

bool SettingsStore::isAccessible() const {
    if (m_settings->status() == QSettings::AccessError) return false;
    const QFileInfo info(filePath());
    if (info.exists()) return info.isFile() && info.isReadable();
    // Like the key that is created on first use, the folder is made when missing.
    return QDir().mkpath(info.absolutePath());
}

bool SettingsStore::contains(const QString& section, const QString& name) const {
    return isAccessible() && m_settings->contains(sectionKey(section, name));
}

QString SettingsStore::readString(const QString& section, const QString& name,
                                  const QString& defaultValue) const {
    if (!isAccessible()) return defaultValue;
    const QVariant value = m_settings->value(sectionKey(section, name));
    if (!value.isValid()) return defaultValue;
    // A hand-edited line with an unquoted comma reads back as a list.
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList().join(QLatin1String(", "));
    }
    return value.toString();
}

void SettingsStore::writeString(const QString& section, const QString& name, const QString& value) {
    if (!isAccessible()) return;
    keepPrivate();
    m_settings->setValue(sectionKey(section, name), value);
}

QByteArray SettingsStore::readBinary(const QString& name) const {
    if (!isAccessible()) return {};
    return m_settings->value(name).toByteArray();
}

void SettingsStore::writeBinary(const QString& name, const QByteArray& value) {
    if (!isAccessible()) return;
    keepPrivate();
    // Stored as a byte array, not text, so that every byte value comes back.
    m_settings->setValue(name, value);
}

QByteArray SettingsStore::readBytes(const QString& section, const QString& name) const {
    if (!isAccessible()) return {};
    const QVariant value = m_settings->value(sectionKey(section, name));
    if (value.typeId() == QMetaType::QByteArray) return value.toByteArray();
    return value.toString().toLatin1();
}

void SettingsStore::writeBytes(const QString& section, const QString& name, const QByteArray& value) {
    if (!isAccessible()) return;
    keepPrivate();
    m_settings->setValue(sectionKey(section, name), value);
}

void SettingsStore::sync() {
    m_settings->sync();
}

}  // namespace norvale::shell
