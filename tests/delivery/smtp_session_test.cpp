/*
 * Runs SmtpSession against helper servers from mail_peers. A TLS server with login carries
 * STARTTLS, authentication and two messages over one session, and then refuses a wrong password
 * and an unknown certificate. A plain server gets the password only once the settings allow a
 * login in clear. Each test skips when its helper server cannot start.
 */
#include "delivery/smtp_session.h"
#include "mail_peers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace norvale::delivery {
namespace {

// The body has a line starting with a dot, so the stored copy shows whether the dot was doubled on
// the wire and undone by the server.
PreparedMessage sample() {
    MessageContent m;
    m.from = "Press <press@example.com>";
    m.subject = "News";
    m.plainText = "Hello\r\n.dot";
    return PreparedMessage(m);
}

TEST(SmtpSession, StartTlsThenLoginThenMessages) {
    peers::AuthServer server;
    if (!server.start()) GTEST_SKIP() << "aiosmtpd or openssl is not available";
    // server.settings() supplies the host, port, credentials and authority this session needs;
    // encrypted() is expected true right after connecting, before any message.
    SmtpSession session(server.settings());
    session.connectToServer();
    EXPECT_TRUE(session.encrypted());
    session.sendMessage(sample(), "jo@example.test");
    session.sendMessage(sample(), "ann@example.test");
    session.quit();
    // Both messages go over the one connection; the server files them as 1.eml and 2.eml, so the
    // first file holds jo's copy.
    QFile first(server.mailDir() + "/1.eml");
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const std::string text = first.readAll().toStdString();
    EXPECT_NE(text.find("X-Rcpt: jo@example.test"), std::string::npos) << text;
    EXPECT_NE(text.find("Subject: News"), std::string::npos);
    EXPECT_NE(text.find("\r\n.dot\r\n"), std::string::npos);  // the doubled dot undone
    EXPECT_TRUE(QFile::exists(server.mailDir() + "/2.eml"));
}

TEST(SmtpSession, WrongPasswordAndUntrustedCertificate) {
    peers::AuthServer server;
    if (!server.start()) GTEST_SKIP() << "aiosmtpd or openssl is not available";
    ServerSettings wrong = server.settings();
    wrong.password = "guess";
    // Connecting succeeds with the wrong password; the failure is expected only at logIn(), with
    // reply code 535.
    SmtpSession refused(wrong);
    refused.connectToServer();
    try {
        refused.logIn();
        FAIL() << "a wrong password logged in";
    } catch (const SmtpError& e) {
        EXPECT_EQ(e.code(), 535);
    }

    ServerSettings untrusted = server.settings();
    // Without the extra authority the self-signed certificate chains to nothing trusted, so
    // connectToServer() itself throws, and its message must name the host and the reason.
    untrusted.extraAuthorities.clear();
    SmtpSession strict(untrusted);
    try {
        strict.connectToServer();
        FAIL() << "an unknown certificate was accepted";
    } catch (const CertificateRefused& e) {
        // Which check failed, for which certificate.
        EXPECT_NE(std::string(e.what()).find("made out to localhost"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("self-signed"), std::string::npos) << e.what();
    }
}

// A server offering AUTH without STARTTLS (or an attacker who took the offer
// out) gets no password unless the user allowed a login in clear.
TEST(SmtpSession, PasswordOnlyUnderEncryption) {
    peers::ScriptedOptions options;
    options.loginInClear = "press:s3cret";
    peers::ScriptedServer server;
    if (!server.start(options)) GTEST_SKIP() << "aiosmtpd is not available";
    ServerSettings settings;
    settings.host = "127.0.0.1";
    settings.port = server.port();
    settings.authenticate = true;
    settings.account = "press";
    settings.password = "s3cret";
    settings.timeouts = delivery::uniformTimeouts(5000);

    // allowPlainLogin is not set here.
    SmtpSession careful(settings);
    careful.connectToServer();
    // The server offers no STARTTLS, so the session stays unencrypted; the refusal comes at
    // sendMessage(), not at connect.
    EXPECT_FALSE(careful.encrypted());
    try {
        careful.sendMessage(sample(), "jo@example.test");
        FAIL() << "the message went with a login in clear";
    } catch (const PlainLoginRefused& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
    }
    careful.quit();
    // An empty auth log and no stored message show that neither the password nor the message
    // reached the server.
    EXPECT_EQ(server.authLog(), QStringList{});
    EXPECT_EQ(server.stored(), 0);

    // Same settings, now allowing the login in clear; the expected log entry names only the
    // mechanism and the account.
    settings.allowPlainLogin = true;
    SmtpSession allowed(settings);
    allowed.connectToServer();
    allowed.sendMessage(sample(), "jo@example.test");
    allowed.quit();
    // PLAIN, one round trip, when the server offers it.
    EXPECT_EQ(server.authLog(), QStringList{"AUTH PLAIN press"});
    EXPECT_EQ(server.stored(), 1);
}

}  // namespace
}  // namespace norvale::delivery
