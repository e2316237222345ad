// Sending at scale goes through a relay: a real Postfix on loopback takes
// a DKIM-signed mailing from the server route, sessions reused, and
// delivers it into Maildirs, each recipient once and the signature intact.
#include "postfix_relay.h"
#include "delivery/dkim_signer.h"
#include "delivery/server_sender.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>
#include <string>

namespace norvale::delivery {
namespace {

// The pacing lines of the README's relay; Postfix must know every one.
const QString kPacingMainCf = QStringLiteral(
    "default_destination_concurrency_limit = 10\n"
    "smtp_destination_rate_delay = 0s\n"
    "slow_destination_rate_delay = 2s\n"
    "slow_destination_concurrency_failed_cohort_limit = 10\n"
    "smtp_tls_security_level = may\n"
    "maximal_queue_lifetime = 2d\n"
    "bounce_queue_lifetime = 2d\n");
const QString kPacingMasterCf = QStringLiteral("slow unix - - n - - smtp\n");

constexpr int kRecipients = 200;
constexpr int kMessagesPerSession = 100;
constexpr int kThreads = 4;

QString address(int i) {
    return QStringLiteral("r%1@%2").arg(i).arg(QString::fromLatin1(peers::kRelayDomain));
}

// "pass ADDRESS" or "fail ADDRESS" per file, ADDRESS that of its To, from
// Debian's python3-dkim with `record` as the selector's TXT record; empty
// when python3-dkim is missing.
QStringList dkimVerdicts(const QStringList& files, const QString& record) {
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {"-c", "import dkim"}) != 0)
        return {};
    const QString script = QStringLiteral(
        "import dkim, email, email.utils, sys\n"
        "record = sys.argv[1].encode()\n"
        "for path in sys.argv[2:]:\n"
        "    data = open(path, 'rb').read()\n"
        "    ok = dkim.verify(data, dnsfunc=lambda *a, **k: record)\n"
        "    print('pass' if ok else 'fail', "
        "email.utils.parseaddr(email.message_from_bytes(data)['To'])[1])\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{"-c", script, record} + files);
    if (!python.waitForFinished(120000)) return {QStringLiteral("python3 did not finish")};
    return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Per SMTP session the relay logged, what its "disconnect from" line
// counts: {"data", 100}, {"starttls", 1}, ... Connections without a
// command (the relay's readiness probe) are left out.
std::vector<std::map<QString, int>> sessionsLogged(const QString& log) {
    static const QRegularExpression line(
        QStringLiteral("smtpd\\[\\d+\\]: disconnect from \\S+ (.*)$"),
        QRegularExpression::MultilineOption);
    static const QRegularExpression count(QStringLiteral("(\\w+)=(\\d+)"));
    std::vector<std::map<QString, int>> sessions;
    for (auto it = line.globalMatch(log); it.hasNext();) {
        std::map<QString, int> counts;
        const QString counted = it.next().captured(1);
        for (auto c = count.globalMatch(counted); c.hasNext();) {
            const auto m = c.next();
            counts[m.captured(1)] = m.captured(2).toInt();
        }
        if (counts["commands"] > 0) sessions.push_back(counts);
    }
    return sessions;
}

// 200 recipients and two addresses the relay does not know, through a
// real Postfix with STARTTLS, 4 connections of up to 100 messages: the
// unknown ones refused with Postfix's reply, every other recipient's
// Maildir holding exactly its own message, its DKIM signature verifying
// after the relay prepended its headers.
TEST(PostfixRelay, DeliversASignedMailingOncePerRecipient) {
    if (const QString why = peers::PostfixRelay::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir keys;
    const QString key = keys.filePath("dkim.pem");
    if (QProcess::execute("openssl", {"genrsa", "-out", key, "2048"}) != 0)
        GTEST_SKIP() << "openssl is not available to make a DKIM key";

    QStringList mailboxes;
    for (int i = 0; i < kRecipients; ++i)
        mailboxes << address(i);
    peers::PostfixRelay relay;
    const QString failure = relay.start(mailboxes, kPacingMainCf, kPacingMasterCf);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(relay.configWarnings().toStdString(), "");

    const auto signer =
        std::make_shared<const DkimSigner>("example.com", "press", key.toStdString());
    MessageContent content;
    content.from = "Jane Presse <press@example.com>";
    content.subject = "Harbour opens \xe2\x80\x93 Caf\xc3\xa9 day";
    content.plainText =
        "The harbour opens on Saturday.\r\n"
        ".A line with a leading dot\r\n" +
        std::string(150, 'x') + "\r\n";
    content.html = "<p>The harbour opens on <b>Saturday</b>.</p>";
    ServerMailing mailing;
    mailing.server.host = "127.0.0.1";
    mailing.server.port = relay.port();
    mailing.server.signOn = "press.example.com";
    mailing.server.extraAuthorities = QSslCertificate::fromPath(relay.certificateFile());
    mailing.server.timeouts = uniformTimeouts(10000);
    mailing.message = std::make_shared<const PreparedMessage>(content, signer);
    mailing.threadLimit = kThreads;
    mailing.messagesPerSession = kMessagesPerSession;

    util::RecipientList list;
    for (int i = 0; i < kRecipients; ++i) {
        list.push_back({address(i).toStdString(), i});
        if (i == 50 || i == 150)
            list.push_back({"gone" + std::to_string(i) + "@news.test", 1000 + i});
    }
    std::map<std::string, DeliveryResult> results;
    ServerSender sender;
    sender.onResult = [&](int, const util::RecipientEntry& entry, const DeliveryResult& r) {
        EXPECT_TRUE(results.emplace(entry.address, r).second) << "twice: " << entry.address;
    };
    sender.run(list, mailing);
    ASSERT_EQ(results.size(), list.size());
    for (const auto& [to, r] : results) {
        if (to.rfind("gone", 0) == 0) {
            EXPECT_EQ(r.outcome, DeliveryOutcome::Failed) << to;
            EXPECT_EQ(r.error, 550) << to;
            EXPECT_NE(r.reply.find("User unknown"), std::string::npos) << to << ": " << r.reply;
        } else {
            EXPECT_EQ(r.outcome, DeliveryOutcome::Sent) << to << ": " << r.reply;
        }
    }

    // Postfix delivers within a second or two; the queue empty and every
    // session's end logged, nothing more will arrive.
    const int sessions = sender.sessionsOpened();
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() &&
           !(relay.queueEmpty() && relay.deliveredCount() >= kRecipients &&
             static_cast<int>(sessionsLogged(relay.log()).size()) >= sessions))
        QTest::qWait(100);
    QStringList files;
    QStringList owners;
    for (int i = 0; i < kRecipients; ++i) {
        const QStringList got = relay.delivered(address(i));
        EXPECT_EQ(got.size(), 1) << address(i).toStdString();
        for (const QString& file : got) {
            files << file;
            owners << address(i);
        }
    }
    EXPECT_EQ(relay.deliveredCount(), kRecipients);
    EXPECT_TRUE(relay.queueEmpty()) << relay.log().toStdString();

    // What the relay saw: every session encrypted, none carrying more than
    // its share, 200 messages in all, far fewer sessions than messages.
    const auto logged = sessionsLogged(relay.log());
    EXPECT_EQ(static_cast<int>(logged.size()), sessions);
    EXPECT_LE(sessions, kRecipients / kMessagesPerSession + kThreads + 1);
    int messages = 0;
    for (const auto& counts : logged) {
        EXPECT_EQ(counts.count("starttls") ? counts.at("starttls") : 0, 1);
        const int data = counts.count("data") ? counts.at("data") : 0;
        EXPECT_LE(data, kMessagesPerSession);
        messages += data;
    }
    EXPECT_EQ(messages, kRecipients);
    // Nor did it find fault with its configuration on the way.
    const QStringList complaints = relay.log().split('\n').filter(
        QRegularExpression(QStringLiteral("(warning|fatal|panic): ")));
    EXPECT_TRUE(complaints.isEmpty()) << complaints.join('\n').toStdString();

    const QStringList verdicts =
        dkimVerdicts(files, QString::fromStdString(signer->dnsRecordValue()));
    if (verdicts.isEmpty())
        GTEST_SKIP() << "python3-dkim is missing: the signatures are not checked";
    ASSERT_EQ(verdicts.size(), files.size()) << verdicts.join('\n').toStdString();
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(verdicts[i].toStdString(), "pass " + owners[i].toStdString())
            << files[i].toStdString();
}

}  // namespace
}  // namespace norvale::delivery
