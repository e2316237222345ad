/*
 * Checks, before a mailing starts, whether receivers are likely to trust its route, and says why
 * not. routeFindings starts from the return address and rejects a missing or malformed one. It
 * then judges the direct route or SMTP relay and the EHLO name. Unless the domain is a free-mail
 * provider's, it tries the DKIM setup and makes one batch of TXT lookups for SPF, DMARC at the
 * domain and its parents, and the DKIM key. paceFinding adds what the daily and per-minute limits
 * mean for the mailing, and routeCheckStatus reduces the leveled findings to one status.
 */
#include "mailing/route_check.h"

#include "delivery/dkim_signer.h"
#include "delivery/mail_message.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHostInfo>
#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace norvale::mailing {

namespace {

// Mail from these providers' addresses passes SPF, DKIM and DMARC only when
// it leaves through the providers' own servers. "name.*" stands for the
// name under a country's suffix (see isCountrySuffix()).
constexpr std::string_view kFreeMailDomains[] = {
    "gmail.com",  "googlemail.com", "yahoo.*",        "ymail.com",     "rocketmail.com",
    "outlook.*",  "hotmail.*",      "live.*",         "msn.com",       "aol.*",
    "icloud.com", "me.com",         "mac.com",        "gmx.*",         "web.de",
    "mail.ru",    "inbox.ru",       "list.ru",        "bk.ru",         "yandex.*",
    "ya.ru",      "proton.me",      "protonmail.com", "protonmail.ch", "pm.me",
    "zoho.com",   "zohomail.com",   "mail.com",       "fastmail.com",  "tutanota.com",
    "tuta.io",    "hushmail.com",   "t-online.de",    "freenet.de",    "laposte.net",
    "libero.it",  "seznam.cz",      "wp.pl",          "o2.pl",         "interia.pl",
    "qq.com",     "163.com",        "126.com",        "naver.com",     "rediffmail.com",
};

// Names of a local network only, never of a host on the Internet.
constexpr std::string_view kLocalSuffixes[] = {
    "local",    "localdomain", "lan",     "home",      "home.arpa", "internal",
    "intranet", "corp",        "private", "localhost", "invalid",
};

// The places in Preferences that the advice in the findings points to.
constexpr QLatin1String kSendingMethodPlace("Preferences, Sending Method");
constexpr QLatin1String kAuthenticationPlace("Preferences, on the \"Authentication\" page");

// ASCII only, independent of the locale, since DNS names and tags are compared byte by byte.
bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Only A to Z change; other bytes, including those of UTF-8 sequences, are kept as they are.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Empty text is not letters, so "yahoo." alone matches no "yahoo.*" entry.
bool isLetters(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isAsciiLetter);
}

// What "name.*" stands for after "name.": a top-level domain ("com",
// "fr") or a country's second level ("co.uk", "com.br").
bool isCountrySuffix(std::string_view suffix) {
    // Only the first dot splits: "co.uk" and "com.br" pass, "fr" passes, while "example.com"
    // (second level not co or com) and "co.uk.x" (country part "uk.x") fail.
    const std::size_t dot = suffix.find('.');
    if (dot == std::string_view::npos) return isLetters(suffix);
    const std::string_view second = suffix.substr(0, dot);
    const std::string_view country = suffix.substr(dot + 1);
    return (second == "co" || second == "com") && country.size() == 2 && isLetters(country);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Only space, tab, CR and LF count as blanks.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The tags of a DKIM key record or a DMARC record ("v=DKIM1; k=rsa;
// p=..."), names and values without the blanks around them; a piece
// without "=" is left out.
std::vector<std::pair<std::string, std::string>> tagList(std::string_view text) {
    // Example: "v=DKIM1; k=rsa; p=AB" yields (v, DKIM1), (k, rsa), (p, AB). A trailing ";" leaves
    // an empty piece without "=", which is skipped. Blanks inside a value are kept.
    std::vector<std::pair<std::string, std::string>> tags;
    while (!text.empty()) {
        // find() gives npos for the last piece, which the min turns into the text's end; the min
        // of the next line then empties the text and ends the loop.
        const std::size_t end = std::min(text.find(';'), text.size());
        const std::string_view spec = text.substr(0, end);
        if (const std::size_t equals = spec.find('='); equals != std::string_view::npos)
            tags.emplace_back(trimmed(spec.substr(0, equals)), trimmed(spec.substr(equals + 1)));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return tags;
}

// The first tag of that name wins; names compare case-sensitively.
std::optional<std::string> tagValue(const std::vector<std::pair<std::string, std::string>>& tags,
                                    std::string_view name) {
    for (const auto& [tag, value] : tags)
        if (tag == name) return value;
    return std::nullopt;
}

// Used so that a key split or wrapped by blanks in DNS compares equal to the key file's.
std::string withoutBlanks(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (!isBlank(c)) out += c;
    return out;
}

// RFC 7208 4.5: "v=spf1" alone or followed by a space; "v=spf10" is not.
bool isSpfRecord(std::string_view text) {
    // substr copes with text shorter than 6; the lowering accepts "V=SPF1". "v=spf1 -all" passes,
    // "v=spf10" does not, and neither does "v=spf1" followed by a tab.
    return lowerAscii(text.substr(0, 6)) == "v=spf1" && (text.size() == 6 || text[6] == ' ');
}

// RFC 7489 6.4: the first tag is v=DMARC1.
bool isDmarcRecord(std::string_view text) {
    // Both the tag name and the value compare case-sensitively after trimming.
    const auto tags = tagList(text);
    return !tags.empty() && tags.front().first == "v" && tags.front().second == "DMARC1";
}

// A record's text as it may be shown: what a DNS server sent is not to
// reach the terminal as control characters.
QString shown(const std::string& text) {
    // Control and format characters become '?', so a DNS answer cannot move the cursor or recolour
    // the terminal.
    QString out = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char('?');
    return out;
}

QString inQuotes(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString inQuotes(const std::string& text) {
    return inQuotes(shown(text));
}

// Why receivers would distrust `name` in EHLO; empty when it is a
// fully-qualified public host name.
QString greetingConcern(const QString& typed) {
    // A trailing root dot is dropped first, so "mail.example.com." is judged as
    // "mail.example.com".
    QString name = typed.trimmed().toLower();
    if (name.endsWith(QLatin1Char('.'))) name.chop(1);
    if (name.isEmpty()) return QStringLiteral("which is no name at all");
    if (name.startsWith(QLatin1Char('[')) || !QHostAddress(name).isNull())
        return QStringLiteral("an address literal, not a name");
    // "localhost" is caught here already, before the local suffixes are checked.
    if (!name.contains(QLatin1Char('.'))) return QStringLiteral("a name without a domain");
    // Example: "mx.office.lan" gives "a name of the local network only (.lan)".
    for (const std::string_view suffix : kLocalSuffixes) {
        const QString s = QString::fromLatin1(suffix.data(), static_cast<qsizetype>(suffix.size()));
        if (name == s || name.endsWith(QLatin1Char('.') + s))
            return QStringLiteral("a name of the local network only (.%1)").arg(s);
    }
    const QStringList labels = name.split(QLatin1Char('.'));
    for (const QString& label : labels) {
        // Each label must be 1 to 63 ASCII letters, digits or hyphens, and must not start or end
        // with a hyphen; a name in Unicode characters therefore fails.
        const bool wellFormed =
            !label.isEmpty() && label.size() <= 63 && !label.startsWith(QLatin1Char('-')) &&
            !label.endsWith(QLatin1Char('-')) &&
            std::all_of(label.begin(), label.end(), [](QChar c) {
                return c.unicode() < 0x80 && (isAsciiLetter(c.toLatin1()) ||
                                              isAsciiDigit(c.toLatin1()) || c == QLatin1Char('-'));
            });
        if (!wellFormed) return QStringLiteral("not a valid host name");
    }
    // An all-digit last label, as in "host.123", is no top-level domain. Empty labels were already
    // rejected, so all_of does not pass trivially here.
    if (std::all_of(labels.last().begin(), labels.last().end(),
                    [](QChar c) { return isAsciiDigit(c.toLatin1()); }))
        return QStringLiteral("not a valid host name");
    return {};
}

// A TXT record that would authorise the route's servers for the domain.
QString spfSuggestion(const delivery::DeliveryPreferences& preferences, const QString& ehloName,
                      bool ehloTrusted) {
    // On the direct route a trusted EHLO name can be named with a:, otherwise the machine's public
    // address has to be filled in by hand.
    if (preferences.direct)
        return ehloTrusted ? QStringLiteral("v=spf1 mx a:%1 ~all").arg(ehloName.toLower())
                           : QStringLiteral("v=spf1 mx ip4:<this machine's public address> ~all");
    const QString host = preferences.smtpHost.trimmed();
    // With no relay host, only the domain's MX is suggested.
    if (host.isEmpty()) return QStringLiteral("v=spf1 mx ~all");
    const QHostAddress address(host);
    if (address.isNull()) return QStringLiteral("v=spf1 mx a:%1 ~all").arg(host.toLower());
    return QStringLiteral("v=spf1 mx %1:%2 ~all")
        .arg(address.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1String("ip6")
                                                                 : QLatin1String("ip4"),
             host);
}

// Relaxed DMARC alignment, as far as it can be told without the public
// suffix list: the same domain, or one a subdomain of the other.
bool aligned(const std::string& a, const std::string& b) {
    // Example: "mail.example.com" and "example.com" are aligned, while "badexample.com" and
    // "example.com" are not, as the character before the match must be a dot. The siblings
    // "a.example.com" and "b.example.com" count as not aligned.
    auto under = [](const std::string& sub, const std::string& parent) {
        return sub.size() > parent.size() && sub.ends_with(parent) &&
               sub[sub.size() - parent.size() - 1] == '.';
    };
    return a == b || under(a, b) || under(b, a);
}

// DMARC: the policy of the nearest of `domains` (the return address's,
// then its parents) that has one, as RFC 7489 takes the organisational
// domain's when the domain has none; `lookups` are those of _dmarc of each.
RouteFinding dmarcFinding(const std::vector<std::string>& domains,
                          std::span<const TxtLookup> lookups, const QString& domainText) {
    // domains and lookups run in parallel, nearest first. The first lookup without an answer ends
    // the search with a warning, since a parent's policy cannot be trusted to apply then.
    for (std::size_t i = 0; i < domains.size(); ++i) {
        const QString at = shown(domains[i]);
        if (!lookups[i].answered)
            return {FindingLevel::Warning,
                    QStringLiteral("could not check the DMARC policy of %1 (%2)")
                        .arg(at, lookups[i].failure)};
        std::vector<std::string> records;
        std::copy_if(lookups[i].texts.begin(), lookups[i].texts.end(), std::back_inserter(records),
                     isDmarcRecord);
        // Several DMARC records at one level end the search, even if a parent has a single one.
        if (records.size() > 1)
            return {FindingLevel::Warning,
                    QStringLiteral("%1 publishes %2 DMARC records at _dmarc.%1, and receivers then "
                                   "apply none: keep one")
                        .arg(at)
                        .arg(records.size())};
        // Index 0 is the return address's own domain; a later index means a parent's policy covers
        // it.
        if (records.size() == 1 && i == 0)
            return {
                FindingLevel::Ok,
                QStringLiteral("%1 publishes a DMARC policy: %2").arg(at, inQuotes(records[0]))};
        if (records.size() == 1)
            return {FindingLevel::Ok, QStringLiteral("the DMARC policy of %1 covers %2: %3")
                                          .arg(at, domainText, inQuotes(records[0]))};
    }
    // Reached when no level has a record. For "news.example.com" the levels searched are
    // "news.example.com" and "example.com"; the single-label "com" never is.
    return {FindingLevel::Warning,
            QStringLiteral("%1 publishes no DMARC policy, which large receivers expect from bulk "
                           "senders: add a TXT record at _dmarc.%1: %2")
                .arg(domainText, inQuotes(QStringLiteral("v=DMARC1; p=none")))};
}

QString plural(qint64 count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

// "7 minutes", "2 hours 5 minutes", to the nearest minute.
QString durationText(qint64 ms) {
    // Rounds to the nearest minute with at least 1. 90 s gives 2 minutes, 20 s gives 1 minute, and
    // 125 minutes gives "2 hours 5 minutes".
    const qint64 minutes = std::max<qint64>(1, (ms + kMinuteMs / 2) / kMinuteMs);
    if (minutes < 60) return plural(minutes, "minute", "minutes");
    QString text = plural(minutes / 60, "hour", "hours");
    if (minutes % 60 != 0) text += QLatin1Char(' ') + plural(minutes % 60, "minute", "minutes");
    return text;
}

// "14 Dec 09:10" in local time, with the year when it is not this one.
QString momentText(qint64 ms, qint64 nowMs) {
    // Shown in local time with the C locale, so month names are English whatever the system's
    // locale.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms);
    const bool thisYear = at.date().year() == QDateTime::fromMSecsSinceEpoch(nowMs).date().year();
    return QLocale::c().toString(
        at, thisYear ? QStringLiteral("d MMM HH:mm") : QStringLiteral("d MMM yyyy HH:mm"));
}

// Whether the day's budget holds the mailing, and how long its pace makes
// it; none without a log, recipients or limits.
std::optional<RouteFinding> paceFinding(const RouteCheckInputs& inputs) {
    const PaceLimits limits = inputs.limits;
    const int count = inputs.recipientCount;
    // Without a send log, with no recipients, or with neither limit set, nothing is said about
    // pace.
    if (!inputs.log || count <= 0 || (limits.perMinute <= 0 && limits.perDay <= 0))
        return std::nullopt;
    const qint64 now = inputs.nowMs;
    const qint64 finish = paceFinishesAt(limits, *inputs.log, count, now);
    // What is left of the daily limit is counted over the log since now minus kDayMs, a rolling
    // window, clamped at 0.
    const int left =
        limits.perDay > 0 ? std::max(0, limits.perDay - inputs.log->countSince(now - kDayMs)) : 0;
    // Example: limit 500, 480 sent in the window, 50 recipients. That leaves 20, 30 wait, and the
    // text reads "allows 20 more today; the other 30 wait".
    if (limits.perDay > 0 && left < count) {
        const int waiting = count - left;
        QString wait;
        if (left == 0)
            wait = waiting == 1 ? QStringLiteral("it waits")
                                : QStringLiteral("all %1 wait").arg(waiting);
        else
            wait = waiting == 1 ? QStringLiteral("the other one waits")
                                : QStringLiteral("the other %1 wait").arg(waiting);
        return RouteFinding{
            FindingLevel::Warning,
            QStringLiteral("the daily limit of %1 allows %2 today; %3, and the mailing finishes "
                           "about %4")
                .arg(QString::number(limits.perDay),
                     left == 0 ? QStringLiteral("no more") : QStringLiteral("%1 more").arg(left),
                     wait, momentText(finish, now))};
    }
    QStringList parts;
    if (limits.perDay > 0)
        parts << QStringLiteral("the daily limit of %1 allows %2 more today, enough for %3")
                     .arg(limits.perDay)
                     .arg(left)
                     .arg(count == 1 ? QStringLiteral("this one")
                                     : QStringLiteral("these %1").arg(count));
    // The duration is told only when the per-minute limit is set and the finish is at least a
    // minute away.
    if (limits.perMinute > 0 && finish - now >= kMinuteMs)
        parts << (parts.isEmpty() ? QStringLiteral("at %1 a minute the %2 messages take about %3")
                                        .arg(limits.perMinute)
                                        .arg(count)
                                        .arg(durationText(finish - now))
                                  : QStringLiteral("at %1 a minute they take about %2")
                                        .arg(limits.perMinute)
                                        .arg(durationText(finish - now)));
    // With only a per-minute limit and a run shorter than a minute, nothing is worth saying.
    if (parts.isEmpty()) return std::nullopt;
    return RouteFinding{FindingLevel::Ok, parts.join(QStringLiteral("; "))};
}

}  // namespace

// Problem, and any value outside the enum, read as "problem: ".
QString RouteFinding::line() const {
    switch (level) {
        case FindingLevel::Ok:
            return QStringLiteral("ok: ") + text;
        case FindingLevel::Warning:
            return QStringLiteral("warning: ") + text;
        case FindingLevel::Problem:
            break;
    }
    return QStringLiteral("problem: ") + text;
}

// A trailing dot is dropped and case ignored. "yahoo.co.uk" matches "yahoo.*", while
// "yahoo.example.com" does not. Subdomains such as "mail.yahoo.com" match no entry.
bool isFreeMailDomain(std::string_view typed) {
    std::string domain = lowerAscii(typed);
    if (!domain.empty() && domain.back() == '.') domain.pop_back();
    for (const std::string_view entry : kFreeMailDomains) {
        if (entry.ends_with(".*")) {
            const std::string_view name = entry.substr(0, entry.size() - 1);  // "yahoo."
            if (domain.starts_with(name) &&
                isCountrySuffix(std::string_view(domain).substr(name.size())))
                return true;
        } else if (domain == entry) {
            return true;
        }
    }
    return false;
}

// Adds the local domain only to a name without a dot; the result may still be empty or local,
// which greetingConcern then reports.
QString machineHostName() {
    QString name = QHostInfo::localHostName();
    const QString domain = QHostInfo::localDomainName();
    if (!name.contains(QLatin1Char('.')) && !domain.isEmpty()) name += QLatin1Char('.') + domain;
    return name;
}

namespace {

// Every finding but the pace.
std::vector<RouteFinding> routeFindings(const RouteCheckInputs& inputs) {
    // The findings come in a fixed order: route, greeting, SPF, DMARC, DKIM. An early return
    // leaves out the later ones.
    const delivery::DeliveryPreferences& preferences = inputs.preferences;
    std::vector<RouteFinding> findings;
    auto ok = [&](QString text) { findings.push_back({FindingLevel::Ok, std::move(text)}); };
    auto warning = [&](QString text) {
        findings.push_back({FindingLevel::Warning, std::move(text)});
    };
    auto problem = [&](QString text) {
        findings.push_back({FindingLevel::Problem, std::move(text)});
    };

    // The route.
    const std::string address =
        delivery::parseMailbox(preferences.returnEmail.toStdString()).address;
    // The domain is lowercased and loses a trailing dot, so DNS names and the free-mail list
    // compare alike.
    std::string domain = lowerAscii(delivery::domainOf(address));
    if (!domain.empty() && domain.back() == '.') domain.pop_back();
    const QString from = shown(address);
    const QString domainText = shown(domain);
    if (address.empty()) {
        problem(
            QStringLiteral("no return address is set: enter the address replies should reach "
                           "in Preferences, Email Settings"));
        return findings;
    }
    // An address such as "@example.com" has a domain but no local part.
    if (domain.empty() || address.front() == '@') {
        problem(QStringLiteral("the return address %1 is not an e-mail address: correct it in "
                               "Preferences, Email Settings")
                    .arg(inQuotes(from)));
        return findings;
    }
    const bool freeMail = isFreeMailDomain(domain);
    const QString server = preferences.smtpHost.trimmed();
    // A free-mail address on the direct route is a problem; through a relay it is only noted,
    // since the relay has to be the provider's own.
    if (preferences.direct && freeMail) {
        problem(QStringLiteral("the return address %1 is at %2, a free-mail provider whose SPF, "
                               "DKIM and DMARC let its addresses' mail pass only through its own "
                               "servers; receivers refuse or file as spam what the direct route "
                               "sends: send through %2's SMTP server (%3), or use an address at "
                               "your own domain")
                    .arg(from, domainText, kSendingMethodPlace));
    } else if (preferences.direct) {
        ok(QStringLiteral("direct route: releases go from this machine straight to each "
                          "recipient's mail exchanger, from %1")
               .arg(from));
    } else if (server.isEmpty()) {
        problem(QStringLiteral("the sending method is your own SMTP server, but none is set: "
                               "enter it in %1")
                    .arg(kSendingMethodPlace));
    } else if (freeMail) {
        ok(QStringLiteral("releases go through your SMTP server %1; for an address at %2, a "
                          "free-mail provider, that must be %2's own server")
               .arg(server, domainText));
    } else {
        ok(QStringLiteral("releases go through your SMTP server %1, from %2").arg(server, from));
    }

    // The direct route's greeting.
    const QString ehloName =
        inputs.ehloName.trimmed().isEmpty() ? machineHostName() : inputs.ehloName.trimmed();
    const QString concern = greetingConcern(ehloName);
    // The greeting is reported only for the direct route, but concern also decides the SPF
    // suggestion further down.
    if (preferences.direct) {
        if (concern.isEmpty()) {
            ok(QStringLiteral("the direct route greets receivers (EHLO) as %1, a fully-qualified "
                              "name")
                   .arg(ehloName));
        } else {
            warning(QStringLiteral("the direct route greets receivers (EHLO) as %1, %2; receivers "
                                   "distrust a sender without a fully-qualified public host name: "
                                   "send through your provider's SMTP server (%3), or give this "
                                   "machine a public name")
                        .arg(inQuotes(ehloName), concern, kSendingMethodPlace));
        }
    }
    // A free-mail domain's records are the provider's, and right for its servers.
    if (freeMail) return findings;

    // The DKIM key, read as the mailing reads it: a domain alone already
    // asks for signing, and the mailing stops when the key cannot serve.
    const QString dkimDomain = preferences.dkimDomain.trimmed();
    // A signing domain alone already asks for signing, so a missing selector or key file is a
    // problem, not a warning.
    const QString selector = preferences.dkimSelector.trimmed();
    const QString keyFile = preferences.dkimKeyFile.trimmed();
    // signer exists only when the key file loads; only then is the DKIM key looked up and
    // compared.
    std::unique_ptr<delivery::DkimSigner> signer;
    // The setup finding is held back and reported after DMARC, keeping the DKIM findings together.
    std::optional<RouteFinding> dkimSetup;
    if (dkimDomain.isEmpty()) {
        dkimSetup = RouteFinding{
            FindingLevel::Warning,
            QStringLiteral("releases are not DKIM-signed, and receivers trust signed mail more: "
                           "in %1 set the signing domain (%2), a selector (e.g. \"news\") and an "
                           "RSA key file, then publish the TXT record shown there")
                .arg(kAuthenticationPlace, domainText)};
    } else if (selector.isEmpty() || keyFile.isEmpty()) {
        QStringList missing;
        if (selector.isEmpty()) missing << QStringLiteral("the selector");
        if (keyFile.isEmpty()) missing << QStringLiteral("the key file");
        dkimSetup = RouteFinding{
            FindingLevel::Problem,
            QStringLiteral("DKIM signing is set up only in part (%1 missing), and the mailing "
                           "stops on it: complete it in %2, or clear the signing domain")
                .arg(missing.join(QStringLiteral(" and ")), kAuthenticationPlace)};
    } else {
        // A key file that cannot be read or parsed throws DkimError; signer then stays null.
        try {
            signer = std::make_unique<delivery::DkimSigner>(
                dkimDomain.toStdString(), selector.toStdString(), keyFile.toStdString());
        } catch (const delivery::DkimError& e) {
            dkimSetup =
                RouteFinding{FindingLevel::Problem,
                             QStringLiteral("%1; the mailing stops on it: correct it in %2")
                                 .arg(QString::fromStdString(e.what()), kAuthenticationPlace)};
        }
    }

    // All lookups at once: SPF at the domain, DMARC at _dmarc of the
    // domain and of its parents (nearest first), the DKIM key.
    const QByteArray ace = QUrl::toAce(QString::fromStdString(domain));
    // An internationalised domain is queried in its ACE form; when the conversion yields nothing,
    // the domain is used as it stands.
    const std::string queryDomain = ace.isEmpty() ? domain : lowerAscii(ace.toStdString());
    // The lookups are indexed by position: 0 is SPF, 1 to dmarcDomains.size() are DMARC, and the
    // last is the DKIM key when there is a signer. Any change to this list must keep those
    // indexes.
    std::vector<std::string> names{queryDomain};
    std::vector<std::string> dmarcDomains;
    for (std::string_view d = queryDomain; d.find('.') != std::string_view::npos;
         d.remove_prefix(d.find('.') + 1)) {
        dmarcDomains.emplace_back(d);
        names.push_back("_dmarc." + std::string(d));
    }
    if (signer) names.push_back(signer->dnsRecordName());
    const std::vector<TxtLookup> lookups = lookUpTxt(names, inputs.network);

    // SPF.
    const TxtLookup& spf = lookups[0];
    // An unanswered lookup still counts as an existing domain, so DMARC is checked; only a
    // confirmed NXDOMAIN skips it.
    const bool domainExists = !spf.answered || spf.nameExists;
    if (!spf.answered) {
        warning(QStringLiteral("could not check the SPF record of %1 (%2)")
                    .arg(domainText, spf.failure));
    } else if (!spf.nameExists) {
        problem(QStringLiteral("%1 does not exist in DNS (NXDOMAIN), and receivers refuse mail "
                               "from an address at a domain that does not exist: correct the "
                               "return address in Preferences, Email Settings")
                    .arg(domainText));
    } else {
        std::vector<std::string> records;
        // Only TXT records that are SPF records count; other TXT records at the domain are
        // ignored.
        std::copy_if(spf.texts.begin(), spf.texts.end(), std::back_inserter(records), isSpfRecord);
        if (records.empty()) {
            warning(QStringLiteral("%1 publishes no SPF record, so receivers cannot tell which "
                                   "servers may send for it: add a TXT record at %1 such as %2 "
                                   "(or the one your mail provider gives)")
                        .arg(domainText,
                             inQuotes(spfSuggestion(preferences, ehloName, concern.isEmpty()))));
        } else if (records.size() > 1) {
            problem(QStringLiteral("%1 publishes %2 SPF records, which receivers take as an error "
                                   "(RFC 7208 permerror) so that SPF fails: merge them into one "
                                   "TXT record")
                        .arg(domainText)
                        .arg(records.size()));
        } else {
            ok(QStringLiteral("%1 publishes an SPF record: %2")
                   .arg(domainText, inQuotes(records[0])));
        }
    }

    if (domainExists)
        findings.push_back(dmarcFinding(
            dmarcDomains, std::span(lookups).subspan(1, dmarcDomains.size()), domainText));

    // DKIM.
    if (dkimSetup) findings.push_back(*dkimSetup);
    // Because the DKIM key was looked up last, lookups.back() is its answer.
    if (signer) {
        const TxtLookup& lookup = lookups.back();
        const QString name = QString::fromStdString(signer->dnsRecordName());
        const std::string value = signer->dnsRecordValue();
        // The p= value of the record we would publish, blanks removed for comparison.
        const std::string ours = withoutBlanks(tagValue(tagList(value), "p").value_or(""));
        std::vector<std::string> published;
        for (const std::string& text : lookup.texts) {
            const auto tags = tagList(text);
            const auto version = tagValue(tags, "v");
            const auto key = tagValue(tags, "p");
            // A record counts as a DKIM key when it has p= and either no v= or v=DKIM1, compared
            // case-sensitively.
            if (key && (!version || *version == "DKIM1")) published.push_back(withoutBlanks(*key));
        }
        // An unanswered lookup is only a warning, as nothing is known about the published key.
        if (!lookup.answered) {
            warning(QStringLiteral("could not check the DKIM key at %1 (%2)")
                        .arg(name, lookup.failure));
        } else if (published.empty()) {
            problem(QStringLiteral("no DKIM key is published at %1, so receivers cannot verify the "
                                   "signatures: publish this TXT record there: %2")
                        .arg(name, inQuotes(value)));
        } else if (std::find(published.begin(), published.end(), ours) != published.end()) {
            // A match with any of the published keys is enough.
            ok(QStringLiteral("the DKIM key published at %1 matches the key file").arg(name));
        } else if (std::all_of(published.begin(), published.end(),
                               [](const std::string& key) { return key.empty(); })) {
            // The key counts as revoked only when every published p= is empty; a mix with a
            // foreign key falls to the mismatch below.
            problem(QStringLiteral("the DKIM key at %1 is revoked (empty p=), so the signatures "
                                   "fail: publish this TXT record there instead: %2")
                        .arg(name, inQuotes(value)));
        } else {
            problem(QStringLiteral("the DKIM key published at %1 is not the one of the key file "
                                   "%2, so the signatures fail: publish this TXT record there "
                                   "instead: %3")
                        .arg(name, keyFile, inQuotes(value)));
        }
        // The signing domain is compared with the return address's domain as typed, not in its ACE
        // form.
        const std::string signingDomain = lowerAscii(signer->domain());
        if (!aligned(signingDomain, domain))
            warning(QStringLiteral("releases are DKIM-signed for %1 but sent from %2, and DMARC "
                                   "passes only when the two match: set the signing domain to %3 "
                                   "in %4")
                        .arg(shown(signingDomain), from, domainText, kAuthenticationPlace));
    }
    return findings;
}

}  // namespace

std::vector<RouteFinding> checkRoute(const RouteCheckInputs& inputs) {
    // The pace finding comes last, and is added even when routeFindings returned early.
    std::vector<RouteFinding> findings = routeFindings(inputs);
    if (std::optional<RouteFinding> pace = paceFinding(inputs)) findings.push_back(*pace);
    return findings;
}

// The first Problem decides at once; otherwise any Warning outranks Ok, and an empty list is Ok.
int routeCheckStatus(const std::vector<RouteFinding>& findings) {
    int status = kRouteCheckOk;
    for (const RouteFinding& finding : findings) {
        if (finding.level == FindingLevel::Problem) return kRouteCheckProblem;
        if (finding.level == FindingLevel::Warning) status = kRouteCheckWarnings;
    }
    return status;
}

}  // namespace norvale::mailing
