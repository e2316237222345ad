#include "delivery/smtp_client.h"

#include <QMetaObject>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <algorithm>
#include <ctime>

namespace norvale::delivery {
namespace {

// Replies are short; whatever does not fit is read in the next round.
constexpr qint64 kReadChunk = 16384;

std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

int socketErrorNumber(int qtSocketError) {
    switch (static_cast<QAbstractSocket::SocketError>(qtSocketError)) {
    case QAbstractSocket::ConnectionRefusedError:
        return 10061;
    case QAbstractSocket::RemoteHostClosedError:
        return 10053;
    case QAbstractSocket::HostNotFoundError:
        return 11001;
    case QAbstractSocket::SocketTimeoutError:
        return 10060;
    case QAbstractSocket::NetworkError:
        return 10050;
    case QAbstractSocket::SocketAccessError:
        return 10013;
    case QAbstractSocket::SocketResourceError:
        return 10055;
    default:
        return 10000 + qtSocketError + 1;
    }
}

SmtpClient::SmtpClient(QObject* parent) : QObject(parent), m_socket(std::make_unique<QTcpSocket>()) {
    // Mail goes straight to the server: no proxy look-up per connection.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket.get(), &QTcpSocket::connected, this, &SmtpClient::connected);
    connect(m_socket.get(), &QTcpSocket::readyRead, this, &SmtpClient::readReplies);
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this, &SmtpClient::socketError);
    connect(m_socket.get(), &QTcpSocket::disconnected, this, &SmtpClient::disconnected);
    connect(m_socket.get(), &QTcpSocket::bytesWritten, this, &SmtpClient::messageProgress);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &SmtpClient::deadlinePassed);
}

SmtpClient::~SmtpClient() {
    m_socket->disconnect(this);
    m_socket->abort();
}

bool SmtpClient::isConnected() const {
    return m_socket->state() != QAbstractSocket::UnconnectedState;
}

bool SmtpClient::open() {
    if (m_step != Step::Idle || m_host.isEmpty()) return false;
    ++m_attempt;
    m_reader.reset();
    m_finalReplyMissing = false;
    m_request = Request::Connect;
    m_step = Step::Greeting;
    arm(m_timeouts.connectMs);
    // The socket looks a name up and tries its addresses in turn, and gives
    // up on an attempt after 30 seconds. An address that fails at once is
    // told from inside this call; it is reported from the event loop.
    // Unbuffered: a command goes out in the write() that hands it over, and
    // a reply is read straight from the connection. (Buffered, every write
    // arms and disarms the socket's write watch, each an extra wake-up of
    // the event loop, and every read goes through the socket's buffer.)
    m_inCall = true;
    m_socket->connectToHost(m_host, m_port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    m_inCall = false;
    return true;
}

void SmtpClient::connected() {
    // Commands are small and each waits for its reply: no Nagle delays.
    // (Set here: before the connection the socket has nothing to set it on.)
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (m_step == Step::Greeting) arm(m_timeouts.greetingMs);
}

void SmtpClient::arm(int milliseconds) {
    m_deadline.start(std::max(1, milliseconds));
}

bool SmtpClient::awaitingFinalReply() const {
    return m_step == Step::DataBody && m_socket->bytesToWrite() == 0;
}

void SmtpClient::messageProgress() {
    if (m_step != Step::DataBody) return;
    arm(m_socket->bytesToWrite() > 0 ? m_timeouts.dataBlockMs : m_timeouts.finalReplyMs);
}

void SmtpClient::deadlinePassed() {
    if (m_step == Step::Idle) return;
    m_finalReplyMissing = awaitingFinalReply();
    m_socket->abort();
    finish(kTimedOut);
}

bool SmtpClient::start(Request request, Step step, const std::string& command) {
    if (m_step != Step::Idle || m_socket->state() != QAbstractSocket::ConnectedState) return false;
    m_request = request;
    m_step = step;
    send(command);
    return true;
}

bool SmtpClient::mailFrom() {
    if (!m_message || holdsLineBreak(m_message->envelopeFrom())) return false;
    return start(Request::MailFrom, Step::MailFrom, "MAIL FROM:<" + m_message->envelopeFrom() + ">");
}

bool SmtpClient::rcptTo() {
    if (m_step != Step::Idle || m_socket->state() != QAbstractSocket::ConnectedState) return false;
    if (holdsLineBreak(m_recipient)) {
        // Never sent: the line break would start a command of its own.
        m_request = Request::RcptTo;
        m_step = Step::RcptTo;
        const quint64 attempt = m_attempt;
        QMetaObject::invokeMethod(
            this,
            [this, attempt] {
                if (attempt == m_attempt && m_step == Step::RcptTo) finish(kBadAddress);
            },
            Qt::QueuedConnection);
        return true;
    }
    return start(Request::RcptTo, Step::RcptTo, "RCPT TO:<" + trimmed(m_recipient) + ">");
}

bool SmtpClient::data() {
    if (!m_message) return false;
    return start(Request::Data, Step::DataCommand, "DATA");
}

bool SmtpClient::quit() {
    return start(Request::Quit, Step::Quit, "QUIT");
}

void SmtpClient::abort() {
    m_deadline.stop();
    m_step = Step::Idle;
    m_request = Request::None;
    ++m_attempt;
    m_socket->abort();
    m_reader.reset();
}

void SmtpClient::send(const std::string& line) {
    arm(m_step == Step::DataCommand ? m_timeouts.dataCommandMs
        : m_step == Step::Quit      ? m_timeouts.quitMs
                                    : m_timeouts.commandMs);
    m_wire.assign(line);
    m_wire += "\r\n";
    write(m_wire);
}

void SmtpClient::write(const std::string& bytes) {
    // Whatever the connection does not take at once, the socket keeps and
    // sends when there is room. A failure is reported from the event loop,
    // not from inside a request.
    if (m_socket->write(bytes.data(), static_cast<qint64>(bytes.size())) < 0)
        failLater(m_socket->error());
}

void SmtpClient::readReplies() {
    char buffer[kReadChunk];
    // The connection is read until it has nothing more; a read that fails
    // tells that it ended (the peer closed it, or it broke), after what
    // came before. The socket says so only there, without a signal.
    bool ended = false;
    for (;;) {
        const qint64 got = m_socket->read(buffer, sizeof buffer);
        if (got < 0) ended = m_socket->state() == QAbstractSocket::UnconnectedState;
        if (got <= 0) break;
        m_reader.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        // A short read took all there was; more wakes this up again.
        if (got < kReadChunk || m_reader.failed()) break;
    }
    const QAbstractSocket::SocketError endError = m_socket->error();
    const quint64 attempt = m_attempt;
    for (const std::string& line : m_reader.takeLines())
        emit response(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
    if (m_reader.failed()) {
        // A server that breaks the protocol gets no more commands.
        m_finalReplyMissing = awaitingFinalReply();
        m_socket->abort();
        finish(500);
        return;
    }
    while (m_reader.hasReply() && m_step != Step::Idle)
        reply(m_reader.next());
    // Unless a handler above has moved on to another connection meanwhile.
    if (!ended || attempt != m_attempt) return;
    if (endError == QAbstractSocket::RemoteHostClosedError) emit disconnected();
    socketError(endError);
}

void SmtpClient::reply(const SmtpReply& r) {
    switch (m_step) {
    case Step::Greeting:
        if (r.code != 220) return finish(r.code);
        m_step = Step::Ehlo;
        m_helloName = !m_signOn.isEmpty()
                          ? m_signOn.toStdString()
                          : greetingName(m_socket->localAddress().toString().toStdString());
        send("EHLO " + m_helloName);
        return;
    case Step::Ehlo:
        if (r.code == 250) return finish(0);
        // A server that does not know EHLO still knows HELO.
        if (r.code < 500 || r.code > 504) return finish(r.code);
        m_step = Step::Helo;
        send("HELO " + m_helloName);
        return;
    case Step::Helo:
        return finish(r.code == 250 ? 0 : r.code);
    case Step::MailFrom:
        return finish(r.code == 250 ? 0 : r.code);
    case Step::RcptTo:
        return finish(r.code == 250 || r.code == 251 ? 0 : r.code);
    case Step::DataCommand: {
        if (r.code != 354) return finish(r.code);
        m_step = Step::DataBody;
        WireOptions options;
        options.date = std::time(nullptr);
        // Made once a second, not for every message.
        if (options.date != m_dateOf) {
            m_dateOf = options.date;
            m_dateValue = dateHeaderValue(options.date);
        }
        options.dateValue = m_dateValue;
        options.messageId = makeMessageId(domainOf(m_message->envelopeFrom()));
        writeWireText(m_wire, *m_message, trimmed(m_recipient), options);
        write(m_wire);
        messageProgress();
        return;
    }
    case Step::DataBody:
        return finish(r.code == 250 ? 0 : r.code);
    case Step::Quit:
        return finish(r.code == 221 ? 0 : r.code);
    case Step::Idle:
        return;
    }
}

void SmtpClient::finish(int error) {
    m_deadline.stop();
    const Request done = m_request;
    m_step = Step::Idle;
    m_request = Request::None;
    emit requestDone(done, error);
}

void SmtpClient::socketError(QAbstractSocket::SocketError error) {
    // A close after QUIT is the end of the conversation, not a failure.
    if (m_step == Step::Idle) return;
    if (m_inCall) return failLater(error);
    m_finalReplyMissing = awaitingFinalReply();
    m_socket->abort();
    finish(socketErrorNumber(error));
}

void SmtpClient::failLater(QAbstractSocket::SocketError error) {
    const quint64 attempt = m_attempt;
    QMetaObject::invokeMethod(
        this, [this, attempt, error] { if (attempt == m_attempt) socketError(error); },
        Qt::QueuedConnection);
}

}  // namespace norvale::delivery
