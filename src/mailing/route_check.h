// The route check before a mailing: how receivers will judge mail from the
// return address over the chosen sending method, as findings of one line
// each that say what to do.
//
// - The route: the direct route with a free-mail return address is a
//   problem (the provider's DMARC policy lets only its own servers send
//   for it); a return address that is missing, or a server route without a
//   server, is one too.
// - The direct route's EHLO name: one that is no fully-qualified public
//   host name is a warning.
// - DNS of the return address's domain (skipped for free-mail domains,
//   whose records are the provider's): the SPF record (none: warning;
//   several: problem), the DMARC policy at _dmarc of the domain or of a
//   parent (none: warning), and the DKIM key of the preferences against
//   the one published at its selector (missing or different: problem; DKIM
//   not set up: warning). A domain that does not exist is a problem.
// - The pace, given the limits, the sending log and the mailing's size:
//   a daily budget left that cannot hold the mailing is a warning saying
//   how many go today and when the mailing finishes; otherwise an ok line
//   says what is left of the day's budget and how long a per-minute limit
//   makes a mailing of a minute or more.
//
// A lookup without an answer (a silent or failing DNS server) gives a
// "could not check" warning, never a problem. The TXT lookups go to the
// network's DNS servers (MailingNetwork), all at once, waiting
// reachabilityTimeOutMs per server at most.
//
// QtCore + QtNetwork; checkRoute() waits with a local event loop: call it
// from the thread that owns the event loop.
#pragma once

#include "delivery/delivery_preferences.h"
#include "mailing/mailing_network.h"
#include "mailing/sending_pace.h"

#include <QString>

#include <string_view>
#include <vector>

namespace norvale::mailing {

enum class FindingLevel { Ok, Warning, Problem };

struct RouteFinding {
    FindingLevel level = FindingLevel::Ok;
    QString text;

    // The text after "ok: ", "warning: " or "problem: ".
    QString line() const;
};

struct RouteCheckInputs {
    delivery::DeliveryPreferences preferences;
    MailingNetwork network;
    // The name the direct route gives in EHLO; empty: this machine's.
    QString ehloName;
    // For the pace: the provider's limits, what was sent lately (none: no
    // pace finding), the mailing's recipients, and the time of the check
    // (milliseconds since the epoch).
    PaceLimits limits;
    const SendingLog* log = nullptr;
    int recipientCount = 0;
    qint64 nowMs = 0;
};

// Exit statuses of routeCheckStatus() and `norvale check`.
inline constexpr int kRouteCheckOk = 0;
inline constexpr int kRouteCheckProblem = 1;
inline constexpr int kRouteCheckWarnings = 4;

// The findings in this order: the route, the EHLO name (direct route
// only), SPF, DMARC, DKIM, the pace.
std::vector<RouteFinding> checkRoute(const RouteCheckInputs& inputs);

// kRouteCheckOk when every finding is ok, kRouteCheckProblem when one is a
// problem, else kRouteCheckWarnings.
int routeCheckStatus(const std::vector<RouteFinding>& findings);

// Whether mail from `domain` is the provider's alone to send: a free-mail
// domain of the list (letter case ignored; "yahoo.*" stands for yahoo.com,
// yahoo.fr, yahoo.co.uk, yahoo.com.br and the like).
bool isFreeMailDomain(std::string_view domain);

// This machine's host name, with the local domain when the name has none.
QString machineHostName();

}  // namespace norvale::mailing
