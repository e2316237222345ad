#include "delivery/direct_mailer.h"

#include "delivery/dns_message.h"
#include "delivery/dns_mx_client.h"

#include <QAbstractSocket>
#include <QElapsedTimer>

#include <algorithm>
#include <cctype>

namespace norvale::delivery {

// A DNS lookup slot: one domain at a time, each DNS server asked in turn.
struct DirectMailer::Lookup {
    std::unique_ptr<MxQuery> query;
    std::string domain;  // empty: free
    int serverIndex = 0;
    int tries = 0;
    QElapsedTimer sinceAsked;
};

// A domain of this run: its lookup under way (recipients waiting for it)
// or its answer.
struct DirectMailer::Domain {
    bool resolved = false;
    std::vector<int> waiting;
    std::vector<SessionTarget> targets;  // empty when resolved: `failure` is every recipient's result
    DeliveryResult failure;
};

namespace {

// How often the watchdog looks at the DNS lookups under way.
constexpr int kWatchdogTickMs = 250;
// How far ahead of the workers a recipient is looked for whose exchanger
// has a free session: far enough to keep sessions busy, bounded so that a
// long queue of one crowded exchanger costs no quadratic time.
constexpr std::size_t kReadyLookAhead = 512;

std::string lowerAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A recipient's result as the direct route reports it: the reply code, or
// the socket failure's number, or -2 for silence, -3 for a connection that
// could not be made ready; the server's reply line, else what failed.
DeliveryResult directResult(const JobOutcome& outcome) {
    DeliveryResult result = outcome.result;
    if (result.outcome == DeliveryOutcome::Sent) return result;
    if (result.outcome == DeliveryOutcome::Unconfirmed) {
        result.reply = std::string(kUnconfirmedText);
        if (result.error == 0) result.error = -2;
        return result;
    }
    if (result.error == 0) {
        if (outcome.socketError == QAbstractSocket::SocketTimeoutError)
            result.error = -2;
        else if (outcome.socketError >= 0)
            result.error = socketErrorNumber(outcome.socketError);
        else
            result.error = -3;
    }
    // The code says what a socket failure was; the server's words, or
    // what failed on the way, say the rest.
    if (!outcome.serverReply.empty())
        result.reply = outcome.serverReply;
    else if (result.error != -3)
        result.reply.clear();
    return result;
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
    m_paceTimer.setSingleShot(true);
    connect(&m_paceTimer, &QTimer::timeout, this, [this] { m_pool.wake(); });
    m_pool.jobSupply = [this](const QString& openTarget, DeliveryJob& job) {
        return supplyJob(openTarget, job);
    };
    m_pool.onResult = [this](const DeliveryJob& job, const JobOutcome& outcome) {
        jobDone(job, outcome);
    };
    m_pool.onFinished = [this] { poolFinished(); };
}

DirectMailer::~DirectMailer() {
    // Nothing may call back into an owner that is going away.
    onEMailProcessed = nullptr;
    onFinished = nullptr;
    onGetData = nullptr;
    m_pool.jobSupply = nullptr;
    m_pool.onResult = nullptr;
    m_pool.onFinished = nullptr;
    for (auto& lookup : m_lookups) lookup->query->disconnect(this);
}

void DirectMailer::requireIdle() const {
    if (m_busy) throw DirectMailerError("Component is busy");
}

void DirectMailer::setConnections(int connections) {
    requireIdle();
    m_connections = connections <= 0 ? 1 : connections;
}

void DirectMailer::setConnectionsPerDomain(int connections) {
    requireIdle();
    m_connectionsPerDomain = connections <= 0 ? 1 : connections;
}

void DirectMailer::setPacer(Pacer* pacer) {
    requireIdle();
    m_pacer = pacer;
}

void DirectMailer::setMessagesPerSession(int messages) {
    requireIdle();
    m_messagesPerSession = std::max(1, messages);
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
    m_dnsList = m_dnsServers.isEmpty() ? systemDnsServers(m_resolvConf)
                                       : splitListText(m_dnsServers, u' ');
    if (m_dnsList.isEmpty()) throw DirectMailerError("No DNS SERVER Available");
    m_busy = true;
    m_aborted = false;
    m_stopping = false;
    m_nextRecipient = 0;
    m_lookupsMade = 0;
    m_domains.clear();
    m_unasked.clear();
    m_ready.clear();
    m_lookups.clear();
    const int workers = std::min<int>(m_connections, static_cast<int>(m_recipients.size()));
    for (int i = 0; i < workers; ++i) {
        auto lookup = std::make_unique<Lookup>();
        Lookup& l = *lookup;
        l.query = m_queries();
        connect(l.query.get(), &MxQuery::done, this,
                [this, &l](const MxQuery::Answer& answer) { dnsAnswer(l, answer); });
        m_lookups.push_back(std::move(lookup));
    }
    m_watchdog.setInterval(std::min(kWatchdogTickMs, m_timeOut * 1000));
    m_watchdog.start();
    // With no recipients no worker starts, and the run lasts until stop().
    if (workers == 0) return;
    m_pool.start(workers, m_message, m_messagesPerSession);
    takeRecipients();
}

DirectMailer::Lookup* DirectMailer::freeLookup() const {
    for (const auto& lookup : m_lookups)
        if (lookup->domain.empty()) return lookup.get();
    return nullptr;
}

void DirectMailer::askUnasked() {
    while (!m_unasked.empty()) {
        Lookup* free = freeLookup();
        if (!free) return;
        startLookup(*free, m_unasked.front());
        m_unasked.pop_front();
    }
}

void DirectMailer::takeRecipients() {
    askUnasked();
    // Looked up ahead of the workers, but not far: a recipient counts as
    // handed out only when a worker takes it.
    while (m_busy && !m_stopping && m_ready.size() < kReadyLookAhead &&
           m_nextRecipient < static_cast<int>(m_recipients.size())) {
        const util::RecipientEntry& entry = m_recipients[static_cast<std::size_t>(m_nextRecipient)];
        const std::size_t at = entry.address.find('@');
        const std::string domain =
            lowerAscii(at == std::string::npos ? entry.address : entry.address.substr(at + 1));
        const auto known = m_domains.find(domain);
        // A new domain waits for a free lookup, and the recipients after it too.
        if (!domain.empty() && known == m_domains.end() && !freeLookup()) break;
        const int index = m_nextRecipient++;
        if (domain.empty()) {
            // No domain to look up: no server will ever take this address.
            reportUnsent(index, DeliveryResult{-1, DeliveryOutcome::Failed, "the address names no domain"});
            continue;
        }
        Domain& d = m_domains[domain];
        if (!d.resolved) {
            d.waiting.push_back(index);
            if (d.waiting.size() == 1) {
                m_unasked.push_back(domain);
                askUnasked();
            }
        } else if (d.targets.empty()) {
            reportUnsent(index, d.failure);
        } else {
            m_ready.push_back(index);
        }
    }
    m_pool.wake();
}

void DirectMailer::startLookup(Lookup& lookup, const std::string& domain) {
    lookup.domain = domain;
    lookup.serverIndex = 0;
    lookup.tries = 0;
    lookup.sinceAsked.start();
    ++m_lookupsMade;
    lookup.query->lookup(m_dnsList.front(), m_dnsPort, domain);
}

void DirectMailer::dnsAnswer(Lookup& lookup, const MxQuery::Answer& answer) {
    if (lookup.domain.empty() || !m_busy) return;
    const std::string domain = std::exchange(lookup.domain, {});
    std::vector<SessionTarget> targets;
    DeliveryResult failure;
    QList<MxQuery::Exchanger> exchangers = answer.exchangers;
    if (answer.error == 0 && answer.answerCount == 0)
        // No MX records: the domain is its own mail exchanger.
        exchangers.push_back({QString::fromLatin1(domain.data(), static_cast<qsizetype>(domain.size())), {}});
    for (const MxQuery::Exchanger& mx : exchangers) {
        SessionTarget target;
        target.name = mx.name;
        target.clearAfterTlsFailure = true;
        ServerSettings& server = target.server;
        server.port = m_smtpPort;
        server.signOn = m_signOn;
        server.verifyCertificate = false;
        server.timeouts = m_smtpTimeouts;
        server.timeouts.connectMs = m_timeOut * 1000;
        // The exchanger's addresses from the same answer, so the connection
        // does not depend on another resolver knowing its name.
        const QStringList hosts = mx.addresses.isEmpty() ? QStringList{mx.name} : mx.addresses;
        for (const QString& host : hosts) {
            server.host = host;
            targets.push_back(target);
        }
    }
    if (targets.empty()) {
        if (answer.error == 0 || answer.error == kDnsRcodeNameError)
            // The name does not exist, or its answer names no usable
            // exchanger (a "no mail" MX among them): asking again won't help.
            failure = {-1, DeliveryOutcome::Failed,
                       answer.error == 0 ? "no usable mail exchanger" : "the domain does not exist"};
        else
            failure = {-1, DeliveryOutcome::Deferred,
                       "the DNS server answered with error " + std::to_string(answer.error)};
    }
    resolved(domain, std::move(targets), std::move(failure));
}

void DirectMailer::resolved(const std::string& domain, std::vector<SessionTarget> targets,
                            DeliveryResult failure) {
    Domain& d = m_domains[domain];
    d.resolved = true;
    d.targets = std::move(targets);
    d.failure = std::move(failure);
    const std::vector<int> waiting = std::exchange(d.waiting, {});
    if (d.targets.empty()) {
        for (const int index : waiting) {
            if (!m_busy || m_stopping) return;
            reportUnsent(index, d.failure);
        }
    } else {
        m_ready.insert(m_ready.end(), waiting.begin(), waiting.end());
    }
    m_pool.wake();
    // The next lookups start from the event loop, not from inside the
    // answer of the one that just ended.
    QMetaObject::invokeMethod(this, [this] { takeRecipients(); }, Qt::QueuedConnection);
}

SessionPool::Supply DirectMailer::supplyJob(const QString& openTarget, DeliveryJob& job) {
    if (m_stopping || !m_busy) return SessionPool::Supply::End;
    if (m_ready.empty()) {
        const bool lookingUp = !m_unasked.empty() ||
                               std::any_of(m_lookups.begin(), m_lookups.end(),
                                           [](const auto& l) { return !l->domain.empty(); });
        const bool more = m_nextRecipient < static_cast<int>(m_recipients.size());
        // The look-ahead ran dry: more are taken, from the event loop.
        if (more && !lookingUp)
            QMetaObject::invokeMethod(this, [this] { takeRecipients(); }, Qt::QueuedConnection);
        return lookingUp || more ? SessionPool::Supply::Wait : SessionPool::Supply::End;
    }
    // The next recipient this worker's session can carry, else the next
    // whose exchanger has a session to spare.
    const auto firstTarget = [this](int index) -> const QString& {
        const std::string& address = m_recipients[static_cast<std::size_t>(index)].address;
        return m_domains[lowerAscii(address.substr(address.find('@') + 1))].targets.front().name;
    };
    const std::size_t scan = std::min(m_ready.size(), kReadyLookAhead);
    std::optional<std::size_t> chosen;
    if (!openTarget.isEmpty())
        for (std::size_t i = 0; i < scan && !chosen; ++i)
            if (firstTarget(m_ready[i]) == openTarget) chosen = i;
    for (std::size_t i = 0; i < scan && !chosen; ++i)
        if (m_pool.sessionsTo(firstTarget(m_ready[i])) < m_connectionsPerDomain) chosen = i;
    if (!chosen) return SessionPool::Supply::Wait;
    if (m_pacer) {
        const qint64 wait = m_pacer->waitMs();
        if (wait < 0) return SessionPool::Supply::End;
        if (wait > 0) {
            if (!m_paceTimer.isActive())
                m_paceTimer.start(static_cast<int>(std::min<qint64>(wait, 1 << 30)));
            return SessionPool::Supply::Wait;
        }
        m_pacer->handedOut();
    }
    job.index = m_ready[*chosen];
    m_ready.erase(m_ready.begin() + static_cast<std::ptrdiff_t>(*chosen));
    if (onGetData) {
        onGetData(job.index);
        // Stopped meanwhile: this recipient's turn never began.
        if (!m_busy || m_stopping) return SessionPool::Supply::End;
    }
    const util::RecipientEntry& entry = m_recipients[static_cast<std::size_t>(job.index)];
    const std::string& address = entry.address;
    job.recipient = address;
    if (m_addressees) job.addressee = m_addressees(entry);
    job.targets = m_domains[lowerAscii(address.substr(address.find('@') + 1))].targets;
    return SessionPool::Supply::Job;
}

void DirectMailer::jobDone(const DeliveryJob& job, const JobOutcome& outcome) {
    if (m_pacer) {
        if (outcome.result.throttled) m_pacer->throttled();
        if (outcome.result.outcome == DeliveryOutcome::Sent) m_pacer->delivered();
    }
    report(job.index, directResult(outcome));
    takeRecipients();
}

void DirectMailer::report(int recipientIndex, const DeliveryResult& result) {
    if (onEMailProcessed) onEMailProcessed(recipientIndex, result);
}

void DirectMailer::reportUnsent(int recipientIndex, const DeliveryResult& result) {
    if (onGetData) {
        onGetData(recipientIndex);
        if (!m_busy || m_stopping) return;
    }
    report(recipientIndex, result);
}

void DirectMailer::dropLookups() {
    m_unasked.clear();
    for (auto& lookup : m_lookups) {
        lookup->query->abort();
        lookup->domain.clear();
    }
    m_watchdog.stop();
}

void DirectMailer::poolFinished() {
    dropLookups();
    m_paceTimer.stop();
    // Recipients taken but never handed to a worker (stopped) end silently.
    m_ready.clear();
    m_busy = false;
    if (onFinished) onFinished(m_aborted);
}

void DirectMailer::watchdog() {
    // The SMTP conversations keep their own deadlines; only the DNS
    // lookups are watched here.
    for (auto& lookup : m_lookups) {
        Lookup& l = *lookup;
        if (l.domain.empty()) continue;
        if (static_cast<double>(l.sinceAsked.elapsed()) / 1000.0 <= m_timeOut) continue;
        // Each DNS server is asked once, in list order.
        l.serverIndex = (l.serverIndex + 1) % static_cast<int>(m_dnsList.size());
        l.sinceAsked.restart();
        if (++l.tries >= m_dnsList.size()) {
            l.query->abort();
            const std::string domain = std::exchange(l.domain, {});
            resolved(domain, {}, DeliveryResult{-9, DeliveryOutcome::Deferred, {}});
        } else {
            l.query->lookup(m_dnsList[l.serverIndex], m_dnsPort, l.domain);
        }
    }
}

void DirectMailer::stop() {
    if (!m_busy) return;
    m_aborted = true;
    m_stopping = true;
    // Lookups under way end: their recipients' conversations never began.
    dropLookups();
    if (!m_pool.running()) {
        m_busy = false;
        return;
    }
    m_pool.stop();
}

void DirectMailer::abort() {
    if (!m_busy) return;
    m_aborted = true;
    m_stopping = true;
    dropLookups();
    // Messages already out with their final dot may have been stored: they
    // are said to be unconfirmed, never left to be sent again.
    m_pool.abandon();
    m_busy = false;
}

}  // namespace norvale::delivery
