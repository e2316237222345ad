#include "delivery/dns_mx_client.h"

#include <QFile>
#include <QNetworkProxy>
#include <QPointer>
#include <QRandomGenerator>
#include <QUdpSocket>

namespace norvale::delivery {
namespace {

// Whatever arrives at once is read in batches of this many; readyRead
// comes again for the rest, so a flood of strays cannot hold the loop.
constexpr int kMaxDatagramsPerRead = 16;
constexpr std::size_t kMaxDatagramSize = 65535;
// resolv.conf is a few lines; anything longer is not one.
constexpr qint64 kMaxResolvConfSize = 64 * 1024;
// Lookups from one socket before the next one (and a new source port):
// enough to make the socket's cost small, few enough that a forger cannot
// count on the port for long.
constexpr int kQueriesPerSocket = 64;

QHostAddress localAddressFor(const QHostAddress& server) {
    const bool v6 = server.protocol() == QAbstractSocket::IPv6Protocol;
    // A server on loopback is answered from loopback: the socket need not
    // be reachable from anywhere else.
    if (server.isLoopback())
        return v6 ? QHostAddress(QHostAddress::LocalHostIPv6)
                  : QHostAddress(QHostAddress::LocalHost);
    return v6 ? QHostAddress(QHostAddress::AnyIPv6) : QHostAddress(QHostAddress::AnyIPv4);
}

}  // namespace

DnsMxClient::DnsMxClient(QObject* parent) : QObject(parent) {}

DnsMxClient::~DnsMxClient() {
    abort();
    dropSocket();
}

void DnsMxClient::setServer(const QHostAddress& address, quint16 port) {
    m_serverAddress = address;
    m_serverPort = port;
}

bool DnsMxClient::openSocket() {
    const QHostAddress local = localAddressFor(m_serverAddress);
    if (m_socket && m_socketQueries < kQueriesPerSocket && local == m_socketAddress) return true;
    dropSocket();
    auto socket = std::make_unique<QUdpSocket>();
    // Straight to the DNS server: no proxy look-up for the socket.
    socket->setProxy(QNetworkProxy::NoProxy);
    if (!socket->bind(local, 0)) {
        m_errorString = socket->errorString();
        return false;
    }
    // Failures are seen where the socket is called, not through its
    // errorOccurred signal, which would come from inside those calls.
    connect(socket.get(), &QUdpSocket::readyRead, this, &DnsMxClient::readDatagrams);
    m_socket = socket.release();
    m_socketAddress = local;
    m_socketQueries = 0;
    return true;
}

bool DnsMxClient::lookup(std::string_view domain, std::uint16_t type) {
    abort();
    m_answer = DnsAnswer{};
    m_errorString.clear();
    if (m_serverAddress.isNull()) {
        m_errorString = QStringLiteral("DNS: no server address");
        return false;
    }
    m_id = static_cast<quint16>(QRandomGenerator::system()->generate());
    const DnsQuery query = buildQuery(domain, type, m_id);
    if (!query.ok()) {
        m_errorString = QString::fromStdString(query.error);
        return false;
    }
    if (!openSocket()) return false;
    ++m_socketQueries;
    const auto size = static_cast<qint64>(query.bytes.size());
    if (m_socket->writeDatagram(query.bytes.data(), size, m_serverAddress, m_serverPort) != size) {
        m_errorString = m_socket->errorString();
        // A socket that failed is not asked again.
        dropSocket();
        return false;
    }
    m_domain.assign(domain);
    m_type = type;
    m_busy = true;
    return true;
}

void DnsMxClient::abort() {
    if (m_busy) m_answer = DnsAnswer{};
    m_busy = false;
}

void DnsMxClient::readDatagrams() {
    // finished() goes out from here, and its slot may delete this client or
    // replace the socket: meanwhile the socket is only let go later.
    const QPointer<DnsMxClient> alive(this);
    ++m_inSocketSignal;
    readPending();
    if (alive) --m_inSocketSignal;
}

void DnsMxClient::readPending() {
    if (m_buffer.empty()) m_buffer.resize(kMaxDatagramSize);
    // Every datagram is read, a late one too: the socket tells of the next
    // only once this one is taken.
    for (int i = 0; i < kMaxDatagramsPerRead && m_socket && m_socket->hasPendingDatagrams(); ++i) {
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 got = m_socket->readDatagram(m_buffer.data(), kMaxDatagramSize, &sender,
                                                  &senderPort);
        if (got < 0) {
            const QAbstractSocket::SocketError error = m_socket->error();
            // A port that refuses stays silent, like a server that does.
            if (error == QAbstractSocket::ConnectionRefusedError ||
                error == QAbstractSocket::TemporaryError)
                continue;
            if (!m_busy) break;
            m_errorString = m_socket->errorString();
            // A socket that failed is not asked again.
            dropSocket();
            return finish(kSocketErrorBase + static_cast<int>(error));
        }
        // Nothing asked: a late answer to a lookup that was dropped.
        if (!m_busy) continue;
        if (senderPort != m_serverPort ||
            !sender.isEqual(m_serverAddress, QHostAddress::ConvertV4MappedToIPv4))
            continue;
        const std::string_view packet(m_buffer.data(), static_cast<std::size_t>(got));
        // Not even our id: somebody else's traffic, not a broken answer.
        if (packet.size() < 2 ||
            static_cast<quint16>(static_cast<unsigned char>(packet[0]) << 8 |
                                 static_cast<unsigned char>(packet[1])) != m_id)
            continue;
        DnsParseResult parsed = parseDnsAnswer(packet, m_id);
        if (!parsed.ok()) {
            m_errorString = QString::fromStdString(parsed.error);
            return finish(kBadAnswer);
        }
        const DnsAnswer& answer = parsed.answer;
        if (answer.questionName &&
            (!sameDnsName(*answer.questionName, m_domain) || answer.questionType != m_type ||
             answer.questionClass != kDnsClassIn))
            continue;  // our id, another question: a guess, not our answer
        m_answer = std::move(parsed.answer);
        return finish(m_answer.rcode);
    }
}

void DnsMxClient::finish(int error) {
    // Called from the socket's readyRead, in the event loop; nothing here
    // touches the client after the signal.
    m_busy = false;
    emit finished(error);
}

void DnsMxClient::dropSocket() {
    if (!m_socket) return;
    m_socket->disconnect(this);
    m_socket->close();
    if (m_inSocketSignal > 0)
        m_socket->deleteLater();
    else
        delete m_socket;
    m_socket = nullptr;
}

QStringList systemDnsServers(const QString& resolvConfPath) {
    QFile file(resolvConfPath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray content = file.read(kMaxResolvConfSize);
    QStringList servers;
    for (const QByteArray& rawLine : content.split('\n')) {
        const QByteArray line = rawLine.simplified();
        if (line.startsWith('#') || line.startsWith(';')) continue;
        const QList<QByteArray> words = line.split(' ');
        if (words.size() < 2 || words[0] != "nameserver") continue;
        const QString address = QString::fromLatin1(words[1]);
        if (QHostAddress(address).isNull()) continue;
        servers.append(address);
    }
    return servers;
}

}  // namespace norvale::delivery
