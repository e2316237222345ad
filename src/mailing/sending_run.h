// One run of a sending window: the delivery engine of the chosen path set
// up from the preferences and the release, fed from the mailing's ledger,
// and its results recorded there and turned into what the window shows:
// the status display, one status line per result and one report row per
// recipient (its latest result).
//
// Both paths report every recipient: sent, deferred (with the server's
// reply; tried again after each retry delay while the run lasts), failed
// (with the reply) or unconfirmed (the final dot got no answer; never sent
// again in the run). Stop hands out no more recipients and lets the
// conversations under way finish for up to the TimeOut preference; a
// second Stop, or the end of that time, cuts them: those before their
// final dot are pending again in the ledger, those after it unconfirmed.
//
// The run also ends itself, as Stop does but still offering the report,
// when the journal fails or runs short of room (the outcomes stay in the
// ledger, to be saved with the project) and after three replies in a row
// that refuse the sender or this client rather than a recipient (those
// recipients stay deferred); haltReason() then says why. The window (or
// the command) binds its controls to display() and the callbacks; the run
// never touches a widget.
//
// A run set to start later (MailingSetup::startAtMs, or a time per
// recipient) first waits, counting down in the display; Stop then ends it
// with nothing sent. Its clock is read each second, so a test may move it.
//
// Runs on the thread with the event loop. Callbacks may run the event
// loop; after onFinished no callback comes.
#pragma once

#include "delivery/delivery_preferences.h"
#include "delivery/delivery_result.h"
#include "delivery/direct_mailer.h"
#include "delivery/pacer.h"
#include "delivery/dkim_signer.h"
#include "delivery/mail_message.h"
#include "mailing/mailing_ledger.h"
#include "mailing/mailing_network.h"
#include "mailing/sending_pace.h"
#include "media/media_report.h"
#include "util/merge_fields.h"
#include "util/recipient_list.h"

#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvale::mailing {

// The release as it is e-mailed, captured when a run starts.
struct MailContent {
    std::string subject;    // UTF-8
    std::string plainText;  // UTF-8, CR LF line ends
    std::optional<std::string> html;  // the HTML body (UTF-8), for an HTML release
    // The sender's merge fields (step 1); MyName also names the sender in From.
    util::MergeValues senderFields;
    // Attachments and the pictures the HTML shows.
    std::vector<delivery::MessageFile> files;
};

// The merge-field values of the record at a tree position; none when there
// is no record.
using RecipientFieldsMaker = std::function<std::optional<util::MergeValues>(int treePosition)>;

struct MailingSetup {
    delivery::DeliveryPreferences preferences;
    MailContent content;
    MailingNetwork network;
    QString dnsServerList;  // direct delivery: servers separated by blanks
    std::shared_ptr<const delivery::DkimSigner> dkim;  // signs every message when set
    // Names the recipients in To and fills their merge fields; none: bare
    // addresses, and the fields take their fallbacks.
    RecipientFieldsMaker recipientFields;
    // Where the times of sent messages are kept, for the limits of the
    // preferences across runs; empty: this run's memory only.
    QString sendingLogPath;
    // When the day's limit is spent: wait for it with a countdown (the
    // window; `send --wait`), or end with the rest pending.
    bool waitForDailyLimit = true;
    // Send later: when the mailing starts, in milliseconds since the epoch
    // (0, or a time passed: at once). `recipientStart`, when set, gives
    // each recipient's own time instead, by tree position.
    qint64 startAtMs = 0;
    std::function<qint64(int treePosition)> recipientStart;
    // The clock the start times are read on; empty: the system's.
    std::function<qint64()> clock;
};

// The message every recipient of the run gets: the release from the
// return address of the preferences, the text wrapped as they say.
std::shared_ptr<const delivery::PreparedMessage> prepareMessage(const MailingSetup& setup);

// The report row of the record at a tree position, with a status text;
// none when the record is gone.
using ReportRowMaker =
    std::function<std::optional<media::ReportRow>(int treePosition, const std::string& status)>;

// What the sending window shows.
struct SendingDisplay {
    QString sendingLabel;  // "Sending Press Release...", "Cancelling....Please wait."
    // "Sending Message 3 of 10", "Completed...", the retry countdown, or
    // "Starts at 09:00 (in 2 h 13 min)" while waiting to start
    QString sendStatus;
    int progressMaximum = 0;
    int progress = 0;
    QString successful;  // "3 Successfully Sent"
    QString failed;      // "1 Failed to Send": refused or still deferred
    QString unconfirmed;  // "1 Not Confirmed", empty while there are none
    QString pace;         // the limits in force, empty without any
    bool finished = false;  // the run has ended
    QString stopCaption;    // "Stop", then "View Report" ("&View Report")
};

class SendingRun {
public:
    virtual ~SendingRun();
    SendingRun(const SendingRun&) = delete;
    SendingRun& operator=(const SendingRun&) = delete;

    // Starts sending; the window calls it once it is shown. Delivery
    // through the server returns when its first round has ended; direct
    // delivery returns at once.
    void start();
    // "Stop": see above. Ends a wait for a retry at once.
    void stop();
    bool stopRequested() const { return m_stopRequested; }
    // Why the run ended itself before its end, or empty.
    const QString& haltReason() const { return m_haltReason; }
    // It ended because receiving servers refuse the sender.
    bool senderRefused() const { return m_senderRefused; }

    const SendingDisplay& display() const;
    const std::vector<media::ReportRow>& reportRows() const { return m_rows; }
    // Why the engine did not start, or empty.
    const QString& startError() const { return m_startError; }
    MailingLedger& ledger() { return m_ledger; }
    const MailingLedger& ledger() const { return m_ledger; }
    // Waiting for the time to start (of the first recipient not started):
    // then, in milliseconds since the epoch; 0 when not waiting.
    qint64 startsAtMs() const { return m_nextStart; }
    // A line for the status list, shown when the run starts.
    void addNote(const QString& line) { m_notes.push_back(line); }

    std::function<void()> onDisplayChanged;
    std::function<void(const QString& line)> onStatusLine;
    // Each result after its status line: the status without the address,
    // and the server's own reply (to the final dot, when it took the
    // message), empty when it said nothing.
    std::function<void(const QString& status, const QString& serverReply)> onResult;
    std::function<void()> onFinished;

protected:
    SendingRun(const MailingSetup& setup, util::RecipientList recipients, ReportRowMaker rows,
               QString viewReportCaption);

    // The engine's side. startPass() sends to these recipients of the
    // ledger (list order) and ends with passEnded(); stopPass() hands out
    // no more; abortPass() ends the pass now.
    virtual void startPass(const std::vector<int>& recipients) = 0;
    virtual void stopPass() = 0;
    virtual void abortPass() = 0;
    // The status text of a result that was not unconfirmed.
    virtual std::string statusText(const delivery::DeliveryResult& result) const = 0;
    // What the user is told after three refusals of the sender in a row.
    virtual QString senderRefusedText(const QString& reply) const = 0;

    // The engine's events, by ledger index.
    void handedOut(int recipient);
    void result(int recipient, const delivery::DeliveryResult& result);
    void passEnded();
    // The engine could not start; the window stays open for Stop.
    void startFailed(const QString& why);

    // What the engines ask before each message.
    delivery::Pacer* pacer();
    // Who each message is for, as it is made.
    delivery::AddresseeLookup addressees() const;

    const MailingSetup m_setup;
    const std::shared_ptr<const delivery::PreparedMessage> m_message;

private:
    class RunPacer;
    void changed();
    void addLine(const QString& line);
    // Ends the run early, as Stop does, for `why`.
    void halt(const QString& why);
    // Hands out no more; ends what is under way within the TimeOut.
    void windDown();
    // The counts changed: the display's texts are made when next asked for.
    void updateStatus();
    void formatStatus() const;
    void scheduleRetry(std::vector<int> recipients, int seconds);
    // The recipients of the next round after a pass, and how long until it:
    // deferred ones with retries left (the throttled always), and, when the
    // day's limit is spent, the pending ones at the time it allows more.
    bool planNextRound();
    QString waitText() const;
    void countDown();
    qint64 clockNow() const;
    // Sends to the pending recipients whose time has come, or waits for
    // the first of the others; false when none is pending.
    bool startDue();
    // Waits for the first pending recipient whose time is still to come;
    // false when there is none, or when some whose time has come are left
    // (by the day's limit): the run then ends.
    bool waitForLater();
    void waitUntil(qint64 at);
    void finish();

    MailingLedger m_ledger;
    ReportRowMaker m_rowMaker;
    QString m_viewReportCaption;
    mutable SendingDisplay m_display;
    mutable bool m_statusStale = false;
    std::vector<media::ReportRow> m_rows;
    std::vector<int> m_rowOf;  // per recipient: its row, -1 none, -2 no result yet
    int m_processed = 0;       // recipients with a result
    std::vector<QString> m_notes;
    QString m_startError;
    bool m_passRunning = false;
    bool m_stopRequested = false;
    QString m_haltReason;
    bool m_senderRefused = false;
    int m_refusalsInARow = 0;  // results that refused the sender
    SendingLog m_log;
    SendingPace m_pace;
    std::unique_ptr<RunPacer> m_pacer;
    std::vector<int> m_throttled;  // per recipient: deferrals that asked for a slower pace
    std::vector<bool> m_lastThrottled;
    qint64 m_dayFreesAt = 0;   // waiting for the daily limit until then, or 0
    std::vector<int> m_retry;  // the recipients of the next round
    int m_retryIn = 0;         // seconds left
    QTimer m_retryTimer;       // ticks the countdown
    QTimer m_stopDeadline;     // after Stop: cuts what is still under way
    QTimer m_syncTimer;        // keeps the journal at most a second behind
    std::vector<qint64> m_startAt;  // per recipient: not before then
    qint64 m_nextStart = 0;         // waiting to start until then, or 0
    QTimer m_startTimer;            // ticks the countdown to the start
};

// Direct delivery to each domain's mail exchanger.
std::unique_ptr<SendingRun> makeDirectRun(const MailingSetup& setup,
                                          util::RecipientList recipients, ReportRowMaker rows,
                                          delivery::DirectMailer::QueryFactory queries);

// Delivery through the user's server, one thread per recipient.
std::unique_ptr<SendingRun> makeServerRun(const MailingSetup& setup,
                                          util::RecipientList recipients, ReportRowMaker rows);

// "Successfully Sent!", or the failure text of a direct delivery result.
std::string directStatusText(int error);

// The server settings of the preferences: host, port, login, trimmed, so
// that the run uses what the connection test passed with. Nullopt when
// the port is not a whole number; a number that is no port gives port 0,
// to which no connection succeeds.
std::optional<delivery::ServerSettings> serverSettings(
    const delivery::DeliveryPreferences& preferences, const MailingNetwork& network);

}  // namespace norvale::mailing
