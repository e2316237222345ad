/*
 * Runs one mailing from start to finish. A SendingRun owns the recipient ledger, the sending log
 * and the pace, and gives each group of due recipients to an engine: DirectRun uses a DirectMailer
 * and ServerRun a ServerSender. The engine reports back through handedOut(), result() and
 * passEnded(). Control goes start() → startDue() → startPass(); when a pass ends, planNextRound()
 * schedules deferred recipients or waits out the daily limit, waitForLater() waits for later start
 * times, and finish() ends everything. Four timers carry the waits (retry countdown, start
 * recheck, journal sync and stop deadline), and the display texts are rebuilt lazily when marked
 * stale.
 */
#include "mailing/sending_run.h"

#include "delivery/server_sender.h"
#include "util/text.h"

#include <QDateTime>
#include "util/windows1252.h"

#include <algorithm>

namespace norvale::mailing {

namespace {

// Texts put into the SendingDisplay: the label while sending, the label once Stop is pressed, the
// final status, and the stop button's caption before the run ends.
const QString kSendingLabel = QStringLiteral("Sending Press Release...");
const QString kCancellingLabel = QStringLiteral("Cancelling....Please wait.");
const QString kCompleted = QStringLiteral("Completed...");
const QString kStop = QStringLiteral("Stop");
// How often the sync timer writes the ledger's journal while the run is under way.
constexpr int kSyncIntervalMs = 500;

// Exception texts and recipient data come as Windows-1252 bytes; they become UTF-8 before
// QString::fromStdString reads them.
QString fromWindows1252(const std::string& text) {
    return QString::fromStdString(util::windows1252ToUtf8(text));
}

QString sendingMessage(int number, int total) {
    return QStringLiteral("Sending Message %1 of %2").arg(number).arg(total);
}

// For example, count 1 and 30 seconds give "Retrying 1 deferred recipient in 30 s"; any other
// count takes the plural.
QString retryText(std::size_t count, int seconds) {
    return QStringLiteral("Retrying %1 deferred recipient%2 in %3 s")
        .arg(count)
        .arg(count == 1 ? "" : "s")
        .arg(seconds);
}

// How many Blocked results in a row make result() halt the run as refused; any other outcome
// resets the count.
constexpr int kRefusalsToHalt = 3;

// Blocked is kept as Deferred, so a blocked recipient is retried like a deferred one; Failed, and
// any value not listed, ends as Failed.
RecipientState stateOf(delivery::DeliveryOutcome outcome) {
    switch (outcome) {
    case delivery::DeliveryOutcome::Sent: return RecipientState::Sent;
    case delivery::DeliveryOutcome::Deferred:
    case delivery::DeliveryOutcome::Blocked: return RecipientState::Deferred;
    case delivery::DeliveryOutcome::Unconfirmed: return RecipientState::Unconfirmed;
    case delivery::DeliveryOutcome::Failed: break;
    }
    return RecipientState::Failed;
}

// The reply, or the failure's text, said as a deferral or a block when it
// is one.
std::string withOutcome(std::string failure, const delivery::DeliveryResult& result) {
    constexpr std::string_view kFailed = "Failed: ";
    // Only texts starting with "Failed: " are rewritten: "Failed: Mailbox unavailable" with a
    // Deferred outcome becomes "Deferred: Mailbox unavailable". Success texts and true failures
    // pass unchanged.
    if (!failure.starts_with(kFailed)) return failure;
    if (result.outcome == delivery::DeliveryOutcome::Deferred)
        return "Deferred: " + failure.substr(kFailed.size());
    if (result.outcome == delivery::DeliveryOutcome::Blocked)
        return "Blocked: " + failure.substr(kFailed.size());
    return failure;
}

QString clockTime(qint64 msSinceEpoch) {
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toString(QStringLiteral("HH:mm"));
}

// The wall clock, read by the pacer and the daily-limit checks; start times go through clockNow(),
// which the setup may replace.
qint64 now() {
    return QDateTime::currentMSecsSinceEpoch();
}

// "2 h 13 min", "13 min 5 s", "42 s": rounded up, so 0 is never shown
// before the start.
QString durationText(qint64 ms) {
    // Rounds up to whole seconds, at least 1. For example, 1 ms gives "1 s", 61 000 ms gives "1
    // min 1 s", and 7 980 000 ms (7980 s) gives "2 h 13 min", with seconds dropped past an hour.
    const qint64 seconds = std::max<qint64>(1, (ms + 999) / 1000);
    if (seconds >= 3600)
        return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60);
    if (seconds >= 60) return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 s").arg(seconds);
}

}  // namespace

// The run's pace as the engines ask for it, on the clock.
class SendingRun::RunPacer final : public delivery::Pacer {
public:
    explicit RunPacer(SendingPace& pace) : m_pace(pace) {}
    // Reads the clock on each call, so the engine's wait follows real time. It returns -1 once
    // leftToday() reports 0, otherwise the pace's own wait, with 0 meaning now.
    qint64 waitMs() override {
        const qint64 at = now();
        // The day's budget is spent: the rest waits for a new round.
        if (m_pace.leftToday(at) == 0) return -1;
        return m_pace.waitMs(at);
    }
    // Each message is written to the sending log as it is handed to an engine, so the minute and
    // day windows count it before its result arrives.
    void handedOut() override { m_pace.sent(now()); }
    void throttled() override {
        // Sessions under way all meet the same limit at once: one slowing
        // per gap, not one per session.
        const qint64 at = now();
        // m_slowedAt starts at 0, so the first throttle always slows. After that, a throttle
        // within the gap in force since the last slowing is ignored: with a gap of 4 s slowed at
        // t, throttles before t+4000 do nothing.
        if (at < m_slowedAt + m_pace.gapMs()) return;
        m_slowedAt = at;
        m_pace.slowDown(at);
    }
    // Each delivered message moves the rate back toward the configured limit by SendingPace's
    // rule.
    void delivered() override { m_pace.speedUp(); }

private:
    SendingPace& m_pace;
    // When this pacer last called slowDown(); 0 before any.
    qint64 m_slowedAt = 0;
};

namespace {

// Sends through a DirectMailer configured from the setup's DNS servers, ports, connection counts
// and time-outs. The mailer's callbacks give an index into the current pass, mapped back to a
// ledger index through m_pass.
class DirectRun final : public SendingRun {
public:
    DirectRun(const MailingSetup& setup, util::RecipientList recipients, ReportRowMaker rows,
              delivery::DirectMailer::QueryFactory queries)
        : SendingRun(setup, std::move(recipients), std::move(rows), QStringLiteral("View Report")),
          m_mailer(std::move(queries)) {
        // An index outside the current pass is ignored rather than passed to the ledger.
        m_mailer.onGetData = [this](int index) {
            if (index >= 0 && index < static_cast<int>(m_pass.size())) handedOut(m_pass[index]);
        };
        m_mailer.onEMailProcessed = [this](int index, const delivery::DeliveryResult& r) {
            if (index >= 0 && index < static_cast<int>(m_pass.size())) result(m_pass[index], r);
        };
        // The mailer's flag is not read: passEnded() decides what follows from the ledger's
        // states.
        m_mailer.onFinished = [this](bool) { passEnded(); };
        const delivery::DeliveryPreferences& p = m_setup.preferences;
        m_mailer.setDnsServers(m_setup.dnsServerList);
        m_mailer.setDnsPort(m_setup.network.dnsPort);
        m_mailer.setSmtpPort(m_setup.network.mxPort);
        m_mailer.setConnections(p.connections);
        m_mailer.setConnectionsPerDomain(p.connectionsPerDomain);
        m_mailer.setMessagesPerSession(p.messagesPerConnection);
        // The same RunPacer serves every pass, so a slowing carries from one round into the next.
        m_mailer.setPacer(pacer());
        m_mailer.setTimeOut(p.timeOut);
        m_mailer.setSmtpTimeouts(m_setup.network.smtpTimeouts);
        m_mailer.setMessage(m_message);
        m_mailer.setAddressees(addressees());
    }

private:
    // m_pass is replaced before send() so that callbacks during the pass map to these recipients.
    // If send() throws, startFailed() leaves the run open for Stop instead of ending the pass.
    void startPass(const std::vector<int>& recipients) override {
        m_pass = recipients;
        util::RecipientList list;
        list.reserve(recipients.size());
        for (const int i : recipients) list.push_back(ledger().recipient(i));
        m_mailer.setRecipients(list);
        try {
            m_mailer.send();
        } catch (const std::exception& e) {
            startFailed(fromWindows1252(e.what()));
        }
    }
    void stopPass() override { m_mailer.stop(); }
    void abortPass() override { m_mailer.abort(); }

    // For example, error 550 with a Deferred outcome and reply "451 later" gives "Deferred:
    // Mailbox unavailable (451 later)".
    std::string statusText(const delivery::DeliveryResult& r) const override {
        std::string text = withOutcome(directStatusText(r.error), r);
        // A taken message's reply goes to onResult, not into the report.
        if (!r.reply.empty() && r.outcome != delivery::DeliveryOutcome::Sent)
            text += " (" + r.reply + ")";
        return text;
    }
    QString senderRefusedText(const QString& reply) const override {
        return QStringLiteral("Receiving mail servers refuse mail from this computer: %1. Send "
                              "through your own mail server (Preferences, Sending Method).")
            .arg(reply);
    }

    delivery::DirectMailer m_mailer;
    std::vector<int> m_pass;  // the ledger index of each of the mailer's recipients
};

// Sends everything through one configured mail server. passEnded() follows m_sender.run()
// directly, so the pass counts as over as soon as run() returns.
class ServerRun final : public SendingRun {
public:
    ServerRun(const MailingSetup& setup, util::RecipientList recipients, ReportRowMaker rows)
        : SendingRun(setup, std::move(recipients), std::move(rows), QStringLiteral("&View Report")) {
        m_sender.onHandedOver = [this](int index) { handedOut(m_pass[index]); };
        m_sender.onResult = [this](int index, const util::RecipientEntry&,
                                   const delivery::DeliveryResult& r) { result(m_pass[index], r); };
    }

private:
    void startPass(const std::vector<int>& recipients) override {
        const delivery::DeliveryPreferences& p = m_setup.preferences;
        const auto settings = serverSettings(p, m_setup.network);
        // A port that is not a number stops the pass before anything is sent: " 25x " gives "'25x'
        // is not a valid integer value".
        if (!settings) {
            startFailed(QStringLiteral("'%1' is not a valid integer value").arg(p.smtpPort.trimmed()));
            return;
        }
        delivery::ServerMailing mailing;
        mailing.server = *settings;
        mailing.message = m_message;
        mailing.addressees = addressees();
        mailing.threadLimit = p.connections;
        mailing.messagesPerSession = p.messagesPerConnection;
        // The time-out preference in seconds, at least 1 s: a timeOut of 0 gives 1000 ms.
        mailing.stopGraceMs = std::max(1, p.timeOut) * 1000;
        mailing.pacer = pacer();
        m_pass = recipients;
        util::RecipientList list;
        list.reserve(recipients.size());
        for (const int i : recipients) list.push_back(ledger().recipient(i));
        m_sender.run(list, mailing);
        passEnded();
    }
    void stopPass() override { m_sender.stop(); }
    void abortPass() override { m_sender.abandon(); }

    // The default branch serves Deferred. result() uses kUnconfirmedText for Unconfirmed outcomes,
    // so that text never comes from here.
    std::string statusText(const delivery::DeliveryResult& r) const override {
        switch (r.outcome) {
        case delivery::DeliveryOutcome::Sent: return "Successfully Sent.";
        case delivery::DeliveryOutcome::Failed: return "Failed: " + r.reply;
        case delivery::DeliveryOutcome::Blocked: return "Blocked: " + r.reply;
        default: return "Deferred: " + r.reply;
        }
    }
    QString senderRefusedText(const QString& reply) const override {
        return QStringLiteral("Your mail server refuses to send this mail: %1. Check the return "
                              "address and the login (Preferences, Sending Method).")
            .arg(reply);
    }

    delivery::ServerSender m_sender;
    std::vector<int> m_pass;
};

}  // namespace

// m_rowOf starts at -2 for every recipient, meaning not yet processed. m_log has a file only when
// a path is set. m_pace refers to m_log and the RunPacer to m_pace, so each must be built before
// the next.
SendingRun::SendingRun(const MailingSetup& setup, util::RecipientList recipients,
                       ReportRowMaker rows, QString viewReportCaption)
    : m_setup(setup),
      m_message(prepareMessage(setup)),
      m_ledger(std::move(recipients)),
      m_rowMaker(std::move(rows)),
      m_viewReportCaption(std::move(viewReportCaption)),
      m_rowOf(static_cast<std::size_t>(m_ledger.size()), -2),
      m_log(setup.sendingLogPath.isEmpty() ? SendingLog::inMemory()
                                           : SendingLog(setup.sendingLogPath)),
      m_pace(paceLimits(setup.preferences), m_log),
      m_pacer(std::make_unique<RunPacer>(m_pace)),
      m_throttled(static_cast<std::size_t>(m_ledger.size()), 0),
      m_lastThrottled(static_cast<std::size_t>(m_ledger.size()), false) {
    // Retries count down one second per tick; countDown() starts the round when the count runs
    // out.
    m_retryTimer.setInterval(1000);
    QObject::connect(&m_retryTimer, &QTimer::timeout, [this] { countDown(); });
    m_stopDeadline.setSingleShot(true);
    // Fires when a stopping pass outlives the time-out; a pass that has already ended is left
    // alone.
    QObject::connect(&m_stopDeadline, &QTimer::timeout, [this] {
        if (m_passRunning) abortPass();
    });
    m_startAt.reserve(static_cast<std::size_t>(m_ledger.size()));
    // Each recipient's start time comes from recipientStart, by tree position, when that is set,
    // and otherwise from the setup's single start time. Indexes match the ledger's.
    for (int i = 0; i < m_ledger.size(); ++i)
        m_startAt.push_back(m_setup.recipientStart
                                ? m_setup.recipientStart(m_ledger.recipient(i).treePosition)
                                : m_setup.startAtMs);
    m_startTimer.setSingleShot(true);
    // When a wait for a start time ends, startDue() starts a pass or waits again, and finishes
    // only when no recipient is pending.
    QObject::connect(&m_startTimer, &QTimer::timeout, [this] {
        if (!startDue()) finish();
    });
    m_syncTimer.setInterval(kSyncIntervalMs);
    QObject::connect(&m_syncTimer, &QTimer::timeout, [this] {
        try {
            // A journal that cannot be written halts the run, so that no message goes out without
            // its outcome kept.
            m_ledger.sync();
        } catch (const JournalError& e) {
            halt(fromWindows1252(e.what()));
        }
    });
}

SendingRun::~SendingRun() = default;

delivery::Pacer* SendingRun::pacer() {
    return m_pacer.get();
}

void SendingRun::changed() {
    if (onDisplayChanged) onDisplayChanged();
}

void SendingRun::addLine(const QString& line) {
    if (onStatusLine) onStatusLine(line);
}

void SendingRun::start() {
    m_display.stopCaption = kStop;
    m_display.progressMaximum = m_ledger.size();
    m_display.sendingLabel = kSendingLabel;
    updateStatus();
    // Notes gathered before the start are shown first in the status list.
    for (const QString& note : m_notes) addLine(note);
    if (m_ledger.size() == 0) {
        // Nothing to send (a resumed mailing whose list ran out): done.
        finish();
        return;
    }
    m_syncTimer.start();
    // startDue() returns false only when no recipient is pending at all.
    if (!startDue()) finish();
}

qint64 SendingRun::clockNow() const {
    // A clock set in the setup replaces the system clock for start times and waits.
    return m_setup.clock ? m_setup.clock() : now();
}

// Splits pending recipients into those whose time has come, started together as one pass, and the
// rest, keeping the earliest of their times. For example, at 10:00 with starts at 9:00, 10:30 and
// 11:00, the first goes now; with none due, the run waits until 10:30.
bool SendingRun::startDue() {
    const qint64 at = clockNow();
    std::vector<int> due;
    qint64 first = 0;
    for (const int recipient : m_ledger.indicesIn(RecipientState::Pending)) {
        const qint64 start = m_startAt[static_cast<std::size_t>(recipient)];
        if (start <= at)
            due.push_back(recipient);
        else if (first == 0 || start < first)
            first = start;
    }
    if (due.empty()) {
        if (first == 0) return false;
        waitUntil(first);
        return true;
    }
    // Cleared so that a later wait announces its start time again.
    m_nextStart = 0;
    m_passRunning = true;
    updateStatus();
    startPass(due);
    return true;
}

// Returns false when no recipient is pending or any pending one is already due. Only when every
// pending recipient starts later does it wait for the earliest.
bool SendingRun::waitForLater() {
    const qint64 at = clockNow();
    qint64 first = 0;
    for (const int recipient : m_ledger.indicesIn(RecipientState::Pending)) {
        const qint64 start = m_startAt[static_cast<std::size_t>(recipient)];
        if (start <= at) return false;
        if (first == 0 || start < first) first = start;
    }
    if (first == 0) return false;
    waitUntil(first);
    return true;
}

// Called again each second while waiting, so the status line is written only when the awaited time
// changes. Three recipients give "3 recipients start at …" and one gives "1 recipient starts at
// …".
void SendingRun::waitUntil(qint64 at) {
    const qint64 left = at - clockNow();
    if (m_nextStart != at) {
        // Said once per start time in the status list.
        const std::vector<int> pending = m_ledger.indicesIn(RecipientState::Pending);
        const auto waiting = std::count_if(pending.begin(), pending.end(), [&](int recipient) {
            return m_startAt[static_cast<std::size_t>(recipient)] == at;
        });
        addLine(QStringLiteral("%1 recipient%2 start%3 at %4")
                    .arg(waiting)
                    .arg(waiting == 1 ? "" : "s")
                    .arg(waiting == 1 ? "s" : "")
                    .arg(QDateTime::fromMSecsSinceEpoch(at).toString(
                        QStringLiteral("yyyy-MM-dd HH:mm"))));
    }
    m_nextStart = at;
    // Formats the counts first, so that a later display() does not overwrite the sendStatus set
    // below; stop(), scheduleRetry() and finish() follow the same order.
    display();
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(at);
    // The date is added only when the start is not today by the clock: 1 500 000 ms ahead gives
    // "Starts at 14:00 (in 25 min 0 s)".
    const bool today = when.date() == QDateTime::fromMSecsSinceEpoch(clockNow()).date();
    m_display.sendStatus =
        QStringLiteral("Starts at %1 (in %2)")
            .arg(today ? when.toString(QStringLiteral("HH:mm"))
                       : when.toString(QStringLiteral("HH:mm 'on' d MMM yyyy")),
                 durationText(left));
    changed();
    // Read the clock again each second, so that the countdown and the start
    // follow it even when it jumps.
    m_startTimer.start(static_cast<int>(std::clamp<qint64>(left, 1, 1000)));
}

// The first Stop shows the cancelling label and lets the engine end the conversations under way; a
// second Stop aborts. Once the run has finished, Stop does nothing.
void SendingRun::stop() {
    if (m_display.finished) return;
    if (m_stopRequested) {
        // Stop again: no more waiting for the conversations under way.
        if (m_passRunning) abortPass();
        return;
    }
    m_stopRequested = true;
    display();
    m_display.sendingLabel = kCancellingLabel;
    changed();
    windDown();
}

// Only the first reason is kept and shown; any later halt is dropped.
void SendingRun::halt(const QString& why) {
    if (!m_haltReason.isEmpty() || m_display.finished) return;
    m_haltReason = why;
    addLine(why);
    // Stopped by the user already: that goes on as it is.
    if (!m_stopRequested) windDown();
}

// With no pass running, the retry and start timers are stopped so no new pass begins, and the run
// finishes now. Otherwise the engine is asked to stop, and the deadline, started once, aborts the
// pass after the time-out (at least 1 s).
void SendingRun::windDown() {
    if (!m_passRunning) {
        // Waiting for a retry or the start, or the engine never started.
        m_retryTimer.stop();
        m_startTimer.stop();
        finish();
        return;
    }
    if (!m_stopDeadline.isActive())
        m_stopDeadline.start(std::max(1, m_setup.preferences.timeOut) * 1000);
    stopPass();
}

// With m_passRunning false, the stop deadline has nothing to abort and windDown() finishes at once
// when Stop comes.
void SendingRun::startFailed(const QString& why) {
    // The window stays open for Stop; it says why nothing is sent.
    m_passRunning = false;
    m_startError = why;
    addLine(why);
}

void SendingRun::handedOut(int recipient) {
    m_ledger.handOut(recipient);
}

void SendingRun::result(int recipient, const delivery::DeliveryResult& r) {
    // Unconfirmed outcomes take the shared text, so both engines report them alike.
    const std::string status = r.outcome == delivery::DeliveryOutcome::Unconfirmed
                                   ? std::string(delivery::kUnconfirmedText)
                                   : statusText(r);
    QString journalFailure;
    // When record() returns false, the result is dropped: nothing is counted, shown or passed on.
    try {
        // On the disk before anyone is told.
        if (!m_ledger.record(recipient, stateOf(r.outcome), status)) return;
    } catch (const JournalError& e) {
        // Kept in the ledger all the same; no more may be handed out.
        journalFailure = fromWindows1252(e.what());
    }
    const auto at = static_cast<std::size_t>(recipient);
    m_lastThrottled[at] = r.throttled;
    if (r.throttled) ++m_throttled[at];
    const util::RecipientEntry& entry = m_ledger.recipient(recipient);
    addLine(fromWindows1252(entry.address + " - " + status +
                            (r.throttled ? " (the server asks for a slower pace)" : "")));
    if (onResult) onResult(fromWindows1252(status), fromWindows1252(r.reply));
    // m_rowOf holds -2 when never processed, -1 when processed without a report row, and otherwise
    // an index into m_rows. m_processed rises once per recipient, however often it is retried.
    int& row = m_rowOf[static_cast<std::size_t>(recipient)];
    if (row == -2) {
        ++m_processed;
        row = -1;
    }
    if (m_rowMaker) {
        if (std::optional<media::ReportRow> made = m_rowMaker(entry.treePosition, status)) {
            // The TLS column is filled only for sent messages.
            if (r.outcome == delivery::DeliveryOutcome::Sent)
                (*made)[media::kTlsColumn] = r.encrypted ? "Yes" : "No";
            // A recipient tried again keeps one row, with its latest result.
            if (row >= 0) {
                m_rows[static_cast<std::size_t>(row)] = std::move(*made);
            } else {
                row = static_cast<int>(m_rows.size());
                m_rows.push_back(std::move(*made));
            }
        }
    }
    updateStatus();
    // Checked after the display is updated, so the result just recorded shows before the run
    // stops.
    if (!journalFailure.isEmpty()) {
        halt(journalFailure);
    } else if (m_ledger.journalInTrouble()) {
        halt(QStringLiteral("The disk holding %1 is full: no more messages are sent, so that "
                            "the outcome of every message sent can be kept.")
                 .arg(QString::fromStdString(m_ledger.journalPath().string())));
    }
    // Counts Blocked results in a row across recipients. Three in a row halt the run with the
    // engine's refusal text, and any other outcome starts the count again; m_senderRefused keeps
    // that message from being given twice.
    if (r.outcome != delivery::DeliveryOutcome::Blocked) {
        m_refusalsInARow = 0;
    } else if (++m_refusalsInARow >= kRefusalsToHalt && !m_senderRefused) {
        m_senderRefused = true;
        halt(senderRefusedText(fromWindows1252(r.reply)));
    }
}

// Texts are rebuilt lazily: updateStatus() only marks them stale, and the next read formats them
// once.
const SendingDisplay& SendingRun::display() const {
    if (m_statusStale) formatStatus();
    return m_display;
}

void SendingRun::updateStatus() {
    m_statusStale = true;
    changed();
}

// With 4 of 10 processed, the status reads "Sending Message 5 of 10". Deferred recipients count
// among the failed in the tally.
void SendingRun::formatStatus() const {
    m_statusStale = false;
    const int total = m_display.progressMaximum;
    const int processed = std::min(m_processed, total);
    m_display.sendStatus = sendingMessage(processed + 1, total);
    m_display.successful =
        QStringLiteral("%1 Successfully Sent").arg(m_ledger.count(RecipientState::Sent));
    m_display.failed = QStringLiteral("%1 Failed to Send")
                           .arg(m_ledger.count(RecipientState::Failed) +
                                m_ledger.count(RecipientState::Deferred));
    const int unconfirmed = m_ledger.count(RecipientState::Unconfirmed);
    m_display.unconfirmed =
        unconfirmed > 0 ? QStringLiteral("%1 Not Confirmed").arg(unconfirmed) : QString();
    m_display.progress = processed;
    const PaceLimits limits = paceLimits(m_setup.preferences);
    QStringList pace;
    if (limits.perMinute > 0) pace << QStringLiteral("at most %1 a minute").arg(limits.perMinute);
    // The slowed note appears only when the gap exceeds the per-minute spacing. At 30 a minute the
    // spacing is 2000 ms; after one slowDown() the gap is 4000 ms and the note reads "slowed to
    // one every 4.0 s". Without a per-minute limit, any gap shows.
    if (m_pace.gapMs() > 0 && (limits.perMinute == 0 || m_pace.gapMs() > 60000 / limits.perMinute))
        pace << QStringLiteral("slowed to one every %1 s").arg(
                    QString::number(static_cast<double>(m_pace.gapMs()) / 1000.0, 'f', 1));
    if (limits.perDay > 0)
        pace << QStringLiteral("%1 more today").arg(std::max(0, m_pace.leftToday(now())));
    m_display.pace = pace.isEmpty() ? QString() : QStringLiteral("Pace: ") + pace.join(", ");
}

// Guarded by m_passRunning, so a second end of the same pass does nothing. Unfinished recipients
// return to the ledger before planning. A stop or halt finishes at once; otherwise retries or the
// daily wait come first, then later start times.
void SendingRun::passEnded() {
    if (!m_passRunning) return;
    m_passRunning = false;
    m_stopDeadline.stop();
    m_ledger.returnUnfinished();
    if (!m_stopRequested && m_haltReason.isEmpty() && (planNextRound() || waitForLater())) return;
    finish();
}

// Finds each deferred recipient's wait from retryDelaysSeconds, by attempts not counting
// throttles. With delays {60, 300} and 2 attempts, 1 of them throttled but not the last, tried is
// 1 and the wait is 60 s; a tried count past the list drops the recipient from this run. The round
// waits for the shortest wait found.
bool SendingRun::planNextRound() {
    const std::vector<int>& delays = m_setup.network.retryDelaysSeconds;
    std::vector<int> next;
    int seconds = -1;
    for (const int recipient : m_ledger.indicesIn(RecipientState::Deferred)) {
        const auto at = static_cast<std::size_t>(recipient);
        // A server that asked for a slower pace did not refuse anything:
        // that attempt does not count, and the recipient is tried again
        // as long as the run goes on.
        const int tried = m_ledger.attempts(recipient) - m_throttled[at];
        int wait = -1;
        if (m_lastThrottled[at] && !delays.empty())
            wait = delays.front();
        else if (tried >= 1 && tried <= static_cast<int>(delays.size()))
            wait = delays[static_cast<std::size_t>(tried - 1)];
        if (wait < 0) continue;
        next.push_back(recipient);
        seconds = seconds < 0 ? wait : std::min(seconds, wait);
    }
    m_dayFreesAt = 0;
    const std::vector<int> pending = m_ledger.indicesIn(RecipientState::Pending);
    const qint64 at = now();
    // When the day's budget is spent and recipients are pending, the round waits at least until
    // the budget frees: 3601 ms ahead gives 4 s, even if a retry delay is shorter. Without
    // waitForDailyLimit no round is planned, so deferred recipients are not retried either.
    if (!pending.empty() && m_pace.leftToday(at) == 0) {
        // The day's limit is spent: the rest goes when it allows more.
        const qint64 frees = m_pace.dayFreesAt(at);
        addLine(QStringLiteral("%1 recipients left; the daily limit allows more at %2")
                    .arg(pending.size())
                    .arg(clockTime(frees)));
        if (!m_setup.waitForDailyLimit) return false;
        m_dayFreesAt = frees;
        next.insert(next.end(), pending.begin(), pending.end());
        seconds = std::max(seconds, static_cast<int>((frees - at + 999) / 1000));
    }
    if (next.empty() || seconds < 0) return false;
    // Sorted so that the round goes in ledger order, with deferred and pending recipients mixed.
    std::sort(next.begin(), next.end());
    scheduleRetry(std::move(next), seconds);
    return true;
}

// The daily-limit form is used while the round waits for the day's budget; m_retryIn is the
// seconds left.
QString SendingRun::waitText() const {
    if (m_dayFreesAt > 0)
        return QStringLiteral("%1 recipients left; the daily limit allows more at %2 (in %3 s)")
            .arg(m_retry.size())
            .arg(clockTime(m_dayFreesAt))
            .arg(m_retryIn);
    return retryText(m_retry.size(), m_retryIn);
}

void SendingRun::scheduleRetry(std::vector<int> recipients, int seconds) {
    m_retry = std::move(recipients);
    m_retryIn = seconds;
    // Only ordinary retries are written to the status list here; planNextRound() has already
    // announced a daily wait.
    if (m_dayFreesAt == 0) addLine(retryText(m_retry.size(), seconds));
    display();
    m_display.sendStatus = waitText();
    changed();
    m_retryTimer.start();
    // With zero seconds, the round starts now rather than after the first tick: --0 gives -1,
    // which ends the countdown.
    if (seconds == 0) countDown();
}

// Each tick lowers m_retryIn; at 0 the round is taken out of m_retry. Pending recipients added for
// the daily wait whose start time is still ahead are dropped from the round and waited for
// separately.
void SendingRun::countDown() {
    if (--m_retryIn > 0) {
        m_display.sendStatus = waitText();
        changed();
        return;
    }
    m_retryTimer.stop();
    std::vector<int> round = std::exchange(m_retry, {});
    // Pending recipients whose time has not come wait on.
    const qint64 at = clockNow();
    std::erase_if(round, [&](int recipient) {
        return m_ledger.state(recipient) == RecipientState::Pending &&
               m_startAt[static_cast<std::size_t>(recipient)] > at;
    });
    // An empty round waits for later start times, or finishes when there are none.
    if (round.empty()) {
        if (!waitForLater()) finish();
        return;
    }
    m_passRunning = true;
    updateStatus();
    startPass(std::move(round));
}

// Stops every timer before the final sync, so none fires after the run is marked finished. A sync
// error is only shown, since the run ends anyway. The button shows the report caption only when
// the user did not stop.
void SendingRun::finish() {
    m_ledger.returnUnfinished();
    m_syncTimer.stop();
    m_retryTimer.stop();
    m_startTimer.stop();
    m_nextStart = 0;
    m_stopDeadline.stop();
    try {
        m_ledger.sync();
    } catch (const JournalError& e) {
        addLine(fromWindows1252(e.what()));
    }
    display();
    m_display.finished = true;
    m_display.sendStatus = kCompleted;
    if (!m_stopRequested) m_display.stopCaption = m_viewReportCaption;
    changed();
    if (onFinished) onFinished();
}

// Each addressee starts from the sender's merge fields. When recipientFields gives a record, only
// recipient fields are overwritten and the name becomes its FullName. The lambda captures this, so
// it must not outlive the run.
delivery::AddresseeLookup SendingRun::addressees() const {
    return [this](const util::RecipientEntry& entry) {
        auto addressee = std::make_shared<delivery::Addressee>();
        addressee->fields = m_setup.content.senderFields;
        if (!m_setup.recipientFields) return std::shared_ptr<const delivery::Addressee>(addressee);
        if (const std::optional<util::MergeValues> record = m_setup.recipientFields(entry.treePosition)) {
            for (int f = 0; f < util::kMergeFieldCount; ++f)
                if (util::isRecipientField(static_cast<util::MergeField>(f)))
                    addressee->fields[f] = (*record)[f];
            addressee->name = addressee->fields[static_cast<std::size_t>(util::MergeField::FullName)];
        }
        return std::shared_ptr<const delivery::Addressee>(addressee);
    };
}

// Built once in the constructor and shared by every pass through a const pointer, with the DKIM
// settings of the setup.
std::shared_ptr<const delivery::PreparedMessage> prepareMessage(const MailingSetup& setup) {
    const delivery::DeliveryPreferences& p = setup.preferences;
    delivery::MessageContent content;
    content.from = p.returnEmail.toStdString();
    content.senderName =
        setup.content.senderFields[static_cast<std::size_t>(util::MergeField::MyName)];
    content.subject = setup.content.subject;
    content.plainText = setup.content.plainText;
    content.html = setup.content.html;
    content.files = setup.content.files;
    content.wrapColumn = p.wrapText ? p.wrapCount : 0;
    return std::make_shared<const delivery::PreparedMessage>(content, setup.dkim);
}

// Both factories return the engine as a SendingRun; nothing is sent until start() is called.
std::unique_ptr<SendingRun> makeDirectRun(const MailingSetup& setup,
                                          util::RecipientList recipients, ReportRowMaker rows,
                                          delivery::DirectMailer::QueryFactory queries) {
    return std::make_unique<DirectRun>(setup, std::move(recipients), std::move(rows),
                                       std::move(queries));
}

std::unique_ptr<SendingRun> makeServerRun(const MailingSetup& setup,
                                          util::RecipientList recipients, ReportRowMaker rows) {
    return std::make_unique<ServerRun>(setup, std::move(recipients), std::move(rows));
}

// Positive codes are server replies, negative ones the mailer's own errors, and 0 success. For
// example, 421 gives "Failed: Recipient's  SMTP server returned error 421" and -12 gives "Failed:
// Error -12".
std::string directStatusText(int error) {
    switch (error) {
    case 0: return "Successfully Sent!";
    case 550: return "Failed: Mailbox unavailable";
    case 551: return "Failed: User not local";
    case 552: return "Failed: Exceeded storage allocation";
    case 553: return "Failed: Incorrect from address";
    case 554: return "Failed: Transaction failed";
    case -1: return "Failed: Invalid DNS";
    case -2: return "Failed: Time Out - Recipient's SMTP Server didn't respond";
    case -3: return "Failed: Could not perform the OPEN command";
    case -4: return "Failed: Could not perform the RCPT command";
    case -5: return "Failed: Could not perform the MAILFROM command";
    case -6: return "Failed: Could not perform the QUIT command";
    case -7: return "Failed: Could not perform the DATA command";
    case -8: return "Failed: Aborted by user";
    case -9: return "Failed: DNS Server not responding";
    default: break;
    }
    if (error > 0) return "Failed: Recipient's  SMTP server returned error " + std::to_string(error);
    return "Failed: Error " + std::to_string(error);
}

// Only a non-numeric port gives nullopt; a number outside 1..65535, such as "70000" or "0",
// becomes port 0. The connect time-out replaces the network's with the preference in seconds, at
// least 1 s.
std::optional<delivery::ServerSettings> serverSettings(
    const delivery::DeliveryPreferences& preferences, const MailingNetwork& network) {
    bool isNumber = false;
    const int port = preferences.smtpPort.trimmed().toInt(&isNumber);
    if (!isNumber) return std::nullopt;
    delivery::ServerSettings settings;
    settings.host = preferences.smtpHost.trimmed();
    settings.port = port > 0 && port <= 65535 ? static_cast<quint16>(port) : 0;
    settings.authenticate = preferences.serverAuthentication;
    settings.allowPlainLogin = preferences.allowPlainLogin;
    settings.account = preferences.accountName.trimmed();
    settings.password = preferences.password.trimmed();
    settings.extraAuthorities = network.extraAuthorities;
    settings.timeouts = network.smtpTimeouts;
    settings.timeouts.connectMs = std::max(1, preferences.timeOut) * 1000;
    return settings;
}

}  // namespace norvale::mailing
