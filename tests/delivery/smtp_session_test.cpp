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

MailMessage sample() {
    MailMessage m;
    m.headerFrom = "Press <press@example.com>";
    m.headerTo = "jo@example.test";
    m.subject = "News";
    m.body = {"Hello", ".dot"};
    return m;
}

TEST(SmtpSession, StartTlsThenLoginThenMessages) {
    peers::AuthServer server;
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
    peers::AuthServer server;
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
