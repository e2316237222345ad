/*
 * Exercises InstanceGuard, which lets one copy hold a lock in a folder and serves a local socket
 * there, emitting raiseRequested when a later copy asks. The second copy is played either by
 * another guard in this process or by the separate probe executable, whose exit code 3 means the
 * running copy answered. The first guard answers from this thread's event loop, so every wait here
 * uses QTest::qWaitFor, which keeps processing events, rather than a plain blocking wait.
 */
#include "shell/instance_guard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace norvale::shell {
namespace {

constexpr int kWaitMs = 10000;

struct ProbeResult {
    int exitCode = -1;
    QByteArray output;
};

class InstanceGuardTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString socketPath() const { return m_dir.filePath(QStringLiteral("Norvale67HFS.socket")); }
    QString lockPath() const { return m_dir.filePath(QStringLiteral("Norvale67HFS.lock")); }

    // Runs the probe while this thread keeps serving its own guard's socket.
    ProbeResult runProbe(const QStringList& extra = {}) {
        QProcess probe;
        // Error output goes to the test's own output, while standard output is kept to read the
        // acquired line.
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(NORVALE_INSTANCE_PROBE), QStringList{m_dir.path()} + extra);
        EXPECT_TRUE(probe.waitForStarted(kWaitMs)) << probe.errorString().toStdString();
        // Waiting with qWaitFor instead of waitForFinished keeps this thread's guard able to
        // answer the probe. The later waitForFinished only collects the process after it ended or
        // was killed.
        const bool finished =
            QTest::qWaitFor([&] { return probe.state() == QProcess::NotRunning; }, kWaitMs);
        EXPECT_TRUE(finished) << "probe did not end";
        if (!finished) probe.kill();
        probe.waitForFinished(kWaitMs);
        // A crashed or killed probe yields the defaults: exit code -1 and no output.
        if (probe.exitStatus() != QProcess::NormalExit) return {};
        return {probe.exitCode(), probe.readAllStandardOutput().trimmed()};
    }

    QTemporaryDir m_dir;
};

TEST_F(InstanceGuardTest, SecondGuardIsRefusedAndRaisesTheFirst) {
    InstanceGuard first(m_dir.path());
    QSignalSpy raised(&first, &InstanceGuard::raiseRequested);
    ASSERT_TRUE(first.acquire());
    EXPECT_TRUE(first.acquire()) << "acquiring again keeps the lock";

    InstanceGuard second(m_dir.path());
    ASSERT_FALSE(second.acquire());
    // The answer comes from this thread's event loop, so the blocking request
    // runs on another thread.
    auto answered = std::async(std::launch::async, [&] { return second.askRunningCopyToRaise(); });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        kWaitMs));
    EXPECT_TRUE(answered.get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised.count() == 1; }, kWaitMs));
}

TEST_F(InstanceGuardTest, AnotherProcessIsRefusedAndRaisesTheFirst) {
    InstanceGuard first(m_dir.path());
    QSignalSpy raised(&first, &InstanceGuard::raiseRequested);
    ASSERT_TRUE(first.acquire());

    // Exit code 3: the probe could not acquire the lock, and the guard in this process answered
    // its request.
    EXPECT_EQ(runProbe().exitCode, 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised.count() == 1; }, kWaitMs));
    EXPECT_EQ(runProbe().exitCode, 3) << "the first copy keeps answering";
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised.count() == 2; }, kWaitMs));
}

TEST_F(InstanceGuardTest, NextCopyAcquiresOnceTheFirstIsGone) {
    {
        InstanceGuard first(m_dir.path());
        ASSERT_TRUE(first.acquire());
    }
    // Destroying the guard removes its socket file, so the next copy finds a clean folder.
    EXPECT_FALSE(QFileInfo::exists(socketPath()));
    const ProbeResult probe = runProbe();
    EXPECT_EQ(probe.exitCode, 0);
    EXPECT_EQ(probe.output, "acquired");
}

TEST_F(InstanceGuardTest, LockOfADeadCopyIsTakenOver) {
    // The crash argument makes the probe leave through std::_Exit right after acquiring, so no
    // destructor runs and its lock and socket files stay behind.
    const ProbeResult crashed = runProbe({QStringLiteral("crash")});
    ASSERT_EQ(crashed.output, "acquired");
    ASSERT_TRUE(QFileInfo::exists(lockPath())) << "the crashed copy left its lock";

    InstanceGuard next(m_dir.path());
    QSignalSpy raised(&next, &InstanceGuard::raiseRequested);
    ASSERT_TRUE(next.acquire());
    // Its socket replaced the one the dead copy left behind.
    EXPECT_EQ(runProbe().exitCode, 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised.count() == 1; }, kWaitMs));
}

TEST_F(InstanceGuardTest, AskingWithoutARunningCopyFailsInTime) {
    InstanceGuard guard(m_dir.path());
    QElapsedTimer timer;
    timer.start();
    // With no copy running the request fails, and with the 300 ms limit it returns well inside
    // three seconds.
    EXPECT_FALSE(guard.askRunningCopyToRaise(300));
    EXPECT_LT(timer.elapsed(), 3000);
}

// Talks to the guard's socket without blocking this thread; returns what the
// guard answered before it closed the connection.
QByteArray talk(const QString& socketPath, const QByteArray& request) {
    QLocalSocket socket;
    QByteArray reply;
    QObject::connect(&socket, &QLocalSocket::readyRead, [&] { reply += socket.readAll(); });
    socket.connectToServer(socketPath);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return socket.state() == QLocalSocket::ConnectedState; }, kWaitMs));
    socket.write(request);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, kWaitMs))
        << "the guard did not close the connection";
    reply += socket.readAll();
    return reply;
}

TEST_F(InstanceGuardTest, OnlyAPlainRaiseLineIsAnswered) {
    InstanceGuard guard(m_dir.path());
    QSignalSpy raised(&guard, &InstanceGuard::raiseRequested);
    ASSERT_TRUE(guard.acquire());

    struct Case {
        const char* name;
        QByteArray request;
        QByteArray reply;
    };
    // Only a connection whose first line is exactly raise gets ok and is counted. Other lines,
    // extra words, and 100 bytes without a line end are closed with no reply. raise sent twice on
    // one connection is answered and counted once.
    const Case cases[] = {
        {"other line", "hello\n", ""},
        {"raise with more", "raise now\n", ""},
        {"raise without line end over the limit", "raise" + QByteArray(100, ' '), ""},
        {"long line", QByteArray(100, 'x') + "\n", ""},
        {"raise twice", "raise\nraise\n", "ok\n"},
        {"raise", "raise\n", "ok\n"},
    };
    int wantRaised = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(talk(socketPath(), c.request), c.reply) << c.name;
        if (!c.reply.isEmpty()) ++wantRaised;
        // The short wait lets a late raiseRequested arrive before the count is checked.
        QTest::qWait(20);
        EXPECT_EQ(raised.count(), wantRaised) << c.name;
    }
}

}  // namespace
}  // namespace norvale::shell
