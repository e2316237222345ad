/*
 * Checks the DNS wire format both ways. One side is the query builders, which must give exact
 * bytes or an error naming an offset in the dotted name. The other is parseDnsAnswer, fed packets
 * that the Packet helper writes byte by byte. Parsed answers are flattened by describe into one
 * line, so each table row states its expectation as text, or as the parser's error with the packet
 * offset where it stopped. The last tests look up addresses and TXT strings in a parsed answer,
 * the latter following CNAME chains.
 */
#include "delivery/dns_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::delivery {
namespace {

// Builds DNS messages byte by byte, big-endian, for the cases below.
class Packet {
public:
    // Appends the low 8 bits of v. u16 and u32 build on it high byte first, so u16(0x1234) appends
    // 0x12 then 0x34.
    Packet& u8(int v) {
        m_bytes.push_back(static_cast<char>(v));
        return *this;
    }
    Packet& u16(int v) { return u8(v >> 8).u8(v & 0xFF); }
    Packet& u32(std::uint32_t v) {
        return u16(static_cast<int>(v >> 16)).u16(static_cast<int>(v & 0xFFFF));
    }
    Packet& bytes(std::string_view raw) {
        m_bytes.append(raw);
        return *this;
    }
    // The labels of a dotted name without the closing zero byte.
    Packet& labels(std::string_view dotted) {
        while (!dotted.empty()) {
            const std::size_t dot = std::min(dotted.find('.'), dotted.size());
            u8(static_cast<int>(dot)).bytes(dotted.substr(0, dot));
            dotted.remove_prefix(std::min(dot + 1, dotted.size()));
        }
        return *this;
    }
    Packet& name(std::string_view dotted) { return labels(dotted).u8(0); }
    // Sets the two top bits that mark a compression pointer, leaving 14 bits for the offset.
    Packet& pointer(int offset) { return u16(0xC000 | offset); }
    // Writes the fixed 12-byte header: id, flags and the four section counts.
    Packet& header(int id, int flags, int questions, int answers, int authority, int additional) {
        return u16(id).u16(flags).u16(questions).u16(answers).u16(authority).u16(additional);
    }
    // type, class IN, TTL 3600, data length
    Packet& fixed(int type, int dataLength) { return u16(type).u16(1).u32(3600).u16(dataLength); }
    // Drops bytes from the end, so a test can give the parser a message that stops partway.
    Packet& cut(std::size_t size) {
        m_bytes.resize(size);
        return *this;
    }

    std::size_t size() const { return m_bytes.size(); }
    // Yields an lvalue, so a temporary Packet can be passed to txt, which takes Packet&.
    Packet& ref() { return *this; }
    // The implicit conversion lets a Packet expression fill a std::string field of a case row
    // directly.
    operator std::string() const { return m_bytes; }

private:
    std::string m_bytes;
};

constexpr int kId = 0x1234;
constexpr int kAnswer = 0x8180;      // QR, RD, RA
constexpr int kAuthAnswer = 0x8580;  // QR, AA, RD, RA
constexpr int kTruncated = 0x8380;   // QR, TC, RD, RA
constexpr int kNameError = 0x8183;   // QR, RD, RA, RCODE 3

// Header with one question "example.test" MX IN at offset 12 (its "test"
// label at 20); the first record starts at offset 30, its data at 42.
Packet withQuestion(int flags, int answers, int authority = 0, int additional = 0) {
    Packet p;
    p.header(kId, flags, 1, answers, authority, additional).name("example.test").u16(15).u16(1);
    return p;
}

// A TXT record of `owner` (a name, or a pointer when empty: to offset 12)
// holding `strings`, each as one character-string.
Packet& txt(Packet& p, std::initializer_list<std::string_view> strings, std::string_view owner = {},
            int recordClass = 1) {
    // The data length counts one length byte per string plus its text, so {"ab", ""} gives 3 + 1 =
    // 4.
    int length = 0;
    for (const std::string_view s : strings)
        length += 1 + static_cast<int>(s.size());
    if (owner.empty()) {
        p.pointer(12);
    } else {
        p.name(owner);
    }
    p.u16(kDnsTypeTxt).u16(recordClass).u32(3600).u16(length);
    for (const std::string_view s : strings)
        p.u8(static_cast<int>(s.size())).bytes(s);
    return p;
}

// An MX record for example.test whose exchange is `label` + example.test.
Packet& mx(Packet& p, int preference, std::string_view label) {
    // The data length is 2 for the preference, 1 for the label's length byte, the label, and 2 for
    // the pointer, so "mx2" gives 8. With the first record's data at 42, its label sits at 44. The
    // next record starts at 50, its data at 62, and its label at 64.
    p.pointer(12).fixed(kDnsTypeMx, 2 + 1 + static_cast<int>(label.size()) + 2).u16(preference);
    return p.labels(label).pointer(12);
}

// Prints the top byte first, so 0x7F000001 gives 127.0.0.1. Shifts bind tighter than &, so each
// part is masked after shifting.
std::string ipv4Text(std::uint32_t a) {
    return std::to_string(a >> 24) + '.' + std::to_string(a >> 16 & 0xFF) + '.' +
           std::to_string(a >> 8 & 0xFF) + '.' + std::to_string(a & 0xFF);
}

// Types without a case here are shown by number only.
std::string recordText(const DnsRecord& r) {
    if (r.type == kDnsTypeMx)
        return r.name + " MX " + std::to_string(r.preference) + ' ' + r.exchange;
    if (r.type == kDnsTypeCname) return r.name + " CNAME " + r.target;
    if (r.type == kDnsTypeTxt) {
        std::string out = r.name + " TXT";
        for (const std::string& s : r.strings)
            out += " \"" + s + '"';
        return out;
    }
    return r.name + " type " + std::to_string(r.type);
}

// The answer in one line, for comparing with a row's expectation.
std::string describe(const DnsAnswer& a) {
    // Also names the record lowestPreferenceMx picks, so that choice is checked in the same
    // string.
    std::string out = "rcode " + std::to_string(a.rcode);
    if (a.truncated) out += " TC";
    out += "; records:";
    for (const DnsRecord& r : a.records)
        out += " [" + recordText(r) + ']';
    const DnsRecord* lowest = a.lowestPreferenceMx();
    out += "; lowest: " + (lowest ? recordText(*lowest) : std::string("none"));
    out += "; addresses:";
    for (const DnsHostAddress& h : a.addresses)
        out += ' ' + h.name + '=' + ipv4Text(h.ipv4);
    return out;
}

// Two MX records, the higher preference first, with compressed names and
// the exchangers' addresses in the additional section, beside an AAAA
// record and an A record of a name that cannot be a host (both left out).
// "mx2" sits at offset 44, "mx1" at 64.
std::string compressedAnswer() {
    // Header counts are 2 answers and 4 additional records. The additional section holds A for mx1
    // via pointer 64, AAAA (type 28) for mx2 via 44, A for mx2, and A for "m x.test", whose space
    // the parser must reject as a host name.
    Packet p = withQuestion(kAuthAnswer, 2, 0, 4);
    mx(p, 20, "mx2");
    mx(p, 10, "mx1");
    p.pointer(64).fixed(kDnsTypeA, 4).u32(0x7F000001);
    p.pointer(44).fixed(28, 16).bytes(std::string(15, '\0')).u8(1);
    p.pointer(44).fixed(kDnsTypeA, 4).u32(0x7F000002);
    p.name("m x.test").fixed(kDnsTypeA, 4).u32(0x0A000001);
    return p;
}

TEST(DnsMessageTest, MxQueryBytes) {
    // The expected query has id 0x1234 and flags 0x0100 (recursion desired), with one question and
    // no other records. After it come the name and type 15, class 1.
    const std::string example =
        std::string("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12) +
        "\x07"
        "example"
        "\x04"
        "test" +
        std::string("\x00\x00\x0f\x00\x01", 5);
    const std::string label63(63, 'a');
    // Three 63-byte labels, one of 61 bytes and three dots make 253 characters. On the wire that
    // becomes 253 + 2 = 255 bytes, the largest allowed.
    const std::string name253 =
        label63 + '.' + label63 + '.' + label63 + '.' + std::string(61, 'b');
    const std::string header(std::string("\xab\xcd\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12));
    const std::string tail("\x00\x00\x0f\x00\x01", 5);
    struct Case {
        const char* name;
        std::string domain;
        std::uint16_t id;
        std::string bytes;
        std::string error;
    };
    // A single final dot is allowed, so "example.test." gives the same bytes. An error yields
    // empty bytes, and its offset is the position in the text where the bad label starts: in
    // "a..b" the empty label starts at 2.
    const Case cases[] = {
        {"known name", "example.test", 0x1234, example, ""},
        {"one final dot", "example.test.", 0x1234, example, ""},
        {"63-byte label", label63 + ".x", 0xABCD, header + "\x3f" + label63 + "\x01x" + tail, ""},
        {"253-byte name", name253, 0xABCD,
         header + "\x3f" + label63 + "\x3f" + label63 + "\x3f" + label63 + "\x3d" +
             std::string(61, 'b') + tail,
         ""},
        {"empty", "", 1, "", "DNS query: empty name"},
        {"root only", ".", 1, "", "DNS query: empty name"},
        {"leading dot", ".example", 1, "", "DNS query: empty label at offset 0"},
        {"two dots", "a..b", 1, "", "DNS query: empty label at offset 2"},
        {"two final dots", "a..", 1, "", "DNS query: empty label at offset 2"},
        {"64-byte label", "x." + std::string(64, 'a'), 1, "",
         "DNS query: label of 64 bytes at offset 2, longer than 63"},
        {"254-byte name", name253 + "b", 1, "", "DNS query: name of 254 bytes, longer than 253"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DnsQuery query = buildMxQuery(c.domain, c.id);
        EXPECT_EQ(query.error, c.error);
        EXPECT_EQ(query.bytes, c.bytes);
    }
}

TEST(DnsMessageTest, QueriesByType) {
    // Only the first 10 header bytes are shared, because the additional count differs: 0 for MX, 1
    // for TXT, which carries the OPT record.
    const std::string header(std::string("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00", 10));
    const std::string name = std::string("\6_dmarc\4acme\4test") + '\0';
    // The root, type OPT, 1232 bytes, extended RCODE and version 0, no
    // flags, no options.
    const std::string opt("\x00\x00\x29\x04\xd0\x00\x00\x00\x00\x00\x00", 11);
    struct Case {
        const char* name;
        std::uint16_t type;
        std::string domain;
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"MX, as buildMxQuery", kDnsTypeMx, "_dmarc.acme.test",
         header + std::string("\x00\x00", 2) + name + std::string("\x00\x0f\x00\x01", 4), ""},
        {"TXT offers larger answers", kDnsTypeTxt, "_dmarc.acme.test.",
         header + std::string("\x00\x01", 2) + name + std::string("\x00\x10\x00\x01", 4) + opt, ""},
        {"TXT refuses what MX refuses", kDnsTypeTxt, "a..b", "",
         "DNS query: empty label at offset 2"},
        {"A", kDnsTypeA, "acme.test", "", "DNS query: type 1 is not one this program asks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DnsQuery query = buildQuery(c.domain, c.type, 0x1234);
        EXPECT_EQ(query.error, c.error);
        EXPECT_EQ(query.bytes, c.bytes);
    }
    // buildQuery with MX or TXT must give the same bytes as the builder for that type.
    EXPECT_EQ(buildQuery("acme.test", kDnsTypeMx, 7).bytes, buildMxQuery("acme.test", 7).bytes);
    EXPECT_EQ(buildQuery("acme.test", kDnsTypeTxt, 7).bytes, buildTxtQuery("acme.test", 7).bytes);
}

TEST(DnsMessageTest, Answers) {
    const std::string mx1 = "example.test MX 10 mx1.example.test";
    const std::string mx2 = "example.test MX 20 mx2.example.test";
    const std::string label63(63, 'a');
    const std::string longHost =
        label63 + '.' + label63 + '.' + label63 + '.' + std::string(61, 'b');
    struct Case {
        const char* name;
        std::string packet;
        std::string want;  // describe() of the answer, or the error
    };
    // When preferences tie, lowestPreferenceMx keeps the first, so mx2 at 5 wins over mx1 at 5.
    // Records in the authority section do not appear among the answer's records.
    const Case cases[] = {
        {"compressed names, higher preference first", compressedAnswer(),
         "rcode 0; records: [" + mx2 + "] [" + mx1 + "]; lowest: " + mx1 +
             "; addresses: mx1.example.test=127.0.0.1 mx2.example.test=127.0.0.2"},
        {"equal preferences: the first one",
         [] {
             Packet p = withQuestion(kAnswer, 3);
             mx(p, 30, "mx3");
             mx(p, 5, "mx2");
             return std::string(mx(p, 5, "mx1"));
         }(),
         "rcode 0; records: [example.test MX 30 mx3.example.test] [example.test MX 5 "
         "mx2.example.test] [example.test MX 5 mx1.example.test]; lowest: example.test MX 5 "
         "mx2.example.test; addresses:"},
        {"no answer records", withQuestion(kAnswer, 0),
         "rcode 0; records:; lowest: none; addresses:"},
        {"name error with the zone's SOA in the authority section",
         [] {
             Packet p = withQuestion(kNameError, 0, 1);
             // The SOA data is 38 bytes. "ns" plus a pointer is 5 bytes, "hostmaster" plus a
             // pointer is 13, and the five 32-bit numbers are 20.
             p.pointer(20).fixed(6, 38).labels("ns").pointer(20).labels("hostmaster").pointer(20);
             return std::string(p.u32(1).u32(2).u32(3).u32(4).u32(5));
         }(),
         "rcode 3; records:; lowest: none; addresses:"},
        {"an alias first, then an MX record",
         [] {
             Packet p = withQuestion(kAnswer, 2);
             // The CNAME data is 8 bytes: a length byte, "alias" and a pointer back to the
             // question name.
             p.pointer(12).fixed(5, 8).labels("alias").pointer(12);
             return std::string(mx(p, 10, "mx1"));
         }(),
         "rcode 0; records: [example.test CNAME alias.example.test] [" + mx1 + "]; lowest: " + mx1 +
             "; addresses:"},
        {"TXT records of several strings, an empty one among them",
         [] {
             Packet p = withQuestion(kAnswer, 2);
             txt(p, {"v=DKIM1; k=rsa; p=MIIB", "", "IjAN"});
             return std::string(txt(p, {"v=spf1 mx ~all"}));
         }(),
         "rcode 0; records: [example.test TXT \"v=DKIM1; k=rsa; p=MIIB\" \"\" \"IjAN\"] "
         "[example.test TXT \"v=spf1 mx ~all\"]; lowest: none; addresses:"},
        {"TXT string of 255 bytes", txt(withQuestion(kAnswer, 1).ref(), {std::string(255, 'k')}),
         "rcode 0; records: [example.test TXT \"" + std::string(255, 'k') +
             "\"]; lowest: none; addresses:"},
        {"TXT with bytes beyond ASCII, kept as sent",
         txt(withQuestion(kAnswer, 1).ref(), {std::string("a\0\xff;\"", 5)}),
         "rcode 0; records: [example.test TXT \"" + std::string("a\0\xff;\"", 5) +
             "\"]; lowest: none; addresses:"},
        {"TC set: a TXT record cut short is left out",
         [] {
             Packet p = withQuestion(kTruncated, 2);
             txt(p, {"v=spf1 -all"});
             txt(p, {"v=DKIM1; p=" + std::string(200, 'A')});
             // Cutting 50 bytes leaves the second TXT record incomplete. TC is set, so the parser
             // drops that record and keeps the first rather than failing.
             return std::string(p.cut(p.size() - 50));
         }(),
         "rcode 0 TC; records: [example.test TXT \"v=spf1 -all\"]; lowest: none; addresses:"},
        {"no-mail exchanger \".\"",
         withQuestion(kAnswer, 1).pointer(12).fixed(kDnsTypeMx, 3).u16(0).u8(0),
         "rcode 0; records: [example.test MX 0 ]; lowest: example.test MX 0 ; addresses:"},
        {"exchange name of 255 bytes on the wire",
         withQuestion(kAnswer, 1).pointer(12).fixed(kDnsTypeMx, 257).u16(1).name(longHost),
         "rcode 0; records: [example.test MX 1 " + longHost + "]; lowest: example.test MX 1 " +
             longHost + "; addresses:"},
        {"TC set: the records that arrived whole stand",
         [] {
             Packet p = withQuestion(kTruncated, 2);
             mx(p, 20, "mx2");
             mx(p, 10, "mx1");
             return std::string(p.cut(p.size() - 3));
         }(),
         "rcode 0 TC; records: [" + mx2 + "]; lowest: " + mx2 + "; addresses:"},

        {"11 bytes", Packet().header(kId, kAnswer, 0, 0, 0, 0).cut(11),
         "DNS answer: truncated header at offset 0"},
        {"another id", Packet().header(kId + 1, kAnswer, 0, 0, 0, 0),
         "DNS answer: id 4661 where 4660 was asked at offset 0"},
        {"a query, not a response", Packet().header(kId, 0x0100, 0, 0, 0, 0),
         "DNS answer: not a response at offset 2"},
        {"opcode 2 (status)", Packet().header(kId, 0x9180, 0, 0, 0, 0),
         "DNS answer: opcode 2 at offset 2"},
        {"cut inside the question name", withQuestion(kAnswer, 0).cut(17),
         "DNS answer: truncated name at offset 12"},
        {"cut inside the question's type", withQuestion(kAnswer, 0).cut(27),
         "DNS answer: truncated question at offset 26"},
        {"cut inside a record's fixed part", withQuestion(kAnswer, 1).pointer(12).u32(0x000F0001),
         "DNS answer: truncated record at offset 32"},
        {"record data past the end",
         withQuestion(kAnswer, 1).pointer(12).fixed(kDnsTypeMx, 8).u16(10).labels("mx1"),
         "DNS answer: record data past the end at offset 40"},
        {"TC set does not excuse a broken name",
         withQuestion(kTruncated, 1).pointer(12).fixed(kDnsTypeMx, 4).u16(10).pointer(44),
         "DNS answer: name pointer loop at offset 44"},
        {"pointer to itself",
         withQuestion(kAnswer, 1).pointer(12).fixed(kDnsTypeMx, 4).u16(10).pointer(44),
         "DNS answer: name pointer loop at offset 44"},
        // The exchange leads back to "a" at 42, whose pointer leads to 42 again.
        {"loop through an earlier name",
         [] {
             Packet p = withQuestion(kAnswer, 2);
             // The type-99 record's data at 42 is label "a" with a pointer at 44 back to 42. The
             // MX record that follows points its exchange at 42, and the loop is reported at 44.
             p.pointer(12).fixed(99, 4).labels("a").pointer(42);
             return std::string(p.pointer(12).fixed(kDnsTypeMx, 4).u16(10).pointer(42));
         }(),
         "DNS answer: name pointer loop at offset 44"},
        {"pointer just past the end",
         withQuestion(kAnswer, 1).pointer(12).fixed(kDnsTypeMx, 4).u16(10).pointer(46),
         "DNS answer: name pointer out of range at offset 44"},
        {"pointer forward",
         Packet().header(kId, kAnswer, 1, 0, 0, 0).pointer(20).u32(0x000F0001).u32(0),
         "DNS answer: name pointer forward at offset 12"},
        // A root name at 42, then 32 pointers each to the one before; the
        // exchange points at the last: 33 jumps, failing at the first.
        {"too many pointers",
         [] {
             Packet p = withQuestion(kAnswer, 2);
             // The 65 data bytes are one root byte at 42 and 32 two-byte pointers, from 43 and
             // then 45 to 105. The expected offset 43 is the last pointer of the chain.
             p.pointer(12).fixed(99, 65).u8(0).pointer(42);
             for (int at = 45; at <= 105; at += 2)
                 p.pointer(at - 2);
             return std::string(p.pointer(12).fixed(kDnsTypeMx, 4).u16(10).pointer(105));
         }(),
         "DNS answer: too many name pointers at offset 43"},
        {"reserved label type", Packet().header(kId, kAnswer, 1, 0, 0, 0).u8(0x41).u32(0),
         "DNS answer: reserved label type at offset 12"},
        {"name of 256 bytes on the wire",
         Packet()
             .header(kId, kAnswer, 1, 0, 0, 0)
             .name(label63 + '.' + label63 + '.' + label63 + '.' + std::string(62, 'b')),
         "DNS answer: name longer than 255 bytes at offset 204"},
        {"control byte in an exchange name",
         withQuestion(kAnswer, 1)
             .pointer(12)
             .fixed(kDnsTypeMx, 8)
             .u16(10)
             .labels("m\nx")
             .pointer(12),
         "DNS answer: unusable byte in host name at offset 46"},
        {"MX data too short", withQuestion(kAnswer, 1).pointer(12).fixed(kDnsTypeMx, 2).u16(10),
         "DNS answer: MX data too short at offset 42"},
        {"MX data longer than its exchange name",
         withQuestion(kAnswer, 1)
             .pointer(12)
             .fixed(kDnsTypeMx, 9)
             .u16(10)
             .labels("mx1")
             .pointer(12)
             .u8(0),
         "DNS answer: MX data longer than its exchange name at offset 42"},
        {"TXT data empty", withQuestion(kAnswer, 1).pointer(12).fixed(kDnsTypeTxt, 0),
         "DNS answer: TXT data empty at offset 42"},
        {"TXT string longer than its record data",
         withQuestion(kAnswer, 1).pointer(12).fixed(kDnsTypeTxt, 4).u8(5).bytes("abc").u16(0),
         "DNS answer: TXT string past its record data at offset 42"},
        {"second TXT string longer than its record data",
         withQuestion(kAnswer, 1)
             .pointer(12)
             .fixed(kDnsTypeTxt, 5)
             .u8(1)
             .bytes("a")
             .u8(3)
             .bytes("xyz"),
         "DNS answer: TXT string past its record data at offset 44"},
        {"CNAME data longer than its name",
         withQuestion(kAnswer, 1)
             .pointer(12)
             .fixed(kDnsTypeCname, 9)
             .labels("alias")
             .pointer(12)
             .u8(0),
         "DNS answer: CNAME data longer than its name at offset 42"},
        {"CNAME name running past its data",
         withQuestion(kAnswer, 1).pointer(12).fixed(kDnsTypeCname, 3).labels("alias").pointer(12),
         "DNS answer: truncated name at offset 42"},
        {"A record of 5 bytes",
         withQuestion(kAnswer, 0, 0, 1).name("mx1.test").fixed(kDnsTypeA, 5).u32(0x7F000001).u8(0),
         "DNS answer: A record data not 4 bytes at offset 50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DnsParseResult result = parseDnsAnswer(c.packet, kId);
        // A successful parse is compared through describe, a failed one through its error text, so
        // one column holds both.
        EXPECT_EQ(result.ok() ? describe(result.answer) : result.error, c.want);
    }
}

TEST(DnsMessageTest, AddressesAreFoundWhateverTheLetterCase) {
    const DnsParseResult result = parseDnsAnswer(compressedAnswer(), kId);
    ASSERT_TRUE(result.ok()) << result.error;
    // Lookup ignores letter case and a final dot. A name without an A record in the answer gives
    // nullopt.
    EXPECT_EQ(result.answer.addressOf("MX1.Example.Test."), 0x7F000001u);
    EXPECT_EQ(result.answer.addressOf("mx2.example.test"), 0x7F000002u);
    EXPECT_EQ(result.answer.addressOf("mx3.example.test"), std::nullopt);
    ASSERT_TRUE(result.answer.questionName);
    EXPECT_EQ(*result.answer.questionName, "example.test");
    EXPECT_EQ(result.answer.questionType, kDnsTypeMx);
}

TEST(DnsMessageTest, TextsOfANameThroughItsAliases) {
    // example.test is an alias of alias.example.test ("alias" at 42),
    // which holds two TXT records, one in upper case; a record of class CH
    // and one of another owner are not its.
    Packet p = withQuestion(kAnswer, 5);
    p.pointer(12).fixed(kDnsTypeCname, 8).labels("alias").pointer(12);
    // Owner pointer 42 is the CNAME's "alias" label, so the owner is alias.example.test. Its two
    // strings are joined into one text, "v=spf1 -all". The data length is 1 + 7 + 1 + 4 = 13.
    p.pointer(42).fixed(kDnsTypeTxt, 13).u8(7).bytes("v=spf1 ").u8(4).bytes("-all");
    txt(p, {"chaos"}, "alias.example.test", 3);
    txt(p, {"other"}, "other.test");
    txt(p, {"second"}, "ALIAS.example.test");
    const DnsParseResult result = parseDnsAnswer(std::string(p), kId);
    ASSERT_TRUE(result.ok()) << result.error;
    const DnsAnswer& answer = result.answer;
    using Texts = std::vector<std::string>;
    // Asking for the alias source or its target gives the same two texts. The class CH record and
    // the other owner's record are left out, and "ALIAS" matches despite its case.
    EXPECT_EQ(answer.texts("Example.Test."), (Texts{"v=spf1 -all", "second"}));
    EXPECT_EQ(answer.texts("alias.example.test"), (Texts{"v=spf1 -all", "second"}));
    EXPECT_EQ(answer.texts("other.test"), Texts{"other"});
    EXPECT_EQ(answer.texts("none.test"), Texts{});

    // A chain n0 -> n1 -> ... -> n9 is followed for kDnsMaxAliases steps
    // only; an alias of itself ends there too.
    static_assert(kDnsMaxAliases == 8);
    Packet chain;
    // Twelve answers: nine CNAMEs, two TXT records and the self alias.
    chain.header(kId, kAnswer, 0, 12, 0, 0);
    for (int i = 0; i < 9; ++i) {
        const std::string from = "n" + std::to_string(i) + ".test";
        const std::string to = "n" + std::to_string(i + 1) + ".test";
        // Each target such as "n1.test" is 7 characters, which on the wire is 7 + 2 = 9 bytes.
        chain.name(from).fixed(kDnsTypeCname, static_cast<int>(to.size()) + 2).name(to);
    }
    txt(chain, {"eighth"}, "n8.test");
    txt(chain, {"ninth"}, "n9.test");
    chain.name("self.test").fixed(kDnsTypeCname, 11).name("self.test");
    const DnsParseResult chained = parseDnsAnswer(std::string(chain), kId);
    ASSERT_TRUE(chained.ok()) << chained.error;
    // From n0, eight steps reach n8, and from n1 they reach n9. Each lookup yields only the text
    // held at the name where the steps ran out.
    EXPECT_EQ(chained.answer.texts("n0.test"), Texts{"eighth"});
    EXPECT_EQ(chained.answer.texts("n1.test"), Texts{"ninth"});
    // self.test has no TXT record, and following its alias to itself finds none either.
    EXPECT_EQ(chained.answer.texts("self.test"), Texts{});
}

}  // namespace
}  // namespace norvale::delivery
