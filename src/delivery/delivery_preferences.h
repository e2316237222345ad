// The delivery preferences: the return address, connections and time-out,
// the sending method (straight to each recipient's mail exchanger, or
// through the user's SMTP server with an optional login), the DKIM signing
// domain, selector and key file, and the removal notice of the release.
// Loaded from and saved to the settings sections "Preferences" and
// "Sending Method"; the SMTP password is stored enciphered with a key of
// its own, as bytes, so every byte comes back.
//
// QtCore; GUI thread.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace norvale::shell {
class SettingsStore;
}

namespace norvale::delivery {

inline constexpr int kMinConnections = 1;
inline constexpr int kMaxConnections = 25;
inline constexpr int kMinTimeOut = 1;
inline constexpr int kMaxTimeOut = 200;
inline constexpr int kMaxConnectionsPerDomain = 25;
inline constexpr int kMinMessagesPerConnection = 1;
inline constexpr int kMaxMessagesPerConnection = 1000;
inline constexpr int kMaxPerMinute = 10000;
inline constexpr int kMaxPerDay = 1000000;
inline constexpr int kMinWrapCount = 1;
inline constexpr int kMaxWrapCount = 200;

// The removal notice of new preferences, one entry a line.
QStringList defaultRemovalNotice();

struct DeliveryPreferences {
    QString returnEmail;
    int connections = 10;
    int timeOut = 30;  // seconds
    bool wrapText = true;
    int wrapCount = 65;
    // False: through the user's SMTP server, where a new user starts (from
    // most lines direct delivery is blocked, or its mail taken for junk).
    bool direct = false;
    // How many messages one session carries before it says goodbye and
    // another starts (both routes).
    int messagesPerConnection = 100;
    // Direct: sessions to one mail exchanger at once ("Connections" stays
    // the limit over all).
    int connectionsPerDomain = 2;
    // The provider's limits on either route: messages a minute and per
    // rolling 24 hours (0: no limit).
    int maxPerMinute = 0;
    int maxPerDay = 0;
    QString smtpHost;
    QString smtpPort = QStringLiteral("25");
    bool serverAuthentication = false;
    // Lets the login go in clear to a server without TLS (off: refused).
    bool allowPlainLogin = false;
    QString accountName;
    QString password;
    QString removeText = defaultRemovalNotice().join(QStringLiteral("\r\n"));
    bool includeNotice = false;
    // Releases are DKIM-signed only when all three are set.
    QString dkimDomain;
    QString dkimSelector;
    QString dkimKeyFile;
};

// Reads the stored values over `preferences`; a missing or unreadable
// value keeps its default, a stored notice of blanks only keeps the
// current one. The route: "RemoteSmtpServer" "1" is direct, any other
// stored text the server; without it, a stored "LocalSmtpServer" says which
// was chosen, and without either the user's server. Integers are kept within their ranges. A stored password
// that does not decipher throws the container's CorruptFileError after
// every other value is read. False when the settings cannot be read (then
// nothing changes).
bool loadPreferences(const shell::SettingsStore& settings, DeliveryPreferences& preferences);

// The message for preferences that cannot be saved, or none.
std::optional<QString> checkPreferences(const DeliveryPreferences& preferences);

// Writes every value; false when the settings cannot be written.
bool savePreferences(shell::SettingsStore& settings, const DeliveryPreferences& preferences);

// The stored form of a password, and back (an empty value gives an empty
// password; a damaged one throws CorruptFileError).
QByteArray encipherPassword(const QString& password);
QString decipherPassword(const QByteArray& stored);

}  // namespace norvale::delivery
