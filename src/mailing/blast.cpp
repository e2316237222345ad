#include "mailing/blast.h"

#include "compose/release_assembly.h"
#include "compose/rtf_writer.h"
#include "delivery/dkim_signer.h"
#include "delivery/dns_mx_query.h"
#include "delivery/recipient_preparation.h"
#include "delivery/removed_addresses.h"
#include "mailing/mailing_journal.h"
#include "media/media_tree.h"
#include "project/project_document.h"
#include "tables/table_dataset.h"
#include "util/windows1252.h"

#include <QDateTime>
#include <QLocale>
#include <QTextDocument>

#include <filesystem>

namespace norvale::mailing {

namespace {

QString fromWindows1252(const std::string& text) {
    return QString::fromStdString(util::windows1252ToUtf8(text));
}

// Builds the recipient list into `pending`, telling how many addresses the
// removed-addresses list struck out. False when nothing is left to send.
bool buildRecipients(const BlastInputs& inputs, tables::TableDataset& removed, bool serverPath,
                     util::RecipientList& pending, BlastHost& host) {
    const media::MediaTree& tree = *inputs.tree;
    host.showBusy(QStringLiteral("Loading Data..."));
    host.setGauge(tree.size(), 0);
    delivery::PreparedMailing prepared;
    try {
        prepared = delivery::prepareMailing(tree, *inputs.media, inputs.myContactsMode, removed,
                                            serverPath, [&](int position) {
                                                host.setGauge(tree.size(), position);
                                            });
    } catch (...) {
        host.hideBusy();
        throw;
    }
    host.hideBusy();
    pending = std::move(prepared.recipients);
    if (prepared.removed > 0)
        host.inform(fromWindows1252(
            delivery::removedAddressesMessage(prepared.removed, tree.checkedLeafCount())));
    return !pending.empty();
}

ReportRowMaker reportRows(const BlastInputs& inputs) {
    const bool withCountry = inputs.tableEntry.toUpper() == QStringLiteral("MY CONTACTS");
    return [&inputs, withCountry](int treePosition, const std::string& status) {
        return media::deliveryReportRow(*inputs.media, *inputs.tree, treePosition, status,
                                        withCountry, inputs.clock);
    };
}

BlastResult runAndReport(SendingRun& run, util::RecipientList& pending, BlastHost& host) {
    const bool report = host.runSending(run);
    const MailingLedger& ledger = run.ledger();
    pending = ledger.unsent();
    BlastResult result;
    result.outcome = report ? BlastOutcome::Finished : BlastOutcome::Cancelled;
    result.sent = ledger.count(RecipientState::Sent);
    result.failed = ledger.count(RecipientState::Failed);
    result.unsent = static_cast<int>(pending.size());
    if (host.saveProject().isEmpty()) {
        // The journal keeps the outcomes until the project opens again.
        result.saveFailed = true;
    } else {
        run.ledger().discardJournal();
    }
    if (report) host.showReport(run.reportRows());
    return result;
}

}  // namespace

namespace {

const char* const kNoReturnAddress = "Please specify a return e-mail address before you send!";

// The DKIM key of the preferences, read now so that a key that cannot be
// read is said before any mail goes.
bool loadSigner(const delivery::DeliveryPreferences& preferences, BlastHost& host,
                MailingSetup& setup) {
    if (preferences.dkimDomain.trimmed().isEmpty()) return true;
    try {
        setup.dkim = std::make_shared<const delivery::DkimSigner>(
            preferences.dkimDomain.trimmed().toStdString(),
            preferences.dkimSelector.trimmed().toStdString(),
            preferences.dkimKeyFile.trimmed().toStdString());
    } catch (const delivery::DkimError& e) {
        host.inform(QString::fromStdString(e.what()));
        host.showPreferences();
        return false;
    }
    return true;
}

QString plainLoginRefusal(const QString& server) {
    return QStringLiteral(
               "The mail server %1 offers no encrypted connection, so your password was not "
               "sent. Ask its administrator for STARTTLS, or tick \"Allow login without "
               "encryption\" in the preferences if you trust every network between you and "
               "the server.")
        .arg(server);
}

// Tests the network path the preferences choose: the first DNS server for
// direct delivery, a connection (and the login) for the user's server.
bool testNetworkPath(const BlastInputs& inputs, BlastHost& host, MailingSetup& setup) {
    const delivery::DeliveryPreferences& preferences = inputs.preferences;
    if (preferences.direct) {
        host.showBusy(QStringLiteral("Connection ..."));
        const bool answers = !inputs.network.dnsServers.isEmpty() &&
                             dnsServerAnswers(inputs.network.dnsServers.first(),
                                              inputs.network.dnsPort,
                                              inputs.network.reachabilityTimeOutMs);
        host.hideBusy();
        if (!answers) {
            host.inform(QStringLiteral("Cannot connect to the recipient SMTP server."));
            host.showPreferences();
            return false;
        }
        setup.dnsServerList = directDnsList(inputs.network.dnsServers);
        return true;
    }
    if (preferences.smtpHost.trimmed().isEmpty() || preferences.smtpPort.trimmed().isEmpty()) {
        host.inform(QStringLiteral("Please specify a Local SMTP server settings"));
        host.showPreferences();
        return false;
    }
    const auto settings = serverSettings(preferences, inputs.network);
    if (!settings) {
        host.inform(
            QStringLiteral("'%1' is not a valid integer value").arg(preferences.smtpPort.trimmed()));
        return false;
    }
    host.showBusy(QStringLiteral("Connection ..."));
    const ConnectionTest test = testServerConnection(*settings);
    host.hideBusy();
    if (test == ConnectionTest::Passed) return true;
    if (test == ConnectionTest::LoginNotEncrypted) {
        host.inform(plainLoginRefusal(settings->host));
        host.showPreferences();
        return false;
    }
    host.inform(test == ConnectionTest::ConnectFailed
                    ? QStringLiteral("Cannot connect to the mail server. Check the connection and "
                                     "the accuracy of filling in the  Local SMTP server and SMTP "
                                     "port fields.")
                    : QStringLiteral("Authentication error. Check the connection and the accuracy "
                                     "of fillng in the Account Name and Password fields."));
    host.showPreferences();
    return false;
}

std::unique_ptr<SendingRun> makeRun(const BlastInputs& inputs, const MailingSetup& setup,
                                    util::RecipientList recipients, ReportRowMaker rows) {
    if (!setup.preferences.direct)
        return makeServerRun(setup, std::move(recipients), std::move(rows));
    delivery::DirectMailer::QueryFactory queries = inputs.queries;
    if (!queries) queries = [] { return std::make_unique<delivery::DnsMxQuery>(); };
    return makeDirectRun(setup, std::move(recipients), std::move(rows), std::move(queries));
}

}  // namespace

BlastResult blastSend(bool resume, const BlastInputs& inputs, util::RecipientList& pending,
                      BlastHost& host) {
    const BlastResult refused;
    if (!inputs.tree || !inputs.media || !inputs.tree->anyChecked()) {
        host.inform(QStringLiteral("You need to select a target market before you send!"));
        host.showTargetStep();
        return refused;
    }
    const delivery::DeliveryPreferences& preferences = inputs.preferences;
    if (preferences.returnEmail.isEmpty()) {
        host.inform(QString::fromLatin1(kNoReturnAddress));
        host.showPreferences();
        return refused;
    }
    QString projectFile = inputs.projectFileName;
    if (projectFile.isEmpty()) {
        host.inform(
            QStringLiteral("You must save your project before beginning your e-mail session!"));
        projectFile = host.saveProject();
        if (projectFile.isEmpty()) return refused;
    }
    MailingSetup setup;
    setup.preferences = preferences;
    setup.network = inputs.network;
    if (!loadSigner(preferences, host, setup)) return refused;
    tables::TableDataset removed;
    removed.setTableName(
        (std::filesystem::path(inputs.dataDirectory.toStdString()) / delivery::kRemoveEmailsTable)
            .string());
    removed.open();
    if (!testNetworkPath(inputs, host, setup)) return refused;

    int skipped = 0;
    if (resume) {
        // Whoever asked to be removed since the mailing stopped is not mailed.
        skipped = delivery::dropRemovedAddresses(pending, removed);
    } else if (!buildRecipients(inputs, removed, !preferences.direct, pending, host)) {
        return BlastResult{BlastOutcome::NothingToSend};
    }
    if (inputs.content) setup.content = inputs.content();
    std::unique_ptr<SendingRun> run = makeRun(inputs, setup, pending, reportRows(inputs));
    if (skipped > 0)
        run->addNote(QStringLiteral("%1 address%2 of the unfinished mailing %3 on the removed "
                                    "addresses list now and %4 not sent.")
                         .arg(skipped)
                         .arg(skipped == 1 ? "" : "es")
                         .arg(skipped == 1 ? "is" : "are")
                         .arg(skipped == 1 ? "is" : "are"));
    try {
        run->ledger().openJournal(journalPath(projectFile.toStdString()));
    } catch (const JournalError& e) {
        // Without a record on the disk a crash could mail everyone twice.
        host.inform(fromWindows1252(e.what()));
        return refused;
    }
    return runAndReport(*run, pending, host);
}

BlastResult sendTestMessage(const BlastInputs& inputs, const QString& address, BlastHost& host) {
    const BlastResult refused;
    const delivery::DeliveryPreferences& preferences = inputs.preferences;
    if (preferences.returnEmail.isEmpty()) {
        host.inform(QString::fromLatin1(kNoReturnAddress));
        host.showPreferences();
        return refused;
    }
    MailingSetup setup;
    setup.preferences = preferences;
    setup.network = inputs.network;
    // Deferred is what the user should see at once, not after the retries.
    setup.network.retryDelaysSeconds.clear();
    if (!loadSigner(preferences, host, setup) || !testNetworkPath(inputs, host, setup))
        return refused;
    if (inputs.content) setup.content = inputs.content();
    std::string to = util::utf8ToWindows1252(address.trimmed().toStdString());
    if (to.empty())
        to = delivery::parseMailbox(util::utf8ToWindows1252(preferences.returnEmail.toStdString()))
                 .address;
    std::unique_ptr<SendingRun> run = makeRun(inputs, setup, {{to, -1}}, {});
    host.runSending(*run);
    BlastResult result;
    result.outcome = BlastOutcome::Finished;
    result.sent = run->ledger().count(RecipientState::Sent);
    result.failed = run->ledger().count(RecipientState::Failed);
    result.unsent = static_cast<int>(run->ledger().unsent().size());
    return result;
}

void recoverInterruptedMailing(const QString& projectFile) {
    const std::filesystem::path project = projectFile.toStdString();
    const std::filesystem::path journal = journalPath(project);
    const std::optional<JournalReplay> replay = readJournal(journal);
    if (replay) project::savePendingRecipients(project, replay->unsent());
    std::error_code ignored;
    std::filesystem::remove(journal, ignored);
}

MailContent releaseContent(const QTextDocument& preview, const QString& subject, bool html) {
    MailContent content;
    content.subject = subject.toStdString();
    // Straight from the document, so that characters beyond Windows-1252
    // (an emoji) arrive; the HTML carries them as references.
    content.plainText = compose::plainText(preview).toStdString();
    if (html) content.html = util::windows1252ToUtf8(compose::mailBody(preview, true));
    return content;
}

media::ReportClock deliveryReportClock() {
    return [] {
        const QLocale locale;
        const QDateTime now = QDateTime::currentDateTime();
        return std::array<std::string, 2>{
            util::utf8ToWindows1252(locale.toString(now.date(), QLocale::ShortFormat).toStdString()),
            util::utf8ToWindows1252(locale.toString(now.time(), QLocale::LongFormat).toStdString())};
    };
}

}  // namespace norvale::mailing
