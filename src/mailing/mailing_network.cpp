/*
 * Builds the mailing's network from the environment, the settings and the system's resolvers, and
 * runs the probes that come before a mailing. Each DNS probe starts DnsMxClient lookups, then runs
 * a local QEventLoop until the answers are in or a single-shot timer quits it; lookUpTxt repeats
 * this per server for the names still unanswered. testServerConnection runs an SMTP session on a
 * detached thread and pumps this thread's events until that thread marks their shared outcome
 * done.
 */
#include "mailing/mailing_network.h"

#include "delivery/dns_mx_client.h"
#include "shell/settings_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <thread>

namespace norvale::mailing {

namespace {

quint16 portFromEnvironment(const char* name, quint16 fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    // Unparsable, zero or out-of-range values keep the fallback: "0" or "70000" both give
    // `fallback`.
    return ok && value > 0 && value <= 65535 ? static_cast<quint16>(value) : fallback;
}

}  // namespace

MailingNetwork mailingNetwork(const shell::SettingsStore& settings, const QString& resolvConf) {
    MailingNetwork network;
    // simplified() trims and collapses runs of whitespace to one blank, so the split below yields
    // no empty entries: " a   b " gives a and b.
    QString servers = qEnvironmentVariable("NORVALE_DNS_SERVERS").simplified();
    if (servers.isEmpty())
        servers = settings.readString(QStringLiteral("Sending Method"), QStringLiteral("DNSServers"))
                      .simplified();
    if (!servers.isEmpty()) {
        network.dnsServers = servers.split(QLatin1Char(' '));
    } else {
        // Public resolvers make up the three when the system names fewer.
        QStringList candidates = delivery::systemDnsServers(resolvConf);
        candidates << QStringLiteral("8.8.8.8") << QStringLiteral("1.1.1.1")
                   << QStringLiteral("9.9.9.9");
        candidates.removeDuplicates();
        network.dnsServers = candidates.mid(0, kDnsServerCount);
    }
    network.dnsPort = portFromEnvironment("NORVALE_DNS_PORT", network.dnsPort);
    network.mxPort = portFromEnvironment("NORVALE_MX_PORT", network.mxPort);
    if (qEnvironmentVariableIsSet("NORVALE_RETRY_DELAYS")) {
        // A set variable replaces the defaults outright; entries that are not whole numbers of
        // zero or more are dropped, so a set but empty one leaves no retry delays.
        network.retryDelaysSeconds.clear();
        for (const QString& delay :
             qEnvironmentVariable("NORVALE_RETRY_DELAYS").split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int seconds = delay.toInt(&ok);
            if (ok && seconds >= 0) network.retryDelaysSeconds.push_back(seconds);
        }
    }
    const QString authorities = qEnvironmentVariable("NORVALE_CA_FILE");
    if (!authorities.isEmpty())
        network.extraAuthorities = QSslCertificate::fromPath(authorities, QSsl::Pem);
    return network;
}

QString directDnsList(const QStringList& servers) {
    // Returning early keeps first() off an empty list.
    if (servers.isEmpty()) return {};
    return (QStringList{servers.first()} + servers).join(QLatin1Char(' '));
}

bool dnsServerAnswers(const QString& server, quint16 port, int timeOutMs) {
    // Any RCODE is an answer: a resolver that refuses names it does not
    // serve (REFUSED) works all the same for those it does.
    constexpr int kHighestRcode = 15;
    const QHostAddress address(server);
    // Only a literal address is accepted; no host name is resolved here.
    if (address.isNull()) return false;
    delivery::DnsMxClient client;
    client.setServer(address, port);
    QEventLoop loop;
    bool answered = false;
    QObject::connect(&client, &delivery::DnsMxClient::finished, &loop, [&](int error) {
        answered = error >= 0 && error <= kHighestRcode;
        loop.quit();
    });
    // If the timer fires first, the loop ends with `answered` still false.
    QTimer::singleShot(timeOutMs, &loop, &QEventLoop::quit);
    // A lookup that cannot start returns before the loop runs, so nothing waits.
    if (!client.lookup(server.toStdString())) return false;
    loop.exec();
    return answered;
}

namespace {

QString rcodeText(int rcode) {
    static const char* const kNames[] = {"NOERROR",  "FORMERR", "SERVFAIL",
                                         "NXDOMAIN", "NOTIMP",  "REFUSED"};
    // Names for RCODEs 0 to 5; any other reads as, for 9, "RCODE 9".
    return rcode >= 0 && rcode < static_cast<int>(std::size(kNames))
               ? QString::fromLatin1(kNames[rcode])
               : QStringLiteral("RCODE %1").arg(rcode);
}

}  // namespace

std::vector<TxtLookup> lookUpTxt(const std::vector<std::string>& names,
                                 const MailingNetwork& network) {
    constexpr int kHighestRcode = 15;
    std::vector<TxtLookup> lookups(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        lookups[i].name = names[i];
    auto unanswered = [&] {
        return std::any_of(lookups.begin(), lookups.end(),
                           [](const TxtLookup& lookup) { return !lookup.answered; });
    };
    // Servers are tried in order, and the walk stops once every name has an answer.
    for (const QString& server : network.dnsServers) {
        if (!unanswered()) break;
        const QHostAddress address(server);
        if (address.isNull()) continue;
        QEventLoop loop;
        int waiting = 0;
        // One client per name, so that all ask at once; they go with the
        // loop, and with them any answer still to come.
        std::vector<std::unique_ptr<delivery::DnsMxClient>> clients;
        for (TxtLookup& lookup : lookups) {
            if (lookup.answered) continue;
            auto client = std::make_unique<delivery::DnsMxClient>();
            client->setServer(address, network.dnsPort);
            delivery::DnsMxClient* asking = client.get();
            QObject::connect(
                asking, &delivery::DnsMxClient::finished, &loop, [&, asking](int error) {
                    const delivery::DnsAnswer& answer = asking->answer();
                    // A truncated NOERROR is a failure, so the name goes to the next server
                    // instead of keeping a partial set of records.
                    if (error == delivery::kDnsRcodeNoError && answer.truncated) {
                        lookup.failure =
                            QStringLiteral("the DNS answer was too long for one datagram");
                    } else if (error == delivery::kDnsRcodeNoError ||
                               error == delivery::kDnsRcodeNameError) {
                        lookup.answered = true;
                        lookup.nameExists = error == delivery::kDnsRcodeNoError;
                        lookup.texts = answer.texts(lookup.name);
                        lookup.failure.clear();
                    } else if (error > 0 && error <= kHighestRcode) {
                        lookup.failure = QStringLiteral("the DNS server %1 answered %2")
                                             .arg(server, rcodeText(error));
                    } else {
                        lookup.failure = asking->errorString();
                    }
                    // `waiting` counts only lookups that started, so the loop quits when the last
                    // of them reports.
                    if (--waiting == 0) loop.quit();
                });
            if (!asking->lookup(lookup.name, delivery::kDnsTypeTxt)) {
                lookup.failure = asking->errorString();
                // The client was not moved into `clients`, so it is destroyed at the end of this
                // pass.
                continue;
            }
            ++waiting;
            clients.push_back(std::move(client));
        }
        // Nothing was started with this server, so there is nothing to wait for.
        if (waiting == 0) continue;
        QTimer::singleShot(network.reachabilityTimeOutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Silence becomes the failure only where no server said anything else: a SERVFAIL from the
    // first server and silence from the second leave the SERVFAIL text.
    for (TxtLookup& lookup : lookups)
        if (!lookup.answered && lookup.failure.isEmpty())
            lookup.failure = network.dnsServers.isEmpty() ? QStringLiteral("no DNS server is set")
                                                          : QStringLiteral("no DNS answer");
    return lookups;
}

ConnectionTest testServerConnection(const delivery::ServerSettings& settings, QString* detail) {
    // Shared with the thread, which owns its session from start to end; the
    // detail is written before `done`, and read after it.
    struct Outcome {
        std::atomic<bool> done{false};
        std::atomic<ConnectionTest> result{ConnectionTest::ConnectFailed};
        std::string detail;
    };
    // The thread holds its own reference, so the Outcome lives until both sides let go of it.
    auto outcome = std::make_shared<Outcome>();
    // A test sends no message: no step of it need wait longer than the
    // connection may.
    delivery::ServerSettings tested = settings;
    tested.timeouts = delivery::uniformTimeouts(settings.timeouts.connectMs);
    std::thread([outcome, settings = std::move(tested)] {
        // `result` is moved forward before each step, so an exception reports the step it stopped
        // at: ConnectFailed while connecting, LoginFailed while logging in; without authentication
        // the login is skipped.
        ConnectionTest result = ConnectionTest::ConnectFailed;
        try {
            delivery::SmtpSession session(settings);
            session.connectToServer();
            result = ConnectionTest::LoginFailed;
            if (settings.authenticate) session.logIn();
            result = ConnectionTest::Passed;
            session.quit();
        } catch (const delivery::PlainLoginRefused&) {
            result = ConnectionTest::LoginNotEncrypted;
        } catch (const delivery::CertificateRefused& e) {
            result = ConnectionTest::CertificateRefused;
            outcome->detail = e.what();
        } catch (const std::exception& e) {
            // A failing goodbye does not undo a passed test.
            if (result != ConnectionTest::Passed) outcome->detail = e.what();
        }
        // `done` is set last: once the waiting loop sees it, `result` and `detail` are already
        // written.
        outcome->result = result;
        outcome->done = true;
        // Wakes the waiting loop below.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    }).detach();
    while (!outcome->done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // LoginNotEncrypted comes with an empty detail, since that catch writes none.
    if (detail) *detail = QString::fromStdString(outcome->detail);
    return outcome->result;
}

}  // namespace norvale::mailing
