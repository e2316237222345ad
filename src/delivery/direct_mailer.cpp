#include "delivery/direct_mailer.h"

#include "delivery/dns_message.h"
#include "delivery/dns_mx_client.h"
#include "delivery/smtp_client.h"

#include <QElapsedTimer>

namespace norvale::delivery {

struct DirectMailer::Worker {
    std::unique_ptr<SmtpClient> smtp;
    std::unique_ptr<MxQuery> dns;
    int recipientIndex = -1;
    std::string recipient;
    std::string domain;  // bytes as stored
    bool dnsPhase = false;
    int dnsServerIndex = 0;
    int dnsTries = 0;
    int dnsTryLimit = 0;
    int dnsError = 0;  // of the last answer
    QList<MxQuery::Exchanger> exchangers;  // of the recipient in hand, most preferred first
    int exchanger = 0;                     // the one being talked to
    bool reported = false;                 // the recipient in hand has its result
    std::string lastReply;                 // the server's last line
    // How the most preferred exchanger failed, which is what is reported
    // when the others fail too.
    int firstError = 0;
    std::string firstReply;
    QElapsedTimer lastActivity;
    bool live = true;
};

namespace {

constexpr int kFinishDelayMs = 100;
// How often the watchdog looks at the DNS lookups under way.
constexpr int kWatchdogTickMs = 250;

// A request that fails so (no connection, "try later", silence) could go
// better at another exchanger of the domain; a refusal would not.
bool worthAnotherExchanger(int error) {
    return error == -2 || (error >= 400 && error < 500) || error >= 1000;
}

}  // namespace

QStringList splitListText(const QString& text, QChar separator) {
    QStringList parts;
    QString rest = text;
    while (!rest.isEmpty()) {
        const qsizetype at = rest.indexOf(separator);
        if (at < 0) {
            parts << rest;
            break;
        }
        parts << rest.left(at);
        rest = rest.mid(at + 1).trimmed();
    }
    return parts;
}

DirectMailer::DirectMailer(QueryFactory queries, QObject* parent)
    : QObject(parent), m_queries(std::move(queries)) {
    connect(&m_watchdog, &QTimer::timeout, this, &DirectMailer::watchdog);
    m_finishTimer.setSingleShot(true);
    m_finishTimer.setInterval(kFinishDelayMs);
    connect(&m_finishTimer, &QTimer::timeout, this, [this] {
        m_watchdog.stop();
        if (onFinished) onFinished(m_aborted);
    });
}

DirectMailer::~DirectMailer() {
    // Nothing may call back into an owner that is going away.
    onEMailProcessed = nullptr;
    onFinished = nullptr;
    onGetData = nullptr;
    for (auto& worker : m_workers)
        if (worker) {
            worker->smtp->disconnect(this);
            worker->dns->disconnect(this);
        }
}

void DirectMailer::requireIdle() const {
    if (m_busy) throw DirectMailerError("Component is busy");
}

void DirectMailer::setConnections(int connections) {
    requireIdle();
    m_connections = connections <= 0 ? 1 : connections;
}

void DirectMailer::setTimeOut(int seconds) {
    requireIdle();
    m_timeOut = seconds <= 0 ? 60 : seconds;
}

void DirectMailer::setSmtpTimeouts(const SmtpTimeouts& timeouts) {
    requireIdle();
    m_smtpTimeouts = timeouts;
}

void DirectMailer::setMessage(std::shared_ptr<const PreparedMessage> message) {
    requireIdle();
    m_message = std::move(message);
}

void DirectMailer::setRecipients(const util::RecipientList& recipients) {
    requireIdle();
    m_recipients = recipients;
}


void DirectMailer::setDnsServers(const QString& servers) {
    requireIdle();
    m_dnsServers = servers.trimmed();
}

void DirectMailer::send() {
    if (!m_message || m_message->envelopeFrom().empty())
        throw DirectMailerError("FROM property is empty");
    m_busy = true;
    m_aborted = false;
    m_stopping = false;
    m_watchdog.setInterval(std::min(kWatchdogTickMs, m_timeOut * 1000));
    m_watchdog.start();
    m_activeWorkers = 0;
    m_dnsList = m_dnsServers.isEmpty() ? systemDnsServers(m_resolvConf)
                                       : splitListText(m_dnsServers, u' ');
    if (m_dnsList.isEmpty()) {
        m_busy = false;
        m_watchdog.stop();
        throw DirectMailerError("No DNS SERVER Available");
    }
    m_workers.clear();
    m_nextRecipient = 0;
    const int count = std::min<int>(m_connections, static_cast<int>(m_recipients.size()));
    for (int i = 0; i < count; ++i)
        startWorker();
    for (std::size_t i = 0; i < m_workers.size(); ++i)
        if (m_workers[i] && m_busy) takeNext(*m_workers[i]);
}

void DirectMailer::startWorker() {
    auto worker = std::make_unique<Worker>();
    Worker& w = *worker;
    w.lastActivity.start();
    ++m_activeWorkers;
    w.smtp = std::make_unique<SmtpClient>();
    w.smtp->setPort(m_smtpPort);
    SmtpTimeouts timeouts = m_smtpTimeouts;
    timeouts.connectMs = m_timeOut * 1000;
    w.smtp->setTimeouts(timeouts);
    w.smtp->setSignOn(m_signOn);
    w.smtp->setMessage(m_message);
    connect(w.smtp.get(), &SmtpClient::requestDone, this,
            [this, &w](SmtpClient::Request request, int error) {
                smtpDone(w, static_cast<int>(request), error);
            });
    connect(w.smtp.get(), &SmtpClient::response, this, [this, &w](const QString& line) {
        touch(w);
        w.lastReply = line.toStdString();
    });
    w.dns = m_queries();
    connect(w.dns.get(), &MxQuery::done, this,
            [this, &w](const MxQuery::Answer& answer) { dnsAnswer(w, answer); });
    w.dnsTryLimit = static_cast<int>(m_dnsList.size()) - 1;
    m_workers.push_back(std::move(worker));
}

void DirectMailer::touch(Worker& worker) {
    worker.lastActivity.restart();
}

void DirectMailer::takeNext(Worker& w) {
    // A loop, not a recursion: addresses that fail at once may come in long runs.
    for (;;) {
        if (!w.live) return;
        if (m_stopping || m_nextRecipient >= static_cast<int>(m_recipients.size())) {
            endWorker(w);
            return;
        }
        // Taken and counted in one step: handlers below may run other workers.
        w.recipientIndex = m_nextRecipient++;
        w.recipient = m_recipients[static_cast<std::size_t>(w.recipientIndex)].address;
        w.reported = false;
        w.lastReply.clear();
        if (onGetData) {
            onGetData(w.recipientIndex);
            if (!w.live) return;
            if (m_stopping) {
                // Stopped meanwhile: this recipient's turn never began.
                endWorker(w);
                return;
            }
        }

        const std::size_t at = w.recipient.find('@');
        w.domain = at == std::string::npos ? w.recipient : w.recipient.substr(at + 1);
        if (!w.domain.empty()) break;
        // No domain to look up: no server will ever take this address.
        report(w, -1, DeliveryOutcome::Failed, "the address names no domain");
    }
    w.dnsServerIndex = 0;
    w.dnsTries = 0;
    w.dnsPhase = true;
    w.dns->lookup(m_dnsList.front(), m_dnsPort, w.domain);
}

void DirectMailer::dnsAnswer(Worker& w, const MxQuery::Answer& answer) {
    if (!w.live || !w.dnsPhase) return;
    touch(w);
    w.exchangers.clear();
    w.exchanger = 0;
    w.dnsError = answer.error;
    if (answer.error == 0) {
        if (answer.answerCount == 0)
            // No MX records: the domain is its own mail exchanger.
            w.exchangers.push_back(
                {QString::fromLatin1(w.domain.data(), static_cast<qsizetype>(w.domain.size())), {}});
        else
            w.exchangers = answer.exchangers;
    }
    afterDns(w);
}

void DirectMailer::afterDns(Worker& w) {
    w.dnsPhase = false;
    const bool exceeded = w.dnsTries > w.dnsTryLimit;
    w.dnsTries = 0;
    if (w.exchangers.isEmpty()) {
        if (exceeded) {
            report(w, -9, DeliveryOutcome::Deferred, {});
        } else if (w.dnsError == 0 || w.dnsError == kDnsRcodeNameError) {
            // The name does not exist, or its answer names no usable
            // exchanger (a "no mail" MX among them): asking again won't help.
            report(w, -1, DeliveryOutcome::Failed,
                   w.dnsError == 0 ? "no usable mail exchanger" : "the domain does not exist");
        } else {
            report(w, -1, DeliveryOutcome::Deferred,
                   "the DNS server answered with error " + std::to_string(w.dnsError));
        }
        takeNext(w);
        return;
    }
    connectToExchanger(w);
}

void DirectMailer::connectToExchanger(Worker& w) {
    const MxQuery::Exchanger& mx = w.exchangers[w.exchanger];
    // The exchanger's address from the same answer, so the connection does
    // not depend on another resolver knowing its name.
    w.smtp->setHost(mx.address.isEmpty() ? mx.name : mx.address);
    w.smtp->setRecipient(w.recipient);
    w.lastReply.clear();
    if (!w.smtp->open()) {
        report(w, -3);
        takeNext(w);
    }
}

bool DirectMailer::tryNextExchanger(Worker& w, int error) {
    if (w.exchanger == 0) {
        w.firstError = error;
        w.firstReply = error > 0 && error < 1000 ? w.lastReply : std::string();
    }
    if (w.exchanger + 1 >= w.exchangers.size()) return false;
    w.smtp->abort();
    ++w.exchanger;
    touch(w);
    connectToExchanger(w);
    return true;
}

void DirectMailer::smtpDone(Worker& w, int request, int error) {
    if (!w.live) return;
    touch(w);
    if (w.reported) {
        // The message was taken; whatever QUIT brings ends the conversation.
        w.smtp->abort();
        takeNext(w);
        return;
    }
    if (error != 0) {
        w.smtp->abort();
        reportFailure(w, request, error);
        if (w.live && !w.reported) return;  // on to the next exchanger
        takeNext(w);
        return;
    }
    // A request that cannot start leaves nothing to wait for.
    const auto next = [&](bool started, int failure) {
        if (started) return;
        w.smtp->abort();
        report(w, failure);
        takeNext(w);
    };
    switch (static_cast<SmtpClient::Request>(request)) {
    case SmtpClient::Request::Connect:
        next(w.smtp->mailFrom(), -5);
        break;
    case SmtpClient::Request::MailFrom:
        next(w.smtp->rcptTo(), -4);
        break;
    case SmtpClient::Request::RcptTo:
        next(w.smtp->data(), -7);
        break;
    case SmtpClient::Request::Data:
        // Taken: sent, whether or not the server answers QUIT.
        report(w, 0);
        if (!w.live) return;
        if (!w.smtp->quit()) {
            w.smtp->abort();
            takeNext(w);
        }
        break;
    case SmtpClient::Request::Quit:
        // The server said goodbye; the connection is ours to close.
        w.smtp->abort();
        takeNext(w);
        break;
    case SmtpClient::Request::None:
        break;
    }
}

void DirectMailer::reportFailure(Worker& w, int request, int error) {
    const auto step = static_cast<SmtpClient::Request>(request);
    if (step == SmtpClient::Request::Data && w.smtp->finalReplyMissing()) {
        // The message is out; another exchanger would get a second copy.
        report(w, error, DeliveryOutcome::Unconfirmed, std::string(kUnconfirmedText));
        return;
    }
    if (error >= 500 && error < 600) {
        const bool aboutSender = step == SmtpClient::Request::Connect ||
                                 step == SmtpClient::Request::MailFrom ||
                                 refusesSender(error, w.lastReply);
        if (aboutSender) {
            report(w, error, DeliveryOutcome::Blocked, w.lastReply);
            return;
        }
    }
    if (worthAnotherExchanger(error)) {
        if (tryNextExchanger(w, error)) return;
        reportExhausted(w);
        return;
    }
    report(w, error);
}

void DirectMailer::report(Worker& w, int error) {
    // The server's words, where the code is its reply.
    std::string reply = error > 0 && error < 1000 ? w.lastReply : std::string();
    // Only a refusal (5xx) is final; a code that is no refusal in a place
    // where another was due, a broken connection or silence may go better
    // another time.
    const bool refused = error >= 500 && error < 600;
    report(w, error,
           error == 0 ? DeliveryOutcome::Sent
           : refused  ? DeliveryOutcome::Failed
                      : DeliveryOutcome::Deferred,
           std::move(reply));
}

void DirectMailer::reportExhausted(Worker& w) {
    report(w, w.firstError, DeliveryOutcome::Deferred, w.firstReply);
}

void DirectMailer::report(Worker& w, int error, DeliveryOutcome outcome, std::string reply) {
    if (w.reported) return;
    w.reported = true;
    if (onEMailProcessed) onEMailProcessed(w.recipientIndex, DeliveryResult{error, outcome, std::move(reply)});
}

void DirectMailer::endWorker(Worker& w) {
    if (!w.live) return;
    w.live = false;
    w.dns->abort();
    w.smtp->abort();
    --m_activeWorkers;
    if (m_activeWorkers == 0) {
        m_busy = false;
        m_finishTimer.start();
    }
}

void DirectMailer::watchdog() {
    // The SMTP conversations keep their own deadlines; only the DNS
    // lookups are watched here.
    for (std::size_t i = 0; i < m_workers.size(); ++i) {
        Worker* w = m_workers[i].get();
        if (!w || !w->live || !w->dnsPhase) continue;
        if (static_cast<double>(w->lastActivity.elapsed()) / 1000.0 <= m_timeOut) continue;
        // Each DNS server is asked once, in list order.
        w->dnsServerIndex = (w->dnsServerIndex + 1) % static_cast<int>(m_dnsList.size());
        ++w->dnsTries;
        touch(*w);
        if (w->dnsTries > w->dnsTryLimit) {
            w->dns->abort();
            w->exchangers.clear();
            afterDns(*w);
        } else {
            w->dns->lookup(m_dnsList[w->dnsServerIndex], m_dnsPort, w->domain);
        }
    }
}

void DirectMailer::stop() {
    if (!m_busy) return;
    m_aborted = true;
    m_stopping = true;
    for (auto& worker : m_workers) {
        if (!worker || !worker->live) continue;
        // A worker waiting for DNS has not started a conversation: it ends.
        // One with no recipient in hand, or done with it, ends too.
        if (worker->dnsPhase || worker->reported) endWorker(*worker);
    }
    // With no worker at all (no recipients), nothing else would end the run.
    if (m_activeWorkers == 0) m_busy = false;
}

void DirectMailer::abort() {
    m_aborted = true;
    m_stopping = true;
    // Messages already out with their final dot may have been stored: they
    // are said to be unconfirmed, never left to be sent again.
    std::vector<int> unconfirmed;
    for (auto& worker : m_workers) {
        if (!worker || !worker->live) continue;
        if (!worker->reported && worker->smtp->awaitingFinalReply()) {
            worker->reported = true;
            unconfirmed.push_back(worker->recipientIndex);
        }
        endWorker(*worker);
    }
    m_busy = false;
    for (const int index : unconfirmed)
        if (onEMailProcessed)
            onEMailProcessed(index, DeliveryResult{-2, DeliveryOutcome::Unconfirmed,
                                                   std::string(kUnconfirmedText)});
}

}  // namespace norvale::delivery
