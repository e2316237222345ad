/*
 * Drives a release mailing from the user's request to the saved outcome. blastSend checks the
 * target, return address and project file, then takes the project's mailing lock and replays any
 * journal an earlier run left. Next it builds or resumes the recipient list, checks the message
 * size, merge fields and route, and asks the host to confirm. It then opens a journal beside the
 * project and hands a SendingRun to the host. runAndReport writes the ledger's states back into
 * the ProjectMailing (pending, unconfirmed, history) and discards the journal only once the host
 * has saved the project. The remaining functions build the mail content, sender merge fields,
 * attachments, per-recipient start times and the report clock.
 */
#include "mailing/blast.h"

#include "compose/release_assembly.h"
#include "compose/rtf_writer.h"
#include "delivery/dkim_signer.h"
#include "delivery/dns_mx_query.h"
#include "delivery/recipient_preparation.h"
#include "delivery/removed_addresses.h"
#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "mailing/mailing_journal.h"
#include "mailing/mailing_lock.h"
#include "mailing/merge_check.h"
#include "mailing/message_size.h"
#include "mailing/route_check.h"
#include "printing/release_printing.h"
#include "media/media_tree.h"
#include "media/region_time_zones.h"
#include "project/project_document.h"
#include "tables/table_dataset.h"
#include "util/windows1252.h"

#include <QDateTime>
#include <QLocale>
#include <QTextDocument>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <unordered_set>

namespace norvale::mailing {

namespace {

// Strings from the delivery and media code are Windows-1252; this turns one into a QString by way
// of UTF-8.
QString fromWindows1252(const std::string& text) {
    return QString::fromStdString(util::windows1252ToUtf8(text));
}

// Builds the recipient list, telling how many addresses the
// removed-addresses list struck out.
delivery::PreparedMailing buildRecipients(const BlastInputs& inputs, tables::TableDataset& removed,
                                          bool serverPath, BlastHost& host) {
    const media::MediaTree& tree = *inputs.tree;
    // The gauge spans the whole tree, and prepareMailing reports its position through the callback
    // so the gauge moves as records are read.
    host.showBusy(QStringLiteral("Loading Data..."));
    host.setGauge(tree.size(), 0);
    delivery::PreparedMailing prepared;
    try {
        prepared = delivery::prepareMailing(tree, *inputs.media, inputs.myContactsMode, removed,
                                            serverPath, [&](int position) {
                                                host.setGauge(tree.size(), position);
                                            });
    } catch (...) {
        // The busy indicator is closed before the exception is rethrown, so a failure while
        // reading the data does not leave it on screen.
        host.hideBusy();
        throw;
    }
    host.hideBusy();
    // Only a nonzero count is told; the message sets the number struck out against the tree's
    // checked leaves.
    if (prepared.removed > 0)
        host.inform(fromWindows1252(
            delivery::removedAddressesMessage(prepared.removed, tree.checkedLeafCount())));
    return prepared;
}

// Returns a callback that makes one delivery report row from a tree position and a status; the
// country column is added only when the table entry is My Contacts, compared without regard to
// case.
ReportRowMaker reportRows(const BlastInputs& inputs) {
    const bool withCountry = inputs.tableEntry.toUpper() == QStringLiteral("MY CONTACTS");
    // The lambda holds inputs by reference, so it may be called only while the BlastInputs it was
    // made from still exists.
    return [&inputs, withCountry](int treePosition, const std::string& status) {
        return media::deliveryReportRow(*inputs.media, *inputs.tree, treePosition, status,
                                        withCountry, inputs.clock);
    };
}

// The recipients of `from` that `run` did not have.
util::RecipientList notInList(const util::RecipientList& from, const util::RecipientList& run) {
    // Entries are matched by delivery::optOutKey of their address, not by the raw string; e.g.
    // from = {a, b, c} and run = {b} give {a, c}, in the order of from.
    std::unordered_set<std::string> inRun;
    for (const util::RecipientEntry& entry : run) inRun.insert(delivery::optOutKey(entry.address));
    util::RecipientList rest;
    for (const util::RecipientEntry& entry : from)
        if (!inRun.contains(delivery::optOutKey(entry.address))) rest.push_back(entry);
    return rest;
}

// Copies the ledger's recipients, in ledger order, into a list so notInList can compare them.
util::RecipientList notIn(const util::RecipientList& from, const MailingLedger& ledger) {
    util::RecipientList run;
    for (int i = 0; i < ledger.size(); ++i) run.push_back(ledger.recipient(i));
    return notInList(from, run);
}

// The default finish time is taken at each call; the milliseconds are cut off, so 14:02:07.385 is
// stored as 14:02:07.000.
project::MailingRecord recordOf(int sent, int failed, int deferred, int unconfirmed,
                                QDateTime finished = QDateTime::currentDateTime()) {
    project::MailingRecord record;
    record.finished = finished.addMSecs(-finished.time().msec());
    record.sent = sent;
    record.failed = failed;
    record.deferred = deferred;
    record.unconfirmed = unconfirmed;
    return record;
}

// Replays the journal beside `project` into it; the caller holds the lock.
QString recoverJournal(const std::filesystem::path& project) {
    // An empty replay covers both a missing journal and one that cannot be read; the existence
    // check tells them apart, and a missing journal means there is nothing to recover.
    const std::filesystem::path journal = journalPath(project);
    const std::optional<JournalReplay> replay = readJournal(journal);
    if (!replay) {
        std::error_code missing;
        if (!std::filesystem::exists(journal, missing)) return {};
        // Never deleted: it may be all that tells who was mailed.
        std::filesystem::path kept = journal;
        // The suffix is appended to the full journal name, so damaged journals kept in different
        // seconds get different names.
        kept += QDateTime::currentDateTime()
                    .toString(QStringLiteral("'.damaged-'yyyyMMdd-HHmmss"))
                    .toStdString();
        std::filesystem::rename(journal, kept);
        return QStringLiteral("The record of an interrupted mailing of this project cannot be "
                              "read, so who of its recipients was mailed is not known. It is "
                              "kept as %1.")
            .arg(QString::fromStdString(kept.string()));
    }
    // The mailing last saved in the project container is read with the data key, and the journal
    // then overrides it: pending becomes the replay's unsent recipients.
    container::StreamContainer stored;
    stored.setKey(std::string(container::kDataKey));
    stored.loadFromFile(project);
    project::ProjectMailing mailing = project::readProjectMailing(stored);
    mailing.pending = replay->unsent();
    // Earlier unconfirmed recipients who were not in the replayed run stay, and those the run
    // itself left unconfirmed are appended after them.
    util::RecipientList unconfirmed = notInList(mailing.unconfirmed, replay->recipients);
    for (util::RecipientEntry& entry : replay->unconfirmed()) unconfirmed.push_back(std::move(entry));
    mailing.unconfirmed = std::move(unconfirmed);
    // Counts the marks of one kind over the whole journal.
    const auto count = [&](JournalMark mark) {
        return static_cast<int>(std::count(replay->marks.begin(), replay->marks.end(), mark));
    };
    const int sent = count(JournalMark::Sent);
    const int failed = count(JournalMark::Failed);
    const int perhaps = count(JournalMark::Unconfirmed);
    // A history record is added only when at least one recipient got an outcome; a journal of
    // unsent recipients alone leaves the history as it was.
    if (sent + failed + perhaps > 0) {
        std::error_code noTime;
        // The finish time is the journal's last write time, converted from the file clock to
        // system time in whole seconds; if that time cannot be read, the current time is used.
        const auto written = std::filesystem::last_write_time(journal, noTime);
        QDateTime finished = QDateTime::currentDateTime();
        if (!noTime)
            finished = QDateTime::fromSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::file_clock::to_sys(written).time_since_epoch())
                    .count());
        mailing.history.push_back(recordOf(sent, failed, static_cast<int>(mailing.pending.size()),
                                           perhaps, finished));
    }
    // The journal is removed only after saveProjectMailing returns, so anything that stops this
    // function before the removal leaves the journal for a later replay.
    project::saveProjectMailing(project, mailing);
    std::filesystem::remove(journal);
    return {};
}

// Runs the sending through the host, then writes the ledger's outcome into mailing and saves the
// project; before is the mailing as it stood before blastSend set pending for this run.
BlastResult runAndReport(SendingRun& run, project::ProjectMailing& mailing, bool resume,
                         BlastHost& host, const project::ProjectMailing& before) {
    // runSending tells whether a report should be shown; false is recorded as Cancelled below,
    // even when some recipients were already mailed.
    const bool report = host.runSending(run);
    const MailingLedger& ledger = run.ledger();
    // Every recipient still Pending after a stop means nothing was attempted, so mailing is
    // restored to before and all recipients count as unsent.
    if (run.stopRequested() && ledger.count(RecipientState::Pending) == ledger.size()) {
        // Stopped before anything went (waiting for its time to start).
        mailing = before;
        BlastResult result;
        result.outcome = BlastOutcome::Cancelled;
        result.unsent = ledger.size();
        // saveProject returns an empty name when saving fails; the journal is discarded only after
        // a successful save, so its outcomes can still be replayed otherwise.
        if (host.saveProject().isEmpty())
            result.saveFailed = true;
        else
            run.ledger().discardJournal();
        return result;
    }
    // Unconfirmed recipients of earlier runs that this one left alone stay.
    util::RecipientList unconfirmed = resume ? notIn(mailing.unconfirmed, ledger) : util::RecipientList{};
    for (util::RecipientEntry& entry : ledger.unconfirmed()) unconfirmed.push_back(std::move(entry));
    mailing.pending = ledger.unsent();
    mailing.unconfirmed = std::move(unconfirmed);
    BlastResult result;
    result.outcome = report ? BlastOutcome::Finished : BlastOutcome::Cancelled;
    result.sent = ledger.count(RecipientState::Sent);
    result.failed = ledger.count(RecipientState::Failed);
    result.unsent = static_cast<int>(mailing.pending.size());
    result.unconfirmed = ledger.count(RecipientState::Unconfirmed);
    result.haltReason = run.haltReason();
    result.senderRefused = run.senderRefused();
    // As in recoverJournal, history grows only when some recipient got an outcome, and the unsent
    // count is stored as the record's deferred number.
    if (result.sent + result.failed + result.unconfirmed > 0)
        mailing.history.push_back(
            recordOf(result.sent, result.failed, result.unsent, result.unconfirmed));
    // Saving comes before discarding the journal, the same order as in the cancelled case above.
    if (host.saveProject().isEmpty()) {
        // The journal keeps the outcomes until the project opens again.
        result.saveFailed = true;
    } else {
        run.ledger().discardJournal();
    }
    // The report is shown after the save attempt, whether or not the save succeeded.
    if (report) host.showReport(run.reportRows());
    return result;
}

// One text per reason, used both in the summary's breakdown and in each left-out line; a value
// outside the cases gives an empty string.
QString reasonText(delivery::LeftOutReason reason) {
    switch (reason) {
    case delivery::LeftOutReason::NoAddress: return QStringLiteral("no e-mail address");
    case delivery::LeftOutReason::SameMailbox: return QStringLiteral("same mailbox as another");
    case delivery::LeftOutReason::Removed: return QStringLiteral("on the removed addresses list");
    }
    return {};
}

// A left-out record as the user knows it: its address, or its name and
// outlet when it has none.
QString leftOutLine(const BlastInputs& inputs, const delivery::LeftOutRecipient& left) {
    // Without an address, the report row supplies the name from columns 2 and 3 and the outlet
    // from column 1; e.g. "Ann Lee" and "Daily" give "Ann Lee, Daily", only an outlet gives
    // "Daily", and nothing gives "record 17" for position 17.
    QString who = fromWindows1252(left.address);
    if (who.isEmpty() && inputs.media && inputs.tree) {
        const std::optional<media::ReportRow> row = media::deliveryReportRow(
            *inputs.media, *inputs.tree, left.treePosition, {}, false, inputs.clock);
        if (row) {
            const QString name =
                fromWindows1252((*row)[2] + " " + (*row)[3]).trimmed();
            const QString outlet = fromWindows1252((*row)[1]).trimmed();
            who = name.isEmpty() ? outlet : outlet.isEmpty() ? name : name + ", " + outlet;
        }
    }
    if (who.isEmpty()) who = QStringLiteral("record %1").arg(left.treePosition);
    return who + QStringLiteral(": ") + reasonText(left.reason);
}

// Adds the sent counts of every record, so runs of 100 and 40 give 140.
int sentInAll(const std::vector<project::MailingRecord>& history) {
    int sent = 0;
    for (const project::MailingRecord& record : history) sent += record.sent;
    return sent;
}

// "13 Dec 2026 at 14:02"
QString whenSent(const project::MailingRecord& record) {
    return record.finished.toString(QStringLiteral("d MMM yyyy 'at' HH:mm"));
}

// The recipients of a resumed mailing: the pending ones, and those whose
// servers did not confirm when the user wants them mailed again; less
// whoever asked to be removed since (counted in `removedSince`).
util::RecipientList resumedRecipients(const project::ProjectMailing& mailing,
                                      tables::TableDataset& removed, BlastHost& host,
                                      SendingSummary& summary, int& removedSince) {
    // Pending recipients come first, then the unconfirmed ones if the user agrees; declining
    // leaves mailing.unconfirmed untouched, and it is not sent to.
    util::RecipientList recipients = mailing.pending;
    if (!mailing.unconfirmed.empty() &&
        host.confirmSendingAgain(QStringLiteral("%1 recipients' servers did not confirm the "
                                                "message. Send it to them again?")
                                     .arg(mailing.unconfirmed.size()))) {
        summary.unconfirmedIncluded = static_cast<int>(mailing.unconfirmed.size());
        recipients.insert(recipients.end(), mailing.unconfirmed.begin(), mailing.unconfirmed.end());
    }
    // Lists kept by older versions may hold one mailbox in several spellings.
    delivery::normalizeRecipients(recipients);
    // Removed addresses are dropped after normalizing, and the number dropped is passed back
    // through removedSince.
    removedSince = delivery::dropRemovedAddresses(recipients, removed);
    return recipients;
}

// A result with only the outcome set and every other field at its default.
BlastResult ended(BlastOutcome outcome) {
    BlastResult result;
    result.outcome = outcome;
    return result;
}

// Host and port are trimmed; " smtp.example.com " and "587" give "through smtp.example.com:587".
QString routeText(const delivery::DeliveryPreferences& preferences) {
    if (preferences.direct) return QStringLiteral("straight to each recipient's mail server");
    return QStringLiteral("through %1:%2")
        .arg(preferences.smtpHost.trimmed(), preferences.smtpPort.trimmed());
}

}  // namespace

namespace {

// Shared by blastSend and sendTestMessage, which both refuse without a return address.
const char* const kNoReturnAddress = "Please specify a return e-mail address before you send!";

// The DKIM key of the preferences, read now so that a key that cannot be
// read is said before any mail goes.
bool loadSigner(const delivery::DeliveryPreferences& preferences, BlastHost& host,
                MailingSetup& setup) {
    // A blank DKIM domain means no signing and no key check, and setup.dkim stays unset; otherwise
    // one signer is built here and shared, as const, with the run.
    if (preferences.dkimDomain.trimmed().isEmpty()) return true;
    try {
        setup.dkim = std::make_shared<const delivery::DkimSigner>(
            preferences.dkimDomain.trimmed().toStdString(),
            preferences.dkimSelector.trimmed().toStdString(),
            preferences.dkimKeyFile.trimmed().toStdString());
    } catch (const delivery::DkimError& e) {
        // A key that cannot be loaded is reported with the signer's own text and the preferences
        // are opened; the caller then refuses.
        host.inform(QString::fromStdString(e.what()));
        host.showPreferences();
        return false;
    }
    return true;
}

// Text for the LoginNotEncrypted outcome, naming the server as the settings hold it.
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
    // On the direct route only the first DNS server is asked, within the reachability timeout; an
    // empty list fails without any query.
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
        // The run gets the DNS server list as directDnsList derives it from the configured
        // servers.
        setup.dnsServerList = directDnsList(inputs.network.dnsServers);
        return true;
    }
    // The host is checked before the port, so when both are blank the message about the missing
    // server is the one shown.
    if (preferences.smtpHost.trimmed().isEmpty() || preferences.smtpPort.trimmed().isEmpty()) {
        // A new user starts on this route with nothing filled in: say what
        // is missing and where it goes.
        const QString missing =
            preferences.smtpHost.trimmed().isEmpty()
                ? QStringLiteral("Releases go through your mail server, and none is set: enter "
                                 "its name (your provider's SMTP server, such as "
                                 "smtp.example.com) in Preferences, Email Settings, Local SMTP "
                                 "server, or choose to deliver straight to each journalist's mail "
                                 "server.")
                : QStringLiteral("Releases go through your mail server %1, and its port is not "
                                 "set: enter it (usually 587) in Preferences, Email Settings, SMTP "
                                 "port.")
                      .arg(preferences.smtpHost.trimmed());
        host.inform(QStringLiteral("Please specify a Local SMTP server settings\n\n") + missing);
        host.showPreferences();
        return false;
    }
    // serverSettings gives nothing when the port is not a usable integer; unlike the other
    // failures here, the preferences are not opened.
    const auto settings = serverSettings(preferences, inputs.network);
    if (!settings) {
        host.inform(
            QStringLiteral("'%1' is not a valid integer value").arg(preferences.smtpPort.trimmed()));
        return false;
    }
    host.showBusy(QStringLiteral("Connection ..."));
    QString detail;
    // testServerConnection may fill detail with further text; where detail is optional below, it
    // is appended only when nonempty.
    const ConnectionTest test = testServerConnection(*settings, &detail);
    host.hideBusy();
    // Only Passed returns true; every failure case breaks out to open the preferences and return
    // false.
    switch (test) {
    case ConnectionTest::Passed: return true;
    case ConnectionTest::LoginNotEncrypted: host.inform(plainLoginRefusal(settings->host)); break;
    case ConnectionTest::ConnectFailed:
        host.inform(QStringLiteral("Cannot connect to the mail server. Check the connection and "
                                   "the accuracy of filling in the Local SMTP server and SMTP "
                                   "port fields.") +
                    (detail.isEmpty() ? QString() : QStringLiteral("\n\n") + detail));
        break;
    case ConnectionTest::CertificateRefused:
        // Not the host or port: the server is there, but cannot prove it is
        // the one named.
        host.inform(detail + QStringLiteral(". Check that the Local SMTP server field holds a "
                                            "name the certificate is made out to, or ask the "
                                            "server's administrator."));
        break;
    case ConnectionTest::LoginFailed:
        host.inform(QStringLiteral("Authentication error. Check the connection and the accuracy "
                                   "of filling in the Account Name and Password fields.") +
                    (detail.isEmpty() ? QString() : QStringLiteral("\n\nThe mail server said: ") + detail));
        break;
    }
    host.showPreferences();
    return false;
}

std::unique_ptr<SendingRun> makeRun(const BlastInputs& inputs, const MailingSetup& setup,
                                    util::RecipientList recipients, ReportRowMaker rows) {
    // The server route needs only the setup; the direct route also needs a factory for MX queries,
    // and inputs.queries replaces the default DnsMxQuery when it is set.
    if (!setup.preferences.direct)
        return makeServerRun(setup, std::move(recipients), std::move(rows));
    delivery::DirectMailer::QueryFactory queries = inputs.queries;
    if (!queries) queries = [] { return std::make_unique<delivery::DnsMxQuery>(); };
    return makeDirectRun(setup, std::move(recipients), std::move(rows), std::move(queries));
}

}  // namespace

// Checks without side effects come first (target, return address, saved project); the lock,
// journal recovery, DKIM key and network test follow, and recipients are built only after all of
// these pass.
BlastResult blastSend(bool resume, const BlastInputs& inputs, project::ProjectMailing& mailing,
                      BlastHost& host) {
    // A default BlastResult, returned for every refusal that happens before anything is sent.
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
        // The project is saved on the spot; an empty name means it was not saved, and the mailing
        // does not start.
        projectFile = host.saveProject();
        if (projectFile.isEmpty()) return refused;
    }
    const std::filesystem::path projectPath = projectFile.toStdString();
    // Held until the outcome is saved: no one else sends this project, or
    // replays its journal, meanwhile.
    std::optional<MailingLock> lock;
    try {
        // Taking the lock can throw; its message is shown and nothing more is done.
        lock.emplace(projectPath);
    } catch (const std::exception& e) {
        host.inform(fromWindows1252(e.what()));
        return refused;
    }
    // Recovery runs under the lock, and mailing is then reloaded from the file, so the caller's
    // copy is replaced by the recovered state.
    if (std::filesystem::exists(journalPath(projectPath))) {
        // A mailing of this project was cut short since it was opened.
        const QString note = recoverJournal(projectPath);
        if (!note.isEmpty()) host.inform(note);
        container::StreamContainer stored;
        stored.setKey(std::string(container::kDataKey));
        stored.loadFromFile(projectPath);
        mailing = project::readProjectMailing(stored);
    }
    // A fresh send of a release that has history asks first, giving the sum of all runs and the
    // time of the last, e.g. "sent to 140 recipients on" the last run's date.
    if (!resume && !mailing.history.empty() &&
        !host.confirmSendingAgain(QStringLiteral("This release was sent to %1 recipients on %2. "
                                                 "Send it to all of them again?")
                                      .arg(sentInAll(mailing.history))
                                      .arg(whenSent(mailing.history.back()))))
        return ended(BlastOutcome::Cancelled);
    MailingSetup setup;
    setup.preferences = preferences;
    setup.network = inputs.network;
    // Without a data directory there is no sending log path, and the route check below falls back
    // to an in-memory log.
    if (!inputs.dataDirectory.isEmpty()) setup.sendingLogPath = sendingLogPath(inputs.dataDirectory);
    setup.waitForDailyLimit = inputs.waitForDailyLimit;
    // An invalid startAt means start at once; with localMorning, each recipient also gets its own
    // start from localMorningStarts.
    if (inputs.startAt.isValid()) {
        setup.startAtMs = inputs.startAt.toMSecsSinceEpoch();
        if (inputs.localMorning) setup.recipientStart = localMorningStarts(inputs);
    }
    if (!loadSigner(preferences, host, setup)) return refused;
    // The removed-addresses table lives in the data directory and is opened before recipients are
    // built or resumed, since both paths drop addresses with it.
    tables::TableDataset removed;
    removed.setTableName(
        (std::filesystem::path(inputs.dataDirectory.toStdString()) / delivery::kRemoveEmailsTable)
            .string());
    removed.open();
    if (!testNetworkPath(inputs, host, setup)) return refused;

    SendingSummary summary;
    summary.resumed = resume;
    util::RecipientList recipients;
    int skipped = 0;
    // A resume takes the saved lists; a new mailing reads the checked tree. skipped is set only on
    // resume, so the removed-addresses note is added only then.
    if (resume) {
        recipients = resumedRecipients(mailing, removed, host, summary, skipped);
    } else {
        delivery::PreparedMailing prepared =
            buildRecipients(inputs, removed, !preferences.direct, host);
        recipients = std::move(prepared.recipients);
        summary.leftOut = std::move(prepared.leftOut);
        for (const delivery::LeftOutRecipient& left : summary.leftOut)
            summary.leftOutDetails << leftOutLine(inputs, left);
        // A new mailing with no recipients ends as NothingToSend; a resumed list is not checked
        // for emptiness here.
        if (recipients.empty()) return ended(BlastOutcome::NothingToSend);
    }
    // The content is built only now, through the inputs' callback, after every refusal that needs
    // no message has been passed.
    if (inputs.content) setup.content = inputs.content();
    setup.recipientFields = [&inputs](int treePosition) {
        return media::recipientFields(*inputs.media, *inputs.tree, treePosition);
    };
    // The prepared message is measured with its attachments: a refusal stops the mailing, while a
    // finding only joins the field findings shown to the user.
    const MessageSize size = messageSize(*prepareMessage(setup), setup.content.files);
    if (!size.refusal().isEmpty()) {
        host.inform(size.refusal());
        return refused;
    }
    summary.size = size.text();
    // The merge fields are checked against every recipient, using the same field lookup the run
    // will use.
    const MergeCheck fields = checkMergeFields(setup.content, recipients, setup.recipientFields);
    summary.fieldFindings = fields.findings();
    if (!size.finding().isEmpty()) summary.fieldFindings << size.finding();
    summary.fieldProblem = fields.problem();
    summary.recipients = static_cast<int>(recipients.size());
    summary.from = preferences.returnEmail;
    summary.subject = QString::fromStdString(setup.content.subject);
    summary.route = routeText(preferences);
    summary.startAt = inputs.startAt;
    summary.localMorning = inputs.localMorning;
    RouteCheckInputs check;
    check.preferences = preferences;
    check.network = inputs.network;
    // What was sent lately counts against the limits of this mailing.
    const SendingLog sendingLog = setup.sendingLogPath.isEmpty()
                                      ? SendingLog::inMemory()
                                      : SendingLog(setup.sendingLogPath);
    check.limits = paceLimits(preferences);
    check.log = &sendingLog;
    check.recipientCount = summary.recipients;
    check.nowMs = QDateTime::currentMSecsSinceEpoch();
    // Any finding at Problem level sets routeProblem; every finding's line is shown, and
    // confirmSending decides what the user may do.
    for (const RouteFinding& finding : checkRoute(check)) {
        summary.routeFindings << finding.line();
        summary.routeProblem = summary.routeProblem || finding.level == FindingLevel::Problem;
    }
    if (!host.confirmSending(summary)) return ended(BlastOutcome::Cancelled);
    // A mailing stopped before its time came leaves the project as it was.
    const project::ProjectMailing before = mailing;
    if (!resume) {
        // A new mailing: what an earlier one left undone is settled by it.
        mailing.pending = recipients;
        mailing.unconfirmed.clear();
    }
    // The run gets its own copy of the recipient list, while mailing.pending keeps another.
    std::unique_ptr<SendingRun> run = makeRun(inputs, setup, recipients, reportRows(inputs));
    // One skipped address gives "1 address ... is on the removed addresses list now and is not
    // sent"; three give "3 addresses ... are ... and are not sent".
    if (skipped > 0)
        run->addNote(QStringLiteral("%1 address%2 of the unfinished mailing %3 on the removed "
                                    "addresses list now and %4 not sent.")
                         .arg(skipped)
                         .arg(skipped == 1 ? "" : "es")
                         .arg(skipped == 1 ? "is" : "are")
                         .arg(skipped == 1 ? "is" : "are"));
    try {
        // The journal is opened before anything is sent; if it cannot be opened, the mailing is
        // refused with nothing sent.
        run->ledger().openJournal(journalPath(projectPath));
    } catch (const JournalError& e) {
        // Without a record on the disk a crash could mail everyone twice.
        host.inform(fromWindows1252(e.what()));
        return refused;
    }
    return runAndReport(*run, mailing, resume, host, before);
}

// Sends one message to address, or to the return address when address is blank; it takes no lock,
// opens no journal and leaves the project untouched.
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
    if (const QString tooBig = messageSize(*prepareMessage(setup), setup.content.files).refusal();
        !tooBig.isEmpty()) {
        host.inform(tooBig);
        return refused;
    }
    // A blank address falls back to the mailbox parsed from the return address, so a return field
    // with a display name still yields just its address part.
    std::string to = util::utf8ToWindows1252(address.trimmed().toStdString());
    if (to.empty())
        to = delivery::parseMailbox(util::utf8ToWindows1252(preferences.returnEmail.toStdString()))
                 .address;
    // Tree position -1 marks a recipient that does not come from the tree, and no report row maker
    // is given.
    std::unique_ptr<SendingRun> run = makeRun(inputs, setup, {{to, -1}}, {});
    host.runTestMessage(*run, fromWindows1252(to), routeText(preferences));
    BlastResult result;
    result.outcome = BlastOutcome::Finished;
    result.sent = run->ledger().count(RecipientState::Sent);
    result.failed = run->ledger().count(RecipientState::Failed);
    // The outcome is always Finished; the counts come from the run's ledger as the host left it.
    result.unsent = static_cast<int>(run->ledger().unsent().size());
    return result;
}

// The existence check needs no lock, so a project without a journal neither waits for nor takes
// one.
QString recoverInterruptedMailing(const QString& projectFile) {
    const std::filesystem::path project = projectFile.toStdString();
    // Nothing to replay, and nothing to wait for.
    std::error_code ignored;
    if (!std::filesystem::exists(journalPath(project), ignored)) return {};
    // The lock is held until recoverJournal returns, and its message, or an empty string, is
    // passed back.
    const MailingLock lock(project);
    return recoverJournal(project);
}

// An empty history gives an empty string; runs of 100 and 40 give "Sent to 140 recipients on"
// followed by the last run's time.
QString sendingHistoryText(const std::vector<project::MailingRecord>& history) {
    if (history.empty()) return {};
    const int sent = sentInAll(history);
    return QStringLiteral("Sent to %1 recipient%2 on %3")
        .arg(sent)
        .arg(sent == 1 ? "" : "s")
        .arg(whenSent(history.back()));
}

// Counts the left-out records that have the given reason.
int SendingSummary::count(delivery::LeftOutReason reason) const {
    return static_cast<int>(std::count_if(leftOut.begin(), leftOut.end(),
                                          [reason](const delivery::LeftOutRecipient& left) {
                                              return left.reason == reason;
                                          }));
}

// The lines are the recipient count, the possibly-repeated ones, the left-out breakdown without
// zero counts, field findings, from, subject, size, route, start time and route findings.
QStringList SendingSummary::lines() const {
    QStringList out;
    out << QStringLiteral("%1 recipient%2 will be mailed%3.")
               .arg(recipients)
               .arg(recipients == 1 ? "" : "s")
               .arg(resumed ? QStringLiteral(" to finish the unfinished mailing") : QString());
    if (unconfirmedIncluded > 0)
        out << QStringLiteral("%1 of them may have the release already (their servers did not "
                              "confirm it).")
                   .arg(unconfirmedIncluded);
    if (!leftOut.empty()) {
        out << QStringLiteral("%1 of the chosen records are left out:").arg(leftOut.size());
        for (const auto reason : {delivery::LeftOutReason::NoAddress,
                                  delivery::LeftOutReason::SameMailbox,
                                  delivery::LeftOutReason::Removed})
            if (const int n = count(reason)) out << QStringLiteral("  %1 %2").arg(n).arg(reasonText(reason));
    }
    out << fieldFindings;
    out << QStringLiteral("From: %1").arg(from);
    out << QStringLiteral("Subject: %1").arg(subject);
    if (!size.isEmpty()) out << QStringLiteral("Size: %1").arg(size);
    out << QStringLiteral("Route: %1").arg(route);
    // A start time already past is not shown, since the mailing then begins at once.
    if (startAt.isValid() && startAt > QDateTime::currentDateTime())
        out << (localMorning
                    ? QStringLiteral("Starts at %1 in each recipient's own time zone (US and "
                                     "Canadian tables; the others at %1 here), %2.")
                    : QStringLiteral("Starts at %1, %2."))
                   .arg(startAt.toString(QStringLiteral("HH:mm")),
                        startAt.toString(QStringLiteral("d MMMM yyyy")));
    out << routeFindings;
    return out;
}

// Each sender text is trimmed and stored at its field's index; fields not set here keep their
// default values.
util::MergeValues senderFields(const shell::SenderContact& sender) {
    util::MergeValues values;
    const auto set = [&](util::MergeField field, const QString& text) {
        values[static_cast<std::size_t>(field)] = text.trimmed().toStdString();
    };
    set(util::MergeField::MyName, sender.contact);
    set(util::MergeField::MyCompany, sender.company);
    set(util::MergeField::MyEmail, sender.email);
    set(util::MergeField::MyPhone, sender.phone);
    set(util::MergeField::MyWebSite, sender.webSite);
    return values;
}

// The HTML body, when asked for, is converted from Windows-1252 to UTF-8.
MailContent releaseContent(const QTextDocument& preview, const QString& subject, bool html,
                           const shell::SenderContact& sender) {
    MailContent content;
    content.senderFields = senderFields(sender);
    content.subject = subject.toStdString();
    // Straight from the document, so that characters beyond Windows-1252
    // (an emoji) arrive; the HTML carries them as references.
    content.plainText = compose::plainText(preview).toStdString();
    if (html) content.html = util::windows1252ToUtf8(compose::mailBody(preview, true));
    return content;
}

// The project's attachments keep their order, and the optional PDF, rendered from the preview at
// this call, comes last as "Press release.pdf".
void attachFiles(MailContent& content, const QTextDocument& preview,
                 const std::vector<project::AttachedFile>& attachments, bool releasePdf) {
    for (const project::AttachedFile& file : attachments)
        content.files.push_back(
            {file.fileName.toStdString(), file.mimeType.toStdString(), file.bytes, {}});
    if (releasePdf)
        content.files.push_back({"Press release.pdf", "application/pdf",
                                 std::make_shared<const std::string>(printing::releasePdf(preview)),
                                 {}});
}

// The start is the same instant for all unless the table is USA Media or Canada Media; then the
// start's local wall time is applied in each recipient's region time zone, e.g. 09:00 here becomes
// 09:00 where the State field points.
std::function<qint64(int treePosition)> localMorningStarts(const BlastInputs& inputs) {
    const qint64 here = inputs.startAt.toMSecsSinceEpoch();
    const QString table = inputs.tableEntry.toUpper();
    if (!inputs.media || !inputs.tree ||
        (table != QStringLiteral("USA MEDIA") && table != QStringLiteral("CANADA MEDIA")))
        return [here](int) { return here; };
    const QDateTime local = inputs.startAt.toLocalTime();
    // Captures inputs by reference, so the returned function may be called only while those inputs
    // exist; a record without fields or a known zone keeps the start as given.
    return [&inputs, here, local](int treePosition) {
        const std::optional<util::MergeValues> fields =
            media::recipientFields(*inputs.media, *inputs.tree, treePosition);
        if (!fields) return here;
        const QByteArray zone = media::regionTimeZone(QString::fromStdString(
            (*fields)[static_cast<std::size_t>(util::MergeField::State)]));
        if (zone.isEmpty()) return here;
        return QDateTime(local.date(), local.time(), QTimeZone(zone)).toMSecsSinceEpoch();
    };
}

// Each call of the returned clock reads the current date and time, formatting them in the default
// locale (short date, long time) and converting them to Windows-1252.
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
