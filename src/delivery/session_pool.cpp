#include "delivery/session_pool.h"

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace norvale::delivery {

namespace {

// An idle session is closed after this long: servers drop idle clients
// after a few minutes anyway, and a session held open for nothing costs
// the server a slot.
constexpr auto kIdleSessionLimit = std::chrono::seconds(30);

JobOutcome outcomeOf(const SmtpError& error, const QString& target, bool encrypted) {
    JobOutcome outcome;
    outcome.result = DeliveryResult{error.code(), error.outcome(), error.what()};
    outcome.result.throttled = error.outcome() == DeliveryOutcome::Deferred &&
                               isThrottling(error.code(), error.serverReply());
    outcome.result.encrypted = encrypted;
    outcome.serverReply = error.serverReply();
    outcome.target = target;
    outcome.encrypted = encrypted;
    outcome.socketError = error.socketError();
    return outcome;
}

// A message as it goes to one recipient.
struct Letter {
    const PreparedMessage& message;
    const std::string& recipient;
    std::string recipientName;
};

// One worker's session, carrying message after message.
class Courier {
public:
    Courier(std::shared_ptr<const PreparedMessage> message, int messagesPerSession,
            std::atomic<int>& sessions)
        : m_message(std::move(message)), m_perSession(messagesPerSession), m_sessions(sessions) {}

    // The result of sending the job; none when the conversation was ended
    // before its final dot (the recipient is still to be sent).
    std::optional<JobOutcome> deliver(const DeliveryJob& job, ConversationGate& gate) {
        // A server this worker's session already talks to goes first: it
        // is known to answer, and a new connection is saved.
        std::vector<const SessionTarget*> order;
        for (const SessionTarget& target : job.targets) order.push_back(&target);
        const auto open = std::find_if(order.begin(), order.end(),
                                       [this](const SessionTarget* t) { return sessionServes(*t); });
        if (open != order.end()) std::rotate(order.begin(), open, open + 1);
        // A personal message is made once, whichever server takes it.
        std::optional<PreparedMessage> personal;
        if (m_message->personal())
            personal.emplace(m_message->filledFor(job.addressee ? job.addressee->fields
                                                               : util::MergeValues{}));
        const Letter letter{personal ? *personal : *m_message, job.recipient,
                            job.addressee ? job.addressee->name : std::string()};
        std::optional<JobOutcome> first;
        for (std::size_t t = 0; t < order.size(); ++t) {
            std::optional<JobOutcome> outcome = attempt(*order[t], letter, gate);
            if (!outcome) return std::nullopt;
            // Only "not now" is worth another server; what is reported when
            // all fail is how the most preferred one failed.
            if (outcome->result.outcome != DeliveryOutcome::Deferred) return outcome;
            if (!first) first = std::move(outcome);
            if (gate.cancelled()) return std::nullopt;
        }
        if (first) return first;
        JobOutcome none;
        none.result = DeliveryResult{0, DeliveryOutcome::Deferred, "no server to send to"};
        return none;
    }

    const QString& openTarget() const { return m_openTarget; }

    // Says goodbye, when there is a session to end.
    void finish() {
        if (m_session && m_session->usable()) {
            ConversationGate gate;
            m_session->setGate(&gate);
            m_session->quit();
        }
        close();
    }

private:
    void close() {
        m_session.reset();
        m_openTarget.clear();
    }

    bool sessionServes(const SessionTarget& target) const {
        return m_session && m_session->usable() && m_carried < m_perSession &&
               m_openTarget == target.name && m_openServer.host == target.server.host &&
               m_openServer.port == target.server.port;
    }

    void open(const SessionTarget& target, bool clear, ConversationGate& gate) {
        finish();
        ServerSettings settings = target.server;
        if (clear) settings.useStartTls = false;
        m_session.emplace(settings, &gate);
        m_carried = 0;
        m_session->connectToServer();
        ++m_sessions;
        m_openTarget = target.name;
        m_openServer = target.server;
    }

    std::optional<JobOutcome> attempt(const SessionTarget& target, const Letter& letter,
                                      ConversationGate& gate) {
        bool clear = false;
        for (int round = 0;; ++round) {
            bool fresh = false;
            try {
                if (gate.cancelled()) return std::nullopt;
                if (!sessionServes(target)) {
                    fresh = true;
                    open(target, clear, gate);
                }
                m_session->setGate(&gate);
                const std::string reply =
                    m_session->sendMessage(letter.message, letter.recipient, letter.recipientName);
                ++m_carried;
                JobOutcome sent;
                sent.result.reply = reply;
                sent.target = target.name;
                sent.encrypted = sent.result.encrypted = m_session->encrypted();
                return sent;
            } catch (const SmtpCancelled&) {
                close();
                return std::nullopt;
            } catch (const TlsFailed& e) {
                close();
                // A mail exchanger whose TLS does not work gets the message
                // in clear, as it would from any MTA; once.
                if (target.clearAfterTlsFailure && !clear) {
                    clear = true;
                    continue;
                }
                return outcomeOf(e, target.name, false);
            } catch (const SmtpError& e) {
                const bool encrypted = m_session && m_session->encrypted();
                const bool unconfirmed = e.outcome() == DeliveryOutcome::Unconfirmed;
                // The session is gone when the connection broke, the server
                // said goodbye (421), or the end of a message is in doubt.
                const bool lost = e.code() == 0 || e.code() == 421;
                if (lost || unconfirmed) close();
                // A session that carried messages may just have been closed
                // by the server for idling: the message goes to a new one,
                // once. A server that sheds load is not asked again at once.
                if (lost && !unconfirmed && !fresh && round == 0 &&
                    !isThrottling(e.code(), e.serverReply()))
                    continue;
                return outcomeOf(e, target.name, encrypted);
            } catch (const std::exception& e) {
                close();
                JobOutcome failed;
                failed.result = DeliveryResult{0, DeliveryOutcome::Deferred, e.what()};
                failed.target = target.name;
                return failed;
            }
        }
    }

    std::shared_ptr<const PreparedMessage> m_message;
    int m_perSession;
    std::atomic<int>& m_sessions;
    std::optional<SmtpSession> m_session;
    QString m_openTarget;
    ServerSettings m_openServer;
    int m_carried = 0;  // messages the session has carried
};

}  // namespace

// What the pool and its threads share: the context of the threads' calls
// to the owner's thread, which ignores them once the pool is gone.
struct SessionPool::Shared : QObject {
    std::atomic<int> sessions{0};
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    bool alive = true;  // owner's thread
};

struct SessionPool::Worker {
    // Handed over under the lock: the owner's thread writes, the worker's reads.
    std::mutex lock;
    std::condition_variable signal;
    std::optional<DeliveryJob> next;
    std::shared_ptr<ConversationGate> nextGate;
    bool end = false;

    // The owner's thread only.
    bool idle = true;
    bool ended = false;
    bool busy = false;
    QString openTarget;
    DeliveryJob current;
    std::shared_ptr<ConversationGate> gate;
};

namespace {

void deleteOnItsThread(QObject* object) {
    object->deleteLater();
}

}  // namespace

SessionPool::SessionPool(QObject* parent)
    : QObject(parent), m_shared(new Shared, &deleteOnItsThread) {}

SessionPool::~SessionPool() {
    m_shared->alive = false;
    for (const std::shared_ptr<Worker>& worker : m_workers) {
        if (worker->busy && worker->gate) worker->gate->cancel();
        const std::lock_guard<std::mutex> guard(worker->lock);
        worker->end = true;
        worker->signal.notify_one();
    }
}

void SessionPool::start(int workers, std::shared_ptr<const PreparedMessage> message,
                        int messagesPerSession) {
    const int generation = ++m_generation;
    m_workers.clear();
    m_running = true;
    m_stopping = false;
    m_live = 0;
    m_shared->sessions = 0;
    m_shared->peak = 0;
    for (int i = 0; i < workers; ++i) {
        auto worker = std::make_shared<Worker>();
        m_workers.push_back(worker);
        ++m_live;
        const int running = ++m_shared->running;
        int peak = m_shared->peak;
        while (running > peak && !m_shared->peak.compare_exchange_weak(peak, running)) {
        }
        std::thread([shared = m_shared, worker, message, messagesPerSession, generation,
                     pool = this] {
            Courier courier(message, std::max(1, messagesPerSession), shared->sessions);
            for (;;) {
                DeliveryJob job;
                std::shared_ptr<ConversationGate> gate;
                {
                    std::unique_lock<std::mutex> guard(worker->lock);
                    while (!worker->next && !worker->end) {
                        if (worker->signal.wait_for(guard, kIdleSessionLimit) ==
                                std::cv_status::timeout &&
                            !worker->next && !worker->end) {
                            guard.unlock();
                            courier.finish();
                            guard.lock();
                        }
                    }
                    if (!worker->next) break;
                    job = std::move(*worker->next);
                    worker->next.reset();
                    gate = worker->nextGate;
                }
                const std::optional<JobOutcome> outcome = courier.deliver(job, *gate);
                const bool hasResult = outcome && gate->takeResult();
                QMetaObject::invokeMethod(
                    shared.get(),
                    [shared, pool, worker, generation, hasResult,
                     result = outcome.value_or(JobOutcome{}), open = courier.openTarget()] {
                        // The pool is alive while its shared part says so.
                        if (shared->alive)
                            pool->taken(*worker, generation, hasResult, result, open);
                    },
                    Qt::QueuedConnection);
            }
            courier.finish();
            --shared->running;
            QMetaObject::invokeMethod(
                shared.get(),
                [shared, pool, worker, generation] {
                    if (shared->alive) pool->workerEnded(*worker, generation);
                },
                Qt::QueuedConnection);
        }).detach();
    }
    if (workers <= 0) {
        // Nothing to run: finished, but not from inside start().
        QMetaObject::invokeMethod(
            this, [this, generation] { if (generation == m_generation) finishIfDone(); },
            Qt::QueuedConnection);
        return;
    }
    supplyIdle();
}

void SessionPool::supply(Worker& worker) {
    if (worker.ended || !worker.idle) return;
    if (m_stopping) {
        endWorker(worker);
        return;
    }
    DeliveryJob job;
    m_supplying = true;
    Supply supply = jobSupply ? jobSupply(worker.openTarget, job) : Supply::End;
    m_supplying = false;
    if (worker.ended || !worker.idle) return;
    if (m_stopping) supply = Supply::End;
    switch (supply) {
    case Supply::Wait: return;
    case Supply::End: endWorker(worker); return;
    case Supply::Job: break;
    }
    worker.idle = false;
    worker.busy = true;
    worker.current = job;
    worker.gate = std::make_shared<ConversationGate>();
    // The session goes wherever the job goes first.
    if (!job.targets.empty()) worker.openTarget = job.targets.front().name;
    const std::lock_guard<std::mutex> guard(worker.lock);
    worker.next = std::move(job);
    worker.nextGate = worker.gate;
    worker.signal.notify_one();
}

void SessionPool::supplyIdle() {
    // jobSupply() may run the event loop, and a result handled there would
    // supply again; the outer call goes round instead.
    if (m_supplying) return;
    // By index: callbacks may not add workers, but a copy keeps it plain.
    const std::vector<std::shared_ptr<Worker>> workers = m_workers;
    for (const std::shared_ptr<Worker>& worker : workers) {
        if (m_supplying) return;
        supply(*worker);
    }
}

void SessionPool::wake() {
    if (m_running) supplyIdle();
}

void SessionPool::taken(Worker& worker, int generation, bool hasResult, const JobOutcome& outcome,
                        const QString& openTarget) {
    if (generation != m_generation || worker.ended || !worker.busy) return;
    worker.busy = false;
    worker.idle = true;
    worker.openTarget = openTarget;
    worker.gate.reset();
    const DeliveryJob job = std::move(worker.current);
    if (hasResult && onResult) onResult(job, outcome);
    if (generation != m_generation) return;
    // Its result may free a server for another idle worker too.
    supplyIdle();
}

void SessionPool::endWorker(Worker& worker) {
    if (worker.ended) return;
    worker.ended = true;
    worker.idle = false;
    const std::lock_guard<std::mutex> guard(worker.lock);
    worker.end = true;
    worker.signal.notify_one();
}

void SessionPool::workerEnded(Worker& worker, int generation) {
    if (generation != m_generation) return;
    (void)worker;
    --m_live;
    finishIfDone();
}

void SessionPool::finishIfDone() {
    if (!m_running || m_live > 0) return;
    m_running = false;
    if (onFinished) onFinished();
}

void SessionPool::stop() {
    if (!m_running) return;
    m_stopping = true;
    for (const std::shared_ptr<Worker>& worker : m_workers)
        if (worker->idle) endWorker(*worker);
}

void SessionPool::abandon() {
    if (!m_running) return;
    m_stopping = true;
    std::vector<DeliveryJob> unconfirmed;
    for (const std::shared_ptr<Worker>& worker : m_workers) {
        // Before the final dot the conversation is cancelled; after it the
        // message may have been stored, and is never sent again blind.
        if (worker->busy && worker->gate && !worker->gate->cancel() && worker->gate->giveUp())
            unconfirmed.push_back(worker->current);
        worker->busy = false;
        endWorker(*worker);
    }
    // The threads' late reports belong to no run.
    ++m_generation;
    m_running = false;
    for (const DeliveryJob& job : unconfirmed) {
        JobOutcome outcome;
        outcome.result =
            DeliveryResult{0, DeliveryOutcome::Unconfirmed, std::string(kUnconfirmedText)};
        if (!job.targets.empty()) outcome.target = job.targets.front().name;
        if (onResult) onResult(job, outcome);
    }
    const int generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == m_generation && onFinished) onFinished();
        },
        Qt::QueuedConnection);
}

bool SessionPool::running() const {
    return m_running;
}

bool SessionPool::stopping() const {
    return m_stopping;
}

int SessionPool::idleWorkers() const {
    int idle = 0;
    for (const std::shared_ptr<Worker>& worker : m_workers)
        if (worker->idle && !worker->ended) ++idle;
    return idle;
}

int SessionPool::sessionsTo(const QString& name) const {
    int count = 0;
    for (const std::shared_ptr<Worker>& worker : m_workers)
        if (!worker->ended && worker->openTarget == name) ++count;
    return count;
}

int SessionPool::sessionsOpened() const {
    return m_shared->sessions;
}

int SessionPool::peakThreads() const {
    return m_shared->peak;
}

int SessionPool::runningThreads() const {
    return m_shared->running;
}

}  // namespace norvale::delivery
