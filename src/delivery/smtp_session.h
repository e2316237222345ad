// A blocking SMTP session, for worker threads: the one conversation core of
// both routes (the user's own server, and each recipient's mail exchanger).
// The greeting, EHLO (HELO when the server refuses it), STARTTLS when the
// server offers it (TLS from the start on port 465), a login once when one
// is configured (AUTH PLAIN when the server offers it, else AUTH LOGIN),
// then one message per sendMessage(): RSET, MAIL FROM, RCPT TO, DATA, the
// message and ".". When the server offers PIPELINING,
// the commands of a message up to DATA go out in one write.
//
// The certificate is checked against the system's authorities (plus any
// the settings add) and the host name, unless the settings say otherwise
// (a mail exchanger): a password never travels in clear when the server
// offers encryption. Every wait is bounded by the waits of
// SmtpTimeouts (the connection's by the user's TimeOut). Failures throw
// SmtpError with the reply code (0 for a socket or TLS failure), a message
// that says what failed, and what it means for the recipient: refused for
// good (a 5xx to RCPT TO, DATA or the message), blocked (a refusal of the
// client, the sender or the login: the user's to mend, not the
// recipient's), unconfirmed (the final dot went out and no reply came) or
// deferred (anything else). A ConversationGate lets another thread end the
// conversation before its final dot. One session per thread; owns its
// socket.
#pragma once

#include "delivery/delivery_result.h"
#include "delivery/mail_message.h"
#include "delivery/smtp_reply.h"
#include "delivery/smtp_timeouts.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <atomic>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class QSslSocket;

namespace norvale::delivery {

class SmtpError : public std::runtime_error {
public:
    SmtpError(const std::string& message, int code,
              DeliveryOutcome outcome = DeliveryOutcome::Deferred, std::string serverReply = {})
        : std::runtime_error(message),
          m_code(code),
          m_outcome(outcome),
          m_serverReply(std::move(serverReply)) {}
    int code() const { return m_code; }
    // Deferred, Failed, Blocked or Unconfirmed.
    DeliveryOutcome outcome() const { return m_outcome; }
    bool refusedForGood() const { return m_outcome == DeliveryOutcome::Failed; }
    // The server's last reply line (code included), when a reply failed.
    const std::string& serverReply() const { return m_serverReply; }
    // For a failure of the connection (code 0): the QAbstractSocket error.
    int socketError() const { return m_socketError; }
    SmtpError& setSocketError(int error) {
        m_socketError = error;
        return *this;
    }

private:
    int m_code;
    DeliveryOutcome m_outcome;
    std::string m_serverReply;
    int m_socketError = -1;
};

// The conversation was ended by its gate before its final dot.
class SmtpCancelled : public SmtpError {
public:
    SmtpCancelled() : SmtpError("Stopped before the message was sent", 0) {}
};

// Where a conversation on a worker thread stands, so that the owner's
// thread can end it safely: before the final dot it may be cancelled (the
// session sends nothing more and throws SmtpCancelled within a tenth of a
// second); past it, the owner may give up waiting for the reply (the
// message is then unconfirmed, and the session's late result is not
// taken). Lock-free; shared by the two threads.
class ConversationGate {
public:
    // The owner's side. True when the conversation had not sent its final
    // dot and now never will.
    bool cancel() { return move(kBeforeDot, kCancelled); }
    // True when the final dot is out and its reply had not been taken.
    bool giveUp() { return move(kAfterDot, kGivenUp); }

    // The session's side.
    bool cancelled() const { return m_phase >= kCancelled; }
    // False when cancelled: the final dot must not go.
    bool passFinalDot() { return move(kBeforeDot, kAfterDot); }
    // False when the owner has ended the conversation: the result is not
    // to be reported.
    bool takeResult() { return move(kBeforeDot, kDone) || move(kAfterDot, kDone); }

private:
    static constexpr int kBeforeDot = 0, kAfterDot = 1, kDone = 2, kCancelled = 3, kGivenUp = 4;
    bool move(int from, int to) { return m_phase.compare_exchange_strong(from, to); }
    std::atomic<int> m_phase{kBeforeDot};
};

// The TLS handshake after STARTTLS (or on port 465) failed.
class TlsFailed : public SmtpError {
public:
    explicit TlsFailed(const std::string& message) : SmtpError(message, 0) {}
};

// The server's certificate failed a check: what() says which (its name,
// its issuer, its dates) and names the certificate's subject.
class CertificateRefused : public TlsFailed {
public:
    explicit CertificateRefused(const std::string& message) : TlsFailed(message) {}
};

// The server refused the login; what() carries its reply.
class LoginRefused : public SmtpError {
public:
    LoginRefused(const std::string& message, int code) : SmtpError(message, code, DeliveryOutcome::Blocked) {}
};

// A login refused on our side: the connection is not encrypted (the server
// offers no STARTTLS, or someone on the path took the offer out).
class PlainLoginRefused : public SmtpError {
public:
    explicit PlainLoginRefused(const QString& host);
};

struct ServerSettings {
    QString host;
    quint16 port = 25;
    bool authenticate = false;
    QString account;
    QString password;
    // The password goes only over TLS unless the user allows it in clear.
    bool allowPlainLogin = false;
    QString signOn;  // the EHLO name; when empty, greetingName() of the connection
    // STARTTLS whenever the server offers it; off only to send in clear
    // after a handshake failed (the direct route, as MTAs do).
    bool useStartTls = true;
    // Off for a mail exchanger, as MTAs do: encryption without a trusted
    // certificate still beats none. The user's own server is always checked.
    bool verifyCertificate = true;
    // Authorities trusted besides the system's (tests bring their own).
    QList<QSslCertificate> extraAuthorities;
    SmtpTimeouts timeouts;
};

class SmtpSession {
public:
    // With a gate, the session ends as the gate says; it must outlive the
    // session.
    explicit SmtpSession(ServerSettings settings, ConversationGate* gate = nullptr);
    ~SmtpSession();
    SmtpSession(const SmtpSession&) = delete;
    SmtpSession& operator=(const SmtpSession&) = delete;

    void connectToServer();
    // Whether the session can carry another message: connected, and not
    // left out of step by a failure.
    bool usable() const;
    // The gate of the next conversation (a session carries one message
    // at a time); it must outlive its use.
    void setGate(ConversationGate* gate) { m_gate = gate; }
    // Logs in now (sendMessage() does it when needed). Without TLS, and
    // unless allowPlainLogin, nothing is sent: PlainLoginRefused is thrown.
    void logIn();
    // Sends `message` to `recipient`, from the message's return address.
    // `recipientName` goes beside the address in To. Returns the server's
    // reply to the final dot ("250 2.0.0 Ok: queued as 4F2A1"), printable.
    std::string sendMessage(const PreparedMessage& message, const std::string& recipient,
                            const std::string& recipientName = {});
    void quit();

    bool encrypted() const;
    bool offers(const std::string& extension) const;

private:
    struct Command {
        std::string line;
        const char* step;
        int accepted;
        int alsoAccepted = -1;
        bool aboutRecipient = false;  // a 5xx refuses the recipient for good
    };

    SmtpReply command(const std::string& line, std::initializer_list<int> accepted,
                      const char* step, int waitMs);
    void commands(const std::vector<Command>& group);
    SmtpReply readReply(const char* step, int waitMs);
    void receive(const char* step, int waitMs);
    void write(const std::string& bytes);
    // Waits for `ready` (a socket wait for at most the given time) in short
    // turns, so that a cancelled gate is seen; false after `waitMs`.
    template <typename Wait>
    bool waitFor(Wait ready, int waitMs);
    void throwIfCancelled() const;
    void hello();
    void prepareTls();
    void startTls();
    // Waits for the TLS handshake; throws CertificateRefused or SmtpError.
    void awaitEncryption(const char* what);
    void authenticate(const std::string& mechanism);
    void close();

    ServerSettings m_settings;
    ConversationGate* m_gate;
    std::unique_ptr<QSslSocket> m_socket;
    SmtpReplyReader m_reader;
    std::vector<std::string> m_extensions;
    bool m_loggedIn = false;
};

// The error number of a socket failure, as mail programs number them
// (10061 connection refused, 10060 timed out, ...).
int socketErrorNumber(int qtSocketError);

}  // namespace norvale::delivery
