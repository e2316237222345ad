// Worker threads that carry messages over SMTP sessions, for both routes.
// Each worker holds at most one SmtpSession and keeps it open from message
// to message (RSET between them, QUIT at the end), as long as its jobs go
// to the same server and the session has carried fewer than
// `messagesPerSession`. A job names the servers to try in turn (one the
// worker's session already talks to first): a message
// deferred by one (not reached, "try later") goes to the next; one refused,
// blocked or unconfirmed does not. A session that breaks before the final
// dot of a message it did not open for hands that message to a new session
// to the same server, once. A session to a server that offers no working
// TLS, when the job allows it, is opened again in clear, once.
//
// The owner's thread feeds the workers: each idle worker asks jobSupply()
// for a job, told which server its open session talks to, and gets one,
// "wait" (asked again after wake() or after another worker's result) or
// "end". Results come back on the owner's thread. stop() gives out no more
// jobs and lets the conversations under way finish; abandon() ends them
// now: before their final dot they are cancelled (no result: the recipient
// is still to be sent), after it their messages are reported unconfirmed.
// onFinished follows once every worker has ended (at once after
// abandon(); cut threads close their connections on their own). Once the
// pool is destroyed or a run has finished, no callback comes.
//
// Owner's thread only, which must run an event loop.
#pragma once

#include "delivery/delivery_result.h"
#include "delivery/smtp_session.h"
#include "util/recipient_list.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvale::delivery {

// A server a job may go to; `name` groups the sessions (the mail
// exchanger's host name, the user's server's host).
struct SessionTarget {
    QString name;
    ServerSettings server;
    // A failed TLS handshake lets the message go in clear instead (a
    // mail exchanger's STARTTLS, as MTAs use it).
    bool clearAfterTlsFailure = false;
};

struct DeliveryJob {
    int index = -1;  // the owner's recipient number
    std::string recipient;
    // The name and merge-field values of the recipient; none: the bare
    // address and the fields' fallbacks.
    std::shared_ptr<const Addressee> addressee;
    std::vector<SessionTarget> targets;  // tried in order
};

// The addressee of a recipient of the list, asked as its message is made.
using AddresseeLookup =
    std::function<std::shared_ptr<const Addressee>(const util::RecipientEntry& recipient)>;

struct JobOutcome {
    DeliveryResult result;   // its reply: what failed, as the session says it
    std::string serverReply;  // the server's own reply line, when one failed
    QString target;          // the name of the server that gave the result
    bool encrypted = false;  // as result.encrypted
    // A failure of the connection: its QAbstractSocket error; else -1.
    int socketError = -1;
};

class SessionPool : public QObject {
    Q_OBJECT
public:
    enum class Supply { Job, Wait, End };

    explicit SessionPool(QObject* parent = nullptr);
    ~SessionPool() override;

    // Starts `workers` threads sending `message`. Each asks jobSupply().
    void start(int workers, std::shared_ptr<const PreparedMessage> message,
               int messagesPerSession);
    // Jobs may be ready now: idle workers ask again.
    void wake();
    void stop();
    void abandon();
    bool running() const;
    bool stopping() const;
    // Workers idle, waiting for a job.
    int idleWorkers() const;
    // The name of the server each worker's session talks to (empty: none),
    // for limits per server.
    int sessionsTo(const QString& name) const;
    // Of the last run: sessions opened (connected and greeted), most
    // threads at once.
    int sessionsOpened() const;
    int peakThreads() const;
    // Threads still running, those of ended runs included.
    int runningThreads() const;

    // `openTarget`: the server of the asking worker's open session, or empty.
    std::function<Supply(const QString& openTarget, DeliveryJob& job)> jobSupply;
    std::function<void(const DeliveryJob& job, const JobOutcome& outcome)> onResult;
    std::function<void()> onFinished;

private:
    struct Shared;
    struct Worker;
    void supply(Worker& worker);
    void supplyIdle();
    void taken(Worker& worker, int generation, bool hasResult, const JobOutcome& outcome,
               const QString& openTarget);
    void workerEnded(Worker& worker, int generation);
    void endWorker(Worker& worker);
    void finishIfDone();

    std::shared_ptr<Shared> m_shared;
    std::vector<std::shared_ptr<Worker>> m_workers;
    int m_generation = 0;
    int m_live = 0;  // workers not yet ended
    bool m_running = false;
    bool m_stopping = false;
    bool m_supplying = false;  // inside jobSupply(): no nested supply
};

}  // namespace norvale::delivery
