// Where a mailing goes on the network, and the two tests that come before
// it: whether the DNS server of the direct path answers, and whether the
// user's SMTP server takes a connection and the login.
//
// The DNS servers default to three public resolvers. The environment can
// point a run elsewhere, for a site with its own resolver or for tests on
// loopback: NORVALE_DNS_SERVERS (addresses separated by blanks),
// NORVALE_DNS_PORT, NORVALE_MX_PORT (the SMTP port of the mail exchangers)
// and NORVALE_CA_FILE (PEM authorities trusted besides the system's).
//
// Both tests wait with a local event loop, so the window keeps painting;
// call them from the thread that owns the event loop.
#pragma once

#include "delivery/smtp_session.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

namespace norvale::mailing {

inline constexpr int kReachabilityTimeOutMs = 10000;

struct MailingNetwork {
    QStringList dnsServers{QStringLiteral("8.8.8.8"), QStringLiteral("1.1.1.1"),
                           QStringLiteral("9.9.9.9")};
    quint16 dnsPort = 53;
    quint16 mxPort = 25;
    QList<QSslCertificate> extraAuthorities;
    int reachabilityTimeOutMs = kReachabilityTimeOutMs;
};

// The defaults with what the environment sets instead.
MailingNetwork mailingNetworkFromEnvironment();

// The DNS list the direct mailer gets once the first server answered: the
// first server, then all three in order ("a a b c").
QString directDnsList(const QStringList& servers);

// Asks `server` for the MX records of its own name. A well-formed reply,
// whether the name exists or not, proves that the server answers; a
// resolver named by its address has no MX records of its own.
bool dnsServerAnswers(const QString& server, quint16 port,
                      int timeOutMs = kReachabilityTimeOutMs);

enum class ConnectionTest { Passed, ConnectFailed, LoginFailed };

// Connects (greeting, EHLO or HELO, TLS where offered), logs in when the
// settings ask for it, and says goodbye. The session runs on a thread of
// its own while this thread's events go on.
ConnectionTest testServerConnection(const delivery::ServerSettings& settings);

}  // namespace norvale::mailing
