/*
 * Exercises the mailing sequence from its small pieces up to whole runs: status texts, server
 * settings and DNS lists parsed from preferences, and DNS and SMTP checks against local peer
 * programs. Blast tests drive blastSend through RecordingHost, which turns every request made of
 * the window into a string so a test can compare the exact sequence of messages and steps.
 * BlastTest builds a three-record media table in a temporary directory; its m_mailing carries
 * pending recipients and history from one blastSend call to the next. A test skips itself, partly
 * run, when a peer program such as smtp-sink, aiosmtpd or dnsmasq cannot be started.
 */
#include "mailing/blast.h"
#include "mailing/mailing_lock.h"
#include "mailing/mailing_network.h"
#include "mailing/sending_run.h"
#include "mail_peers.h"

#include "media/media_schema.h"
#include "media/media_tree.h"
#include "media/media_tree_builder.h"
#include "media/sample_tables.h"
#include "shell/settings_store.h"
#include "tables/table_dataset.h"
#include "tables/table_definition.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimeZone>
#include <QUdpSocket>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace norvale::mailing {
namespace {

using delivery::peers::AuthServer;
using delivery::peers::Dnsmasq;
using delivery::peers::SmtpSink;

// Each code must give its status text byte for byte. Named SMTP replies get their own words. 421
// and 10061 show that other positive codes get a generic text quoting the number. -10 shows that a
// negative code without a name becomes "Error -10".
TEST(SendingTexts, DirectStatusOfEveryResult) {
    const struct {
        int error;
        const char* text;
    } cases[] = {
        {0, "Successfully Sent!"},
        {550, "Failed: Mailbox unavailable"},
        {551, "Failed: User not local"},
        {552, "Failed: Exceeded storage allocation"},
        {553, "Failed: Incorrect from address"},
        {554, "Failed: Transaction failed"},
        {421, "Failed: Recipient's  SMTP server returned error 421"},
        {10061, "Failed: Recipient's  SMTP server returned error 10061"},
        {-1, "Failed: Invalid DNS"},
        {-2, "Failed: Time Out - Recipient's SMTP Server didn't respond"},
        {-3, "Failed: Could not perform the OPEN command"},
        {-4, "Failed: Could not perform the RCPT command"},
        {-5, "Failed: Could not perform the MAILFROM command"},
        {-6, "Failed: Could not perform the QUIT command"},
        {-7, "Failed: Could not perform the DATA command"},
        {-8, "Failed: Aborted by user"},
        {-9, "Failed: DNS Server not responding"},
        {-10, "Failed: Error -10"},
    };
    // Streaming the code into the failure message names the case that failed, since the loop would
    // otherwise report only the shared line.
    for (const auto& c : cases) EXPECT_EQ(directStatusText(c.error), c.text) << c.error;
}

TEST(SendingTexts, DnsListAndServerSettings) {
    // Three servers give a four-entry string whose first server appears twice, then all three in
    // order.
    EXPECT_EQ(directDnsList({"a", "b", "c"}), "a a b c");

    delivery::DeliveryPreferences p;
    // Each field is padded with blanks, so the checks below show that serverSettings trims host,
    // account and password.
    p.smtpHost = " mail.example.test ";
    p.accountName = " press ";
    p.password = " s3cret ";
    // Trimmed digits parse to their port. Numbers out of range (70000) and zero still give
    // settings, with port 0. Text that is not a number ("2x") or is empty gives no settings at
    // all.
    const struct {
        const char* port;
        std::optional<quint16> want;
    } ports[] = {{" 587 ", 587}, {"25", 25}, {"70000", 0}, {"0", 0}, {"2x", std::nullopt},
                 {"", std::nullopt}};
    for (const auto& c : ports) {
        p.smtpPort = QString::fromLatin1(c.port);
        const auto settings = serverSettings(p, {});
        // Presence is asserted first, so the dereference below never runs on an empty optional;
        // the ASSERT ends the whole test, not only this pass of the loop.
        ASSERT_EQ(settings.has_value(), c.want.has_value()) << c.port;
        if (!settings) continue;
        EXPECT_EQ(settings->port, *c.want) << c.port;
        // The run uses what the connection test passed with.
        EXPECT_EQ(settings->host, "mail.example.test");
        EXPECT_EQ(settings->account, "press");
        EXPECT_EQ(settings->password, "s3cret");
    }
}

// Sources are tried in rising precedence: the resolv.conf file, a fixed list when the file is
// missing, the settings value, then the environment.
TEST(NetworkTests, DnsServersFromTheSystemTheSettingsOrTheEnvironment) {
    QTemporaryDir dir;
    QFile resolvConf(dir.filePath("resolv.conf"));
    ASSERT_TRUE(resolvConf.open(QIODevice::WriteOnly));
    resolvConf.write("# local\nnameserver 10.0.0.1\nnameserver 8.8.8.8\n");
    resolvConf.close();
    shell::SettingsStore settings(dir.filePath("settings.ini"));
    EXPECT_EQ(mailingNetwork(settings, resolvConf.fileName()).dnsServers,
              (QStringList{"10.0.0.1", "8.8.8.8", "1.1.1.1"}));
    // A path that does not exist gives the fixed list of three public servers.
    EXPECT_EQ(mailingNetwork(settings, dir.filePath("missing")).dnsServers,
              (QStringList{"8.8.8.8", "1.1.1.1", "9.9.9.9"}));

    // The settings value, split on runs of blanks, replaces the file's servers entirely; nothing
    // is appended to it.
    settings.writeString("Sending Method", "DNSServers", " 192.0.2.1  192.0.2.2 ");
    EXPECT_EQ(mailingNetwork(settings, resolvConf.fileName()).dnsServers,
              (QStringList{"192.0.2.1", "192.0.2.2"}));

    // The variables are unset right after the one call, so no other test in the process sees them.
    // Only the DNS port is overridden; the MX port stays at 25.
    qputenv("NORVALE_DNS_SERVERS", "127.0.0.1");
    qputenv("NORVALE_DNS_PORT", "5353");
    const MailingNetwork network = mailingNetwork(settings, resolvConf.fileName());
    qunsetenv("NORVALE_DNS_SERVERS");
    qunsetenv("NORVALE_DNS_PORT");
    EXPECT_EQ(network.dnsServers, QStringList{"127.0.0.1"});
    EXPECT_EQ(network.dnsPort, 5353);
    EXPECT_EQ(network.mxPort, 25);
}

TEST(NetworkTests, ReachabilityPassesOnAnyWellFormedReply) {
    if (!QFile::exists(QString::fromLatin1(delivery::peers::kDnsmasq))) GTEST_SKIP() << "no dnsmasq";
    Dnsmasq dns;
    // "127.0.0.1" as a name: NOERROR under "mx" records, NXDOMAIN under /1/.
    const QString failure = dns.start({"--local=/1/"});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_TRUE(dnsServerAnswers(QStringLiteral("127.0.0.1"), dns.port(), 3000));
    // A server that refuses names it does not serve (REFUSED) answers too.
    Dnsmasq refusing;
    ASSERT_TRUE(refusing.start().isEmpty());
    EXPECT_TRUE(dnsServerAnswers(QStringLiteral("127.0.0.1"), refusing.port(), 3000));

    // A server that never answers fails within the time-out.
    QUdpSocket silent;
    // Port 0 lets the system pick a free port. The socket is never read, so every query sent to it
    // goes unanswered.
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(dnsServerAnswers(QStringLiteral("127.0.0.1"), silent.localPort(), 300));
    // The elapsed-time bound shows the 300 ms time-out is honoured rather than some longer
    // default.
    EXPECT_LT(timer.elapsed(), 3000);
    // A host that is not an IP address fails even though the port has a live server behind it.
    EXPECT_FALSE(dnsServerAnswers(QStringLiteral("not an address"), dns.port(), 300));
}

TEST(NetworkTests, ConnectionTestAgainstRealServers) {
    SmtpSink sink;
    if (!sink.start()) GTEST_SKIP() << "no smtp-sink";
    delivery::ServerSettings plain;
    plain.host = QStringLiteral("127.0.0.1");
    plain.port = sink.port();
    // Every time-out is set to 5000 ms, long enough for local peers to answer.
    plain.timeouts = delivery::uniformTimeouts(5000);
    EXPECT_EQ(testServerConnection(plain), ConnectionTest::Passed);

    delivery::ServerSettings closed = plain;
    // freeTcpPort gives a port with nothing listening, so the connection itself is refused.
    closed.port = delivery::peers::freeTcpPort();
    EXPECT_EQ(testServerConnection(closed), ConnectionTest::ConnectFailed);

    AuthServer auth;
    // Skipping here still counts the plain checks above as run.
    if (!auth.start()) GTEST_SKIP() << "no aiosmtpd";
    delivery::ServerSettings login = auth.settings();
    EXPECT_EQ(testServerConnection(login), ConnectionTest::Passed);
    // A refused login says what the server said.
    login.password = QStringLiteral("wrong");
    QString detail;
    EXPECT_EQ(testServerConnection(login, &detail), ConnectionTest::LoginFailed);
    EXPECT_TRUE(detail.contains(" refused: 535 ")) << detail.toStdString();

    // A certificate the system does not know is told from a wrong host.
    login = auth.settings();
    // Clearing extraAuthorities drops the authority that signed the test server's certificate, so
    // only the system's store is left to check it against.
    login.extraAuthorities.clear();
    EXPECT_EQ(testServerConnection(login, &detail), ConnectionTest::CertificateRefused);
    EXPECT_TRUE(detail.startsWith("The certificate of the mail server 127.0.0.1, made out to "
                                  "localhost (localhost, 127.0.0.1), failed the check: "))
        << detail.toStdString();
    EXPECT_TRUE(detail.contains("self signed") || detail.contains("self-signed"))
        << detail.toStdString();

    AuthServer elsewhere;
    // The certificate is made out to another name, so the failure must come from the host name
    // check, not the signature.
    ASSERT_TRUE(elsewhere.start(QStringLiteral("DNS:mail.example.test")));
    EXPECT_EQ(testServerConnection(elsewhere.settings(), &detail),
              ConnectionTest::CertificateRefused);
    EXPECT_TRUE(detail.contains("host name did not match")) << detail.toStdString();
}

// A server that offers only AUTH PLAIN, as Dovecot does by default, is
// logged in to with PLAIN.
TEST(NetworkTests, LoginUsesWhatTheServerOffers) {
    // A fresh server per mechanism offers only that one, so the single entry in its auth log shows
    // which mechanism the client picked.
    for (const char* mechanism : {"PLAIN", "LOGIN"}) {
        delivery::peers::ScriptedServer server;
        delivery::peers::ScriptedOptions options;
        // The server accepts only this account and password pair.
        options.loginInClear = QStringLiteral("press:s3cret");
        options.authMechanisms = {QString::fromLatin1(mechanism)};
        if (!server.start(options)) GTEST_SKIP() << "no aiosmtpd";
        delivery::ServerSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = server.port();
        settings.authenticate = true;
        // Without allowPlainLogin the client may not send the password over this unencrypted test
        // connection.
        settings.allowPlainLogin = true;
        settings.account = QStringLiteral("press");
        settings.password = QStringLiteral("s3cret");
        settings.timeouts = delivery::uniformTimeouts(5000);
        EXPECT_EQ(testServerConnection(settings), ConnectionTest::Passed) << mechanism;
        EXPECT_EQ(server.authLog(), QStringList{QStringLiteral("AUTH %1 press").arg(mechanism)});
    }
}

// Records what the sequence asks of the window, in order.
class RecordingHost : public BlastHost {
public:
    // Each override appends one string here in call order, so a test can compare the whole
    // sequence at once.
    std::vector<std::string> events;
    // Whether saveProject hands back a file name; an empty QString stands for a save the user did
    // not make.
    bool saves = true;
    // The answer given to confirmSendingAgain.
    bool sendsAgain = false;
    bool runs = false;  // the sending window runs the mailing to its end
    bool sendsAnyway = false;  // past a problem of the route check
    // The route findings of the last summary shown; they stay set until another summary replaces
    // them.
    QStringList findings;

    void inform(const QString& message) override { events.push_back("inform: " + message.toStdString()); }
    void showTargetStep() override { events.push_back("target step"); }
    void showPreferences() override { events.push_back("preferences"); }
    QString saveProject() override {
        events.push_back("save");
        return saves ? QStringLiteral("release.nvp") : QString();
    }
    void showBusy(const QString& message) override { events.push_back("busy: " + message.toStdString()); }
    // Progress values are left out, so the event list does not depend on how often the gauge
    // moves.
    void setGauge(int, int) override {}
    void hideBusy() override { events.push_back("idle"); }
    bool confirmSending(const SendingSummary& summary) override {
        // The counts, sender, subject and route; the findings apart.
        QStringList lines = summary.lines();
        // This relies on the route findings ending the summary's lines: cutting that many off the
        // end leaves the counts, sender, subject and route, joined with " | ".
        lines.resize(lines.size() - summary.routeFindings.size());
        events.push_back("summary: " + lines.join(" | ").toStdString());
        findings = summary.routeFindings;
        // Sending goes ahead unless the summary reports a problem, or the test has set
        // sendsAnyway.
        return !summary.problem() || sendsAnyway;
    }
    bool confirmSendingAgain(const QString& question) override {
        events.push_back("ask: " + question.toStdString());
        return sendsAgain;
    }
    bool runSending(SendingRun& run) override {
        events.push_back("sending window");
        // With runs false the window closes without starting the run, so nothing is sent.
        if (!runs) return false;
        bool finished = false;
        run.onFinished = [&] { finished = true; };
        // The event loop is pumped in 20 ms steps until onFinished fires, for at most 20 s, so the
        // run's sockets can make progress.
        run.start();
        QElapsedTimer timer;
        timer.start();
        while (!finished && timer.elapsed() < 20000) QTest::qWait(20);
        // Clearing the callback keeps the run from calling a lambda that refers to the local
        // finished flag after this method returns.
        run.onFinished = nullptr;
        return false;
    }
    void showReport(const std::vector<media::ReportRow>&) override { events.push_back("report"); }
};

class BlastTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        std::vector<media::MediaRecord> records;
        for (const char* email : {"a@example.test", "b@example.test", "a@example.test"}) {
            media::MediaRecord r;
            r.recordId = static_cast<std::int32_t>(records.size());
            r.mediaType = "Radio";
            r.mediaName = "Station " + std::to_string(records.size());
            r.email = email;
            records.push_back(r);
        }
        const std::filesystem::path dir = m_dir.path().toStdString();
        media::writeMediaTable(dir, "USA Media.mti", records);
        // An empty RemoveEmails table is created beside the media table; removeAddress adds rows
        // to it.
        tables::createTable(dir, media::removeEmailsDefinition(), true);
        m_media.setTableName((dir / "USA Media.mti").string());
        m_media.open();
        media::buildMediaTree(m_media, m_tree, false);

        m_inputs.tree = &m_tree;
        m_inputs.media = &m_media;
        m_inputs.tableEntry = QStringLiteral("USA Media");
        // The trailing slash is kept so the directory can be prefixed straight onto file names.
        m_inputs.dataDirectory = m_dir.path() + '/';
        m_inputs.projectFileName = m_dir.filePath("release.nvp");
        m_inputs.preferences.returnEmail = QStringLiteral("press@example.com");
        m_inputs.preferences.direct = true;  // useServer() switches
        // A short reachability time-out makes a silent DNS server fail quickly.
        m_inputs.network.reachabilityTimeOutMs = 300;
    }
    // Appends one row with the given address to RemoveEmails.mti and posts it.
    void removeAddress(const std::string& address) {
        tables::TableDataset removed;
        removed.setTableName(m_dir.filePath("RemoveEmails.mti").toStdString());
        removed.open();
        removed.append();
        removed.setText("Email", address);
        removed.post();
    }
    void useServer(const QString& host, const QString& port) {
        m_inputs.preferences.direct = false;
        m_inputs.preferences.smtpHost = host;
        m_inputs.preferences.smtpPort = port;
    }
    // Only the outcome is returned; the effect on m_mailing and the events in m_host are checked
    // separately.
    BlastOutcome blast(bool resume = false) {
        return blastSend(resume, m_inputs, m_mailing, m_host).outcome;
    }

    // Members are destroyed in reverse order, so the temporary directory is removed only after the
    // table dataset over its files is gone.
    QTemporaryDir m_dir;
    tables::TableDataset m_media;
    media::MediaTree m_tree;
    BlastInputs m_inputs;
    project::ProjectMailing m_mailing;
    RecordingHost m_host;
};

using Events = std::vector<std::string>;

// The checks run in a fixed order: target market, return address, a saved project, reachability or
// server settings, then login. Each stage first sets up what the earlier checks need to pass.
TEST_F(BlastTest, ChecksBeforeSendingStopWithTheirMessage) {
    // Nothing is checked in the tree yet, so the first check stops the run.
    EXPECT_EQ(blast(), BlastOutcome::Refused);
    EXPECT_EQ(m_host.events,
              (Events{"inform: You need to select a target market before you send!", "target step"}));

    m_tree.setCheckState(0, media::CheckState::Checked);  // "Radio" and its three stations
    m_inputs.preferences.returnEmail.clear();
    m_host.events.clear();
    EXPECT_EQ(blast(), BlastOutcome::Refused);
    EXPECT_EQ(m_host.events, (Events{"inform: Please specify a return e-mail address before you send!",
                                     "preferences"}));

    // A return address of blanks passes; an unsaved project asks for Save.
    m_inputs.preferences.returnEmail = QStringLiteral("  ");
    // An empty file name means an unsaved project; saves being false means the save the user is
    // asked for does not happen.
    m_inputs.projectFileName.clear();
    m_host.saves = false;
    m_host.events.clear();
    EXPECT_EQ(blast(), BlastOutcome::Refused);
    EXPECT_EQ(m_host.events,
              (Events{"inform: You must save your project before beginning your e-mail session!",
                      "save"}));

    // Direct delivery: the first DNS server does not answer.
    QUdpSocket silent;
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    // The project file name is still empty, so the save prompt comes again, but now saveProject
    // returns a name and the run goes on to the DNS check, which meets a server that never
    // answers.
    m_inputs.network.dnsServers = {QStringLiteral("127.0.0.1")};
    m_inputs.network.dnsPort = silent.localPort();
    m_host.saves = true;
    m_host.events.clear();
    EXPECT_EQ(blast(), BlastOutcome::Refused);
    EXPECT_EQ(m_host.events, (Events{"inform: You must save your project before beginning your e-mail session!",
                                     "save", "busy: Connection ...", "idle",
                                     "inform: Cannot connect to the recipient SMTP server.",
                                     "preferences"}));
    // Restoring the file name keeps the save prompt out of the cases below.
    m_inputs.projectFileName = m_dir.filePath("release.nvp");

    // Through the user's server. One that refuses at its greeting, whose
    // reply the user reads below the program's sentence.
    QTcpServer refusing;
    ASSERT_TRUE(refusing.listen(QHostAddress::LocalHost));
    // Each new connection gets a 554 greeting at once, so the failure is the greeting and not the
    // connection.
    QObject::connect(&refusing, &QTcpServer::newConnection, &refusing, [&refusing] {
        QTcpSocket* peer = refusing.nextPendingConnection();
        peer->write("554 5.3.2 No service for this address\r\n");
        peer->flush();
    });
    const QString freePort = QString::number(delivery::peers::freeTcpPort());
    const struct {
        QString host;
        QString port;
        Events want;
    } servers[] = {
        // Nothing filled in, as for a new user: what is missing, and where.
        {" ", "25",
         {"inform: Please specify a Local SMTP server settings\n\nReleases go through your mail "
          "server, and none is set: enter its name (your provider's SMTP server, such as "
          "smtp.example.com) in Preferences, Email Settings, Local SMTP server, or choose to "
          "deliver straight to each journalist's mail server.",
          "preferences"}},
        {"127.0.0.1", " ",
         {"inform: Please specify a Local SMTP server settings\n\nReleases go through your mail "
          "server 127.0.0.1, and its port is not set: enter it (usually 587) in Preferences, "
          "Email Settings, SMTP port.",
          "preferences"}},
        {"127.0.0.1", "2x", {"inform: '2x' is not a valid integer value"}},
        {"127.0.0.1", freePort,
         {"busy: Connection ...", "idle",
          "inform: Cannot connect to the mail server. Check the connection and the accuracy of "
          "filling in the Local SMTP server and SMTP port fields.\n\nConnection to 127.0.0.1 "
          "failed: Connection refused",
          "preferences"}},
        {"127.0.0.1", QString::number(refusing.serverPort()),
         {"busy: Connection ...", "idle",
          "inform: Cannot connect to the mail server. Check the connection and the accuracy of "
          "filling in the Local SMTP server and SMTP port fields.\n\nGreeting refused: 554 "
          "5.3.2 No service for this address",
          "preferences"}},
    };
    // Every case is refused. The "2x" port stops with the conversion message alone, before any
    // connection is attempted and without opening Preferences.
    for (const auto& c : servers) {
        useServer(c.host, c.port);
        m_host.events.clear();
        EXPECT_EQ(blast(), BlastOutcome::Refused) << c.host.toStdString() << c.port.toStdString();
        EXPECT_EQ(m_host.events, c.want) << c.host.toStdString() << c.port.toStdString();
    }

    AuthServer auth;
    if (!auth.start()) GTEST_SKIP() << "no aiosmtpd";
    useServer(QStringLiteral("127.0.0.1"), QString::number(auth.port()));
    // Trusting the server's authority makes the certificate pass, so the failure that follows can
    // only be the login.
    m_inputs.network.extraAuthorities = auth.settings().extraAuthorities;
    m_inputs.preferences.serverAuthentication = true;
    m_inputs.preferences.accountName = QStringLiteral("press");
    m_inputs.preferences.password = QStringLiteral("wrong");
    m_host.events.clear();
    EXPECT_EQ(blast(), BlastOutcome::Refused);
    EXPECT_EQ(m_host.events,
              (Events{"busy: Connection ...", "idle",
                      "inform: Authentication error. Check the connection and the accuracy of "
                      "filling in the Account Name and Password fields.\n\nThe mail server said: "
                      "AUTH PLAIN refused: 535 5.7.8 Authentication credentials invalid",
                      "preferences"}));
}

TEST_F(BlastTest, EveryAddressRemovedEndsAfterTheMessage) {
    SmtpSink sink;
    if (!sink.start()) GTEST_SKIP() << "no smtp-sink";
    useServer(QStringLiteral("127.0.0.1"), QString::number(sink.port()));
    removeAddress("a@example.test");
    removeAddress("b@example.test");
    m_tree.setCheckState(0, media::CheckState::Checked);
    // A pending list from an earlier mailing shows that a fresh run which sends nothing leaves it
    // untouched.
    m_mailing.pending = {{"old@example.test", 9}};
    EXPECT_EQ(blast(), BlastOutcome::NothingToSend);
    // Three records chosen, two distinct addresses, both removed.
    EXPECT_EQ(m_host.events,
              (Events{"busy: Connection ...", "idle", "busy: Loading Data...", "idle",
                      "inform: 2 addresses out of 3 chosen by you were found in the deleted "
                      "addresses list. The messages will not be sent to these addresses."}));
    // Nothing was sent: the unfinished mailing is as it was.
    EXPECT_EQ(m_mailing.pending, (util::RecipientList{{"old@example.test", 9}}));

    // Resuming drops whoever is on the list now, whatever the letter case,
    // and reduces the rest to one entry per mailbox; it stays pending until
    // it is sent.
    m_mailing.pending = {{"A@Example.test", 1}, {"Cy <c@example.test>", 2}, {" C@EXAMPLE.test", 3}};
    m_host.events.clear();
    // The window here does not run the mailing, so the outcome is Cancelled and the project is
    // saved with the reduced list still pending.
    EXPECT_EQ(blast(true), BlastOutcome::Cancelled);
    EXPECT_EQ(m_host.events,
              (Events{"busy: Connection ...", "idle",
                      "summary: 1 recipient will be mailed to finish the unfinished mailing. | "
                      "From: press@example.com | Subject:  | Size: 734 bytes | "
                      "Route: through 127.0.0.1:" +
                          std::to_string(sink.port()),
                      "sending window", "save"}));
    EXPECT_EQ(m_mailing.pending, (util::RecipientList{{"c@example.test", 2}}));
}

// Before a mailing: the summary says who is left out and why; a project
// mailed before is sent again only when the user says so; a project that
// another Norvale is sending is left alone.
// An unknown merge field holds the mailing back; recipients whose records
// lack a field are named in the summary.
TEST_F(BlastTest, MergeFieldsAreCheckedBeforeSending) {
    SmtpSink sink;
    if (!sink.start()) GTEST_SKIP() << "no smtp-sink";
    useServer(QStringLiteral("127.0.0.1"), QString::number(sink.port()));
    m_tree.setCheckState(0, media::CheckState::Checked);
    m_inputs.content = [] {
        // {Nickname} is not a merge field at all, while {FirstName} is one but has no value in any
        // record; the three trailing members are left empty.
        return MailContent{"News for {Nickname}", "Dear {FirstName},\r\n", {}, {}, {}};
    };
    m_host.runs = true;
    // The unknown field is a problem, so confirmSending declines and nothing is sent even though
    // runs is set.
    EXPECT_EQ(blast(), BlastOutcome::Cancelled);
    const auto summary = std::find_if(m_host.events.begin(), m_host.events.end(),
                                      [](const std::string& e) { return e.starts_with("summary: "); });
    ASSERT_NE(summary, m_host.events.end());
    EXPECT_NE(summary->find(" | problem: {Nickname} is not a merge field and would be sent as typed"
                            " | warning: 2 recipients lack a value for a field used without a "
                            "fallback and get nothing in its place: |   a@example.test: no first "
                            "name |   b@example.test: no first name | From: "),
              std::string::npos)
        << *summary;
    // The wait gives any stray delivery time to reach the sink before counting.
    QTest::qWait(100);
    EXPECT_EQ(sink.stored(), 0);

    // With sendsAnyway the problem is overridden and both distinct addresses are delivered, so the
    // sink holds two messages.
    m_host.sendsAnyway = true;
    EXPECT_EQ(blast(), BlastOutcome::Cancelled);
    QTest::qWait(200);
    EXPECT_EQ(sink.stored(), 2);
}

// Files make the message bigger: the summary says how big, warns above
// 5 MB, and above 20 MB nothing is sent and the largest file is named.
TEST_F(BlastTest, MessageSizeWithFiles) {
    SmtpSink sink;
    if (!sink.start()) GTEST_SKIP() << "no smtp-sink";
    useServer(QStringLiteral("127.0.0.1"), QString::number(sink.port()));
    m_tree.setCheckState(0, media::CheckState::Checked);
    m_host.runs = true;
    // Sets the content to a short message carrying two files of the given sizes, filled with
    // repeated bytes.
    const auto withFiles = [this](std::size_t logo, std::size_t kit) {
        m_inputs.content = [=] {
            MailContent content{"Harbour opens", "Boats.\r\n", {}, {}, {}};
            content.files = {
                {"logo.png", "image/png", std::make_shared<const std::string>(logo, 'x'), {}},
                {"Kit.pdf", "application/pdf", std::make_shared<const std::string>(kit, 'y'), {}}};
            return content;
        };
    };
    // Returns the first summary event, or an empty string when no summary was shown.
    const auto summaryOf = [this] {
        for (const std::string& event : m_host.events)
            if (event.starts_with("summary: ")) return event;
        return std::string();
    };

    // The files are about 15 MB raw, but the reported message size is 20.5 MB, so the 20 MB limit
    // applies to the whole message and not to the file sizes.
    withFiles(1000, 15 << 20);
    m_host.events.clear();
    EXPECT_EQ(blast(), BlastOutcome::Refused);
    ASSERT_FALSE(m_host.events.empty());
    EXPECT_EQ(m_host.events.back(),
              "inform: Each message would be 20.5 MB with its files, more than the 20 MB that "
              "receiving servers take, so nothing was sent. The largest file is \"Kit.pdf\" "
              "(15.0 MB): leave it out or make it smaller.");
    // An oversized message is refused before any summary is shown.
    EXPECT_TRUE(summaryOf().empty());

    // 3 MB plus 1 MB of files gives a 5.5 MB message: over the 5 MB warning line, under the limit,
    // so it is sent after the summary warns.
    withFiles(3 << 20, 1 << 20);
    m_host.events.clear();
    m_host.sendsAgain = true;
    EXPECT_EQ(blast(), BlastOutcome::Cancelled);
    EXPECT_NE(summaryOf().find(" | warning: each message is 5.5 MB with its files; many receiving "
                               "servers hold back or refuse messages over 5 MB (the largest file "
                               "is \"logo.png\", 3.0 MB) | From: press@example.com | Subject: "
                               "Harbour opens | Size: 5.5 MB | Route: "),
              std::string::npos)
        << summaryOf();
    QTest::qWait(300);
    EXPECT_EQ(sink.stored(), 2);
}

TEST_F(BlastTest, SendingIsDeliberate) {
    SmtpSink sink;
    if (!sink.start()) GTEST_SKIP() << "no smtp-sink";
    useServer(QStringLiteral("127.0.0.1"), QString::number(sink.port()));
    removeAddress("B@example.test");
    m_tree.setCheckState(0, media::CheckState::Checked);
    m_inputs.content = [] { return MailContent{"Harbour opens", "Boats.\r\n", {}, {}, {}}; };
    m_host.runs = true;
    EXPECT_EQ(blast(), BlastOutcome::Cancelled);
    // The summary is the sixth event, after the connection and loading steps with their busy and
    // idle pairs.
    ASSERT_GE(m_host.events.size(), 6u);
    EXPECT_EQ(m_host.events[5],
              "summary: 1 recipient will be mailed. | 2 of the chosen records are left out: | "
              "  1 same mailbox as another |   1 on the removed addresses list | "
              "From: press@example.com | Subject: Harbour opens | Size: 755 bytes | "
              "Route: through 127.0.0.1:" +
                  std::to_string(sink.port()));
    // One completed run adds one history entry, which counts the single message sent.
    ASSERT_EQ(m_mailing.history.size(), 1u);
    EXPECT_EQ(m_mailing.history[0].sent, 1);

    // Again: asked first, and No sends nothing.
    m_host.events.clear();
    // With sendsAgain false the question is the only event, and the sink count stays at one.
    EXPECT_EQ(blast(), BlastOutcome::Cancelled);
    ASSERT_EQ(m_host.events.size(), 1u);
    EXPECT_TRUE(m_host.events[0].starts_with("ask: This release was sent to 1 recipients on "))
        << m_host.events[0];
    EXPECT_TRUE(m_host.events[0].ends_with(". Send it to all of them again?"));
    QTest::qWait(200);
    EXPECT_EQ(sink.stored(), 1);

    // The route check's findings come with the summary; a problem (here a
    // return address whose domain does not exist) sends nothing unless the
    // user says so.
    EXPECT_TRUE(m_host.findings.contains(
        "ok: releases go through your SMTP server 127.0.0.1, from press@example.com"))
        << m_host.findings.join('\n').toStdString();
    // This dnsmasq serves no records, so the domain of the return address below does not exist.
    Dnsmasq dns;
    ASSERT_TRUE(dns.start().isEmpty());
    m_inputs.network.dnsServers = {QStringLiteral("127.0.0.1")};
    m_inputs.network.dnsPort = dns.port();
    m_inputs.preferences.returnEmail = QStringLiteral("press@nowhere.test");
    // sendsAgain gets past the question to the summary; sendsAnyway is false, so the problem holds
    // sending back.
    m_host.sendsAgain = true;
    EXPECT_EQ(blast(), BlastOutcome::Cancelled);
    EXPECT_TRUE(m_host.findings.filter(QRegularExpression("^problem: .*nowhere.test does not exist"))
                    .size() == 1)
        << m_host.findings.join('\n').toStdString();
    QTest::qWait(200);
    EXPECT_EQ(sink.stored(), 1);
    m_inputs.preferences.returnEmail = QStringLiteral("press@example.com");

    // Another process holds the project's mailing lock.
    const MailingLock other(m_inputs.projectFileName.toStdString());
    m_host.sendsAgain = true;
    m_host.events.clear();
    EXPECT_EQ(blast(), BlastOutcome::Refused);
    EXPECT_EQ(m_host.events, (Events{"inform: This project is being sent by another Norvale (process " +
                                     std::to_string(::getpid()) + ")."}));
}

// In each recipient's morning: a US record starts at the chosen clock time
// of its state's zone, one without a known state at the sender's time, and
// a table that is not a US or Canadian one at the sender's time throughout.
TEST(LocalMorning, EachRecordStartsAtItsStatesHour) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<media::MediaRecord> records;
    // A state abbreviation, a full state name, no state and a non-US region, one per record.
    for (const char* state : {"NY", "Illinois", "", "Bavaria"}) {
        media::MediaRecord r;
        r.recordId = static_cast<std::int32_t>(records.size());
        r.mediaType = "Radio";
        r.mediaName = "Station " + std::to_string(records.size());
        r.state = state;
        r.email = "s" + std::to_string(records.size()) + "@example.test";
        records.push_back(r);
    }
    const std::filesystem::path path = dir.path().toStdString();
    media::writeMediaTable(path, "USA Media.mti", records);
    tables::TableDataset table;
    table.setTableName((path / "USA Media.mti").string());
    table.open();
    media::MediaTree tree;
    media::buildMediaTree(table, tree, false);

    BlastInputs inputs;
    inputs.tree = &tree;
    inputs.media = &table;
    inputs.tableEntry = QStringLiteral("USA Media");
    // The start time is a clock time in the sender's local zone, from which every expected start
    // is derived.
    inputs.startAt = QDateTime(QDate(2027, 1, 14), QTime(9, 0));
    inputs.localMorning = true;
    const qint64 here = inputs.startAt.toMSecsSinceEpoch();
    // The same date and clock time in the named zone, as milliseconds since the epoch.
    const auto nineIn = [](const char* zone) {
        return QDateTime(QDate(2027, 1, 14), QTime(9, 0), QTimeZone(zone)).toMSecsSinceEpoch();
    };
    const std::map<std::string, qint64> want = {{"NY", nineIn("America/New_York")},
                                                {"Illinois", nineIn("America/Chicago")},
                                                {"", here},
                                                {"Bavaria", here}};
    // The result maps a tree position to the start time in milliseconds of that position's record.
    const auto startOf = localMorningStarts(inputs);
    std::map<std::string, qint64> got;
    // Positions with no recipient fields are skipped; the others are keyed by their state field,
    // so each state's start can be compared.
    for (int position = 0; position < tree.size(); ++position)
        if (const auto fields = media::recipientFields(table, tree, position))
            got[(*fields)[static_cast<std::size_t>(util::MergeField::State)]] = startOf(position);
    EXPECT_EQ(got, want);

    // Under a table that is not a US or Canadian one, every tree position, whatever its state,
    // starts at the sender's time.
    inputs.tableEntry = QStringLiteral("My Contacts");
    const auto elsewhere = localMorningStarts(inputs);
    for (int position = 0; position < tree.size(); ++position)
        EXPECT_EQ(elsewhere(position), here);
}

}  // namespace
}  // namespace norvale::mailing
