/*
 * Checks that a STARTTLS upgrade accepts only a certificate that names the host. makeIdentity has
 * openssl write a key and a self-signed certificate into a temporary folder. StartTlsServer serves
 * one connection on its own thread with that identity. settingsFor points a session at it and
 * trusts that same certificate, so the host name is the only check left to fail.
 */
#include "delivery/smtp_session.h"
#include "mail_peers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace norvale::delivery {
namespace {

// A self-signed certificate for `altNames` ("DNS:...,IP:..."), made with
// openssl; empty when openssl is missing.
struct Identity {
    QSslCertificate certificate;
    QSslKey key;
};

// Any failure (openssl missing, failing or past 30 seconds, or a file that cannot be read) returns
// an empty Identity, whose null certificate the test takes as the cue to skip.
Identity makeIdentity(const QTemporaryDir& dir, const QString& name, const QString& altNames) {
    const QString key = dir.filePath(name + ".key");
    const QString cert = dir.filePath(name + ".pem");
    QProcess openssl;
    openssl.setStandardOutputFile(QProcess::nullDevice());
    openssl.setStandardErrorFile(QProcess::nullDevice());
    // -nodes leaves the key unencrypted, so QSslKey can load it below without a passphrase, as RSA
    // to match rsa:2048.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                              "/CN=" + name, "-addext", "subjectAltName=" + altNames, "-days", "1",
                              "-keyout", key, "-out", cert});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) return Identity();
    QFile keyFile(key);
    if (!keyFile.open(QIODevice::ReadOnly)) return Identity();
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(cert);
    if (certificates.isEmpty()) return Identity();
    return {certificates.front(), QSslKey(&keyFile, QSsl::Rsa)};
}

// One connection on a thread of its own: a greeting, STARTTLS offered and
// begun with `identity`, then EHLO answered under encryption.
class StartTlsServer {
public:
    // The listener exists before the thread starts, so port() is valid as soon as the constructor
    // returns.
    explicit StartTlsServer(Identity identity) : m_identity(std::move(identity)) {
        m_listener = peers::listenOnLoopback(m_port);
        m_thread = std::thread([this] { serve(); });
    }
    // Shutting down the listener wakes an accept() that is still waiting, so serve() returns and
    // the join below does not block when no client ever connected.
    ~StartTlsServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    // Blocking steps in a fixed order; an unexpected line or a 5-second stall returns early, and
    // the socket is destroyed with the descriptor it took over.
    void serve() {
        const int peer = ::accept(m_listener, nullptr, nullptr);
        if (peer < 0) return;
        QSslSocket socket;
        socket.setSocketDescriptor(peer);
        socket.setLocalCertificate(m_identity.certificate);
        socket.setPrivateKey(m_identity.key);
        const auto say = [&](const char* text) {
            socket.write(text);
            socket.flush();
        };
        // Gives the next line with its line break trimmed, or an empty array when nothing arrives
        // within 5 seconds.
        const auto line = [&] {
            while (!socket.canReadLine())
                if (!socket.waitForReadyRead(5000)) return QByteArray();
            return socket.readLine().trimmed();
        };
        say("220 tls.example.test ESMTP\r\n");
        if (!line().startsWith("EHLO")) return;
        say("250-tls.example.test\r\n250 STARTTLS\r\n");
        if (line() != "STARTTLS") return;
        say("220 go ahead\r\n");
        // The handshake starts only after "220 go ahead" has been flushed, because the client
        // begins its side on that reply.
        socket.startServerEncryption();
        if (!socket.waitForEncrypted(5000)) return;
        if (!line().startsWith("EHLO")) return;
        say("250 tls.example.test\r\n");
        // Holds the connection open until the client sends more, leaves, or 5 seconds pass.
        line();  // until the client leaves
    }

    Identity m_identity;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// Trusting exactly the server's own certificate lets the chain check pass, so only the host name
// check decides.
ServerSettings settingsFor(const StartTlsServer& server, const Identity& trusted) {
    ServerSettings settings;
    settings.host = "127.0.0.1";
    settings.port = server.port();
    settings.signOn = "press.example.com";
    settings.extraAuthorities = {trusted.certificate};
    settings.timeouts = delivery::uniformTimeouts(5000);
    return settings;
}

// The certificate must name the host the session was given: one that is
// trusted but made out for another name is refused.
TEST(SmtpSessionTls, TheCertificateMustNameTheHost) {
    QTemporaryDir dir;
    const Identity right = makeIdentity(dir, "right", "DNS:localhost,IP:127.0.0.1");
    // `other` names only other.example.test: trusted through extraAuthorities, yet it cannot match
    // 127.0.0.1.
    const Identity other = makeIdentity(dir, "other", "DNS:other.example.test");
    if (right.certificate.isNull() || other.certificate.isNull())
        GTEST_SKIP() << "openssl is not available";
    {
        // In an inner scope, so this server joins its thread and closes before the second server
        // starts.
        StartTlsServer server(right);
        SmtpSession session(settingsFor(server, right));
        session.connectToServer();
        EXPECT_TRUE(session.encrypted());
    }
    StartTlsServer server(other);
    SmtpSession session(settingsFor(server, other));
    try {
        session.connectToServer();
        FAIL() << "a certificate for another name was accepted";
    } catch (const CertificateRefused& e) {
        // The message is expected to name the certificate's subject and the check that failed.
        EXPECT_NE(std::string(e.what()).find("(other.example.test)"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("host name did not match"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace norvale::delivery
