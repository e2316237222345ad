/*
 * Drives DirectMailer, which looks up each recipient domain's mail exchangers and delivers over
 * SMTP, against a table-driven fake DNS query and a scriptable loopback SMTP server. TableQuery
 * answers from a DnsTable on a later event-loop turn, or never, and logs each server and domain it
 * is asked about; AcceptingServer speaks just enough SMTP and counts the messages it takes. The
 * fixture routes the mailer's callbacks into vectors and flags, and because all the work is
 * asynchronous, waitFinished runs the Qt event loop until onFinished fires. The last test uses
 * real dnsmasq and smtp-sink peers and is skipped when either is missing.
 */
#include "delivery/direct_mailer.h"
#include "delivery/dns_mx_query.h"
#include "mail_peers.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvale::delivery {
namespace {

// Answers DNS questions from a table, by domain: an exchanger, no records,
// an error, or silence. Every question is logged with its server.
struct DnsTable {
    // A domain with no entry gets no answer at all, which lets tests reach the mailer's DNS
    // timeout.
    std::map<std::string, MxQuery::Answer> answers;  // missing: silence
    std::vector<std::pair<QString, std::string>> asked;  // server, domain
};

class TableQuery : public MxQuery {
public:
    explicit TableQuery(DnsTable& table) : m_table(table) {}
    // The port is ignored. The answer is copied and emitted from a 1 ms timer, so done never fires
    // inside lookup itself. abort clears m_pending, so a timer that is still pending then emits
    // nothing.
    void lookup(const QString& server, quint16, const std::string& domain) override {
        m_table.asked.emplace_back(server, domain);
        const auto it = m_table.answers.find(domain);
        if (it == m_table.answers.end()) return;
        m_pending = true;
        const Answer answer = it->second;
        QTimer::singleShot(1, this, [this, answer] {
            if (m_pending) emit done(answer);
            m_pending = false;
        });
    }
    void abort() override { m_pending = false; }

private:
    DnsTable& m_table;
    bool m_pending = false;
};

// An SMTP server on loopback: it greets with `greeting`, answers RCPT TO
// from `rcptReplies` (250 otherwise) and takes every message; it can hold
// back or delay its answer to DATA, and close instead of answering QUIT.
// It counts the messages it took.
class AcceptingServer : public QObject {
public:
    explicit AcceptingServer(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0) {
        m_server.listen(address, port);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* peer = m_server.nextPendingConnection()) serve(peer);
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    bool listening() const { return m_server.isListening(); }

    QByteArray greeting = "220 ready";
    std::map<QByteArray, QByteArray> rcptReplies;  // by address
    bool holdData = false;
    int dataDelayMs = 0;
    bool closeOnQuit = false;
    int messages = 0;

private:
    void serve(QTcpSocket* peer) {
        // The flag lives in a shared_ptr captured by the lambda, so each connection tracks on its
        // own whether it is inside a message body.
        auto inBody = std::make_shared<bool>(false);
        connect(peer, &QTcpSocket::readyRead, this, [this, peer, inBody] {
            while (peer->canReadLine()) {
                // Lines are trimmed, so CRLF endings drop off and the lone "." that ends the data
                // compares directly; body lines are only checked for that dot.
                const QByteArray line = peer->readLine().trimmed();
                if (*inBody) {
                    if (line == ".") {
                        *inBody = false;
                        ++messages;
                        peer->write("250 ok\r\n");
                    }
                } else if (line == "DATA") {
                    // The DATA line is swallowed with no reply and the peer stays outside the
                    // body, so the client is left waiting until its own timeout.
                    if (holdData) continue;
                    *inBody = true;
                    // The 354 reply comes after dataDelayMs from a timer whose context is the
                    // peer, so the timer does not fire once the peer has been deleted.
                    QTimer::singleShot(dataDelayMs, peer, [peer] { peer->write("354 go\r\n"); });
                } else if (line == "QUIT") {
                    if (closeOnQuit) peer->disconnectFromHost();
                    else peer->write("221 bye\r\n");
                } else if (line.startsWith("RCPT TO:<")) {
                    const QByteArray address = line.mid(9, line.size() - 10);
                    const auto it = rcptReplies.find(address);
                    peer->write((it == rcptReplies.end() ? QByteArray("250 ok") : it->second) + "\r\n");
                } else {
                    peer->write("250 ok\r\n");
                }
            }
        });
        connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
        peer->write(greeting + "\r\n");
        // A greeting other than 220 is sent and then the connection is closed, the way a busy
        // server turns the client away.
        if (!greeting.startsWith("220")) peer->disconnectFromHost();
    }

    QTcpServer m_server;
};

// An answer naming exchangers at these addresses, most preferred first.
MxQuery::Answer exchangers(const QStringList& addresses) {
    MxQuery::Answer a;
    // Each exchanger has the same host name and a single address, in the order given, which sets
    // the order in which they are tried.
    a.answerCount = static_cast<int>(addresses.size());
    for (const QString& address : addresses)
        a.exchangers.push_back({QStringLiteral("mx.example.test"), QStringList{address}});
    return a;
}

MxQuery::Answer exchanger(const QString& address) {
    return exchangers({address});
}

std::shared_ptr<const PreparedMessage> message(const std::string& text) {
    MessageContent m;
    m.from = "Press <press@example.com>";
    m.subject = "News";
    m.plainText = text;
    return std::make_shared<const PreparedMessage>(m);
}

struct Result {
    int index;
    int error;
    DeliveryOutcome outcome;
    std::string reply;
};

class DirectMailerTest : public ::testing::Test {
protected:
    // The mailer gets a factory that builds a TableQuery over m_dns, so each test steers DNS
    // through m_dns. m_dns and m_server are declared before m_mailer, so both exist when the
    // mailer is built and the server port is read. A DNS server address has to be set for send to
    // start, though the table ignores which one it is.
    DirectMailerTest()
        : m_mailer([this] { return std::make_unique<TableQuery>(m_dns); }) {
        m_mailer.setMessage(message("Hello"));
        m_mailer.setDnsServers("127.0.0.53");
        m_mailer.setSmtpPort(m_server.port());
        m_mailer.onEMailProcessed = [this](int index, const DeliveryResult& r) {
            m_results.push_back({index, r.error, r.outcome, r.reply});
        };
        m_mailer.onGetData = [this](int index) { m_handedOut.push_back(index); };
        m_mailer.onFinished = [this](bool aborted) {
            m_finished = true;
            m_aborted = aborted;
        };
    }

    void recipients(const std::vector<std::string>& addresses) {
        util::RecipientList list;
        for (const std::string& a : addresses)
            list.push_back({a, static_cast<int>(list.size())});
        m_mailer.setRecipients(list);
    }
    bool waitFinished(int ms) {
        QElapsedTimer timer;
        timer.start();
        // qWait keeps the event loop running between checks, and every timer, socket and DNS
        // answer depends on that.
        while (!m_finished && timer.elapsed() < ms)
            QTest::qWait(10);
        return m_finished;
    }
    // Each recipient's code and outcome.
    std::map<int, std::pair<int, DeliveryOutcome>> byRecipient() const {
        // A later result for the same index overwrites an earlier one, so the tests compare
        // m_results.size() separately to catch a recipient that was reported twice.
        std::map<int, std::pair<int, DeliveryOutcome>> map;
        for (const Result& r : m_results) map[r.index] = {r.error, r.outcome};
        return map;
    }

    DnsTable m_dns;
    AcceptingServer m_server;
    DirectMailer m_mailer;
    std::vector<Result> m_results;
    std::vector<int> m_handedOut;
    bool m_finished = false;
    bool m_aborted = false;
};

constexpr DeliveryOutcome kSent = DeliveryOutcome::Sent;
constexpr DeliveryOutcome kDeferred = DeliveryOutcome::Deferred;
constexpr DeliveryOutcome kFailed = DeliveryOutcome::Failed;

TEST_F(DirectMailerTest, DeliversEveryRecipientWithItsResult) {
    m_dns.answers["example.test"] = exchanger(QStringLiteral("127.0.0.1"));
    m_dns.answers["127.0.0.1"] = MxQuery::Answer{};  // no records: the domain
    MxQuery::Answer noSuchName;
    noSuchName.error = 3;
    m_dns.answers["nxdomain.test"] = noSuchName;
    MxQuery::Answer serverFailure;
    serverFailure.error = 2;
    m_dns.answers["servfail.test"] = serverFailure;
    m_dns.answers["backup.test"] = MxQuery::Answer{0, 1, {}};  // no usable MX
    m_server.rcptReplies["no@example.test"] = "550 5.1.1 No such user";
    m_server.rcptReplies["full@example.test"] = "452 4.2.2 Mailbox full";
    m_mailer.setConnections(10);
    recipients({"a@example.test", "b@127.0.0.1", "c@nxdomain.test", "d@backup.test",
                "e@example.test", "nobody@", "no@example.test", "full@example.test",
                "f@servfail.test"});
    m_mailer.send();
    ASSERT_TRUE(waitFinished(5000));
    EXPECT_FALSE(m_aborted);
    // The two names that do not resolve, the answer with no usable exchanger and the malformed
    // "nobody@" all fail with -1, while the server-failure answer is deferred with -1. The RCPT
    // replies pass on their own codes: 550 fails and 452 defers. Only a, b and e have their
    // messages taken, which gives the count of 3.
    const std::map<int, std::pair<int, DeliveryOutcome>> want{
        {0, {0, kSent}},     {1, {0, kSent}},       {2, {-1, kFailed}},
        {3, {-1, kFailed}},  {4, {0, kSent}},       {5, {-1, kFailed}},
        {6, {550, kFailed}}, {7, {452, kDeferred}}, {8, {-1, kDeferred}}};
    EXPECT_EQ(byRecipient(), want);
    EXPECT_EQ(m_results.size(), want.size());  // each once
    for (const Result& r : m_results)
        if (r.index == 6) EXPECT_EQ(r.reply, "550 5.1.1 No such user");
    EXPECT_EQ(m_server.messages, 3);
    EXPECT_FALSE(m_mailer.busy());
}

// The exchangers are tried by preference: one that cannot be reached or
// says "try later" hands over to the next; when all fail, the most
// preferred one's answer is what is reported, as a deferral.
TEST_F(DirectMailerTest, TriesTheNextExchangerWhenOneFailsForNow) {
    // A second server on the same port at another loopback address, because the mailer uses one
    // SMTP port for every exchanger.
    AcceptingServer busy(QHostAddress("127.0.0.3"), m_server.port());
    ASSERT_TRUE(busy.listening());
    busy.greeting = "421 4.3.2 Too busy";
    // Nothing listens on 127.0.0.2.
    m_dns.answers["example.test"] = exchangers({"127.0.0.3", "127.0.0.2", "127.0.0.1"});
    m_dns.answers["down.test"] = exchangers({"127.0.0.3", "127.0.0.2"});
    m_dns.answers["refused.test"] = exchangers({"127.0.0.1", "127.0.0.2"});
    m_server.rcptReplies["no@refused.test"] = "550 5.1.1 No such user";
    recipients({"a@example.test", "b@down.test", "no@refused.test"});
    m_mailer.send();
    ASSERT_TRUE(waitFinished(8000));
    ASSERT_EQ(m_results.size(), 3u);
    EXPECT_EQ(byRecipient(), (std::map<int, std::pair<int, DeliveryOutcome>>{
                                 {0, {0, kSent}}, {1, {421, kDeferred}}, {2, {550, kFailed}}}));
    EXPECT_EQ(m_results[1].reply, "421 4.3.2 Too busy");
    EXPECT_EQ(m_server.messages, 1);
}

// A domain is looked up once a run however many recipients it has, and
// every address of its exchanger is tried before the next exchanger.
TEST_F(DirectMailerTest, OneLookupPerDomainAndEveryAddressTried) {
    MxQuery::Answer answer;
    answer.answerCount = 1;
    // Nothing listens on 127.0.0.2.
    answer.exchangers.push_back({QStringLiteral("mx.example.test"), {"127.0.0.2", "127.0.0.1"}});
    m_dns.answers["example.test"] = answer;
    m_mailer.setConnections(3);
    // EXAMPLE.test differs only in case, and the single lookup asserted below shows that it shares
    // the one lookup made for example.test.
    recipients({"a@example.test", "b@EXAMPLE.test", "c@example.test", "d@example.test"});
    m_mailer.send();
    ASSERT_TRUE(waitFinished(8000));
    EXPECT_EQ(byRecipient(), (std::map<int, std::pair<int, DeliveryOutcome>>{
                                 {0, {0, kSent}}, {1, {0, kSent}}, {2, {0, kSent}}, {3, {0, kSent}}}));
    EXPECT_EQ(m_dns.asked.size(), 1u);
    EXPECT_EQ(m_server.messages, 4);
    // Two sessions at most to the one exchanger, each carrying several.
    EXPECT_LE(m_mailer.sessionsOpened(), 2);
}

// Taken with 250 is sent, whatever the goodbye brings.
TEST_F(DirectMailerTest, AMessageTakenIsSentThoughQuitGetsNoAnswer) {
    m_dns.answers["example.test"] = exchanger(QStringLiteral("127.0.0.1"));
    m_server.closeOnQuit = true;
    recipients({"a@example.test", "b@example.test"});
    m_mailer.send();
    ASSERT_TRUE(waitFinished(5000));
    EXPECT_EQ(byRecipient(), (std::map<int, std::pair<int, DeliveryOutcome>>{{0, {0, kSent}},
                                                                              {1, {0, kSent}}}));
    EXPECT_EQ(m_results.size(), 2u);
}

TEST_F(DirectMailerTest, SilentDnsServersAreAskedInTurnThenGiveUp) {
    // Spaces around and between the addresses are tolerated. With a TimeOut of 1, each silent
    // server is given its turn, in the order listed, before the recipient is deferred with -9.
    m_mailer.setDnsServers(" 10.0.0.1  10.0.0.2 10.0.0.3 10.0.0.4 ");
    m_mailer.setTimeOut(1);
    recipients({"jo@silent.test"});
    m_mailer.send();
    ASSERT_TRUE(waitFinished(12000));
    ASSERT_EQ(m_results.size(), 1u);
    EXPECT_EQ(m_results[0].error, -9);
    EXPECT_EQ(m_results[0].outcome, kDeferred);
    std::vector<QString> servers;
    for (const auto& [server, domain] : m_dns.asked) servers.push_back(server);
    EXPECT_EQ(servers, (std::vector<QString>{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}));
}

// Silence before the final dot (here at DATA) ends with the step's wait,
// whatever the TimeOut preference, and may go better another time.
TEST_F(DirectMailerTest, ASilentServerTimesOutAsDeferred) {
    m_dns.answers["example.test"] = exchanger(QStringLiteral("127.0.0.1"));
    m_server.holdData = true;
    m_mailer.setTimeOut(30);
    m_mailer.setSmtpTimeouts(uniformTimeouts(500));
    recipients({"jo@example.test"});
    m_mailer.send();
    ASSERT_TRUE(waitFinished(8000));
    EXPECT_EQ(byRecipient(), (std::map<int, std::pair<int, DeliveryOutcome>>{{0, {-2, kDeferred}}}));
}

// Stop hands out no more recipients and ends the lookups under way, but
// lets a conversation under way come to its result.
TEST_F(DirectMailerTest, StopLetsTheConversationsUnderWayFinish) {
    m_dns.answers["example.test"] = exchanger(QStringLiteral("127.0.0.1"));
    // The 400 ms delay before 354 keeps the conversations of a and c open when stop is called 150
    // ms in.
    m_server.dataDelayMs = 400;
    m_mailer.setConnections(2);
    recipients({"a@example.test", "b@silent.test", "c@example.test"});
    m_mailer.send();
    QTest::qWait(150);  // a and c are waiting for DATA, b for DNS
    m_mailer.stop();
    ASSERT_TRUE(waitFinished(3000));
    EXPECT_TRUE(m_aborted);
    // b never reached a worker: it is not handed out, and has no result.
    EXPECT_EQ(m_handedOut, (std::vector<int>{0, 2}));
    EXPECT_EQ(byRecipient(), (std::map<int, std::pair<int, DeliveryOutcome>>{{0, {0, kSent}},
                                                                            {2, {0, kSent}}}));
    EXPECT_EQ(m_server.messages, 2);
    EXPECT_FALSE(m_mailer.busy());
}

TEST_F(DirectMailerTest, AbortCutsTheConversationsSilently) {
    m_dns.answers["example.test"] = exchanger(QStringLiteral("127.0.0.1"));
    // The mailer never gets an answer to DATA, so a's conversation can only end by being cut off.
    m_server.holdData = true;
    recipients({"a@example.test", "b@example.test"});
    m_mailer.send();
    QTest::qWait(150);
    m_mailer.stop();
    EXPECT_TRUE(m_mailer.busy());  // a's conversation goes on
    m_mailer.abort();
    EXPECT_FALSE(m_mailer.busy());
    ASSERT_TRUE(waitFinished(1000));
    EXPECT_TRUE(m_aborted);
    // The extra wait shows that no result arrives late from the conversation that was cut.
    QTest::qWait(100);
    EXPECT_TRUE(m_results.empty());
    EXPECT_EQ(m_handedOut, std::vector<int>{0});
}

TEST_F(DirectMailerTest, PropertiesAndRefusedRuns) {
    // A timeout of 0 becomes 60 and a negative connection count becomes 1.
    m_mailer.setTimeOut(0);
    EXPECT_EQ(m_mailer.timeOut(), 60);
    m_mailer.setConnections(-3);
    EXPECT_EQ(m_mailer.connections(), 1);

    DirectMailer noFrom([this] { return std::make_unique<TableQuery>(m_dns); });
    noFrom.setDnsServers("127.0.0.53");
    try {
        noFrom.send();
        FAIL();
    } catch (const DirectMailerError& e) {
        EXPECT_STREQ(e.what(), "FROM property is empty");
    }
    m_mailer.setDnsServers("");
    m_mailer.setResolvConf("/nonexistent/resolv.conf");
    try {
        m_mailer.send();
        FAIL();
    } catch (const DirectMailerError& e) {
        EXPECT_STREQ(e.what(), "No DNS SERVER Available");
    }
    EXPECT_FALSE(m_mailer.busy());

    // With no recipients a run starts no worker and stays busy until Stop.
    m_mailer.setDnsServers("127.0.0.53");
    recipients({});
    m_mailer.send();
    EXPECT_TRUE(m_mailer.busy());
    // While a run is busy, changing the message or the connection count throws.
    EXPECT_THROW(m_mailer.setMessage(message("x")), DirectMailerError);
    EXPECT_THROW(m_mailer.setConnections(2), DirectMailerError);
    m_mailer.stop();
    EXPECT_FALSE(m_mailer.busy());
    // Runs of the space separator collapse, while a doubled comma keeps the empty field between
    // the two commas.
    EXPECT_EQ(splitListText("a  b c", u' '), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(splitListText("a,,b", u','), (QStringList{"a", "", "b"}));
}

// The whole way: dnsmasq names the mail exchangers, smtp-sink takes the
// messages.
TEST(DirectMailerPeers, DeliversThroughDnsmasqToSmtpSink) {
    if (!QFile::exists(QString::fromLatin1(peers::kDnsmasq))) GTEST_SKIP() << "no dnsmasq";
    peers::SmtpSink sink;
    if (!sink.start()) GTEST_SKIP() << "no smtp-sink";
    peers::Dnsmasq dns;
    // d1.test prefers the exchanger on 127.0.0.1; the backup does not listen.
    const QString failure = dns.start({"--mx-host=d1.test,backup.d1.test,30",
                                       "--mx-host=d1.test,mx.d1.test,5",
                                       "--host-record=backup.d1.test,127.0.0.9",
                                       "--host-record=mx.d1.test,127.0.0.1"});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    DirectMailer mailer([] { return std::make_unique<DnsMxQuery>(); });
    mailer.setDnsServers("127.0.0.1");
    mailer.setDnsPort(dns.port());
    mailer.setSmtpPort(sink.port());
    mailer.setConnections(3);
    mailer.setTimeOut(5);
    mailer.setMessage(message("Hello\r\n" + std::string(1500, 'x')));
    mailer.setRecipients({{"a@example.test", 0}, {"b@d1.test", 1}, {"c@unknown.test", 2}, {"d@d1.test", 3}});
    std::map<int, int> results;
    bool finished = false;
    mailer.onEMailProcessed = [&](int index, const DeliveryResult& r) { results[index] = r.error; };
    mailer.onFinished = [&](bool) { finished = true; };
    mailer.send();
    for (int i = 0; i < 500 && !finished; ++i)
        QTest::qWait(10);
    ASSERT_TRUE(finished);
    EXPECT_EQ(results, (std::map<int, int>{{0, 0}, {1, 0}, {2, -1}, {3, 0}}));
    // smtp-sink may store the messages after the mailer has finished, so the test waits up to
    // about a second for all three.
    for (int i = 0; i < 100 && sink.stored() < 3; ++i)
        QTest::qWait(10);
    const QStringList messages = sink.messages();
    ASSERT_EQ(messages.size(), 3);
    for (const QString& m : messages) {
        EXPECT_TRUE(m.contains(QRegularExpression("To: <[abd]@")));
        EXPECT_TRUE(m.contains(QRegularExpression("Subject: News\r?\n")));
        EXPECT_TRUE(m.contains(QRegularExpression("Date: \\w{3}, \\d+ \\w{3} \\d{4} [0-9:]{8} [+-]\\d{4}")));
        EXPECT_TRUE(m.contains("Message-ID: <"));
        // The long line goes in lines of at most 76 and arrives whole.
        for (const QString& line : m.split('\n')) EXPECT_LE(line.trimmed().size(), 78) << line.toStdString();
        QString decoded = m;
        // Removing the quoted-printable soft line breaks rejoins the long line, so the 1500 x
        // characters must appear unbroken.
        decoded.remove("=\r\n").remove("=\n");
        EXPECT_TRUE(decoded.contains(QString(1500, 'x')));
    }
}

}  // namespace
}  // namespace norvale::delivery
