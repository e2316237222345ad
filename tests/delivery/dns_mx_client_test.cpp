/*
 * Tests the DNS client used for mail delivery against a local dnsmasq, started per test through
 * the mail_peers helpers, or against FakeServer, a loopback UDP socket that the test answers by
 * hand with bytes from answerTo. Each test makes a DnsMxClient, points it at a server with
 * setServer before any lookup, calls lookup, and reads the result from the finished signal's error
 * code and from answer(). outcome squeezes that result into one line that can be compared. Further
 * tests cover DnsMxQuery's ordering of exchangers, stray datagrams, abort, socket replacement over
 * many lookups, refused lookups that send nothing, and reading server addresses from a
 * resolv.conf-style file.
 */
#include "delivery/dns_mx_client.h"
#include "delivery/dns_mx_query.h"
#include "mail_peers.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace norvale::delivery {
namespace {

using peers::Dnsmasq;
using peers::kDnsmasq;

// The application object comes from tests/support/core_app_environment.cpp.

constexpr int kAnswerWaitMs = 3000;
// How long a test waits to be sure no finished signal comes; a wait that returns false within it
// counts as silence.
constexpr int kSilenceWaitMs = 300;

std::string ipv4Text(std::uint32_t a) {
    return std::to_string(a >> 24) + '.' + std::to_string(a >> 16 & 0xFF) + '.' +
           std::to_string(a >> 8 & 0xFF) + '.' + std::to_string(a & 0xFF);
}

// What the mailer takes from a finished lookup, in one line.
std::string outcome(int error, const DnsAnswer& answer) {
    std::string out = "error " + std::to_string(error) + ", " +
                      std::to_string(answer.records.size()) + " records";
    if (const DnsRecord* mx = answer.lowestPreferenceMx()) {
        out += ", MX " + std::to_string(mx->preference) + ' ' + mx->exchange;
        if (const auto address = answer.addressOf(mx->exchange)) out += " at " + ipv4Text(*address);
    }
    return out;
}

// The answer a server would give to `query`: one MX record, preference 10.
QByteArray answerTo(const QByteArray& query, const std::string& exchange) {
    // Starting from a copy of the query keeps its id and question, so the client can take the
    // result as the answer to its own lookup.
    QByteArray answer = query;
    answer[2] = char(0x81);
    answer[3] = char(0x80);
    answer[7] = 1;  // one answer record
    const char fixed[] = {'\xc0', 12, 0, 15, 0, 1, 0, 0, 0, 60, 0, 0, 0, 10};
    answer.append(fixed, sizeof fixed);
    std::string name;
    // Encodes the exchange as length-prefixed labels: "mx1.example.test" gives 3 "mx1", 7
    // "example", 4 "test" and the zero byte added after the loop, 18 bytes in all. When no dot is
    // left, find returns npos and min turns it into the string's end.
    for (std::size_t start = 0; start < exchange.size();) {
        const std::size_t dot = std::min(exchange.find('.', start), exchange.size());
        name += static_cast<char>(dot - start);
        name += exchange.substr(start, dot - start);
        start = dot + 1;
    }
    name += '\0';
    // Writes 2 plus the encoded name's length, 20 for "mx1.example.test"; it indexes from the end,
    // so it must run after the fixed bytes are appended and before the name is.
    answer[answer.size() - 3] = static_cast<char>(2 + name.size());  // data length
    answer.append(name.data(), static_cast<qsizetype>(name.size()));
    return answer;
}

// A UDP socket on loopback that receives queries and answers only when told.
class FakeServer {
public:
    // Port 0 lets the system choose a free port, which port() then reports for setServer.
    FakeServer() { m_socket.bind(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_socket.localPort(); }
    // The next query, waiting a bounded time for it.
    QNetworkDatagram nextQuery(int waitMs = kAnswerWaitMs) {
        // Waits only when nothing is queued yet; on timeout it returns a default datagram, which
        // is not valid, so callers check isValid.
        if (!m_socket.hasPendingDatagrams()) m_socket.waitForReadyRead(waitMs);
        return m_socket.hasPendingDatagrams() ? m_socket.receiveDatagram() : QNetworkDatagram();
    }
    void reply(const QNetworkDatagram& query, const QByteArray& bytes) {
        // Sends to the address and port the query came from, which is where the client's socket
        // listens.
        m_socket.writeDatagram(bytes, query.senderAddress(),
                               static_cast<quint16>(query.senderPort()));
    }

private:
    QUdpSocket m_socket;
};

class DnsmasqTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips rather than fails when the dnsmasq binary is absent; start reports failure as
        // non-empty text and success as an empty one.
        if (!QFile::exists(QString::fromLatin1(kDnsmasq)))
            GTEST_SKIP() << kDnsmasq << " is not installed";
        const QString failure = m_dnsmasq.start();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    Dnsmasq m_dnsmasq;
};

TEST_F(DnsmasqTest, Lookups) {
    struct Case {
        const char* domain;
        std::string want;
    };
    // One client serves every case in turn, so each case also checks that a finished lookup leaves
    // the client ready for the next.
    const Case cases[] = {
        {"example.test", "error 0, 2 records, MX 10 mx1.example.test at 127.0.0.1"},
        // dnsmasq repeats the question as asked: still our answer.
        {"EXAMPLE.Test", "error 0, 2 records, MX 10 mx1.example.test at 127.0.0.1"},
        {"unknown.test", "error 3, 0 records"},
        {"nomx.test", "error 0, 0 records"},
        {"example.org", "error 5, 0 records"},  // outside its zone: refused
    };
    DnsMxClient client;
    client.setServer(QHostAddress::LocalHost, m_dnsmasq.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        // A fresh spy per case, so count and at(0) see only this lookup's signal, which must come
        // exactly once.
        QSignalSpy spy(&client, &DnsMxClient::finished);
        ASSERT_TRUE(client.lookup(c.domain)) << client.errorString().toStdString();
        ASSERT_TRUE(spy.wait(kAnswerWaitMs));
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(outcome(spy.at(0).at(0).toInt(), client.answer()), c.want);
        EXPECT_FALSE(client.isBusy());
    }
}

// The mailer's query: exchangers by preference, every address of each,
// and those of equal preference in random order, so that a domain's mail
// is spread over them.
TEST(DnsMxQueryTest, EqualPreferencesAreShuffledAndEveryAddressKept) {
    if (!QFile::exists(QString::fromLatin1(peers::kDnsmasq))) GTEST_SKIP() << "no dnsmasq";
    peers::Dnsmasq dns;
    const QString failure = dns.start({"--mx-host=even.test,a.even.test,10",
                                       "--mx-host=even.test,b.even.test,10",
                                       "--mx-host=even.test,c.even.test,30",
                                       "--host-record=a.even.test,127.0.0.21",
                                       "--host-record=b.even.test,127.0.0.22",
                                       "--host-record=c.even.test,127.0.0.23",
                                       "--host-record=a.even.test,127.0.0.24"});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    DnsMxQuery query;
    std::set<QString> firsts;
    // Up to 40 lookups, stopping as soon as both exchangers of preference 10 have each been seen
    // first.
    for (int i = 0; i < 40 && firsts.size() < 2; ++i) {
        std::optional<MxQuery::Answer> answer;
        // Connected and cut inside each round because the lambda writes to answer, which lives
        // only for that round; left connected, a later done would write into a variable already
        // gone.
        const QMetaObject::Connection done = QObject::connect(
            &query, &MxQuery::done, [&](const MxQuery::Answer& a) { answer = a; });
        query.lookup(QStringLiteral("127.0.0.1"), dns.port(), "even.test");
        const bool answered = QTest::qWaitFor([&] { return answer.has_value(); }, kAnswerWaitMs);
        QObject::disconnect(done);
        ASSERT_TRUE(answered);
        // Three exchangers although a.even.test has two address records, so addresses are gathered
        // under their exchanger rather than listed as separate entries.
        ASSERT_EQ(answer->exchangers.size(), 3);
        EXPECT_EQ(answer->exchangers[2].name, "c.even.test");  // the least preferred last
        firsts.insert(answer->exchangers[0].name);
        for (const MxQuery::Exchanger& mx : answer->exchangers)
            if (mx.name == "a.even.test") {
                // Sorted before comparing, so the check needs both records of a.even.test but not
                // their order.
                QStringList addresses = mx.addresses;  // in the order the server gave
                addresses.sort();
                EXPECT_EQ(addresses, (QStringList{"127.0.0.21", "127.0.0.24"}));
            }
    }
    // Either of the two comes first (the chance of one only is 2^-39).
    EXPECT_EQ(firsts, (std::set<QString>{"a.even.test", "b.even.test"}));
}

// The watchdog's pattern: a second lookup while the first is out. The
// first one's answer arrives too, and must not be reported.
TEST_F(DnsmasqTest, ANewLookupReplacesTheOneInHand) {
    DnsMxClient client;
    client.setServer(QHostAddress::LocalHost, m_dnsmasq.port());
    QSignalSpy spy(&client, &DnsMxClient::finished);
    // unknown.test alone would finish with a name error; starting example.test at once must drop
    // it, so the single signal carries example.test's result.
    ASSERT_TRUE(client.lookup("unknown.test"));
    ASSERT_TRUE(client.lookup("example.test"));
    ASSERT_TRUE(spy.wait(kAnswerWaitMs));
    // The silence window gives the first lookup's answer, which dnsmasq also sends, time to arrive
    // and be ignored.
    EXPECT_FALSE(spy.wait(kSilenceWaitMs));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(outcome(spy.at(0).at(0).toInt(), client.answer()),
              "error 0, 2 records, MX 10 mx1.example.test at 127.0.0.1");
}

// The mailer takes its next recipient inside the slot, and ends a worker
// (deleting its client) there too.
TEST_F(DnsmasqTest, TheFinishedSlotMayLookUpAgainOrDeleteTheClient) {
    // On the heap so that the slot can delete it; the client is also the connection's context
    // object, so the connection goes with it.
    auto* client = new DnsMxClient;
    client->setServer(QHostAddress::LocalHost, m_dnsmasq.port());
    std::vector<int> errors;
    QObject::connect(client, &DnsMxClient::finished, client, [&](int error) {
        errors.push_back(error);
        // The first finished starts the next lookup from inside the slot; the second deletes the
        // client there and nulls the pointer that the wait below watches.
        if (errors.size() == 1) {
            client->lookup("unknown.test");
        } else {
            delete client;
            client = nullptr;
        }
    });
    ASSERT_TRUE(client->lookup("example.test"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return client == nullptr; }, kAnswerWaitMs));
    EXPECT_EQ(errors, (std::vector<int>{0, kDnsRcodeNameError}));
    // Frees the client only when the wait timed out; after the slot deleted it the pointer is null
    // and delete does nothing.
    delete client;
}

// TXT answers: records split into strings come back whole, a key too long
// for 512 bytes arrives in one datagram, and an alias is followed.
TEST(DnsMxClientTest, TxtLookups) {
    if (!QFile::exists(QString::fromLatin1(kDnsmasq)))
        GTEST_SKIP() << kDnsmasq << " is not installed";
    // Split at 240 and 480 into pieces of 240, 240 and 220 characters, each short enough for one
    // TXT string; together they push the answer past 512 bytes.
    const QString longKey(700, QLatin1Char('K'));
    Dnsmasq dnsmasq;
    // Without a shell between, dnsmasq takes each comma-separated piece as
    // one string.
    const QString failure = dnsmasq.start(
        {"--txt-record=acme.test,v=spf1 m,x ~all", "--txt-record=acme.test,site-check",
         "--txt-record=long.acme.test,v=DKIM1; p=" + longKey.left(240) + "," +
             longKey.mid(240, 240) + "," + longKey.mid(480),
         "--cname=_dmarc.acme.test,dmarc.host.test",
         "--txt-record=dmarc.host.test,v=DMARC1; p=none"});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    struct Case {
        const char* domain;
        int error;
        std::vector<std::string> texts;
    };
    // acme.test's first record is given as "v=spf1 m" and "x ~all" and must come back joined as
    // "v=spf1 mx ~all"; _dmarc.acme.test is only an alias, so its text comes from dmarc.host.test;
    // a name with no TXT gives error 0 and no texts.
    const Case cases[] = {
        {"acme.test", 0, {"v=spf1 mx ~all", "site-check"}},
        {"long.acme.test", 0, {"v=DKIM1; p=" + longKey.toStdString()}},
        {"_dmarc.acme.test", 0, {"v=DMARC1; p=none"}},
        {"mx1.example.test", 0, {}},
        {"unknown.test", kDnsRcodeNameError, {}},
    };
    DnsMxClient client;
    client.setServer(QHostAddress::LocalHost, dnsmasq.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        QSignalSpy spy(&client, &DnsMxClient::finished);
        ASSERT_TRUE(client.lookup(c.domain, kDnsTypeTxt)) << client.errorString().toStdString();
        ASSERT_TRUE(spy.wait(kAnswerWaitMs));
        EXPECT_EQ(spy.at(0).at(0).toInt(), c.error);
        // truncated stays false even for the long key, so the whole answer came in a single
        // datagram.
        EXPECT_FALSE(client.answer().truncated);
        // Asked for the name looked up, not the alias target; for the alias case texts must still
        // find the target's record.
        std::vector<std::string> texts = client.answer().texts(c.domain);
        // Records of one name come in any order.
        std::sort(texts.begin(), texts.end());
        std::vector<std::string> want = c.texts;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(texts, want);
    }
}

TEST(DnsMxClientTest, SilentServerGivesNoSignalAndAbortKeepsItSo) {
    FakeServer server;
    DnsMxClient client;
    client.setServer(QHostAddress::LocalHost, server.port());
    QSignalSpy spy(&client, &DnsMxClient::finished);
    ASSERT_TRUE(client.lookup("example.test"));
    // FakeServer never answers on its own, so no signal comes and the client stays busy.
    EXPECT_FALSE(spy.wait(kSilenceWaitMs));
    EXPECT_TRUE(client.isBusy());

    const QNetworkDatagram query = server.nextQuery();
    ASSERT_GE(query.data().size(), 2);
    // The id is the query's first two bytes, high byte first.
    const auto id = static_cast<std::uint16_t>(static_cast<unsigned char>(query.data()[0]) << 8 |
                                               static_cast<unsigned char>(query.data()[1]));
    // The bytes sent equal what buildMxQuery makes for that id, so the client sends the built
    // query unchanged.
    EXPECT_EQ(query.data().toStdString(), buildMxQuery("example.test", id).bytes);

    // abort clears busy at once; the reply sent after it, a valid answer with the right id, must
    // still produce no signal.
    client.abort();
    EXPECT_FALSE(client.isBusy());
    server.reply(query, answerTo(query.data(), "mx1.example.test"));
    EXPECT_FALSE(spy.wait(kSilenceWaitMs));
}

// Datagrams that are not the answer are ignored: the lookup stays open and
// the real answer, sent afterwards, ends it. One with our id that does not
// parse ends it at once.
TEST(DnsMxClientTest, WhatArrivesBeforeTheAnswer) {
    // Each case starts a new lookup on the same client; a stray with immediateError -1 must leave
    // it open until the real answer, any other must end it with that error.
    enum class From { Server, Elsewhere };
    struct Case {
        const char* name;
        From from;
        QByteArray (*make)(const QByteArray& query);
        int immediateError;  // -1: ignored
    };
    const Case cases[] = {
        {"the answer from another port", From::Elsewhere,
         [](const QByteArray& q) { return answerTo(q, "evil.example.test"); }, -1},
        {"another id", From::Server,
         [](const QByteArray& q) {
             QByteArray a = answerTo(q, "evil.example.test");
             // Flipping the low bit of the second id byte changes only the id.
             a[1] = static_cast<char>(a[1] ^ 1);
             return a;
         },
         -1},
        {"our id, another question", From::Server,
         [](const QByteArray& q) {
             QByteArray a = answerTo(q, "evil.example.test");
             // After the twelve header bytes comes the first label's length byte, so offset 13 is
             // the first letter of "example".
             a[13] = 'F';  // "Fxample.test"
             return a;
         },
         -1},
        {"our id, the question of another type", From::Server,
         [](const QByteArray& q) {
             QByteArray a = answerTo(q, "evil.example.test");
             // The question name "example.test" fills offsets 12 to 25, so 26 and 27 hold the
             // question type; 27 is its low byte, set here to TXT.
             a[27] = static_cast<char>(kDnsTypeTxt);
             return a;
         },
         -1},
        {"one byte", From::Server, [](const QByteArray& q) { return q.left(1); }, -1},
        {"our id, cut short", From::Server,
         [](const QByteArray& q) { return answerTo(q, "mx1.example.test").left(40); },
         DnsMxClient::kBadAnswer},
    };
    FakeServer server;
    // A second loopback socket on another port, so the first case sends a correct answer from the
    // wrong port.
    QUdpSocket elsewhere;
    ASSERT_TRUE(elsewhere.bind(QHostAddress::LocalHost, 0));
    DnsMxClient client;
    client.setServer(QHostAddress::LocalHost, server.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy spy(&client, &DnsMxClient::finished);
        ASSERT_TRUE(client.lookup("example.test"));
        const QNetworkDatagram query = server.nextQuery();
        ASSERT_TRUE(query.isValid());
        const QByteArray stray = c.make(query.data());
        if (c.from == From::Server)
            server.reply(query, stray);
        else
            elsewhere.writeDatagram(stray, query.senderAddress(),
                                    static_cast<quint16>(query.senderPort()));
        // A stray that ends the lookup must also leave an errorString with the "DNS answer: "
        // prefix; the loop then goes on to the next case.
        if (c.immediateError >= 0) {
            ASSERT_TRUE(spy.wait(kAnswerWaitMs));
            EXPECT_EQ(spy.at(0).at(0).toInt(), c.immediateError);
            EXPECT_TRUE(client.errorString().startsWith(QStringLiteral("DNS answer: ")))
                << client.errorString().toStdString();
            continue;
        }
        EXPECT_FALSE(spy.wait(kSilenceWaitMs));
        // The real answer carries no address record, so the expected line has the MX but no " at
        // ...".
        server.reply(query, answerTo(query.data(), "mx1.example.test"));
        ASSERT_TRUE(spy.wait(kAnswerWaitMs));
        EXPECT_EQ(outcome(spy.at(0).at(0).toInt(), client.answer()),
                  "error 0, 1 records, MX 10 mx1.example.test");
    }
}

// A mailing asks one lookup after another, each from the slot of the one
// before. The socket serves a number of them and is then replaced, there
// too, so the source port changes; the lookups go on across the change.
TEST(DnsMxClientTest, LookupsFromTheSlotGoOnAcrossSocketChanges) {
    constexpr int kLookups = 150;
    FakeServer server;
    DnsMxClient client;
    client.setServer(QHostAddress::LocalHost, server.port());
    int answered = 0;
    // Each finished starts the next lookup from inside the slot until 150 have been answered.
    QObject::connect(&client, &DnsMxClient::finished, &client, [&](int error) {
        EXPECT_EQ(error, 0);
        if (++answered < kLookups) {
            EXPECT_TRUE(client.lookup("example.test"));
        }
    });
    ASSERT_TRUE(client.lookup("example.test"));
    int portChanges = 0;
    quint16 lastPort = 0;
    // For each lookup the test reads the query, notes whether its source port differs from the
    // previous one, answers, and waits until the slot has counted it; only then is the next query
    // sent.
    for (int i = 0; i < kLookups; ++i) {
        const QNetworkDatagram query = server.nextQuery();
        ASSERT_TRUE(query.isValid()) << "lookup " << i;
        const auto port = static_cast<quint16>(query.senderPort());
        if (i > 0 && port != lastPort) ++portChanges;
        lastPort = port;
        server.reply(query, answerTo(query.data(), "mx1.example.test"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered > i; }, kAnswerWaitMs)) << "lookup " << i;
    }
    EXPECT_EQ(answered, kLookups);
    // Exactly two source-port changes over the 150 lookups.
    EXPECT_EQ(portChanges, 2);
}

TEST(DnsMxClientTest, RefusedLookupsSendNothing) {
    FakeServer server;
    DnsMxClient client;
    QSignalSpy spy(&client, &DnsMxClient::finished);
    // With no setServer the lookup is refused with this text.
    EXPECT_FALSE(client.lookup("example.test"));
    EXPECT_EQ(client.errorString(), QStringLiteral("DNS: no server address"));

    client.setServer(QHostAddress::LocalHost, server.port());
    EXPECT_FALSE(client.lookup("a..test"));
    // The empty label between the two dots starts at offset 2, after "a" and the first dot.
    EXPECT_EQ(client.errorString(), QStringLiteral("DNS query: empty label at offset 2"));
    EXPECT_FALSE(client.isBusy());
    EXPECT_FALSE(spy.wait(kSilenceWaitMs));
    // A zero wait: nothing was sent, so nothing is queued.
    EXPECT_FALSE(server.nextQuery(0).isValid());
}

TEST(DnsMxClientTest, SystemDnsServers) {
    struct Case {
        const char* name;
        const char* content;  // null: no file
        QStringList want;
    };
    // systemDnsServers keeps, in file order, the address after each line whose first word is
    // exactly "nameserver", allowing leading blanks or tabs, a trailing comment and a CR; lines
    // with no address or an invalid one, lines starting with ";" or "#", and "nameservers" are
    // skipped, and a missing file gives an empty list.
    const Case cases[] = {
        {"usual file",
         "# made by hand\nsearch example.test\nnameserver 10.0.0.1\nnameserver ::1\n",
         {"10.0.0.1", "::1"}},
        {"blanks, comments and junk",
         "nameserver\nnameserver not-an-address\n  nameserver\t192.0.2.1  # office\n"
         ";nameserver 192.0.2.9\n#nameserver 192.0.2.8\nnameservers 192.0.2.7\n"
         "options ndots:1\r\nnameserver 192.0.2.2\r\n",
         {"192.0.2.1", "192.0.2.2"}},
        {"no nameserver line", "search example.test\n", {}},
        {"no file", nullptr, {}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's file is named after the case inside the temporary directory; the "no file"
        // case writes none, so the path does not exist.
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (c.content) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        EXPECT_EQ(systemDnsServers(path), c.want);
    }
}

}  // namespace
}  // namespace norvale::delivery
