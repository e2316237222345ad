// Sending a mailing through the user's own SMTP server: up to the thread
// limit of workers of a SessionPool, each with one SMTP session that
// carries message after message (the login once, RSET between messages,
// QUIT at the end) and is renewed after `messagesPerSession`. Recipients
// are handed out in list order, at the pace the pacer allows, and every
// result (sent, deferred, failed, blocked or unconfirmed, with the
// server's reply) is reported on the owner's thread.
//
// run() keeps the owner's event loop going until every worker has ended.
// stop() hands out no more recipients; the conversations under way report
// their results, for at most the stop grace time. After that, or at once
// after abandon(), every conversation that has not sent its final dot is
// cancelled (no result: its recipient is still to be sent) and every one
// waiting for the reply to its final dot is reported unconfirmed. Once
// run() has returned, or the sender is destroyed, nothing is reported.
// Owner's thread.
#pragma once

#include "delivery/delivery_result.h"
#include "delivery/pacer.h"
#include "delivery/session_pool.h"
#include "util/recipient_list.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace norvale::delivery {

struct ServerMailing {
    ServerSettings server;
    std::shared_ptr<const PreparedMessage> message;  // To is set per recipient
    AddresseeLookup addressees;  // none: bare addresses, the fields' fallbacks
    int threadLimit = 10;
    int messagesPerSession = 100;
    // How long run() waits after stop() for conversations under way.
    int stopGraceMs = 60000;
    // Spaces the messages when set; it must outlive run().
    Pacer* pacer = nullptr;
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
    SessionPool m_pool;
    QTimer m_grace;  // after stop(): cuts what is still under way
    int m_graceMs = 60000;
    bool m_stopped = false;
};

}  // namespace norvale::delivery
