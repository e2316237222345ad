#include "shell/instance_guard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace norvale::shell {

namespace {

// The whole conversation: the new copy sends kRaiseRequest, the running copy
// answers kRaiseReply and closes.
constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaiseReply[] = "ok\n";
// Longest line either side reads; anything longer is not ours.
constexpr qint64 kMaxLineLength = 64;
// A peer that connects and says nothing is dropped after this long.
constexpr int kIdleConnectionMs = 5000;
// Pause between connection attempts while the running copy starts listening.
constexpr unsigned long kConnectRetryMs = 50;

QString defaultDirectory() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

// Answers one connection: a raise request is confirmed and reported through
// `onRaise`; anything else is dropped without an answer.
void serveConnection(QLocalSocket* socket, const std::function<void()>& onRaise) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kIdleConnectionMs, socket, [socket] { socket->abort(); });
    auto handle = [socket, onRaise] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxLineLength) socket->abort();
            return;
        }
        // One line per connection; whatever follows it is ignored.
        QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
        if (socket->readLine(kMaxLineLength + 1) != kRaiseRequest) {
            socket->abort();
            return;
        }
        socket->write(kRaiseReply);
        socket->disconnectFromServer();
        onRaise();
    };
    QObject::connect(socket, &QLocalSocket::readyRead, socket, handle);
    if (socket->bytesAvailable() > 0) handle();
}

}  // namespace

InstanceGuard::InstanceGuard(QString directory, QString name, QObject* parent) : QObject(parent) {
    if (directory.isEmpty()) directory = defaultDirectory();
    const QString base = QDir(directory).filePath(name);
    m_lockPath = base + QLatin1String(".lock");
    m_socketPath = base + QLatin1String(".socket");
}

InstanceGuard::~InstanceGuard() {
    // Stop listening (which removes the socket file) while the lock is still
    // held, so that a copy taking over next cannot lose its fresh socket.
    delete m_server;
    m_server = nullptr;
    m_lock.reset();
}

bool InstanceGuard::acquire() {
    if (m_lock && m_lock->isLocked()) return true;

    QDir().mkpath(QFileInfo(m_lockPath).absolutePath());
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // Never stale by age: only a lock whose owner process is gone is taken over.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        const QLockFile::LockError error = m_lock->error();
        m_lock.reset();
        // Only a lock held by another copy means one is running. When the
        // lock cannot be made at all, refusing to start would lock the user
        // out of the program, so this copy runs unguarded.
        return error != QLockFile::LockFailedError;
    }

    // Holding the lock, any socket file left behind belongs to a dead copy.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            // Queued, so that whatever the receiver does runs after the
            // connection is dealt with.
            serveConnection(socket, [this] {
                QMetaObject::invokeMethod(
                    this, [this] { emit raiseRequested(); }, Qt::QueuedConnection);
            });
        }
    });
    // A copy that cannot listen still runs; it just cannot be raised.
    m_server->listen(m_socketPath);
    return true;
}

bool InstanceGuard::askRunningCopyToRaise(int timeoutMs) {
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    QLocalSocket socket;
    // The running copy may hold the lock but not listen yet: keep trying.
    for (;;) {
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(int(deadline.remainingTime()))) break;
        socket.abort();
        if (deadline.remainingTime() <= qint64(kConnectRetryMs)) return false;
        QThread::msleep(kConnectRetryMs);
    }

    socket.write(kRaiseRequest);
    socket.flush();
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > kMaxLineLength || deadline.hasExpired()) return false;
        if (!socket.waitForReadyRead(int(deadline.remainingTime())) && !socket.canReadLine()) {
            return false;
        }
    }
    return socket.readLine(kMaxLineLength + 1) == kRaiseReply;
}

}  // namespace norvale::shell
