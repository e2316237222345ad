// What became of one recipient's message, as both delivery paths report
// it: sent (the server took the message), deferred (the server said "try
// later", or could not be reached: the recipient may be tried again),
// failed (refused for good, or an address that can never be delivered),
// unconfirmed (the message went out with its final dot and no answer came:
// the server may well have stored it, so it is never sent again blind) or
// blocked (the server refuses this client or its sender rather than the
// recipient: a settings matter, so the recipient stays to be sent).
//
// Values only; any thread.
#pragma once

#include <string>
#include <string_view>

namespace norvale::delivery {

enum class DeliveryOutcome { Sent, Deferred, Failed, Unconfirmed, Blocked };

struct DeliveryResult {
    // 0 when sent; else the reply code or socket error number, or one of
    // the direct mailer's own codes (below 0).
    int error = 0;
    DeliveryOutcome outcome = DeliveryOutcome::Sent;
    // The server's last reply line, made printable (for a sent message its
    // reply to the final dot), or what failed locally; empty when there is
    // nothing to add to the code.
    std::string reply;
    // A deferral that asks for a slower pace (isThrottling()).
    bool throttled = false;
    // The message, or its attempt, went over TLS.
    bool encrypted = false;
};

inline constexpr std::string_view kUnconfirmedText =
    "The server did not confirm this message; it may have been delivered.";

// The outcome of an SMTP reply code or socket error number: 2xx sent,
// 5xx failed, anything else (4xx, a connection that failed or broke)
// deferred.
inline DeliveryOutcome outcomeOfCode(int code) {
    if (code == 0 || (code >= 200 && code < 300)) return DeliveryOutcome::Sent;
    if (code >= 500 && code < 600) return DeliveryOutcome::Failed;
    return DeliveryOutcome::Deferred;
}

// Whether a 5xx reply to a recipient's command (RCPT TO, DATA, the
// message) refuses the client or the sender rather than the recipient:
// a policy reply (enhanced status 5.7.x) that does not name the recipient,
// or a rejected sender address, which some servers say only at RCPT TO.
// `replyText` is the reply's last line, with or without its code.
bool refusesSender(int code, std::string_view replyText);

// Whether a "try later" reply says the server limits this client's pace
// rather than refusing anything: a 421 (the server closes), or a 450, 451,
// 452 or 454 with enhanced status 4.7.x or that speaks of a rate, too many
// messages or connections, or throttling. Greylisting is not throttling.
bool isThrottling(int code, std::string_view replyText);

}  // namespace norvale::delivery
