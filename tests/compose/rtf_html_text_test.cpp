/*
 * Table-driven checks of the text helpers used when converting between RTF and HTML. They cover
 * turning typed, entity-escaped anchor and image tags back into markup, replacing substrings,
 * normalising line breaks to CR LF, parsing the numeric argument of an RTF control word, and
 * mapping bytes 160 to 255 to named HTML entities. Each case carries a name that is streamed into
 * the failure message.
 */
#include "compose/rtf_html_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace norvale::compose {
namespace {

// One row of a string-in, string-out case; name is printed when the expectation fails.
struct TextCase {
    std::string_view name;
    std::string input;
    std::string want;
};

// An anchor is restored only when both its opening and its closing tag are present, with the
// closing tag after the opening. An image needs no closing tag and runs up to the next &gt;, even
// one that belongs to other text. A lone &gt; met before an anchor is turned into > first, and the
// anchor then keeps its inner &gt; escaped. Any other entity is left as it is.
TEST(RtfHtmlTextTest, RestoreTypedTags) {
    const TextCase cases[] = {
        {"anchor", "&lt;a href=\"x\"&gt;y&lt;/a&gt;<BR>\r\n", "<a href=\"x\">y</a><BR>\r\n"},
        {"any letter case", "&LT;A HREF=x&GT;y&lt;/A&gt;", "<a href=x>y</a>"},
        {"two anchors", "&lt;a href=1&gt;a&lt;/a&gt; &lt;a href=2&gt;b&lt;/a&gt;",
         "<a href=1>a</a> <a href=2>b</a>"},
        {"no closing tag", "&lt;a href=x&gt;y", "&lt;a href=x&gt;y"},
        {"closing before the first &gt;", "&lt;/a&gt; &lt;a href=x&gt;y",
         "&lt;/a&gt; &lt;a href=x&gt;y"},
        {"a stray &gt; before the anchor is taken first", "1 &gt; 0 &lt;a href=x&gt;y&lt;/a&gt;",
         "1 > 0 <a href=x&gt;y</a>"},
        {"image", "&lt;img src=\"p.gif\"&gt; text", "<img src=\"p.gif\"> text"},
        {"image without &gt;", "&lt;img src=p.gif", "<img src=p.gif"},
        {"image after an anchor", "&lt;a href=x&gt;&lt;img src=i&gt;&lt;/a&gt;",
         "<a href=x><img src=i></a>"},
        {"image takes the &gt; of an unmatched closing", "&lt;img src=i &lt;/a&gt;",
         "<img src=i &lt;/a>"},
        {"nothing typed", "a &amp; b &gt; c", "a &amp; b &gt; c"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(restoreTypedTags(c.input), c.want) << c.name;
}

// Expected behaviour: every occurrence is replaced, except that only the first match ignores
// letter case. The replaced text is never searched again, so "aab" with "ab" to "b" gives "ab",
// not "b". An empty search string leaves the text unchanged.
TEST(RtfHtmlTextTest, ReplaceEvery) {
    struct Case {
        std::string_view name, text, from, to, want;
    };
    const Case cases[] = {
        {"every occurrence", "a-b-c", "-", "+", "a+b+c"},
        {"first ignores case, the rest do not", "Acme acme ACME acme", "acme", "X", "X X ACME X"},
        {"no occurrence", "abc", "x", "y", "abc"},
        {"empty name", "abc", "", "y", "abc"},
        {"replacement not searched again", "aab", "ab", "b", "ab"},
        {"removal", "<b>x</b>", "<b>", "", "x</b>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replaceEvery(c.text, c.from, c.to), c.want) << c.name;
}

// Each of CR, LF or CR LF is one break, and "\n\r" counts as two. A last line without a break gets
// one, and empty input stays empty. isJoinedCrLf must hold exactly when joining changes nothing.
TEST(RtfHtmlTextTest, JoinLinesCrLf) {
    const TextCase cases[] = {
        {"empty", "", ""},
        {"no break at the end", "a", "a\r\n"},
        {"already joined", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"LF", "a\nb\n", "a\r\nb\r\n"},
        {"CR", "a\rb", "a\r\nb\r\n"},
        {"LF CR is two breaks", "a\n\rb", "a\r\n\r\nb\r\n"},
        {"empty lines kept", "\r\n\r\n", "\r\n\r\n"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(joinLinesCrLf(c.input), c.want) << c.name;
        EXPECT_EQ(isJoinedCrLf(c.input), c.input == c.want) << c.name;
    }
}

TEST(RtfHtmlTextTest, ParseWordNumber) {
    struct Case {
        std::string_view text;
        std::optional<int> want;
    };
    // The range is that of a 32-bit int. The minimum is written as -2147483647 - 1 because the
    // literal 2147483648 does not fit in an int. Empty input, a sign alone, trailing characters, a
    // doubled sign and overflow all give nullopt.
    const Case cases[] = {
        {"24", 24},
        {"-1", -1},
        {"0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"99999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1x", std::nullopt},
        {"--1", std::nullopt},
        {"wiss", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseWordNumber(c.text), c.want) << c.text;
}

// Codes below 160 have no entity and yield an empty view.
TEST(RtfHtmlTextTest, IsoEntities) {
    EXPECT_EQ(isoEntity(159), "");
    EXPECT_EQ(isoEntity(160), "&nbsp;");
    EXPECT_EQ(isoEntity(168), "&die;");
    EXPECT_EQ(isoEntity(183), "&middot;");
    EXPECT_EQ(isoEntity(215), "&times;");
    EXPECT_EQ(isoEntity(233), "&eacute;");
    EXPECT_EQ(isoEntity(255), "&yuml;");
    // Every code from 160 to 255 must map to a non-empty "&...;" entity.
    for (int code = 160; code < 256; ++code) {
        const std::string_view entity = isoEntity(static_cast<unsigned char>(code));
        EXPECT_TRUE(entity.size() > 2 && entity.front() == '&' && entity.back() == ';') << code;
    }
}

}  // namespace
}  // namespace norvale::compose
