// One run of a sending window: the delivery engine of the chosen path set
// up from the preferences and the release, its results turned into the
// texts the window shows, status lines and report rows, and the pending
// list thinned as recipients are handed over.
//
// Direct delivery reports every recipient, failures included, with the
// failure texts of the result codes; a recipient that fails twice gets one
// line and one row. Delivery through the user's server reports successes
// only. The window (or the command) binds its controls to display() and
// the callbacks; the run never touches a widget.
//
// Runs on the thread with the event loop. Callbacks may run the event
// loop; after stop() no callback comes. The pending list must outlive the
// run.
#pragma once

#include "delivery/delivery_preferences.h"
#include "delivery/direct_mailer.h"
#include "delivery/mail_message.h"
#include "mailing/mailing_network.h"
#include "media/media_report.h"
#include "util/recipient_list.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvale::mailing {

// The release as it is e-mailed, captured when a run starts.
struct MailContent {
    std::string subject;  // Windows-1252
    delivery::BodyType type = delivery::BodyType::PlainText;
    std::string body;  // Windows-1252, CR LF line ends
};

struct MailingSetup {
    delivery::DeliveryPreferences preferences;
    MailContent content;
    MailingNetwork network;
    QString dnsServerList;  // direct delivery: servers separated by blanks
};

// The report row of the record at a tree position, with a status text;
// none when the record is gone.
using ReportRowMaker =
    std::function<std::optional<media::ReportRow>(int treePosition, const std::string& status)>;

// What the sending window shows.
struct SendingDisplay {
    QString sendingLabel;  // "Sending Press Release..."
    QString sendStatus;    // "Sending Message 3 of 10", "Completed..."
    int progressMaximum = 0;
    int progress = 0;
    QString successful;  // "3 Successfully Sent" (direct delivery)
    QString failed;      // "1 Failed to Send" (direct delivery)
    bool finished = false;  // the button offers the report now
    QString stopCaption;    // "Stop", then "View Report" ("&View Report")
};

class SendingRun {
public:
    virtual ~SendingRun();
    SendingRun(const SendingRun&) = delete;
    SendingRun& operator=(const SendingRun&) = delete;

    // Starts sending; the window calls it once it is shown. Delivery
    // through the server returns when every thread has ended or stop()
    // was called; direct delivery returns at once.
    virtual void start() = 0;
    // "Stop": ends dispatching; the window closes.
    virtual void stop() = 0;

    const SendingDisplay& display() const { return m_display; }
    const std::vector<media::ReportRow>& reportRows() const { return m_rows; }
    // Why the engine did not start, or empty.
    const QString& startError() const { return m_startError; }

    std::function<void()> onDisplayChanged;
    std::function<void(const QString& line)> onStatusLine;
    std::function<void()> onFinished;

protected:
    SendingRun() = default;
    void changed();
    void addLine(const QString& line);
    void addRow(const ReportRowMaker& rows, int treePosition, const std::string& status);
    void finish(const QString& viewReportCaption);

    SendingDisplay m_display;
    std::vector<media::ReportRow> m_rows;
    QString m_startError;
};

// Direct delivery of `recipients` to each domain's mail exchanger; the
// entry of a recipient in `pending` (same index) is emptied when its
// message is prepared.
std::unique_ptr<SendingRun> makeDirectRun(const MailingSetup& setup,
                                          util::RecipientList recipients,
                                          util::RecipientList& pending, ReportRowMaker rows,
                                          delivery::DirectMailer::QueryFactory queries);

// Delivery through the user's server, one thread per recipient; the entry
// in `pending` is emptied when its thread starts.
std::unique_ptr<SendingRun> makeServerRun(const MailingSetup& setup,
                                          util::RecipientList recipients,
                                          util::RecipientList& pending, ReportRowMaker rows);

// "Successfully Sent!", or the failure text of a direct delivery result.
std::string directStatusText(int error);

// Deletes the emptied entries, keeping the order of the rest.
void compactPending(util::RecipientList& pending);

// The server settings of the preferences: host, port, login, trimmed, so
// that the run uses what the connection test passed with. Nullopt when
// the port is not a whole number; a number that is no port gives port 0,
// to which no connection succeeds.
std::optional<delivery::ServerSettings> serverSettings(
    const delivery::DeliveryPreferences& preferences, const MailingNetwork& network);

}  // namespace norvale::mailing
