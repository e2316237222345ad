// Sending runs against real peers on loopback: dnsmasq naming the mail
// exchangers of example.test (127.0.0.1, then 127.0.0.2), aiosmtpd
// scripted to greylist, refuse or hang up, and smtp-sink.
#include "mailing/sending_run.h"
#include "delivery/dns_mx_query.h"
#include "mail_peers.h"
#include "media/region_time_zones.h"
#include "small_disk.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <set>
#include <string>

namespace norvale::mailing {
namespace {

using delivery::peers::Dnsmasq;
using delivery::peers::ScriptedOptions;
using delivery::peers::ScriptedServer;
using delivery::peers::SmtpSink;
using State = RecipientState;

MailingSetup setup(quint16 dnsPort, quint16 mxPort) {
    MailingSetup s;
    s.preferences.returnEmail = QStringLiteral("press@example.com");
    s.preferences.connections = 2;
    s.preferences.timeOut = 5;
    s.content.subject = "Harbour opens";
    s.content.plainText = "Boats welcome.\r\n";
    s.network.dnsPort = dnsPort;
    s.network.mxPort = mxPort;
    s.network.retryDelaysSeconds = {1};
    s.dnsServerList = QStringLiteral("127.0.0.1");
    return s;
}

// A row per recipient: its address and status.
ReportRowMaker rows(const util::RecipientList& recipients) {
    return [recipients](int treePosition, const std::string& status) {
        media::ReportRow row;
        row[0] = recipients[static_cast<std::size_t>(treePosition)].address;
        row[media::kStatusColumn] = status;
        return std::optional<media::ReportRow>(row);
    };
}

util::RecipientList list(std::initializer_list<const char*> addresses) {
    util::RecipientList l;
    for (const char* a : addresses) l.push_back({a, static_cast<int>(l.size())});
    return l;
}

// Runs `run` to its end and returns its status lines.
QStringList runToEnd(SendingRun& run, int timeOutMs = 20000) {
    QStringList lines;
    bool finished = false;
    run.onStatusLine = [&](const QString& line) { lines << line; };
    run.onFinished = [&] { finished = true; };
    run.start();
    QElapsedTimer timer;
    timer.start();
    while (!finished && timer.elapsed() < timeOutMs) QTest::qWait(20);
    EXPECT_TRUE(finished);
    return lines;
}

class SendingRunPeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFile::exists(QString::fromLatin1(delivery::peers::kDnsmasq))) GTEST_SKIP() << "no dnsmasq";
        const QString failure = m_dns.start();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }
    Dnsmasq m_dns;
};

// A greylisting exchanger takes the message when it is tried again; the
// recipient keeps one report row, with its final status.
TEST_F(SendingRunPeers, GreylistedRecipientsAreTriedAgainAndSent) {
    ScriptedServer server;
    ScriptedOptions options;
    options.greylist = true;
    if (!server.start(options)) GTEST_SKIP() << "no aiosmtpd";
    const util::RecipientList recipients = list({"ann@example.test", "bob@example.test"});
    auto run = makeDirectRun(setup(m_dns.port(), server.port()), recipients, rows(recipients),
                             [] { return std::make_unique<delivery::DnsMxQuery>(); });
    QStringList lines = runToEnd(*run);
    ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[2], "Retrying 2 deferred recipients in 1 s");
    QStringList deferred = lines.mid(0, 2);
    deferred.sort();
    EXPECT_EQ(deferred, (QStringList{"ann@example.test - Deferred: Recipient's  SMTP server returned "
                                     "error 450 (450 4.7.1 Greylisted, try again later)",
                                     "bob@example.test - Deferred: Recipient's  SMTP server returned "
                                     "error 450 (450 4.7.1 Greylisted, try again later)"}));
    QStringList sent = lines.mid(3);
    sent.sort();
    EXPECT_EQ(sent, (QStringList{"ann@example.test - Successfully Sent!",
                                 "bob@example.test - Successfully Sent!"}));
    EXPECT_EQ(run->ledger().count(State::Sent), 2);
    EXPECT_TRUE(run->ledger().unsent().empty());
    ASSERT_EQ(run->reportRows().size(), 2u);
    for (const media::ReportRow& row : run->reportRows())
        EXPECT_EQ(row[media::kStatusColumn], "Successfully Sent!");
    EXPECT_EQ(run->display().stopCaption, "View Report");
    EXPECT_EQ(run->display().successful, "2 Successfully Sent");
    EXPECT_EQ(server.stored(), 2);
}

// A refusal is final and reported with the server's words; "try later"
// that lasts beyond the retries leaves the recipient pending; a server
// that hangs up after taking the message has still taken it.
TEST_F(SendingRunPeers, RefusedDeferredAndTakenAreKeptApart) {
    ScriptedServer server;
    ScriptedOptions options;
    options.answers = {"no@example.test=550 5.1.1 No such user",
                       "later@example.test=451 4.3.0 Try again later"};
    options.closeAfterData = true;
    if (!server.start(options)) GTEST_SKIP() << "no aiosmtpd";
    const util::RecipientList recipients =
        list({"yes@example.test", "no@example.test", "later@example.test"});
    auto run = makeDirectRun(setup(m_dns.port(), server.port()), recipients, rows(recipients),
                             [] { return std::make_unique<delivery::DnsMxQuery>(); });
    const QStringList lines = runToEnd(*run);
    EXPECT_TRUE(lines.contains("yes@example.test - Successfully Sent!")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("no@example.test - Failed: Mailbox unavailable (550 5.1.1 No such user)"));
    EXPECT_EQ(lines.count("later@example.test - Deferred: Recipient's  SMTP server returned error 451 "
                          "(451 4.3.0 Try again later)"),
              2);  // the first try and the one retry
    EXPECT_EQ(lines.count("no@example.test - Failed: Mailbox unavailable (550 5.1.1 No such user)"), 1);
    const MailingLedger& ledger = run->ledger();
    EXPECT_EQ(ledger.state(0), State::Sent);
    EXPECT_EQ(ledger.state(1), State::Failed);
    EXPECT_EQ(ledger.state(2), State::Deferred);
    EXPECT_EQ(ledger.unsent(), (util::RecipientList{recipients[2]}));
    EXPECT_EQ(run->display().failed, "2 Failed to Send");
    EXPECT_EQ(run->reportRows().size(), 3u);
    EXPECT_EQ(server.stored(), 1);
}

// The user's server: refusals and deferrals get their line and row too.
TEST_F(SendingRunPeers, ServerPathReportsEveryRecipient) {
    ScriptedServer server;
    ScriptedOptions options;
    options.answers = {"no@example.test=550 5.1.1 No such user"};
    if (!server.start(options)) GTEST_SKIP() << "no aiosmtpd";
    MailingSetup s = setup(0, 0);
    s.preferences.direct = false;
    s.preferences.smtpHost = QStringLiteral("127.0.0.1");
    s.preferences.smtpPort = QString::number(server.port());
    s.network.retryDelaysSeconds = {};
    const util::RecipientList recipients = list({"yes@example.test", "no@example.test"});
    auto run = makeServerRun(s, recipients, rows(recipients));
    QStringList lines = runToEnd(*run);
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"no@example.test - Failed: RCPT TO refused: 550 5.1.1 No such user",
                                  "yes@example.test - Successfully Sent."}));
    EXPECT_EQ(run->reportRows().size(), 2u);
    EXPECT_EQ(run->display().stopCaption, "&View Report");
    EXPECT_TRUE(run->ledger().unsent().empty());
}

// Stop: no one else is handed out, the conversation under way ends with
// its result, and whoever has none is pending; the journal on the disk
// says the same at every moment.
TEST_F(SendingRunPeers, StopLosesNobody) {
    ScriptedServer server;
    ScriptedOptions options;
    options.dataDelaySeconds = 1;
    if (!server.start(options)) GTEST_SKIP() << "no aiosmtpd";
    MailingSetup s = setup(m_dns.port(), server.port());
    s.preferences.connections = 1;
    const util::RecipientList recipients =
        list({"ann@example.test", "bob@example.test", "cy@example.test"});
    auto run = makeDirectRun(s, recipients, rows(recipients),
                             [] { return std::make_unique<delivery::DnsMxQuery>(); });
    QTemporaryDir dir;
    const std::filesystem::path journal = journalPath(dir.filePath("release.nvp").toStdString());
    run->ledger().openJournal(journal);
    // Ann's message is on its way by then: the server holds its answer.
    QTimer::singleShot(500, [&] { run->stop(); });
    const QStringList lines = runToEnd(*run);
    EXPECT_EQ(lines, QStringList{"ann@example.test - Successfully Sent!"});
    EXPECT_TRUE(run->stopRequested());
    EXPECT_EQ(run->ledger().unsent(), (util::RecipientList{recipients[1], recipients[2]}));
    EXPECT_EQ(server.stored(), 1);
    const std::optional<JournalReplay> replay = readJournal(journal);
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->unsent(), run->ledger().unsent());
}

// Servers that store the message at the final dot, as real MTAs do, and
// then answer late or not at all: whatever the reply does, the message is
// stored once over both exchangers of the domain, retries and all, and the
// ledger says what the program knows.
TEST_F(SendingRunPeers, AFinalDotIsNeverSentTwice) {
    const struct {
        const char* name;
        double replyDelaySeconds;
        bool dropAfterStore;
        int finalReplyMs;  // 0: the standard wait
        State want;
    } cases[] = {
        {"late reply, longer than TimeOut", 2.5, false, 0, State::Sent},
        {"no reply, connection closed", 0, true, 0, State::Unconfirmed},
        {"reply later than the final wait", 3, false, 1000, State::Unconfirmed},
    };
    for (const auto& c : cases) {
        for (const bool direct : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (direct ? ", direct" : ", own server"));
            ScriptedServer first;
            ScriptedOptions options;
            options.replyDelaySeconds = c.replyDelaySeconds;
            options.dropAfterStore = c.dropAfterStore;
            if (!first.start(options)) GTEST_SKIP() << "no aiosmtpd";
            // The second exchanger of example.test, on the same port.
            ScriptedServer second;
            ScriptedOptions secondOptions;
            secondOptions.host = QStringLiteral("127.0.0.2");
            secondOptions.port = first.port();
            ASSERT_TRUE(second.start(secondOptions));
            MailingSetup s = setup(m_dns.port(), first.port());
            s.preferences.timeOut = 1;
            if (c.finalReplyMs > 0) s.network.smtpTimeouts.finalReplyMs = c.finalReplyMs;
            if (!direct) {
                s.preferences.direct = false;
                s.preferences.smtpHost = QStringLiteral("127.0.0.1");
                s.preferences.smtpPort = QString::number(first.port());
            }
            const util::RecipientList recipients = list({"ann@example.test"});
            auto run = direct ? makeDirectRun(s, recipients, rows(recipients),
                                              [] { return std::make_unique<delivery::DnsMxQuery>(); })
                              : makeServerRun(s, recipients, rows(recipients));
            const QStringList lines = runToEnd(*run);
            EXPECT_EQ(run->ledger().state(0), c.want) << lines.join('\n').toStdString();
            EXPECT_EQ(first.stored() + second.stored(), 1);
            if (c.want == State::Unconfirmed) {
                EXPECT_TRUE(lines.last().endsWith(
                    "The server did not confirm this message; it may have been delivered."))
                    << lines.join('\n').toStdString();
                EXPECT_TRUE(run->ledger().unsent().empty());
                EXPECT_EQ(run->ledger().unconfirmed(), recipients);
                EXPECT_EQ(run->display().unconfirmed, "1 Not Confirmed");
            }
        }
    }
}

// Stop twice: conversations that had not sent their final dot end at once
// and their recipients are pending; nothing reaches the server afterwards.
TEST_F(SendingRunPeers, ASecondStopEndsEveryConversationBeforeItsFinalDot) {
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct" : "own server");
        ScriptedServer server;
        ScriptedOptions options;
        options.rcptDelaySeconds = 1.5;
        if (!server.start(options)) GTEST_SKIP() << "no aiosmtpd";
        MailingSetup s = setup(m_dns.port(), server.port());
        s.preferences.connections = 3;
        if (!direct) {
            s.preferences.direct = false;
            s.preferences.smtpHost = QStringLiteral("127.0.0.1");
            s.preferences.smtpPort = QString::number(server.port());
        }
        const util::RecipientList recipients =
            list({"ann@example.test", "bob@example.test", "cy@example.test"});
        auto run = direct ? makeDirectRun(s, recipients, rows(recipients),
                                          [] { return std::make_unique<delivery::DnsMxQuery>(); })
                          : makeServerRun(s, recipients, rows(recipients));
        QTimer::singleShot(500, [&] {
            run->stop();
            run->stop();
        });
        QElapsedTimer timer;
        timer.start();
        runToEnd(*run);
        EXPECT_LT(timer.elapsed(), 1400);
        EXPECT_EQ(run->ledger().unsent(), recipients);
        // The server would have answered RCPT by now and taken DATA.
        QTest::qWait(2000);
        EXPECT_EQ(server.stored(), 0);
    }
}

// A server that refuses the sender rather than the recipient: the
// recipients stay to be sent, and the third such reply in a row ends the
// mailing with what the user can do about it.
TEST_F(SendingRunPeers, ARefusedSenderStopsTheMailingAndLosesNoRecipient) {
    const struct {
        const char* name;
        bool direct;
        bool atMailFrom;
        const char* reply;
        const char* reason;
    } cases[] = {
        {"direct, MAIL FROM", true, true, "554 5.7.1 Client host rejected: spam source",
         "Receiving mail servers refuse mail from this computer: 554 5.7.1 Client host "
         "rejected: spam source. Send through your own mail server (Preferences, Sending Method)."},
        {"own server, at RCPT", false, false,
         "553 5.7.1 <press@example.com>: Sender address rejected: not owned by user",
         "Your mail server refuses to send this mail: RCPT TO refused: 553 5.7.1 "
         "<press@example.com>: Sender address rejected: not owned by user. Check the return "
         "address and the login (Preferences, Sending Method)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const util::RecipientList recipients =
            list({"a@example.test", "b@example.test", "c@example.test", "d@example.test",
                  "e@example.test"});
        ScriptedServer server;
        ScriptedOptions options;
        if (c.atMailFrom) {
            options.mailReply = QString::fromLatin1(c.reply);
        } else {
            for (const util::RecipientEntry& r : recipients)
                options.answers << QString::fromStdString(r.address) + "=" + c.reply;
        }
        if (!server.start(options)) GTEST_SKIP() << "no aiosmtpd";
        MailingSetup s = setup(m_dns.port(), server.port());
        s.preferences.connections = 1;
        if (!c.direct) {
            s.preferences.direct = false;
            s.preferences.smtpHost = QStringLiteral("127.0.0.1");
            s.preferences.smtpPort = QString::number(server.port());
        }
        auto run = c.direct ? makeDirectRun(s, recipients, rows(recipients),
                                            [] { return std::make_unique<delivery::DnsMxQuery>(); })
                            : makeServerRun(s, recipients, rows(recipients));
        runToEnd(*run);
        EXPECT_TRUE(run->senderRefused());
        EXPECT_EQ(run->haltReason(), c.reason);
        EXPECT_EQ(run->ledger().count(State::Failed), 0);
        EXPECT_EQ(run->ledger().unsent(), recipients);
        EXPECT_EQ(run->display().stopCaption, c.direct ? "View Report" : "&View Report");
        EXPECT_EQ(server.stored(), 0);
    }
}

// The disk of the project fills up mid-mailing: the run stops handing out
// and says why, and every message the server stored is in the ledger as
// sent, none pending to be sent again.
TEST_F(SendingRunPeers, AFullDiskStopsTheMailingWithEveryOutcomeKept) {
    const SmallDisk disk("1m");
    if (disk.path().empty()) GTEST_SKIP() << "no small disk to be had (it takes root)";
    util::RecipientList recipients;
    ScriptedOptions options;
    // Long deferrals fill the journal; every fourth recipient is taken.
    const QString longReply = "=451 4.3.0 " + QString(400, 'x');
    for (int i = 0; i < 800; ++i) {
        recipients.push_back({"r" + std::to_string(i) + "@example.test", i});
        if (i % 4 != 0) options.answers << QString::fromStdString(recipients.back().address) + longReply;
    }
    ScriptedServer server;
    if (!server.start(options)) GTEST_SKIP() << "no aiosmtpd";
    MailingSetup s = setup(m_dns.port(), server.port());
    s.network.retryDelaysSeconds = {};
    auto run = makeDirectRun(s, recipients, rows(recipients),
                             [] { return std::make_unique<delivery::DnsMxQuery>(); });
    run->ledger().openJournal(journalPath(disk.path() + "/release.nvp"));
    disk.fill();
    runToEnd(*run, 60000);
    EXPECT_TRUE(run->haltReason().startsWith("The disk holding ")) << run->haltReason().toStdString();
    const MailingLedger& ledger = run->ledger();
    EXPECT_GT(ledger.count(State::Pending), 0);
    EXPECT_EQ(ledger.count(State::Sent), server.stored());
    EXPECT_EQ(ledger.count(State::Sent) + ledger.count(State::Deferred) + ledger.count(State::Pending),
              800);
    QStringList storedFor;
    for (const QString& message : server.messages()) storedFor << message.section("\r\n", 0, 0);
    for (const util::RecipientEntry& entry : ledger.unsent())
        EXPECT_FALSE(storedFor.contains("X-Rcpt: " + QString::fromStdString(entry.address)))
            << entry.address;
}


// Per message of the server's log ("MSG <client port> <tls> <time>"): the
// client port (one per session), whether it went over TLS, and when.
struct TakenMessage {
    int session = 0;
    bool tls = false;
    double at = 0;
};

std::vector<TakenMessage> takenMessages(const ScriptedServer& server) {
    std::vector<TakenMessage> taken;
    for (const QString& line : server.messageLog()) {
        const QStringList parts = line.split(' ');
        if (parts.size() == 4) taken.push_back({parts[1].toInt(), parts[2] == "1", parts[3].toDouble()});
    }
    return taken;
}

int sessionsSeen(const std::vector<TakenMessage>& taken) {
    std::set<int> ports;
    for (const TakenMessage& m : taken) ports.insert(m.session);
    return static_cast<int>(ports.size());
}

// Direct delivery as MTAs do it: the exchanger's STARTTLS is used though
// its certificate is its own, a session carries many recipients of the
// domain, and no more than "ConnectionsPerDomain" sessions go to one
// exchanger however many connections the run may open.
TEST_F(SendingRunPeers, DirectSessionsAreEncryptedSharedAndBounded) {
    ScriptedServer server;
    ScriptedOptions options;
    options.startTls = true;
    if (!server.start(options)) GTEST_SKIP() << "no aiosmtpd";
    MailingSetup s = setup(m_dns.port(), server.port());
    s.preferences.connections = 6;
    s.preferences.connectionsPerDomain = 2;
    util::RecipientList recipients;
    for (int i = 0; i < 20; ++i)
        recipients.push_back({"r" + std::to_string(i) + "@example.test", i});
    auto run = makeDirectRun(s, recipients, rows(recipients),
                             [] { return std::make_unique<delivery::DnsMxQuery>(); });
    runToEnd(*run);
    EXPECT_EQ(run->ledger().count(State::Sent), 20);
    const std::vector<TakenMessage> taken = takenMessages(server);
    ASSERT_EQ(taken.size(), 20u);
    for (const TakenMessage& m : taken) EXPECT_TRUE(m.tls) << "a message went in clear";
    EXPECT_LE(sessionsSeen(taken), 2);
    // The report says so, row by row.
    ASSERT_EQ(run->reportRows().size(), 20u);
    for (const media::ReportRow& row : run->reportRows()) EXPECT_EQ(row[media::kTlsColumn], "Yes");
}

// A server that sheds load (421 4.7.0 above 5 messages in 2 s) is answered
// by a slower pace, not by a reconnect per recipient: every recipient is
// delivered once, the throttled ones tried again while the run goes on.
TEST_F(SendingRunPeers, ThrottlingIsAnsweredBySlowingDown) {
    ScriptedServer server;
    ScriptedOptions options;
    options.throttle = "5/2";
    options.lifetimeSeconds = 120;
    if (!server.start(options)) GTEST_SKIP() << "no aiosmtpd";
    MailingSetup s = setup(0, 0);
    s.preferences.direct = false;
    s.preferences.smtpHost = QStringLiteral("127.0.0.1");
    s.preferences.smtpPort = QString::number(server.port());
    s.preferences.connections = 4;
    s.network.retryDelaysSeconds = {1, 1};
    util::RecipientList recipients;
    for (int i = 0; i < 25; ++i)
        recipients.push_back({"r" + std::to_string(i) + "@example.test", i});
    auto run = makeServerRun(s, recipients, rows(recipients));
    const QStringList lines = runToEnd(*run, 90000);
    EXPECT_EQ(run->ledger().count(State::Sent), 25) << lines.join('\n').toStdString();
    QStringList stored = server.messages();
    EXPECT_EQ(stored.size(), 25);
    std::set<QString> to;
    for (const QString& m : stored) to.insert(m.section('\n', 0, 0));
    EXPECT_EQ(to.size(), 25u) << "a recipient got two copies";
    // Each throttling costs at most the session it ended.
    const int throttled = static_cast<int>(server.throttleLog().size());
    EXPECT_GE(throttled, 1);
    EXPECT_LE(sessionsSeen(takenMessages(server)), 4 + throttled);
    EXPECT_TRUE(lines.filter("the server asks for a slower pace").size() == throttled);
}

// "MaxPerMinute" spaces the messages evenly; "MaxPerDay" counts across
// runs, from the sending log in the data folder, and leaves the rest
// pending once the day's budget is spent.
TEST_F(SendingRunPeers, TheProvidersLimitsHold) {
    ScriptedServer server;
    if (!server.start()) GTEST_SKIP() << "no aiosmtpd";
    QTemporaryDir data;
    MailingSetup s = setup(0, 0);
    s.preferences.direct = false;
    s.preferences.smtpHost = QStringLiteral("127.0.0.1");
    s.preferences.smtpPort = QString::number(server.port());
    s.preferences.connections = 4;
    s.network.retryDelaysSeconds = {};
    s.sendingLogPath = sendingLogPath(data.path());
    s.preferences.maxPerMinute = 30;
    util::RecipientList ten;
    for (int i = 0; i < 10; ++i) ten.push_back({"m" + std::to_string(i) + "@example.test", i});
    auto paced = makeServerRun(s, ten, rows(ten));
    runToEnd(*paced, 40000);
    const std::vector<TakenMessage> taken = takenMessages(server);
    ASSERT_EQ(taken.size(), 10u);
    EXPECT_GE(taken.back().at - taken.front().at, 16.0);
    for (const TakenMessage& first : taken) {
        const auto inWindow = std::count_if(taken.begin(), taken.end(), [&](const TakenMessage& m) {
            return m.at >= first.at && m.at < first.at + 6.0;
        });
        EXPECT_LE(inWindow, 4);
    }

    // Ten went today already: a budget of 20 a day leaves room for ten.
    s.preferences.maxPerMinute = 0;
    s.preferences.maxPerDay = 20;
    s.waitForDailyLimit = false;
    util::RecipientList fifteen;
    for (int i = 0; i < 15; ++i) fifteen.push_back({"d" + std::to_string(i) + "@example.test", i});
    auto daily = makeServerRun(s, fifteen, rows(fifteen));
    const QStringList lines = runToEnd(*daily);
    EXPECT_EQ(daily->ledger().count(State::Sent), 10);
    EXPECT_EQ(daily->ledger().unsent().size(), 5u);
    EXPECT_EQ(lines.filter(QRegularExpression("^5 recipients left; the daily limit allows more "
                                              "at \\d\\d:\\d\\d$")).size(), 1)
        << lines.join('\n').toStdString();
    // The same day, a new run: nothing more goes.
    auto again = makeServerRun(s, daily->ledger().unsent(), rows(fifteen));
    runToEnd(*again);
    EXPECT_EQ(again->ledger().count(State::Sent), 0);
    EXPECT_EQ(server.stored(), 20);
}

}  // namespace
}  // namespace norvale::mailing

namespace norvale::mailing {
namespace {

// Send later, through the user's server: smtp-sink on loopback.
MailingSetup laterSetup(quint16 port) {
    MailingSetup s = setup(0, 0);
    s.preferences.direct = false;
    s.preferences.smtpHost = QStringLiteral("127.0.0.1");
    s.preferences.smtpPort = QString::number(port);
    s.network.retryDelaysSeconds = {};
    return s;
}

TEST(SendLater, StartsAtItsTimeAndNotBefore) {
    SmtpSink sink;
    if (!sink.start()) GTEST_SKIP() << "no smtp-sink";
    MailingSetup s = laterSetup(sink.port());
    const qint64 startAt = QDateTime::currentMSecsSinceEpoch() + 2500;
    s.startAtMs = startAt;
    const util::RecipientList recipients = list({"a@example.test", "b@example.test"});
    auto run = makeServerRun(s, recipients, rows(recipients));
    bool finished = false;
    run->onFinished = [&] { finished = true; };
    run->start();
    EXPECT_EQ(run->startsAtMs(), startAt);
    EXPECT_TRUE(run->display().sendStatus.startsWith("Starts at "))
        << run->display().sendStatus.toStdString();
    EXPECT_TRUE(run->display().sendStatus.endsWith("(in 3 s)"))
        << run->display().sendStatus.toStdString();
    while (QDateTime::currentMSecsSinceEpoch() < startAt - 300) QTest::qWait(20);
    EXPECT_EQ(sink.stored(), 0);
    EXPECT_FALSE(finished);
    QElapsedTimer timer;
    timer.start();
    while (!finished && timer.elapsed() < 20000) QTest::qWait(20);
    ASSERT_TRUE(finished);
    EXPECT_GE(QDateTime::currentMSecsSinceEpoch(), startAt);
    EXPECT_EQ(run->ledger().count(State::Sent), 2);
    EXPECT_EQ(sink.stored(), 2);
}

TEST(SendLater, StopWhileWaitingSendsNothing) {
    SmtpSink sink;
    if (!sink.start()) GTEST_SKIP() << "no smtp-sink";
    MailingSetup s = laterSetup(sink.port());
    s.startAtMs = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
    const util::RecipientList recipients = list({"a@example.test"});
    auto run = makeServerRun(s, recipients, rows(recipients));
    bool finished = false;
    run->onFinished = [&] { finished = true; };
    run->start();
    EXPECT_TRUE(run->display().sendStatus.contains("(in 1 h 0 min)") ||
                run->display().sendStatus.contains("(in 59 min"))
        << run->display().sendStatus.toStdString();
    run->stop();
    EXPECT_TRUE(finished);
    EXPECT_EQ(run->startsAtMs(), 0);
    EXPECT_EQ(run->ledger().unsent(), recipients);
    QTest::qWait(300);
    EXPECT_EQ(sink.stored(), 0);
}

TEST(SendLater, EachRecipientStartsInTheirOwnMorning) {
    // The state-to-zone table, by code and by name.
    EXPECT_EQ(media::regionTimeZone(" ny "), "America/New_York");
    EXPECT_EQ(media::regionTimeZone("Illinois"), "America/Chicago");
    EXPECT_EQ(media::regionTimeZone("bc"), "America/Vancouver");
    EXPECT_EQ(media::regionTimeZone("Bavaria"), "");

    SmtpSink sink;
    if (!sink.start()) GTEST_SKIP() << "no smtp-sink";
    MailingSetup s = laterSetup(sink.port());
    // 09:00 in New York comes an hour before 09:00 in Chicago.
    const QDate day(2027, 1, 14);
    const auto nineIn = [day](const char* state) {
        return QDateTime(day, QTime(9, 0), QTimeZone(media::regionTimeZone(state)))
            .toMSecsSinceEpoch();
    };
    const util::RecipientList recipients = list({"ny@example.test", "il@example.test"});
    s.recipientStart = [&](int treePosition) { return nineIn(treePosition == 0 ? "NY" : "IL"); };
    qint64 clock = nineIn("NY") - 60'000;
    s.clock = [&clock] { return clock; };
    auto run = makeServerRun(s, recipients, rows(recipients));
    bool finished = false;
    run->onFinished = [&] { finished = true; };
    const auto sentTo = [&] {
        std::set<std::string> sent;
        for (int i = 0; i < run->ledger().size(); ++i)
            if (run->ledger().state(i) == State::Sent) sent.insert(run->ledger().recipient(i).address);
        return sent;
    };
    const auto waitFor = [&](int stored) {
        QElapsedTimer timer;
        timer.start();
        while (sink.stored() < stored && timer.elapsed() < 10000) QTest::qWait(20);
        QTest::qWait(200);
    };
    run->start();
    // The day is the clock's own: the same, so the time alone.
    EXPECT_EQ(run->display().sendStatus,
              "Starts at " + QDateTime::fromMSecsSinceEpoch(nineIn("NY")).toString("HH:mm") +
                  " (in 1 min 0 s)");
    QTest::qWait(1500);
    EXPECT_EQ(sink.stored(), 0);

    clock = nineIn("NY");
    waitFor(1);
    EXPECT_EQ(sink.stored(), 1);
    EXPECT_EQ(sentTo(), std::set<std::string>{"ny@example.test"});
    EXPECT_EQ(run->startsAtMs(), nineIn("IL"));
    EXPECT_FALSE(finished);

    clock = nineIn("IL") - 1000;
    QTest::qWait(1500);
    EXPECT_EQ(sink.stored(), 1);

    clock = nineIn("IL");
    QElapsedTimer timer;
    timer.start();
    while (!finished && timer.elapsed() < 10000) QTest::qWait(20);
    ASSERT_TRUE(finished);
    EXPECT_EQ(sink.stored(), 2);
    EXPECT_EQ(sentTo(), (std::set<std::string>{"ny@example.test", "il@example.test"}));
}

}  // namespace
}  // namespace norvale::mailing
