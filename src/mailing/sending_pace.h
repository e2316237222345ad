// The pace of sending within a provider's limits: the log of when messages
// went out, kept across mailings and program runs, and the pace of one run
// over it (a message per minute limit, spread evenly, and a limit per
// rolling 24 hours), slowed when the server throttles.
//
// Times are milliseconds since the epoch, always passed in (nothing here
// reads a clock but the one-argument SendingLog constructor), so that a
// caller may plan ahead and tests need no waiting.
//
// QtCore; one owner, not thread-safe. Errors are values (lastError()).
#pragma once

#include <QString>
#include <QtGlobal>

#include <deque>
#include <memory>

class QFile;

namespace norvale::delivery {
struct DeliveryPreferences;
}

namespace norvale::mailing {

inline constexpr qint64 kMinuteMs = 60'000;
inline constexpr qint64 kDayMs = 24 * 60 * kMinuteMs;

// When messages went out, kept in a small file in the user's data folder so
// that limits hold across mailings and program runs: one line per message
// (milliseconds since the epoch, decimal), appended and flushed as each goes;
// entries older than 24 h are dropped when the file is opened (rewritten
// atomically). A damaged line is skipped, never fatal; a file that cannot be
// written leaves the log working in memory (lastError() says why). No
// window is longer than a day: in memory too, older entries go as new ones
// come.
class SendingLog {
public:
    explicit SendingLog(QString path);  // reads what is there
    // The same, with `nowMs` as the time of opening.
    SendingLog(QString path, qint64 nowMs);
    ~SendingLog();
    SendingLog(SendingLog&&) noexcept;
    SendingLog& operator=(SendingLog&&) noexcept;
    SendingLog(const SendingLog&) = delete;
    SendingLog& operator=(const SendingLog&) = delete;

    // A log without a file holding `entries`: for planning ahead.
    static SendingLog inMemory(std::deque<qint64> entries = {});

    void record(qint64 nowMs);             // appends one message
    int countSince(qint64 sinceMs) const;  // messages at or after sinceMs
    // The time at which the count in the window [t-windowMs, t] drops below `limit`
    // (the moment the oldest counted entry leaves the window): the first moment
    // >= nowMs when one more message may go. nowMs when it may go now.
    qint64 nextFreeAt(qint64 nowMs, qint64 windowMs, int limit) const;
    const QString& lastError() const;

    // The entries of the last 24 h, oldest first.
    const std::deque<qint64>& entries() const { return m_entries; }
    const QString& path() const { return m_path; }

private:
    SendingLog() = default;
    void open(qint64 nowMs);
    void fail(const QString& what);

    QString m_path;
    std::deque<qint64> m_entries;   // sorted
    std::unique_ptr<QFile> m_file;  // open for appending; none: memory only
    QString m_error;
};

// The default file: "sending-log" in `dataDirectory`.
QString sendingLogPath(const QString& dataDirectory);

struct PaceLimits {
    int perMinute = 0;
    int perDay = 0;
};  // 0: no limit

// The limits of the preferences ("MaxPerMinute", "MaxPerDay").
PaceLimits paceLimits(const delivery::DeliveryPreferences& preferences);

// The pace of one run over a SendingLog: how long until the next message
// may go, given the rolling 60 s and 24 h windows and an even spacing of
// 60 000 / perMinute ms between messages (so 30 a minute never puts more
// than 4 in any 6 s). Throttling by the server halves the rate (slowDown());
// successes raise it again slowly (speedUp() after each: back by a tenth of the gap
// toward the configured rate), never above the limit. With no per-minute limit,
// slowDown() starts from a gap of 1 s.
class SendingPace {
public:
    SendingPace(PaceLimits limits, SendingLog& log);
    qint64 waitMs(qint64 nowMs) const;      // 0: one may go now
    void sent(qint64 nowMs);                // records it in the log
    int leftToday(qint64 nowMs) const;      // -1 without a daily limit
    qint64 dayFreesAt(qint64 nowMs) const;  // when the daily budget allows one more
    // Halves the rate, and the next message waits a whole new gap from nowMs.
    void slowDown(qint64 nowMs);
    void speedUp();
    qint64 gapMs() const;  // the current spacing (0: none)

    // The slowest spacing slowDown() reaches.
    static constexpr qint64 kMaxGapMs = 10 * kMinuteMs;

private:
    PaceLimits m_limits;
    SendingLog& m_log;
    qint64 m_limitGapMs = 0;  // the spacing of the per-minute limit
    qint64 m_gapMs = 0;
    qint64 m_notBeforeMs = 0;
};

// When the last of `count` more messages may go at `limits`, starting at
// nowMs after what `log` holds, if nothing else sends meanwhile and the
// server never throttles: nowMs for none.
qint64 paceFinishesAt(PaceLimits limits, const SendingLog& log, int count, qint64 nowMs);

}  // namespace norvale::mailing
