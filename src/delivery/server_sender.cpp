#include "delivery/server_sender.h"

#include <QEventLoop>
#include <QHostInfo>
#include <QMetaObject>

#include <atomic>
#include <memory>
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

// The settings and message of one run, shared read-only by its threads.
struct Run {
    explicit Run(const ServerMailing& mailing)
        : server(mailing.server), returnAddress(mailing.returnAddress), body(mailing.message.body) {
        // Named once for the run, not looked up again by every session.
        if (server.signOn.isEmpty()) server.signOn = QHostInfo::localHostName();
        header.headerFrom = returnAddress;
        header.subject = mailing.message.subject;
        header.charSet = mailing.message.charSet;
        header.type = mailing.message.type;
    }
    ServerSettings server;
    std::string returnAddress;
    MailMessage header;  // without body lines; To is set per recipient
    WireBody body;
};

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
    // Wakes run() should it be waiting.
    QMetaObject::invokeMethod(m_state.get(), [] {}, Qt::QueuedConnection);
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
    // What every thread sends, made once and shared rather than copied.
    const auto run = std::make_shared<const Run>(mailing);
    // Sleeps until an event comes: every thread that ends posts one, and so
    // does stop(). (QCoreApplication::processEvents() with a time limit
    // drops WaitForMoreEvents and would spin a core the threads need.)
    QEventLoop events;
    const auto wait = [&events] { events.processEvents(QEventLoop::WaitForMoreEvents); };
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        const int running = ++state.running;
        int peak = state.peak;
        while (running > peak && !state.peak.compare_exchange_weak(peak, running)) {
        }
        std::thread([shared = m_state, run, entry = recipients[i], index = static_cast<int>(i)] {
            State& s = *shared;
            try {
                SmtpSession session(run->server);
                if (!s.stop) {
                    session.connectToServer();
                    if (!s.stop) {
                        MailMessage message = run->header;
                        message.headerTo = entry.address;
                        session.sendMessage(run->returnAddress, entry.address, message, run->body);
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
