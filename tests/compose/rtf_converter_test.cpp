/*
 * Exercises RtfConverter, which turns RTF text into HTML or plain text under RtfConverterSettings:
 * RtfOption switches, font and colour tables, templates, replace strings, picture files and event
 * hooks. Most inputs are a shared header with four fonts and a colour table followed by a short
 * body, so each expected string shows how a control word maps to tags and which open tags a later
 * word closes or keeps. Two presets are compared: rtf2HtmlSettings for the main window and
 * mailHtmlSettings for mail, whose tags nest as pairs and whose faces become web font families.
 * Other tests cover malformed input and its fixed error messages, file saving, progress with
 * cancelling, line endings, surrogate pairs and output that stays in proportion to large inputs.
 */
#include "compose/rtf_converter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "compose/rtf_errors.h"

namespace norvale::compose {
namespace {

using namespace std::string_literals;

// Fonts Arial, Courier New, Symbol, Times New Roman; colours red and blue
// after an empty first entry. The body starts after the character that ends
// \pard, so a body that begins with a control word is read from its letters.
constexpr std::string_view kHeader =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}"
    "{\\f2\\fnil Symbol;}{\\f3\\froman Times New Roman;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n\\pard";

// Appends the body right after the header's \pard and closes the outer group with CRLF line ends.
// Many bodies start with \x, which writes nothing, so the word that ends \pard does not take their
// first text.
std::string document(std::string_view body) {
    return std::string(kHeader) + std::string(body) + "\r\n}\r\n";
}

// The main window's converter without the wrapping font tag, so that the
// expected texts show the body alone.
RtfConverterSettings bodySettings() {
    RtfConverterSettings s = rtf2HtmlSettings();
    s.options.set(RtfOption::UseDefaultFont, false);
    return s;
}

// A new converter for each call, so nothing left from an earlier conversion reaches the result.
std::string convertBody(std::string_view body,
                        const RtfConverterSettings& settings = bodySettings()) {
    RtfConverter converter(settings);
    return converter.convertRichEdit(document(body));
}

struct Case {
    std::string_view name;
    std::string body;
    std::string want;
};

// With the default font on, the whole result is wrapped in a FONT tag with the preset face and
// SIZE=2. The strings pin the exact order in which closing tags come out. Here \cf0 writes the
// first colour entry again rather than ending the colour, as the colour-0 row of BodyWords also
// shows.
TEST(RtfConverterTest, WorkedExamples) {
    RtfConverter converter(rtf2HtmlSettings());
    EXPECT_EQ(converter.convertRichEdit("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n"
                                        "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
                                        "\\pard\\f0\\fs20 A \\b B\\b0  \\cf1 C\\cf0\\par\r\n"
                                        "}\r\n"),
              "<FONT FACE=\"Arial\" SIZE=2><FONT FACE=\"Arial,Helvetica\">A <B>B</B> "
              "<FONT COLOR=\"#FF0000\">C<FONT COLOR=\"#FF0000\"><BR>\r\n"
              "</FONT></FONT></FONT></FONT>\r\n");
    // No colour table: the font table stays open, so \f0 writes no face.
    EXPECT_EQ(converter.convertRichEdit("{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\r\n"
                                        "\\pard\\f0\\fs20 Hello\\par\r\n}\r\n"),
              "<FONT FACE=\"Arial\" SIZE=2>Hello<BR>\r\n</FONT>\r\n");
}

// \fs counts half-points and the HTML size comes from the bands in HtmlFontSizes: \fs24 is 12
// points, size 3; \fs28 is 14, size 4. The starting 10 points (\fs20) writes no tag, a repeated
// size writes nothing with Optimize on, a negative size gives 7, and a size that does not parse
// counts as 10 points, so \fs2x gives SIZE=2.
TEST(RtfConverterTest, BodyWords) {
    // \cf counts from the entry after the empty first one: \cf1 is red, \cf2 blue, \cf0 red too,
    // \cf3 the empty last entry writes "#", and an index beyond the table writes an unquoted
    // #FFFFFFFF. \f indexes the font table with compatible names (Arial becomes "Arial,Helvetica",
    // Times New Roman "Times"), and an index beyond the table falls back to font 0. In Courier a
    // space becomes &nbsp;. Hex escapes above 127 become named entities unless none fits.
    const Case cases[] = {
        {"bold pair", "\\b word\\b0 ", "<B>word</B>\r\n"},
        {"bold closed at the end", "\\b word", "<B>word</B>\r\n"},
        {"italic, underline, strike", "\\i a\\i0\\ul b\\ulnone\\ul c\\ul0\\strike d\\strike0 ",
         "<I>a</I><U>b</U><U>c</U><STRIKE>d</STRIKE>\r\n"},
        {"closing words below zero", "\\b0\\b0 x", "</B></B>x\r\n"},
        {"size", "\\fs24 a", "<FONT SIZE=3>a</FONT>\r\n"},
        {"same size again", "\\fs24 a\\fs24 b", "<FONT SIZE=3>ab</FONT>\r\n"},
        {"starting size not written", "\\fs20 a", "a\r\n"},
        {"negative size", "\\fs-4 a", "<FONT SIZE=7>a</FONT>\r\n"},
        {"size that does not parse is 10 points", "\\fs28 a\\fs2x b",
         "<FONT SIZE=4>a<FONT SIZE=2>b</FONT></FONT>\r\n"},
        {"colour", "\\cf1 x", "<FONT COLOR=\"#FF0000\">x</FONT>\r\n"},
        {"second colour", "\\cf2 x", "<FONT COLOR=\"#0000FF\">x</FONT>\r\n"},
        {"colour 0 is the first entry", "\\cf0 x", "<FONT COLOR=\"#FF0000\">x</FONT>\r\n"},
        {"empty last entry", "\\cf3 x", "<FONT COLOR=\"#\">x</FONT>\r\n"},
        {"colour beyond the table", "\\cf9 x", "<FONT COLOR=#FFFFFFFF>x</FONT>\r\n"},
        {"colour that does not parse", "\\cf1x y", "<FONT COLOR=\"#FF0000\">y</FONT>\r\n"},
        {"face", "\\f0 x", "<FONT FACE=\"Arial,Helvetica\">x</FONT>\r\n"},
        {"Times", "\\f3 x", "<FONT FACE=\"Times\">x</FONT>\r\n"},
        {"font beyond the table is font 0", "\\f9 x",
         "<FONT FACE=\"Arial,Helvetica\">x</FONT>\r\n"},
        {"Courier spaces", "\\f1 a b", "<FONT FACE=\"Courier\">a&nbsp;b</FONT>\r\n"},
        {"words that only begin with f", "\\fi-720\\li720\\field x", "x\r\n"},
        {"symbol font after a list mark", "{\\pntext\\f2\\'b7\\tab}Item\\par\\pard\\f2 x",
         "\r\n<UL>\r\n<LI>\tItem</LI>\r\n</UL>\r\n\r\n<FONT FACE=\"Symbol\">x</FONT>\r\n"},
        {"bullet list", "{\\*\\pn\\pnlvlblt\\pnf2{\\pntxtb\\'b7}}a\\par\\pard\\'b7",
         "\r\n<UL>\r\na</LI>\r\n</UL>\r\n\r\n&middot;\r\n"},
        {"list mark opens one list", "\\pnlvlblt\\pntext a\\par\\pntext b\\par",
         "\r\n<UL>\r\n<LI>a</LI>\r\n<LI>b</LI>\r\n</UL>\r\n"},
        {"centred", "\\qc x\\par\\pard ", "\r\n<P ALIGN=CENTER>\r\nx<BR>\r\n</P>\r\n"},
        {"right", "\\qr x", "\r\n<P ALIGN=RIGHT>\r\nx</P>\r\n"},
        {"page", "\\page ", "<HR>\r\n\r\n"},
        {"tab", "\\x a\\tab b", "a\tb\r\n"},
        {"quotes", "\\ldblquote x\\rdblquote  \\lquote y\\rquote ", "\"x\" 'y'\r\n"},
        {"non-breaking space at its place", "\\x a\\~b", "a&nbsp;b\r\n"},
        {"escaped characters", "\\x a\\{b\\}c\\\\d", "a{b}c\\d\r\n"},
        {"markup characters in text", "\\x a & b < c > d", "a &amp; b &lt; c &gt; d\r\n"},
        {"hex escapes", "\\'e9\\'a8\\'b7\\'41\\'80", "&eacute;&die;&middot;A\x80\r\n"},
        {"hex escapes of markup characters", "\\'3cb\\'3e\\'26", "&lt;b&gt;&amp;\r\n"},
        {"plain closes styles", "\\b\\i\\ul\\strike\\cf2 x\\plain y",
         "<B><I><U><STRIKE><FONT COLOR=\"#0000FF\">x</STRIKE></U></I></B></FONT>y\r\n"},
        {"plain keeps a colour at index 0 open", "\\cf1 x\\plain y",
         "<FONT COLOR=\"#FF0000\">xy</FONT>\r\n"},
        {"plain keeps the size with optimizing", "\\fs28 x\\plain y", "<FONT SIZE=4>xy</FONT>\r\n"},
        {"sub and super", "\\sub a\\nosupersub b\\super c\\nosupersub d\\nosupersub e",
         "<sub>a</sub>b<sup>c</sup>de\r\n"},
        {"unicode characters", "\\x \\u321?od\\u378?", "&#321;od&#378;\r\n"},
        {"unicode fallback as hex escape", "\\u321\\'a3x", "&#321;x\r\n"},
        {"unicode fallback after a space", "\\u321 ?x", "&#321;x\r\n"},
        {"unicode without fallback", "\\uc0\\u321 x", "&#321;x\r\n"},
        {"negative unicode", "\\u-4064?", "&#61472;\r\n"},
        {"word after the ending \\pard is lost", " Hello world\\par", "world<BR>\r\n\r\n"},
        {"first word in a group is lost", "\\x {Hello} there", " there\r\n"},
        {"picture hex written as text without pictures",
         "{\\pict\\wmetafile8\\picwgoal300\\pichgoal150 0a1b}", "0a1b\r\n"},
        {"typed anchor", "\\x <a href=\"x\">y</a>\\par", "<a href=\"x\">y</a><BR>\r\n\r\n"},
        {"typed anchor on the last line stays text", "\\x <a href=\"x\">y</a>",
         "&lt;a href=\"x\"&gt;y&lt;/a&gt;\r\n"},
        {"typed image", "\\x <img src=\"p.gif\">\\par", "<img src=\"p.gif\"><BR>\r\n\r\n"},
        {"text in any group is body text", "{\\*\\generator x}y", "xy\r\n"},
    };
    // The row name is streamed so a failing row can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(convertBody(c.body), c.want) << c.name;
}

// Text that does not begin with {\rtf, including empty text and a leading space, fails with
// kRtfHeaderMissing before anything is converted.
TEST(RtfConverterTest, MalformedInput) {
    RtfConverter converter(rtf2HtmlSettings());
    struct Error {
        std::string_view name;
        std::string rtf;
        std::string message;
    };
    // A bad hex escape fails with a message quoting "$" and the two characters after \'; when the
    // input ends early those characters include the "\r" or "\r\n" that convertRichEdit adds at
    // the end of the text.
    const Error errors[] = {
        {"no header", "Hello\r\n", kRtfHeaderMissing},
        {"header not at the start", " {\\rtf1\\pard x}\r\n", kRtfHeaderMissing},
        {"empty text", "", kRtfHeaderMissing},
        {"bad hex escape in the body", document("\\'zz"), "'$zz' is not a valid integer value"},
        {"bad hex escape in the header", "{\\rtf1{\\fonttbl{\\f0 A\\'g1;}}\\pard x}\r\n",
         "'$g1' is not a valid integer value"},
        {"hex escape cut by the end", "{\\rtf1\\pard x\\'4", "'$4\r' is not a valid integer value"},
        {"hex escape cut by the line end", "{\\rtf1\\'", "'$\r\n' is not a valid integer value"},
    };
    // Either error type is accepted, since only the message is checked.
    for (const Error& e : errors) {
        try {
            converter.convertRichEdit(e.rtf);
            ADD_FAILURE() << e.name << ": no error";
        } catch (const RtfConverterError& error) {
            EXPECT_EQ(error.what(), e.message) << e.name;
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.what(), e.message) << e.name;
        }
    }

    // convertStrings adds no line ending, so the cut escape reads only "4" and the message quotes
    // "$4".
    try {
        converter.convertStrings("{\\rtf1\\'4");
        ADD_FAILURE() << "no error at the very end";
    } catch (const ConversionError& error) {
        EXPECT_STREQ(error.what(), "'$4' is not a valid integer value");
    }

    // Structural damage still converts: an unclosed group closes the tags still open at the end,
    // input with no \pard gives only the line ending, and an escaped brace read in the header is
    // written before the body's first text.
    const Case outputs[] = {
        {"unterminated group", "{\\rtf1\\ansi\\pard\\b unterminated", "<B>unterminated</B>\r\n"},
        {"header that never ends", "{\\rtf1 just text}", "\r\n"},
        {"header escapes reach the body", "{\\rtf1{\\info a\\{b}\\pard\\x c\\par}",
         "{c<BR>\r\n\r\n"},
        {"only the header", "{\\rtf1", "\r\n"},
    };
    RtfConverter body(bodySettings());
    for (const Case& c : outputs)
        EXPECT_EQ(body.convertRichEdit(c.body), c.want) << c.name;
}

// Each switch, on and off, where it changes the output.
TEST(RtfConverterTest, Options) {
    // on and off are the outputs with the one option set and cleared; every other switch keeps its
    // bodySettings value.
    struct OptionCase {
        std::string_view name;
        RtfOption option;
        std::string body;
        std::string on;
        std::string off;
    };
    const OptionCase cases[] = {
        {"colours", RtfOption::UseColors, "\\cf1 x", "<FONT COLOR=\"#FF0000\">x</FONT>\r\n",
         "x\r\n"},
        {"default font", RtfOption::UseDefaultFont, "\\x x",
         "<FONT FACE=\"Arial\" SIZE=2>x</FONT>\r\n", "x\r\n"},
        {"optimize", RtfOption::Optimize, "\\fs24 a\\fs24 b", "<FONT SIZE=3>ab</FONT>\r\n",
         "<FONT SIZE=3>a<FONT SIZE=3>b</FONT></FONT>\r\n"},
        {"optimize at plain", RtfOption::Optimize, "\\x a\\plain b", "ab\r\n",
         "a<FONT SIZE=2>b</FONT>\r\n"},
        {"font face", RtfOption::ProcessFontFace, "\\f0 x",
         "<FONT FACE=\"Arial,Helvetica\">x</FONT>\r\n", "x\r\n"},
        {"font size", RtfOption::ProcessFontSize, "\\fs24 x", "<FONT SIZE=3>x</FONT>\r\n", "x\r\n"},
        {"compatible names", RtfOption::MoreCompatible, "\\f0 a\\f1 b c",
         "<FONT FACE=\"Arial,Helvetica\">a<FONT FACE=\"Courier\">b&nbsp;c</FONT></FONT>\r\n",
         "<FONT FACE=\"Arial\">a<FONT FACE=\"Courier New\">b&nbsp;c</FONT></FONT>\r\n"},
        {"hyperlinks", RtfOption::Hyperlinks, "\\x <a href=x>y</a>\\par",
         "<a href=x>y</a><BR>\r\n\r\n", "&lt;a href=x&gt;y&lt;/a&gt;<BR>\r\n\r\n"},
        {"no closing tags", RtfOption::NoClosingTags, "\\b x", "<B>x\r\n", "<B>x</B>\r\n"},
        {"no ISO codes", RtfOption::NoIsoCodes, "\\'e9\\'b7", "\xe9\xb7\r\n",
         "&eacute;&middot;\r\n"},
        {"no ISO codes still drops the bullet in a list", RtfOption::NoIsoCodes,
         "\\pntext\\'b7\\'e9", "\r\n<UL>\r\n<LI>\xe9</UL>\r\n",
         "\r\n<UL>\r\n<LI>&eacute;</UL>\r\n"},
        {"CSS has no effect", RtfOption::UseCss, "\\b x", "<B>x</B>\r\n", "<B>x</B>\r\n"},
        {"paragraphs", RtfOption::UsePar, "\\x a\\par", "a<P>\r\n\r\n", "a<BR>\r\n\r\n"},
        {"text only", RtfOption::TextOnly,
         "\\b a & <b>\\b0\\par\\tab c\\'e9\\u321?\\par{\\pntext\\f2\\'b7\\tab}item\\par\\pard ",
         "a & <b>\r\n c\xe9?\r\n*  item\r\n\r\n",
         "<B>a &amp; &lt;b&gt;</B><BR>\r\n\tc&eacute;&#321;<BR>\r\n\r\n<UL>\r\n<LI>\titem</LI>"
         "\r\n</UL>\r\n\r\n\r\n"},
        {"embedded HTML", RtfOption::EmbeddedHtml, "\\x <HTML><b>x & y</b></html> & z",
         "<b>x & y</b> &amp; z\r\n",
         "&lt;HTML&gt;&lt;b&gt;x &amp; y&lt;/b&gt;&lt;/html&gt; &amp; z\r\n"},
    };
    // The option is set and then cleared on the same settings object, so the off run differs from
    // the on run only in that switch.
    for (const OptionCase& c : cases) {
        RtfConverterSettings settings = bodySettings();
        settings.options.set(c.option, true);
        EXPECT_EQ(convertBody(c.body, settings), c.on) << c.name << " on";
        settings.options.set(c.option, false);
        EXPECT_EQ(convertBody(c.body, settings), c.off) << c.name << " off";
    }
}

// defaultFontSize 12 makes 12 points the starting size, so \fs24 writes no tag while \fs20 writes
// SIZE=2. With Optimize off, \plain writes a size tag for the starting size, now SIZE=3.
TEST(RtfConverterTest, DefaultFontSetsTheStartingSize) {
    RtfConverterSettings settings = rtf2HtmlSettings();
    settings.defaultFontName = "Verdana";
    settings.defaultFontSize = 12;
    EXPECT_EQ(convertBody("\\fs24 a\\fs20 b", settings),
              "<FONT FACE=\"Verdana\" SIZE=3>a<FONT SIZE=2>b</FONT></FONT>\r\n");
    settings.options.set(RtfOption::Optimize, false);
    EXPECT_EQ(convertBody("\\x a\\plain b", settings),
              "<FONT FACE=\"Verdana\" SIZE=3>a<FONT SIZE=3>b</FONT></FONT>\r\n");
}

// The title is escaped, so "&" becomes "&amp;"; head tags and the author, content-type and
// keywords meta lines follow it, and body options are joined onto the BODY tag with spaces. After
// the second block clears them, and clears metaContentType as well, only the bare HTML, HEAD and
// BODY skeleton is left around the text.
TEST(RtfConverterTest, WrappedDocument) {
    RtfConverterSettings settings = bodySettings();
    settings.options.set(RtfOption::WrapHtml).set(RtfOption::UseDefaultFont);
    settings.title = "News & views";
    settings.headTags = {"<link rel=stylesheet href=a.css>"};
    settings.bodyOptions = {"bgcolor=white", "text=black"};
    settings.metaAuthor = "Acme";
    settings.metaKeywords = "press";
    EXPECT_EQ(convertBody("\\b x", settings),
              "<HTML>\r\n<HEAD>\r\n<TITLE>News &amp; views</TITLE>\r\n"
              "<link rel=stylesheet href=a.css>\r\n"
              "<meta name=\"author\" content=\"Acme\">\r\n"
              "<meta http-equiv=\"content-type\" content=\"text/html;CHARSET=iso8859-1\">\r\n"
              "<meta name=\"keywords\" content=\"press\">\r\n"
              "</HEAD>\r\n<BODY bgcolor=white text=black>\r\n"
              "<FONT FACE=\"Arial\" SIZE=2><B>x</FONT></B>\r\n</BODY>\r\n</HTML>");

    settings.options.set(RtfOption::UseTitle, false).set(RtfOption::UseDefaultFont, false);
    settings.headTags.clear();
    settings.bodyOptions.clear();
    settings.metaAuthor.clear();
    settings.metaKeywords.clear();
    settings.metaContentType.clear();
    EXPECT_EQ(convertBody("\\x x", settings),
              "<HTML>\r\n<HEAD>\r\n</HEAD>\r\n<BODY>\r\nx\r\n</BODY>\r\n</HTML>");
}

TEST(RtfConverterTest, ReplaceStringsAndTemplate) {
    RtfConverterSettings settings = rtf2HtmlSettings();
    // Entries are name=value pairs and one without an equals sign is skipped. Matching ignores
    // case, so ACME and acme both become "Acme Ltd", and it also reaches generated markup, turning
    // <BR> into <br>.
    settings.replaceStrings = {"acme=Acme Ltd", "no equals sign", "<BR>=<br>"};
    EXPECT_EQ(convertBody("\\x ACME and acme\\par", settings),
              "<FONT FACE=\"Arial\" SIZE=2>Acme Ltd and Acme Ltd<br>\r\n</FONT>\r\n");
    settings.options.set(RtfOption::ReplaceStrings, false);
    EXPECT_EQ(convertBody("\\x acme", settings), "<FONT FACE=\"Arial\" SIZE=2>acme</FONT>\r\n");

    // %html% in the template is replaced by the converted body; a template without the placeholder
    // is not applied and the body comes out alone.
    settings = bodySettings();
    settings.options.set(RtfOption::UseTemplate);
    settings.templateText = "<div>%html%</div>";
    EXPECT_EQ(convertBody("\\b x", settings), "<div><B>x</div></B>\r\n");
    settings.templateText = "no placeholder";
    EXPECT_EQ(convertBody("\\x x", settings), "x\r\n");

    struct Recursive {
        std::string_view name;
        RtfConverterSettings settings;
        std::string body;
    };
    // A value that contains its own name ("a=xa"), or a template whose placeholder reappears in
    // the converted body, raises kRecursiveReplace instead of returning output.
    RtfConverterSettings replace = bodySettings();
    replace.replaceStrings = {"a=xa"};
    RtfConverterSettings templated = bodySettings();
    templated.options.set(RtfOption::UseTemplate);
    templated.templateText = "<p>%HTML%</p>";
    const Recursive recursive[] = {
        {"value holds its name", replace, "\\x b"},
        {"result holds the placeholder", templated, "\\x %HTML%"},
    };
    for (const Recursive& r : recursive) {
        RtfConverter converter(r.settings);
        try {
            converter.convertRichEdit(document(r.body));
            ADD_FAILURE() << r.name << ": no error";
        } catch (const RtfConverterError& e) {
            EXPECT_STREQ(e.what(), kRecursiveReplace) << r.name;
        }
    }
}

// osDetect decides how \cf counts: Windows skips one more entry, so \cf1 picks blue from a table
// with an empty first entry; Windows2000 takes \cf1 as red; AutoDetect picks by whether the table
// starts with an empty entry. The first three numbers of an entry are taken in order whatever
// their words, so \red1\green2\green3 gives #010203.
TEST(RtfConverterTest, ColourIndexOffset) {
    struct OffsetCase {
        std::string_view name;
        OsDetect detect;
        std::string colourTable;
        std::string want;
    };
    const OffsetCase cases[] = {
        {"Windows", OsDetect::Windows,
         "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}",
         "<FONT COLOR=\"#0000FF\">"},
        {"Windows 2000", OsDetect::Windows2000,
         "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}",
         "<FONT COLOR=\"#FF0000\">"},
        {"detected empty first entry", OsDetect::AutoDetect,
         "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}",
         "<FONT COLOR=\"#FF0000\">"},
        {"detected table without empty entry", OsDetect::AutoDetect,
         "{\\colortbl\\red255\\green0\\blue0;\\red0\\green0\\blue255;}",
         "<FONT COLOR=\"#0000FF\">"},
        {"an entry holds three components", OsDetect::Windows2000,
         "{\\colortbl;\\red1\\green2\\green3\\green4\\blue5;}", "<FONT COLOR=\"#010203\">"},
    };
    for (const OffsetCase& c : cases) {
        RtfConverterSettings settings = bodySettings();
        settings.osDetect = c.detect;
        RtfConverter converter(settings);
        const std::string html =
            converter.convertRichEdit("{\\rtf1" + c.colourTable + "\\pard\\cf1 x}\r\n");
        EXPECT_EQ(html, c.want + "x</FONT>\r\n") << c.name;
    }
    // Each component is clamped to 0 to 255 and written as two hex digits: red300 gives FF,
    // green-1 gives 00, blue16 gives 10, so #FF0010; with Windows and no empty entry \cf0 takes
    // that first entry.
    RtfConverterSettings settings = bodySettings();
    settings.osDetect = OsDetect::Windows;
    RtfConverter converter(settings);
    EXPECT_EQ(
        converter.convertRichEdit("{\\rtf1{\\colortbl\\red300\\green-1\\blue16;}\\pard\\cf0 x}"),
        "<FONT COLOR=\"#FF0010\">x</FONT>\r\n");
}

// Font names are cut to 31 characters, and a hex escape in a name becomes its raw byte, so Caf\'e9
// is written with byte E9.
TEST(RtfConverterTest, FontNames) {
    RtfConverter converter(bodySettings());
    const std::string longName(80, 'N');
    EXPECT_EQ(converter.convertRichEdit("{\\rtf1{\\fonttbl{\\f0 " + longName +
                                        ";}{\\f1 Caf\\'e9 Sans;}}{\\colortbl;}\\pard\\f0 a\\f1 b}"),
              "<FONT FACE=\"" + std::string(31, 'N') +
                  "\">a<FONT FACE=\"Caf\xe9 Sans\">b"
                  "</FONT></FONT>\r\n");
    int calls = 0;
    // The getFontName hook sees the name after the compatible-name mapping (Times New Roman is
    // already "Times") and may replace it.
    converter.events().getFontName = [&calls](std::string& name) {
        ++calls;
        name = "[" + name + "]";
    };
    EXPECT_EQ(converter.convertRichEdit(document("\\f3 x")), "<FONT FACE=\"[Times]\">x</FONT>\r\n");
    // One call for the single \f3 in the body.
    EXPECT_EQ(calls, 1);
    // An index beyond the table falls back to font 0 and still passes through the hook.
    EXPECT_EQ(converter.getFontName(99), "[Arial,Helvetica]");
}

TEST(RtfConverterTest, HtmlFontSizes) {
    RtfConverter converter;
    // Points map to HTML sizes by bands: up to 8 is 1, 9 to 10 is 2, 11 to 12 is 3, 13 to 14 is 4,
    // 15 to 18 is 5, 19 to 27 is 6, 28 and above is 7, and a negative size is 7.
    const std::pair<int, int> sizes[] = {{-1, 7}, {0, 1},  {8, 1},  {9, 2},  {10, 2},
                                         {11, 3}, {12, 3}, {13, 4}, {14, 4}, {15, 5},
                                         {18, 5}, {19, 6}, {27, 6}, {28, 7}, {400, 7}};
    for (const auto& [points, size] : sizes)
        EXPECT_EQ(converter.getHtmlFontSize(points), size) << points;
    // The hook may overwrite the size for chosen points; where it leaves size untouched the band
    // value stands, as 10 points still giving 2 shows.
    converter.events().getFontSize = [](int points, int& size) {
        if (points == 12) size = 4;
    };
    EXPECT_EQ(converter.getHtmlFontSize(12), 4);
    EXPECT_EQ(converter.getHtmlFontSize(10), 2);
}

TEST(RtfConverterTest, TokenEvents) {
    RtfConverter converter(bodySettings());
    std::vector<std::string> unhandled;
    // Setting handled makes code the output for the word and skips the converter's own handling,
    // so \b writes "[b]" with no B tag and \par writes "[par]".
    converter.events().beforeProcessToken = [](RtfConverter&, std::string_view token,
                                               std::string& code, bool& handled) {
        if (token == "par" || token == "b") {
            code = "[" + std::string(token) + "]";
            handled = true;
        }
    };
    // In this body the after-hook is reached only by emdash and nosupersub; b and par, taken by
    // the before-hook, never get here. Code set here is written in place of the word.
    converter.events().afterProcessToken = [&unhandled](RtfConverter&, std::string_view token,
                                                        std::string& code) {
        unhandled.emplace_back(token);
        if (token == "emdash") code = "&mdash;";
    };
    EXPECT_EQ(converter.convertRichEdit(document("\\b a\\emdash\\nosupersub\\par")),
              "[b]a&mdash;[par]\r\n\r\n");
    EXPECT_EQ(unhandled, (std::vector<std::string>{"emdash", "nosupersub"}));
}

TEST(RtfConverterTest, Progress) {
    std::string body;
    // Two hundred short lines give enough input for ten progress steps.
    for (int k = 0; k < 200; ++k)
        body += "\\x line " + std::to_string(k) + "\\par\r\n";
    const std::string rtf = document(body);

    RtfConverter converter(bodySettings());
    std::vector<int> positions;
    // The hook gets a percentage of the input read and is called at each tenth; returning true
    // lets the conversion go on.
    converter.events().progress = [&positions](RtfConverter&, int position) {
        positions.push_back(position);
        return true;
    };
    const std::string all = converter.convertRichEdit(rtf);
    EXPECT_EQ(positions, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));

    positions.clear();
    // Returning false at 50 stops the conversion, so no later step is reported and the partial
    // output ends near half the full length while starting the same.
    converter.events().progress = [&positions](RtfConverter&, int position) {
        positions.push_back(position);
        return position < 50;
    };
    const std::string part = converter.convertRichEdit(rtf);
    EXPECT_EQ(positions, (std::vector<int>{10, 20, 30, 40, 50}));
    EXPECT_LT(part.size(), all.size() * 6 / 10);
    EXPECT_GT(part.size(), all.size() * 4 / 10);
    EXPECT_EQ(part.substr(0, 40), all.substr(0, 40));
}

TEST(RtfConverterTest, LineJoining) {
    RtfConverter converter(bodySettings());
    const std::string crlf = document("\\b x\\par");
    std::string lf = crlf;
    std::erase(lf, '\r');
    // LF-only input converts exactly as CRLF input does.
    EXPECT_EQ(converter.convertRichEdit(lf), converter.convertRichEdit(crlf));
    // Taken as it is, the last two characters are not read: here "x" and "}".
    EXPECT_EQ(converter.convertStrings("{\\rtf1\\pard\\b ax}"), "<B>a</B>\r\n");
    // convertRichEdit adds a line ending before reading, as the "\r" in the MalformedInput
    // messages shows, so the "x" is kept here.
    EXPECT_EQ(converter.convertRichEdit("{\\rtf1\\pard\\b ax}"), "<B>ax</B>\r\n");
}

TEST(RtfConverterTest, TabWidth) {
    RtfConverterSettings settings = bodySettings();
    settings.tabWidth = 3;
    // A tabWidth above zero writes that many &nbsp; in place of the tab character.
    EXPECT_EQ(convertBody("\\x a\\tab b", settings), "a&nbsp;&nbsp;&nbsp;b\r\n");
}

TEST(RtfConverterTest, LineBreaksAndCharactersBeyondTheBmp) {
    RtfConverterSettings textOnly = bodySettings();
    textOnly.options.set(RtfOption::TextOnly);
    struct Break {
        std::string_view name;
        std::string body;
        std::string html;
        std::string text;
    };
    // U+1F600 is written as its two UTF-16 surrogates, D83D and DE00.
    const Break cases[] = {
        {"soft line break", "\\x first half\\line second half\\par",
         "first half<BR>\r\nsecond half<BR>\r\n\r\n", "first half\r\nsecond half\r\n\r\n"},
        {"soft line break in a list item", "\\pntext a\\line b\\par",
         "\r\n<UL>\r\n<LI>a<BR>\r\nb</LI>\r\n</UL>\r\n", "* a\r\nb\r\n\r\n"},
        {"surrogate pair", "\\x a\\u-10179?\\u-8704?b", "a&#128512;b\r\n", "a?b\r\n"},
        {"surrogate pair written positive", "\\u55357?\\u56832?", "&#128512;\r\n", "?\r\n"},
        {"surrogate pair with hex fallbacks", "\\uc2\\u-10179\\'3f\\'3f\\u-8704\\'3f\\'3fx",
         "&#128512;x\r\n", "?x\r\n"},
        {"highest code point", "\\u-9217?\\u-8193?", "&#1114111;\r\n", "?\r\n"},
        {"high surrogate alone", "\\u-10179?x", "&#65533;x\r\n", "?x\r\n"},
        {"low surrogate alone", "\\u-8704?x", "&#65533;x\r\n", "?x\r\n"},
        {"high surrogate before a word", "\\u-10179?\\b x", "&#65533;<B>x</B>\r\n", "?x\r\n"},
        {"two high surrogates, then a low one", "\\u-10179?\\u-10179?\\u-8704?",
         "&#65533;&#128512;\r\n", "??\r\n"},
        {"high surrogate at the end", "\\x a\\u-10179?", "a&#65533;\r\n", "a?\r\n"},
    };
    for (const Break& c : cases) {
        EXPECT_EQ(convertBody(c.body), c.html) << c.name;
        EXPECT_EQ(convertBody(c.body, textOnly), c.text) << c.name << " (text only)";
    }
}

// The mail's converter without its wrapping font tag, so that the expected
// texts show the body alone.
RtfConverterSettings mailBodySettings() {
    RtfConverterSettings s = mailHtmlSettings();
    s.options.set(RtfOption::UseDefaultFont, false);
    return s;
}

// Unlike the main window's output, the mail converter keeps tags nested as pairs: ending one tag
// closes those opened after it and reopens them, so a colour ending while bold goes on gives
// </B></FONT><B>. \cf0, \plain and an empty entry end the colour rather than writing the first
// entry, and a new colour or size closes the old one instead of nesting inside it.
TEST(MailConverterTest, TagsNestAndColoursEndWhereTheyEnded) {
    const std::string red = "<FONT COLOR=\"#FF0000\">";
    const std::string blue = "<FONT COLOR=\"#0000FF\">";
    // Strike-through is written as S here. \outlinelevel0 wraps the paragraph in H1 and ends an
    // open aligned P; a new alignment closes the previous P, a list mark closes an open P before
    // starting the list, and every tag still open at the end is closed innermost first.
    const Case cases[] = {
        {"colour ends at plain", "\\cf1 x\\plain y", red + "x</FONT>y\r\n"},
        {"colour ends at cf0", "\\cf1 x\\cf0 y", red + "x</FONT>y\r\n"},
        {"empty last entry is automatic", "\\cf1 x\\cf3 y", red + "x</FONT>y\r\n"},
        {"colour beyond the table", "\\cf9 x\\plain y", "<FONT COLOR=#FFFFFFFF>x</FONT>y\r\n"},
        {"next colour replaces the first", "\\cf1 x\\cf2 y\\plain z",
         red + "x</FONT>" + blue + "y</FONT>z\r\n"},
        {"styles inside a colour", "\\cf1\\b\\i x\\plain y", red + "<B><I>x</I></B></FONT>y\r\n"},
        {"colour inside bold", "\\b x\\cf1 y\\plain z", "<B>x" + red + "y</FONT></B>z\r\n"},
        {"colour ends, bold goes on", "\\cf1\\b x\\cf0 y\\b0 z",
         red + "<B>x</B></FONT><B>y</B>z\r\n"},
        {"bold ends, colour goes on", "\\b\\cf1 x\\b0 y\\plain z",
         "<B>" + red + "x</FONT></B>" + red + "y</FONT>z\r\n"},
        {"bold twice is one tag", "\\b\\b x\\b0 y", "<B>x</B>y\r\n"},
        {"closing word without its tag", "\\b0\\ulnone x", "x\r\n"},
        {"underline off", "\\ul x\\ulnone y\\ul z\\ul0 w", "<U>x</U>y<U>z</U>w\r\n"},
        {"strike-through", "\\strike x\\strike0 y\\strike z\\plain w", "<S>x</S>y<S>z</S>w\r\n"},
        {"size replaces size", "\\fs28 a\\fs36 b", "<FONT SIZE=4>a</FONT><FONT SIZE=5>b</FONT>\r\n"},
        {"size stays at plain", "\\fs28\\cf1 x\\plain y",
         "<FONT SIZE=4>" + red + "x</FONT>y</FONT>\r\n"},
        {"sub and super", "\\sub a\\b b\\nosupersub c\\super d\\plain e",
         "<sub>a<B>b</B></sub><B>c<sup>d</sup></B>e\r\n"},
        {"colour across paragraphs and alignments", "\\cf1 a\\par\\pard\\qc b\\par\\pard c",
         red + "a<BR>\r\n</FONT>\r\n<P ALIGN=CENTER>\r\n" + red + "b<BR>\r\n</FONT></P>" + red +
             "c</FONT>\r\n"},
        {"a second alignment closes the first", "\\qc a\\qr b",
         "\r\n<P ALIGN=CENTER>\r\na</P>\r\n<P ALIGN=RIGHT>\r\nb</P>\r\n"},
        {"colour in list items", "{\\pntext\\f2\\'b7\\tab}\\cf1 a\\par{\\pntext\\f2\\'b7\\tab}b\\par"
                                 "\\pard\\plain c",
         "\r\n<UL>\r\n<LI>\t" + red + "a</FONT></LI>\r\n<LI>" + red + "\tb</FONT></LI>\r\n</UL>" +
             "c\r\n"},
        {"centred list item", "{\\pntext\\f2\\'b7\\tab}\\qc\\b a\\par\\pard x",
         "\r\n<UL>\r\n<LI>\t\r\n<P ALIGN=CENTER>\r\n<B>a</B></P></LI>\r\n</UL><B>x</B>\r\n"},
        {"list opened twice is one list", "\\pnlvlblt\\pntext a\\par\\pnlvlblt\\pntext b\\par",
         "\r\n<UL>\r\n<LI>a</LI>\r\n<LI>b</LI>\r\n</UL>\r\n"},
        {"item left open by the next mark", "\\pntext a\\pntext b",
         "\r\n<UL>\r\n<LI>a</LI><LI>b</LI></UL>\r\n"},
        {"paragraph end in a list without a mark", "\\pnlvlblt a\\par b",
         "\r\n<UL>\r\na<BR>\r\nb</UL>\r\n"},
        {"list closes an open paragraph", "\\qc a\\pntext b",
         "\r\n<P ALIGN=CENTER>\r\na</P>\r\n<UL>\r\n<LI>b</LI></UL>\r\n"},
        {"tags open at the end are closed in order", "\\qc\\b\\cf1 x",
         "\r\n<P ALIGN=CENTER>\r\n<B>" + red + "x</FONT></B></P>\r\n"},
        {"headline is a heading", "\\outlinelevel0\\b Head\\par\\pard\\plain body\\par",
         "\r\n<H1><B>Head</B></H1>\r\nbody<BR>\r\n\r\n"},
        {"heading ends an aligned paragraph", "\\qc a\\par\\pard\\outlinelevel0 h\\par",
         "\r\n<P ALIGN=CENTER>\r\na<BR>\r\n</P>\r\n<H1>h</H1>\r\n\r\n"},
        {"heading left open ends at the end", "\\outlinelevel0 h", "\r\n<H1>h</H1>\r\n"},
        {"numbered list", "{\\*\\pn\\pnlvlbody\\pndec}{\\pntext\\tab}a\\par{\\pntext\\tab}b\\par"
                          "\\pard c",
         "\r\n<OL>\r\n<LI>\ta</LI>\r\n<LI>\tb</LI>\r\n</OL>c\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertBody(c.body, mailBodySettings()), c.want) << c.name;

    // The main window's converter keeps its own output.
    EXPECT_EQ(convertBody("\\cf1 x\\plain y"), red + "xy</FONT>\r\n");
}

// Family words map to web stacks: \fswiss to sans-serif, \froman to serif, \fmodern to monospace.
// In monospace text every second space of a run becomes &nbsp;, so runs keep their width and lines
// can still wrap; a space that starts a line becomes &nbsp; as well. A repeated face writes
// nothing, and the Symbol face of a list mark is skipped.
TEST(MailConverterTest, FacesBecomeWebFamilies) {
    const std::string sans = "<FONT FACE=\"Arial, Helvetica, sans-serif\">";
    const std::string serif = "<FONT FACE=\"Times New Roman, Times, serif\">";
    const std::string mono = "<FONT FACE=\"Courier New, Courier, monospace\">";
    const Case cases[] = {
        {"swiss", "\\f0 x", sans + "x</FONT>\r\n"},
        {"roman", "\\f3 x", serif + "x</FONT>\r\n"},
        {"modern, spaces kept yet wrapping", "\\f1 a  b c   d",
         mono + "a &nbsp;b c &nbsp; d</FONT>\r\n"},
        {"a space at a line's start is kept", "\\f1 a\\par   b",
         mono + "a<BR>\r\n&nbsp; b</FONT>\r\n"},
        {"same face again writes nothing", "\\f3 a\\f3 b\\plain\\f3 c", serif + "abc</FONT>\r\n"},
        {"a new face replaces the open one", "\\f3 a\\f0 b",
         serif + "a</FONT>" + sans + "b</FONT>\r\n"},
        {"list mark's Symbol font is skipped", "{\\pntext\\f2\\'b7\\tab}a\\par\\pard\\f2 b",
         "\r\n<UL>\r\n<LI>\ta</LI>\r\n</UL>" + sans + "b</FONT>\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertBody(c.body, mailBodySettings()), c.want) << c.name;

    struct Table {
        std::string_view name;
        std::string fontTable;
        std::string want;
    };
    // Without a family word the kind comes from the name: "Mono" gives monospace and "Serif"
    // serif. A sans-serif face matches the wrapper's own face and writes no tag, as does a name
    // that tells nothing, and a family word outranks the name. Unlike the main window's converter,
    // a missing colour table does not stop the face from being written.
    const Table tables[] = {
        {"no colour table", "{\\fonttbl{\\f0\\froman Times New Roman;}}", serif},
        {"names tell the kind", "{\\fonttbl{\\f0\\fnil DejaVu Sans Mono;}}", mono},
        {"a serif name", "{\\fonttbl{\\f0\\fnil Liberation Serif;}}", serif},
        {"a sans-serif name", "{\\fonttbl{\\f0\\fnil DejaVu Sans;}}{\\colortbl ;}", ""},
        {"a name that tells nothing", "{\\fonttbl{\\f0 Fancy;}}", ""},
        {"the family word wins", "{\\fonttbl{\\f0\\fmodern Arial;}}", mono},
    };
    RtfConverter mail(mailHtmlSettings());
    const std::string wrapper = "<FONT FACE=\"Arial, Helvetica, sans-serif\" SIZE=2>";
    for (const Table& t : tables) {
        const std::string html =
            mail.convertRichEdit("{\\rtf1\\ansi\\deff0" + t.fontTable + "\r\n\\pard\\f0\\fs20 Hello\\par\r\n}\r\n");
        // A closing FONT is expected only when the row wrote a face tag.
        EXPECT_EQ(html, wrapper + t.want + "Hello<BR>\r\n" + (t.want.empty() ? "" : "</FONT>") +
                            "</FONT>\r\n")
            << t.name;
    }

    // The kind of a face the font table leaves open may come from outside;
    // the wrapper's own face needs no tag.
    std::vector<std::string> asked;
    // Plain has \fswiss and is never asked about. Fancy and Mono Thing are asked once each, though
    // \f0 appears twice. An Unknown answer falls back to reading the name, so Mono Thing is still
    // monospace.
    mail.events().fontKind = [&asked](std::string_view face) {
        asked.emplace_back(face);
        return face == "Fancy" ? FontKind::Serif : FontKind::Unknown;
    };
    EXPECT_EQ(mail.convertRichEdit("{\\rtf1{\\fonttbl{\\f0 Fancy;}{\\f1\\fswiss Plain;}{\\f2 Mono Thing;}}"
                                   "\\pard\\f0 a\\f1 b\\f0 c\\f2 d}\r\n"),
              wrapper + serif + "a</FONT>b" + serif + "c</FONT>" + mono + "d</FONT></FONT>\r\n");
    EXPECT_EQ(asked, (std::vector<std::string>{"Fancy", "Mono Thing"}));
    // getFontName returns the resolved web stack, here the serif one the hook chose for Fancy.
    EXPECT_EQ(mail.getFontName(0), "Times New Roman, Times, serif");
    // Nor its own size.
    EXPECT_EQ(mail.convertRichEdit("{\\rtf1\\pard\\fs28 a\\fs20 b\\fs28 c\\plain d}\r\n"),
              wrapper + "<FONT SIZE=4>a</FONT>b<FONT SIZE=4>cd</FONT></FONT>\r\n");
    // An index beyond the table gives the default sans-serif stack.
    EXPECT_EQ(mail.getFontName(99), "Arial, Helvetica, sans-serif");
}

// Documents of many blocks and changes with every kind of tag open: a word
// closes and reopens at most one tag of each kind, so the output stays in
// proportion.
TEST(MailConverterTest, StaysProportional) {
    // Every kind of tag is opened first, so each later change has the most tags to close and
    // reopen.
    std::string body = "\\b\\i\\ul\\strike\\sub\\f1\\fs28\\cf1";
    std::string alternating;
    // Fifty thousand repetitions make quadratic growth far exceed the bound below.
    for (int k = 0; k < 50000; ++k) {
        body += "\\b\\cf1\\f1\\qc x\\pntext y\\par";
        alternating += "\\f1 a\\f3 b\\cf1 c\\cf2 d\\fs28 e\\fs36 f";
    }
    RtfConverter converter(mailHtmlSettings());
    for (const std::string& rtf : {document(body), document(alternating)}) {
        const std::string html = converter.convertRichEdit(rtf);
        // At most 64 bytes of HTML for each byte of RTF.
        EXPECT_LE(html.size(), 64 * rtf.size());
    }
}

class RtfConverterFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the random seed and the test name, and the folder is removed
        // before and after each test, so files from an earlier run cannot affect the checks.
        m_dir =
            std::filesystem::temp_directory_path() /
            ("norvale-rtf-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Binary mode keeps the CRLF line ends, so the file compares byte for byte with the
    // converter's output.
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path m_dir;
};

TEST_F(RtfConverterFileTest, SaveAndFileExists) {
    RtfConverter converter(rtf2HtmlSettings());
    const auto file = m_dir / "release.html";
    // Saving overwrites an existing file by default.
    EXPECT_TRUE(converter.saveRichEditAsHtml(document("\\b x"), file));
    EXPECT_EQ(read(file), "<FONT FACE=\"Arial\" SIZE=2><B>x</FONT></B>\r\n");
    EXPECT_TRUE(converter.saveStringsAsHtml(document("\\i y"), file));
    EXPECT_EQ(read(file), "<FONT FACE=\"Arial\" SIZE=2><I>y</FONT></I>\r\n");

    // With failIfFileExists set, both save functions throw FileExistsError and leave the file as
    // it was, while a new name still saves.
    converter.settings().failIfFileExists = true;
    try {
        converter.saveRichEditAsHtml(document("\\b z"), file);
        ADD_FAILURE() << "no error";
    } catch (const FileExistsError& e) {
        EXPECT_STREQ(e.what(), "File exists");
    }
    EXPECT_THROW(converter.saveStringsAsHtml(document("\\b z"), file), FileExistsError);
    EXPECT_EQ(read(file), "<FONT FACE=\"Arial\" SIZE=2><I>y</FONT></I>\r\n");
    EXPECT_TRUE(converter.saveRichEditAsHtml(document("\\b z"), m_dir / "other.html"));
    // A folder that does not exist gives FileError.
    EXPECT_THROW(converter.saveRichEditAsHtml(document("\\b z"), m_dir / "missing" / "a.html"),
                 FileError);
}

// With Pictures on, each metafile \pict is written to pictureFolder as test.wmf, test2.wmf and so
// on, and an img tag takes its place. The sizes come from \picwgoal and \pichgoal at 15 twips a
// pixel: 1200 gives WIDTH=80, 610 gives 40.67, written as 41, and 150 gives 10. Hex data may span
// a line break. A \pngblip picture is named unknown.gif and no file is written for it.
TEST_F(RtfConverterFileTest, Pictures) {
    RtfConverterSettings settings = bodySettings();
    settings.options.set(RtfOption::Pictures);
    settings.pictureFolder = m_dir.string();
    RtfConverter converter(settings);
    const std::string body =
        "{\\pict\\wmetafile8\\picw100\\picwgoal1200\\pichgoal610 0102\r\nff}"
        "{\\pict\\wmetafile8\\picwgoal150\\pichgoal150 0304}"
        "{\\pict\\pngblip\\picwgoal150\\pichgoal150 0506}x";
    const std::string first = (m_dir / "test.wmf").string();
    const std::string second = (m_dir / "test2.wmf").string();
    const std::string other = (m_dir / "unknown.gif").string();
    EXPECT_EQ(convertBody(body, settings), "<img src=\"" + first +
                                               "\" HEIGHT=41 WIDTH=80 >\r\n"
                                               "<img src=\"" +
                                               second +
                                               "\" HEIGHT=10 WIDTH=10 >\r\n"
                                               "<img src=\"" +
                                               other + "\" HEIGHT=10 WIDTH=10 >\r\nx\r\n");
    EXPECT_EQ(read(first), "\x01\x02\xff"s);
    EXPECT_EQ(read(second), "\x03\x04"s);
    EXPECT_FALSE(std::filesystem::exists(other));

    // The pictureData hook's return value takes the place of the picture and receives the hex text
    // as written.
    converter.events().pictureData = [](RtfConverter&, const RtfPicture& picture) {
        return "[" + picture.hexData + "]";
    };
    EXPECT_EQ(converter.convertRichEdit(document("{\\pict\\wbitmap0 abcd}")), "[abcd]\r\n\r\n");
}

TEST(RtfConverterTest, VersionAndDuration) {
    EXPECT_EQ(RtfConverter::versionText(), "RTF converter 1.10");
    RtfConverter converter(rtf2HtmlSettings());
    converter.convertRichEdit(document("\\b x"));
    // lastDuration measures the latest conversion and is positive after one.
    EXPECT_GT(converter.lastDuration().count(), 0);
}

// Inputs that a rescanning or re-searching implementation would take
// quadratic time or output on; each must stay proportional to its size.
TEST(RtfConverterTest, LargeInputsStayProportional) {
    struct Large {
        std::string_view name;
        std::string rtf;
    };
    // The first loop builds each input's long run; the second adds the words that would make a
    // rescanning reader go back over it: \cf1 after a colour entry of 100000 components, \f0 after
    // a font name 800000 characters long, and \colortbl after 100000 font entries.
    std::string anchors = "\\x ";
    std::string colours = "{\\rtf1{\\colortbl;";
    std::string fonts = "{\\rtf1{\\fonttbl{\\f0 ";
    std::string fontTables = "{\\rtf1{\\fonttbl";
    for (int k = 0; k < 100000; ++k) {
        anchors += "<a href=x>y</a>";
        colours += "\\green0";
        fonts += "LongName";
        fontTables += "{\\f" + std::to_string(k) + " F;}";
    }
    for (int k = 0; k < 100000; ++k) {
        colours += "\\cf1";
        fonts += "\\f0";
        fontTables += "\\colortbl";
    }
    // The substr calls drop each input's opening words, so the body after \pard repeats the long
    // run followed by the many \cf1 or \f0 words.
    const Large cases[] = {
        {"one line of typed anchors", document(anchors + "\\par")},
        {"a colour entry of many components", colours + "\\pard" + colours.substr(16) + "}"},
        {"a long font name", fonts + ";}}{\\colortbl;}\\pard" + fonts.substr(19) + "}"},
        {"many font tables cleaned again", fontTables + "\\pard\\f1 x}"},
    };
    RtfConverter converter(rtf2HtmlSettings());
    for (const Large& c : cases) {
        const std::string html = converter.convertRichEdit(c.rtf);
        // At most 32 bytes of HTML for each byte of RTF.
        EXPECT_LE(html.size(), 32 * c.rtf.size()) << c.name;
    }
}

}  // namespace
}  // namespace norvale::compose
