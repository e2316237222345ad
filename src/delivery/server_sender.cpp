#include "delivery/server_sender.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <atomic>
#include <thread>

namespace norvale::delivery {

// Shared by the sender and its threads. It lives on the owner's thread and
// is deleted there, after the last thread has let go of it.
struct ServerSender::State : QObject {
    std::atomic<bool> stop{false};
    std::atomic<bool> alive{true};
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::function<void(int, const util::RecipientEntry&)> onSent;
};

namespace {

void deleteOnItsThread(QObject* object) {
    object->deleteLater();
}

}  // namespace

ServerSender::ServerSender(QObject* parent)
    : QObject(parent), m_state(new State, &deleteOnItsThread) {}

ServerSender::~ServerSender() {
    m_state->stop = true;
    m_state->alive = false;
    m_state->onSent = nullptr;
}

void ServerSender::stop() {
    m_state->stop = true;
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
    state.peak = 0;
    state.onSent = onSent;
    const auto wait = [] {
        // Threads that end wake the loop, so this does not spin.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        const int running = ++state.running;
        int peak = state.peak;
        while (running > peak && !state.peak.compare_exchange_weak(peak, running)) {
        }
        std::thread([shared = m_state, entry = recipients[i], index = static_cast<int>(i), mailing] {
            State& s = *shared;
            try {
                SmtpSession session(mailing.server);
                if (!s.stop) {
                    session.connectToServer();
                    if (!s.stop) {
                        MailMessage message = mailing.message;
                        message.headerFrom = mailing.returnAddress;
                        message.headerTo = entry.address;
                        session.sendMessage(mailing.returnAddress, entry.address, message);
                        // Reported on the owner's thread; this thread waits.
                        QMetaObject::invokeMethod(
                            shared.get(),
                            [&s, entry, index] {
                                if (s.alive && s.onSent) s.onSent(index, entry);
                            },
                            Qt::BlockingQueuedConnection);
                    }
                }
            } catch (const std::exception&) {
                // A recipient that fails is left out of the report.
            }
            --s.running;
            QMetaObject::invokeMethod(shared.get(), [] {}, Qt::QueuedConnection);
        }).detach();
        if (onHandedOver) onHandedOver(static_cast<int>(i));
        if (state.stop) return;
        while (state.running > mailing.threadLimit) {
            if (state.stop) return;
            wait();
        }
    }
    while (state.running > 0 && !state.stop)
        wait();
}

}  // namespace norvale::delivery
