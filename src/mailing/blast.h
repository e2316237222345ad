// Starting a mailing: the checks before sending, the test of the network
// path that the preferences choose, the recipient list, the sending run
// and the report. The window and `norvale send` run the same sequence;
// each brings a host that shows messages, windows and progress its own
// way.
//
// Runs on the thread with the event loop.
#pragma once

#include "delivery/delivery_preferences.h"
#include "delivery/direct_mailer.h"
#include "delivery/recipient_preparation.h"
#include "mailing/mailing_network.h"
#include "mailing/sending_run.h"
#include "media/media_report.h"
#include "project/project_document.h"
#include "util/recipient_list.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QTextDocument;

namespace norvale::media {
class MediaTree;
}
namespace norvale::tables {
class TableDataset;
}

namespace norvale::mailing {

// What a mailing is about to do, shown before anything is sent.
struct SendingSummary {
    int recipients = 0;  // to be mailed
    bool resumed = false;
    int unconfirmedIncluded = 0;  // of a resumed mailing, sent again on request
    // The chosen records left out, in tree order, and why.
    std::vector<delivery::LeftOutRecipient> leftOut;
    QString from;
    QString subject;
    QString route;  // "straight to each recipient's mail server", "through mail.example.com:587"
    // Send later: when the mailing starts (invalid: at once), and whether
    // at that clock time of each recipient's own zone.
    QDateTime startAt;
    bool localMorning = false;
    QString size;   // of each message with its files: "48 KB"
    // A line per left-out record: its address or name, and why.
    QStringList leftOutDetails;
    // The route check's findings, a line each ("ok: …", "warning: …",
    // "problem: …"); with a problem, sending takes an explicit "anyway".
    QStringList routeFindings;
    bool routeProblem = false;
    // The merge fields' findings, in the same form: unknown names are a
    // problem, recipients without a value a warning.
    QStringList fieldFindings;
    bool fieldProblem = false;

    bool problem() const { return routeProblem || fieldProblem; }

    int count(delivery::LeftOutReason reason) const;
    // The summary as lines of text: counts, the merge fields' findings,
    // sender, subject, route, then the route check's findings.
    QStringList lines() const;
};

class BlastHost {
public:
    virtual ~BlastHost() = default;

    // A message for the user; the mailing goes on or has ended as the
    // outcome says.
    virtual void inform(const QString& message) = 0;
    virtual void showTargetStep() = 0;
    virtual void showPreferences() = 0;
    // The Save command: the project's file once it is saved there, empty
    // when it was not (cancelled, or the save failed and said why).
    virtual QString saveProject() = 0;
    // The busy panel, with the gauge hidden until setGauge().
    virtual void showBusy(const QString& message) = 0;
    virtual void setGauge(int maximum, int value) = 0;
    virtual void hideBusy() = 0;
    // The last word before a mailing starts: true to send.
    virtual bool confirmSending(const SendingSummary& summary) = 0;
    // A question whose safe answer is No: sending again to those who may
    // have the release already.
    virtual bool confirmSendingAgain(const QString& question) = 0;
    // Shows the sending window over `run` until it closes; true when the
    // user asked for the report.
    virtual bool runSending(SendingRun& run) = 0;
    // The test message's run, to `address` by `route` ("through
    // mail.example.com:587"), until it has ended; by default as a mailing.
    virtual void runTestMessage(SendingRun& run, const QString& address, const QString& route) {
        (void)address;
        (void)route;
        runSending(run);
    }
    virtual void showReport(const std::vector<media::ReportRow>& rows) = 0;
};

struct BlastInputs {
    const media::MediaTree* tree = nullptr;
    tables::TableDataset* media = nullptr;  // the open table, or null
    bool myContactsMode = false;
    QString tableEntry;  // the chosen table list entry
    QString dataDirectory;
    delivery::DeliveryPreferences preferences;
    QString projectFileName;  // empty: never saved
    MailingNetwork network;
    // The release as it is sent, asked for when sending starts.
    std::function<MailContent()> content;
    media::ReportClock clock;
    delivery::DirectMailer::QueryFactory queries;  // empty: DNS over UDP
    // When the day's limit is spent: wait with a countdown, or end with the
    // rest pending.
    bool waitForDailyLimit = true;
    // Send later: the mailing starts then (invalid, or a time passed: at
    // once). With `localMorning`, recipients of "USA Media" and "Canada
    // Media" get it at that clock time of their record's state or province;
    // the others, and records without a known one, at `startAt`.
    QDateTime startAt;
    bool localMorning = false;
};

enum class BlastOutcome {
    Refused,        // a check failed; the user was told
    NothingToSend,  // every address was filtered out
    Cancelled,      // stopped, or closed without the report
    Finished,       // the sending window finished and offered the report
};

struct BlastResult {
    BlastOutcome outcome = BlastOutcome::Refused;
    // Of the mailing's recipients, when one ran.
    int sent = 0;
    int failed = 0;
    int unsent = 0;        // deferred, or never tried: pending in the project
    int unconfirmed = 0;   // perhaps delivered: not sent again unless asked
    // The project could not be saved after the mailing; its journal keeps
    // the outcomes until it is opened again.
    bool saveFailed = false;
    // Why the mailing ended itself early (see SendingRun), or empty.
    QString haltReason;
    bool senderRefused = false;
};

// `mailing` is what the project keeps of its mailings. A new mailing
// (asked about first when the project was mailed before) replaces the
// pending list; with `resume` the pending list is sent as it is, less the
// addresses on the removed-addresses list now, and with the unconfirmed
// recipients when the host agrees. The summary comes before anything is
// sent. The project's mailing lock is held throughout, and a journal
// beside the project records every outcome; when the sending window
// closes, `mailing` takes the outcome (pending, unconfirmed, a line of
// history), the project is saved with it, and the journal goes.
BlastResult blastSend(bool resume, const BlastInputs& inputs, project::ProjectMailing& mailing,
                      BlastHost& host);

// "Send Test Message": the release exactly as a recipient gets it, through
// the path the preferences choose, to `address` (the return address when
// blank), shown by the host's runTestMessage(). Nothing of the project
// changes.
BlastResult sendTestMessage(const BlastInputs& inputs, const QString& address, BlastHost& host);

// Replays the journal that an interrupted mailing left beside
// `projectFile` into the project (its pending and unconfirmed recipients
// and a line of history), and deletes it. Nothing to do when there is
// none. A journal that cannot be understood is kept under another name;
// the returned text says where (empty otherwise). Throws MailingBusyError
// while another process sends the project, and the container's or the
// journal's error when the project cannot be read or written; the journal
// then stays.
QString recoverInterruptedMailing(const QString& projectFile);

// "Sent to 923 recipients on 13 Dec 2026 at 14:02": the last mailing of
// the history, with what all of them sent; empty for none.
QString sendingHistoryText(const std::vector<project::MailingRecord>& history);

// The release of the step-4 preview as it is e-mailed: its text, and its
// HTML when `html`.
// The release as it is e-mailed from `sender` (step 1).
MailContent releaseContent(const QTextDocument& preview, const QString& subject, bool html,
                           const shell::SenderContact& sender);
// Adds the files that go with the release: `attachments`, and with
// `releasePdf` the release itself as "Press release.pdf", laid out as it
// prints. Throws std::runtime_error when the PDF cannot be made.
void attachFiles(MailContent& content, const QTextDocument& preview,
                 const std::vector<project::AttachedFile>& attachments, bool releasePdf);

// The sender's merge fields.
util::MergeValues senderFields(const shell::SenderContact& sender);

// When each recipient of a local-morning mailing starts, by tree position:
// the date and time of `startAt` read in the zone of the record's State
// for "USA Media" and "Canada Media", `startAt` itself otherwise.
std::function<qint64(int treePosition)> localMorningStarts(const BlastInputs& inputs);

// The date in the short and the time in the long format of the locale.
media::ReportClock deliveryReportClock();

}  // namespace norvale::mailing
