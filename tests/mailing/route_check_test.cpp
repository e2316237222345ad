/*
 * Tests the pre-send check of the sending route. checkRoute turns RouteCheckInputs (preferences,
 * DNS network, EHLO name, pace limits, sending log) into an ordered list of findings, and
 * routeCheckStatus reduces that list to an exit status by its worst level. A suite fixture
 * generates two RSA keys with openssl and starts one dnsmasq on a local port, serving SPF, DMARC
 * and DKIM TXT records for one test domain per case. Cases reach that server through inputsFor and
 * are skipped when openssl or dnsmasq is missing. The free-mail, pace and status tests need no
 * DNS, and the last test drives runCheckCommand through stored settings and environment variables.
 */
#include "mailing/route_check.h"
#include "mail_peers.h"
#include "mailing/check_command.h"

#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "delivery/dkim_signer.h"
#include "project/project_document.h"
#include "shell/settings_store.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <memory>
#include <string>
#include <vector>

namespace norvale::mailing {
namespace {

using delivery::peers::Dnsmasq;

// The application object comes from tests/support/core_app_environment.cpp.

constexpr int kDnsWaitMs = 3000;

// Each finding as its line, one per row, for messages.
std::string describe(const std::vector<RouteFinding>& findings) {
    // Each finding goes on its own indented line, so a failed expectation prints the whole list
    // the check returned.
    std::string out;
    for (const RouteFinding& f : findings)
        out += "\n  " + f.line().toStdString();
    return out;
}

// Whether the findings are, in order, lines starting with the level of
// each `want` entry ("ok: ", "warning: ", "problem: ") and containing the
// rest of it.
bool matches(const std::vector<RouteFinding>& findings, const std::vector<QString>& want) {
    // A length mismatch fails at once, so an extra or missing finding is never hidden by a prefix
    // match.
    if (findings.size() != want.size()) return false;
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Only the first ": " splits the level from the rest. A want of just "ok: " leaves an
        // empty rest, which every line contains, so it checks the level alone.
        const qsizetype colon = want[i].indexOf(QStringLiteral(": "));
        const QString line = findings[i].line();
        if (!line.startsWith(want[i].left(colon + 2)) || !line.contains(want[i].mid(colon + 2)))
            return false;
    }
    return true;
}

QString dkimRecordValue(const QString& domain, const QString& keyFile) {
    // Builds the record with selector "news", the selector inputsFor sets, so the published value
    // and the one the check expects come from the same key file.
    return QString::fromStdString(
        delivery::DkimSigner(domain.toStdString(), "news", keyFile.toStdString()).dnsRecordValue());
}

// A dnsmasq TXT record at `name` holding `value` cut into strings of at
// most 200 bytes, as long DKIM keys are published.
QString txtRecord(const QString& name, const QString& value) {
    QStringList pieces;
    // For a 450-character value this yields pieces of 200, 200 and 50. dnsmasq joins
    // comma-separated pieces into one TXT record of several strings.
    for (qsizetype at = 0; at < value.size(); at += 200)
        pieces << value.mid(at, 200);
    return QStringLiteral("--txt-record=") + name + QLatin1Char(',') +
           pieces.join(QLatin1Char(','));
}

// One dnsmasq for the suite, serving a domain per case; two keys made for
// the run, "key.pem" published where DKIM is meant to pass and "other.pem"
// where it is meant to differ.
class RouteCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The temporary directory lives for the whole suite, because the key files and keyFile()
        // depend on it.
        s_dir = std::make_unique<QTemporaryDir>();
        for (const char* key : {"key.pem", "other.pem"})
            if (QProcess::execute("openssl", {"genrsa", "-out", s_dir->filePath(key), "2048"}) != 0)
                return;
        // Without the dnsmasq binary, s_dns stays null, and SetUp skips every fixture case instead
        // of failing.
        if (!QFile::exists(QString::fromLatin1(delivery::peers::kDnsmasq))) return;
        const QString key = keyFile();
        const QString other = s_dir->filePath("other.pem");
        const QString spf = QStringLiteral("v=spf1 mx ~all");
        const QString dmarc = QStringLiteral("v=DMARC1; p=none");
        QStringList records;
        // The helper adds each given SPF text at the domain, the default DMARC policy at
        // _dmarc.<name> when asked, and a DKIM record at news._domainkey.<name> built from the
        // given key. An empty key publishes no DKIM record.
        auto domain = [&](const QString& name, const QStringList& spfRecords, bool withDmarc,
                          const QString& keyOfRecord) {
            for (const QString& text : spfRecords)
                records << txtRecord(name, text);
            if (withDmarc) records << txtRecord("_dmarc." + name, dmarc);
            if (!keyOfRecord.isEmpty())
                records << txtRecord("news._domainkey." + name, dkimRecordValue(name, keyOfRecord));
        };
        domain("good.test", {spf}, true, key);
        // "v=spf10" is another version, not an SPF record.
        domain("nospf.test", {"site-verification=4f2a", "v=spf10 a"}, true, key);
        domain("twospf.test", {spf, "v=spf1 include:mail.example ~all"}, true, key);
        domain("nodmarc.test", {spf}, false, key);
        // news.parent.test has SPF but neither DMARC nor a key. Its DMARC policy and DKIM key must
        // therefore be found at parent.test.
        domain("news.parent.test", {spf}, false, {});
        domain("parent.test", {spf}, false, key);
        // The parent's policy is written without a blank after the semicolon, unlike the default,
        // so the expected line shows that it came from parent.test.
        records << txtRecord("_dmarc.parent.test", "v=DMARC1;p=reject");
        // otherkey.test publishes the DKIM record of other.pem, while inputsFor signs with
        // key.pem, so the keys differ.
        domain("otherkey.test", {spf}, true, other);
        domain("nokey.test", {spf}, true, {});
        // signer.test publishes only a key. It serves as a signing domain for mail sent from
        // good.test.
        domain("signer.test", {}, false, key);
        // A key published with blanks in its base64, as some DNS panels show it.
        domain("spaced.test", {spf}, true, {});
        QString spaced = dkimRecordValue("spaced.test", key);
        // Blanks are inserted every 64 characters counting back from the end, never within the
        // first 30 characters. Working from the end keeps the earlier offsets valid after each
        // insertion. For a 400-character value the blanks go at 336, 272, 208, 144 and 80.
        for (qsizetype at = spaced.size() - 64; at > 30; at -= 64)
            spaced.insert(at, ' ');
        records << txtRecord("news._domainkey.spaced.test", spaced);
        // revoked.test publishes a DKIM record whose p= is empty, next to ordinary SPF and DMARC
        // records.
        records << txtRecord("news._domainkey.revoked.test", "v=DKIM1; k=rsa; p=")
                << txtRecord("revoked.test", spf) << txtRecord("_dmarc.revoked.test", dmarc);
        s_dns = std::make_unique<Dnsmasq>();
        const QString failure = s_dns->start(records);
        // A start failure is reported once for the suite. Resetting s_dns then makes SetUp skip
        // each case.
        if (!failure.isEmpty()) {
            ADD_FAILURE() << failure.toStdString();
            s_dns.reset();
        }
    }
    static void TearDownTestSuite() {
        // dnsmasq is stopped before the directory holding the keys is removed.
        s_dns.reset();
        s_dir.reset();
    }

    void SetUp() override {
        // Checks key.pem rather than s_dns first, so a missing openssl is named as the cause.
        if (!QFile::exists(keyFile())) GTEST_SKIP() << "no openssl";
        if (!s_dns) GTEST_SKIP() << "no dnsmasq";
    }

    static QString keyFile() { return s_dir->filePath("key.pem"); }

    // Direct route from press@DOMAIN, DKIM-signed for DOMAIN with key.pem,
    // asking the suite's dnsmasq, greeting as mail.DOMAIN.
    static RouteCheckInputs inputsFor(const QString& domain) {
        // Only the fields a route check reads are set. Limits, log and recipient count keep their
        // defaults, so no pace finding follows the route's findings.
        RouteCheckInputs inputs;
        inputs.preferences.direct = true;
        // The return address carries a display name. The check must take press@<domain> out of it,
        // as the expected route lines show.
        inputs.preferences.returnEmail = "Acme Press <press@" + domain + ">";
        inputs.preferences.dkimDomain = domain;
        inputs.preferences.dkimSelector = "news";
        inputs.preferences.dkimKeyFile = keyFile();
        inputs.network.dnsServers = {"127.0.0.1"};
        // The port comes from the running dnsmasq, so this must only be called after SetUp has
        // confirmed that s_dns is set.
        inputs.network.dnsPort = s_dns->port();
        inputs.network.reachabilityTimeOutMs = kDnsWaitMs;
        inputs.ehloName = "mail." + domain;
        return inputs;
    }

    static std::unique_ptr<QTemporaryDir> s_dir;
    static std::unique_ptr<Dnsmasq> s_dns;
};

std::unique_ptr<QTemporaryDir> RouteCheckTest::s_dir;
std::unique_ptr<Dnsmasq> RouteCheckTest::s_dns;

TEST_F(RouteCheckTest, FindingsOfEachDomain) {
    const QString key = keyFile();
    // The record the check should ask the user to publish at nokey.test, derived from key.pem.
    const QString ourKey = dkimRecordValue("nokey.test", key);
    struct Case {
        const char* name;
        RouteCheckInputs inputs;
        std::vector<QString> want;
        int status;
    };
    // The route line stops after "press@". Some cases append their domain; others use it bare, so
    // it matches as a prefix for any domain.
    const QString route =
        "ok: direct route: releases go from this machine straight to each "
        "recipient's mail exchanger, from press@";
    const QString ehlo = "ok: the direct route greets receivers (EHLO) as mail.";
    // For a direct route, findings come in a fixed order: route, EHLO name, SPF, DMARC, DKIM, and
    // then a signing-domain mismatch if there is one.
    const Case cases[] = {
        {"everything published",
         inputsFor("good.test"),
         {route + "good.test", ehlo + "good.test, a fully-qualified name",
          "ok: good.test publishes an SPF record: \"v=spf1 mx ~all\"",
          "ok: good.test publishes a DMARC policy: \"v=DMARC1; p=none\"",
          "ok: the DKIM key published at news._domainkey.good.test matches the key file"},
         kRouteCheckOk},
        {"no SPF record, another TXT record",
         inputsFor("nospf.test"),
         {route, ehlo,
          "warning: nospf.test publishes no SPF record, so receivers cannot tell which servers "
          "may send for it: add a TXT record at nospf.test such as \"v=spf1 mx a:mail.nospf.test "
          "~all\"",
          "ok: nospf.test publishes a DMARC policy", "ok: the DKIM key"},
         kRouteCheckWarnings},
        {"two SPF records",
         inputsFor("twospf.test"),
         {route, ehlo,
          "problem: twospf.test publishes 2 SPF records, which receivers take as an error (RFC "
          "7208 permerror) so that SPF fails: merge them into one TXT record",
          "ok: ", "ok: "},
         kRouteCheckProblem},
        {"no DMARC policy",
         inputsFor("nodmarc.test"),
         {route, ehlo, "ok: nodmarc.test publishes an SPF record",
          "warning: nodmarc.test publishes no DMARC policy, which large receivers expect from "
          "bulk senders: add a TXT record at _dmarc.nodmarc.test: \"v=DMARC1; p=none\"",
          "ok: the DKIM key"},
         kRouteCheckWarnings},
        {"DMARC policy of the parent domain, DKIM signed for the parent",
         [] {
             RouteCheckInputs inputs = inputsFor("news.parent.test");
             // Sending from news.parent.test while signing for parent.test: the DMARC policy and
             // the DKIM key are both found at the parent.
             inputs.preferences.dkimDomain = "parent.test";
             return inputs;
         }(),
         {route, ehlo, "ok: news.parent.test publishes an SPF record",
          "ok: the DMARC policy of parent.test covers news.parent.test: \"v=DMARC1;p=reject\"",
          "ok: the DKIM key published at news._domainkey.parent.test matches the key file"},
         kRouteCheckOk},
        {"DKIM key published with blanks",
         inputsFor("spaced.test"),
         {route, ehlo, "ok: ", "ok: ",
          "ok: the DKIM key published at news._domainkey.spaced.test matches the key file"},
         kRouteCheckOk},
        {"DKIM record of another key",
         inputsFor("otherkey.test"),
         {route, ehlo, "ok: ", "ok: ",
          "problem: the DKIM key published at news._domainkey.otherkey.test is not the one of the "
          "key file " +
              key + ", so the signatures fail: publish this TXT record there instead: \"" +
              dkimRecordValue("otherkey.test", key) + "\""},
         kRouteCheckProblem},
        {"DKIM record missing",
         inputsFor("nokey.test"),
         {route, ehlo, "ok: ", "ok: ",
          "problem: no DKIM key is published at news._domainkey.nokey.test, so receivers cannot "
          "verify the signatures: publish this TXT record there: \"" +
              ourKey + "\""},
         kRouteCheckProblem},
        {"DKIM key revoked",
         inputsFor("revoked.test"),
         {route, ehlo, "ok: ", "ok: ",
          "problem: the DKIM key at news._domainkey.revoked.test is revoked (empty p=)"},
         kRouteCheckProblem},
        {"DKIM not set up",
         [] {
             // With the signing domain cleared, DKIM counts as not set up. The result is a warning
             // naming the sender's domain, not a problem.
             RouteCheckInputs inputs = inputsFor("good.test");
             inputs.preferences.dkimDomain.clear();
             return inputs;
         }(),
         {route, ehlo, "ok: ", "ok: ",
          "warning: releases are not DKIM-signed, and receivers trust signed mail more: in "
          "Preferences, on the \"Authentication\" page set the signing domain (good.test), a "
          "selector (e.g. \"news\") and an RSA key file, then publish the TXT record shown there"},
         kRouteCheckWarnings},
        {"DKIM set up in part",
         [] {
             RouteCheckInputs inputs = inputsFor("good.test");
             // An empty selector and a key file of one blank both count as missing. With the
             // signing domain still set, this makes a partial setup, which is a problem.
             inputs.preferences.dkimSelector.clear();
             inputs.preferences.dkimKeyFile = " ";
             return inputs;
         }(),
         {route, ehlo, "ok: ", "ok: ",
          "problem: DKIM signing is set up only in part (the selector and the key file missing), "
          "and the mailing stops on it"},
         kRouteCheckProblem},
        {"DKIM key file that cannot be read",
         [&] {
             // The captured s_dir path makes the check report the read error of a file that does
             // not exist.
             RouteCheckInputs inputs = inputsFor("good.test");
             inputs.preferences.dkimKeyFile = s_dir->filePath("missing.pem");
             return inputs;
         }(),
         {route, ehlo, "ok: ", "ok: ",
          "problem: Cannot read the DKIM key file " + s_dir->filePath("missing.pem") +
              ": No such file or directory; the mailing stops on it: correct it in Preferences, "
              "on the \"Authentication\" page"},
         kRouteCheckProblem},
        {"DKIM signed for a domain that is not the sender's",
         [] {
             RouteCheckInputs inputs = inputsFor("good.test");
             inputs.preferences.dkimDomain = "signer.test";
             return inputs;
         }(),
         {route, ehlo, "ok: ", "ok: ",
          "ok: the DKIM key published at news._domainkey.signer.test matches the key file",
          "warning: releases are DKIM-signed for signer.test but sent from press@good.test, and "
          "DMARC passes only when the two match: set the signing domain to good.test"},
         kRouteCheckWarnings},
        {"a domain that does not exist",
         [] {
             // gone.test has no records in the suite's dnsmasq, so the check reports NXDOMAIN.
             // DKIM is cleared so that no key lookup adds a finding.
             RouteCheckInputs inputs = inputsFor("gone.test");
             inputs.preferences.dkimDomain.clear();
             return inputs;
         }(),
         {route, ehlo,
          "problem: gone.test does not exist in DNS (NXDOMAIN), and receivers refuse mail from an "
          "address at a domain that does not exist",
          "warning: releases are not DKIM-signed"},
         kRouteCheckProblem},
        {"a DNS server that refuses the domain: nothing checked, no problem",
         inputsFor("acme.example"),
         {route + "acme.example", ehlo + "acme.example",
          "warning: could not check the SPF record of acme.example (the DNS server 127.0.0.1 "
          "answered REFUSED)",
          "warning: could not check the DMARC policy of acme.example (the DNS server 127.0.0.1 "
          "answered REFUSED)",
          "warning: could not check the DKIM key at news._domainkey.acme.example (the DNS server "
          "127.0.0.1 answered REFUSED)"},
         kRouteCheckWarnings},
        {"free-mail address on the direct route",
         [] {
             RouteCheckInputs inputs = inputsFor("good.test");
             // The address keeps its letter case in the finding, but the domain is lowercased. The
             // problem replaces the route line, and no SPF, DMARC or DKIM findings follow.
             inputs.preferences.returnEmail = "Acme Press <Press@GMail.com>";
             return inputs;
         }(),
         {"problem: the return address Press@GMail.com is at gmail.com, a free-mail provider "
          "whose SPF, DKIM and DMARC let its addresses' mail pass only through its own servers; "
          "receivers refuse or file as spam what the direct route sends: send through gmail.com's "
          "SMTP server (Preferences, Sending Method), or use an address at your own domain",
          ehlo + "good.test"},
         kRouteCheckProblem},
        {"the same address through the user's server",
         [] {
             RouteCheckInputs inputs = inputsFor("good.test");
             inputs.preferences.returnEmail = "Acme Press <Press@GMail.com>";
             inputs.preferences.direct = false;
             // The host is trimmed, and a free-mail address through a server gives a single ok
             // finding: no EHLO and no DNS findings.
             inputs.preferences.smtpHost = " smtp.gmail.com ";
             return inputs;
         }(),
         {"ok: releases go through your SMTP server smtp.gmail.com; for an address at gmail.com, "
          "a free-mail provider, that must be gmail.com's own server"},
         kRouteCheckOk},
        {"the user's server, no SPF record: it is the one to name",
         [] {
             RouteCheckInputs inputs = inputsFor("nospf.test");
             inputs.preferences.direct = false;
             inputs.preferences.smtpHost = "192.0.2.25";
             // On the user's server, the suggested SPF uses ip4: with the server's address. On the
             // direct route it uses a: with the EHLO name instead.
             inputs.ehloName = "raspberry";  // not the route's: no finding
             return inputs;
         }(),
         {"ok: releases go through your SMTP server 192.0.2.25, from press@nospf.test",
          "warning: nospf.test publishes no SPF record, so receivers cannot tell which servers "
          "may send for it: add a TXT record at nospf.test such as \"v=spf1 mx ip4:192.0.2.25 "
          "~all\"",
          "ok: ", "ok: "},
         kRouteCheckWarnings},
        {"the user's server, none set",
         [] {
             // No smtpHost is set. The route finding becomes a problem, and the three DNS findings
             // still follow it.
             RouteCheckInputs inputs = inputsFor("good.test");
             inputs.preferences.direct = false;
             return inputs;
         }(),
         {"problem: the sending method is your own SMTP server, but none is set: enter it in "
          "Preferences, Sending Method",
          "ok: ", "ok: ", "ok: "},
         kRouteCheckProblem},
        {"no return address",
         [] {
             RouteCheckInputs inputs = inputsFor("good.test");
             // A blank return address stops the check after its single finding.
             inputs.preferences.returnEmail = "  ";
             return inputs;
         }(),
         {"problem: no return address is set: enter the address replies should reach in "
          "Preferences, Email Settings"},
         kRouteCheckProblem},
        {"a return address without a domain",
         [] {
             RouteCheckInputs inputs = inputsFor("good.test");
             // An address with no @ gives one problem finding, quoting the address as parsed from
             // the angle brackets.
             inputs.preferences.returnEmail = "Press <press>";
             return inputs;
         }(),
         {"problem: the return address \"press\" is not an e-mail address"},
         kRouteCheckProblem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<RouteFinding> findings = checkRoute(c.inputs);
        EXPECT_TRUE(matches(findings, c.want)) << describe(findings);
        // A case fails with the actual findings printed, so a wrong level or order can be read off
        // directly.
        EXPECT_EQ(routeCheckStatus(findings), c.status) << describe(findings);
    }
}

TEST_F(RouteCheckTest, GreetingNames) {
    struct Case {
        const char* ehloName;
        const char* want;  // the EHLO finding
    };
    // Names are trimmed and compared case-insensitively, with one trailing dot allowed. Warnings
    // cover names without a dot, local-network suffixes, address literals with or without
    // brackets, and labels that are not valid host names.
    const Case cases[] = {
        {"mail.good.test",
         "ok: the direct route greets receivers (EHLO) as mail.good.test, a "
         "fully-qualified name"},
        {" MX-1.Good.Test. ", "ok: "},
        {"raspberry",
         "warning: the direct route greets receivers (EHLO) as \"raspberry\", a name without a "
         "domain; receivers distrust a sender without a fully-qualified public host name: send "
         "through your provider's SMTP server (Preferences, Sending Method), or give this machine "
         "a public name"},
        {"localhost",
         "warning: the direct route greets receivers (EHLO) as \"localhost\", a name "
         "without a domain"},
        {"pc.local", "a name of the local network only (.local)"},
        {"localhost.localdomain", "a name of the local network only (.localdomain)"},
        {"nas.lan", "(.lan)"},
        {"box.HOME", "(.home)"},
        {"router.home.arpa", "(.home.arpa)"},
        {"build.corp.internal", "(.internal)"},
        {"[192.0.2.1]", "an address literal, not a name"},
        {"192.0.2.1", "an address literal, not a name"},
        {"[IPv6:2001:db8::1]", "an address literal, not a name"},
        {"my_pc.good.test", "not a valid host name"},
        {"-pc.good.test", "not a valid host name"},
        {"pc..good.test", "not a valid host name"},
        {"10.0.0", "an address literal, not a name"},
        {"host.123", "not a valid host name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ehloName);
        RouteCheckInputs inputs = inputsFor("good.test");
        inputs.ehloName = QString::fromLatin1(c.ehloName);
        const std::vector<RouteFinding> findings = checkRoute(inputs);
        // good.test publishes everything, so every case has the five direct-route findings, and
        // the EHLO finding sits at index 1.
        ASSERT_EQ(findings.size(), 5u) << describe(findings);
        const QString want = QString::fromLatin1(c.want);
        const bool ok = want.startsWith(QStringLiteral("ok: "));
        EXPECT_EQ(findings[1].level, ok ? FindingLevel::Ok : FindingLevel::Warning)
            << describe(findings);
        // mid(4) drops "ok: " from ok wants, so a bare "ok: " only checks the level.
        EXPECT_TRUE(findings[1].line().contains(want.mid(ok ? 4 : 0))) << describe(findings);
        EXPECT_EQ(routeCheckStatus(findings), ok ? kRouteCheckOk : kRouteCheckWarnings);
    }

    // Without a name of its own the check judges this machine's.
    RouteCheckInputs inputs = inputsFor("good.test");
    // An empty ehloName makes the check judge machineHostName() instead, as the contains check
    // shows.
    inputs.ehloName.clear();
    const std::vector<RouteFinding> findings = checkRoute(inputs);
    ASSERT_EQ(findings.size(), 5u) << describe(findings);
    EXPECT_TRUE(findings[1].line().contains(machineHostName())) << describe(findings);
}

// No answer is no problem: every DNS finding says it could not check.
// Behind a silent server, the next one is asked.
TEST_F(RouteCheckTest, SilentDnsServer) {
    // The socket is bound but never read, so each query to it goes unanswered until the 300 ms
    // time-out set below.
    QUdpSocket silent;
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    RouteCheckInputs inputs = inputsFor("good.test");
    inputs.network.dnsPort = silent.localPort();
    inputs.network.reachabilityTimeOutMs = 300;
    QElapsedTimer clock;
    clock.start();
    std::vector<RouteFinding> findings = checkRoute(inputs);
    // The lookups wait together, once.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(matches(findings, {"ok: direct route", "ok: the direct route greets",
                                   "warning: could not check the SPF record of good.test (no DNS "
                                   "answer)",
                                   "warning: could not check the DMARC policy of good.test (no "
                                   "DNS answer)",
                                   "warning: could not check the DKIM key at "
                                   "news._domainkey.good.test (no DNS answer)"}))
        << describe(findings);
    EXPECT_EQ(routeCheckStatus(findings), kRouteCheckWarnings);

    // dnsmasq on another address of loopback would need root; the port is
    // one for all servers, so the silent socket stands first on 127.0.0.2.
    QUdpSocket silentFirst;
    if (!silentFirst.bind(QHostAddress("127.0.0.2"), s_dns->port()))
        GTEST_SKIP() << "127.0.0.2 cannot take the port";
    // The first server is silent and the second is dnsmasq. The full ok status shows that the
    // check moved on to the second server and used its answers.
    inputs.network.dnsServers = {"127.0.0.2", "127.0.0.1"};
    inputs.network.dnsPort = s_dns->port();
    findings = checkRoute(inputs);
    EXPECT_EQ(routeCheckStatus(findings), kRouteCheckOk) << describe(findings);
}

TEST(RouteCheckFreeMail, Domains) {
    const struct {
        const char* domain;
        bool freeMail;
    } cases[] = {
        {"gmail.com", true},
        {"GMail.Com.", true},
        {"googlemail.com", true},
        {"yahoo.com", true},
        {"yahoo.fr", true},
        {"yahoo.co.uk", true},
        {"yahoo.com.br", true},
        {"ymail.com", true},
        {"outlook.com", true},
        {"hotmail.de", true},
        {"live.co.uk", true},
        {"msn.com", true},
        {"aol.com", true},
        {"icloud.com", true},
        {"me.com", true},
        {"mac.com", true},
        {"gmx.net", true},
        {"web.de", true},
        {"mail.ru", true},
        {"yandex.ru", true},
        {"proton.me", true},
        {"protonmail.com", true},
        {"zoho.com", true},
        // Look-alikes and the providers' names in other places are not.
        {"acme.test", false},
        {"notgmail.com", false},
        {"gmail.com.acme.test", false},
        {"mail.gmail.com", false},
        {"yahoo", false},
        {"yahoo.acme.com", false},
        {"yahoo.co.u", false},
        {"yahoo.co.uk.test", false},
        {"hotmail.c0m", false},
        {"web.de.acme.test", false},
        {"gmx", false},
        {"", false},
    };
    // Matching takes the whole domain from a known list, ignoring case and one trailing dot.
    // Subdomains, suffixed look-alikes, partial suffixes and the empty string are not free mail.
    for (const auto& c : cases)
        EXPECT_EQ(isFreeMailDomain(c.domain), c.freeMail) << c.domain;
}

// The pace finding comes last, after the route's. Through a free-mail
// provider's server the route's findings need no DNS.
TEST(RouteCheckPace, TheDaysBudgetAndTheTimeASendingTakes) {
    constexpr qint64 kNow = 1'765'700'000'000;  // 14 Dec 2025
    constexpr qint64 kHourMs = 60 * kMinuteMs;
    // count entries all at one timestamp, as if a batch had been sent at once.
    auto sentAt = [](qint64 at, int count) { return std::deque<qint64>(count, at); };
    auto moment = [](qint64 at) {
        // The C locale and a fixed format make the expected finish time text match the check's
        // regardless of the machine's locale.
        return QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(at), "d MMM HH:mm");
    };
    struct Case {
        const char* name;
        PaceLimits limits;
        std::deque<qint64> sent;
        int recipients;
        QString want;  // empty: no pace finding
    };
    // Traced: 150 go at kNow, and 50 go at +19 h when the earlier 50 leave the window. Then 150 go
    // at +24 h, 50 at +43 h, and the last 100 at +48 h. Each wait ends 1 ms past the window, so
    // the finish is kNow + 2 days + 2 ms.
    const Case cases[] = {
        // 150 go now and 50 more when those of five hours ago have left the
        // 24 h window; the next 150 when today's have left, the last 100
        // two days from now.
        {"more than the day's budget left",
         {0, 200},
         sentAt(kNow - 5 * kHourMs, 50),
         500,
         "warning: the daily limit of 200 allows 150 more today; the other 350 wait, and the "
         "mailing finishes about " +
             moment(kNow + 2 * kDayMs + 2)},
        {"none left today",
         {0, 200},
         sentAt(kNow - kHourMs, 200),
         10,
         "warning: the daily limit of 200 allows no more today; all 10 wait, and the mailing "
         "finishes about " +
             moment(kNow + 23 * kHourMs + 1)},
        {"one over the budget",
         {0, 200},
         sentAt(kNow - kHourMs, 199),
         2,
         "warning: the daily limit of 200 allows 1 more today; the other one waits, and the "
         "mailing finishes about " +
             moment(kNow + 23 * kHourMs + 1)},
        // Both limits: the day's 2 000 go one every 3 s; the last waits for
        // the first to leave the 24 h window.
        {"both limits, over the budget",
         {20, 2000},
         {},
         2001,
         "warning: the daily limit of 2000 allows 2000 more today; the other one waits, and the "
         "mailing finishes about " +
             moment(kNow + kDayMs + 1)},
        {"within the day's budget",
         {0, 200},
         sentAt(kNow - 5 * kHourMs, 50),
         150,
         "ok: the daily limit of 200 allows 150 more today, enough for these 150"},
        {"within the budget, at a pace",
         {20, 2000},
         {},
         150,
         "ok: the daily limit of 2000 allows 2000 more today, enough for these 150; at 20 a "
         "minute they take about 7 minutes"},
        {"a per-minute limit alone",
         {30, 0},
         {},
         600,
         "ok: at 30 a minute the 600 messages take about 20 minutes"},
        {"hours at one a minute",
         {1, 0},
         {},
         150,
         "ok: at 1 a minute the 150 messages take about 2 hours 29 minutes"},
        {"a short mailing at a per-minute limit", {30, 0}, {}, 30, ""},
        {"no limits", {0, 0}, sentAt(kNow - kHourMs, 500), 500, ""},
        {"no recipients", {0, 200}, sentAt(kNow - kHourMs, 200), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log holds only the given timestamps and is never written to a file. The check reads
        // it through inputs.log.
        const SendingLog log = SendingLog::inMemory(c.sent);
        RouteCheckInputs inputs;
        inputs.preferences.returnEmail = "press@gmail.com";
        inputs.preferences.direct = false;
        inputs.preferences.smtpHost = "smtp.gmail.com";
        inputs.limits = c.limits;
        inputs.log = &log;
        inputs.recipientCount = c.recipients;
        inputs.nowMs = kNow;
        const std::vector<RouteFinding> findings = checkRoute(inputs);
        // Through the free-mail provider's own server, the route gives one ok finding. The pace
        // finding, when expected, is the second and last.
        ASSERT_EQ(findings.size(), c.want.isEmpty() ? 1u : 2u) << describe(findings);
        EXPECT_TRUE(findings[0].line().startsWith("ok: releases go through your SMTP server"));
        if (!c.want.isEmpty()) {
            EXPECT_EQ(findings[1].line(), c.want) << describe(findings);
        }
        // Planning the mailing sends nothing.
        EXPECT_EQ(log.entries().size(), c.sent.size());
    }

    // Without a sending log there is nothing to judge the budget by.
    RouteCheckInputs inputs;
    inputs.preferences.returnEmail = "press@gmail.com";
    inputs.preferences.direct = false;
    inputs.preferences.smtpHost = "smtp.gmail.com";
    inputs.limits = {30, 200};
    inputs.recipientCount = 500;
    inputs.nowMs = kNow;
    // A null log gives no pace finding even though 500 recipients exceed the daily limit of 200.
    EXPECT_EQ(checkRoute(inputs).size(), 1u);
}

TEST(RouteCheckStatus, WorstLevelDecides) {
    using L = FindingLevel;
    const struct {
        std::vector<FindingLevel> levels;
        int status;
    } cases[] = {
        {{}, kRouteCheckOk},
        {{L::Ok, L::Ok}, kRouteCheckOk},
        {{L::Ok, L::Warning, L::Ok}, kRouteCheckWarnings},
        {{L::Problem, L::Warning}, kRouteCheckProblem},
        {{L::Warning, L::Problem, L::Ok}, kRouteCheckProblem},
    };
    for (const auto& c : cases) {
        std::vector<RouteFinding> findings;
        for (const FindingLevel level : c.levels)
            findings.push_back({level, "x"});
        // An empty list counts as ok, and a single problem outweighs any number of warnings,
        // whatever the order.
        EXPECT_EQ(routeCheckStatus(findings), c.status);
    }
    EXPECT_EQ((RouteFinding{L::Ok, "a"}).line(), "ok: a");
    EXPECT_EQ((RouteFinding{L::Warning, "b"}).line(), "warning: b");
    EXPECT_EQ((RouteFinding{L::Problem, "c"}).line(), "problem: c");
}

// The command reads the stored preferences and the network of the
// environment, as `norvale send` does. The user's server is the route
// here, so that this machine's own name plays no part.
TEST_F(RouteCheckTest, CommandExitStatuses) {
    QTemporaryDir dir;
    const QString settingsFile = dir.filePath("settings.ini");
    const QString project = dir.filePath("release.nvp");
    {
        // The project is written compressed and encrypted with kDataKey, as a real project file,
        // so the command must open it like one.
        container::StreamContainer stored;
        stored.setCompressed(true);
        stored.setEncrypted(true);
        stored.setKey(std::string(container::kDataKey));
        project::writeProject(stored, project::ProjectDocument{}, {}, {});
        stored.saveToFile(project.toStdString());
    }
    QFile damaged(dir.filePath("damaged.nvp"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // Plain text in place of a container must make the command report a problem, not a usage
    // error.
    damaged.write("not a project");
    damaged.close();

    qputenv("NORVALE_SETTINGS_FILE", settingsFile.toLocal8Bit());
    qputenv("NORVALE_DNS_SERVERS", "127.0.0.1");
    qputenv("NORVALE_DNS_PORT", QByteArray::number(s_dns->port()));
    // The destructor unsets the variables when the test ends, even after an early return, so later
    // tests see no leftover settings file or DNS server.
    struct Restore {
        ~Restore() {
            for (const char* name :
                 {"NORVALE_SETTINGS_FILE", "NORVALE_DNS_SERVERS", "NORVALE_DNS_PORT"})
                qunsetenv(name);
        }
    } restore;

    auto storeFor = [&](const QString& domain) {
        RouteCheckInputs inputs = inputsFor(domain);
        inputs.preferences.direct = false;
        inputs.preferences.smtpHost = "smtp." + domain;
        shell::SettingsStore settings(settingsFile);
        // An ASSERT failure here returns only from the lambda. The case then runs with whatever
        // settings were stored before.
        ASSERT_TRUE(delivery::savePreferences(settings, inputs.preferences));
    };
    const QString dataDir = dir.path();
    struct Case {
        const char* name;
        QString domain;
        QStringList arguments;
        int status;
    };
    // --data-dir is accepted before or after the project path. Unreadable or absent projects count
    // as problems, while argument errors give kCheckUsage and --help gives the ok status.
    const Case cases[] = {
        {"all ok", "good.test", {project, "--data-dir", dataDir}, kRouteCheckOk},
        {"warnings", "nodmarc.test", {"--data-dir", dataDir, project}, kRouteCheckWarnings},
        {"a problem", "twospf.test", {project}, kRouteCheckProblem},
        {"a project that cannot be read", "good.test", {damaged.fileName()}, kRouteCheckProblem},
        {"a project that is not there",
         "good.test",
         {dir.filePath("none.nvp")},
         kRouteCheckProblem},
        {"help", "good.test", {"--help"}, kRouteCheckOk},
        {"no project", "good.test", {}, kCheckUsage},
        {"two projects", "good.test", {project, project}, kCheckUsage},
        {"an unknown option", "good.test", {project, "--resume"}, kCheckUsage},
        {"--data-dir without its value", "good.test", {project, "--data-dir"}, kCheckUsage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings file is rewritten before each case, so every case starts with the
        // preferences for its own domain.
        storeFor(c.domain);
        EXPECT_EQ(runCheckCommand(c.arguments, dataDir), c.status);
    }
}

}  // namespace
}  // namespace norvale::mailing
