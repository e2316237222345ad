// What became of one recipient's message, as both delivery paths report
// it: sent (the server took the message), deferred (the server said "try
// later", or could not be reached: the recipient may be tried again) or
// failed (refused for good, or an address that can never be delivered).
//
// Values only; any thread.
#pragma once

#include <string>

namespace norvale::delivery {

enum class DeliveryOutcome { Sent, Deferred, Failed };

struct DeliveryResult {
    // 0 when sent; else the reply code or socket error number, or one of
    // the direct mailer's own codes (below 0).
    int error = 0;
    DeliveryOutcome outcome = DeliveryOutcome::Sent;
    // The server's last reply line, made printable, or what failed locally;
    // empty when there is nothing to add to the code.
    std::string reply;
};

// The outcome of an SMTP reply code or socket error number: 2xx sent,
// 5xx failed, anything else (4xx, a connection that failed or broke)
// deferred.
inline DeliveryOutcome outcomeOfCode(int code) {
    if (code == 0 || (code >= 200 && code < 300)) return DeliveryOutcome::Sent;
    if (code >= 500 && code < 600) return DeliveryOutcome::Failed;
    return DeliveryOutcome::Deferred;
}

}  // namespace norvale::delivery
