#include "delivery/smtp_session.h"
#include "mail_peers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

namespace norvale::delivery {
namespace {

// A server on loopback that answers each line of the client by a script of
// replies: the reply for the n-th line the client sends (the greeting comes
// first). A reply may be cut in pieces sent apart; "" closes the connection.
class ScriptedServer : public QObject {
public:
    explicit ScriptedServer(std::vector<std::vector<std::string>> script)
        : m_script(std::move(script)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_peer = m_server.nextPendingConnection();
            QObject::connect(m_peer, &QTcpSocket::readyRead, this, [this] { read(); });
            answer();
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    const std::string& received() const { return m_received; }

private:
    void read() {
        m_received += m_peer->readAll().toStdString();
        // One answer per complete line; the body counts once, at its ".".
        for (;;) {
            const std::size_t end = m_received.find("\r\n", m_consumed);
            if (end == std::string::npos) return;
            const std::string line = m_received.substr(m_consumed, end - m_consumed);
            m_consumed = end + 2;
            if (m_inBody) {
                if (line != ".") continue;
                m_inBody = false;
            } else if (line == "DATA") {
                m_inBody = m_next < m_script.size() && !m_script[m_next].empty() &&
                           m_script[m_next].front().starts_with("354");
            }
            answer();
        }
    }
    void answer() {
        if (m_next >= m_script.size()) return;
        sendPieces(m_script[m_next++], 0);
    }
    // Later pieces go out from later turns of the event loop, so the client
    // reads them apart.
    void sendPieces(const std::vector<std::string>& pieces, std::size_t from) {
        if (from >= pieces.size()) return;
        if (pieces[from].empty()) {
            m_peer->disconnectFromHost();
            return;
        }
        m_peer->write(pieces[from].data(), static_cast<qint64>(pieces[from].size()));
        m_peer->flush();
        QTimer::singleShot(10, this, [this, pieces, from] { sendPieces(pieces, from + 1); });
    }

    QTcpServer m_server;
    QTcpSocket* m_peer = nullptr;
    std::vector<std::vector<std::string>> m_script;
    std::size_t m_next = 0;
    std::string m_received;
    std::size_t m_consumed = 0;
    bool m_inBody = false;
};

// What became of one conversation: the session's failure, or none.
struct Ending {
    int code = 0;
    DeliveryOutcome outcome = DeliveryOutcome::Sent;
    int socketError = -1;
    std::string what;
};

std::shared_ptr<const PreparedMessage> message(std::string text) {
    MessageContent m;
    m.from = "Press <press@example.com>";
    m.subject = "News";
    m.plainText = std::move(text);
    return std::make_shared<const PreparedMessage>(m);
}

// Runs a session as a worker does (connect, one message, QUIT) on a thread
// of its own, while this thread's event loop serves the scripted server.
Ending converse(quint16 port, const std::string& recipient = "jo@example.test",
                std::string text = "Hello\r\n.dot\r\n", const QString& host = "127.0.0.1") {
    ServerSettings settings;
    settings.host = host;
    settings.port = port;
    settings.signOn = "press.example.com";
    settings.timeouts = uniformTimeouts(3000);
    const auto prepared = message(std::move(text));
    Ending ending;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            SmtpSession session(settings);
            session.connectToServer();
            session.sendMessage(*prepared, recipient);
            session.quit();
        } catch (const SmtpError& e) {
            ending = {e.code(), e.outcome(), e.socketError(), e.what()};
        }
        done = true;
    });
    for (int i = 0; i < 1000 && !done; ++i) QTest::qWait(10);
    worker.join();
    return ending;
}

const std::vector<std::string> kGreeting = {"220 mx.example.test ESMTP\r\n"};
const std::vector<std::string> kOk = {"250 ok\r\n"};
constexpr auto kSent = DeliveryOutcome::Sent;
constexpr auto kDeferred = DeliveryOutcome::Deferred;
constexpr auto kFailed = DeliveryOutcome::Failed;
constexpr auto kBlocked = DeliveryOutcome::Blocked;

TEST(SmtpConversation, WholeConversation) {
    ScriptedServer server({kGreeting, {"250-mx\r\n250 hello\r\n"}, kOk, kOk, {"251 forwarded\r\n"},
                           {"354 go on\r\n"}, kOk, {"221 bye\r\n"}});
    const Ending ending = converse(server.port());
    EXPECT_EQ(ending.code, 0) << ending.what;
    const std::string& got = server.received();
    EXPECT_NE(got.find("EHLO press.example.com\r\nRSET\r\nMAIL FROM:<press@example.com>\r\n"
                       "RCPT TO:<jo@example.test>\r\nDATA\r\n"),
              std::string::npos)
        << got;
    EXPECT_NE(got.find("Subject: News\r\n"), std::string::npos);
    EXPECT_NE(got.find("\r\n\r\nHello\r\n..dot\r\n.\r\nQUIT\r\n"), std::string::npos) << got;
}

// Each step's failure says what it means for the recipient: refused for
// good only when a 5xx is about the recipient, blocked when it refuses
// this client or sender, deferred otherwise.
TEST(SmtpConversation, FailuresTellTheCodeAndWhatTheyMean) {
    const struct {
        const char* name;
        std::vector<std::vector<std::string>> script;
        int code;
        DeliveryOutcome outcome;
    } cases[] = {
        {"greeting refused", {{"554 no service\r\n"}}, 554, kBlocked},
        {"ehlo and helo refused", {kGreeting, {"501 bad name\r\n"}, {"501 bad name\r\n"}}, 501, kBlocked},
        // A server that does not know EHLO is greeted with HELO.
        {"helo after ehlo", {kGreeting, {"502 unknown\r\n"}, kOk, kOk, {"451 try later\r\n"}}, 451, kDeferred},
        {"ehlo 421", {kGreeting, {"421 closing\r\n"}}, 421, kDeferred},
        {"mail from 550", {kGreeting, kOk, kOk, {"550 not you\r\n"}}, 550, kBlocked},
        {"rcpt 550", {kGreeting, kOk, kOk, kOk, {"550 no such user\r\n"}}, 550, kFailed},
        {"rcpt 450", {kGreeting, kOk, kOk, kOk, {"450 busy\r\n"}}, 450, kDeferred},
        {"data 554", {kGreeting, kOk, kOk, kOk, kOk, {"554 no\r\n"}}, 554, kFailed},
        {"body 552", {kGreeting, kOk, kOk, kOk, kOk, {"354 go\r\n"}, {"552 too big\r\n"}}, 552, kFailed},
        {"reply split across packets",
         {kGreeting, {"25", "0-a\r", "\n250 b\r\n"}, kOk, kOk, {"55", "3 nope\r\n"}}, 553, kFailed},
        // The final dot went out: the server may have the message.
        {"disconnect after the dot", {kGreeting, kOk, kOk, kOk, kOk, {"354 go\r\n"}, {""}}, 0,
         DeliveryOutcome::Unconfirmed},
        {"garbage reply", {kGreeting, {"hello there\r\n"}}, 0, kDeferred},
    };
    for (const auto& c : cases) {
        ScriptedServer server(c.script);
        const Ending ending = converse(server.port());
        EXPECT_EQ(ending.code, c.code) << c.name << ": " << ending.what;
        EXPECT_EQ(ending.outcome, c.outcome) << c.name << ": " << ending.what;
    }
}

TEST(SmtpConversation, RefusedConnectionAndLineBreaksInAddresses) {
    quint16 closed = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closed = probe.serverPort();
    }
    const Ending refused = converse(closed);
    EXPECT_EQ(refused.code, 0);
    EXPECT_EQ(refused.socketError, QAbstractSocket::ConnectionRefusedError) << refused.what;
    EXPECT_EQ(socketErrorNumber(refused.socketError), 10061);

    ScriptedServer server({kGreeting, kOk, kOk, kOk});
    const Ending injected = converse(server.port(), "jo@example.test>\r\nRCPT TO:<other@example.test");
    EXPECT_EQ(injected.code, 501);
    EXPECT_EQ(injected.outcome, kFailed);
    EXPECT_EQ(server.received().find("other@"), std::string::npos);
}

// A host name is looked up and its addresses tried in turn ("localhost"
// may name ::1 first, where nothing listens).
TEST(SmtpConversation, AHostNameIsLookedUp) {
    ScriptedServer server({kGreeting, kOk, kOk, kOk, kOk, {"354 go on\r\n"}, kOk, {"221 bye\r\n"}});
    const Ending ending = converse(server.port(), "jo@example.test", "Hello\r\n", "localhost");
    EXPECT_EQ(ending.code, 0) << ending.what;
    EXPECT_EQ(ending.outcome, kSent);
}

// A message bigger than the socket takes at once arrives whole, in order.
TEST(SmtpConversation, AMessageLargerThanTheSocketBufferArrivesWhole) {
    ScriptedServer server({kGreeting, kOk, kOk, kOk, kOk, {"354 go on\r\n"}, kOk, {"221 bye\r\n"}});
    // Lines that quoted-printable leaves as they are.
    std::string wire;
    for (int i = 0; i < 100000; ++i)
        wire += "line " + std::to_string(i) + ' ' + std::string(60, static_cast<char>('a' + i % 26)) + "\r\n";
    const Ending ending = converse(server.port(), "jo@example.test", wire);
    EXPECT_EQ(ending.code, 0) << ending.what;
    const std::string& got = server.received();
    const std::size_t at = got.find("\r\n\r\nline 0 ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(got.compare(at + 4, wire.size() + 10, wire + ".\r\nQUIT\r\n") == 0);
}

TEST(SmtpConversation, DeliversToPostfixSmtpSink) {
    peers::SmtpSink sink;
    if (!sink.start()) GTEST_SKIP() << "smtp-sink is not available";
    const Ending ending = converse(sink.port(), "jo@example.test", "caf\u00e9 au lait\r\n.leading dot");
    EXPECT_EQ(ending.code, 0) << ending.what;
    for (int i = 0; i < 100 && sink.stored() == 0; ++i) QTest::qWait(20);
    ASSERT_EQ(sink.stored(), 1);
    const std::string stored = sink.messages().front().toStdString();
    EXPECT_NE(stored.find("Subject: News"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Content-Transfer-Encoding: quoted-printable"), std::string::npos);
    EXPECT_NE(stored.find("caf=C3=A9 au lait"), std::string::npos);  // UTF-8
    EXPECT_NE(stored.find("\n.leading dot"), std::string::npos);
}

}  // namespace
}  // namespace norvale::delivery
