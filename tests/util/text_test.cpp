/*
 * Tests the plain-text helpers: trimming, taking a left part, laying out postal addresses,
 * completing web addresses, and splitting and joining lines. Each test runs a table of named cases
 * through one helper with EXPECT_EQ, so every failing row is reported by name and the rest still
 * run.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace norvale::util {
namespace {

using namespace std::string_view_literals;

TEST(TextTest, Trimmed) {
    struct Case {
        const char* name;
        // This is a string_view, so an input written with the sv suffix keeps its embedded NUL
        // bytes instead of ending at the first one.
        std::string_view input;
        std::string_view want;
    };
    // Trimming drops the space and the bytes below it, NUL included, from both ends only and never
    // from inside the text.
    const Case cases[] = {
        {"nothing to trim", "a b", "a b"},
        {"spaces both ends", "  a b  ", "a b"},
        {"tabs and line breaks", "\t\r\na\r\n", "a"},
        // Octal escapes, so that a following letter cannot extend them.
        {"NUL and other controls", "\0\037a\001\0"sv, "a"},
        {"only blanks", " \t\r\n ", ""},
        {"empty", "", ""},
        // Bytes above 0x7F are characters of the code page, not blanks.
        {"no-break space and DEL kept", "\240a\177", "\240a\177"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimmed(c.input), c.want) << c.name;
    }
}

TEST(TextTest, LeftChars) {
    struct Case {
        const char* name;
        std::string_view text;
        int count;
        std::string_view want;
    };
    // The count is clamped to the text's length, and a zero or negative count gives empty text.
    const Case cases[] = {
        {"smaller count", "Norvale", 3, "Nor"},
        {"count equals length", "Norvale", 7, "Norvale"},
        {"count beyond length", "Norvale", 50, "Norvale"},
        {"zero", "Norvale", 0, ""},
        {"negative", "Norvale", -1, ""},
        {"empty text", "", 5, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(leftChars(c.text, c.count), c.want) << c.name;
    }
}

TEST(TextTest, FormatAddress) {
    struct Case {
        const char* name;
        std::string_view line1, line2, city, state, zip;
        std::string_view want;
    };
    const Case cases[] = {
        {"complete", "1 Main St", "Suite 200", "Springfield", "IL", "62701",
         "1 Main St\r\nSuite 200\r\nSpringfield, IL  62701"},
        {"no line 2 leaves no empty line", "1 Main St", "", "Springfield", "IL", "62701",
         "1 Main St\r\nSpringfield, IL  62701"},
        {"blank line 2 counts as empty", "1 Main St", " \t ", "Springfield", "IL", "62701",
         "1 Main St\r\nSpringfield, IL  62701"},
        {"parts are trimmed", "  1 Main St\t", "", " Springfield ", " IL ", " 62701\r\n",
         "1 Main St\r\nSpringfield, IL  62701"},
        {"only city keeps its comma", "", "", "Springfield", "", "", "Springfield,"},
        {"only line 1 drops the line break", "1 Main St", "", "", "", "", "1 Main St"},
        {"city and zip", "", "", "Springfield", "", "62701", "Springfield, 62701"},
        {"state and zip", "", "", "", "IL", "62701", "IL  62701"},
        {"lines and state only", "1 Main St", "Suite 200", "", "IL", "",
         "1 Main St\r\nSuite 200\r\nIL"},
        {"all empty", "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatAddress(c.line1, c.line2, c.city, c.state, c.zip), c.want) << c.name;
    }
}

TEST(TextTest, FormatAddressWithCountry) {
    struct Case {
        const char* name;
        std::string_view line1, line2, country, city, state, zip;
        std::string_view want;
    };
    // The country is added to the last line after whatever part precedes it, with that part's own
    // separator: ", " after the city, two spaces after the state and one space after the zip. With
    // nothing before it, no separator is added.
    const Case cases[] = {
        {"complete, country last", "100 King St W", "Floor 3", "Canada", "Toronto", "ON", "M5X 1A9",
         "100 King St W\r\nFloor 3\r\nToronto, ON  M5X 1A9 Canada"},
        {"zip and country without state", "", "", "Canada", "", "", "M5X 1A9", "M5X 1A9 Canada"},
        {"state and country without zip", "", "", "Canada", "", "ON", "", "ON  Canada"},
        {"city and country", "", "", "Canada", "Toronto", "", "", "Toronto, Canada"},
        {"only country", "", "", " Canada ", "", "", "", "Canada"},
        {"no country drops the zip's space", "1 Main St", "", "", "Springfield", "IL", "62701",
         "1 Main St\r\nSpringfield, IL  62701"},
        {"all empty", "", "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatAddressWithCountry(c.line1, c.line2, c.country, c.city, c.state, c.zip),
                  c.want)
            << c.name;
    }
}

TEST(TextTest, NormalizeWebAddress) {
    struct Case {
        const char* name;
        std::string_view input;
        std::string_view want;
    };
    const Case cases[] = {
        {"bare domain", "example.com", "http://www.example.com"},
        {"bare domain with path", "example.com/news/", "http://www.example.com/news/"},
        {"www prefix", "www.example.com", "www.example.com"},
        {"www prefix in upper case", "WWW.Example.com", "WWW.Example.com"},
        {"www prefix in mixed case", "wWw.example.com", "wWw.example.com"},
        {"http scheme", "http://example.com", "http://example.com"},
        {"full prefix in upper case", "HTTP://WWW.EXAMPLE.COM", "HTTP://WWW.EXAMPLE.COM"},
        {"https scheme", "https://news.example.com/a", "https://news.example.com/a"},
        {"double slash anywhere", "example.com//a", "example.com//a"},
        {"shorter than www.", "www", "http://www.www"},
        {"www without its dot", "wwwexample.com", "http://www.wwwexample.com"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizeWebAddress(c.input), c.want) << c.name;
    }
}

}  // namespace
}  // namespace norvale::util

namespace norvale::util {
namespace {

TEST(TextTest, SplitAndJoinLines) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // CR LF, a lone LF and a lone CR each end a line. A final break adds no empty line, and empty
    // text gives no lines. So "a\n\n\r\nb" yields a, then two empty lines, then b.
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\n\n\r\nb", {"a", "", "", "b"}},
        {"\r\n", {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitLines(c.text), c.lines) << c.text;
    // joinLines ends every line with CR LF, the last one included, and splitLines reads that
    // output back unchanged.
    EXPECT_EQ(joinLines({"1", "", "3"}), "1\r\n\r\n3\r\n");
    EXPECT_EQ(splitLines(joinLines({"1", "", "3"})), (std::vector<std::string>{"1", "", "3"}));
}

}  // namespace
}  // namespace norvale::util
