#include "delivery/dns_mx_query.h"

#include "delivery/dns_mx_client.h"

#include <algorithm>
#include <random>
#include <vector>

namespace norvale::delivery {

DnsMxQuery::DnsMxQuery(QObject* parent)
    : MxQuery(parent), m_client(std::make_unique<DnsMxClient>()) {
    connect(m_client.get(), &DnsMxClient::finished, this, [this](int error) {
        Answer answer;
        answer.error = error;
        if (error == 0) {
            const DnsAnswer& dns = m_client->answer();
            answer.answerCount = static_cast<int>(dns.records.size());
            std::vector<const DnsRecord*> mx;
            for (const DnsRecord& record : dns.records)
                if (record.type == kDnsTypeMx) mx.push_back(&record);
            // Most preferred first; equals in random order, so that a
            // domain's load is spread over them (RFC 5321, 5.1).
            static thread_local std::mt19937 random{std::random_device{}()};
            std::shuffle(mx.begin(), mx.end(), random);
            std::stable_sort(mx.begin(), mx.end(), [](const DnsRecord* a, const DnsRecord* b) {
                return a->preference < b->preference;
            });
            for (const DnsRecord* record : mx) {
                // The "no mail" exchanger "." says the domain takes no mail.
                if (record->exchange.empty()) {
                    answer.exchangers.clear();
                    break;
                }
                Exchanger exchanger{QString::fromStdString(record->exchange), {}};
                for (const std::uint32_t ip : dns.addressesOf(record->exchange))
                    exchanger.addresses << QHostAddress(ip).toString();
                answer.exchangers.push_back(exchanger);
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
