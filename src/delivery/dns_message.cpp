#include "delivery/dns_message.h"

#include "util/bytes.h"

#include <algorithm>
#include <cstdio>

// Wire layout, all integers big-endian (network order):
//
//   header, 12 bytes
//   offset size meaning
//     0     2    id, echoed by the server
//     2     2    flags: QR (bit 15, set in answers), opcode (14..11, 0 =
//                standard query), AA (10), TC (9), RD (8), RA (7), Z (6..4),
//                RCODE (3..0)
//     4     2    question count
//     6     2    answer record count
//     8     2    authority record count
//    10     2    additional record count
//
//   question: name, type (2), class (2)
//   record:   name, type (2), class (2), TTL (4), data length (2), data
//   MX data:  preference (2), exchange name
//   A data:   IPv4 address (4)
//   TXT data: one or more character-strings, each a length byte 0..255
//             and that many bytes
//   CNAME data: the canonical name
//   OPT (EDNS, RFC 6891), in a query's additional section: root name,
//             type 41, the UDP payload size in place of the class, TTL 0
//             (extended RCODE, version, flags), no data
//
//   name: labels, each a length byte 1..63 and that many bytes, ended by a
//   zero byte; or a pointer, two bytes 11pppppp pppppppp, standing for the
//   name found at offset p, which ends the name's bytes in place. The
//   length bytes 01xxxxxx and 10xxxxxx are reserved label types.

namespace norvale::delivery {
namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMaxWireName = 255;  // length bytes and the final zero included
constexpr std::uint16_t kFlagResponse = 0x8000;
constexpr std::uint16_t kFlagAuthoritative = 0x0400;
constexpr std::uint16_t kFlagTruncated = 0x0200;
constexpr std::uint16_t kFlagRecursionDesired = 0x0100;
constexpr std::uint16_t kFlagRecursionAvailable = 0x0080;
constexpr std::uint16_t kTypeOpt = 41;

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// What went wrong and where. `cut` marks a message that simply ended too
// early, which an answer with TC set is allowed to do.
struct Failure {
    std::string what;
    std::size_t offset = 0;
    bool cut = false;
};

// Consumes the packet front to back; every read checks the bytes left and
// records a failure instead of reading past the end.
class Cursor {
public:
    explicit Cursor(std::string_view packet) : m_packet(packet) {}

    std::string_view packet() const { return m_packet; }
    std::size_t position() const { return m_pos; }
    void moveTo(std::size_t pos) { m_pos = pos; }
    std::size_t remaining() const { return m_packet.size() - m_pos; }

    bool readU16(std::uint16_t& v) {
        if (remaining() < 2) return false;
        v = util::getU16BE(at(m_pos));
        m_pos += 2;
        return true;
    }
    bool readU32(std::uint32_t& v) {
        if (remaining() < 4) return false;
        v = util::getU32BE(at(m_pos));
        m_pos += 4;
        return true;
    }
    const unsigned char* at(std::size_t pos) const {
        return reinterpret_cast<const unsigned char*>(m_packet.data()) + pos;
    }

private:
    std::string_view m_packet;
    std::size_t m_pos = 0;
};

enum class NameUse {
    Walk,  // checked, not kept
    Raw,   // kept with its bytes as sent
    Host,  // kept; printable ASCII only, since it becomes a host to connect to
};

// Reads the name starting at `start`. On success `end` is the offset just
// after the name's bytes in place (after its first pointer, or its zero).
// A pointer must lead before the start of the labels read since the last
// jump, so every jump goes strictly backwards and no loop can form.
bool readName(std::string_view packet, std::size_t start, NameUse use, std::string* text,
              std::size_t& end, Failure& failure) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(packet.data());
    const std::size_t size = packet.size();
    std::size_t pos = start;
    std::size_t runStart = start;
    std::size_t wireLength = 0;
    bool jumped = false;
    int jumps = 0;
    if (text) text->clear();
    auto fail = [&failure](const char* what, std::size_t offset, bool cut = false) {
        failure = {what, offset, cut};
        return false;
    };
    for (;;) {
        if (pos >= size) return fail("truncated name", pos, true);
        const unsigned char length = bytes[pos];
        if ((length & 0xC0) == 0xC0) {
            if (size - pos < 2) return fail("truncated name", pos, true);
            const std::size_t target =
                static_cast<std::size_t>(length & 0x3F) << 8 | bytes[pos + 1];
            if (!jumped) {
                end = pos + 2;
                jumped = true;
            }
            if (target >= size) return fail("name pointer out of range", pos);
            if (target > pos) return fail("name pointer forward", pos);
            if (target >= runStart) return fail("name pointer loop", pos);
            if (++jumps > kDnsMaxNameJumps) return fail("too many name pointers", pos);
            pos = runStart = target;
            continue;
        }
        if ((length & 0xC0) != 0) return fail("reserved label type", pos);
        if (length == 0) {
            if (!jumped) end = pos + 1;
            return true;
        }
        wireLength += 1u + length;
        if (wireLength + 1 > kMaxWireName) return fail("name longer than 255 bytes", pos);
        if (size - pos - 1 < length) return fail("truncated name", pos, true);
        if (text) {
            if (!text->empty()) text->push_back('.');
            for (std::size_t i = pos + 1; i <= pos + length; ++i) {
                const unsigned char c = bytes[i];
                if (use == NameUse::Host && (c <= 0x20 || c >= 0x7F || c == '.'))
                    return fail("unusable byte in host name", i);
                text->push_back(static_cast<char>(c));
            }
        }
        pos += 1u + length;
    }
}

class AnswerReader {
public:
    AnswerReader(std::string_view packet, DnsAnswer& answer) : m_cursor(packet), m_answer(answer) {}

    const Failure& failure() const { return m_failure; }

    bool readHeader(std::uint16_t expectedId, std::uint16_t counts[4]) {
        if (m_cursor.remaining() < kHeaderSize) return fail("truncated header", 0, true);
        std::uint16_t flags = 0;
        m_cursor.readU16(m_answer.id);
        m_cursor.readU16(flags);
        for (int i = 0; i < 4; ++i)
            m_cursor.readU16(counts[i]);
        if (m_answer.id != expectedId) {
            char what[64];
            std::snprintf(what, sizeof what, "id %u where %u was asked", unsigned{m_answer.id},
                          unsigned{expectedId});
            return fail(what, 0);
        }
        if (!(flags & kFlagResponse)) return fail("not a response", 2);
        if (const int opcode = (flags >> 11) & 0x0F; opcode != 0) {
            char what[32];
            std::snprintf(what, sizeof what, "opcode %d", opcode);
            return fail(what, 2);
        }
        m_answer.rcode = flags & 0x0F;
        m_answer.authoritative = flags & kFlagAuthoritative;
        m_answer.truncated = flags & kFlagTruncated;
        m_answer.recursionAvailable = flags & kFlagRecursionAvailable;
        return true;
    }

    bool readQuestion(bool first) {
        std::string name;
        if (!readItemName(first ? NameUse::Raw : NameUse::Walk, first ? &name : nullptr))
            return false;
        std::uint16_t type = 0;
        std::uint16_t cls = 0;
        const std::size_t at = m_cursor.position();
        if (!m_cursor.readU16(type) || !m_cursor.readU16(cls))
            return fail("truncated question", at, true);
        if (first) {
            m_answer.questionName = std::move(name);
            m_answer.questionType = type;
            m_answer.questionClass = cls;
        }
        return true;
    }

    enum class Section { Answer, Authority, Additional };

    bool readRecord(Section section) {
        DnsRecord record;
        const bool keepName = section != Section::Authority;
        if (!readItemName(keepName ? NameUse::Raw : NameUse::Walk,
                          keepName ? &record.name : nullptr))
            return false;
        const std::size_t fixedAt = m_cursor.position();
        std::uint16_t dataLength = 0;
        if (!m_cursor.readU16(record.type) || !m_cursor.readU16(record.recordClass) ||
            !m_cursor.readU32(record.ttl) || !m_cursor.readU16(dataLength))
            return fail("truncated record", fixedAt, true);
        const std::size_t dataAt = m_cursor.position();
        if (m_cursor.remaining() < dataLength)
            return fail("record data past the end", fixedAt + 8, true);
        const std::size_t dataEnd = dataAt + dataLength;

        if (section == Section::Answer && record.type == kDnsTypeMx) {
            if (dataLength < 3) return fail("MX data too short", dataAt);
            record.preference = util::getU16BE(m_cursor.at(dataAt));
            std::size_t nameEnd = 0;
            // The exchange's bytes in place must lie inside the record data;
            // pointers may lead anywhere before it.
            if (!readName(m_cursor.packet().substr(0, dataEnd), dataAt + 2, NameUse::Host,
                          &record.exchange, nameEnd, m_failure)) {
                m_failure.cut = false;  // the data length said it was all there
                return false;
            }
            if (nameEnd != dataEnd) return fail("MX data longer than its exchange name", dataAt);
        }
        if (section == Section::Answer && record.type == kDnsTypeTxt) {
            if (dataLength == 0) return fail("TXT data empty", dataAt);
            for (std::size_t at = dataAt; at < dataEnd;) {
                const std::size_t length = *m_cursor.at(at);
                if (dataEnd - at - 1 < length) return fail("TXT string past its record data", at);
                record.strings.emplace_back(m_cursor.packet().substr(at + 1, length));
                at += 1 + length;
            }
        }
        if (section == Section::Answer && record.type == kDnsTypeCname) {
            std::size_t nameEnd = 0;
            // As with an exchange: the name in place lies inside the data.
            if (!readName(m_cursor.packet().substr(0, dataEnd), dataAt, NameUse::Raw,
                          &record.target, nameEnd, m_failure)) {
                m_failure.cut = false;
                return false;
            }
            if (nameEnd != dataEnd) return fail("CNAME data longer than its name", dataAt);
        }
        if (section == Section::Additional && record.type == kDnsTypeA &&
            record.recordClass == kDnsClassIn) {
            if (dataLength != 4) return fail("A record data not 4 bytes", dataAt);
            // The owner is kept as a host only when it could be one, like an
            // exchange name; extra data that could not is left out, not fatal.
            std::string host;
            std::size_t nameEnd = 0;
            Failure unusable;
            if (readName(m_cursor.packet(), m_recordStart, NameUse::Host, &host, nameEnd, unusable))
                m_answer.addresses.push_back({std::move(host), util::getU32BE(m_cursor.at(dataAt))});
        }
        m_cursor.moveTo(dataEnd);
        if (section == Section::Answer) m_answer.records.push_back(std::move(record));
        return true;
    }

private:
    bool readItemName(NameUse use, std::string* text) {
        m_recordStart = m_cursor.position();
        std::size_t end = 0;
        if (!readName(m_cursor.packet(), m_recordStart, use, text, end, m_failure)) return false;
        m_cursor.moveTo(end);
        return true;
    }

    bool fail(std::string what, std::size_t offset, bool cut = false) {
        m_failure = {std::move(what), offset, cut};
        return false;
    }

    Cursor m_cursor;
    DnsAnswer& m_answer;
    Failure m_failure;
    std::size_t m_recordStart = 0;  // where the name of the item in hand begins
};

}  // namespace

namespace {

DnsQuery buildQuestion(std::string_view domain, std::uint16_t type, std::uint16_t id,
                       bool offerLargerAnswers) {
    DnsQuery query;
    if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
    if (domain.empty()) {
        query.error = "DNS query: empty name";
        return query;
    }
    if (domain.size() > kDnsMaxNameLength) {
        query.error = "DNS query: name of " + std::to_string(domain.size()) +
                      " bytes, longer than " + std::to_string(kDnsMaxNameLength);
        return query;
    }
    std::string& out = query.bytes;
    util::appendU16BE(out, id);
    util::appendU16BE(out, kFlagRecursionDesired);
    util::appendU16BE(out, 1);  // one question
    util::appendU16BE(out, 0);
    util::appendU16BE(out, 0);
    util::appendU16BE(out, offerLargerAnswers ? 1 : 0);
    std::size_t labelStart = 0;
    while (labelStart <= domain.size()) {
        std::size_t dot = domain.find('.', labelStart);
        if (dot == std::string_view::npos) dot = domain.size();
        const std::size_t length = dot - labelStart;
        if (length == 0 || length > kDnsMaxLabelLength) {
            query.bytes.clear();
            query.error = length == 0
                              ? "DNS query: empty label at offset " + std::to_string(labelStart)
                              : "DNS query: label of " + std::to_string(length) +
                                    " bytes at offset " + std::to_string(labelStart) +
                                    ", longer than " + std::to_string(kDnsMaxLabelLength);
            return query;
        }
        out.push_back(static_cast<char>(length));
        out.append(domain.substr(labelStart, length));
        labelStart = dot + 1;
    }
    out.push_back('\0');
    util::appendU16BE(out, type);
    util::appendU16BE(out, kDnsClassIn);
    if (offerLargerAnswers) {
        out.push_back('\0');
        util::appendU16BE(out, kTypeOpt);
        util::appendU16BE(out, kDnsEdnsPayloadSize);
        util::appendU16BE(out, 0);  // TTL: extended RCODE and version 0
        util::appendU16BE(out, 0);  // no flags
        util::appendU16BE(out, 0);  // no options
    }
    return query;
}

}  // namespace

DnsQuery buildMxQuery(std::string_view domain, std::uint16_t id) {
    return buildQuestion(domain, kDnsTypeMx, id, false);
}

DnsQuery buildTxtQuery(std::string_view domain, std::uint16_t id) {
    return buildQuestion(domain, kDnsTypeTxt, id, true);
}

DnsQuery buildQuery(std::string_view domain, std::uint16_t type, std::uint16_t id) {
    if (type == kDnsTypeMx) return buildMxQuery(domain, id);
    if (type == kDnsTypeTxt) return buildTxtQuery(domain, id);
    DnsQuery query;
    query.error = "DNS query: type " + std::to_string(type) + " is not one this program asks";
    return query;
}

DnsParseResult parseDnsAnswer(std::string_view packet, std::uint16_t expectedId) {
    DnsParseResult result;
    DnsAnswer& answer = result.answer;
    AnswerReader reader(packet, answer);
    std::uint16_t counts[4] = {};
    bool ok = reader.readHeader(expectedId, counts);
    for (int i = 0; ok && i < counts[0]; ++i)
        ok = reader.readQuestion(i == 0);
    using Section = AnswerReader::Section;
    const Section sections[3] = {Section::Answer, Section::Authority, Section::Additional};
    for (int s = 0; ok && s < 3; ++s)
        for (int i = 0; ok && i < counts[s + 1]; ++i)
            ok = reader.readRecord(sections[s]);
    if (ok) return result;

    const Failure& failure = reader.failure();
    // A server that sets TC may end the message at any point; what arrived
    // whole stands (the record in hand was never appended).
    if (failure.cut && answer.truncated) return result;
    result.error = "DNS answer: " + failure.what + " at offset " + std::to_string(failure.offset);
    result.errorOffset = failure.offset;
    result.answer = DnsAnswer{};
    return result;
}

const DnsRecord* DnsAnswer::firstRecord() const {
    return records.empty() ? nullptr : &records.front();
}

const DnsRecord* DnsAnswer::lowestPreferenceMx() const {
    const DnsRecord* best = nullptr;
    for (const DnsRecord& record : records)
        if (record.type == kDnsTypeMx && (!best || record.preference < best->preference))
            best = &record;
    return best;
}

std::string DnsRecord::text() const {
    std::string joined;
    for (const std::string& piece : strings)
        joined += piece;
    return joined;
}

std::vector<std::string> DnsAnswer::texts(std::string_view name) const {
    std::string_view owner = name;
    // A hostile answer may chain aliases in a loop; the count ends it.
    for (int aliases = 0; aliases < kDnsMaxAliases; ++aliases) {
        const auto alias = std::find_if(records.begin(), records.end(), [&](const DnsRecord& r) {
            return r.type == kDnsTypeCname && r.recordClass == kDnsClassIn &&
                   sameDnsName(r.name, owner);
        });
        if (alias == records.end()) break;
        owner = alias->target;
    }
    std::vector<std::string> found;
    for (const DnsRecord& record : records)
        if (record.type == kDnsTypeTxt && record.recordClass == kDnsClassIn &&
            sameDnsName(record.name, owner))
            found.push_back(record.text());
    return found;
}

std::optional<std::uint32_t> DnsAnswer::addressOf(std::string_view host) const {
    for (const DnsHostAddress& address : addresses)
        if (sameDnsName(address.name, host)) return address.ipv4;
    return std::nullopt;
}

std::vector<std::uint32_t> DnsAnswer::addressesOf(std::string_view host) const {
    std::vector<std::uint32_t> found;
    for (const DnsHostAddress& address : addresses)
        if (sameDnsName(address.name, host)) found.push_back(address.ipv4);
    return found;
}

bool sameDnsName(std::string_view a, std::string_view b) {
    if (!a.empty() && a.back() == '.') a.remove_suffix(1);
    if (!b.empty() && b.back() == '.') b.remove_suffix(1);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

}  // namespace norvale::delivery
