// Sending a mailing through the user's own SMTP server: one worker thread
// per recipient, each with its own session, started in list order with at
// most the thread limit plus one running at a time. Successes are reported
// on the owner's thread while the worker waits; failures are dropped, as
// the mailing shows successes only.
//
// The run loop runs on the owner's thread and keeps its event loop going.
// stop() ends the dispatching at once; threads already started go on but
// stop before connecting or before sending. Once the sender is destroyed,
// no thread reports any more. Threads are detached and hold the shared
// state they need.
#pragma once

#include "delivery/smtp_session.h"
#include "util/recipient_list.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

namespace norvale::delivery {

struct ServerMailing {
    ServerSettings server;
    std::string returnAddress;
    MailMessage message;  // From and To are set per recipient
    int threadLimit = 10;
};

class ServerSender : public QObject {
    Q_OBJECT
public:
    explicit ServerSender(QObject* parent = nullptr);
    ~ServerSender() override;

    // Dispatches every recipient and waits for the threads; returns early
    // when stop() is called. onHandedOver(i) follows the start of the
    // thread for recipient i, whatever becomes of it.
    void run(const util::RecipientList& recipients, const ServerMailing& mailing);
    void stop();
    bool stopped() const;
    int runningThreads() const;
    // The most threads seen running at once in the last run.
    int peakThreads() const;

    std::function<void(int index)> onHandedOver;
    std::function<void(int index, const util::RecipientEntry& entry)> onSent;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace norvale::delivery
