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
    std::map<std::string, MxQuery::Answer> answers;  // missing: silence
    std::vector<std::pair<QString, std::string>> asked;  // server, domain
};

class TableQuery : public MxQuery {
public:
    explicit TableQuery(DnsTable& table) : m_table(table) {}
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

// An SMTP server on loopback that accepts every message; it can hold back
// its answer to DATA, and counts the messages it took.
class AcceptingServer : public QObject {
public:
    AcceptingServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* peer = m_server.nextPendingConnection()) {
                auto* inBody = new bool(false);
                connect(peer, &QTcpSocket::readyRead, this, [this, peer, inBody] {
                    while (peer->canReadLine()) {
                        const QByteArray line = peer->readLine().trimmed();
                        if (*inBody) {
                            if (line == ".") {
                                *inBody = false;
                                ++messages;
                                peer->write("250 ok\r\n");
                            }
                        } else if (line == "DATA") {
                            if (holdData) continue;
                            *inBody = true;
                            peer->write("354 go\r\n");
                        } else if (line == "QUIT") {
                            peer->write("221 bye\r\n");
                        } else {
                            peer->write("250 ok\r\n");
                        }
                    }
                });
                connect(peer, &QTcpSocket::disconnected, peer, [peer, inBody] {
                    delete inBody;
                    peer->deleteLater();
                });
                peer->write("220 ready\r\n");
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int messages = 0;
    bool holdData = false;

private:
    QTcpServer m_server;
};

MxQuery::Answer exchanger(const QString& address) {
    MxQuery::Answer a;
    a.answerCount = 1;
    a.exchanger = QStringLiteral("mx.example.test");
    a.address = address;
    return a;
}

class DirectMailerTest : public ::testing::Test {
protected:
    DirectMailerTest()
        : m_mailer([this] { return std::make_unique<TableQuery>(m_dns); }) {
        m_mailer.setFrom("press@example.com");
        m_mailer.setHeaderFrom("Press <press@example.com>");
        m_mailer.setSubject("News");
        m_mailer.setBody({"Hello"});
        m_mailer.setDnsServers("127.0.0.53");
        m_mailer.setSmtpPort(m_server.port());
        m_mailer.onEMailProcessed = [this](int index, int error) { m_results.emplace_back(index, error); };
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
        while (!m_finished && timer.elapsed() < ms)
            QTest::qWait(10);
        return m_finished;
    }
    std::map<int, int> byRecipient() const {
        std::map<int, int> map;
        for (const auto& [index, error] : m_results) map[index] = error;
        return map;
    }

    DnsTable m_dns;
    AcceptingServer m_server;
    DirectMailer m_mailer;
    std::vector<std::pair<int, int>> m_results;
    bool m_finished = false;
    bool m_aborted = false;
};

TEST_F(DirectMailerTest, DeliversEveryRecipientWithItsResult) {
    m_dns.answers["example.test"] = exchanger(QStringLiteral("127.0.0.1"));
    m_dns.answers["127.0.0.1"] = MxQuery::Answer{};  // no records: the domain
    MxQuery::Answer failed;
    failed.error = 3;
    m_dns.answers["nxdomain.test"] = failed;
    m_dns.answers["backup.test"] = MxQuery::Answer{0, 1, {}, {}};  // no MX
    m_mailer.setConnections(10);
    recipients({"a@example.test", "b@127.0.0.1", "c@nxdomain.test", "d@backup.test", "e@example.test"});
    m_mailer.send();
    ASSERT_TRUE(waitFinished(5000));
    EXPECT_FALSE(m_aborted);
    EXPECT_EQ(byRecipient(), (std::map<int, int>{{0, 0}, {1, 0}, {2, -1}, {3, -1}, {4, 0}}));
    EXPECT_EQ(m_results.size(), 5u);
    EXPECT_EQ(m_server.messages, 3);
    EXPECT_FALSE(m_mailer.busy());
}

TEST_F(DirectMailerTest, SilentDnsServersAreAskedInTurnThenGiveUp) {
    m_mailer.setDnsServers(" 10.0.0.1  10.0.0.2 10.0.0.3 10.0.0.4 ");
    m_mailer.setTimeOut(1);
    recipients({"jo@silent.test"});
    m_mailer.send();
    ASSERT_TRUE(waitFinished(12000));
    EXPECT_EQ(m_results, (std::vector<std::pair<int, int>>{{0, -9}}));
    std::vector<QString> servers;
    for (const auto& [server, domain] : m_dns.asked) servers.push_back(server);
    EXPECT_EQ(servers, (std::vector<QString>{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}));
}

TEST_F(DirectMailerTest, NoDomainAndSilentServerTimeOut) {
    m_dns.answers["example.test"] = exchanger(QStringLiteral("127.0.0.1"));
    m_server.holdData = true;
    m_mailer.setTimeOut(1);
    recipients({"nobody@", "jo@example.test"});
    m_mailer.send();
    ASSERT_TRUE(waitFinished(8000));
    EXPECT_EQ(byRecipient(), (std::map<int, int>{{0, -2}, {1, -2}}));
}

TEST_F(DirectMailerTest, StopReportsTheCutConversations) {
    m_dns.answers["example.test"] = exchanger(QStringLiteral("127.0.0.1"));
    m_server.holdData = true;
    m_mailer.setConnections(2);
    recipients({"a@example.test", "b@silent.test", "c@example.test"});
    m_mailer.send();
    QTest::qWait(300);  // a is waiting for DATA, b for DNS
    m_mailer.stop();
    EXPECT_FALSE(m_mailer.busy());
    EXPECT_EQ(m_results, (std::vector<std::pair<int, int>>{{0, -8}}));
    ASSERT_TRUE(waitFinished(1000));
    EXPECT_TRUE(m_aborted);
    QTest::qWait(200);
    EXPECT_EQ(m_results.size(), 1u);
}

TEST_F(DirectMailerTest, PropertiesAndRefusedRuns) {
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
    EXPECT_THROW(m_mailer.setSubject("x"), DirectMailerError);
    EXPECT_THROW(m_mailer.setConnections(2), DirectMailerError);
    m_mailer.stop();
    EXPECT_FALSE(m_mailer.busy());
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
    mailer.setFrom("press@example.com");
    mailer.setHeaderFrom("Press <press@example.com>");
    mailer.setSubject("News");
    mailer.setBody({"Hello"});
    mailer.setRecipients({{"a@example.test", 0}, {"b@d1.test", 1}, {"c@unknown.test", 2}, {"d@d1.test", 3}});
    std::map<int, int> results;
    bool finished = false;
    mailer.onEMailProcessed = [&](int index, int error) { results[index] = error; };
    mailer.onFinished = [&](bool) { finished = true; };
    mailer.onGetData = [](int index, std::string& headerTo, std::string& subject,
                          std::vector<std::string>& body) {
        headerTo = "Reader " + std::to_string(index) + " <" + headerTo + ">";
        subject += " for " + std::to_string(index);
        body.push_back(std::string(1500, 'x'));
    };
    mailer.send();
    for (int i = 0; i < 500 && !finished; ++i)
        QTest::qWait(10);
    ASSERT_TRUE(finished);
    EXPECT_EQ(results, (std::map<int, int>{{0, 0}, {1, 0}, {2, -1}, {3, 0}}));
    for (int i = 0; i < 100 && sink.stored() < 3; ++i)
        QTest::qWait(10);
    const QStringList messages = sink.messages();
    ASSERT_EQ(messages.size(), 3);
    for (const QString& m : messages) {
        EXPECT_TRUE(m.contains("To: Reader ")) << m.toStdString();
        EXPECT_TRUE(m.contains(QRegularExpression("Subject: News for [013]\r?\n")));
        EXPECT_TRUE(m.contains(QRegularExpression("Date: \\w{3}, \\d+ \\w{3} \\d{4} [0-9:]{8} [+-]\\d{4}")));
        EXPECT_TRUE(m.contains("Message-ID: <"));
        // The long line arrives cut at 1021 characters.
        EXPECT_TRUE(m.contains(QString(1021, 'x') + "\r\n" + QString(479, 'x')) ||
                    m.contains(QString(1021, 'x') + "\n" + QString(479, 'x')));
    }
}

}  // namespace
}  // namespace norvale::delivery
