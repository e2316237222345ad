/*
 * Tests ServerSender, which spreads a recipient list over worker threads, each talking SMTP to a
 * local peer: smtp-sink, a scripted aiosmtpd server or a TLS server with login. onHandedOver
 * reports each recipient as it is given to a worker, and onResult reports each recipient's outcome
 * with the server's reply. The tests check the outcomes, the thread limits, stopping and
 * abandoning mid-run, and how many sessions and logins a run uses. A test is skipped when its
 * helper program is not installed.
 */
#include "delivery/server_sender.h"
#include "mail_peers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <map>
#include <vector>

namespace norvale::delivery {
namespace {

using Sink = peers::SmtpSink;

// Builds a mailing to a loopback port with 5-second timeouts, a shared read-only prepared message
// and the given thread limit.
ServerMailing mailing(quint16 port, int threadLimit) {
    ServerMailing m;
    m.server.host = "127.0.0.1";
    m.server.port = port;
    m.server.signOn = "press.example.com";
    m.server.timeouts = delivery::uniformTimeouts(5000);
    MessageContent content;
    content.from = "press@example.com";
    content.subject = "News";
    content.plainText = "Hello";
    m.message = std::make_shared<const PreparedMessage>(content);
    m.threadLimit = threadLimit;
    return m;
}

// The tree position is offset by 100 so a callback can check it against the index, for example r3
// with position 103.
util::RecipientList recipients(int count) {
    util::RecipientList list;
    for (int i = 0; i < count; ++i)
        list.push_back({"r" + std::to_string(i) + "@example.test", 100 + i});
    return list;
}

TEST(ServerSender, SendsEveryRecipientWithinTheThreadLimit) {
    Sink sink;
    if (!sink.start()) GTEST_SKIP() << "smtp-sink is not available";
    util::RecipientList list = recipients(8);
    // A line break inside the address must make this one recipient fail without reaching the
    // server, so the sink stores 7 messages, not 8.
    list[3].address = "broken@example.test>\r\nRCPT TO:<x@example.test";
    ServerSender sender;
    std::vector<int> handedOver;
    std::map<int, DeliveryOutcome> results;
    sender.onHandedOver = [&](int index) { handedOver.push_back(index); };
    sender.onResult = [&](int index, const util::RecipientEntry& entry, const DeliveryResult& r) {
        EXPECT_TRUE(results.emplace(index, r.outcome).second) << "twice: " << index;
        EXPECT_EQ(entry.treePosition, 100 + index);
    };
    sender.run(list, mailing(sink.port(), 1));
    EXPECT_EQ(sender.runningThreads(), 0);
    // The check allows one thread beyond the limit of 1.
    EXPECT_LE(sender.peakThreads(), 2);
    // Recipients are handed over in list order.
    EXPECT_EQ(handedOver, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    std::map<int, DeliveryOutcome> want;
    for (int i = 0; i < 8; ++i) want[i] = i == 3 ? DeliveryOutcome::Failed : DeliveryOutcome::Sent;
    EXPECT_EQ(results, want);
    // The sink writes messages out on its own time, so this waits up to about three seconds for
    // all seven.
    for (int i = 0; i < 300 && sink.stored() < 7; ++i)
        QTest::qWait(10);
    EXPECT_EQ(sink.stored(), 7);
}

// A refusal is final, "try later" and a server that cannot be reached are
// not; each comes with what the server said.
TEST(ServerSender, ReportsRefusedAndDeferredRecipientsWithTheReply) {
    peers::ScriptedServer server;
    peers::ScriptedOptions options;
    options.answers = {"no@example.test=550 5.1.1 No such user",
                       "later@example.test=451 4.3.0 Try again later"};
    if (!server.start(options)) GTEST_SKIP() << "aiosmtpd is not available";
    std::map<std::string, DeliveryResult> results;
    ServerSender sender;
    sender.onResult = [&](int, const util::RecipientEntry& entry, const DeliveryResult& r) {
        results[entry.address] = r;
    };
    sender.run({{"yes@example.test", 0}, {"no@example.test", 1}, {"later@example.test", 2}},
               mailing(server.port(), 3));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results["yes@example.test"].outcome, DeliveryOutcome::Sent);
    EXPECT_EQ(results["no@example.test"].outcome, DeliveryOutcome::Failed);
    EXPECT_EQ(results["no@example.test"].error, 550);
    EXPECT_NE(results["no@example.test"].reply.find("550 5.1.1 No such user"), std::string::npos)
        << results["no@example.test"].reply;
    EXPECT_EQ(results["later@example.test"].outcome, DeliveryOutcome::Deferred);
    EXPECT_EQ(results["later@example.test"].error, 451);
    EXPECT_EQ(server.stored(), 1);

    // Nobody listens: every recipient is deferred, none lost.
    results.clear();
    // Nothing listens on a free port, so the connection failure must defer every recipient rather
    // than drop it.
    sender.run(recipients(2), mailing(peers::freeTcpPort(), 2));
    ASSERT_EQ(results.size(), 2u);
    for (const auto& [address, r] : results) EXPECT_EQ(r.outcome, DeliveryOutcome::Deferred) << address;
}

// After Stop no thread starts; those started report their result before
// run() returns, so every message the server took is known as sent.
TEST(ServerSender, StopWaitsForTheConversationsUnderWay) {
    Sink sink;
    // With "-w", "1" smtp-sink waits a second before answering DATA, so the stop lands while
    // conversations are still under way.
    if (!sink.start({"-w", "1"})) GTEST_SKIP() << "smtp-sink is not available";
    ServerSender sender;
    std::vector<int> handedOver;
    int sent = 0;
    sender.onHandedOver = [&](int index) {
        handedOver.push_back(index);
        // The stop is posted to the event loop with the sender as context, so it is delivered 100
        // ms later while run() is still working.
        if (index == 2) QTimer::singleShot(100, &sender, [&] { sender.stop(); });
    };
    sender.onResult = [&](int, const util::RecipientEntry&, const DeliveryResult& r) {
        if (r.outcome == DeliveryOutcome::Sent) ++sent;
    };
    sender.run(recipients(20), mailing(sink.port(), 2));
    EXPECT_TRUE(sender.stopped());
    EXPECT_LT(handedOver.size(), 20u);
    // Recipients 0 to 2 were handed over before the stop, and the stop came long before all 20.
    EXPECT_GE(handedOver.size(), 3u);
    EXPECT_EQ(sender.runningThreads(), 0);
    QTest::qWait(300);
    // Every message the sink stored must have been reported as Sent, and no more.
    EXPECT_EQ(sink.stored(), sent);
}

TEST(ServerSender, NoReportOnceAbandoned) {
    Sink sink;
    if (!sink.start({"-w", "1"})) GTEST_SKIP() << "smtp-sink is not available";
    int reported = 0;
    {
        ServerSender sender;
        sender.onResult = [&](int, const util::RecipientEntry&, const DeliveryResult&) { ++reported; };
        // Abandoning at the first handover means no result may be reported, even for conversations
        // that finish after the sender is destroyed.
        sender.onHandedOver = [&](int) { sender.abandon(); };
        sender.run(recipients(3), mailing(sink.port(), 5));
    }
    QTest::qWait(1500);  // a started thread finishes its message meanwhile
    EXPECT_EQ(reported, 0);
}

// One session carries many messages: one login each, renewed after the
// messages per session; every message stored once.
TEST(ServerSender, SessionsCarryManyMessages) {
    // Four workers share the 40 recipients unevenly: with 5 messages a
    // session, each worker opens one session more than its share needs at
    // most.
    const struct {
        int perSession;
        int fewest;
        int most;
    } cases[] = {{100, 1, 4}, {5, 8, 11}};
    for (const auto& c : cases) {
        peers::ScriptedOptions options;
        options.loginInClear = "press:s3cret";
        peers::ScriptedServer server;
        // Each case gets its own server, so its stored count and login log cover only that case.
        if (!server.start(options)) GTEST_SKIP() << "aiosmtpd is not available";
        ServerMailing m = mailing(server.port(), 4);
        m.server.authenticate = true;
        m.server.allowPlainLogin = true;
        m.server.account = "press";
        m.server.password = "s3cret";
        m.messagesPerSession = c.perSession;
        ServerSender sender;
        int sent = 0;
        sender.onResult = [&](int, const util::RecipientEntry&, const DeliveryResult& r) {
            EXPECT_EQ(r.outcome, DeliveryOutcome::Sent) << r.reply;
            ++sent;
        };
        sender.run(recipients(40), m);
        EXPECT_EQ(sent, 40) << c.perSession;
        EXPECT_GE(sender.sessionsOpened(), c.fewest) << c.perSession;
        EXPECT_LE(sender.sessionsOpened(), c.most) << c.perSession;
        // A login per session, no more.
        EXPECT_EQ(server.authLog().size(), sender.sessionsOpened()) << c.perSession;
        EXPECT_LE(sender.peakThreads(), 4);
        QTest::qWait(100);
        EXPECT_EQ(server.stored(), 40) << c.perSession;
    }
}

// As providers' submission servers want it: STARTTLS and a login, once a
// session, and the sessions few.
TEST(ServerSender, OverTlsALoginPerSessionAndFewSessions) {
    peers::AuthServer server;
    if (!server.start()) GTEST_SKIP() << "aiosmtpd or openssl is not available";
    ServerMailing m = mailing(server.port(), 4);
    // The whole server block is replaced by the TLS server's settings; the thread limit of 4
    // stays.
    m.server = server.settings();
    ServerSender sender;
    int sent = 0;
    sender.onResult = [&](int, const util::RecipientEntry&, const DeliveryResult& r) {
        EXPECT_EQ(r.outcome, DeliveryOutcome::Sent) << r.reply;
        EXPECT_TRUE(r.encrypted);
        ++sent;
    };
    sender.run(recipients(40), m);
    EXPECT_EQ(sent, 40);
    QTest::qWait(100);
    const QStringList log = server.log();
    // Each stored message logs a "MSG" line whose second field names its session and whose ending
    // " 1" marks the message as having come over TLS.
    const QStringList messages = log.filter(QRegularExpression("^MSG "));
    ASSERT_EQ(messages.size(), 40);
    std::set<QString> sessions;
    for (const QString& line : messages) {
        EXPECT_TRUE(line.endsWith(" 1")) << "in clear: " << line.toStdString();
        sessions.insert(line.section(' ', 1, 1));
    }
    EXPECT_LE(sessions.size(), 8u);
    // Exactly one "AUTH press" line per distinct session seen in the message lines.
    EXPECT_EQ(log.filter(QRegularExpression("^AUTH press$")).size(), static_cast<int>(sessions.size()));
}

// A server that hangs up after each message: the next message, not yet
// begun, goes to a new session and arrives once.
TEST(ServerSender, AMessageOfABrokenSessionGoesToANewOne) {
    peers::ScriptedOptions options;
    options.closeAfterData = true;
    peers::ScriptedServer server;
    if (!server.start(options)) GTEST_SKIP() << "aiosmtpd is not available";
    ServerSender sender;
    std::map<int, DeliveryOutcome> results;
    sender.onResult = [&](int index, const util::RecipientEntry&, const DeliveryResult& r) {
        results.emplace(index, r.outcome);
    };
    // With one thread and a server that closes after each DATA, each of the 6 messages needs its
    // own session, and each is stored exactly once.
    sender.run(recipients(6), mailing(server.port(), 1));
    ASSERT_EQ(results.size(), 6u);
    for (const auto& [index, outcome] : results) EXPECT_EQ(outcome, DeliveryOutcome::Sent) << index;
    EXPECT_EQ(sender.sessionsOpened(), 6);
    QTest::qWait(100);
    EXPECT_EQ(server.stored(), 6);
}

}  // namespace
}  // namespace norvale::delivery
