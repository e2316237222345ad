#include "mailing/sending_pace.h"
#include "small_disk.h"

#include "delivery/delivery_preferences.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <string>
#include <vector>

namespace norvale::mailing {
namespace {

// 14 Dec 2025, about 08:13 UTC: virtual time, no clock is read.
constexpr qint64 kT0 = 1'765'700'000'000;
constexpr qint64 kHourMs = 60 * kMinuteMs;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray lines(const std::vector<qint64>& times) {
    QByteArray out;
    for (const qint64 t : times)
        out += QByteArray::number(t) + '\n';
    return out;
}

// Sends `count` messages as fast as the pace allows from `start`; the
// times they went.
std::vector<qint64> run(SendingPace& pace, int count, qint64 start) {
    std::vector<qint64> times;
    qint64 now = start;
    for (int i = 0; i < count; ++i) {
        now += pace.waitMs(now);
        EXPECT_EQ(pace.waitMs(now), 0) << "message " << i;
        pace.sent(now);
        times.push_back(now);
    }
    return times;
}

// The most messages of `times` in any window [t - windowMs, t].
int busiestWindow(const std::vector<qint64>& times, qint64 windowMs) {
    int most = 0;
    for (const qint64 end : times)
        most = std::max(most,
                        static_cast<int>(std::count_if(times.begin(), times.end(), [&](qint64 t) {
                            return t >= end - windowMs && t <= end;
                        })));
    return most;
}

class SendingPaceTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString m_path = sendingLogPath(m_dir.path());
};

TEST_F(SendingPaceTest, ThirtyAMinuteAreSpacedEvenly) {
    SendingLog log(m_path, kT0);
    SendingPace pace({30, 0}, log);
    EXPECT_EQ(pace.gapMs(), 2000);
    EXPECT_EQ(pace.waitMs(kT0), 0);
    const std::vector<qint64> times = run(pace, 10, kT0);
    EXPECT_EQ(times.front(), kT0);
    EXPECT_GE(times.back() - times.front(), 16'000);
    EXPECT_LE(busiestWindow(times, 6000), 4);
    EXPECT_EQ(pace.leftToday(times.back()), -1);
    EXPECT_TRUE(log.lastError().isEmpty()) << log.lastError().toStdString();
    // Each message is in the file as it goes.
    EXPECT_EQ(readAll(m_path), lines(times));
}

TEST_F(SendingPaceTest, NoMinuteHoldsMoreThanTheLimit) {
    for (const int perMinute : {1, 7, 30, 600, 10000}) {
        SCOPED_TRACE(perMinute);
        SendingLog log = SendingLog::inMemory();
        SendingPace pace({perMinute, 0}, log);
        const int count = std::min(2 * perMinute + 1, 2000);
        const std::vector<qint64> times = run(pace, count, kT0);
        EXPECT_LE(busiestWindow(times, kMinuteMs), perMinute);
        EXPECT_GE(times.back() - times.front(),
                  static_cast<qint64>(count - 1) * kMinuteMs / perMinute);
    }
}

// A run spaces its first message from the last one of an earlier run.
TEST_F(SendingPaceTest, ANewRunKeepsTheSpacingOfTheLastOne) {
    {
        SendingLog log(m_path, kT0);
        SendingPace pace({30, 0}, log);
        pace.sent(kT0);
    }
    SendingLog again(m_path, kT0 + 500);
    SendingPace pace({30, 0}, again);
    EXPECT_EQ(pace.waitMs(kT0 + 500), 1500);
    EXPECT_EQ(pace.waitMs(kT0 + 2000), 0);
}

// MaxPerDay 10 and 15 to send, one a second: ten go, and the program
// quits while the 11th waits; started again an hour later, it finds no
// budget left, and each of the other five waits until one of the first
// ten has left the 24 h window.
TEST_F(SendingPaceTest, TheDayBudgetHoldsAcrossRuns) {
    std::vector<qint64> times;
    qint64 now = kT0;
    // One a second, or when the budget allows.
    auto sendOne = [&](SendingPace& pace) {
        if (!times.empty()) now += 1000;
        now += pace.waitMs(now);
        EXPECT_EQ(pace.waitMs(now), 0);
        pace.sent(now);
        times.push_back(now);
    };
    {
        SendingLog log(m_path, kT0);
        SendingPace pace({0, 10}, log);
        EXPECT_EQ(pace.gapMs(), 0);
        EXPECT_EQ(pace.leftToday(now), 10);
        for (int i = 0; i < 10; ++i)
            sendOne(pace);
        now += 1000;
        EXPECT_EQ(pace.leftToday(now), 0);
        EXPECT_EQ(pace.dayFreesAt(now), kT0 + kDayMs + 1);
        EXPECT_EQ(pace.waitMs(now), kT0 + kDayMs + 1 - now);
    }
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(times[i], kT0 + i * 1000) << i;
    EXPECT_EQ(readAll(m_path), lines(times));

    now = times.back() + kHourMs;
    SendingLog again(m_path, now);
    {
        // Without a daily limit nothing waits for the day.
        SendingPace unlimited({0, 0}, again);
        EXPECT_EQ(unlimited.leftToday(now), -1);
        EXPECT_EQ(unlimited.dayFreesAt(now), now);
        EXPECT_EQ(unlimited.waitMs(now), 0);
    }
    SendingPace pace({0, 10}, again);
    EXPECT_EQ(pace.leftToday(now), 0);
    EXPECT_EQ(pace.dayFreesAt(now), kT0 + kDayMs + 1);
    for (int i = 10; i < 15; ++i) {
        sendOne(pace);
        EXPECT_EQ(times[i], times[i - 10] + kDayMs + 1) << i;
        EXPECT_EQ(pace.leftToday(now), 0);
    }
    EXPECT_EQ(readAll(m_path), lines(times));
}

TEST_F(SendingPaceTest, WindowsCountTheirEnds) {
    SendingLog log = SendingLog::inMemory({kT0, kT0 + 10, kT0 + 20});
    EXPECT_EQ(log.countSince(kT0), 3);
    EXPECT_EQ(log.countSince(kT0 + 1), 2);
    EXPECT_EQ(log.countSince(kT0 + 21), 0);
    const struct {
        qint64 now;
        qint64 windowMs;
        int limit;
        qint64 want;
    } cases[] = {
        {kT0 + 20, 100, 4, kT0 + 20},   // three in the window: one more may go
        {kT0 + 20, 100, 3, kT0 + 101},  // the first leaves just after kT0 + 100
        {kT0 + 20, 100, 2, kT0 + 111},  // two must leave
        {kT0 + 20, 100, 1, kT0 + 121},  {kT0 + 101, 100, 3, kT0 + 101},  // already gone
        {kT0 + 100, 100, 3, kT0 + 101},  // still counted at the window's end
        {kT0 + 20, 5, 1, kT0 + 26},      // only the last one is in a 5 ms window
        {kT0 + 20, 100, 0, kT0 + 20},    // no limit
    };
    for (const auto& c : cases)
        EXPECT_EQ(log.nextFreeAt(c.now, c.windowMs, c.limit), c.want)
            << c.now - kT0 << " " << c.windowMs << " " << c.limit;
}

TEST_F(SendingPaceTest, OpeningDropsWhatIsOlderThanADay) {
    const std::vector<qint64> kept = {kT0 - 23 * kHourMs, kT0 - kDayMs, kT0 - kHourMs, kT0};
    writeFile(m_path, lines({kT0 - kDayMs - 1, kT0 - 23 * kHourMs, kT0 - 30 * kHourMs, kT0 - kDayMs,
                             kT0 - kHourMs, kT0}));
    SendingLog log(m_path, kT0);
    EXPECT_TRUE(log.lastError().isEmpty()) << log.lastError().toStdString();
    std::vector<qint64> sorted = kept;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::vector<qint64>(log.entries().begin(), log.entries().end()), sorted);
    EXPECT_EQ(readAll(m_path), lines(sorted));
    EXPECT_EQ(log.countSince(0), 4);
    log.record(kT0 + 5);
    sorted.push_back(kT0 + 5);
    EXPECT_EQ(readAll(m_path), lines(sorted));
    // In memory too, nothing is kept past a day.
    EXPECT_EQ(log.countSince(0), 4);

    SendingLog again(m_path, kT0 + 5);
    sorted.erase(sorted.begin());
    EXPECT_EQ(std::vector<qint64>(again.entries().begin(), again.entries().end()), sorted);
    EXPECT_EQ(readAll(m_path), lines(sorted));
}

TEST_F(SendingPaceTest, DamagedLinesAreSkipped) {
    const QByteArray a = QByteArray::number(kT0 - 2000);
    const QByteArray b = QByteArray::number(kT0 - 1000);
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"letters", a + "\nsent\n" + b + "\n"},
        {"digits and letters", a + "\n17657x0000000\n" + b + "\n"},
        {"a sign", a + "\n-1000\n+" + b + "\n" + b + "\n"},
        {"blanks", a + "\n \n\n" + b + " \n" + b + "\n"},
        {"too many digits", a + "\n99999999999999999999999999\n" + b + "\n"},
        {"more than a day ahead of the clock",
         a + "\n" + QByteArray::number(kT0 + 2 * kDayMs) + "\n" + b + "\n"},
        {"bytes that are no text", a + QByteArray("\n\x00\xff\x01\n", 5) + b + "\n"},
        {"CR LF line ends", a + "\r\n" + b + "\r\n"},
        // Cut short while written: the next entry must start a line of its own.
        {"a last line cut short", a + "\n" + b + "\n17657"},
        {"a last line without its end", a + "\n" + b},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(m_path, c.file);
        SendingLog log(m_path, kT0);
        EXPECT_TRUE(log.lastError().isEmpty()) << log.lastError().toStdString();
        EXPECT_EQ(std::vector<qint64>(log.entries().begin(), log.entries().end()),
                  (std::vector<qint64>{kT0 - 2000, kT0 - 1000}));
        log.record(kT0);
        // The new entry is on a line of its own.
        EXPECT_TRUE(readAll(m_path).endsWith("\n" + lines({kT0}))) << readAll(m_path).toStdString();
        SendingLog again(m_path, kT0);
        EXPECT_EQ(std::vector<qint64>(again.entries().begin(), again.entries().end()),
                  (std::vector<qint64>{kT0 - 2000, kT0 - 1000, kT0}));
    }
}

TEST_F(SendingPaceTest, AFolderThatCannotBeWrittenKeepsTheLogInMemory) {
    // A file where the folder should be: no user can write there.
    writeFile(m_dir.filePath("data"), "not a folder");
    const QString path = sendingLogPath(m_dir.filePath("data"));
    SendingLog log(path, kT0);
    EXPECT_TRUE(log.lastError().contains(m_dir.filePath("data"))) << log.lastError().toStdString();
    SendingPace pace({30, 3}, log);
    const std::vector<qint64> times = run(pace, 3, kT0);
    EXPECT_EQ(times.back(), kT0 + 4000);
    EXPECT_EQ(pace.leftToday(times.back()), 0);
    EXPECT_EQ(pace.waitMs(times.back()), kDayMs + 1 - 4000);
    EXPECT_EQ(readAll(m_dir.filePath("data")), "not a folder");

    // A folder not there yet is made.
    SendingLog made(sendingLogPath(m_dir.filePath("new/folder")), kT0);
    EXPECT_TRUE(made.lastError().isEmpty()) << made.lastError().toStdString();
    made.record(kT0);
    EXPECT_EQ(readAll(sendingLogPath(m_dir.filePath("new/folder"))), lines({kT0}));
}

TEST_F(SendingPaceTest, ADiskThatFillsUpLeavesTheLogCountingInMemory) {
    SmallDisk disk("64k");
    if (disk.path().empty()) GTEST_SKIP() << "no small disk (mounting needs root)";
    const QString path = sendingLogPath(QString::fromStdString(disk.path()));
    SendingLog log(path, kT0);
    ASSERT_TRUE(log.lastError().isEmpty()) << log.lastError().toStdString();
    log.record(kT0);
    disk.fill();
    for (int i = 1; i <= 5000 && log.lastError().isEmpty(); ++i)
        log.record(kT0 + i);
    EXPECT_TRUE(log.lastError().startsWith("Cannot write the sending log " + path + ": "))
        << log.lastError().toStdString();
    const int counted = log.countSince(kT0);
    log.record(kT0 + 10'000);
    EXPECT_EQ(log.countSince(kT0), counted + 1);
    EXPECT_TRUE(readAll(path).startsWith(lines({kT0})));
}

TEST_F(SendingPaceTest, ThrottlingHalvesTheRateAndSuccessesRestoreIt) {
    struct Case {
        const char* name;
        PaceLimits limits;
        qint64 gap;         // configured
        qint64 firstSlow;   // after one slowDown()
        qint64 afterSpeed;  // then one speedUp()
    };
    const Case cases[] = {
        {"30 a minute", {30, 0}, 2000, 4000, 3600},
        {"7 a minute, rounded up", {7, 0}, 8572, 17144, 15430},
        {"no limit", {0, 0}, 0, 1000, 900},
        {"one a minute", {1, 0}, kMinuteMs, 2 * kMinuteMs, 108'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendingLog log = SendingLog::inMemory({kT0});
        SendingPace pace(c.limits, log);
        EXPECT_EQ(pace.gapMs(), c.gap);
        pace.speedUp();  // never past the limit
        EXPECT_EQ(pace.gapMs(), c.gap);

        // The next message waits a whole new gap from the throttling reply.
        pace.slowDown(kT0 + 100);
        EXPECT_EQ(pace.gapMs(), c.firstSlow);
        EXPECT_EQ(pace.waitMs(kT0 + 100), c.firstSlow);
        pace.speedUp();
        EXPECT_EQ(pace.gapMs(), c.afterSpeed);

        for (int i = 0; i < 30; ++i)
            pace.slowDown(kT0 + 200);
        EXPECT_EQ(pace.gapMs(), SendingPace::kMaxGapMs);
        int successes = 0;
        while (pace.gapMs() > c.gap && successes < 1000) {
            pace.speedUp();
            ++successes;
        }
        EXPECT_EQ(pace.gapMs(), c.gap);
        EXPECT_GT(successes, 10);  // slowly
        pace.speedUp();
        EXPECT_EQ(pace.gapMs(), c.gap);
    }
}

TEST_F(SendingPaceTest, AMailingIsPlannedAsThePaceSendsIt) {
    // 10 a day, 25 to send: ten now, ten a day later, five the day after.
    SendingLog empty = SendingLog::inMemory();
    EXPECT_EQ(paceFinishesAt({0, 10}, empty, 25, kT0), kT0 + 2 * kDayMs + 2);
    EXPECT_EQ(paceFinishesAt({0, 10}, empty, 0, kT0), kT0);
    EXPECT_EQ(paceFinishesAt({0, 0}, empty, 1000, kT0), kT0);

    // Over what was sent earlier, both limits: the plan is the run.
    const std::deque<qint64> earlier = {kT0 - 20 * kHourMs, kT0 - 3 * kHourMs, kT0 - 2000};
    const SendingLog planned = SendingLog::inMemory(earlier);
    SendingLog used = SendingLog::inMemory(earlier);
    SendingPace pace({20, 40}, used);
    const std::vector<qint64> times = run(pace, 100, kT0);
    EXPECT_EQ(paceFinishesAt({20, 40}, planned, 100, kT0), times.back());
    EXPECT_EQ(planned.entries().size(), 3u);  // planning sends nothing
}

TEST(PaceLimits, FromThePreferences) {
    delivery::DeliveryPreferences preferences;
    const PaceLimits none = paceLimits(preferences);
    EXPECT_EQ(none.perMinute, 0);
    EXPECT_EQ(none.perDay, 0);
    preferences.maxPerMinute = 30;
    preferences.maxPerDay = 10000;
    const PaceLimits set = paceLimits(preferences);
    EXPECT_EQ(set.perMinute, 30);
    EXPECT_EQ(set.perDay, 10000);
}

}  // namespace
}  // namespace norvale::mailing
