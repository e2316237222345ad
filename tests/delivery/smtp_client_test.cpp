/*
 * Tests SmtpClient, which runs one SMTP step per call (open, mailFrom, rcptTo, data, quit) and
 * reports each step's end through requestDone with the request and an error code. Most tests run
 * it against a local ScriptedServer that answers each client line with the next reply from a fixed
 * script. converse() drives the steps in order, the way a worker does. The tests check the exact
 * text on the wire, including dot-stuffing, which step fails and with what code, replies split
 * across packets, refused connections, line breaks in addresses, host lookup, abort and very large
 * bodies. One test uses Postfix smtp-sink.
 */
#include "delivery/smtp_client.h"
#include "mail_peers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace norvale::delivery {
namespace {

using Request = SmtpClient::Request;

// A server on loopback that answers each line of the client by a script of
// replies: the reply for the n-th line the client sends (the greeting comes
// first). A reply may be cut in pieces sent apart; "" closes the connection.
class ScriptedServer : public QObject {
public:
    // Listens on an ephemeral loopback port. On a connection it keeps the peer and at once sends
    // script entry 0, the greeting. Only the latest peer is kept.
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
            // m_consumed marks the start of the unread text; m_received keeps the whole
            // conversation so received() can show it.
            const std::size_t end = m_received.find("\r\n", m_consumed);
            if (end == std::string::npos) return;
            const std::string line = m_received.substr(m_consumed, end - m_consumed);
            m_consumed = end + 2;
            if (m_inBody) {
                if (line != ".") continue;
                m_inBody = false;
            } else if (line == "DATA") {
                // Body mode starts only when the reply about to be sent begins with "354". After a
                // refused DATA, as in "data 554", the following lines are read as commands again.
                m_inBody = m_next < m_script.size() && !m_script[m_next].empty() &&
                           m_script[m_next].front().starts_with("354");
            }
            answer();
        }
    }
    void answer() {
        // Past the end of the script nothing is sent, and the client is left waiting.
        if (m_next >= m_script.size()) return;
        sendPieces(m_script[m_next++], 0);
    }
    // Later pieces go out from later turns of the event loop, so the client
    // reads them apart.
    void sendPieces(const std::vector<std::string>& pieces, std::size_t from) {
        // An empty piece list, as in the abort test, sends nothing for that line.
        if (from >= pieces.size()) return;
        if (pieces[from].empty()) {
            m_peer->disconnectFromHost();
            return;
        }
        m_peer->write(pieces[from].data(), static_cast<qint64>(pieces[from].size()));
        m_peer->flush();
        // The lambda captures a copy of the pieces, and each following piece is sent 10 ms later.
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

// Runs the conversation as a worker does: each request after the one
// before succeeded. Returns the request that failed and its error, or
// {None, 0}.
std::pair<Request, int> converse(SmtpClient& client) {
    // The spy records each requestDone as (request, error) so the steps can be waited for in
    // order.
    QSignalSpy done(&client, &SmtpClient::requestDone);
    const auto step = [&](bool started) -> std::pair<Request, int> {
        if (!started) return {Request::None, -1};
        // -1 means the call refused to start and -2 means no requestDone came within 3 seconds;
        // neither can match an expected code.
        if (!done.wait(3000)) return {Request::None, -2};
        const QList<QVariant> args = done.takeFirst();
        return {args.at(0).value<Request>(), args.at(1).toInt()};
    };
    // Calls through member pointers in protocol order and stops at the first step that reports a
    // nonzero error.
    for (auto request : {&SmtpClient::open, &SmtpClient::mailFrom, &SmtpClient::rcptTo,
                         &SmtpClient::data, &SmtpClient::quit}) {
        const auto [which, error] = step((client.*request)());
        if (error != 0) return {which, error};
    }
    return {Request::None, 0};
}

void setText(SmtpClient& client, std::string text) {
    MessageContent m;
    m.from = "Press <press@example.com>";
    m.subject = "News";
    m.plainText = std::move(text);
    client.setMessage(std::make_shared<const PreparedMessage>(m));
}

void prepare(SmtpClient& client, quint16 port) {
    client.setHost("127.0.0.1");
    client.setPort(port);
    client.setSignOn("press.example.com");
    client.setRecipient("jo@example.test");
    setText(client, "Hello\r\n.dot\r\n");
}

const std::vector<std::string> kGreeting = {"220 mx.example.test ESMTP\r\n"};
const std::vector<std::string> kOk = {"250 ok\r\n"};

TEST(SmtpClient, WholeConversation) {
    ScriptedServer server({kGreeting, {"250-mx\r\n250 hello\r\n"}, kOk, {"251 forwarded\r\n"},
                           {"354 go on\r\n"}, kOk, {"221 bye\r\n"}});
    SmtpClient client;
    prepare(client, server.port());
    EXPECT_EQ(converse(client), std::make_pair(Request::None, 0));
    const std::string& got = server.received();
    EXPECT_NE(got.find("EHLO press.example.com\r\nMAIL FROM:<press@example.com>\r\n"
                       "RCPT TO:<jo@example.test>\r\nDATA\r\n"),
              std::string::npos)
        << got;
    EXPECT_NE(got.find("Subject: News\r\n"), std::string::npos);
    // The body line ".dot" goes out stuffed as "..dot", followed by the lone "." that ends the
    // data and then QUIT.
    EXPECT_NE(got.find("\r\n\r\nHello\r\n..dot\r\n.\r\nQUIT\r\n"), std::string::npos) << got;
}

struct FailureCase {
    const char* name;
    std::vector<std::vector<std::string>> script;
    Request wantRequest;
    int wantError;
};

TEST(SmtpClient, FailuresReportTheStepAndCode) {
    // Each case names the step expected to fail and its code. A split reply such as "25" + "0-a\r"
    // + "\n250 b\r\n" must be joined, even across a broken CRLF, before it is read. A reply
    // without a code counts as 500.
    const std::vector<FailureCase> cases = {
        {"greeting refused", {{"554 no service\r\n"}}, Request::Connect, 554},
        {"ehlo and helo refused", {kGreeting, {"501 bad name\r\n"}, {"501 bad name\r\n"}},
         Request::Connect, 501},
        // A server that does not know EHLO is greeted with HELO.
        {"helo after ehlo", {kGreeting, {"502 unknown\r\n"}, kOk, {"451 try later\r\n"}},
         Request::MailFrom, 451},
        {"ehlo 421", {kGreeting, {"421 closing\r\n"}}, Request::Connect, 421},
        {"mail from 451", {kGreeting, kOk, {"451 try later\r\n"}}, Request::MailFrom, 451},
        {"rcpt 550", {kGreeting, kOk, kOk, {"550 no such user\r\n"}}, Request::RcptTo, 550},
        {"rcpt 450", {kGreeting, kOk, kOk, {"450 busy\r\n"}}, Request::RcptTo, 450},
        {"data 554", {kGreeting, kOk, kOk, kOk, {"554 no\r\n"}}, Request::Data, 554},
        {"body 552", {kGreeting, kOk, kOk, kOk, {"354 go\r\n"}, {"552 too big\r\n"}}, Request::Data, 552},
        {"reply split across packets",
         {kGreeting, {"25", "0-a\r", "\n250 b\r\n"}, kOk, {"55", "3 nope\r\n"}},
         Request::RcptTo,
         553},
        {"disconnect during data", {kGreeting, kOk, kOk, kOk, {"354 go\r\n"}, {""}}, Request::Data,
         10053},
        {"garbage reply", {kGreeting, {"hello there\r\n"}}, Request::Connect, 500},
    };
    for (const FailureCase& c : cases) {
        ScriptedServer server(c.script);
        SmtpClient client;
        prepare(client, server.port());
        EXPECT_EQ(converse(client), std::make_pair(c.wantRequest, c.wantError)) << c.name;
    }
}

TEST(SmtpClient, RefusedConnectionAndLineBreaksInAddresses) {
    // The probe frees its port when it goes out of scope, so the connection to it is refused.
    quint16 closed = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closed = probe.serverPort();
    }
    SmtpClient refused;
    prepare(refused, closed);
    EXPECT_EQ(converse(refused), std::make_pair(Request::Connect, 10061));

    ScriptedServer server({kGreeting, kOk, kOk, kOk});
    SmtpClient client;
    prepare(client, server.port());
    // The client must refuse the address with kBadAddress before sending anything, so the injected
    // second RCPT never reaches the server.
    client.setRecipient("jo@example.test>\r\nRCPT TO:<other@example.test");
    EXPECT_EQ(converse(client), std::make_pair(Request::RcptTo, SmtpClient::kBadAddress));
    EXPECT_EQ(server.received().find("other@"), std::string::npos);
}

// A host name is looked up and its addresses tried in turn ("localhost"
// may name ::1 first, where nothing listens).
TEST(SmtpClient, AHostNameIsLookedUp) {
    ScriptedServer server({kGreeting, kOk, kOk, kOk, {"354 go on\r\n"}, kOk, {"221 bye\r\n"}});
    SmtpClient client;
    prepare(client, server.port());
    client.setHost("localhost");
    EXPECT_EQ(converse(client), std::make_pair(Request::None, 0));
}

TEST(SmtpClient, AbortSilencesTheClient) {
    // The empty entry makes the server stay silent after the greeting, so open() never completes
    // on its own.
    ScriptedServer server({kGreeting, {}});  // never answers HELO
    SmtpClient client;
    prepare(client, server.port());
    QSignalSpy done(&client, &SmtpClient::requestDone);
    ASSERT_TRUE(client.open());
    QTest::qWait(200);
    client.abort();
    QTest::qWait(100);
    EXPECT_EQ(done.count(), 0);
    // After abort, no requestDone arrives for the pending open and the socket is closed.
    EXPECT_FALSE(client.isConnected());
}

// A message bigger than the socket takes at once: the client writes what
// it can straight away and the rest later, all of it in order.
TEST(SmtpClient, AMessageLargerThanTheSocketBufferArrivesWhole) {
    ScriptedServer server({kGreeting, kOk, kOk, kOk, {"354 go on\r\n"}, kOk, {"221 bye\r\n"}});
    SmtpClient client;
    prepare(client, server.port());
    // Lines that quoted-printable leaves as they are.
    std::string wire;
    // Each line has 68 bytes plus its number, 7,288,890 bytes in all, far more than one socket
    // write takes.
    for (int i = 0; i < 100000; ++i)
        wire += "line " + std::to_string(i) + ' ' + std::string(60, static_cast<char>('a' + i % 26)) + "\r\n";
    setText(client, wire);
    EXPECT_EQ(converse(client), std::make_pair(Request::None, 0));
    const std::string& got = server.received();
    const std::size_t at = got.find("\r\n\r\nline 0 ");
    ASSERT_NE(at, std::string::npos);
    // The offset 4 skips the blank line that ends the headers. No line starts with a dot, so the
    // body must arrive unchanged and in order, followed by the end-of-data line and QUIT.
    EXPECT_TRUE(got.compare(at + 4, wire.size() + 10, wire + ".\r\nQUIT\r\n") == 0);
}

TEST(SmtpClient, DeliversToPostfixSmtpSink) {
    peers::SmtpSink sink;
    if (!sink.start()) GTEST_SKIP() << "smtp-sink is not available";
    SmtpClient client;
    prepare(client, sink.port());
    setText(client, "caf\u00e9 au lait\r\n.leading dot");
    EXPECT_EQ(converse(client), std::make_pair(Request::None, 0));
    for (int i = 0; i < 100 && sink.stored() == 0; ++i)
        QTest::qWait(20);
    ASSERT_EQ(sink.stored(), 1);
    const std::string message = sink.messages().front().toStdString();
    EXPECT_NE(message.find("Subject: News"), std::string::npos) << message;
    EXPECT_NE(message.find("Content-Transfer-Encoding: quoted-printable"), std::string::npos);
    // The UTF-8 "é" goes out quoted-printable as its two bytes, =C3 and =A9.
    EXPECT_NE(message.find("caf=C3=A9 au lait"), std::string::npos);  // UTF-8
    // The receiver undoes the dot-stuffing, so the stored message keeps the single leading dot.
    EXPECT_NE(message.find("\n.leading dot"), std::string::npos);
}

}  // namespace
}  // namespace norvale::delivery
