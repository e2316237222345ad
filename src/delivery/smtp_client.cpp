#include "delivery/smtp_client.h"

#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <ctime>

namespace norvale::delivery {
namespace {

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
    connect(m_socket.get(), &QTcpSocket::readyRead, this, &SmtpClient::readReplies);
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this, &SmtpClient::socketError);
    connect(m_socket.get(), &QTcpSocket::disconnected, this, &SmtpClient::disconnected);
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
    m_reader.reset();
    m_eightBitMime = false;
    m_request = Request::Connect;
    m_step = Step::Greeting;
    m_socket->connectToHost(m_host, m_port);
    // Commands are small and each waits for its reply: no Nagle delays.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

bool SmtpClient::start(Request request, Step step, const std::string& command) {
    if (m_step != Step::Idle || m_socket->state() != QAbstractSocket::ConnectedState) return false;
    m_request = request;
    m_step = step;
    send(command);
    return true;
}

bool SmtpClient::mailFrom() {
    if (holdsLineBreak(m_from)) return false;
    return start(Request::MailFrom, Step::MailFrom, "MAIL FROM:<" + trimmed(m_from) + ">");
}

bool SmtpClient::rcptTo() {
    if (m_step != Step::Idle || m_socket->state() != QAbstractSocket::ConnectedState) return false;
    if (holdsLineBreak(m_recipient)) {
        // Never sent: the line break would start a command of its own.
        m_request = Request::RcptTo;
        QMetaObject::invokeMethod(this, [this] { finish(kBadAddress); }, Qt::QueuedConnection);
        m_step = Step::RcptTo;
        return true;
    }
    return start(Request::RcptTo, Step::RcptTo, "RCPT TO:<" + trimmed(m_recipient) + ">");
}

bool SmtpClient::data() {
    return start(Request::Data, Step::DataCommand, "DATA");
}

bool SmtpClient::quit() {
    return start(Request::Quit, Step::Quit, "QUIT");
}

void SmtpClient::abort() {
    m_step = Step::Idle;
    m_request = Request::None;
    m_socket->abort();
    m_reader.reset();
}

void SmtpClient::send(const std::string& line) {
    const std::string bytes = line + "\r\n";
    m_socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void SmtpClient::readReplies() {
    const QByteArray bytes = m_socket->readAll();
    m_reader.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    for (const std::string& line : m_reader.takeLines())
        emit response(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
    if (m_reader.failed()) {
        // A server that breaks the protocol gets no more commands.
        m_socket->abort();
        finish(500);
        return;
    }
    while (m_reader.hasReply() && m_step != Step::Idle)
        reply(m_reader.next());
}

void SmtpClient::reply(const SmtpReply& r) {
    switch (m_step) {
    case Step::Greeting:
        if (r.code != 220) return finish(r.code);
        m_step = Step::Helo;
        send("HELO " + (m_signOn.isEmpty() ? QHostInfo::localHostName() : m_signOn).toStdString());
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
        options.messageId = makeMessageId(domainOf(m_from));
        options.eightBitMime = m_eightBitMime;
        const std::string text = wireText(m_message, options);
        m_socket->write(text.data(), static_cast<qint64>(text.size()));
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
    const Request done = m_request;
    m_step = Step::Idle;
    m_request = Request::None;
    emit requestDone(done, error);
}

void SmtpClient::socketError() {
    // A close after QUIT is the end of the conversation, not a failure.
    if (m_step == Step::Idle) return;
    const int error = socketErrorNumber(m_socket->error());
    m_socket->abort();
    finish(error);
}

}  // namespace norvale::delivery
