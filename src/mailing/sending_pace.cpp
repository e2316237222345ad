#include "mailing/sending_pace.h"

#include "delivery/delivery_preferences.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <utility>

namespace norvale::mailing {

namespace {

// A year of messages at the highest daily limit stays far below this; a
// bigger file is not one we wrote, and only its end is read.
constexpr qint64 kMaxFileBytes = 32LL * 1024 * 1024;
// Digits of a time in milliseconds up to the year 2286.
constexpr qsizetype kMaxDigits = 13;

// The time on one line, or -1 for a line that is no time at all.
qint64 parseLine(QByteArrayView line) {
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty() || line.size() > kMaxDigits) return -1;
    qint64 value = 0;
    for (const char c : line) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

SendingLog::SendingLog(QString path)
    : SendingLog(std::move(path), QDateTime::currentMSecsSinceEpoch()) {}

SendingLog::SendingLog(QString path, qint64 nowMs) : m_path(std::move(path)) {
    open(nowMs);
}

SendingLog::~SendingLog() = default;
SendingLog::SendingLog(SendingLog&&) noexcept = default;
SendingLog& SendingLog::operator=(SendingLog&&) noexcept = default;

SendingLog SendingLog::inMemory(std::deque<qint64> entries) {
    SendingLog log;
    std::sort(entries.begin(), entries.end());
    log.m_entries = std::move(entries);
    return log;
}

void SendingLog::fail(const QString& what) {
    m_error = what;
    m_file.reset();
}

void SendingLog::open(qint64 nowMs) {
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        fail(QStringLiteral("Cannot create the folder %1 of the sending log")
                 .arg(QDir::toNativeSeparators(info.absolutePath())));
        return;
    }

    // Kept: the last 24 h. A time more than a day ahead of the clock is
    // damage, not a message; one a little ahead (the clock was put back)
    // still counts.
    bool rewrite = false;
    QFile in(m_path);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("Cannot read the sending log %1: %2")
                     .arg(QDir::toNativeSeparators(m_path), in.errorString()));
            return;
        }
        QByteArray bytes;
        if (in.size() > kMaxFileBytes) {
            in.seek(in.size() - kMaxFileBytes);
            in.readLine();  // the rest of a line cut off
            rewrite = true;
        }
        bytes += in.readAll();
        if (in.error() != QFileDevice::NoError) {
            fail(QStringLiteral("Cannot read the sending log %1: %2")
                     .arg(QDir::toNativeSeparators(m_path), in.errorString()));
            return;
        }
        in.close();
        // A last line without its end was cut short while written.
        if (!bytes.isEmpty() && !bytes.endsWith('\n')) rewrite = true;
        for (qsizetype start = 0; start < bytes.size();) {
            qsizetype end = bytes.indexOf('\n', start);
            if (end < 0) end = bytes.size();
            const QByteArrayView line(bytes.constData() + start, end - start);
            start = end + 1;
            if (line.isEmpty()) continue;
            const qint64 at = parseLine(line);
            if (at >= nowMs - kDayMs && at <= nowMs + kDayMs)
                m_entries.push_back(at);
            else
                rewrite = true;
        }
        if (!std::is_sorted(m_entries.begin(), m_entries.end())) {
            std::sort(m_entries.begin(), m_entries.end());
            rewrite = true;
        }
    }

    if (rewrite) {
        QByteArray kept;
        for (const qint64 at : m_entries)
            kept += QByteArray::number(at) + '\n';
        QSaveFile out(m_path);
        if (!out.open(QIODevice::WriteOnly) || out.write(kept) != kept.size() || !out.commit()) {
            fail(QStringLiteral("Cannot write the sending log %1: %2")
                     .arg(QDir::toNativeSeparators(m_path), out.errorString()));
            return;
        }
    }

    auto file = std::make_unique<QFile>(m_path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        fail(QStringLiteral("Cannot write the sending log %1: %2")
                 .arg(QDir::toNativeSeparators(m_path), file->errorString()));
        return;
    }
    m_file = std::move(file);
}

void SendingLog::record(qint64 nowMs) {
    m_entries.insert(std::upper_bound(m_entries.begin(), m_entries.end(), nowMs), nowMs);
    // No window reaches further back than a day.
    while (!m_entries.empty() && m_entries.front() < nowMs - kDayMs)
        m_entries.pop_front();
    if (!m_file) return;
    const QByteArray line = QByteArray::number(nowMs) + '\n';
    if (m_file->write(line) != line.size() || !m_file->flush())
        fail(QStringLiteral("Cannot write the sending log %1: %2")
                 .arg(QDir::toNativeSeparators(m_path), m_file->errorString()));
}

int SendingLog::countSince(qint64 sinceMs) const {
    return static_cast<int>(m_entries.end() -
                            std::lower_bound(m_entries.begin(), m_entries.end(), sinceMs));
}

qint64 SendingLog::nextFreeAt(qint64 nowMs, qint64 windowMs, int limit) const {
    if (limit <= 0) return nowMs;
    const auto first = std::lower_bound(m_entries.begin(), m_entries.end(), nowMs - windowMs);
    const qint64 counted = m_entries.end() - first;
    if (counted < limit) return nowMs;
    // This one and those before it must leave for the count to drop below
    // the limit; it leaves the window just after windowMs.
    const qint64 leaving = *(first + (counted - limit));
    return std::max(nowMs, leaving + windowMs + 1);
}

const QString& SendingLog::lastError() const {
    return m_error;
}

QString sendingLogPath(const QString& dataDirectory) {
    return QDir(dataDirectory).filePath(QStringLiteral("sending-log"));
}

PaceLimits paceLimits(const delivery::DeliveryPreferences& preferences) {
    return {preferences.maxPerMinute, preferences.maxPerDay};
}

SendingPace::SendingPace(PaceLimits limits, SendingLog& log) : m_limits(limits), m_log(log) {
    // Rounded up, so that the spacing never exceeds the rate.
    if (m_limits.perMinute > 0)
        m_limitGapMs = (kMinuteMs + m_limits.perMinute - 1) / m_limits.perMinute;
    m_gapMs = m_limitGapMs;
}

qint64 SendingPace::waitMs(qint64 nowMs) const {
    qint64 at = std::max(nowMs, m_notBeforeMs);
    // Spaced from the last message of any run, so that a new run does not
    // start with a burst; one logged ahead of the clock (it was put back)
    // counts against the limits but sets no spacing.
    const std::deque<qint64>& entries = m_log.entries();
    const auto after = std::upper_bound(entries.begin(), entries.end(), nowMs);
    if (m_gapMs > 0 && after != entries.begin()) at = std::max(at, *(after - 1) + m_gapMs);
    at = std::max(at, m_log.nextFreeAt(nowMs, kMinuteMs, m_limits.perMinute));
    at = std::max(at, dayFreesAt(nowMs));
    return at - nowMs;
}

void SendingPace::sent(qint64 nowMs) {
    m_log.record(nowMs);
}

int SendingPace::leftToday(qint64 nowMs) const {
    if (m_limits.perDay <= 0) return -1;
    return std::max(0, m_limits.perDay - m_log.countSince(nowMs - kDayMs));
}

qint64 SendingPace::dayFreesAt(qint64 nowMs) const {
    return m_log.nextFreeAt(nowMs, kDayMs, m_limits.perDay);
}

void SendingPace::slowDown(qint64 nowMs) {
    m_gapMs = m_gapMs > 0 ? std::min(m_gapMs * 2, kMaxGapMs) : 1000;
    m_notBeforeMs = std::max(m_notBeforeMs, nowMs + m_gapMs);
}

void SendingPace::speedUp() {
    if (m_gapMs <= m_limitGapMs) return;
    // At least a millisecond, so that a gap without a limit reaches 0.
    m_gapMs = std::max(m_limitGapMs, m_gapMs - std::max<qint64>(m_gapMs / 10, 1));
}

qint64 SendingPace::gapMs() const {
    return m_gapMs;
}

qint64 paceFinishesAt(PaceLimits limits, const SendingLog& log, int count, qint64 nowMs) {
    SendingLog planned = SendingLog::inMemory(log.entries());
    SendingPace pace(limits, planned);
    qint64 at = nowMs;
    for (int i = 0; i < count; ++i) {
        at += pace.waitMs(at);
        pace.sent(at);
    }
    return at;
}

}  // namespace norvale::mailing
