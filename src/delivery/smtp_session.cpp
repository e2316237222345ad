#include "delivery/smtp_session.h"

#include <QHostInfo>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>
#include <cctype>
#include <ctime>

namespace norvale::delivery {
namespace {

constexpr quint16 kImplicitTlsPort = 465;

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string base64(const QString& text) {
    return text.toUtf8().toBase64().toStdString();
}

}  // namespace

SmtpSession::SmtpSession(ServerSettings settings)
    : m_settings(std::move(settings)), m_socket(std::make_unique<QSslSocket>()) {
    // Mail goes straight to the server: no proxy look-up per connection.
    m_socket->setProxy(QNetworkProxy::NoProxy);
}

void SmtpSession::prepareTls() {
    // The system's authorities are read once, and only for encryption.
    static const QList<QSslCertificate> kSystemAuthorities =
        QSslConfiguration::defaultConfiguration().caCertificates();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(kSystemAuthorities + m_settings.extraAuthorities);
    m_socket->setSslConfiguration(tls);
}

SmtpSession::~SmtpSession() {
    m_socket->abort();
}

bool SmtpSession::encrypted() const {
    return m_socket->isEncrypted();
}

bool SmtpSession::offers(const std::string& extension) const {
    return std::find(m_extensions.begin(), m_extensions.end(), upper(extension)) != m_extensions.end();
}

SmtpReply SmtpSession::readReply(const char* step) {
    while (!m_reader.hasReply()) {
        if (m_reader.failed()) throw SmtpError(std::string(step) + ": " + m_reader.error(), 0);
        if (!m_socket->waitForReadyRead(m_settings.timeOutMs))
            throw SmtpError(std::string(step) + ": " +
                                (m_socket->error() == QAbstractSocket::SocketTimeoutError
                                     ? std::string("no reply from the server")
                                     : m_socket->errorString().toStdString()),
                            0);
        const QByteArray bytes = m_socket->readAll();
        m_reader.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        m_reader.takeLines();
    }
    return m_reader.next();
}

SmtpReply SmtpSession::command(const std::string& line, std::initializer_list<int> accepted,
                               const char* step) {
    const std::string bytes = line + "\r\n";
    m_socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
    SmtpReply reply = readReply(step);
    if (std::find(accepted.begin(), accepted.end(), reply.code) == accepted.end())
        throw SmtpError(std::string(step) + " refused: " + std::to_string(reply.code) + " " +
                            (reply.lines.empty() ? std::string() : reply.lines.back()),
                        reply.code);
    return reply;
}

void SmtpSession::connectToServer() {
    m_reader.reset();
    if (m_settings.port == kImplicitTlsPort) {
        prepareTls();
        m_socket->connectToHostEncrypted(m_settings.host, m_settings.port);
        if (!m_socket->waitForEncrypted(m_settings.timeOutMs))
            throw SmtpError("TLS connection to " + m_settings.host.toStdString() + " failed: " +
                                m_socket->errorString().toStdString(),
                            0);
    } else {
        m_socket->connectToHost(m_settings.host, m_settings.port);
        if (!m_socket->waitForConnected(m_settings.timeOutMs))
            throw SmtpError("Connection to " + m_settings.host.toStdString() + " failed: " +
                                m_socket->errorString().toStdString(),
                            0);
    }
    // Commands are small and each waits for its reply: no Nagle delays.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const SmtpReply greeting = readReply("Greeting");
    if (greeting.code != 220)
        throw SmtpError("Greeting refused: " + std::to_string(greeting.code), greeting.code);
    hello();
    if (!encrypted() && offers("STARTTLS")) {
        startTls();
        hello();  // what the server offers may change once encrypted
    }
}

void SmtpSession::hello() {
    const std::string name =
        (m_settings.signOn.isEmpty() ? QHostInfo::localHostName() : m_settings.signOn).toStdString();
    m_extensions.clear();
    try {
        const SmtpReply reply = command("EHLO " + name, {250}, "EHLO");
        for (std::size_t i = 1; i < reply.lines.size(); ++i) {
            const std::string& line = reply.lines[i];
            m_extensions.push_back(upper(line.substr(0, line.find(' '))));
            if (upper(line).starts_with("AUTH")) m_extensions.push_back(upper(line));
        }
    } catch (const SmtpError& e) {
        if (e.code() == 0) throw;
        command("HELO " + name, {250}, "HELO");
    }
}

void SmtpSession::startTls() {
    command("STARTTLS", {220}, "STARTTLS");
    prepareTls();
    m_socket->startClientEncryption();
    if (!m_socket->waitForEncrypted(m_settings.timeOutMs))
        throw SmtpError("TLS with " + m_settings.host.toStdString() + " failed: " +
                            m_socket->errorString().toStdString(),
                        0);
    m_reader.reset();
}

void SmtpSession::logIn() {
    if (m_loggedIn || !m_settings.authenticate) return;
    // The server's prompts are not read: some servers word them oddly.
    command("AUTH LOGIN", {334}, "AUTH LOGIN");
    command(base64(m_settings.account), {334}, "Account name");
    command(base64(m_settings.password), {235}, "Password");
    m_loggedIn = true;
}

void SmtpSession::sendMessage(const std::string& from, const std::string& recipient,
                              const MailMessage& message) {
    if (holdsLineBreak(from) || holdsLineBreak(recipient))
        throw SmtpError("An address holds a line break", 501);
    command("RSET", {250}, "RSET");
    logIn();
    command("MAIL FROM:<" + from + ">", {250}, "MAIL FROM");
    command("RCPT TO:<" + recipient + ">", {250, 251}, "RCPT TO");
    command("DATA", {354}, "DATA");
    WireOptions options;
    options.date = std::time(nullptr);
    options.messageId = makeMessageId(domainOf(from));
    options.eightBitMime = offers("8BITMIME");
    const std::string text = wireText(message, options);
    m_socket->write(text.data(), static_cast<qint64>(text.size()));
    const SmtpReply reply = readReply("Message");
    if (reply.code != 250)
        throw SmtpError("Message refused: " + std::to_string(reply.code), reply.code);
}

void SmtpSession::quit() {
    try {
        command("QUIT", {221}, "QUIT");
    } catch (const SmtpError&) {
        // Leaving is all that is left to do.
    }
    m_socket->disconnectFromHost();
}

}  // namespace norvale::delivery
