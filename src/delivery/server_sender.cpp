/*
 * Runs a mailing over a SessionPool inside a local event loop. run() sets three pool callbacks:
 * jobSupply hands out recipients in order unless stopped or paced, onResult tells the pacer and
 * forwards results, and onFinished quits the loop. It then starts the workers and blocks until the
 * pool has finished. The callbacks capture run()'s locals by reference, so they are cleared before
 * run() returns. stop() ends the supply and starts the grace timer, which makes the pool abandon
 * what is still under way.
 */
#include "delivery/server_sender.h"

#include <QEventLoop>
#include <QTimer>

namespace norvale::delivery {

ServerSender::ServerSender(QObject* parent) : QObject(parent) {
    // After stop(), the conversations under way have the grace time.
    m_grace.setSingleShot(true);
    connect(&m_grace, &QTimer::timeout, this, [this] { m_pool.abandon(); });
}

ServerSender::~ServerSender() = default;

void ServerSender::stop() {
    // The grace timer starts only on the first stop() while workers run, so repeated calls do not
    // push the deadline back.
    if (!m_stopped && m_pool.running()) m_grace.start(m_graceMs);
    m_stopped = true;
    m_pool.stop();
}

void ServerSender::abandon() {
    stop();
    m_pool.abandon();
}

bool ServerSender::stopped() const {
    return m_stopped;
}

int ServerSender::runningThreads() const {
    return m_pool.runningThreads();
}

int ServerSender::peakThreads() const {
    return m_pool.peakThreads();
}

int ServerSender::sessionsOpened() const {
    return m_pool.sessionsOpened();
}

void ServerSender::run(const util::RecipientList& recipients, const ServerMailing& mailing) {
    m_stopped = false;
    // A grace timer left from an earlier stop must not abandon this run.
    m_grace.stop();
    const std::vector<SessionTarget> targets{{mailing.server.host, mailing.server, false}};
    QEventLoop events;
    bool finished = false;
    // Wakes the idle workers when the pace allows the next message.
    QTimer paceTimer;
    paceTimer.setSingleShot(true);
    QObject::connect(&paceTimer, &QTimer::timeout, &m_pool, [this] { m_pool.wake(); });
    std::size_t next = 0;
    m_pool.jobSupply = [&](const QString&, DeliveryJob& job) {
        if (m_stopped || next >= recipients.size()) return SessionPool::Supply::End;
        if (mailing.pacer) {
            const qint64 wait = mailing.pacer->waitMs();
            if (wait < 0) return SessionPool::Supply::End;
            if (wait > 0) {
                // QTimer takes an int, hence the cap. One wake-up serves every idle worker: while
                // it is pending, the other requests just get Wait.
                if (!paceTimer.isActive()) paceTimer.start(static_cast<int>(std::min<qint64>(wait, 1 << 30)));
                return SessionPool::Supply::Wait;
            }
            // Told only when a job really goes, not on Wait or End.
            mailing.pacer->handedOut();
        }
        job.index = static_cast<int>(next++);
        const util::RecipientEntry& entry = recipients[static_cast<std::size_t>(job.index)];
        job.recipient = entry.address;
        if (mailing.addressees) job.addressee = mailing.addressees(entry);
        job.targets = targets;
        if (onHandedOver) onHandedOver(job.index);
        return SessionPool::Supply::Job;
    };
    m_pool.onResult = [&](const DeliveryJob& job, const JobOutcome& outcome) {
        if (mailing.pacer) {
            // A single outcome can report both a throttle and a delivery.
            if (outcome.result.throttled) mailing.pacer->throttled();
            if (outcome.result.outcome == DeliveryOutcome::Sent) mailing.pacer->delivered();
        }
        if (onResult)
            onResult(job.index, recipients[static_cast<std::size_t>(job.index)], outcome.result);
    };
    m_pool.onFinished = [&] {
        finished = true;
        events.quit();
    };
    m_graceMs = std::max(0, mailing.stopGraceMs);
    // A limit of 10 with 3 recipients starts 3 workers; a limit of 0 still starts 1.
    const int workers = static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(std::max(1, mailing.threadLimit)), recipients.size()));
    m_pool.start(workers, mailing.message, mailing.messagesPerSession);
    // A pool that finished inside start() has already called quit(), which exec() would not see.
    if (!finished) events.exec();
    m_pool.jobSupply = nullptr;
    m_pool.onResult = nullptr;
    m_pool.onFinished = nullptr;
    m_grace.stop();
}

}  // namespace norvale::delivery
