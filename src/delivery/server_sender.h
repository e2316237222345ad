// Sending a mailing through the user's own SMTP server: up to the thread
// limit of worker threads, each with one SMTP session that carries message
// after message (the login once, RSET between messages, QUIT at the end)
// and is renewed after `messagesPerSession`. Recipients are handed out in
// list order on the owner's thread; every result (sent, deferred, failed,
// blocked or unconfirmed, with the server's reply) is reported there too,
// in the same call that hands the worker its next recipient. A session
// that breaks before a message's final dot hands that message on to a new
// session, once.
//
// The run loop runs on the owner's thread and keeps its event loop going.
// stop() ends the dispatching at once; threads already started but not yet
// connected, or not yet sending, end without a result, and run() waits for
// the conversations under way to report theirs, for at most the stop grace
// time. After that, or at once after abandon(), every conversation that
// has not sent its final dot is cancelled (it sends nothing more and has
// no result: its recipient is still to be sent) and every one waiting for
// the reply to its final dot is reported unconfirmed; run() returns once
// the cancelled threads have closed their connections. Once run() has
// returned, or the sender is destroyed, no thread reports any more.
// Threads are detached and hold the shared state they need.
#pragma once

#include "delivery/delivery_result.h"
#include "delivery/smtp_session.h"
#include "util/recipient_list.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

namespace norvale::delivery {

struct ServerMailing {
    ServerSettings server;
    std::shared_ptr<const PreparedMessage> message;  // To is set per recipient
    int threadLimit = 10;
    int messagesPerSession = 100;
    // How long run() waits after stop() for conversations under way.
    int stopGraceMs = 60000;
};

class ServerSender : public QObject {
    Q_OBJECT
public:
    explicit ServerSender(QObject* parent = nullptr);
    ~ServerSender() override;

    // Dispatches every recipient and waits for the threads. onHandedOver(i)
    // comes as recipient i goes to a worker; onResult(i, ...) when it has a
    // result, which a conversation ended by stop() does not have.
    void run(const util::RecipientList& recipients, const ServerMailing& mailing);
    void stop();
    // Stops, and has run() end the conversations under way now (see above).
    void abandon();
    bool stopped() const;
    int runningThreads() const;
    // The most threads seen running at once in the last run.
    int peakThreads() const;
    // The SMTP sessions the last run opened.
    int sessionsOpened() const;

    std::function<void(int index)> onHandedOver;
    std::function<void(int index, const util::RecipientEntry& entry, const DeliveryResult& result)>
        onResult;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace norvale::delivery
