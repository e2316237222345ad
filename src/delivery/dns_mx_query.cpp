#include "delivery/dns_mx_query.h"

#include "delivery/dns_mx_client.h"

namespace norvale::delivery {

DnsMxQuery::DnsMxQuery(QObject* parent)
    : MxQuery(parent), m_client(std::make_unique<DnsMxClient>()) {
    connect(m_client.get(), &DnsMxClient::finished, this, [this](int error) {
        Answer answer;
        answer.error = error;
        if (error == 0) {
            const DnsAnswer& dns = m_client->answer();
            answer.answerCount = static_cast<int>(dns.records.size());
            if (const DnsRecord* mx = dns.lowestPreferenceMx(); mx && !mx->exchange.empty()) {
                answer.exchanger = QString::fromStdString(mx->exchange);
                if (const auto ip = dns.addressOf(mx->exchange))
                    answer.address = QHostAddress(*ip).toString();
            }
        }
        emit done(answer);
    });
}

DnsMxQuery::~DnsMxQuery() = default;

void DnsMxQuery::lookup(const QString& server, quint16 port, const std::string& domain) {
    // A server that cannot be asked stays silent; the watchdog moves on.
    m_client->setServer(QHostAddress(server), port);
    m_client->lookup(domain);
}

void DnsMxQuery::abort() {
    m_client->abort();
}

}  // namespace norvale::delivery
