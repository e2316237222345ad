#include "delivery/server_sender.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace norvale::delivery {

namespace {

// A worker's recipient in hand and the gate of its conversation. Written
// on the owner's thread when the recipient is handed out, while the worker
// waits for that; read by the worker after.
struct Slot {
    int index = -1;
    std::shared_ptr<ConversationGate> gate;
};

}  // namespace

// Shared by the sender and its threads. It lives on the owner's thread and
// is deleted there, after the last thread has let go of it.
struct ServerSender::State : QObject {
    std::atomic<bool> stop{false};
    std::atomic<bool> abandon{false};
    std::atomic<bool> alive{true};
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::atomic<int> sessions{0};
    // Cleared when run() returns: a result that comes later has no one to
    // take it, and no recipient is handed out.
    std::atomic<bool> listening{false};
    std::atomic<int> generation{0};  // counts the runs, so a late result finds no later run
    std::function<void(int, const util::RecipientEntry&, const DeliveryResult&)> onResult;
    // Owner's thread, while run() runs: gives the slot its next recipient;
    // false when there is none (all handed out, or stopped).
    std::function<bool(Slot&)> handOut;
};

namespace {

// The settings, message and recipients of one run, shared read-only by
// its threads.
struct Run {
    ServerSettings server;
    std::shared_ptr<const PreparedMessage> message;
    util::RecipientList recipients;
    int messagesPerSession = 100;
};

// How long run() waits for cancelled threads to close their connections;
// they look at their gates every tenth of a second.
constexpr int kClosingMs = 5000;

void deleteOnItsThread(QObject* object) {
    object->deleteLater();
}

// One worker's session, carrying message after message.
class Courier {
public:
    Courier(const Run& run, std::atomic<int>& sessions, const std::atomic<bool>& stop)
        : m_run(run), m_sessions(sessions), m_stop(stop) {}

    // The result of sending to `entry`; none when the conversation was
    // ended before its final dot (the recipient is still to be sent).
    std::optional<DeliveryResult> deliver(const util::RecipientEntry& entry, ConversationGate& gate) {
        for (int attempt = 0;; ++attempt) {
            bool fresh = false;
            try {
                if (m_stop) return std::nullopt;
                if (!m_session || !m_session->usable() || m_carried >= m_run.messagesPerSession) {
                    if (m_session) {
                        m_session->setGate(&gate);
                        if (m_session->usable()) m_session->quit();
                    }
                    m_session.emplace(m_run.server, &gate);
                    ++m_sessions;
                    m_carried = 0;
                    fresh = true;
                    m_session->connectToServer();
                    if (m_stop) return std::nullopt;
                }
                m_session->setGate(&gate);
                m_session->sendMessage(*m_run.message, entry.address);
                ++m_carried;
                return DeliveryResult{};
            } catch (const SmtpCancelled&) {
                m_session.reset();
                return std::nullopt;
            } catch (const SmtpError& e) {
                // The session is gone when the connection broke, the server
                // said goodbye (421), or the end of a message is in doubt.
                const bool unconfirmed = e.outcome() == DeliveryOutcome::Unconfirmed;
                const bool lost = e.code() == 0 || e.code() == 421;
                if (lost || unconfirmed) m_session.reset();
                // A session that carried messages may just have been closed
                // by the server: the message goes to a new one, once.
                if (lost && !unconfirmed && !fresh && attempt == 0) continue;
                return DeliveryResult{e.code(), e.outcome(), e.what()};
            } catch (const std::exception& e) {
                m_session.reset();
                return DeliveryResult{0, DeliveryOutcome::Deferred, e.what()};
            }
        }
    }

    // Says goodbye, when there is a session to end.
    void finish() {
        if (m_session && m_session->usable()) {
            ConversationGate gate;
            m_session->setGate(&gate);
            m_session->quit();
        }
        m_session.reset();
    }

private:
    const Run& m_run;
    std::atomic<int>& m_sessions;
    const std::atomic<bool>& m_stop;
    std::optional<SmtpSession> m_session;
    int m_carried = 0;  // messages the session has carried
};

}  // namespace

ServerSender::ServerSender(QObject* parent)
    : QObject(parent), m_state(new State, &deleteOnItsThread) {}

ServerSender::~ServerSender() {
    m_state->stop = true;
    m_state->alive = false;
    m_state->onResult = nullptr;
    m_state->handOut = nullptr;
}

void ServerSender::stop() {
    m_state->stop = true;
    // Wakes run() should it be waiting.
    QMetaObject::invokeMethod(m_state.get(), [] {}, Qt::QueuedConnection);
}

void ServerSender::abandon() {
    m_state->abandon = true;
    stop();
}

bool ServerSender::stopped() const {
    return m_state->stop;
}

int ServerSender::runningThreads() const {
    return m_state->running;
}

int ServerSender::peakThreads() const {
    return m_state->peak;
}

int ServerSender::sessionsOpened() const {
    return m_state->sessions;
}

void ServerSender::run(const util::RecipientList& recipients, const ServerMailing& mailing) {
    State& state = *m_state;
    state.stop = false;
    state.abandon = false;
    state.peak = 0;
    state.sessions = 0;
    state.onResult = onResult;
    state.listening = true;
    const int generation = ++state.generation;
    // What every thread sends, made once and shared rather than copied.
    const auto run = std::make_shared<const Run>(
        Run{mailing.server, mailing.message, recipients, std::max(1, mailing.messagesPerSession)});
    std::vector<std::shared_ptr<Slot>> handedSlots;
    int next = 0;
    state.handOut = [&](Slot& slot) {
        if (state.stop || next >= static_cast<int>(recipients.size())) return false;
        slot.index = next++;
        slot.gate = std::make_shared<ConversationGate>();
        if (onHandedOver) onHandedOver(slot.index);
        return true;
    };
    // Sleeps until an event comes: every thread that ends posts one, and so
    // does stop(). (QCoreApplication::processEvents() with a time limit
    // drops WaitForMoreEvents and would spin a core the threads need.)
    QEventLoop events;
    const auto wait = [&events] { events.processEvents(QEventLoop::WaitForMoreEvents); };
    const int workers = std::min<int>(std::max(1, mailing.threadLimit),
                                      static_cast<int>(recipients.size()));
    for (int w = 0; w < workers; ++w) {
        auto slot = std::make_shared<Slot>();
        if (!state.handOut(*slot)) break;
        handedSlots.push_back(slot);
        const int running = ++state.running;
        int peak = state.peak;
        while (running > peak && !state.peak.compare_exchange_weak(peak, running)) {
        }
        std::thread([shared = m_state, run, slot, generation] {
            State& s = *shared;
            Courier courier(*run, s.sessions, s.stop);
            for (;;) {
                const int index = slot->index;
                const std::shared_ptr<ConversationGate> gate = slot->gate;
                const util::RecipientEntry& entry = run->recipients[static_cast<std::size_t>(index)];
                const std::optional<DeliveryResult> result = courier.deliver(entry, *gate);
                const bool report = result && gate->takeResult();
                bool more = false;
                // Reported on the owner's thread, which hands out the next
                // recipient in the same call; this thread waits.
                QMetaObject::invokeMethod(
                    shared.get(),
                    [&] {
                        if (!s.alive || !s.listening || s.generation != generation) return;
                        if (report && s.onResult) s.onResult(index, entry, *result);
                        more = s.handOut && s.handOut(*slot);
                    },
                    Qt::BlockingQueuedConnection);
                if (!more) break;
            }
            courier.finish();
            --s.running;
            QMetaObject::invokeMethod(shared.get(), [] {}, Qt::QueuedConnection);
        }).detach();
    }
    // The conversations under way finish; after stop() for a bounded time.
    QElapsedTimer sinceStop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &events, [] {});
    bool ending = false;
    while (state.running > 0) {
        if (state.stop && !ending) {
            if (!sinceStop.isValid()) {
                sinceStop.start();
                deadline.start(mailing.stopGraceMs);
            }
            if (state.abandon || sinceStop.elapsed() >= mailing.stopGraceMs) {
                // What is still under way ends now: before the final dot it
                // is cancelled, after it the message is unconfirmed.
                ending = true;
                for (const std::shared_ptr<Slot>& slot : handedSlots) {
                    if (!slot->gate || slot->gate->cancel() || !slot->gate->giveUp()) continue;
                    if (state.alive && state.onResult)
                        state.onResult(slot->index,
                                       recipients[static_cast<std::size_t>(slot->index)],
                                       DeliveryResult{0, DeliveryOutcome::Unconfirmed,
                                                      std::string(kUnconfirmedText)});
                }
                // Each thread sees its gate within a short turn and closes
                // its connection; results taken before the gates closed
                // still come.
                sinceStop.restart();
                deadline.start(kClosingMs);
            }
        }
        if (ending && sinceStop.elapsed() >= kClosingMs) break;
        wait();
    }
    state.listening = false;
    state.handOut = nullptr;
}

}  // namespace norvale::delivery
