#include "delivery/direct_mailer.h"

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
    QString host;
    QString address;
    QElapsedTimer lastActivity;
    bool live = true;
    std::vector<std::string> lines;  // kept, so its memory serves every recipient
};

namespace {

constexpr int kFinishDelayMs = 100;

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

void DirectMailer::setSubject(const std::string& subject) {
    requireIdle();
    m_subject = subject;
}

void DirectMailer::setRecipients(const util::RecipientList& recipients) {
    requireIdle();
    m_recipients = recipients;
}

void DirectMailer::setBody(const std::vector<std::string>& body) {
    requireIdle();
    m_body = body;
}

void DirectMailer::setDnsServers(const QString& servers) {
    requireIdle();
    m_dnsServers = servers.trimmed();
}

void DirectMailer::send() {
    if (m_from.empty()) throw DirectMailerError("FROM property is empty");
    m_busy = true;
    m_aborted = false;
    m_watchdog.setInterval(m_timeOut * 1000);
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
    std::vector<std::string> lines = m_body;
    splitLongLines(lines);
    m_wireBody = std::make_shared<const WireBody>(lines);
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
    w.smtp->setSignOn(m_signOn);
    w.smtp->setFrom(m_from);
    w.smtp->message().headerFrom = m_headerFrom;
    w.smtp->message().charSet = m_charSet;
    w.smtp->message().type = m_bodyType;
    connect(w.smtp.get(), &SmtpClient::requestDone, this,
            [this, &w](SmtpClient::Request request, int error) {
                smtpDone(w, static_cast<int>(request), error);
            });
    connect(w.smtp.get(), &SmtpClient::response, this, [this, &w] { touch(w); });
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
    if (!w.live) return;
    if (m_nextRecipient >= static_cast<int>(m_recipients.size())) {
        endWorker(w);
        return;
    }
    // Taken and counted in one step: handlers below may run other workers.
    w.recipientIndex = m_nextRecipient++;
    w.recipient = m_recipients[static_cast<std::size_t>(w.recipientIndex)].address;
    std::string headerTo = w.recipient;
    std::string subject = m_subject;
    std::shared_ptr<const WireBody> body = m_wireBody;
    if (onGetData) {
        w.lines = m_body;
        onGetData(w.recipientIndex, headerTo, subject, w.lines);
        if (!w.live) return;
        if (w.lines != m_body) {
            splitLongLines(w.lines);
            body = std::make_shared<const WireBody>(w.lines);
        }
    }
    w.smtp->message().headerTo = headerTo;
    w.smtp->message().subject = subject;
    w.smtp->setWireBody(std::move(body));

    const std::size_t at = w.recipient.find('@');
    w.domain = at == std::string::npos ? w.recipient : w.recipient.substr(at + 1);
    // No domain: nothing happens until the watchdog gives up on it.
    if (w.domain.empty()) return;
    w.dnsServerIndex = 0;
    w.dnsTries = 0;
    w.dnsPhase = true;
    w.dns->lookup(m_dnsList.front(), m_dnsPort, w.domain);
}

void DirectMailer::dnsAnswer(Worker& w, const MxQuery::Answer& answer) {
    if (!w.live || !w.dnsPhase) return;
    touch(w);
    w.host.clear();
    w.address.clear();
    if (answer.error == 0) {
        if (answer.answerCount == 0) {
            w.host = QString::fromLatin1(w.domain.data(), static_cast<qsizetype>(w.domain.size()));
        } else if (!answer.exchanger.isEmpty()) {
            w.host = answer.exchanger;
            w.address = answer.address;
        }
    }
    afterDns(w);
}

void DirectMailer::afterDns(Worker& w) {
    w.dnsPhase = false;
    const bool exceeded = w.dnsTries > w.dnsTryLimit;
    w.dnsTries = 0;
    if (w.host.isEmpty()) {
        report(w, exceeded ? -9 : -1);
        takeNext(w);
        return;
    }
    // The exchanger's address from the same answer, so the connection does
    // not depend on another resolver knowing its name.
    w.smtp->setHost(w.address.isEmpty() ? w.host : w.address);
    w.smtp->setRecipient(w.recipient);
    if (!w.smtp->open()) report(w, -3);
}

void DirectMailer::smtpDone(Worker& w, int request, int error) {
    if (!w.live) return;
    touch(w);
    if (error != 0) {
        report(w, error);
        w.smtp->abort();
        takeNext(w);
        return;
    }
    switch (static_cast<SmtpClient::Request>(request)) {
    case SmtpClient::Request::Connect:
        if (!w.smtp->mailFrom()) report(w, -5);
        break;
    case SmtpClient::Request::MailFrom:
        if (!w.smtp->rcptTo()) report(w, -4);
        break;
    case SmtpClient::Request::RcptTo:
        if (!w.smtp->data()) report(w, -7);
        break;
    case SmtpClient::Request::Data:
        if (!w.smtp->quit()) report(w, -6);
        break;
    case SmtpClient::Request::Quit:
        report(w, 0);
        // The server said goodbye; the connection is ours to close.
        if (w.live) w.smtp->abort();
        takeNext(w);
        break;
    case SmtpClient::Request::None:
        break;
    }
}

void DirectMailer::report(const Worker& w, int error) {
    if (onEMailProcessed) onEMailProcessed(w.recipientIndex, error);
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
    for (std::size_t i = 0; i < m_workers.size(); ++i) {
        Worker* w = m_workers[i].get();
        if (!w || !w->live) continue;
        if (static_cast<double>(w->lastActivity.elapsed()) / 1000.0 <= m_timeOut) continue;
        if (w->dnsPhase) {
            // Each DNS server is asked once, in list order.
            w->dnsServerIndex = (w->dnsServerIndex + 1) % static_cast<int>(m_dnsList.size());
            ++w->dnsTries;
            touch(*w);
            if (w->dnsTries > w->dnsTryLimit) {
                w->dns->abort();
                w->host.clear();
                afterDns(*w);
            } else {
                w->dns->lookup(m_dnsList[w->dnsServerIndex], m_dnsPort, w->domain);
            }
        } else {
            w->smtp->abort();
            touch(*w);
            report(*w, -2);
            takeNext(*w);
        }
    }
}

void DirectMailer::stop() {
    m_aborted = true;
    for (auto& worker : m_workers) {
        if (!worker || !worker->live) continue;
        // A worker waiting for DNS neither sends nor reports any more.
        if (!worker->dnsPhase) report(*worker, -8);
        endWorker(*worker);
    }
    m_busy = false;
}

}  // namespace norvale::delivery
