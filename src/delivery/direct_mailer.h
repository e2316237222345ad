// The direct mailer: one message to many recipients, each delivered
// straight to the mail exchanger of its domain. Workers (not threads) run
// side by side on the owner's event loop; each takes the next recipient,
// looks up the domain's mail exchangers, talks SMTP with the most
// preferred one (and with the next when one cannot be reached or answers
// "try later"), reports the result, and takes the next recipient.
//
// Results per recipient (onEMailProcessed), with their outcome: 0 sent,
// as soon as the server took the message (what QUIT brings no longer
// matters); above 0 the failing SMTP reply code or socket error number;
// -1 no usable mail exchanger; -2 a step's time-out passed (the DNS
// answer after the TimeOut preference, the server's replies after the
// waits of SmtpTimeouts); -3 to -7 a step could not start (open, RCPT TO,
// MAIL FROM, QUIT, DATA); -9 no DNS server answered. A message whose
// final dot got no answer is unconfirmed and goes to no other exchanger;
// a server that refuses the sender or this client (5xx to the greeting,
// EHLO or MAIL FROM, or a policy refusal of the sender) reports blocked.
// Each recipient handed out is reported exactly once, unless stop() or
// abort() ends its turn before its final dot.
//
// The owner's callbacks run on its thread and may run the event loop.
// stop() hands out no more recipients, drops the lookups under way and
// lets the conversations under way finish (each bounded by its waits);
// abort() cuts them as well, reporting those past their final dot as
// unconfirmed. Either way onFinished(true) follows once the last worker
// has ended. The destructor silences every callback. Not copyable.
#pragma once

#include "delivery/delivery_result.h"
#include "delivery/mail_message.h"
#include "delivery/smtp_timeouts.h"
#include "util/recipient_list.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvale::delivery {

class DirectMailerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the mailer needs of a DNS query for one domain's mail exchanger.
class MxQuery : public QObject {
    Q_OBJECT
public:
    struct Exchanger {
        QString name;
        QString address;  // its IPv4 address, when the answer carried one
    };
    struct Answer {
        int error = 0;        // 0: an answer came; else its RCODE (3: no such name) or a failure
        int answerCount = 0;  // answer records in it
        // The mail exchangers to try, most preferred first; empty: none usable.
        QList<Exchanger> exchangers;
    };

    using QObject::QObject;
    // Asks `server`:`port` for the MX records of `domain`; done() follows,
    // unless abort() comes first.
    virtual void lookup(const QString& server, quint16 port, const std::string& domain) = 0;
    virtual void abort() = 0;

signals:
    void done(const norvale::delivery::MxQuery::Answer& answer);
};

class DirectMailer : public QObject {
    Q_OBJECT
public:
    using QueryFactory = std::function<std::unique_ptr<MxQuery>()>;

    // `queries` makes the DNS query of each worker.
    explicit DirectMailer(QueryFactory queries, QObject* parent = nullptr);
    ~DirectMailer() override;

    // Setters throw DirectMailerError "Component is busy" during a run.
    void setConnections(int connections);  // 0 or less: 1
    int connections() const { return m_connections; }
    // For a DNS answer and a connection; 0 or less: 60.
    void setTimeOut(int seconds);
    int timeOut() const { return m_timeOut; }
    // The waits for the servers' replies (the connection's is timeOut()).
    void setSmtpTimeouts(const SmtpTimeouts& timeouts);
    void setSignOn(const QString& signOn) { m_signOn = signOn; }
    // What every recipient gets; its return address is the envelope sender.
    void setMessage(std::shared_ptr<const PreparedMessage> message);
    void setRecipients(const util::RecipientList& recipients);
    const util::RecipientList& recipients() const { return m_recipients; }
    // DNS servers separated by blanks; empty: the system's.
    void setDnsServers(const QString& servers);
    void setDnsPort(quint16 port) { m_dnsPort = port; }
    // The SMTP port of the mail exchangers (25).
    void setSmtpPort(quint16 port) { m_smtpPort = port; }
    // Where the system's DNS servers are read ("nameserver" lines).
    void setResolvConf(const QString& path) { m_resolvConf = path; }

    // Starts a run. Throws "FROM property is empty" (no message, or one
    // without a return address) and "No DNS SERVER Available"; the mailer
    // is then idle again.
    void send();
    // Hands out no more recipients; workers waiting for DNS end silently,
    // conversations under way go on to their result.
    void stop();
    // Ends every worker at once, conversations under way silently.
    void abort();
    bool busy() const { return m_busy; }

    // Callbacks of the run.
    std::function<void(int recipientIndex, const DeliveryResult& result)> onEMailProcessed;
    std::function<void(bool aborted)> onFinished;
    // A recipient is taken: its message is about to be made.
    std::function<void(int recipientIndex)> onGetData;

private:
    struct Worker;

    void requireIdle() const;
    void startWorker();
    void takeNext(Worker& worker);
    void dnsAnswer(Worker& worker, const MxQuery::Answer& answer);
    void afterDns(Worker& worker);
    void smtpDone(Worker& worker, int request, int error);
    // The result of a request that failed with `error`.
    void reportFailure(Worker& worker, int request, int error);
    void report(Worker& worker, int error);
    void report(Worker& worker, int error, DeliveryOutcome outcome, std::string reply);
    // After a failure that another exchanger may not have: true when the
    // worker goes on with the next one.
    bool tryNextExchanger(Worker& worker, int error);
    // Every exchanger failed for now: the first one's failure, deferred.
    void reportExhausted(Worker& worker);
    void connectToExchanger(Worker& worker);
    void endWorker(Worker& worker);
    void watchdog();
    void touch(Worker& worker);

    QueryFactory m_queries;
    int m_connections = 1;
    int m_timeOut = 60;
    SmtpTimeouts m_smtpTimeouts;
    QString m_signOn;
    std::shared_ptr<const PreparedMessage> m_message;
    util::RecipientList m_recipients;
    QString m_dnsServers;
    quint16 m_dnsPort = 53;
    quint16 m_smtpPort = 25;
    QString m_resolvConf = QStringLiteral("/etc/resolv.conf");

    bool m_busy = false;
    bool m_aborted = false;
    bool m_stopping = false;  // no more recipients are handed out
    QStringList m_dnsList;
    int m_nextRecipient = 0;
    int m_activeWorkers = 0;
    std::vector<std::unique_ptr<Worker>> m_workers;
    QTimer m_watchdog;
    QTimer m_finishTimer;
};

// Splits a trimmed list text at `separator`; blanks after a separator are
// skipped, so blank-separated lists give no empty entries.
QStringList splitListText(const QString& text, QChar separator);

}  // namespace norvale::delivery
