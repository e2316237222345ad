// The real mail peers of the delivery tests, on loopback and free ports:
// dnsmasq answering MX questions for the .test zone, and Postfix's
// smtp-sink storing what it receives. Each stops with its object, and is
// bounded by timeout(1) should a test die first.
#pragma once

#include "delivery/smtp_session.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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
    // does not listen.
    bool start();
    quint16 port() const { return m_port; }
    QString certificateFile() const { return m_cert; }
    QString mailDir() const { return m_dir.filePath("mail"); }
    // Settings that log in as the server expects, trusting its certificate.
    ServerSettings settings() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_cert;
    quint16 m_port = 0;
};

quint16 freeTcpPort();

// A listening TCP socket on 127.0.0.1 and a free port, for scripted servers
// that run on a thread of their own; -1 when none can be made.
int listenOnLoopback(quint16& port);

}  // namespace norvale::delivery::peers
