// The direct mailer's DNS query over the network: an MX lookup with
// DnsMxClient, answered with the exchangers ordered by preference (RFC
// 5321 asks for the most preferred first, and servers list MX records in
// any order), each with its address when the answer carries one. A "no
// mail" exchanger (".", RFC 7505) leaves none.
#pragma once

#include "delivery/direct_mailer.h"

#include <memory>

namespace norvale::delivery {

class DnsMxClient;

class DnsMxQuery : public MxQuery {
    Q_OBJECT
public:
    explicit DnsMxQuery(QObject* parent = nullptr);
    ~DnsMxQuery() override;

    void lookup(const QString& server, quint16 port, const std::string& domain) override;
    void abort() override;

private:
    std::unique_ptr<DnsMxClient> m_client;
};

}  // namespace norvale::delivery
