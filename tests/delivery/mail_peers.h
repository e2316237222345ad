// The real mail peers of the delivery tests, on loopback and free ports:
// dnsmasq answering MX questions for the .test zone, Postfix's smtp-sink
// storing what it receives, and aiosmtpd servers that log in or misbehave
// on purpose. Each stops with its object, and is bounded by a lifetime of
// its own (timeout(1) or the script's) should a test die first.
#pragma once

#include "delivery/smtp_session.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace norvale::delivery::peers {

inline constexpr char kDnsmasq[] = "/usr/sbin/dnsmasq";
inline constexpr char kSmtpSink[] = "/usr/sbin/smtp-sink";

class Dnsmasq {
public:
    ~Dnsmasq();
    // Serves example.test (mx1 at 127.0.0.1, preference 10; mx2 at
    // 127.0.0.2, 20), nomx.test (no MX) and `extraArguments`. Empty on
    // success, else why it would not start.
    QString start(const QStringList& extraArguments = {});
    quint16 port() const { return m_port; }

private:
    void stop();
    bool answers();

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

class SmtpSink {
public:
    ~SmtpSink();
    // False when smtp-sink is missing or does not listen.
    bool start(const QStringList& extraArguments = {});
    // The same on `host` and `port` (0: a free one), e.g. on 127.0.0.2 and
    // the port of a peer on 127.0.0.1, as a second MX of the same domain.
    bool start(const QString& host, quint16 port, const QStringList& extraArguments = {});
    quint16 port() const { return m_port; }
    // Messages stored so far.
    int stored() const;
    // The text of the stored messages.
    QStringList messages() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// Debian's aiosmtpd with STARTTLS and AUTH LOGIN (user "press", password
// "s3cret"), on a certificate made for this run; every message is stored
// as a file in mailDir(), its first line "X-Rcpt:" and the recipients.
class AuthServer {
public:
    ~AuthServer();
    // False when python3, aiosmtpd or openssl is missing or the server
    // does not listen. The certificate is made out to `certificateNames`
    // (an OpenSSL subjectAltName value).
    bool start(const QString& certificateNames = QStringLiteral("DNS:localhost,IP:127.0.0.1"));
    quint16 port() const { return m_port; }
    QString certificateFile() const { return m_cert; }
    QString mailDir() const { return m_dir.filePath("mail"); }
    // Settings that log in as the server expects, trusting its certificate.
    ServerSettings settings() const;
    // A line "AUTH <account>" per login, "MSG <client port> <tls 0|1>" per
    // message stored, in the order they came.
    QStringList log() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_cert;
    quint16 m_port = 0;
};

struct ScriptedOptions {
    QString host = "127.0.0.1";
    quint16 port = 0;  // 0: a free one
    // The first RCPT TO of each address (in any case) gets 450, later ones 250.
    bool greylist = false;
    // "address=reply": RCPT TO of the address always gets the reply, e.g.
    // "no@example.test=550 5.1.1 No such user".
    QStringList answers;
    // The connection is closed right after the 250 to a message, so that
    // QUIT gets no reply.
    bool closeAfterData = false;
    // How long the end of DATA waits before the message is stored.
    double dataDelaySeconds = 0;
    // How long the reply to the final dot waits after the message is stored.
    double replyDelaySeconds = 0;
    // The message is stored and the connection closed without a reply.
    bool dropAfterStore = false;
    // The reply to every MAIL FROM, e.g. "554 5.7.1 Client host rejected".
    QString mailReply;
    // The reply to every final dot of a stored message; empty: "250 OK".
    QString dataReply;
    // How long each RCPT TO waits for its reply.
    double rcptDelaySeconds = 0;
    // How long the server lives.
    int lifetimeSeconds = 60;
    // "account:password": AUTH offered in clear (no STARTTLS), this login
    // accepted.
    QString loginInClear;
    // The mechanisms AUTH offers, e.g. {"PLAIN"}; empty: aiosmtpd's own.
    QStringList authMechanisms;
    // STARTTLS offered with a self-signed certificate made for the server.
    bool startTls = false;
    // "N/SECONDS": MAIL FROM gets "421 4.7.0 Too many messages, slow down"
    // (and the connection ends) when N messages came in the last SECONDS.
    QString throttle;
};

// Debian's aiosmtpd in clear and without AUTH, answering as `options` say
// (scripted_smtp_server.py); lives a minute at most.
class ScriptedServer {
public:
    ~ScriptedServer();
    // False when python3 or aiosmtpd is missing or the server does not
    // listen.
    bool start(const ScriptedOptions& options = {});
    quint16 port() const { return m_port; }
    // A file per message, its first line "X-Rcpt:" and the accepted
    // recipients, comma-separated.
    QString mailDir() const { return m_dir.filePath("mail"); }
    int stored() const;
    // The text of the stored messages, in the order received.
    QStringList messages() const;
    // A line "RCPT <address> <code>" per RCPT TO, in the order answered.
    QStringList rcptLog() const;
    // A line "AUTH <mechanism> <account>" per login tried.
    QStringList authLog() const;
    // A line "MSG <client port> <tls 0|1> <unix time>" per message taken.
    QStringList messageLog() const;
    // A line "THROTTLED <unix time>" per MAIL FROM refused by the throttle.
    QStringList throttleLog() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

quint16 freeTcpPort();

// How receivers judge a stored message (Latin-1 text, as the peers give
// it): what Python's strict email parser reads (see check_mime.py; empty
// when python3 is missing), and the names of the SpamAssassin rules that
// fire with local tests only (nullopt when spamassassin is missing).
QJsonObject readMime(const QString& message);
std::optional<QStringList> spamAssassinRules(const QString& message);
// Whether Debian's python3-dkim verifies the message's DKIM signature with
// `dnsRecord` (the TXT record's text) as the selector's record; nullopt
// when python3-dkim is missing.
std::optional<bool> dkimVerifies(const QString& message, const QString& dnsRecord);

// A listening TCP socket on 127.0.0.1 and a free port, for scripted servers
// that run on a thread of their own; -1 when none can be made.
int listenOnLoopback(quint16& port);

}  // namespace norvale::delivery::peers
