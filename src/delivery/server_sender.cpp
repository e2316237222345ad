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

// Shared by the sender and its threads. It lives on the owner's thread and
// is deleted there, after the last thread has let go of it.
struct ServerSender::State : QObject {
    std::atomic<bool> stop{false};
    std::atomic<bool> abandon{false};
    std::atomic<bool> alive{true};
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    // Cleared when run() returns: a result that comes later has no one to
    // take it.
    std::atomic<bool> listening{false};
    std::atomic<int> generation{0};  // counts the runs, so a late result finds no later run
    std::function<void(int, const util::RecipientEntry&, const DeliveryResult&)> onResult;
};

namespace {

// The settings and message of one run, shared read-only by its threads.
struct Run {
    ServerSettings server;
    std::shared_ptr<const PreparedMessage> message;
};

// How long run() waits for cancelled threads to close their connections;
// they look at their gates every tenth of a second.
constexpr int kClosingMs = 5000;

void deleteOnItsThread(QObject* object) {
    object->deleteLater();
}

}  // namespace

ServerSender::ServerSender(QObject* parent)
    : QObject(parent), m_state(new State, &deleteOnItsThread) {}

ServerSender::~ServerSender() {
    m_state->stop = true;
    m_state->alive = false;
    m_state->onResult = nullptr;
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

void ServerSender::run(const util::RecipientList& recipients, const ServerMailing& mailing) {
    State& state = *m_state;
    state.stop = false;
    state.abandon = false;
    state.peak = 0;
    state.onResult = onResult;
    state.listening = true;
    const int generation = ++state.generation;
    // What every thread sends, made once and shared rather than copied.
    const auto run = std::make_shared<const Run>(Run{mailing.server, mailing.message});
    // One gate per conversation started, by recipient index.
    std::vector<std::shared_ptr<ConversationGate>> gates(recipients.size());
    // Sleeps until an event comes: every thread that ends posts one, and so
    // does stop(). (QCoreApplication::processEvents() with a time limit
    // drops WaitForMoreEvents and would spin a core the threads need.)
    QEventLoop events;
    const auto wait = [&events] { events.processEvents(QEventLoop::WaitForMoreEvents); };
    for (std::size_t i = 0; i < recipients.size() && !state.stop; ++i) {
        const int running = ++state.running;
        int peak = state.peak;
        while (running > peak && !state.peak.compare_exchange_weak(peak, running)) {
        }
        gates[i] = std::make_shared<ConversationGate>();
        std::thread([shared = m_state, run, gate = gates[i], entry = recipients[i],
                     index = static_cast<int>(i), generation] {
            State& s = *shared;
            std::optional<DeliveryResult> result;
            try {
                SmtpSession session(run->server, gate.get());
                if (!s.stop) {
                    session.connectToServer();
                    if (!s.stop) {
                        session.sendMessage(*run->message, entry.address);
                        result = DeliveryResult{};
                    }
                }
            } catch (const SmtpCancelled&) {
                // Ended before its final dot: nothing to report.
            } catch (const SmtpError& e) {
                result = DeliveryResult{e.code(), e.outcome(), e.what()};
            } catch (const std::exception& e) {
                result = DeliveryResult{0, DeliveryOutcome::Deferred, e.what()};
            }
            if (result && gate->takeResult()) {
                // Reported on the owner's thread; this thread waits.
                QMetaObject::invokeMethod(
                    shared.get(),
                    [&s, &entry, index, &result, generation] {
                        if (s.alive && s.listening && s.generation == generation && s.onResult)
                            s.onResult(index, entry, *result);
                    },
                    Qt::BlockingQueuedConnection);
            }
            --s.running;
            QMetaObject::invokeMethod(shared.get(), [] {}, Qt::QueuedConnection);
        }).detach();
        if (onHandedOver) onHandedOver(static_cast<int>(i));
        while (state.running > mailing.threadLimit && !state.stop)
            wait();
    }
    // The conversations under way finish; after stop() for a bounded time.
    QElapsedTimer sinceStop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &events, [] {});
    while (state.running > 0) {
        if (state.stop) {
            if (!sinceStop.isValid()) {
                sinceStop.start();
                deadline.start(mailing.stopGraceMs);
            }
            if (state.abandon || sinceStop.elapsed() >= mailing.stopGraceMs) break;
        }
        wait();
    }
    if (state.running > 0) {
        // What is still under way ends now: before the final dot it is
        // cancelled, after it the message is unconfirmed.
        for (std::size_t i = 0; i < gates.size(); ++i) {
            if (!gates[i] || gates[i]->cancel() || !gates[i]->giveUp()) continue;
            if (state.alive && state.onResult)
                state.onResult(static_cast<int>(i), recipients[i],
                               DeliveryResult{0, DeliveryOutcome::Unconfirmed,
                                              std::string(kUnconfirmedText)});
        }
        // Each thread sees its gate within a short turn and closes its
        // connection; results taken before the gates closed still come.
        QElapsedTimer closing;
        closing.start();
        deadline.start(kClosingMs);
        while (state.running > 0 && closing.elapsed() < kClosingMs) wait();
    }
    state.listening = false;
}

}  // namespace norvale::delivery
