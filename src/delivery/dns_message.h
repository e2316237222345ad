// DNS messages of the MX and TXT lookups (RFC 1035): building the one query
// the program sends and reading the server's answer.
//
// buildMxQuery() and buildTxtQuery() make the bytes of a single recursive
// question. parseDnsAnswer() reads an answer through a bounded cursor: the
// header, the question section, the answer records (each MX with its
// preference and exchange host, each TXT with its character-strings, each
// CNAME with its target), the authority section (walked, not kept) and
// the A records of the additional section, so the exchanger can be reached
// without the system resolver. Compressed names are followed backwards
// only and a bounded number of times; names handed out as hosts hold
// printable ASCII only. Every failure names what went wrong and the byte
// offset, e.g. "DNS answer: name pointer out of range at offset 37".
//
// Plain C++ on byte strings; values only, no shared state, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::delivery {

inline constexpr std::uint16_t kDnsTypeA = 1;
inline constexpr std::uint16_t kDnsTypeCname = 5;
inline constexpr std::uint16_t kDnsTypeMx = 15;
inline constexpr std::uint16_t kDnsTypeTxt = 16;
inline constexpr std::uint16_t kDnsClassIn = 1;
inline constexpr int kDnsRcodeNoError = 0;
inline constexpr int kDnsRcodeNameError = 3;  // NXDOMAIN: the name does not exist
inline constexpr std::size_t kDnsMaxLabelLength = 63;
inline constexpr std::size_t kDnsMaxNameLength = 253;  // as text, without a final dot
inline constexpr int kDnsMaxNameJumps = 32;            // compression pointers per name
// The answer size a TXT question offers to take over UDP (EDNS, RFC 6891):
// a DKIM key of 4096 bits does not fit the plain 512 bytes. 1232 bytes
// pass any path without fragments.
inline constexpr std::uint16_t kDnsEdnsPayloadSize = 1232;
// CNAME records followed from the name asked to the one holding the data.
inline constexpr int kDnsMaxAliases = 8;

struct DnsQuery {
    std::string bytes;  // the datagram; empty when the name was refused
    std::string error;  // "DNS query: ..." when the name was refused

    bool ok() const { return error.empty(); }
};

// One question for the MX records of `domain` (bytes as given, labels
// separated by dots; one final dot is allowed), class IN, recursion
// desired, with `id`. Refuses an empty name, empty labels, labels over 63
// bytes and names over 253 bytes.
DnsQuery buildMxQuery(std::string_view domain, std::uint16_t id);

// The same for the TXT records of `domain`, offering, with an EDNS OPT
// record in the additional section, to take answers of up to
// kDnsEdnsPayloadSize bytes.
DnsQuery buildTxtQuery(std::string_view domain, std::uint16_t id);

// buildMxQuery() or buildTxtQuery() by `type`; any other type is refused.
DnsQuery buildQuery(std::string_view domain, std::uint16_t type, std::uint16_t id);

// One record of the answer section.
struct DnsRecord {
    std::string name;  // owner, dotted, no final dot; bytes as sent
    std::uint16_t type = 0;
    std::uint16_t recordClass = 0;
    std::uint32_t ttl = 0;
    // MX records only.
    std::uint16_t preference = 0;
    std::string exchange;  // empty for the "no mail" exchanger "."
    // TXT records only: the character-strings, bytes as sent (each at most
    // 255 bytes; at least one, perhaps empty).
    std::vector<std::string> strings;
    // CNAME records only: the name this one is an alias of, dotted.
    std::string target;

    // A TXT record's strings joined without separators, as SPF, DKIM and
    // DMARC read a record split into several strings.
    std::string text() const;
};

// An A record of the additional section (one whose owner is not a usable
// host name is left out).
struct DnsHostAddress {
    std::string name;
    std::uint32_t ipv4 = 0;  // 127.0.0.1 is 0x7F000001
};

struct DnsAnswer {
    std::uint16_t id = 0;
    int rcode = kDnsRcodeNoError;
    bool authoritative = false;
    bool truncated = false;  // TC: records that did not fit are missing
    bool recursionAvailable = false;
    // The first entry of the question section, when there is one.
    std::optional<std::string> questionName;
    std::uint16_t questionType = 0;
    std::uint16_t questionClass = 0;
    std::vector<DnsRecord> records;         // the answer section, in order
    std::vector<DnsHostAddress> addresses;  // A/IN of the additional section

    // The first answer record, or null when there is none.
    const DnsRecord* firstRecord() const;
    // The MX record with the lowest preference (the first of equals), or
    // null when the answer holds no MX record.
    const DnsRecord* lowestPreferenceMx() const;
    // The first additional-section address of `host` (letter case ignored).
    std::optional<std::uint32_t> addressOf(std::string_view host) const;
    // Every additional-section address of `host`, in answer order.
    std::vector<std::uint32_t> addressesOf(std::string_view host) const;
    // The text() of each TXT/IN record of `name`, in answer order; when the
    // answer makes `name` an alias (CNAME), those of the name it stands
    // for, followed through at most kDnsMaxAliases aliases.
    std::vector<std::string> texts(std::string_view name) const;
};

struct DnsParseResult {
    DnsAnswer answer;
    std::string error;  // "DNS answer: <what> at offset <n>"; empty on success
    std::size_t errorOffset = 0;

    bool ok() const { return error.empty(); }
};

// Reads `packet` as the answer to the query with `expectedId`. A server's
// error reply (any RCODE) parses fine; only a malformed message, another
// id, or a message that is not a standard query response fails. A message
// with TC set keeps the records that arrived whole. Bytes after the last
// counted record are ignored.
DnsParseResult parseDnsAnswer(std::string_view packet, std::uint16_t expectedId);

// ASCII case-insensitive equality of two names, one final dot ignored.
bool sameDnsName(std::string_view a, std::string_view b);

}  // namespace norvale::delivery
