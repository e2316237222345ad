// The direct mailer: one message to many recipients, each delivered
// straight to the mail exchanger of its domain, as an MTA does it. The
// owner's thread takes the recipients in list order and looks up each
// domain's mail exchangers once a run (up to `connections` lookups at a
// time); the workers of a SessionPool (up to `connections` threads) carry
// the messages, a session per exchanger reused for the recipients it
// serves, at most `connectionsPerDomain` sessions to one exchanger. An
// exchanger's addresses are tried in turn, then the next exchanger's, when
// one cannot be reached or answers "try later"; exchangers of equal
// preference come in random order. STARTTLS is used whenever an exchanger
// offers it, its certificate unchecked (as between MTAs); a handshake that
// fails has the message go in clear, once.
//
// Results per recipient (onEMailProcessed), with their outcome: 0 sent,
// as soon as the server took the message; above 0 the failing SMTP reply
// code or socket error number; -1 no usable mail exchanger; -2 a step's
// time-out passed (the DNS answer after the TimeOut preference, the
// server's replies after the waits of SmtpTimeouts); -3 the connection
// could not be made ready (a failed TLS handshake, a garbled greeting);
// -9 no DNS server answered. A message whose final dot got no answer is
// unconfirmed and goes to no other exchanger; a server that refuses the
// sender or this client (5xx to the greeting, EHLO or MAIL FROM, or a
// policy refusal of the sender) reports blocked. Each recipient handed out
// is reported exactly once, unless stop() or abort() ends its turn before
// its final dot.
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
#include "delivery/pacer.h"
#include "delivery/session_pool.h"
#include "delivery/smtp_timeouts.h"
#include "util/recipient_list.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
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
        QStringList addresses;  // its IPv4 addresses, when the answer carried them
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
    // Sessions to one mail exchanger at once; 0 or less: 1.
    void setConnectionsPerDomain(int connections);
    int connectionsPerDomain() const { return m_connectionsPerDomain; }
    // Messages one session carries before it says goodbye (at least 1).
    void setMessagesPerSession(int messages);
    // Spaces the messages when set; it must outlive the run.
    void setPacer(Pacer* pacer);
    // For a DNS answer and a connection; 0 or less: 60.
    void setTimeOut(int seconds);
    int timeOut() const { return m_timeOut; }
    // The waits for the servers' replies (the connection's is timeOut()).
    void setSmtpTimeouts(const SmtpTimeouts& timeouts);
    void setSignOn(const QString& signOn) { m_signOn = signOn; }
    // What every recipient gets; its return address is the envelope sender.
    void setMessage(std::shared_ptr<const PreparedMessage> message);
    void setRecipients(const util::RecipientList& recipients);
    // The names and merge-field values of the recipients; none: bare
    // addresses and the fields' fallbacks.
    void setAddressees(AddresseeLookup addressees) { m_addressees = std::move(addressees); }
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
    // Of the last run: the SMTP sessions opened, the DNS lookups made.
    int sessionsOpened() const { return m_pool.sessionsOpened(); }
    int lookupsMade() const { return m_lookupsMade; }

    // Callbacks of the run.
    std::function<void(int recipientIndex, const DeliveryResult& result)> onEMailProcessed;
    std::function<void(bool aborted)> onFinished;
    // A recipient is taken: its message is about to be made.
    std::function<void(int recipientIndex)> onGetData;

private:
    struct Lookup;
    struct Domain;

    void requireIdle() const;
    // Takes recipients into the run while their domains' lookups can start.
    void takeRecipients();
    Lookup* freeLookup() const;
    // Starts the lookups of the domains waiting for one, while lookups are free.
    void askUnasked();
    void startLookup(Lookup& lookup, const std::string& domain);
    void dnsAnswer(Lookup& lookup, const MxQuery::Answer& answer);
    // The domain's lookup ended: its recipients go to the workers, or
    // have their result.
    void resolved(const std::string& domain, std::vector<SessionTarget> targets,
                  DeliveryResult failure);
    SessionPool::Supply supplyJob(const QString& openTarget, DeliveryJob& job);
    void jobDone(const DeliveryJob& job, const JobOutcome& outcome);
    void report(int recipientIndex, const DeliveryResult& result);
    // The result of a recipient no worker took (no domain, no exchanger).
    void reportUnsent(int recipientIndex, const DeliveryResult& result);
    void dropLookups();
    void poolFinished();
    void watchdog();

    int m_connections = 1;
    int m_connectionsPerDomain = 2;
    int m_messagesPerSession = 100;
    int m_timeOut = 60;
    SmtpTimeouts m_smtpTimeouts;
    QString m_signOn;
    std::shared_ptr<const PreparedMessage> m_message;
    AddresseeLookup m_addressees;
    util::RecipientList m_recipients;
    QString m_dnsServers;
    quint16 m_dnsPort = 53;
    quint16 m_smtpPort = 25;
    QString m_resolvConf = QStringLiteral("/etc/resolv.conf");
    Pacer* m_pacer = nullptr;
    QueryFactory m_queries;

    bool m_busy = false;
    bool m_aborted = false;
    bool m_stopping = false;  // no more recipients are handed out
    QStringList m_dnsList;
    int m_nextRecipient = 0;
    int m_lookupsMade = 0;
    std::vector<std::unique_ptr<Lookup>> m_lookups;
    std::map<std::string, Domain> m_domains;  // by domain, lower case: this run's answers
    std::deque<std::string> m_unasked;        // domains waiting for a free lookup
    std::deque<int> m_ready;                  // recipients whose exchangers are known
    SessionPool m_pool;
    QTimer m_watchdog;
    QTimer m_paceTimer;  // wakes the workers when the pace allows
};

// Splits a trimmed list text at `separator`; blanks after a separator are
// skipped, so blank-separated lists give no empty entries.
QStringList splitListText(const QString& text, QChar separator);

}  // namespace norvale::delivery
