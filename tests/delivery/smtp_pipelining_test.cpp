#include "delivery/smtp_session.h"
#include "mail_peers.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace norvale::delivery {
namespace {

// A server that offers PIPELINING and answers each command line as it
// comes, the way real ones do: recipients named "refused" get 550, and
// DATA without an accepted recipient gets 554. Runs one connection on a
// thread of its own, since the session blocks; keeps what it received.
class PipeliningServer {
public:
    PipeliningServer() {
        m_listener = peers::listenOnLoopback(m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~PipeliningServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        finish();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    // Waits for the connection to end; the session must be gone.
    void finish() {
        if (m_thread.joinable()) m_thread.join();
    }
    // Once finished: what came in and how many messages.
    const std::string& received() const { return m_received; }
    int messages() const { return m_messages; }

private:
    void serve() {
        const int peer = ::accept(m_listener, nullptr, nullptr);
        if (peer < 0) return;
        const auto say = [peer](const std::string& text) {
            ::send(peer, text.data(), text.size(), MSG_NOSIGNAL);
        };
        say("220 pipe.example.test ESMTP\r\n");
        bool inBody = false;
        bool recipient = false;
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            m_received.append(buffer, static_cast<std::size_t>(got));
            pending.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 2);
                if (inBody) {
                    if (line != ".") continue;
                    inBody = false;
                    ++m_messages;
                    say("250 stored\r\n");
                } else if (line.starts_with("EHLO")) {
                    say("250-pipe.example.test\r\n250-PIPELINING\r\n250 8BITMIME\r\n");
                } else if (line.starts_with("RSET") || line.starts_with("MAIL")) {
                    recipient = false;
                    say("250 ok\r\n");
                } else if (line.starts_with("RCPT")) {
                    const bool refused = line.find("refused") != std::string::npos;
                    recipient = recipient || !refused;
                    say(refused ? "550 no such user\r\n" : "250 ok\r\n");
                } else if (line == "DATA") {
                    inBody = recipient;
                    say(recipient ? "354 go on\r\n" : "554 no valid recipients\r\n");
                } else {
                    say("500 what\r\n");
                }
            }
        }
        ::close(peer);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::string m_received;
    int m_messages = 0;
};

PreparedMessage note() {
    MessageContent m;
    m.from = "press@example.com";
    m.subject = "News";
    m.plainText = "Hello";
    return PreparedMessage(m);
}

// The commands of a message go out together, and a refusal among them is
// reported with its own code, the later replies read off, so that the
// next message on the session is answered in step.
TEST(SmtpSessionPipelining, ARefusalKeepsTheSessionInStep) {
    PipeliningServer server;
    {
        ServerSettings settings;
        settings.host = "127.0.0.1";
        settings.port = server.port();
        settings.signOn = "press.example.com";
        settings.timeouts = delivery::uniformTimeouts(5000);
        SmtpSession session(settings);
        session.connectToServer();
        try {
            session.sendMessage(note(), "refused@example.test");
            FAIL() << "a refused recipient was taken";
        } catch (const SmtpError& e) {
            EXPECT_EQ(e.code(), 550) << e.what();
        }
        session.sendMessage(note(), "jo@example.test");
    }
    server.finish();
    EXPECT_EQ(server.messages(), 1);
    EXPECT_NE(server.received().find("RSET\r\nMAIL FROM:<press@example.com>\r\n"
                                     "RCPT TO:<jo@example.test>\r\nDATA\r\n"),
              std::string::npos)
        << server.received();
}

}  // namespace
}  // namespace norvale::delivery
