// Sending speed of the two delivery paths, for delivery_bench.sh:
//
//   mail_bench direct DNS_SERVER DNS_PORT SMTP_PORT RECIPIENTS DOMAINS CONNECTIONS
//   mail_bench ledger DNS_SERVER DNS_PORT SMTP_PORT RECIPIENTS DOMAINS CONNECTIONS [personal]
//   mail_bench server SMTP_PORT RECIPIENTS CONNECTIONS
//   mail_bench queue RECIPIENTS
//   mail_bench prepare TABLE.mti
//   mail_bench sign KEY.pem COUNT
//   mail_bench fill COUNT
//
// "direct" sends through the direct mailer (MX lookups at DNS_SERVER, mail
// exchangers on SMTP_PORT) to r<i>@d<i % DOMAINS>.test; "server" through
// the server sender to 127.0.0.1:SMTP_PORT; both print messages per second
// and the result counts. "ledger" sends as "direct" does, through a
// mailing's sending run: every outcome recorded in its ledger and journal
// on the disk, a status line and the display; with "personal" the release
// greets each recipient by name and outlet ("Dear {FirstName|colleague}"),
// each name and value read from the recipient's record of a media table,
// and To names the recipient. "queue" loads a direct mailer with RECIPIENTS
// addresses and prints the peak memory. "prepare" selects every record of
// a media table and prepares the mailing against 1 000 removed addresses.
// "sign" writes the wire text of the release, DKIM-signed with KEY.pem, for
// COUNT recipients, as each connection does per message, and prints
// messages per second. "fill" makes COUNT personal messages from one
// release with merge fields, as the senders' workers do, and prints the
// time per message beside that of writing an unpersonalised one.

#include "container/text_cipher.h"
#include "delivery/direct_mailer.h"
#include "delivery/dkim_signer.h"
#include "delivery/recipient_preparation.h"
#include "media/media_report.h"
#include "media/media_schema.h"
#include "media/sample_tables.h"
#include "media/media_tree_builder.h"
#include "tables/table_dataset.h"
#include "tables/table_definition.h"
#include "delivery/dns_mx_query.h"
#include "delivery/server_sender.h"
#include "mailing/sending_run.h"
#include "util/text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace norvale;
using namespace norvale::delivery;

namespace {

constexpr int kBodyLines = 64;  // about 4 KB, like a release

std::vector<std::string> body() {
    std::vector<std::string> lines;
    for (int i = 0; i < kBodyLines; ++i)
        lines.push_back("Line " + std::to_string(i) +
                        " of the release, with enough words to look like one.");
    return lines;
}

std::shared_ptr<const PreparedMessage> message() {
    MessageContent content;
    content.from = "Press <press@example.com>";
    content.subject = "Benchmark release";
    content.plainText = util::joinLines(body());
    return std::make_shared<const PreparedMessage>(content);
}

// The release of the "personal" runs: the same size, with a greeting.
std::string personalBody() {
    return "Dear {FirstName|colleague} of {Outlet|your desk},\r\n" + util::joinLines(body());
}

util::RecipientList recipients(int count, int domains) {
    util::RecipientList list;
    list.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        list.push_back({"r" + std::to_string(i) + "@d" + std::to_string(i % domains) + ".test", i});
    return list;
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

int direct(int argc, char** argv) {
    if (argc < 8) return 2;
    DirectMailer mailer([] { return std::make_unique<DnsMxQuery>(); });
    mailer.setDnsServers(argv[2]);
    mailer.setDnsPort(static_cast<quint16>(std::atoi(argv[3])));
    mailer.setSmtpPort(static_cast<quint16>(std::atoi(argv[4])));
    const int count = std::atoi(argv[5]);
    mailer.setRecipients(recipients(count, std::atoi(argv[6])));
    mailer.setConnections(std::atoi(argv[7]));
    // Every domain has the one exchanger here: all connections may go to it,
    // as smtp-source's sessions do.
    mailer.setConnectionsPerDomain(std::atoi(argv[7]));
    mailer.setTimeOut(30);
    mailer.setMessage(message());
    std::map<int, int> results;
    QEventLoop loop;
    QElapsedTimer timer;
    qint64 lastResult = 0;
    mailer.onEMailProcessed = [&](int, const DeliveryResult& r) {
        ++results[r.error];
        lastResult = timer.nsecsElapsed();
    };
    mailer.onFinished = [&](bool) { loop.quit(); };
    timer.start();
    mailer.send();
    loop.exec();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    // The run ends with onFinished, which comes a fixed 100 ms after the
    // last result; the time to the last result is shown beside it.
    const double sending = static_cast<double>(lastResult) / 1e9;
    std::printf("direct %d messages in %.2f s: %.0f msg/s (last result after %.2f s, %.0f msg/s)",
                count, seconds, count / seconds, sending, count / sending);
    for (const auto& [code, n] : results) std::printf("  [%d]=%d", code, n);
    std::printf("  peak %.1f MB\n", peakMegabytes());
    return results[0] == count ? 0 : 1;
}

int ledger(int argc, char** argv) {
    if (argc < 8) return 2;
    mailing::MailingSetup setup;
    setup.dnsServerList = argv[2];
    setup.network.dnsPort = static_cast<quint16>(std::atoi(argv[3]));
    setup.network.mxPort = static_cast<quint16>(std::atoi(argv[4]));
    setup.network.retryDelaysSeconds.clear();
    const int count = std::atoi(argv[5]);
    setup.preferences.connections = std::atoi(argv[7]);
    setup.preferences.connectionsPerDomain = std::atoi(argv[7]);
    setup.preferences.timeOut = 30;
    setup.preferences.returnEmail = "press@example.com";
    setup.content.subject = "Benchmark release";
    setup.content.plainText = util::joinLines(body());
    QTemporaryDir dir;
    // A media table with a record per recipient, as the program reads them.
    tables::TableDataset media;
    media::MediaTree tree;
    const bool personal = argc > 8 && std::string(argv[8]) == "personal";
    if (personal) {
        std::vector<media::MediaRecord> records(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            records[i].recordId = i;
            records[i].mediaType = "Newspaper";
            records[i].mediaName = "Daily " + std::to_string(i % 500);
            records[i].firstName = i % 7 == 0 ? "" : "Ann";
            records[i].lastName = "Byrne";
            records[i].city = "Boston";
        }
        media::writeMediaTable(dir.path().toStdString(), "Bench Media.mti", records);
        media.setTableName(dir.filePath("Bench Media.mti").toStdString());
        media.open();
        media::buildMediaTree(media, tree, false);
        setup.content.subject = "News for {Outlet|your desk}";
        setup.content.plainText = personalBody();
        setup.recipientFields = [&](int treePosition) {
            return media::recipientFields(media, tree, treePosition);
        };
    }
    util::RecipientList list = recipients(count, std::atoi(argv[6]));
    // Tree positions of the records: the group node comes first.
    if (personal)
        for (util::RecipientEntry& entry : list) entry.treePosition += 1;
    auto run = mailing::makeDirectRun(setup, std::move(list), {},
                                      [] { return std::make_unique<DnsMxQuery>(); });
    run->ledger().openJournal(mailing::journalPath(dir.filePath("bench.nvp").toStdString()));
    QEventLoop loop;
    QElapsedTimer timer;
    qint64 lastResult = 0;
    run->onStatusLine = [&](const QString&) { lastResult = timer.nsecsElapsed(); };
    run->onFinished = [&] { loop.quit(); };
    timer.start();
    run->start();
    if (!run->display().finished) loop.exec();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double sending = static_cast<double>(lastResult) / 1e9;
    const int sent = run->ledger().count(mailing::RecipientState::Sent);
    std::printf("%s %d messages in %.2f s: %.0f msg/s (last result after %.2f s, %.0f msg/s)"
                "  sent=%d  peak %.1f MB\n",
                personal ? "personal" : "ledger", count, seconds, count / seconds, sending,
                count / sending, sent, peakMegabytes());
    return sent == count ? 0 : 1;
}

int server(int argc, char** argv) {
    if (argc < 5) return 2;
    ServerMailing mailing;
    mailing.server.host = "127.0.0.1";
    mailing.server.port = static_cast<quint16>(std::atoi(argv[2]));
    mailing.server.signOn = "press.example.com";
    mailing.message = message();
    mailing.threadLimit = std::atoi(argv[4]);
    const int count = std::atoi(argv[3]);
    int sent = 0;
    ServerSender sender;
    sender.onResult = [&](int, const util::RecipientEntry&, const DeliveryResult& r) {
        if (r.outcome == DeliveryOutcome::Sent) ++sent;
    };
    QElapsedTimer timer;
    timer.start();
    sender.run(recipients(count, 20), mailing);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    std::printf("server %d messages in %.2f s: %.0f msg/s  sent=%d  peak threads %d  peak %.1f MB\n",
                count, seconds, count / seconds, sent, sender.peakThreads(), peakMegabytes());
    return sent == count ? 0 : 1;
}

int queue(int argc, char** argv) {
    if (argc < 3) return 2;
    DirectMailer mailer([] { return std::make_unique<DnsMxQuery>(); });
    mailer.setRecipients(recipients(std::atoi(argv[2]), 20));
    mailer.setMessage(message());
    std::printf("queue %s recipients: peak %.1f MB\n", argv[2], peakMegabytes());
    return 0;
}

int prepare(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::filesystem::path table = argv[2];
    tables::TableDataset media;
    media.setTableName(table.string());
    media.open();
    media::MediaTree tree;
    media::buildMediaTree(media, tree, false);
    for (int node : tree.children(media::MediaTree::kNoNode))
        tree.setCheckState(node, media::CheckState::Checked);

    // 1 000 removed addresses, every tenth a recipient's.
    QTemporaryDir dir;
    tables::createTable(dir.path().toStdString(), media::removeEmailsDefinition(), true);
    tables::TableDataset removed;
    removed.setTableName(dir.filePath("RemoveEmails.mti").toStdString());
    removed.open();
    media.first();
    for (int i = 0; i < 1000; ++i) {
        std::string address = "removed" + std::to_string(i) + "@example.test";
        if (i % 10 == 0) {
            address = container::decipherText(container::kDataKey, media.blob("Email"));
            media.moveBy(97);
        }
        if (address.empty() || removed.locate("Email", {tables::Value::text(address)})) continue;
        removed.append();
        removed.setText("Email", address);
        removed.post();
    }

    int gauge = 0;
    QElapsedTimer timer;
    timer.start();
    const PreparedMailing mailing =
        prepareMailing(tree, media, false, removed, false, [&](int position) { gauge = position; });
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    std::printf("prepare %d nodes: %zu recipients, %d removed, in %.2f s (goal < 2 s), gauge at %d, "
                "peak %.1f MB (goal < 200 MB)\n",
                tree.size(), mailing.recipients.size(), mailing.removed, seconds, gauge,
                peakMegabytes());
    return 0;
}

}  // namespace

int sign(int argc, char** argv) {
    if (argc != 4) return 2;
    MessageContent content;
    content.from = "Press <press@example.com>";
    content.subject = "Benchmark release";
    content.plainText = util::joinLines(body());
    const auto signer = std::make_shared<const DkimSigner>("example.com", "bench", argv[2]);
    const PreparedMessage prepared(content, signer);
    const int count = std::atoi(argv[3]);
    WireOptions options;
    options.date = std::time(nullptr);
    options.dateValue = dateHeaderValue(options.date);
    std::string wire;
    std::size_t bytes = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        options.messageId = "<" + std::to_string(i) + "@example.com>";
        wire.clear();
        writeWireText(wire, prepared, "r" + std::to_string(i) + "@d.test", options);
        bytes += wire.size();
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    std::printf("sign %d messages of %zu bytes: %.0f msg/s\n", count, bytes / count,
                count / seconds);
    return 0;
}

int fill(int argc, char** argv) {
    if (argc != 3) return 2;
    const int count = std::atoi(argv[2]);
    MessageContent content;
    content.from = "Press <press@example.com>";
    content.subject = "News for {Outlet|your desk}";
    content.plainText = personalBody();
    content.html = "<P>" + personalBody() + "</P>";
    content.wrapColumn = 76;
    const PreparedMessage release(content);
    util::MergeValues values;
    values[static_cast<int>(util::MergeField::FirstName)] = "Ann";
    values[static_cast<int>(util::MergeField::Outlet)] = "Daily 7";
    WireOptions options;
    options.dateValue = dateHeaderValue(std::time(nullptr));
    options.recipientName = "Ann Byrne";
    std::string wire;
    std::size_t bytes = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        values[static_cast<int>(util::MergeField::Outlet)] = "Daily " + std::to_string(i % 500);
        writeWireText(wire, release.filledFor(values), "r@d.test", options);
        bytes += wire.size();
    }
    const double personal = static_cast<double>(timer.nsecsElapsed()) / count;
    content.subject = "News for your desk";
    content.plainText = util::joinLines(body());
    content.html = "<P>" + content.plainText + "</P>";
    timer.restart();
    for (int i = 0; i < count; ++i) writeWireText(wire, PreparedMessage(content), "r@d.test", options);
    const double plain = static_cast<double>(timer.nsecsElapsed()) / count;
    timer.restart();
    const PreparedMessage shared(content);
    for (int i = 0; i < count; ++i) writeWireText(wire, shared, "r@d.test", options);
    const double wireOnly = static_cast<double>(timer.nsecsElapsed()) / count;
    std::printf("fill %d personal messages of %zu bytes: %.1f us each; a release prepared anew "
                "%.1f us, the shared one written %.1f us\n",
                count, bytes / count, personal / 1000, plain / 1000, wireOnly / 1000);
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "direct") return direct(argc, argv);
    if (mode == "ledger") return ledger(argc, argv);
    if (mode == "server") return server(argc, argv);
    if (mode == "queue") return queue(argc, argv);
    if (mode == "prepare") return prepare(argc, argv);
    if (mode == "sign") return sign(argc, argv);
    if (mode == "fill") return fill(argc, argv);
    std::fprintf(stderr, "usage: mail_bench direct|ledger|server|queue|prepare|sign|fill ...\n");
    return 2;
}
