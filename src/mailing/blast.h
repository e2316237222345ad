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
#include "mailing/mailing_network.h"
#include "mailing/sending_run.h"
#include "media/media_report.h"
#include "util/recipient_list.h"

#include <QString>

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
    // Shows the sending window over `run` until it closes; true when the
    // user asked for the report.
    virtual bool runSending(SendingRun& run) = 0;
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
    int unsent = 0;  // deferred, or never tried: pending in the project
    // The project could not be saved after the mailing; its journal keeps
    // the outcomes until it is opened again.
    bool saveFailed = false;
};

// `pending` is the pending list of the project: replaced by the new list,
// or with `resume` sent as it is once the addresses that are on the
// removed-addresses list now are dropped. A journal beside the project
// records every outcome while the mailing runs; when the sending window
// closes, `pending` becomes what was neither sent nor refused, the
// project is saved with it, and the journal goes.
BlastResult blastSend(bool resume, const BlastInputs& inputs, util::RecipientList& pending,
                      BlastHost& host);

// "Send Test Message": the release exactly as a recipient gets it, through
// the path the preferences choose, to `address` (the return address when
// blank), shown in the sending window with its status line. Nothing of the
// project changes.
BlastResult sendTestMessage(const BlastInputs& inputs, const QString& address, BlastHost& host);

// Replays the journal that an interrupted mailing left beside
// `projectFile` into the project's pending list, and deletes it. Nothing
// to do when there is none. Throws (the container's or the journal's
// error) when the project cannot be read or written; the journal then
// stays.
void recoverInterruptedMailing(const QString& projectFile);

// The release of the step-4 preview as it is e-mailed: its text, and its
// HTML when `html`.
MailContent releaseContent(const QTextDocument& preview, const QString& subject, bool html);

// The date in the short and the time in the long format of the locale.
media::ReportClock deliveryReportClock();

}  // namespace norvale::mailing
