// A real Postfix relay for tests, on 127.0.0.1 and a free port, from a
// private configuration in a temporary directory: its own queue, data
// directory and log file, STARTTLS on a certificate made for the run, and
// every address of kRelayDomain it is given delivered into a Maildir of
// its own by virtual(8) as "nobody". Nothing leaves it: any other
// destination goes to the error transport. The master runs in the
// foreground under timeout(1), so it cannot outlive a test that dies, and
// stops with its object; a system Postfix, running or not, is not touched.
//
// Postfix's master and `postfix check` run only as root.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace norvale::delivery::peers {

inline constexpr char kRelayDomain[] = "news.test";

class PostfixRelay {
public:
    ~PostfixRelay();

    // Why no relay can run here (not root, Postfix not installed, a
    // temporary directory its daemons cannot enter); empty when one can.
    static QString unavailable();

    // Configures and starts the relay for `mailboxes` (addresses at
    // kRelayDomain) with `extraMainCf` appended to main.cf and
    // `extraMasterCf` to master.cf. Empty once it listens, else what
    // failed, with Postfix's log.
    QString start(const QStringList& mailboxes, const QString& extraMainCf = {},
                  const QString& extraMasterCf = {});

    quint16 port() const { return m_port; }
    // The certificate STARTTLS presents (PEM), made out to 127.0.0.1.
    QString certificateFile() const { return m_dir.filePath("cert.pem"); }
    QString configDirectory() const { return m_dir.filePath("conf"); }

    // The files delivered to `address`'s Maildir, in new/ and cur/.
    QStringList delivered(const QString& address) const;
    // Messages delivered to all mailboxes.
    int deliveredCount() const;
    // Whether no message waits in the queue (accepted and not yet
    // delivered, or deferred).
    bool queueEmpty() const;
    // Postfix's log of this run.
    QString log() const;
    // What `postconf -n` warns about the configuration (unknown or unused
    // parameters); empty when Postfix takes every line.
    QString configWarnings() const;

private:
    QString writeConfiguration(const QStringList& mailboxes, const QString& extraMainCf,
                               const QString& extraMasterCf);
    void stop();

    QTemporaryDir m_dir;
    QProcess m_master;
    quint16 m_port = 0;
};

}  // namespace norvale::delivery::peers
