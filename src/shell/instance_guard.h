// One running copy per user. The first copy holds a lock file in the user's
// runtime directory and listens on a local socket beside it; a second copy
// finds the lock taken, asks the first to raise its window, and ends.
//
// A lock left by a crashed copy is taken over (the lock file records the
// owner's process id). Used from the window thread.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace norvale::shell {

inline constexpr const char* kInstanceName = "Norvale67HFS";

class InstanceGuard : public QObject {
    Q_OBJECT
public:
    // `directory` holds the lock and the socket; empty means the user's
    // runtime directory (XDG_RUNTIME_DIR), or the temporary directory.
    explicit InstanceGuard(QString directory = {}, QString name = kInstanceName,
                           QObject* parent = nullptr);
    ~InstanceGuard() override;

    // True when this is the only copy; it then holds the lock until destroyed
    // and emits raiseRequested() whenever another copy starts.
    bool acquire();

    // Asks the running copy to raise its window; false when it did not
    // answer within the time-out.
    bool askRunningCopyToRaise(int timeoutMs = 2000);

signals:
    void raiseRequested();

private:
    QString m_lockPath;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

}  // namespace norvale::shell
