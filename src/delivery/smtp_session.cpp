#include "delivery/smtp_session.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <mutex>
#include <optional>
#include <vector>

namespace norvale::delivery {
namespace {

constexpr quint16 kImplicitTlsPort = 465;
// Replies are short; the socket keeps what does not fit for the next read.
// (Small, as a thread that starts for one message touches every page of
// its stack that it uses.)
constexpr std::size_t kReadChunk = 2048;

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string base64(const QString& text) {
    return text.toUtf8().toBase64().toStdString();
}

// The Date header value of `now`, made once a second for all sessions
// rather than by each of them.
std::string dateValueOf(std::time_t now) {
    static std::mutex lock;
    static std::time_t second = -1;
    static std::string value;
    const std::lock_guard<std::mutex> guard(lock);
    if (now != second) {
        value = dateHeaderValue(now);
        second = now;
    }
    return value;
}

// How long a wait lasts before the gate is looked at again.
constexpr int kGateTurnMs = 100;

// A refusal of a step: for good when a 5xx refuses the recipient; blocked
// when it refuses this client, the sender or the login, whatever the
// recipient; deferred otherwise.
SmtpError refusal(const char* step, const SmtpReply& reply, bool aboutRecipient = false) {
    const std::string text = reply.lines.empty() ? std::string() : reply.lines.back();
    DeliveryOutcome outcome = DeliveryOutcome::Deferred;
    if (reply.code >= 500 && reply.code < 600) {
        outcome = !aboutRecipient || refusesSender(reply.code, text) ? DeliveryOutcome::Blocked
                                                                    : DeliveryOutcome::Failed;
    }
    return SmtpError(std::string(step) + " refused: " + std::to_string(reply.code) + " " + text,
                     reply.code, outcome, std::to_string(reply.code) + " " + text);
}

}  // namespace

SmtpSession::SmtpSession(ServerSettings settings, ConversationGate* gate)
    : m_settings(std::move(settings)), m_gate(gate), m_socket(std::make_unique<QSslSocket>()) {
    // Mail goes straight to the server: no proxy look-up per connection.
    m_socket->setProxy(QNetworkProxy::NoProxy);
}

SmtpSession::~SmtpSession() {
    close();
}

void SmtpSession::close() {
    if (m_socket->state() != QAbstractSocket::UnconnectedState) m_socket->abort();
}

void SmtpSession::prepareTls() {
    // The system's authorities are read once, and only for encryption.
    static const QList<QSslCertificate> kSystemAuthorities =
        QSslConfiguration::defaultConfiguration().caCertificates();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(kSystemAuthorities + m_settings.extraAuthorities);
    if (!m_settings.verifyCertificate) tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_socket->setSslConfiguration(tls);
}

bool SmtpSession::usable() const {
    return m_socket->state() == QAbstractSocket::ConnectedState && !m_reader.failed();
}

bool SmtpSession::encrypted() const {
    return m_socket->isEncrypted();
}

bool SmtpSession::offers(const std::string& extension) const {
    return std::find(m_extensions.begin(), m_extensions.end(), upper(extension)) != m_extensions.end();
}

template <typename Wait>
bool SmtpSession::waitFor(Wait ready, int waitMs) {
    if (!m_gate) return ready(waitMs);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        throwIfCancelled();
        const qint64 left = waitMs - waited.elapsed();
        if (left <= 0) return false;
        if (ready(static_cast<int>(std::min<qint64>(left, kGateTurnMs)))) return true;
        // A wait that ends at once without success is a failure, not a turn.
        if (m_socket->error() != QAbstractSocket::SocketTimeoutError &&
            m_socket->error() != QAbstractSocket::UnknownSocketError)
            return false;
    }
}

void SmtpSession::throwIfCancelled() const {
    if (m_gate && m_gate->cancelled()) throw SmtpCancelled();
}

SmtpReply SmtpSession::readReply(const char* step, int waitMs) {
    while (!m_reader.hasReply()) {
        if (m_reader.failed()) throw SmtpError(std::string(step) + ": " + m_reader.error(), 0);
        receive(step, waitMs);
        m_reader.takeLines();
    }
    return m_reader.next();
}

void SmtpSession::receive(const char* step, int waitMs) {
    // Closed, by a failed write or by us after a refusal: no reply can come.
    if (m_socket->state() == QAbstractSocket::UnconnectedState && m_socket->bytesAvailable() == 0)
        throw SmtpError(std::string(step) + ": " +
                            (m_socket->error() == QAbstractSocket::UnknownSocketError
                                 ? std::string("not connected")
                                 : m_socket->errorString().toStdString()),
                        0)
            .setSocketError(m_socket->error() == QAbstractSocket::UnknownSocketError
                                ? QAbstractSocket::RemoteHostClosedError
                                : m_socket->error());
    if (m_socket->bytesAvailable() == 0 &&
        !waitFor([this](int ms) { return m_socket->waitForReadyRead(ms); }, waitMs))
        throw SmtpError(std::string(step) + ": " +
                            (m_socket->error() == QAbstractSocket::SocketTimeoutError
                                 ? std::string("no reply from the server")
                                 : m_socket->errorString().toStdString()),
                        0)
            .setSocketError(m_socket->error());
    // Read into one buffer rather than a new QByteArray each time.
    char buffer[kReadChunk];
    for (;;) {
        const qint64 got = m_socket->read(buffer, sizeof buffer);
        if (got <= 0) return;
        m_reader.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        if (m_reader.failed()) return;
    }
}

void SmtpSession::write(const std::string& bytes) {
    throwIfCancelled();
    m_socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
    // Out now: else the wait for the reply first waits for room to write.
    // A failure here shows in that wait.
    m_socket->flush();
}

SmtpReply SmtpSession::command(const std::string& line, std::initializer_list<int> accepted,
                               const char* step, int waitMs) {
    write(line + "\r\n");
    SmtpReply reply = readReply(step, waitMs);
    if (std::find(accepted.begin(), accepted.end(), reply.code) == accepted.end())
        throw refusal(step, reply);
    return reply;
}

void SmtpSession::commands(const std::vector<Command>& group) {
    const auto waitOf = [this](const Command& c) {
        return c.line == "DATA" ? m_settings.timeouts.dataCommandMs : m_settings.timeouts.commandMs;
    };
    if (group.size() < 2 || !offers("PIPELINING")) {
        for (const Command& c : group) {
            write(c.line + "\r\n");
            const SmtpReply reply = readReply(c.step, waitOf(c));
            if (reply.code != c.accepted && reply.code != c.alsoAccepted)
                throw refusal(c.step, reply, c.aboutRecipient);
        }
        return;
    }
    // The server takes the group in one write (RFC 2920) and answers each
    // command in turn: one round trip instead of one per command.
    std::string bytes;
    for (const Command& c : group) {
        bytes += c.line;
        bytes += "\r\n";
    }
    write(bytes);
    std::optional<SmtpError> failure;
    for (const Command& c : group) {
        if (!failure) {
            const SmtpReply reply = readReply(c.step, waitOf(c));
            if (reply.code != c.accepted && reply.code != c.alsoAccepted)
                failure = refusal(c.step, reply, c.aboutRecipient);
            continue;
        }
        // The rest of the group is answered too: read off, so that the
        // session stays in step with the server for its next message.
        try {
            if (readReply(c.step, waitOf(c)).code == 354) {
                // DATA taken after a refusal: no message may follow.
                close();
                break;
            }
        } catch (const SmtpCancelled&) {
            throw;
        } catch (const SmtpError&) {
            break;  // the first refusal is what counts
        }
    }
    if (failure) throw *failure;
}

void SmtpSession::connectToServer() {
    m_reader.reset();
    close();
    if (m_settings.port == kImplicitTlsPort) {
        prepareTls();
        m_socket->connectToHostEncrypted(m_settings.host, m_settings.port);
        awaitEncryption("TLS connection to");
    } else {
        m_socket->connectToHost(m_settings.host, m_settings.port);
        if (!waitFor([this](int ms) { return m_socket->waitForConnected(ms); },
                     m_settings.timeouts.connectMs))
            throw SmtpError("Connection to " + m_settings.host.toStdString() + " failed: " +
                                m_socket->errorString().toStdString(),
                            0)
                .setSocketError(m_socket->error());
    }
    // Commands are small and each waits for its reply: no Nagle delays.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const SmtpReply greeting = readReply("Greeting", m_settings.timeouts.greetingMs);
    if (greeting.code != 220) throw refusal("Greeting", greeting);
    hello();
    if (!encrypted() && m_settings.useStartTls && offers("STARTTLS")) {
        startTls();
        hello();  // what the server offers may change once encrypted
    }
}

void SmtpSession::hello() {
    const std::string name = m_settings.signOn.isEmpty()
                                 ? greetingName(m_socket->localAddress().toString().toStdString())
                                 : m_settings.signOn.toStdString();
    m_extensions.clear();
    try {
        const SmtpReply reply = command("EHLO " + name, {250}, "EHLO", m_settings.timeouts.commandMs);
        for (std::size_t i = 1; i < reply.lines.size(); ++i) {
            const std::string& line = reply.lines[i];
            m_extensions.push_back(upper(line.substr(0, line.find(' '))));
            if (upper(line).starts_with("AUTH")) m_extensions.push_back(upper(line));
        }
    } catch (const SmtpError& e) {
        // Only a server that does not know EHLO (a 5xx) is greeted again.
        if (e.code() < 500 || e.code() >= 600) throw;
        command("HELO " + name, {250}, "HELO", m_settings.timeouts.commandMs);
    }
}

void SmtpSession::startTls() {
    write("STARTTLS\r\n");
    const SmtpReply reply = readReply("STARTTLS", m_settings.timeouts.commandMs);
    if (reply.code != 220)
        throw TlsFailed("STARTTLS refused: " + std::to_string(reply.code) + " " +
                        (reply.lines.empty() ? std::string() : reply.lines.back()));
    // Whatever came in clear after the go-ahead is dropped, not taken as
    // said under encryption.
    m_reader.reset();
    prepareTls();
    // The certificate is checked against the host name the socket was
    // given in connectToHost().
    m_socket->startClientEncryption();
    awaitEncryption("TLS with");
}

void SmtpSession::awaitEncryption(const char* what) {
    if (waitFor([this](int ms) { return m_socket->waitForEncrypted(ms); },
                m_settings.timeouts.connectMs))
        return;
    const QList<QSslError> errors = m_socket->sslHandshakeErrors();
    if (errors.isEmpty())
        throw TlsFailed(std::string(what) + " " + m_settings.host.toStdString() + " failed: " +
                        m_socket->errorString().toStdString());
    // Which check failed, and for which certificate, so that the user can
    // tell a wrong server name from a certificate the system does not know.
    QStringList checks;
    for (const QSslError& error : errors) checks << error.errorString();
    checks.removeDuplicates();
    const QSslCertificate certificate = errors.front().certificate().isNull()
                                            ? m_socket->peerCertificate()
                                            : errors.front().certificate();
    QString subject = certificate.subjectDisplayName();
    const QStringList names = certificate.subjectAlternativeNames().values();
    if (!names.isEmpty()) subject += " (" + names.join(", ") + ")";
    throw CertificateRefused(
        QStringLiteral("The certificate of the mail server %1, made out to %2, failed the check: %3")
            .arg(m_settings.host, subject.isEmpty() ? QStringLiteral("no name") : subject,
                 checks.join("; "))
            .toStdString());
}

int socketErrorNumber(int qtSocketError) {
    switch (static_cast<QAbstractSocket::SocketError>(qtSocketError)) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10053;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::NetworkError: return 10050;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    default: return 10000 + qtSocketError + 1;
    }
}

PlainLoginRefused::PlainLoginRefused(const QString& host)
    : SmtpError("The mail server " + host.toStdString() +
                    " offers no encrypted connection, so the password was not sent.",
                0) {}

void SmtpSession::logIn() {
    if (m_loggedIn || !m_settings.authenticate) return;
    if (!encrypted() && !m_settings.allowPlainLogin) throw PlainLoginRefused(m_settings.host);
    // What the server offers, PLAIN first (one round trip); a server that
    // names no mechanism is tried with LOGIN.
    const auto offered = [this](const char* mechanism) {
        for (const std::string& extension : m_extensions) {
            if (!extension.starts_with("AUTH ") && !extension.starts_with("AUTH=")) continue;
            std::string rest = " " + extension.substr(5) + " ";
            if (rest.find(" " + std::string(mechanism) + " ") != std::string::npos) return true;
        }
        return false;
    };
    authenticate(offered("PLAIN") ? "PLAIN" : "LOGIN");
    m_loggedIn = true;
}

void SmtpSession::authenticate(const std::string& mechanism) {
    const int waitMs = m_settings.timeouts.commandMs;
    try {
        if (mechanism == "PLAIN") {
            // RFC 4616: no authorisation identity, the account, the password.
            const QByteArray response =
                '\0' + m_settings.account.toUtf8() + '\0' + m_settings.password.toUtf8();
            command("AUTH PLAIN " + response.toBase64().toStdString(), {235}, "AUTH PLAIN", waitMs);
            return;
        }
        // The server's prompts are not read: some servers word them oddly.
        command("AUTH LOGIN", {334}, "AUTH LOGIN", waitMs);
        command(base64(m_settings.account), {334}, "Account name", waitMs);
        command(base64(m_settings.password), {235}, "Password", waitMs);
    } catch (const SmtpCancelled&) {
        throw;
    } catch (const SmtpError& e) {
        if (e.code() == 0) throw;
        throw LoginRefused(e.what(), e.code());
    }
}

std::string SmtpSession::sendMessage(const PreparedMessage& message, const std::string& recipient,
                                     const std::string& recipientName) {
    const std::string& from = message.envelopeFrom();
    if (holdsLineBreak(from) || holdsLineBreak(recipient))
        throw SmtpError("An address holds a line break", 501,
                        holdsLineBreak(recipient) ? DeliveryOutcome::Failed
                                                  : DeliveryOutcome::Blocked);
    std::vector<Command> group;
    group.push_back({"RSET", "RSET", 250});
    if (m_settings.authenticate && !m_loggedIn) {
        // The login is a conversation of its own, not to be sent ahead.
        commands(group);
        group.clear();
        logIn();
    }
    group.push_back({"MAIL FROM:<" + from + ">", "MAIL FROM", 250});
    group.push_back({"RCPT TO:<" + recipient + ">", "RCPT TO", 250, 251, true});
    group.push_back({"DATA", "DATA", 354, -1, true});
    commands(group);
    WireOptions options;
    options.date = std::time(nullptr);
    options.dateValue = dateValueOf(options.date);
    options.messageId = makeMessageId(domainOf(from));
    options.recipientName = recipientName;
    std::string text;
    writeWireText(text, message, recipient, options);
    // The final dot goes in this write: from here on the server may store
    // the message at any moment, so no reply means "maybe delivered".
    if (m_gate && !m_gate->passFinalDot()) throw SmtpCancelled();
    m_socket->write(text.data(), static_cast<qint64>(text.size()));
    m_socket->flush();
    SmtpReply reply;
    try {
        // The message is written in blocks as the server takes them.
        while (m_socket->bytesToWrite() > 0) {
            if (!waitFor([this](int ms) { return m_socket->waitForBytesWritten(ms); },
                         m_settings.timeouts.dataBlockMs))
                throw SmtpError("Message: the server took no more of it", 0);
        }
        reply = readReply("Message", m_settings.timeouts.finalReplyMs);
    } catch (const SmtpCancelled&) {
        throw;
    } catch (const SmtpError& e) {
        throw SmtpError(std::string(kUnconfirmedText) + " (" + e.what() + ")", e.code(),
                        DeliveryOutcome::Unconfirmed);
    }
    if (reply.code != 250) throw refusal("Message", reply, true);
    // The server's own word that it took the message, often with its queue
    // id: what a user quotes to the provider when a message goes missing.
    return std::to_string(reply.code) + (reply.lines.empty() ? "" : " " + reply.lines.back());
}

void SmtpSession::quit() {
    try {
        command("QUIT", {221}, "QUIT", m_settings.timeouts.quitMs);
    } catch (const SmtpError&) {
        // Leaving is all that is left to do.
    }
    m_socket->disconnectFromHost();
}

}  // namespace norvale::delivery
