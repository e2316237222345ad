#include "delivery/dns_mx_client.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QNetworkProxy>
#include <QUdpSocket>

namespace norvale::delivery {
namespace {

// Whatever arrives at once is read in batches of this many; readyRead
// comes again for the rest, so a flood of strays cannot hold the loop.
constexpr int kMaxDatagramsPerRead = 16;
constexpr qint64 kMaxDatagramSize = 65535;
// resolv.conf is a few lines; anything longer is not one.
constexpr qint64 kMaxResolvConfSize = 64 * 1024;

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
}

void DnsMxClient::setServer(const QHostAddress& address, quint16 port) {
    m_serverAddress = address;
    m_serverPort = port;
}

bool DnsMxClient::lookup(std::string_view domain) {
    abort();
    m_answer = DnsAnswer{};
    m_errorString.clear();
    if (m_serverAddress.isNull()) {
        m_errorString = QStringLiteral("DNS: no server address");
        return false;
    }
    m_id = static_cast<quint16>(QRandomGenerator::system()->generate());
    const DnsQuery query = buildMxQuery(domain, m_id);
    if (!query.ok()) {
        m_errorString = QString::fromStdString(query.error);
        return false;
    }
    // A fresh socket per query: a fresh source port, and a late answer to
    // an earlier query has nowhere to arrive.
    auto socket = std::make_unique<QUdpSocket>();
    // Straight to the DNS server: no proxy look-up for every query.
    socket->setProxy(QNetworkProxy::NoProxy);
    if (!socket->bind(localAddressFor(m_serverAddress), 0)) {
        m_errorString = socket->errorString();
        return false;
    }
    const auto size = static_cast<qint64>(query.bytes.size());
    if (socket->writeDatagram(query.bytes.data(), size, m_serverAddress, m_serverPort) != size) {
        m_errorString = socket->errorString();
        return false;
    }
    // Connected only now, so that a failed send above reports through the
    // return value and not through a signal.
    connect(socket.get(), &QUdpSocket::readyRead, this, &DnsMxClient::readDatagrams);
    connect(socket.get(), &QUdpSocket::errorOccurred, this, &DnsMxClient::socketFailed);
    m_socket = std::move(socket);
    m_domain.assign(domain);
    m_busy = true;
    return true;
}

void DnsMxClient::abort() {
    ++m_generation;
    if (m_busy) m_answer = DnsAnswer{};
    m_busy = false;
    dropSocket();
}

void DnsMxClient::readDatagrams() {
    for (int i = 0; i < kMaxDatagramsPerRead && m_socket && m_socket->hasPendingDatagrams(); ++i) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram(kMaxDatagramSize);
        if (!datagram.isValid()) break;
        if (datagram.senderPort() != m_serverPort ||
            !datagram.senderAddress().isEqual(m_serverAddress, QHostAddress::ConvertV4MappedToIPv4))
            continue;
        const QByteArray data = datagram.data();
        const std::string_view packet(data.constData(), static_cast<std::size_t>(data.size()));
        // Not even our id: somebody else's traffic, not a broken answer.
        if (packet.size() < 2 ||
            static_cast<quint16>(static_cast<unsigned char>(packet[0]) << 8 |
                                 static_cast<unsigned char>(packet[1])) != m_id)
            continue;
        DnsParseResult parsed = parseDnsAnswer(packet, m_id);
        if (!parsed.ok()) {
            m_errorString = QString::fromStdString(parsed.error);
            finish(kBadAnswer);
            return;
        }
        const DnsAnswer& answer = parsed.answer;
        if (answer.questionName &&
            (!sameDnsName(*answer.questionName, m_domain) || answer.questionType != kDnsTypeMx ||
             answer.questionClass != kDnsClassIn))
            continue;  // our id, another question: a guess, not our answer
        m_answer = std::move(parsed.answer);
        finish(m_answer.rcode);
        return;
    }
}

void DnsMxClient::socketFailed() {
    if (!m_socket) return;
    m_errorString = m_socket->errorString();
    finish(kSocketErrorBase + static_cast<int>(m_socket->error()));
}

void DnsMxClient::finish(int error) {
    // We are inside a signal of the socket: it is silenced and closed here
    // but deleted only in the queued call, and the signal goes out from the
    // event loop, where its slot may delete this client.
    m_socket->disconnect(this);
    m_socket->close();
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, error] {
            if (generation != m_generation) return;  // aborted or replaced meanwhile
            m_busy = false;
            m_socket.reset();
            emit finished(error);
        },
        Qt::QueuedConnection);
}

void DnsMxClient::dropSocket() {
    if (!m_socket) return;
    m_socket->disconnect(this);
    m_socket->close();
    m_socket.reset();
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
