/*
 * Starts the external peers that delivery tests talk to on loopback: dnsmasq as an MX resolver,
 * smtp-sink as a storing SMTP server, and Python aiosmtpd scripts as login-checking or scripted
 * servers. Each start picks or takes a port, launches the process, and then polls until the peer
 * answers a DNS lookup, accepts a TCP connection or writes its port to a file. A test calls start
 * first and reads stored messages and log lines back from the peer's QTemporaryDir once its client
 * has delivered. The free functions write a message to a temporary file and run python3 or
 * spamassassin on it, turning the output into JSON, rule names or pass/fail.
 */
#include "mail_peers.h"

#include "delivery/dns_mx_client.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace norvale::delivery::peers {
namespace {

// getpwuid gives null when the effective uid has no passwd entry, so "nobody" is used then; the
// name becomes dnsmasq's --user value.
std::string currentUserName() {
    const passwd* entry = getpwuid(geteuid());
    return entry ? entry->pw_name : "nobody";
}

// Binding port 0 lets the kernel pick a free port; the probe closes on return, so the port is only
// free at that moment and may be taken before use. A failed bind yields 0.
quint16 freeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// Same as freeUdpPort for TCP on a given address; a failed listen yields 0.
quint16 freeTcpPortOn(const QHostAddress& address) {
    QTcpServer probe;
    probe.listen(address, 0);
    return probe.serverPort();
}

// The numbered message files of a scripted server, in the order stored.
QStringList numberedMessages(const QString& dir) {
    QFileInfoList files = QDir(dir).entryInfoList({QStringLiteral("*.eml")}, QDir::Files);
    // Numeric sort by base name, so "10.eml" comes after "9.eml", not before it as in a text sort;
    // a non-numeric name converts to 0 and sorts first.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.baseName().toInt() < b.baseName().toInt();
    });
    QStringList texts;
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        // Unreadable files are skipped silently. Latin-1 maps each byte to one character, so no
        // byte is lost or altered.
        if (file.open(QIODevice::ReadOnly)) texts << QString::fromLatin1(file.readAll());
    }
    return texts;
}

}  // namespace

quint16 freeTcpPort() {
    return freeTcpPortOn(QHostAddress::LocalHost);
}

// sin_port is zero from the value-initialization, so bind takes a kernel-chosen port, and
// getsockname reads it back into the same struct. On any failure the descriptor is closed, -1 is
// returned and `port` is left as it was; on success the caller owns the descriptor and must close
// it.
int listenOnLoopback(quint16& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(listener);
        return -1;
    }
    // sin_port is in network byte order; ntohs turns it into the host number.
    port = ntohs(address.sin_port);
    return listener;
}

Dnsmasq::~Dnsmasq() {
    stop();
}

// Up to three attempts, each on a fresh port. dnsmasq runs under timeout 120, so it ends after two
// minutes even if this object is never destroyed; --conf-file=/dev/null, --no-resolv and
// --no-hosts keep the host's configuration out, so only the records below and `extraArguments` are
// served.
QString Dnsmasq::start(const QStringList& extraArguments) {
    // The port is free when picked; should another process take it first,
    // dnsmasq exits and the next attempt picks again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freeUdpPort();
        const QString port = QString::number(m_port);
        // Merged channels put dnsmasq's log (--log-facility=-) and its errors into one stream,
        // which the failure message at the end reads.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(
            QStringLiteral("/usr/bin/timeout"),
            QStringList{QStringLiteral("120"), QString::fromLatin1(kDnsmasq), QStringLiteral("-k"),
                        QStringLiteral("--conf-file=/dev/null"), QStringLiteral("--port=") + port,
                        QStringLiteral("--listen-address=127.0.0.1"), QStringLiteral("--bind-interfaces"),
                        QStringLiteral("--no-resolv"), QStringLiteral("--no-hosts"),
                        QStringLiteral("--log-facility=-"),
                        QStringLiteral("--pid-file=") + m_dir.filePath(QStringLiteral("pid")),
                        QStringLiteral("--user=") + QString::fromStdString(currentUserName()),
                        QStringLiteral("--local=/test/"),
                        QStringLiteral("--mx-host=example.test,mx1.example.test,10"),
                        QStringLiteral("--mx-host=example.test,mx2.example.test,20"),
                        QStringLiteral("--host-record=mx1.example.test,127.0.0.1"),
                        QStringLiteral("--host-record=mx2.example.test,127.0.0.2"),
                        QStringLiteral("--host-record=nomx.test,127.0.0.4")} +
                extraArguments);
        // A process that cannot be launched at all is not retried; its error string is returned at
        // once.
        if (!m_process.waitForStarted(3000)) return m_process.errorString();
        if (answers()) return {};
        // Stopping before the next attempt lets the same QProcess be started again on a new port.
        stop();
    }
    return QStringLiteral("dnsmasq did not answer: ") + QString::fromLocal8Bit(m_process.readAll());
}

// timeout(1) passes SIGTERM on to dnsmasq; SIGKILL would orphan it.
void Dnsmasq::stop() {
    // Nothing to do when not running, so the destructor is harmless after a failed or missing
    // start.
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    // A process still running 3 s after SIGTERM is killed, with a further 1 s wait.
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

// Asks until dnsmasq answers, for about three seconds at most.
bool Dnsmasq::answers() {
    // Up to 15 tries of 200 ms each, ending early once dnsmasq exits (for instance on a taken
    // port). Any finished signal counts as an answer; the lookup's result is not inspected. A
    // lookup that refuses to send ends its try at once, without waiting.
    DnsMxClient client;
    client.setServer(QHostAddress::LocalHost, m_port);
    QSignalSpy spy(&client, &DnsMxClient::finished);
    for (int i = 0; i < 15 && m_process.state() == QProcess::Running; ++i) {
        if (client.lookup("example.test") && spy.wait(200)) return true;
    }
    return false;
}

// Same shutdown as Dnsmasq::stop: SIGTERM, 3 s grace, then SIGKILL.
SmtpSink::~SmtpSink() {
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

bool SmtpSink::start(const QStringList& extraArguments) {
    return start(QStringLiteral("127.0.0.1"), 0, extraArguments);
}

bool SmtpSink::start(const QString& host, quint16 port, const QStringList& extraArguments) {
    // A missing binary returns false before the directory is touched or anything is started.
    if (!QFile::exists(QString::fromLatin1(kSmtpSink))) return false;
    // smtp-sink stores as "nobody".
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QHostAddress address(host);
    m_port = port != 0 ? port : freeTcpPortOn(address);
    // As root smtp-sink must be told whom to become; as anyone else it
    // stays who it is.
    const QStringList user = geteuid() == 0 ? QStringList{"-u", "nobody"} : QStringList{};
    // Command line: timeout 120 smtp-sink [-u nobody] -d <dir>/%M. <extra> host:port 32, where the
    // last argument is smtp-sink's listen backlog.
    m_process.start(QStringLiteral("/usr/bin/timeout"),
                    QStringList{QStringLiteral("120"), QString::fromLatin1(kSmtpSink)} + user +
                        QStringList{"-d", m_dir.path() + "/%M."} + extraArguments +
                        QStringList{QStringLiteral("%1:%2").arg(host).arg(m_port), "32"});
    if (!m_process.waitForStarted(3000)) return false;
    // Polls up to 100 times, a 50 ms connect attempt plus a 20 ms wait, so about 7 s at most, and
    // stops early once the process exits.
    for (int i = 0; i < 100 && m_process.state() == QProcess::Running; ++i) {
        QTcpSocket probe;
        probe.connectToHost(address, m_port);
        if (probe.waitForConnected(50)) return true;
        QTest::qWait(20);
    }
    return false;
}

// Counts by reading every stored file, so unreadable files are not counted.
int SmtpSink::stored() const {
    return static_cast<int>(messages().size());
}

QStringList SmtpSink::messages() const {
    QStringList texts;
    // Walks subdirectories too; the order is the iterator's, not sorted, so it need not match
    // arrival.
    for (QDirIterator it(m_dir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) texts << QString::fromLatin1(file.readAll());
    }
    return texts;
}

// SIGKILL at once; the Python server keeps nothing that needs a clean shutdown here.
AuthServer::~AuthServer() {
    m_process.kill();
    m_process.waitForFinished(3000);
}

namespace {

// A self-signed certificate for a day, made for a test server.
bool makeCertificate(const QString& names, const QString& key, const QString& certificate) {
    // Output is discarded; the key is written unencrypted (-nodes) so the server can load it
    // without a passphrase.
    QProcess openssl;
    openssl.setStandardOutputFile(QProcess::nullDevice());
    openssl.setStandardErrorFile(QProcess::nullDevice());
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                              "/CN=localhost", "-addext", "subjectAltName=" + names, "-days", "1",
                              "-keyout", key, "-out", certificate});
    // Success only when openssl finishes within 30 s with exit code 0; a missing openssl never
    // finishes, so the result is false.
    return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
}

}  // namespace

// QProcess::execute blocks until the import check ends; a nonzero or negative result (python3 not
// runnable) returns false.
bool AuthServer::start(const QString& certificateNames) {
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python) || QProcess::execute(python, {"-c", "import aiosmtpd"}) != 0)
        return false;
    const QString key = m_dir.filePath("key.pem");
    // m_cert is set before the certificate is made, so certificateFile() names the path even when
    // making it failed.
    m_cert = m_dir.filePath("cert.pem");
    if (!makeCertificate(certificateNames, key, m_cert)) return false;
    // The script stores its messages here; mailDir() names the same folder.
    QDir(m_dir.path()).mkdir("mail");
    // The script lies beside this file.
    const QString script = QFileInfo(QStringLiteral(__FILE__)).dir().filePath("auth_smtp_server.py");
    // The script's stderr reaches the test's own output, while stdout is left unread.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(python, {script, "--port-file", m_dir.filePath("port"), "--cert", m_cert,
                             "--key", key, "--user", "press", "--password", "s3cret",
                             "--log", m_dir.filePath("server.log"), "--maildir",
                             m_dir.filePath("mail")});
    // Waits up to 250 × 20 ms, about 5 s, for the script to write its port. Unlike
    // ScriptedServer::start, this does not stop early when the script exits.
    for (int i = 0; i < 250 && !QFile::exists(m_dir.filePath("port")); ++i)
        QTest::qWait(20);
    QFile port(m_dir.filePath("port"));
    if (!port.open(QIODevice::ReadOnly)) return false;
    // Empty or non-numeric contents convert to 0, which the next line reports as failure.
    m_port = static_cast<quint16>(port.readAll().toInt());
    return m_port != 0;
}

ScriptedServer::~ScriptedServer() {
    m_process.kill();
    m_process.waitForFinished(3000);
}

namespace {

// Reads the whole log as UTF-8 and keeps the lines starting with `kind`, which is used as a
// regular expression. The trailing space in the callers' prefixes keeps "MSG " from matching
// longer words. An empty `kind` keeps every line, and a missing log gives an empty list.
QStringList logLines(const QString& path, const QString& kind) {
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll())
        .split('\n', Qt::SkipEmptyParts)
        .filter(QRegularExpression("^" + kind));
}

}  // namespace

// Each option is passed only when it differs from its default, so the script's own defaults apply
// otherwise; every entry of `answers` and `authMechanisms` becomes its own flag, and `throttle` is
// passed through unparsed.
bool ScriptedServer::start(const ScriptedOptions& options) {
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python) || QProcess::execute(python, {"-c", "import aiosmtpd"}) != 0)
        return false;
    QDir(m_dir.path()).mkdir("mail");
    const QString portFile = m_dir.filePath("port");
    QStringList arguments{
        // The script lies beside this file.
        QFileInfo(QStringLiteral(__FILE__)).dir().filePath("scripted_smtp_server.py"),
        "--host", options.host, "--port", QString::number(options.port), "--port-file", portFile,
        "--maildir", mailDir(), "--log", m_dir.filePath("rcpt.log")};
    if (options.greylist) arguments << "--greylist";
    for (const QString& answer : options.answers) arguments << "--answer" << answer;
    if (options.closeAfterData) arguments << "--close-after-data";
    if (options.dataDelaySeconds > 0)
        arguments << "--data-delay" << QString::number(options.dataDelaySeconds);
    if (!options.loginInClear.isEmpty()) arguments << "--login-in-clear" << options.loginInClear;
    for (const QString& mechanism : options.authMechanisms) arguments << "--auth-mechanism" << mechanism;
    if (options.replyDelaySeconds > 0)
        arguments << "--reply-delay" << QString::number(options.replyDelaySeconds);
    if (options.dropAfterStore) arguments << "--drop-after-store";
    if (options.rcptDelaySeconds > 0)
        arguments << "--rcpt-delay" << QString::number(options.rcptDelaySeconds);
    if (!options.mailReply.isEmpty()) arguments << "--mail-reply" << options.mailReply;
    if (!options.dataReply.isEmpty()) arguments << "--data-reply" << options.dataReply;
    if (!options.throttle.isEmpty()) arguments << "--throttle" << options.throttle;
    if (options.startTls) {
        const QString key = m_dir.filePath("key.pem");
        const QString certificate = m_dir.filePath("cert.pem");
        // With STARTTLS the certificate is always made out to mx.example.test; failing to make it
        // returns false before the script starts.
        if (!makeCertificate("DNS:mx.example.test", key, certificate)) return false;
        arguments << "--tls-cert" << certificate << "--tls-key" << key;
    }
    arguments << "--seconds" << QString::number(options.lifetimeSeconds);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(python, arguments);
    // A taken port ends the script at once: no need to wait it out.
    for (int i = 0; i < 250 && !QFile::exists(portFile) && m_process.state() != QProcess::NotRunning;
         ++i)
        QTest::qWait(20);
    // As in AuthServer::start, a missing, empty or non-numeric port file gives false.
    QFile port(portFile);
    if (!port.open(QIODevice::ReadOnly)) return false;
    m_port = static_cast<quint16>(port.readAll().toInt());
    return m_port != 0;
}

int ScriptedServer::stored() const {
    return static_cast<int>(messages().size());
}

// Unlike SmtpSink, the numbered files give arrival order.
QStringList ScriptedServer::messages() const {
    return numberedMessages(mailDir());
}

// All four logs read the same file, told apart only by the line prefix.
QStringList ScriptedServer::rcptLog() const {
    return logLines(m_dir.filePath("rcpt.log"), QStringLiteral("RCPT "));
}

QStringList ScriptedServer::authLog() const {
    return logLines(m_dir.filePath("rcpt.log"), QStringLiteral("AUTH "));
}

QStringList ScriptedServer::messageLog() const {
    return logLines(m_dir.filePath("rcpt.log"), QStringLiteral("MSG "));
}

QStringList ScriptedServer::throttleLog() const {
    return logLines(m_dir.filePath("rcpt.log"), QStringLiteral("THROTTLED "));
}

// An empty prefix returns every line of the server log.
QStringList AuthServer::log() const {
    return logLines(m_dir.filePath("server.log"), QString());
}

// Host, account and password match the values AuthServer::start passes to the script, and the
// certificate it made is trusted. Before start, m_port is still 0 and m_cert is empty.
ServerSettings AuthServer::settings() const {
    ServerSettings s;
    s.host = "127.0.0.1";
    s.port = m_port;
    s.authenticate = true;
    s.account = "press";
    s.password = "s3cret";
    s.signOn = "press.example.com";
    s.extraAuthorities = QSslCertificate::fromPath(m_cert);
    s.timeouts = delivery::uniformTimeouts(5000);
    return s;
}

namespace {

// Writes `message` into `dir` and runs `program` on it; the output, or
// nullopt when the program is missing or fails.
std::optional<QByteArray> runOn(const QString& message, const QString& program,
                                const QStringList& arguments, bool onStandardInput) {
    // Only a missing program, an unwritable file or a run longer than 120 s give nullopt;
    // otherwise standard output is returned whatever the exit code, and stderr is not read. The
    // temporary directory and message file are removed on return.
    if (!QFile::exists(program)) return std::nullopt;
    QTemporaryDir dir;
    const QString file = dir.filePath("message.eml");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return std::nullopt;
    // Latin-1 undoes the peers' byte-to-character reading, so the file holds the bytes as they
    // were stored.
    out.write(message.toLatin1());
    out.close();
    QProcess process;
    if (onStandardInput) process.setStandardInputFile(file);
    // The message goes either on standard input or as a last argument naming the file.
    process.start(program, onStandardInput ? arguments : arguments + QStringList{file});
    if (!process.waitForFinished(120000)) return std::nullopt;
    return process.readAllStandardOutput();
}

}  // namespace

QJsonObject readMime(const QString& message) {
    const QString script = QFileInfo(QStringLiteral(__FILE__)).dir().filePath("check_mime.py");
    const auto output = runOn(message, QStringLiteral("/usr/bin/python3"), {script}, false);
    // No output, or output that is not a JSON object, gives an empty object.
    return output ? QJsonDocument::fromJson(*output).object() : QJsonObject();
}

std::optional<QStringList> spamAssassinRules(const QString& message) {
    const auto output =
        runOn(message, QStringLiteral("/usr/bin/spamassassin"), {"-L", "-t"}, true);
    if (!output) return std::nullopt;
    // The report's rule lines: " 0.0 HTML_MESSAGE  BODY: HTML included in message".
    static const QRegularExpression rule(QStringLiteral("^\\s*-?\\d+\\.\\d+\\s+([A-Z0-9_]+)\\s"),
                                         QRegularExpression::MultilineOption);
    const QString report = QString::fromUtf8(*output);
    const qsizetype start = report.indexOf(QStringLiteral("Content analysis details"));
    QStringList rules;
    // Matching starts at the details table so lines before it are skipped; without that heading
    // the whole output is searched.
    for (auto it = rule.globalMatch(report.mid(start < 0 ? 0 : start)); it.hasNext();)
        rules << it.next().captured(1);
    return rules;
}

std::optional<bool> dkimVerifies(const QString& message, const QString& dnsRecord) {
    // A python3 that cannot run returns nonzero too, giving nullopt.
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {"-c", "import dkim"}) != 0)
        return std::nullopt;
    // The record is handed to the verifier instead of being looked up, so no
    // DNS is asked.
    const QString script = QStringLiteral(
        "import dkim, sys\n"
        "record = sys.argv[1].encode()\n"
        "ok = dkim.verify(open(sys.argv[2], 'rb').read(), dnsfunc=lambda *a, **k: record)\n"
        "print('pass' if ok else 'fail')\n");
    const auto output =
        runOn(message, QStringLiteral("/usr/bin/python3"), {"-c", script, dnsRecord}, false);
    if (!output) return std::nullopt;
    // Any output other than "pass", including none from a script that raised, gives false rather
    // than nullopt.
    return output->trimmed() == "pass";
}

}  // namespace norvale::delivery::peers
