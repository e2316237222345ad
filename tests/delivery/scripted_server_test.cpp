// The scripted peer itself: the delivery tests rely on it answering and
// hanging up exactly as told.
#include "delivery/smtp_session.h"
#include "mail_peers.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <string>

namespace norvale::delivery {
namespace {

PreparedMessage sample() {
    MessageContent m;
    m.from = "Press <press@example.com>";
    m.subject = "News";
    m.plainText = "Hello";
    return PreparedMessage(m);
}

ServerSettings settingsFor(const QString& host, quint16 port) {
    ServerSettings s;
    s.host = host;
    s.port = port;
    s.signOn = "press.example.com";
    s.timeouts = delivery::uniformTimeouts(5000);
    return s;
}

// 250 when the message went, else the code it was refused with.
int send(SmtpSession& session, const std::string& recipient) {
    try {
        session.sendMessage(sample(), recipient);
        return 250;
    } catch (const SmtpError& e) {
        return e.code();
    }
}

TEST(ScriptedServer, GreylistsAndAnswersAsTold) {
    peers::ScriptedServer server;
    peers::ScriptedOptions options;
    options.greylist = true;
    options.answers = {"no@example.test=550 5.1.1 No such user",
                       "later@example.test=451 4.3.0 Try again later"};
    if (!server.start(options)) GTEST_SKIP() << "aiosmtpd is not available";
    SmtpSession session(settingsFor("127.0.0.1", server.port()));
    session.connectToServer();
    EXPECT_EQ(send(session, "Jo@example.test"), 450);
    EXPECT_EQ(send(session, "jo@example.test"), 250);  // the same address, in another case
    EXPECT_EQ(send(session, "ann@example.test"), 450);  // greylisted on its own
    EXPECT_EQ(send(session, "no@example.test"), 550);
    EXPECT_EQ(send(session, "later@example.test"), 451);
    EXPECT_EQ(send(session, "later@example.test"), 451);  // a fixed answer is not greylisting
    session.quit();
    EXPECT_EQ(server.rcptLog().join('\n').toStdString(),
              "RCPT Jo@example.test 450\nRCPT jo@example.test 250\nRCPT ann@example.test 450\n"
              "RCPT no@example.test 550\nRCPT later@example.test 451\n"
              "RCPT later@example.test 451");
    ASSERT_EQ(server.stored(), 1);
    EXPECT_TRUE(server.messages().first().startsWith("X-Rcpt: jo@example.test\r\n"))
        << server.messages().first().toStdString();
}

TEST(ScriptedServer, SlowToAcceptThenHangsUp) {
    peers::ScriptedServer server;
    peers::ScriptedOptions options;
    options.closeAfterData = true;
    options.dataDelaySeconds = 0.4;
    if (!server.start(options)) GTEST_SKIP() << "aiosmtpd is not available";

    // Gone right after the 250: the very next command gets no reply.
    SmtpSession first(settingsFor("127.0.0.1", server.port()));
    first.connectToServer();
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(send(first, "jo@example.test"), 250);
    EXPECT_GE(timer.elapsed(), 400);
    try {
        first.sendMessage(sample(), "ann@example.test");
        ADD_FAILURE() << "a message went after the hang-up";
    } catch (const SmtpError& e) {
        EXPECT_EQ(e.code(), 0);
        EXPECT_TRUE(std::string(e.what()).starts_with("RSET")) << e.what();
    }
    EXPECT_EQ(server.stored(), 1);

    // QUIT after the message gets no reply, and that is seen at once
    // rather than waited out.
    SmtpSession second(settingsFor("127.0.0.1", server.port()));
    second.connectToServer();
    EXPECT_EQ(send(second, "ann@example.test"), 250);
    timer.restart();
    second.quit();
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(server.stored(), 2);

    // Another loopback address may hold a sink on the same port.
    peers::SmtpSink sink;
    if (!QFile::exists(peers::kSmtpSink)) GTEST_SKIP() << "smtp-sink is not available";
    ASSERT_TRUE(sink.start("127.0.0.2", server.port()));
    EXPECT_EQ(sink.port(), server.port());
    SmtpSession other(settingsFor("127.0.0.2", sink.port()));
    other.connectToServer();
    EXPECT_EQ(send(other, "jo@example.test"), 250);
    other.quit();
    EXPECT_EQ(server.stored(), 2);
    for (int i = 0; i < 100 && sink.stored() == 0; ++i) QTest::qWait(20);
    EXPECT_EQ(sink.stored(), 1);
}

}  // namespace
}  // namespace norvale::delivery
