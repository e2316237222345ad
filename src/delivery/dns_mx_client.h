// An asynchronous DNS lookup over UDP: MX records for the direct mailer,
// TXT records for the route check. One query to one server, one finished()
// signal with the parsed answer.
//
// Each lookup() sends a single query with a fresh random id, and accepts
// only a datagram from the server's address and port that carries that id
// and, when it repeats the question, the domain and type asked. Anything
// else, a late answer to an earlier query among it, is ignored, so a stray
// or forged datagram cannot end the lookup. The socket serves a number of
// lookups in turn (a mailing asks one per recipient, and a socket is dear
// to make) and is then replaced, so the source port still changes; it is
// also replaced when the server's kind of address changes or after a
// failure. There is no time-out here: the caller's watchdog decides when a
// server has been silent too long, and then calls abort() or lookup()
// again (perhaps at another server). A refused port stays silent too,
// rather than failing early, so the watchdog's turn to the next server
// covers it.
//
// finished() is always delivered from the event loop (as the answer is
// read), never from inside lookup() or abort(); after abort(), a new
// lookup() or the destructor, nothing more is emitted for the lookup in
// hand. A slot of finished() may start the next lookup or delete the
// client.
//
// QtCore + QtNetwork; lives on and is used from one thread with an event
// loop (the main thread). Owns its socket.
#pragma once

#include "delivery/dns_message.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QUdpSocket;

namespace norvale::delivery {

class DnsMxClient : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 53;
    // Error numbers of finished(): 0 when the server answered NOERROR; 1 to
    // 15 when it answered with that RCODE (3: the name does not exist); or:
    static constexpr int kBadAnswer = 100;         // an answer with our id that does not parse
    static constexpr int kSocketErrorBase = 1000;  // + QAbstractSocket::SocketError

    explicit DnsMxClient(QObject* parent = nullptr);
    ~DnsMxClient() override;

    // The server asked by the next lookup().
    void setServer(const QHostAddress& address, quint16 port = kDefaultPort);
    QHostAddress serverAddress() const { return m_serverAddress; }
    quint16 serverPort() const { return m_serverPort; }

    // Sends the query for the `type` records (kDnsTypeMx or kDnsTypeTxt)
    // of `domain` (bytes as they go on the wire), dropping any lookup in
    // hand. False when nothing was sent (no server, a name or type
    // buildQuery() refuses, a socket that cannot bind or send); then no
    // signal follows and errorString() says why.
    bool lookup(std::string_view domain, std::uint16_t type = kDnsTypeMx);
    // Drops the lookup in hand, if any; no signal follows.
    void abort();
    // A query is out and its finished() has not been delivered yet.
    bool isBusy() const { return m_busy; }

    // The answer of the last finished lookup: filled for error 0 and for
    // RCODE errors, empty otherwise.
    const DnsAnswer& answer() const { return m_answer; }
    // Why the last lookup() or finished lookup failed; empty after success.
    QString errorString() const { return m_errorString; }

signals:
    void finished(int error);

private:
    bool openSocket();
    void readDatagrams();
    void readPending();
    void finish(int error);
    void dropSocket();

    QHostAddress m_serverAddress;
    quint16 m_serverPort = kDefaultPort;
    // Owned. Not deleted from inside its own signal (an answer's slot may
    // delete this client or start a lookup that replaces the socket): then
    // it goes with deleteLater().
    QUdpSocket* m_socket = nullptr;
    int m_inSocketSignal = 0;  // how deep in its readyRead we are
    QHostAddress m_socketAddress;  // where m_socket is bound
    int m_socketQueries = 0;       // queries sent from it
    std::vector<char> m_buffer;    // one datagram, as large as they come
    std::string m_domain;
    std::uint16_t m_type = kDnsTypeMx;
    quint16 m_id = 0;
    bool m_busy = false;
    DnsAnswer m_answer;
    QString m_errorString;
};

// The addresses of the "nameserver" lines of a resolv.conf file, in file
// order; lines that are not valid addresses are skipped. Empty when the
// file cannot be read.
QStringList systemDnsServers(const QString& resolvConfPath = QStringLiteral("/etc/resolv.conf"));

}  // namespace norvale::delivery
