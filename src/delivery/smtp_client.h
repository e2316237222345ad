// An asynchronous SMTP client for one message to one recipient, on Qt's
// event loop (the main thread's, or a worker thread's own). Each request
// (open with EHLO, or HELO when the server refuses EHLO; MAIL FROM, RCPT
// TO, DATA with the message, QUIT) starts
// at once and ends in requestDone() with 0 or the failing reply code or
// socket error number. A request that cannot start returns false.
//
// The peer is distrusted: replies are read with bounds (SmtpReplyReader),
// and no address or header text can put a line break on the wire. Each
// step has its own deadline (SmtpTimeouts); one that passes ends the
// request with kTimedOut. A message whose final dot went out and got no
// reply (a deadline, a broken connection, a garbled answer) is marked
// finalReplyMissing(): the server may have stored it. abort() ends
// everything and no signal comes after it. A host name is looked up and its addresses tried
// in turn by the socket. Owns its socket, which serves every connection of
// the client; not copyable.
#pragma once

#include "delivery/mail_message.h"
#include "delivery/smtp_reply.h"
#include "delivery/smtp_timeouts.h"

#include <QAbstractSocket>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QTcpSocket;

namespace norvale::delivery {

class SmtpClient : public QObject {
    Q_OBJECT
public:
    enum class Request { None, Connect, MailFrom, RcptTo, Data, Quit };
    Q_ENUM(Request)

    // Returned when an address holds a line break and is not sent.
    static constexpr int kBadAddress = 501;
    // A step's deadline passed without a reply.
    static constexpr int kTimedOut = -2;

    explicit SmtpClient(QObject* parent = nullptr);
    ~SmtpClient() override;

    void setHost(const QString& host) { m_host = host; }
    const QString& host() const { return m_host; }
    void setPort(quint16 port) { m_port = port; }
    void setTimeouts(const SmtpTimeouts& timeouts) { m_timeouts = timeouts; }
    // The name given with EHLO; when empty, the host's domain name or the
    // address literal of the connection (greetingName()).
    void setSignOn(const QString& signOn) { m_signOn = signOn; }
    void setRecipient(const std::string& recipient) { m_recipient = recipient; }
    // The message, made ready once for many recipients; its return address
    // is the envelope sender.
    void setMessage(std::shared_ptr<const PreparedMessage> message) { m_message = std::move(message); }

    bool open();
    bool mailFrom();
    bool rcptTo();
    bool data();
    bool quit();
    void abort();
    bool isConnected() const;
    Request request() const { return m_request; }
    // The message and its final dot are out, and its reply is awaited.
    bool awaitingFinalReply() const;
    // The last DATA request ended without the reply to the final dot.
    bool finalReplyMissing() const { return m_finalReplyMissing; }

signals:
    void requestDone(norvale::delivery::SmtpClient::Request request, int error);
    // Each line the server sent, made printable.
    void response(const QString& line);
    void disconnected();

private:
    enum class Step { Idle, Greeting, Ehlo, Helo, MailFrom, RcptTo, DataCommand, DataBody, Quit };

    bool start(Request request, Step step, const std::string& command);
    void send(const std::string& line);
    void write(const std::string& bytes);
    void connected();
    void readReplies();
    void reply(const SmtpReply& reply);
    void finish(int error);
    void socketError(QAbstractSocket::SocketError error);
    // Reports a failure from the event loop, unless the client has moved on.
    void failLater(QAbstractSocket::SocketError error);
    void arm(int milliseconds);
    void deadlinePassed();
    // While the message goes out, each block the server takes restarts the
    // wait; once all of it is out, the wait for the final reply begins.
    void messageProgress();

    std::unique_ptr<QTcpSocket> m_socket;
    quint64 m_attempt = 0;   // counts opens and aborts, for queued reports
    bool m_inCall = false;   // inside a call to the socket: its failures are reported later
    SmtpReplyReader m_reader;
    QString m_host;
    quint16 m_port = 25;
    QString m_signOn;
    std::string m_recipient;
    std::shared_ptr<const PreparedMessage> m_message;
    std::string m_helloName;  // for this connection
    std::time_t m_dateOf = -1;  // the second m_dateValue tells
    std::string m_dateValue;
    std::string m_wire;       // the last command or DATA text; its memory is reused
    Request m_request = Request::None;
    Step m_step = Step::Idle;
    SmtpTimeouts m_timeouts;
    QTimer m_deadline;
    bool m_finalReplyMissing = false;
};

// The error number of a socket failure, as mail programs number them
// (10061 connection refused, 10060 timed out, ...).
int socketErrorNumber(int qtSocketError);

}  // namespace norvale::delivery
