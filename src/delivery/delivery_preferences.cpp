/*
 * Loads, checks and saves the delivery preferences through a SettingsStore, split over the
 * "Preferences" and "Sending Method" sections. Loading reads each value with a fallback, keeps
 * integers in range and works out the route from two keys. Checking returns only the first problem
 * it finds. Saving writes every value, including both route keys, and then calls sync(). The
 * password is converted between UTF-8 and Windows-1252 and passed through the container cipher
 * with its own key, so it is stored as bytes rather than text.
 */
#include "delivery/delivery_preferences.h"

#include "container/text_cipher.h"
#include "shell/settings_store.h"
#include "util/text.h"
#include "util/windows1252.h"


#include <algorithm>

namespace norvale::delivery {
namespace {

const QString kPreferences = QStringLiteral("Preferences");
const QString kSendingMethod = QStringLiteral("Sending Method");
// The password's own key; nothing else is enciphered with it.
constexpr std::string_view kPasswordKey = "R83-Jm7kQa";

// The text is trimmed and parsed. A failed parse falls back to `fallback`, and the clamp applies
// to both cases: TimeOut "300" gives 200, "abc" gives 30, and Connections " 0 " gives 1.
int readInteger(const shell::SettingsStore& s, const QString& section, const char* name,
                int fallback, int minimum, int maximum) {
    bool ok = false;
    const int value = s.readString(section, QLatin1String(name)).trimmed().toInt(&ok);
    return std::clamp(ok ? value : fallback, minimum, maximum);
}

// Any integer other than zero counts as true, so "2" and "-1" are on. Text that is not an integer,
// such as "yes", gives `fallback`.
bool readBoolean(const shell::SettingsStore& s, const QString& section, const char* name,
                 bool fallback) {
    bool ok = false;
    const int value = s.readString(section, QLatin1String(name)).trimmed().toInt(&ok);
    return ok ? value != 0 : fallback;
}

// Both values are written together, so either tells the route that was
// saved; a fresh user has neither and starts on the recommended server route.
bool directRoute(const shell::SettingsStore& s) {
    const QString remote = QStringLiteral("RemoteSmtpServer");
    // This value is compared without trimming, so only exactly "1" means direct. Any other stored
    // text means the server route, and LocalSmtpServer is then not consulted.
    if (s.contains(kSendingMethod, remote))
        return s.readString(kSendingMethod, remote) == QLatin1String("1");
    const QString local = QStringLiteral("LocalSmtpServer");
    if (s.contains(kSendingMethod, local))
        return s.readString(kSendingMethod, local).trimmed() == QLatin1String("0");
    return false;
}

// The "1"/"0" written here is the form that readBoolean and directRoute read back.
QString flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace

// The caller joins these lines. The empty QString becomes a blank line, and the last entry is a
// single space.
QStringList defaultRemovalNotice() {
    return {
        QStringLiteral("REMOVE INFORMATION:"),
        QString(),
        QStringLiteral("This Press Release is being sent to a handful of targeted "),
        QStringLiteral("media contacts who we felt were most appropriate to receive "),
        QStringLiteral("it. If you would like us to remove your email address from our "),
        QStringLiteral("list of occasional press releases, simply reply with the word "),
        QStringLiteral("\"remove\" in the subject line. You will never again receive a "),
        QStringLiteral("press release from us."),
        QStringLiteral(" "),
    };
}

bool loadPreferences(const shell::SettingsStore& s, DeliveryPreferences& p) {
    // When the settings cannot be read, this returns before any field of `p` is touched.
    if (!s.isAccessible()) return false;
    p.connections = readInteger(s, kPreferences, "Connections", 10, kMinConnections, kMaxConnections);
    p.timeOut = readInteger(s, kPreferences, "TimeOut", 30, kMinTimeOut, kMaxTimeOut);
    p.includeNotice = readBoolean(s, kPreferences, "IncludeNotice", true);
    // The current notice is passed as the fallback, and a blank stored notice is discarded, so
    // p.removeText keeps its value in both cases.
    const QString notice = s.readString(kPreferences, QStringLiteral("RemoveText"), p.removeText);
    if (!notice.trimmed().isEmpty()) p.removeText = notice;
    p.returnEmail = s.readString(kPreferences, QStringLiteral("ReturnEmail"));
    p.wrapText = readBoolean(s, kPreferences, "WrapText", true);
    p.wrapCount = readInteger(s, kPreferences, "WrapCount", 65, kMinWrapCount, kMaxWrapCount);
    p.smtpHost = s.readString(kSendingMethod, QStringLiteral("LocalSmtpHost"));
    // The port stays as text; "25" is used when nothing is stored.
    p.smtpPort = s.readString(kSendingMethod, QStringLiteral("LocalSmtpPort"), QStringLiteral("25"));
    p.serverAuthentication = readBoolean(s, kSendingMethod, "AuthenticationType", false);
    p.allowPlainLogin = readBoolean(s, kSendingMethod, "AllowPlainLogin", false);
    p.accountName = s.readString(kSendingMethod, QStringLiteral("AccountName"));
    p.messagesPerConnection = readInteger(s, kSendingMethod, "MessagesPerConnection", 100,
                                          kMinMessagesPerConnection, kMaxMessagesPerConnection);
    // The lower bound is kMinConnections (1), shared with the overall connection count.
    p.connectionsPerDomain = readInteger(s, kSendingMethod, "ConnectionsPerDomain", 2,
                                         kMinConnections, kMaxConnectionsPerDomain);
    // A floor of 0 is allowed here because 0 means no limit.
    p.maxPerMinute = readInteger(s, kSendingMethod, "MaxPerMinute", 0, 0, kMaxPerMinute);
    p.maxPerDay = readInteger(s, kSendingMethod, "MaxPerDay", 0, 0, kMaxPerDay);
    // The route is derived from two keys rather than read as one value.
    p.direct = directRoute(s);
    p.dkimDomain = s.readString(kSendingMethod, QStringLiteral("DkimDomain"));
    p.dkimSelector = s.readString(kSendingMethod, QStringLiteral("DkimSelector"));
    p.dkimKeyFile = s.readString(kSendingMethod, QStringLiteral("DkimKeyFile"));
    // The password is read last because decipherPassword may throw, and by then every other field
    // has already been assigned.
    p.password = decipherPassword(s.readBytes(kSendingMethod, QStringLiteral("Account")));
    return true;
}

std::optional<QString> checkPreferences(const DeliveryPreferences& p) {
    // A blank return address passes this check. Otherwise the address is tested on its
    // Windows-1252 form.
    if (!p.returnEmail.trimmed().isEmpty() &&
        !util::containsEmailAddress(util::utf8ToWindows1252(p.returnEmail.toStdString())))
        return QStringLiteral("Incorrect Return E-mail address");
    // With server login on, both the account name and the password must be non-blank.
    if (p.serverAuthentication &&
        (p.accountName.trimmed().isEmpty() || p.password.trimmed().isEmpty()))
        return QStringLiteral(
            "Please enter your account name and password for logging onto this server.");
    return std::nullopt;
}

bool savePreferences(shell::SettingsStore& s, const DeliveryPreferences& p) {
    // Writing stops before any value when the settings are not accessible.
    if (!s.isAccessible()) return false;
    s.writeString(kPreferences, QStringLiteral("Connections"), QString::number(p.connections));
    s.writeString(kPreferences, QStringLiteral("TimeOut"), QString::number(p.timeOut));
    s.writeString(kPreferences, QStringLiteral("RemoveText"), p.removeText);
    s.writeString(kPreferences, QStringLiteral("IncludeNotice"), flag(p.includeNotice));
    s.writeString(kPreferences, QStringLiteral("ReturnEmail"), p.returnEmail);
    s.writeString(kPreferences, QStringLiteral("WrapText"), flag(p.wrapText));
    s.writeString(kPreferences, QStringLiteral("WrapCount"), QString::number(p.wrapCount));
    s.writeString(kSendingMethod, QStringLiteral("LocalSmtpHost"), p.smtpHost);
    s.writeString(kSendingMethod, QStringLiteral("LocalSmtpPort"), p.smtpPort);
    // The two route keys are always written as opposites, so directRoute can decide from either
    // one alone.
    s.writeString(kSendingMethod, QStringLiteral("RemoteSmtpServer"), flag(p.direct));
    s.writeString(kSendingMethod, QStringLiteral("LocalSmtpServer"), flag(!p.direct));
    s.writeString(kSendingMethod, QStringLiteral("AuthenticationType"), flag(p.serverAuthentication));
    s.writeString(kSendingMethod, QStringLiteral("AllowPlainLogin"), flag(p.allowPlainLogin));
    s.writeString(kSendingMethod, QStringLiteral("AccountName"), p.accountName);
    s.writeString(kSendingMethod, QStringLiteral("MessagesPerConnection"),
                  QString::number(p.messagesPerConnection));
    s.writeString(kSendingMethod, QStringLiteral("ConnectionsPerDomain"),
                  QString::number(p.connectionsPerDomain));
    s.writeString(kSendingMethod, QStringLiteral("MaxPerMinute"), QString::number(p.maxPerMinute));
    s.writeString(kSendingMethod, QStringLiteral("MaxPerDay"), QString::number(p.maxPerDay));
    // Written with writeBytes, so the enciphered bytes come back exactly as they were stored.
    s.writeBytes(kSendingMethod, QStringLiteral("Account"), encipherPassword(p.password));
    s.writeString(kSendingMethod, QStringLiteral("DkimDomain"), p.dkimDomain);
    s.writeString(kSendingMethod, QStringLiteral("DkimSelector"), p.dkimSelector);
    s.writeString(kSendingMethod, QStringLiteral("DkimKeyFile"), p.dkimKeyFile);
    // Flushes all the writes above after the last one.
    s.sync();
    return true;
}

QByteArray encipherPassword(const QString& password) {
    // The text is converted to Windows-1252 before enciphering; decipherPassword undoes these
    // steps in reverse order.
    const std::string stored =
        container::encipherText(kPasswordKey, util::utf8ToWindows1252(password.toStdString()));
    return QByteArray(stored.data(), static_cast<qsizetype>(stored.size()));
}

QString decipherPassword(const QByteArray& stored) {
    const std::string text = container::decipherText(
        kPasswordKey, std::string_view(stored.constData(), static_cast<std::size_t>(stored.size())));
    return QString::fromStdString(util::windows1252ToUtf8(text));
}

}  // namespace norvale::delivery
