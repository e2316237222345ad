// The direct mailer's DNS query over the network: an MX lookup with
// DnsMxClient, answered with the exchanger of the lowest preference (RFC
// 5321 asks for the most preferred first, and servers list MX records in
// any order) and its address when the answer carries one.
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
