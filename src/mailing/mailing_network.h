// Where a mailing goes on the network, and the two tests that come before
// it: whether the DNS server of the direct path answers, and whether the
// user's SMTP server takes a connection and the login.
//
// Three DNS servers serve the direct path: the system's resolvers first,
// then public ones. The value "DNSServers" of the settings section
// "Sending Method" (addresses separated by blanks) names others, and the
// environment overrides both, for tests on loopback:
// NORVALE_DNS_SERVERS, NORVALE_DNS_PORT, NORVALE_MX_PORT (the SMTP port of
// the mail exchangers) and NORVALE_CA_FILE (PEM authorities trusted
// besides the system's).
//
// Recipients deferred by a server ("try later", no connection) are tried
// again in the same mailing after each of the retry delays in turn.
// NORVALE_RETRY_DELAYS (seconds, separated by blanks) names others.
//
// Both tests, and the TXT lookups of the route check, wait with a local
// event loop, so the window keeps painting; call them from the thread that
// owns the event loop.
#pragma once

#include "delivery/smtp_session.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace norvale::shell {
class SettingsStore;
}

namespace norvale::mailing {

inline constexpr int kReachabilityTimeOutMs = 10000;
inline constexpr int kDnsServerCount = 3;
// Greylisting servers commonly ask for a wait of one to five minutes; the
// third retry comes more than five minutes after the first attempt.
inline const std::vector<int> kRetryDelaysSeconds = {30, 120, 240};

struct MailingNetwork {
    QStringList dnsServers;
    quint16 dnsPort = 53;
    quint16 mxPort = 25;
    QList<QSslCertificate> extraAuthorities;
    int reachabilityTimeOutMs = kReachabilityTimeOutMs;
    std::vector<int> retryDelaysSeconds = kRetryDelaysSeconds;
    // The waits for the servers' replies; the connection's is the TimeOut
    // preference.
    delivery::SmtpTimeouts smtpTimeouts;
};

// The network of the settings and the environment; `resolvConf` lists the
// system's resolvers.
MailingNetwork mailingNetwork(const shell::SettingsStore& settings,
                              const QString& resolvConf = QStringLiteral("/etc/resolv.conf"));

// The DNS list the direct mailer gets once the first server answered: the
// first server, then all three in order ("a a b c").
QString directDnsList(const QStringList& servers);

// Asks `server` for the MX records of its own name. A well-formed reply,
// whatever its RCODE (the name may not exist, or not be the server's to
// answer), proves that the server answers; a resolver named by its address
// has no MX records of its own.
bool dnsServerAnswers(const QString& server, quint16 port,
                      int timeOutMs = kReachabilityTimeOutMs);

// The TXT records of one name, as the network's DNS servers gave them.
struct TxtLookup {
    std::string name;
    // A server said NOERROR or NXDOMAIN; otherwise `failure` says why not.
    bool answered = false;
    bool nameExists = false;         // NOERROR: the name is there, with or without TXT records
    std::vector<std::string> texts;  // each record's strings joined, aliases followed
    QString failure;                 // "no DNS answer", "the DNS server answered SERVFAIL", ...
};

// Asks for the TXT records of all `names` at once: the first of the
// network's DNS servers, then each next one for the names still without an
// answer, waiting network.reachabilityTimeOutMs for each server at most.
// An error reply (SERVFAIL, REFUSED, ...), a malformed or truncated answer
// or silence moves a name on to the next server; the last such reason is
// its failure, silence counting only when nothing else was heard.
std::vector<TxtLookup> lookUpTxt(const std::vector<std::string>& names,
                                 const MailingNetwork& network);

enum class ConnectionTest { Passed, ConnectFailed, CertificateRefused, LoginFailed, LoginNotEncrypted };

// Connects (greeting, EHLO or HELO, TLS where offered), logs in when the
// settings ask for it, and says goodbye, each step within the settings'
// connection time-out. The session runs on a thread of its own while this
// thread's events go on. `detail`, when given, gets what failed as the session said it: the
// server's reply to the login, the certificate check that failed, or the
// connection's error.
ConnectionTest testServerConnection(const delivery::ServerSettings& settings,
                                    QString* detail = nullptr);

}  // namespace norvale::mailing
