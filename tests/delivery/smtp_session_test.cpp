#include "delivery/smtp_session.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace norvale::delivery {
namespace {

// Debian's aiosmtpd with STARTTLS and AUTH LOGIN, on a certificate made
// for this test run.
class AuthServer {
public:
    bool start() {
        const QString python = QStringLiteral("/usr/bin/python3");
        if (!QFile::exists(python) ||
            QProcess::execute(python, {"-c", "import aiosmtpd"}) != 0)
            return false;
        const QString key = m_dir.filePath("key.pem");
        m_cert = m_dir.filePath("cert.pem");
        if (QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                                          "/CN=localhost", "-addext",
                                          "subjectAltName=DNS:localhost,IP:127.0.0.1", "-days",
                                          "1", "-keyout", key, "-out", m_cert}) != 0)
            return false;
        QDir(m_dir.path()).mkdir("mail");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(python, {QStringLiteral(NORVALE_TEST_DATA_DIR "/auth_smtp_server.py"),
                                 "--port-file", m_dir.filePath("port"), "--cert", m_cert, "--key",
                                 key, "--user", "press", "--password", "s3cret", "--maildir",
                                 m_dir.filePath("mail")});
        for (int i = 0; i < 250 && !QFile::exists(m_dir.filePath("port")); ++i)
            QTest::qWait(20);
        QFile port(m_dir.filePath("port"));
        if (!port.open(QIODevice::ReadOnly)) return false;
        m_port = static_cast<quint16>(port.readAll().toInt());
        return m_port != 0;
    }
    ~AuthServer() {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    ServerSettings settings() const {
        ServerSettings s;
        s.host = "127.0.0.1";
        s.port = m_port;
        s.authenticate = true;
        s.account = "press";
        s.password = "s3cret";
        s.signOn = "press.example.com";
        s.extraAuthorities = QSslCertificate::fromPath(m_cert);
        s.timeOutMs = 5000;
        return s;
    }
    QString mailDir() const { return m_dir.filePath("mail"); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_cert;
    quint16 m_port = 0;
};

MailMessage sample() {
    MailMessage m;
    m.headerFrom = "Press <press@example.com>";
    m.headerTo = "jo@example.test";
    m.subject = "News";
    m.body = {"Hello", ".dot"};
    return m;
}

TEST(SmtpSession, StartTlsThenLoginThenMessages) {
    AuthServer server;
    if (!server.start()) GTEST_SKIP() << "aiosmtpd or openssl is not available";
    SmtpSession session(server.settings());
    session.connectToServer();
    EXPECT_TRUE(session.encrypted());
    session.sendMessage("press@example.com", "jo@example.test", sample());
    session.sendMessage("press@example.com", "ann@example.test", sample());
    session.quit();
    QFile first(server.mailDir() + "/1.eml");
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const std::string text = first.readAll().toStdString();
    EXPECT_NE(text.find("X-Rcpt: jo@example.test"), std::string::npos) << text;
    EXPECT_NE(text.find("Subject: News"), std::string::npos);
    EXPECT_NE(text.find("\r\n.dot\r\n"), std::string::npos);  // the doubled dot undone
    EXPECT_TRUE(QFile::exists(server.mailDir() + "/2.eml"));
}

TEST(SmtpSession, WrongPasswordAndUntrustedCertificate) {
    AuthServer server;
    if (!server.start()) GTEST_SKIP() << "aiosmtpd or openssl is not available";
    ServerSettings wrong = server.settings();
    wrong.password = "guess";
    SmtpSession refused(wrong);
    refused.connectToServer();
    try {
        refused.logIn();
        FAIL() << "a wrong password logged in";
    } catch (const SmtpError& e) {
        EXPECT_EQ(e.code(), 535);
    }

    ServerSettings untrusted = server.settings();
    untrusted.extraAuthorities.clear();
    SmtpSession strict(untrusted);
    try {
        strict.connectToServer();
        FAIL() << "an unknown certificate was accepted";
    } catch (const SmtpError& e) {
        EXPECT_EQ(e.code(), 0);
        EXPECT_NE(std::string(e.what()).find("TLS"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace norvale::delivery
