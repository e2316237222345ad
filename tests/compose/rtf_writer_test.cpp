/*
 * Round-trip tests of the RTF writer and reader over QTextDocument. build() turns a list of Para
 * and Piece descriptions into a document, writeRtf() serialises it, and the test then checks for
 * expected fragments. It reads the output back with readRtf(), compares text, block and list
 * structure, and requires that writing the reread document gives the same bytes again. Further
 * tests feed the reader RTF shaped like other writers' output, check the plain-text read and write
 * paths with CR LF breaks, check RtfConverter's HTML output, and check that hyperlink fields
 * become anchors.
 */
#include "compose/rtf_writer.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "compose/rtf_converter.h"
#include "compose/rtf_reader.h"

namespace norvale::compose {
namespace {

// Builders of one run of text each; they start from the plain format.
struct Piece {
    QString text;
    // An empty function leaves the run in the plain format.
    std::function<void(QTextCharFormat&)> format;
};

// Arial at 10 points, which the writer emits as \f0\fs20 because RTF sizes count half-points; the
// 18-point kBig comes out as \fs36.
QTextCharFormat plainFormat(const QString& family = QStringLiteral("Arial"), double points = 10) {
    QTextCharFormat format;
    format.setFontFamilies({family});
    format.setFontPointSize(points);
    return format;
}

// Paragraphs of pieces; an alignment per paragraph.
struct Para {
    Qt::Alignment alignment;
    std::vector<Piece> pieces;
    // Consecutive bullet paragraphs share one list, and a non-bullet paragraph ends it.
    bool bullet = false;
};

// A fresh QTextDocument already holds one empty block, so the first paragraph only sets that
// block's format and every later one inserts a new block. list stays set while bullet paragraphs
// follow each other, so they join the same QTextList. A non-bullet paragraph clears it, and the
// next bullet then calls createList() to start a new one. Each piece starts again from
// plainFormat(), so formats never carry over between pieces.
void build(QTextDocument& document, const std::vector<Para>& paragraphs) {
    QTextCursor cursor(&document);
    bool first = true;
    QTextList* list = nullptr;
    for (const Para& para : paragraphs) {
        QTextBlockFormat blockFormat;
        blockFormat.setAlignment(para.alignment);
        if (first) {
            cursor.setBlockFormat(blockFormat);
            first = false;
        } else {
            cursor.insertBlock(blockFormat);
        }
        if (!para.bullet) {
            list = nullptr;
        } else if (list) {
            list->add(cursor.block());
        } else {
            list = cursor.createList(QTextListFormat::ListDisc);
        }
        for (const Piece& piece : para.pieces) {
            QTextCharFormat format = plainFormat();
            if (piece.format) piece.format(format);
            cursor.insertText(piece.text, format);
        }
    }
}

// Test parameter names may hold only letters, digits and underscores, so every other character
// becomes '_', as in "bold_italic_underline_strike". The unsigned char cast keeps isalnum defined
// for bytes above 127.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& row) {
    std::string name = row.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

// Formatter lambdas, each changing one attribute; cases call several in turn to combine styles.
const auto kBold = [](QTextCharFormat& f) { f.setFontWeight(QFont::Bold); };
const auto kItalic = [](QTextCharFormat& f) { f.setFontItalic(true); };
const auto kUnderline = [](QTextCharFormat& f) { f.setFontUnderline(true); };
const auto kStrike = [](QTextCharFormat& f) { f.setFontStrikeOut(true); };
const auto kRed = [](QTextCharFormat& f) { f.setForeground(QColor(255, 0, 0)); };
const auto kNavy = [](QTextCharFormat& f) { f.setForeground(QColor(0, 0, 128)); };
const auto kBig = [](QTextCharFormat& f) { f.setFontPointSize(18); };
const auto kTimes = [](QTextCharFormat& f) { f.setFontFamilies({QStringLiteral("Times New Roman")}); };
const auto kCourier = [](QTextCharFormat& f) { f.setFontFamilies({QStringLiteral("Courier New")}); };

struct DocumentCase {
    const char* name;
    std::vector<Para> paragraphs;
    // Substrings the written RTF must contain; an empty list, as in "everything", leaves only the
    // round-trip checks.
    std::vector<std::string> wantInRtf;
};

std::vector<DocumentCase> documentCases() {
    return {
        {"plain", {{Qt::AlignLeft, {{"Hello world", {}}}}}, {"\\plain\\f0\\fs20 Hello world\\par"}},
        {"bold italic underline strike",
         {{Qt::AlignLeft,
           {{"a", kBold}, {"b", kItalic}, {"c", kUnderline}, {"d", kStrike}, {"e", {}}}}},
         {"\\b a", "\\i b", "\\ul c", "\\strike d", "\\plain\\f0\\fs20 e"}},
        {"combined styles",
         {{Qt::AlignLeft,
           {{"x",
             [](QTextCharFormat& f) {
                 kBold(f);
                 kItalic(f);
                 kUnderline(f);
             }},
            {"y", kBold}}}},
         {"\\b\\i\\ul x", "\\plain\\f0\\fs20\\b y"}},
        {"fonts and sizes",
         {{Qt::AlignLeft, {{"one", {}}, {"two", kTimes}, {"three", kCourier}, {"four", kBig}}}},
         {"{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fnil\\fcharset0 Times New Roman;}"
          "{\\f2\\fnil\\fcharset0 Courier New;}",
          "\\f1 two", "\\f2 three", "\\f0\\fs36 four"}},
        {"colours",
         {{Qt::AlignLeft, {{"red", kRed}, {"navy", kNavy}, {"auto", {}}, {"red again", kRed}}}},
         {"{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}", "\\cf1 red",
          "\\cf2 navy", "\\plain\\f0\\fs20 auto", "\\cf1 red again"}},
        {"alignments",
         {{Qt::AlignHCenter, {{"centre", {}}}},
          {Qt::AlignHCenter, {{"centre too", {}}}},
          {Qt::AlignRight, {{"right", {}}}},
          {Qt::AlignLeft, {{"left", {}}}}},
         {"\\pard\\qc\\plain", "centre\\par\r\ncentre too\\par\r\n\\pard\\qr",
          "right\\par\r\n\\pard left"}},
        {"accented characters",
         {{Qt::AlignLeft, {{QString::fromUtf8("caf\u00e9 \u00fcber \u20ac \u00a9"), {}}}}},
         {"caf\\'e9 \\'fcber \\'80 \\'a9"}},
        {"outside Windows-1252",
         {{Qt::AlignLeft, {{QString::fromUtf8("\u0142\u03a9 \xf0\x9f\x98\x80"), {}}}}},
         {"\\u322?\\u937? \\u-10179?\\u-8704?"}},
        {"specials and breaks",
         {{Qt::AlignLeft,
           {{QString::fromUtf8("a\\b{c}d\te") + QChar(QChar::LineSeparator) + "f", {}}}}},
         {"a\\\\b\\{c\\}d\\tab e\\line f"}},
        // Merge fields are text with braces: escaped, and read back as typed.
        {"merge field", {{Qt::AlignLeft, {{"Dear {FirstName},", {}}}}},
         {"Dear \\{FirstName\\},\\par"}},
        {"bold merge field with fallback",
         {{Qt::AlignLeft, {{"Dear ", {}}, {"{FirstName|there}", kBold}, {",", {}}}}},
         {"Dear \\b\\{FirstName|there\\}\\plain\\f0\\fs20 ,"}},
        {"merge field with a unicode fallback",
         {{Qt::AlignLeft, {{QString::fromUtf8("{Title|r\u00e9dacteur \u0416}"), {}}}}},
         {"\\{Title|r\\'e9dacteur \\u1046?\\}"}},
        {"empty paragraphs",
         {{Qt::AlignLeft, {}}, {Qt::AlignLeft, {{"text", kBold}}}, {Qt::AlignLeft, {}}},
         {"\\pard\\par\r\n\\plain\\f0\\fs20\\b text\\par\r\n\\par\r\n}"}},
        {"empty document", {{Qt::AlignLeft, {}}}, {"\\viewkind4\\uc1\\pard\\par\r\n}"}},
        {"bullets",
         {{Qt::AlignLeft, {{"intro", {}}}},
          {Qt::AlignLeft, {{"one", {}}}, true},
          {Qt::AlignLeft, {{"two", kBold}}, true},
          {Qt::AlignLeft, {{"after", {}}}}},
         {"{\\f1\\fnil\\fcharset0 Symbol;}",
          "intro\\par\r\n\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0"
          "{\\pntxtb\\'b7}}\\fi-720\\li720 one\\par\r\n{\\pntext\\f1\\'b7\\tab}\\b two\\par",
          "\\pard\\plain\\f0\\fs20 after"}},
        {"everything",
         {{Qt::AlignHCenter,
           {{"Title",
             [](QTextCharFormat& f) {
                 // Bold, 18-point navy title; this case combines every attribute with alignments,
                 // an accented and a Cyrillic character, and a second font, and checks only the
                 // round trip.
                 kBold(f);
                 kBig(f);
                 kNavy(f);
             }}}},
          {Qt::AlignLeft,
           {{QString::fromUtf8("Ca\u00e7a "), kItalic},
            {"under", kUnderline},
            {" gone", kStrike},
            {QString::fromUtf8(" \u0416"), kTimes}}},
          {Qt::AlignRight, {{"red", kRed}}}},
         {}},
    };
}

class DocumentTest : public ::testing::TestWithParam<DocumentCase> {};

// Writing must start with the fixed rich-edit header and contain every wanted fragment. Reading
// must restore the same plain text, block count and per-block list membership. Writing the reread
// document must reproduce the first RTF byte for byte, so every attribute the writer emits is also
// restored by the reader.
TEST_P(DocumentTest, WriteReadWriteGivesTheSameRtf) {
    const DocumentCase& c = GetParam();
    QTextDocument document;
    build(document, c.paragraphs);
    const std::string rtf = writeRtf(document);
    EXPECT_TRUE(rtf.starts_with("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0"))
        << rtf;
    for (const std::string& want : c.wantInRtf)
        EXPECT_NE(rtf.find(want), std::string::npos) << "want " << want << "\nin " << rtf;

    QTextDocument reread;
    readRtf(reread, rtf);
    EXPECT_EQ(reread.toPlainText(), document.toPlainText());
    EXPECT_EQ(reread.blockCount(), document.blockCount());
    // The walk stops at the end of the shorter document; a mismatch in length is already reported
    // by the block-count check.
    for (QTextBlock a = document.begin(), b = reread.begin(); a.isValid() && b.isValid();
         a = a.next(), b = b.next())
        EXPECT_EQ(a.textList() != nullptr, b.textList() != nullptr) << a.text().toStdString();
    EXPECT_EQ(writeRtf(reread), rtf);
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentTest, ::testing::ValuesIn(documentCases()),
                         caseName<DocumentCase>);

TEST(RtfWriter, WritesTheRichEditLayout) {
    QTextDocument document;
    build(document, {{Qt::AlignHCenter, {{"Hi ", {}}, {"you", kRed}}},
                     {Qt::AlignLeft, {{QString::fromUtf8("\u00e9"), kBold}}}});
    EXPECT_EQ(writeRtf(document),
              "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 "
              "Arial;}}\r\n"
              "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
              "\\viewkind4\\uc1\\pard\\qc\\plain\\f0\\fs20 Hi \\cf1 you\\par\r\n"
              "\\pard\\plain\\f0\\fs20\\b\\'e9\\par\r\n"
              "}\r\n");
}

// \fs36 must read as 18 points, and \cf1 as the first real entry after the colour table's empty
// one. The run's font is \f1, yet the document's default font becomes Arial, the \f0 entry.
TEST(RtfReader, ReadsTheAttributesBack) {
    QTextDocument document;
    readRtf(document,
            "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil Times New Roman;}}"
            "{\\colortbl ;\\red0\\green128\\blue0;}\\pard\\qr\\plain\\f1\\fs36\\cf1\\b\\i\\ul\\strike "
            "x\\par}");
    ASSERT_EQ(document.blockCount(), 1);
    const QTextBlock block = document.begin();
    // The mask ignores any vertical alignment bits stored in the block format.
    EXPECT_EQ(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    const QTextCharFormat format = block.begin().fragment().charFormat();
    EXPECT_EQ(format.fontFamilies().toStringList(), QStringList{"Times New Roman"});
    EXPECT_EQ(format.fontPointSize(), 18);
    EXPECT_EQ(format.foreground().color(), QColor(0, 128, 0));
    EXPECT_EQ(format.fontWeight(), QFont::Bold);
    EXPECT_TRUE(format.fontItalic());
    EXPECT_TRUE(format.fontUnderline());
    EXPECT_TRUE(format.fontStrikeOut());
    EXPECT_EQ(document.defaultFont().family(), "Arial");
}

struct ForeignCase {
    const char* name;
    std::string rtf;
    QString wantText;
};

class ForeignRtfTest : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignRtfTest, ReadsTheText) {
    QTextDocument document;
    readRtf(document, GetParam().rtf);
    // The raw text keeps no-break spaces, which toPlainText() turns into blanks.
    QString text = document.toRawText();
    // Paragraph breaks are turned into '\n' so the result can be compared with wantText.
    text.replace(QChar::ParagraphSeparator, u'\n');
    EXPECT_EQ(text.toStdString(), GetParam().wantText.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Readers, ForeignRtfTest,
    ::testing::Values(
        ForeignCase{"wordpad",
                    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033{\\fonttbl{\\f0\\fnil"
                    "\\fcharset0 Calibri;}}\r\n{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 "
                    "\r\n\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang9 One\\par\r\nTwo\\par\r\n}",
                    "One\nTwo"},
        ForeignCase{"word destinations",
                    "{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}"
                    "{\\*\\unknowndest skipped}{\\pict\\wmetafile8 0102}Body{\\fldinst HYPERLINK x}"
                    "{\\fldrslt link}}",
                    "Bodylink"},
        ForeignCase{"unknown words", "{\\rtf1\\foo\\bar12 a\\baz-3 b\\par}", "ab"},
        ForeignCase{"missing closing braces", "{\\rtf1{\\b bold{\\i both", "boldboth"},
        ForeignCase{"surplus closing braces", "{\\rtf1 a}}}b}", "ab"},
        ForeignCase{"unicode with two-byte fallback", "{\\rtf1\\uc2\\u322\\'88\\'99x\\u-3??y}",
                    QString::fromUtf8("\u0142x\ufffdy")},
        ForeignCase{"unicode fallback inside group",
                    "{\\rtf1{\\uc1\\u937?}z}", QString::fromUtf8("\u03a9z")},
        ForeignCase{"surrogate pair", "{\\rtf1 a\\u-10179?\\u-8704?b}",
                    QString::fromUtf8("a\xf0\x9f\x98\x80" "b")},
        ForeignCase{"surrogate pair without fallbacks", "{\\rtf1\\uc0\\u55357\\u56832 b}",
                    QString::fromUtf8("\xf0\x9f\x98\x80" "b")},
        ForeignCase{"surrogates without their pairs",
                    "{\\rtf1 a\\u-10179?b\\u-8704?c\\u-10179?\\par d\\u-10179?}",
                    QString::fromUtf8("a\ufffdb\ufffdc\ufffd\nd\ufffd")},
        ForeignCase{"symbols",
                    "{\\rtf1\\lquote a\\rquote \\ldblquote b\\rdblquote \\emdash\\endash\\bullet\\~\\_}",
                    QString::fromUtf8("\u2018a\u2019\u201cb\u201d\u2014\u2013\u2022\u00a0-")},
        ForeignCase{"raw high bytes and escapes", "{\\rtf1 \xe9\\'e8\\'zz}", QString::fromUtf8("\u00e9\u00e8zz")},
        ForeignCase{"not rtf at all", "just text", "just text"},
        ForeignCase{"empty", "", ""},
        ForeignCase{"truncated control word", "{\\rtf1 a\\", "a"},
        ForeignCase{"deep nesting", "{\\rtf1" + std::string(1000, '{') + "deep" +
                                        std::string(1000, '}') + "}",
                    "deep"}),
    caseName<ForeignCase>);

struct PlainCase {
    const char* name;
    std::string bytes;
    int wantBlocks;
};

// Bytes are single-byte Windows-1252, so \xe9 is é. A trailing CR LF yields an extra empty block,
// and empty input still gives one block. Writing must return exactly the bytes read.
TEST(PlainText, RoundTripsWithCrLf) {
    const std::vector<PlainCase> cases = {
        {"one line", "abc", 1},
        {"two lines", "abc\r\ndef", 2},
        {"trailing break", "abc\r\n", 2},
        {"empty", "", 1},
        {"accented", "caf\xe9\r\n\r\nx", 3},
    };
    for (const PlainCase& c : cases) {
        QTextDocument document;
        readPlainText(document, c.bytes);
        EXPECT_EQ(document.blockCount(), c.wantBlocks) << c.name;
        EXPECT_EQ(writePlainText(document), c.bytes) << c.name;
    }
}

// Both line separators and paragraph breaks become CR LF, with no break after the last paragraph.
// é is written as \xe9, while ł is outside the code page and comes out as '?'. Reading the text
// back must give unformatted runs.
TEST(PlainText, DropsFormattingAndBreaksLinesWithCrLf) {
    QTextDocument document;
    build(document, {{Qt::AlignHCenter, {{"Bold", kBold}, {QString(QChar(QChar::LineSeparator)) + "x", {}}}},
                     {Qt::AlignLeft, {{QString::fromUtf8("\u00e9\u0142"), kRed}}}});
    EXPECT_EQ(writeStream(document, StreamMode::PlainText), "Bold\r\nx\r\n\xe9?");
    QTextDocument reread;
    readStream(reread, writeStream(document, StreamMode::PlainText), StreamMode::PlainText);
    EXPECT_EQ(reread.begin().begin().fragment().charFormat().fontWeight(), QFont::Normal);
}

// The document goes through writeRtf and then RtfConverter with rtf2HtmlSettings(). The anchor
// typed as plain text must appear in the HTML as real markup rather than as escaped text. The
// bullet paragraph must become a UL list item.
TEST(RtfWriter, ConvertsToTheExpectedHtml) {
    QTextDocument document;
    build(document,
          {{Qt::AlignHCenter, {{"Title", [](QTextCharFormat& f) {
                                    kBold(f);
                                    kBig(f);
                                }}}},
           {Qt::AlignLeft,
            {{"slanted", kItalic},
             {" under", kUnderline},
             {" red", kRed},
             {QString::fromUtf8(" caf\u00e9"), {}},
             {" gone", kStrike}}},
           {Qt::AlignRight, {{"right", {}}}},
           {Qt::AlignLeft, {{"item", {}}}, true},
           {Qt::AlignLeft, {{"<a href=\"http://www.example.com\">site</a>", {}}}}});
    RtfConverter converter(rtf2HtmlSettings());
    const std::string html = converter.convertRichEdit(writeRtf(document));
    for (const char* want : {"<B>", "<I>", "<U>", "<STRIKE>", "<FONT COLOR=\"#FF0000\">",
                             "<FONT SIZE=", "<P ALIGN=CENTER>", "caf&eacute;", "Title",
                             "</B>", "</P>", "<P ALIGN=RIGHT>", "<UL>\r\n<LI>", "item</LI>",
                             "</UL>", "<a href=\"http://www.example.com\">site</a>"})
        EXPECT_NE(html.find(want), std::string::npos) << "want " << want << "\nin " << html;
}

}  // namespace
}  // namespace norvale::compose

namespace norvale::compose {
namespace {

// Links as other writers store them, and fields that are no links.
TEST(RtfReader, ReadsHyperlinkFields) {
    struct Case {
        const char* name;
        const char* rtf;
        const char* text;
        const char* href;  // of the text's last character; "" for none
    };
    // Only a HYPERLINK field makes an anchor, and its target is the quoted text, with any switches
    // after it ignored. Other fields contribute only their result text. A \fldrslt inside a
    // skipped destination adds nothing, and the anchor format must end with the field.
    const Case cases[] = {
        {"rich-edit link", "{\\rtf1{\\field{\\*\\fldinst{HYPERLINK \"https://a.test/k\"}}"
                           "{\\fldrslt{\\ul\\cf1 kit}}}\\par}",
         "kit", "https://a.test/k"},
        {"word's switches after the target",
         "{\\rtf1{\\field{\\*\\fldinst{ HYPERLINK \"mailto:p@a.test\" \\\\o \"tip\"}}"
         "{\\fldrslt mail}}\\par}",
         "mail", "mailto:p@a.test"},
        {"other field", "{\\rtf1{\\field{\\*\\fldinst{PAGE}}{\\fldrslt 3}}\\par}", "3", ""},
        {"result inside a skipped group stays out",
         "{\\rtf1{\\*\\generator{\\fldrslt hidden}}shown\\par}", "shown", ""},
        {"text after the link is no link",
         "{\\rtf1{\\field{\\*\\fldinst{HYPERLINK \"https://a.test\"}}{\\fldrslt a}} b\\par}",
         "a b", ""},
    };
    for (const Case& c : cases) {
        QTextDocument document;
        readRtf(document, c.rtf);
        EXPECT_EQ(document.toPlainText().toStdString(), c.text) << c.name;
        // At the end of the document, charFormat() reports the format of the character just before
        // the cursor, which is the last character.
        QTextCursor last(&document);
        last.movePosition(QTextCursor::End);
        const QTextCharFormat format = last.charFormat();
        EXPECT_EQ(format.isAnchor() ? format.anchorHref().toStdString() : std::string(), c.href)
            << c.name;
    }
}

}  // namespace
}  // namespace norvale::compose
