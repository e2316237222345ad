/*
 * Runs a private Postfix instance as a child process for tests. unavailable() checks whether this
 * host can run one. start() prepares the temporary directory (permissions, conf/queue/vmail and a
 * self-signed certificate) and writes main.cf, master.cf and the mailbox table through
 * writeConfiguration(). It then lets `postfix check` lay out the queue, starts the master under
 * timeout(1) and polls the chosen port until smtpd accepts. The query methods read that same
 * directory (the Maildirs under vmail, the queue subdirectories and the log file), so they give
 * results only after start(). stop(), also run by the destructor, ends the master through the pid
 * that Postfix recorded in its queue.
 */
#include "postfix_relay.h"

#include "mail_peers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpSocket>
#include <QTest>

#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace norvale::delivery::peers {
namespace {

// Absolute paths, so the existence checks in unavailable() and every run() use the same binaries
// whatever PATH holds.
constexpr char kPostfix[] = "/usr/sbin/postfix";
constexpr char kPostconf[] = "/usr/sbin/postconf";
// Seconds the master lives at most, should the test die without stopping it.
constexpr int kLifetimeSeconds = 180;

// Result of run(): ok is true only for a normal exit with code 0; when starting fails or times
// out, output holds a message built here instead of the program's output.
struct Run {
    bool ok = false;
    QString output;  // standard output and error
};

// Runs a program to completion with stdout and stderr merged, allowing 5 s to start and timeoutMs
// to finish; an overrunning program is killed and waited on for up to one more second before the
// failure is returned.
Run run(const QString& program, const QStringList& arguments, int timeoutMs = 60000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) return {false, program + ": " + process.errorString()};
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {false, program + " did not finish within " + QString::number(timeoutMs) + " ms"};
    }
    // A program that ends through a signal, or with a nonzero code, gives ok false while its
    // output is still returned.
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            QString::fromLocal8Bit(process.readAll())};
}

// -h makes postconf print the bare value without "name = "; when postconf fails this returns
// empty, and callers then look for a master at "/master".
QString daemonDirectory() {
    const Run r = run(QString::fromLatin1(kPostconf), {"-h", "daemon_directory"});
    return r.ok ? r.output.trimmed() : QString();
}

// True only if the file opened and every byte of the UTF-8 text was written; WriteOnly truncates,
// so each call replaces the whole file.
bool writeText(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

// A file that cannot be opened and an empty file both give an empty string.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The first directory on the way to `path` that others may not search, or
// empty: Postfix's daemons run as "postfix" and virtual as "nobody".
QString closedDirectoryAbove(const QString& path) {
    // Checks path itself and then each parent, stopping at the root, which is never tested: for
    // "/tmp/x" it tests "/tmp/x", then "/tmp". ExeOther is the search bit for other users.
    for (QDir dir(path); !dir.isRoot(); dir.cdUp()) {
        if (!(QFile::permissions(dir.path()) & QFileDevice::ExeOther)) return dir.path();
    }
    return {};
}

QString localPart(const QString& address) {
    return address.left(address.indexOf('@'));
}

// The services this relay needs, none chrooted (the queue is not laid out
// for a jail); smtpd listens on 127.0.0.1 and `port` only.
QString masterCf(quint16 port) {
    // Rows follow master.cf's columns (service, type, private, unprivileged, chroot, wakeup,
    // maxproc, command); writeConfiguration appends the caller's extraMasterCf after them, so
    // extra transports such as another smtp under a new name can be added.
    return QStringLiteral(
               "127.0.0.1:%1 inet n - n - - smtpd\n"
               "pickup    unix  n - n 60   1 pickup\n"
               "cleanup   unix  n - n -    0 cleanup\n"
               "qmgr      unix  n - n 300  1 qmgr\n"
               "tlsmgr    unix  - - n 1000 1 tlsmgr\n"
               "rewrite   unix  - - n -    - trivial-rewrite\n"
               "bounce    unix  - - n -    0 bounce\n"
               "defer     unix  - - n -    0 bounce\n"
               "trace     unix  - - n -    0 bounce\n"
               "verify    unix  - - n -    1 verify\n"
               "flush     unix  n - n 1000 0 flush\n"
               "proxymap  unix  - - n -    - proxymap\n"
               "smtp      unix  - - n -    - smtp\n"
               "relay     unix  - - n -    - smtp\n"
               "showq     unix  n - n -    - showq\n"
               "error     unix  - - n -    - error\n"
               "retry     unix  - - n -    - error\n"
               "discard   unix  - - n -    - discard\n"
               "virtual   unix  - n n -    - virtual\n"
               "anvil     unix  - - n -    1 anvil\n"
               "scache    unix  - - n -    1 scache\n"
               "postlog   unix-dgram n - n - 1 postlogd\n")
        .arg(port);
}

}  // namespace

// Runs before the members are destroyed, so the master is stopped before m_dir removes the
// directory holding its queue and configuration.
PostfixRelay::~PostfixRelay() {
    stop();
}

// Returns the first problem found and never touches a relay's own directory, so it can be called
// before any PostfixRelay exists; a non-root user with Postfix installed gets the uid message.
QString PostfixRelay::unavailable() {
    if (!QFile::exists(QString::fromLatin1(kPostfix)) ||
        !QFile::exists(QString::fromLatin1(kPostconf)))
        return QStringLiteral("Postfix is not installed (package postfix)");
    const QString master = daemonDirectory() + "/master";
    if (!QFile::exists(master)) return QStringLiteral("Postfix's master is missing: ") + master;
    if (geteuid() != 0)
        return QStringLiteral(
                   "Postfix's master and `postfix check` run only as root, and this "
                   "test runs as uid %1")
            .arg(geteuid());
    if (!getpwnam("nobody"))
        return QStringLiteral("there is no user \"nobody\" to own the mailboxes");
    // QDir::tempPath() is where a default QTemporaryDir such as m_dir is created, so every
    // directory above m_dir must be searchable by others.
    if (const QString closed = closedDirectoryAbove(QDir::tempPath()); !closed.isEmpty())
        return QStringLiteral(
                   "Postfix's daemons could not reach a directory in %1: %2 is closed to "
                   "other users (TMPDIR names a directory they may enter)")
            .arg(QDir::tempPath(), closed);
    return {};
}

QString PostfixRelay::writeConfiguration(const QStringList& mailboxes, const QString& extraMainCf,
                                         const QString& extraMasterCf) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) return QStringLiteral("there is no user \"nobody\" to own the mailboxes");
    const QString base = m_dir.path();
    const QString conf = configDirectory();
    QString table;
    for (const QString& address : mailboxes)
        table += address + ' ' + localPart(address) + "/\n";
    // The log goes to a file of its own, since no syslog may run here. A
    // maillog_file outside maillog_file_prefixes is refused, and without
    // syslog the refusal is never seen: postfix just exits with 1.
    const QString mainCf =
        QStringLiteral(
            "compatibility_level = 3.6\n"
            "queue_directory = %1/queue\n"
            "data_directory = %1/data\n"
            "maillog_file_prefixes = %1\n"
            "maillog_file = %1/postfix.log\n"
            "syslog_name = postfix-norvale-test\n"
            "myhostname = relay.norvale.test\n"
            "mydestination =\n"
            "inet_interfaces = loopback-only\n"
            "inet_protocols = ipv4\n"
            "mynetworks = 127.0.0.0/8\n"
            "smtpd_relay_restrictions = permit_mynetworks, reject_unauth_destination\n"
            "alias_maps =\n"
            "alias_database =\n"
            "virtual_mailbox_domains = %2\n"
            "virtual_mailbox_base = %1/vmail\n"
            "virtual_mailbox_maps = texthash:%3/mailboxes\n"
            "virtual_uid_maps = static:%4\n"
            "virtual_gid_maps = static:%5\n"
            "default_transport = error:5.7.1 this test relay delivers to %2 only\n"
            "relay_transport = $default_transport\n"
            "smtpd_tls_security_level = may\n"
            "smtpd_tls_cert_file = %1/cert.pem\n"
            "smtpd_tls_key_file = %1/key.pem\n")
            .arg(base, QString::fromLatin1(kRelayDomain), conf)
            .arg(nobody->pw_uid)
            .arg(nobody->pw_gid) +
        extraMainCf;
    // Short-circuits: if main.cf cannot be written, the other two files are not attempted.
    if (!writeText(conf + "/main.cf", mainCf) ||
        !writeText(conf + "/master.cf", masterCf(m_port) + extraMasterCf) ||
        !writeText(conf + "/mailboxes", table))
        return QStringLiteral("could not write the configuration in ") + conf;
    return {};
}

QString PostfixRelay::start(const QStringList& mailboxes, const QString& extraMainCf,
                            const QString& extraMasterCf) {
    if (const QString why = unavailable(); !why.isEmpty()) return why;
    // QTemporaryDir creation can fail, and every later path is built under it.
    if (!m_dir.isValid()) return QStringLiteral("no temporary directory: ") + m_dir.errorString();
    const QString base = m_dir.path();
    // Postfix's daemons (as "postfix") and virtual (as "nobody") reach
    // their directories through this one.
    QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
    // unavailable(), called at the top of start(), has already checked that this user exists.
    const passwd* nobody = getpwnam("nobody");
    // The queue directory is root's; `postfix check` fills it.
    if (!QDir(base).mkpath("conf") || !QDir(base).mkpath("queue") || !QDir(base).mkpath("vmail") ||
        ::chown(QFile::encodeName(base + "/vmail").constData(), nobody->pw_uid, nobody->pw_gid) !=
            0)
        return QStringLiteral("could not make the configuration and mailbox directories in ") +
               base;
    // The certificate is valid for one day, and its key is unencrypted (-nodes) so smtpd can load
    // it without a passphrase. Unlike the Postfix binaries, openssl is looked up through PATH.
    const Run cert =
        run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-days", "1",
                        "-keyout", base + "/key.pem", "-out", certificateFile()});
    if (!cert.ok)
        return QStringLiteral("openssl could not make the test certificate: ") + cert.output;

    const QString master = daemonDirectory() + "/master";
    QString failure;
    // The port is free when picked; should another process take it first,
    // the master cannot bind it and the next attempt picks again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A new port on each attempt, and the configuration is rewritten to match it before the
        // master starts.
        m_port = freeTcpPort();
        if (QString why = writeConfiguration(mailboxes, extraMainCf, extraMasterCf); !why.isEmpty())
            return why;
        // `postfix check` makes the queue and data directories, owned as
        // Postfix wants them, and refuses a configuration it cannot use.
        const Run check = run(QString::fromLatin1(kPostfix), {"-c", configDirectory(), "check"});
        // Returns at once without retrying, since a different port would not change what check
        // rejects.
        if (!check.ok)
            return QStringLiteral("postfix check failed: ") + check.output + "\nPostfix's log:\n" +
                   log();
        // The master in the foreground (-s keeps its output), under
        // timeout(1), which hands it the SIGTERM that stops it.
        m_master.setProcessChannelMode(QProcess::MergedChannels);
        // timeout(1) takes the lifetime in seconds and then the command, so the master is bounded
        // by kLifetimeSeconds even if stop() never runs.
        m_master.start(QStringLiteral("/usr/bin/timeout"),
                       {QString::number(kLifetimeSeconds), master, "-c", configDirectory(), "-s"});
        if (!m_master.waitForStarted(5000))
            return QStringLiteral("timeout: ") + m_master.errorString();
        // At most 200 rounds of a connect that waits up to 50 ms plus a 50 ms event-processing
        // wait, about 200 × 100 ms = 20 s; the loop ends early if timeout exits.
        for (int i = 0; i < 200 && m_master.state() == QProcess::Running; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            // A completed connection proves smtpd is listening; this probe sends no command, which
            // is why the test drops command-less sessions from the log.
            if (probe.waitForConnected(50)) return {};
            QTest::qWait(50);
        }
        // .arg(m_port) fills %1, then the two-argument .arg fills %2 with the master's merged
        // output and %3 with the log.
        failure = QStringLiteral(
                      "Postfix's master did not listen on 127.0.0.1:%1: %2\nPostfix's log:\n%3")
                      .arg(m_port)
                      .arg(QString::fromLocal8Bit(m_master.readAll()), log());
        // Ends the failed master so that m_master is not running when the next attempt starts it
        // again.
        stop();
    }
    return failure;
}

// As `postfix stop` does: SIGTERM to the master, which passes it on to its
// daemons; timeout(1) then ends with it.
void PostfixRelay::stop() {
    // Does nothing if the master was never started or has already ended, so a stop() after a
    // failed start followed by the destructor's stop() is idle.
    if (m_master.state() == QProcess::NotRunning) return;
    bool ok = false;
    // The pid in master.pid is the master's own, whereas m_master's process is timeout. A pid of 0
    // or 1 is refused because kill(0, …) signals the whole process group and pid 1 is init. If the
    // file is missing or unreadable, QProcess::terminate() sends SIGTERM to timeout instead.
    const pid_t pid = readText(m_dir.filePath("queue/pid/master.pid")).trimmed().toInt(&ok);
    if (ok && pid > 1)
        ::kill(pid, SIGTERM);
    else
        m_master.terminate();
    // Allows 10 s for Postfix to shut down, then SIGKILLs timeout.
    if (!m_master.waitForFinished(10000)) {
        m_master.kill();
        m_master.waitForFinished(1000);
    }
}

// Files from new/ come before cur/, each sorted by name; a Maildir that does not exist yields an
// empty list.
QStringList PostfixRelay::delivered(const QString& address) const {
    QStringList files;
    const QString maildir = m_dir.filePath("vmail/" + localPart(address));
    for (const char* sub : {"new", "cur"}) {
        const QDir dir(maildir + '/' + sub);
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
            files << dir.filePath(name);
    }
    return files;
}

// Counts, across every Maildir under vmail, the files whose path has a new or cur component; files
// still in tmp/ are not counted.
int PostfixRelay::deliveredCount() const {
    int count = 0;
    for (QDirIterator it(m_dir.filePath("vmail"), QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        if (path.contains("/new/") || path.contains("/cur/")) ++count;
    }
    return count;
}

// A file anywhere below these five queue directories means a waiting message; directories that do
// not exist yet count as empty.
bool PostfixRelay::queueEmpty() const {
    for (const char* queue : {"maildrop", "incoming", "active", "deferred", "hold"}) {
        QDirIterator it(m_dir.filePath(QStringLiteral("queue/") + queue), QDir::Files,
                        QDirIterator::Subdirectories);
        if (it.hasNext()) return false;
    }
    return true;
}

QString PostfixRelay::log() const {
    return readText(m_dir.filePath("postfix.log"));
}

// Only stderr is returned and stdout's parameter listing is discarded; the exit code is ignored,
// and a postconf that never starts also gives the "did not finish" text.
QString PostfixRelay::configWarnings() const {
    QProcess postconf;
    postconf.start(QString::fromLatin1(kPostconf), {"-c", configDirectory(), "-n"});
    if (!postconf.waitForFinished(30000)) return QStringLiteral("postconf -n did not finish");
    return QString::fromLocal8Bit(postconf.readAllStandardError()).trimmed();
}

}  // namespace norvale::delivery::peers
