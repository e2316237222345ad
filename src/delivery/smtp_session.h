// A blocking SMTP session with the user's own server, for worker threads:
// the greeting, EHLO (HELO when the server refuses it), STARTTLS when the
// server offers it (TLS from the start on port 465), AUTH LOGIN once when a
// login is configured, then one message per sendMessage(): RSET, MAIL FROM,
// RCPT TO, DATA, the message and ".". When the server offers PIPELINING,
// the commands of a message up to DATA go out in one write.
//
// The certificate is checked against the system's authorities (plus any
// the settings add) and the host name: a password never travels in clear
// when the server offers encryption. Every wait is bounded by the time-out.
// Failures throw SmtpError with the reply code (0 for a socket or TLS
// failure), a message that says what failed, and whether the server
// refused the recipient or the message for good (a 5xx to RCPT TO, DATA
// or the message; a refusal of the sender or the login is the user's to
// mend, not the recipient's). One session per thread; owns its socket.
#pragma once

#include "delivery/mail_message.h"
#include "delivery/smtp_reply.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class QSslSocket;

namespace norvale::delivery {

class SmtpError : public std::runtime_error {
public:
    SmtpError(const std::string& message, int code, bool refusedForGood = false)
        : std::runtime_error(message), m_code(code), m_refusedForGood(refusedForGood) {}
    int code() const { return m_code; }
    bool refusedForGood() const { return m_refusedForGood; }

private:
    int m_code;
    bool m_refusedForGood;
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
    // Authorities trusted besides the system's (tests bring their own).
    QList<QSslCertificate> extraAuthorities;
    int timeOutMs = 60000;
};

class SmtpSession {
public:
    explicit SmtpSession(ServerSettings settings);
    ~SmtpSession();
    SmtpSession(const SmtpSession&) = delete;
    SmtpSession& operator=(const SmtpSession&) = delete;

    void connectToServer();
    // Logs in now (sendMessage() does it when needed). Without TLS, and
    // unless allowPlainLogin, nothing is sent: PlainLoginRefused is thrown.
    void logIn();
    // Sends `message` to `recipient`, from the message's return address.
    void sendMessage(const PreparedMessage& message, const std::string& recipient);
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
                      const char* step);
    void commands(const std::vector<Command>& group);
    SmtpReply readReply(const char* step);
    void receive(const char* step);
    void write(const std::string& bytes);
    void hello();
    void prepareTls();
    void startTls();
    void close();

    ServerSettings m_settings;
    std::unique_ptr<QSslSocket> m_socket;
    SmtpReplyReader m_reader;
    std::vector<std::string> m_extensions;
    bool m_loggedIn = false;
};

}  // namespace norvale::delivery
