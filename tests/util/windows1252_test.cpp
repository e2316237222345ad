/*
 * Tests the Windows-1252 helpers: single bytes to code points and back, and whole strings between
 * Windows-1252 and UTF-8. The tests cover a round trip of all 256 bytes, a table of named
 * mappings, code points that have no byte, and malformed UTF-8. Each bad sequence must turn into
 * one question mark.
 */
#include "util/windows1252.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace norvale::util {
namespace {

using namespace std::string_view_literals;

// A duplicate code point makes the set insert fail, so the loop proves the mapping is one-to-one
// over all 256 bytes. The last check converts all the bytes joined together, so neighbouring bytes
// cannot disturb one another.
TEST(Windows1252Test, EveryByteRoundTrips) {
    std::string all;
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const std::string one(1, static_cast<char>(byte));
        const char32_t cp = windows1252ToCodePoint(byte);
        EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " shares its code point";
        EXPECT_EQ(codePointToWindows1252(cp), b) << "byte " << b;
        EXPECT_EQ(utf8ToWindows1252(windows1252ToUtf8(one)), one) << "byte " << b;
        all += one;
    }
    EXPECT_EQ(utf8ToWindows1252(windows1252ToUtf8(all)), all);
}

TEST(Windows1252Test, SpecificMappings) {
    struct Case {
        const char* name;
        unsigned char byte;
        char32_t codePoint;
        std::string_view utf8;
    };
    // Each row is checked in four directions: byte to code point, code point to byte, byte to
    // UTF-8 and UTF-8 to byte. Bytes 0x81 and 0x9D map to the code point of the same value.
    const Case cases[] = {
        {"ASCII", 0x41, U'A', "A"},
        {"NUL", 0x00, 0x0000, "\0"sv},
        {"euro sign", 0x80, 0x20AC, "\xE2\x82\xAC"},
        {"undefined 81 keeps its value", 0x81, 0x0081, "\xC2\x81"},
        {"undefined 9D keeps its value", 0x9D, 0x009D, "\xC2\x9D"},
        {"left double quote", 0x93, 0x201C, "\xE2\x80\x9C"},
        {"trade mark", 0x99, 0x2122, "\xE2\x84\xA2"},
        {"Y with diaeresis", 0x9F, 0x0178, "\xC5\xB8"},
        {"no-break space", 0xA0, 0x00A0, "\xC2\xA0"},
        {"e acute", 0xE9, 0x00E9, "\xC3\xA9"},
        {"y with diaeresis", 0xFF, 0x00FF, "\xC3\xBF"},
    };
    for (const Case& c : cases) {
        const std::string byte(1, static_cast<char>(c.byte));
        EXPECT_EQ(windows1252ToCodePoint(c.byte), c.codePoint) << c.name;
        EXPECT_EQ(codePointToWindows1252(c.codePoint), c.byte) << c.name;
        EXPECT_EQ(windows1252ToUtf8(byte), c.utf8) << c.name;
        EXPECT_EQ(utf8ToWindows1252(c.utf8), byte) << c.name;
    }
}

TEST(Windows1252Test, UnrepresentableCodePoints) {
    struct Case {
        const char* name;
        char32_t codePoint;
        std::string_view utf8;
    };
    const Case cases[] = {
        // Byte 80 holds the euro sign, so the C1 control U+0080 has no byte.
        {"C1 control whose byte is taken", 0x0080, "\xC2\x80"},
        {"C1 control 9F", 0x009F, "\xC2\x9F"},
        {"Latin Extended-A", 0x0100, "\xC4\x80"},
        {"CJK", 0x4E2D, "\xE4\xB8\xAD"},
        {"replacement character", 0xFFFD, "\xEF\xBF\xBD"},
        {"emoji outside the BMP", 0x1F600, "\xF0\x9F\x98\x80"},
    };
    // A code point with no byte gives -1 from codePointToWindows1252 and a single "?" from
    // utf8ToWindows1252, and the letters on either side are kept.
    for (const Case& c : cases) {
        EXPECT_EQ(codePointToWindows1252(c.codePoint), -1) << c.name;
        EXPECT_EQ(utf8ToWindows1252(c.utf8), "?") << c.name;
        EXPECT_EQ(utf8ToWindows1252(std::string("a").append(c.utf8).append("b")), "a?b") << c.name;
    }
}

TEST(Windows1252Test, MalformedUtf8BecomesOneQuestionMarkPerSequence) {
    struct Case {
        const char* name;
        std::string_view input;
        std::string_view want;
    };
    // After a bad or cut sequence, decoding restarts at the next byte. In "\xC3\xC3\xA9" the first
    // lead byte gives "?" and the following pair still decodes to e acute, byte 0xE9. In
    // "\x80\xE2\x82\xAC" the stray byte gives "?" and the euro sign becomes byte 0x80.
    const Case cases[] = {
        {"stray continuation byte", "\x80", "?"},
        {"two stray continuation bytes", "a\200\277b", "a??b"},
        {"overlong NUL", "\xC0\x80", "?"},
        {"overlong slash in three bytes", "\xE0\x80\xAF", "?"},
        {"overlong euro sign in four bytes", "\xF0\x82\x82\xAC", "?"},
        {"high surrogate", "\xED\xA0\x80", "?"},
        {"low surrogate", "\xED\xBF\xBF", "?"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "?"},
        {"lead byte F5", "\xF5\x80\x80\x80", "?"},
        {"bytes FE and FF", "\xFE\xFF", "??"},
        {"two-byte sequence cut at the end", "caf\xC3", "caf?"},
        {"three-byte sequence cut at the end", "\xE2\x82", "?"},
        {"four-byte sequence cut at the end", "\xF0\x9F\x98", "?"},
        {"cut sequence before ASCII", "\xE2\x82z", "?z"},
        {"cut sequence before a valid one", "\xC3\xC3\xA9", "?\xE9"},
        {"valid after garbage", "\x80\xE2\x82\xAC", "?\x80"},
        {"valid text untouched", "caf\xC3\xA9 \xE2\x80\x93 ok", "caf\xE9 \x96 ok"},
    };
    for (const Case& c : cases) {
        // An exact-size heap copy, so a read past the end is caught by the
        // address sanitizer instead of landing in a string's spare capacity.
        const auto copy = std::make_unique<char[]>(c.input.size());
        std::copy(c.input.begin(), c.input.end(), copy.get());
        // The view spans exactly the copied bytes, with no terminating NUL after them.
        EXPECT_EQ(utf8ToWindows1252(std::string_view(copy.get(), c.input.size())), c.want)
            << c.name;
    }
}

}  // namespace
}  // namespace norvale::util
