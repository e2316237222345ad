// Per-user settings of the program: the key "\Software\Brackwell\Norvale 4.3"
// with its sections ("Default Contact", "Preferences", "Sending Method",
// "LabelInfo") and binary values directly under the key.
//
// Stored as an INI file: by default "Brackwell/Norvale 4.3.ini" under the
// user's XDG configuration directory; the environment variable
// NORVALE_SETTINGS_FILE or the constructor names another file, which is how
// tests keep away from the user's real settings. Values are texts ("1"/"0"
// for Booleans) except the binary values, which keep every byte. The file
// holds the mail password: it is created with mode 0600 whatever the umask.
//
// Not thread-safe; used from the window thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QSettings;

namespace norvale::shell {

class SettingsStore {
public:
    SettingsStore();
    explicit SettingsStore(const QString& filePath);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    QString filePath() const;
    // False when the file can be neither read nor written; then nothing is
    // read (readers give their defaults) and writes are lost.
    bool isAccessible() const;

    bool contains(const QString& section, const QString& name) const;
    QString readString(const QString& section, const QString& name,
                       const QString& defaultValue = {}) const;
    void writeString(const QString& section, const QString& name, const QString& value);

    // Values directly under the key.
    QByteArray readBinary(const QString& name) const;
    void writeBinary(const QString& name, const QByteArray& value);
    // Byte values in a section; a value stored as text reads as its
    // characters' Latin-1 bytes.
    QByteArray readBytes(const QString& section, const QString& name) const;
    void writeBytes(const QString& section, const QString& name, const QByteArray& value);

    // Writes pending changes to the file.
    void sync();

private:
    void keepPrivate();

    std::unique_ptr<QSettings> m_settings;
    bool m_private = false;
};

}  // namespace norvale::shell
