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
    // The Save command; true when the project has a file afterwards.
    virtual bool saveProject() = 0;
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

// `pending` is the pending list of the project: replaced by the new list,
// or with `resume` sent as it is; thinned while sending, compacted and
// saved when the sending window closes.
BlastOutcome blastSend(bool resume, const BlastInputs& inputs, util::RecipientList& pending,
                       BlastHost& host);

// The date in the short and the time in the long format of the locale.
media::ReportClock deliveryReportClock();

}  // namespace norvale::mailing
