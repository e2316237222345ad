// The mail's HTML made from documents as the editor holds them: written by
// the RTF writer and converted as every e-mail body is (mailBody()). The HTML
// is read back by Qt's rich text, as the step-4 preview shows it, and each
// character must look as it did in the editor; the tags must nest, so that
// mail clients read the same.

#include "compose/pictures.h"
#include "compose/release_assembly.h"
#include "compose/rtf_converter.h"
#include "compose/rtf_writer.h"
#include "util/windows1252.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace norvale::compose {
namespace {

// The face and size every editor document starts with; build() sets them, and looksOf() falls back
// to them for any piece that sets no face or size of its own.
constexpr char kEditorFamily[] = "DejaVu Sans";
constexpr double kEditorPoints = 12;

// One run of text. An empty format function leaves the run in a blank char format, so it takes the
// document's default face and size.
struct Piece {
    QString text;
    std::function<void(QTextCharFormat&)> format;
};

// One block of the document: its alignment, its runs in order, and whether it is an item of a disc
// list.
struct Para {
    Qt::Alignment alignment;
    std::vector<Piece> pieces;
    bool bullet = false;
};

// Paragraphs as the editor makes them: its default face and size unless a
// piece sets others.
void build(QTextDocument& document, const std::vector<Para>& paragraphs) {
    // The default font is set before any text goes in, so unformatted pieces resolve to 12 pt
    // DejaVu Sans, the same values looksOf() assumes on the editor side.
    QFont font = document.defaultFont();
    font.setFamilies({QString::fromLatin1(kEditorFamily)});
    font.setPointSizeF(kEditorPoints);
    document.setDefaultFont(font);
    QTextCursor cursor(&document);
    bool first = true;
    QTextList* list = nullptr;
    for (const Para& para : paragraphs) {
        QTextBlockFormat blockFormat;
        blockFormat.setAlignment(para.alignment);
        // A new document already holds one empty block, so the first paragraph reuses it;
        // inserting a block here would leave an empty leading paragraph.
        if (first) {
            cursor.setBlockFormat(blockFormat);
            first = false;
        } else {
            cursor.insertBlock(blockFormat);
        }
        // Neighbouring bullet paragraphs share one QTextList. The first creates it, later ones
        // join it, and any plain paragraph clears it. For example, bullet, bullet, plain, bullet
        // gives two lists.
        if (!para.bullet) {
            list = nullptr;
        } else if (list) {
            list->add(cursor.block());
        } else {
            list = cursor.createList(QTextListFormat::ListDisc);
        }
        for (const Piece& piece : para.pieces) {
            // Each piece starts from a fresh format, so nothing set on one piece carries over to
            // the next through the cursor.
            QTextCharFormat format;
            if (piece.format) piece.format(format);
            cursor.insertText(piece.text, format);
        }
    }
}

// Single-property format setters that the cases combine through all().
const auto kBold = [](QTextCharFormat& f) { f.setFontWeight(QFont::Bold); };
const auto kItalic = [](QTextCharFormat& f) { f.setFontItalic(true); };
const auto kUnderline = [](QTextCharFormat& f) { f.setFontUnderline(true); };
const auto kStrike = [](QTextCharFormat& f) { f.setFontStrikeOut(true); };
const auto kRed = [](QTextCharFormat& f) { f.setForeground(QColor(255, 0, 0)); };
const auto kNavy = [](QTextCharFormat& f) { f.setForeground(QColor(0, 0, 128)); };
const auto kBig = [](QTextCharFormat& f) { f.setFontPointSize(18); };
const auto kSmall = [](QTextCharFormat& f) { f.setFontPointSize(8); };
std::function<void(QTextCharFormat&)> face(const char* family) {
    return [family](QTextCharFormat& f) { f.setFontFamilies({QString::fromLatin1(family)}); };
}
// A comma fold applies the setters left to right, so a later setter overrides an earlier one that
// sets the same property. For example, all(face("DejaVu Serif"), kRed) sets the family and then
// the colour.
template <typename... F>
std::function<void(QTextCharFormat&)> all(F... formats) {
    return [=](QTextCharFormat& f) { (formats(f), ...); };
}

// The first family of each web-safe list, as Qt's rich text splits it.
const std::map<QString, QString> kWebFamilyOf = {
    {"DejaVu Sans", "Arial"},          {"Arial", "Arial"},
    {"DejaVu Serif", "Times New Roman"}, {"Times New Roman", "Times New Roman"},
    {"DejaVu Sans Mono", "Courier New"}, {"Courier New", "Courier New"},
};

// How one character looks. A separator stands for a paragraph end or a
// line break.
struct Look {
    QChar ch;
    // Empty for automatic text colour, so text with no colour never compares equal to text with
    // explicit black.
    std::optional<QRgb> colour;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    // A size on the HTML FONT SIZE scale. The editor side maps points through RtfConverter; the
    // mail side adds 3 to the size adjustment Qt read.
    int htmlSize = 0;
    // On the editor side this is the web family from kWebFamilyOf; on the mail side it is the
    // first family Qt read from the HTML.
    QString family;
    int alignment = 0;  // 0 left, 1 right, 2 centre
    bool listed = false;

    bool separator() const { return ch == u'\n'; }
    // The defaulted comparison covers every field, so a difference in any single attribute fails
    // the per-character assertion.
    friend bool operator==(const Look&, const Look&) = default;
};

// Only ch is set and every other field keeps its default, so all separators compare equal however
// their paragraphs were formatted.
Look separator() {
    Look look;
    look.ch = u'\n';
    return look;
}

// Used only in failure messages, to show which attribute differs at the failing index.
std::string describe(const Look& l) {
    std::ostringstream out;
    out << "'" << QString(l.ch).toStdString() << "' colour="
        << (l.colour ? QColor(*l.colour).name().toStdString() : "auto") << " b=" << l.bold
        << " i=" << l.italic << " u=" << l.underline << " s=" << l.strike
        << " size=" << l.htmlSize << " family=" << l.family.toStdString()
        << " align=" << l.alignment << " list=" << l.listed;
    return out.str();
}

int alignmentOf(const QTextBlock& block) {
    // Centre is tested before right. Left, justified and unset alignments all map to 0.
    const Qt::Alignment a = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    return (a & Qt::AlignHCenter) ? 2 : (a & Qt::AlignRight) ? 1 : 0;
}

// Automatic colour is either no foreground property at all or a NoBrush foreground. Any other
// foreground gives its rgb, including alpha.
std::optional<QRgb> colourOf(const QTextCharFormat& format) {
    if (!format.hasProperty(QTextFormat::ForegroundBrush) ||
        format.foreground().style() == Qt::NoBrush)
        return std::nullopt;
    return format.foreground().color().rgb();
}

// Runs of separators and the blanks beside them count as one separator:
// HTML collapses white space and has no empty paragraph of its own.
std::vector<Look> normalised(const std::vector<Look>& looks) {
    // Example trace: 'a',' ','\n',' ','\n','b' keeps 'a' and ' '. The first '\n' pops that blank
    // and is pushed. The next ' ' and '\n' follow a separator and are skipped, then 'b' is kept,
    // giving "a\nb".
    std::vector<Look> out;
    for (const Look& look : looks) {
        const bool blank = look.ch == u' ' || look.ch == u'\t';
        if (look.separator() || blank) {
            // Blanks and separators are dropped at the start and directly after a separator, which
            // removes empty paragraphs and leading indentation.
            if (out.empty() || out.back().separator()) continue;
            if (look.separator())
                while (!out.empty() && (out.back().ch == u' ' || out.back().ch == u'\t'))
                    out.pop_back();
            // A blank is kept only after a non-blank character, so a run of spaces becomes one
            // space with the look of its first space.
            if (!out.empty() && !out.back().separator() &&
                !(blank && (out.back().ch == u' ' || out.back().ch == u'\t')))
                out.push_back(look);
            continue;
        }
        out.push_back(look);
    }
    while (!out.empty() && (out.back().separator() || out.back().ch == u' ')) out.pop_back();
    return out;
}

// rendered=false reads the editor document with the editor's own face and size rules;
// rendered=true reads the HTML as Qt parsed it. Both sides pass through normalised() so they can
// be compared character by character.
std::vector<Look> looksOf(const QTextDocument& document, bool rendered) {
    RtfConverter sizes;
    std::vector<Look> looks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            Look look;
            look.colour = colourOf(f);
            // The DemiBold threshold counts any heavy weight as bold, whatever exact weight the
            // HTML reading assigns.
            look.bold = f.fontWeight() >= QFont::DemiBold;
            look.italic = f.fontItalic();
            look.underline = f.fontUnderline();
            look.strike = f.fontStrikeOut();
            const QStringList families = f.fontFamilies().toStringList();
            if (rendered) {
                // FONT SIZE=n is an adjustment of n - 3.
                look.htmlSize = f.intProperty(QTextFormat::FontSizeAdjustment) + 3;
                // The editor side always names a web family, so a rendered character only matches
                // if the HTML gave it a face whose first family matches.
                look.family = families.value(0);
            } else {
                // A missing or zero point size means the editor default of 12. A fractional size
                // is truncated by the int cast before the HTML size lookup.
                const double points = f.fontPointSize() > 0 ? f.fontPointSize() : kEditorPoints;
                look.htmlSize = sizes.getHtmlFontSize(static_cast<int>(points));
                // at() throws std::out_of_range for a face that is not in kWebFamilyOf, so a case
                // must use only the mapped faces.
                look.family = kWebFamilyOf.at(families.value(0, QString::fromLatin1(kEditorFamily)));
            }
            // Alignment and list membership belong to the block, so each character of the block is
            // given them.
            look.alignment = alignmentOf(block);
            look.listed = block.textList() != nullptr;
            // The loop walks UTF-16 units, so a character outside the BMP gives two looks, both
            // with the same format.
            for (QChar ch : it.fragment().text()) {
                look.ch = ch;
                // A soft line break becomes a separator, just as a paragraph end does. This lets a
                // BR in the mail match a soft break in the editor.
                looks.push_back(ch == QChar::LineSeparator ? separator() : look);
            }
        }
        looks.push_back(separator());
    }
    return normalised(looks);
}

// The HTML body is converted from Windows-1252 to UTF-8 before Qt parses it.
QString unicodeOf(const std::string& windows1252) {
    return QString::fromStdString(util::windows1252ToUtf8(windows1252));
}

// Tags nest: every end tag closes the innermost open element, and a block
// (paragraph, list, item) opens only inside blocks or the outermost font
// tag. Where that holds, browsers and Qt build the same tree.
std::string nestingFault(const std::string& html) {
    // Start and end tags are matched by name only, with attributes ignored. Names are compared in
    // lower case, so "<P>" and "</p>" pair up.
    static const QRegularExpression kTag(QStringLiteral("<(/?)([A-Za-z]+)[^>]*>"));
    static const QStringList kVoid = {"br", "hr", "img", "meta", "link"};
    static const QStringList kBlocks = {"p", "ul", "li"};
    QStringList open;
    for (auto it = kTag.globalMatch(QString::fromLatin1(html)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(2).toLower();
        if (kVoid.contains(name)) continue;
        if (m.captured(1).isEmpty()) {
            // When a block opens, every open element after the outermost must itself be a block.
            // So "<FONT><P>" passes, while "<FONT><FONT><P>" reports "<p> inside <font>".
            if (kBlocks.contains(name))
                for (qsizetype k = 1; k < open.size(); ++k)
                    if (!kBlocks.contains(open[k]))
                        return "<" + name.toStdString() + "> inside <" + open[k].toStdString() +
                               "> at " + std::to_string(m.capturedStart());
            // A list item must open directly inside a ul.
            if (name == "li" && (open.isEmpty() || open.back() != "ul"))
                return "<li> outside a list at " + std::to_string(m.capturedStart());
            open.push_back(name);
        } else if (open.isEmpty() || open.back() != name) {
            return "</" + name.toStdString() + "> while <" +
                   (open.isEmpty() ? std::string("nothing") : open.back().toStdString()) +
                   "> is open, at " + std::to_string(m.capturedStart());
        } else {
            open.pop_back();
        }
    }
    // An empty string means every element opened was closed in order.
    if (!open.isEmpty()) return "<" + open.back().toStdString() + "> left open";
    return {};
}

struct MailCase {
    const char* name;
    std::vector<Para> paragraphs;
    // Substrings that must appear literally in mailBody's HTML. An empty list means the case is
    // checked only by looks and nesting.
    std::vector<std::string> wantInHtml;
};

std::vector<MailCase> mailCases() {
    // One character outside the BMP, two UTF-16 units long. The case expects it as a single
    // decimal character reference in the HTML.
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    return {
        {"a coloured word",
         {{Qt::AlignLeft, {{"Make ", {}}, {"this", kRed}, {" stand out", {}}}},
          {Qt::AlignLeft, {{"and the rest plain", {}}}}},
         {"<FONT COLOR=\"#FF0000\">this</FONT> stand out"}},
        {"a coloured paragraph, then a plain one",
         {{Qt::AlignLeft, {{"All red", kRed}}}, {Qt::AlignLeft, {{"all plain", {}}}}},
         {"<FONT COLOR=\"#FF0000\">All red<BR>\r\n</FONT>"}},
        {"colour over two paragraphs",
         {{Qt::AlignLeft, {{"red one", kRed}}}, {Qt::AlignLeft, {{"red two", kRed}}},
          {Qt::AlignLeft, {{"plain", {}}}}},
         {}},
        {"two colours side by side",
         {{Qt::AlignLeft, {{"red", kRed}, {"navy", kNavy}, {" plain", {}}}}},
         {"<FONT COLOR=\"#FF0000\">red</FONT><FONT COLOR=\"#000080\">navy</FONT> plain"}},
        {"colour in a centred paragraph",
         {{Qt::AlignHCenter, {{"Centred ", {}}, {"red", kRed}}},
          {Qt::AlignHCenter, {{"still red", kRed}}},
          {Qt::AlignLeft, {{"left and plain", {}}}}},
         {}},
        {"colour with styles",
         {{Qt::AlignLeft,
           {{"bold red", all(kBold, kRed)},
            {" bold", kBold},
            {" italic navy", all(kItalic, kNavy)},
            {" under", kUnderline},
            {" gone", kStrike},
            {" plain", {}}}}},
         {"<S> gone</S>"}},
        {"soft line breaks",
         {{Qt::AlignLeft,
           {{QStringLiteral("first half") + QChar(QChar::LineSeparator) + "second half", {}}}},
          {Qt::AlignHCenter,
           {{QStringLiteral("centred") + QChar(QChar::LineSeparator) + "lines", kRed}}}},
         {"first half<BR>\r\nsecond half"}},
        {"characters beyond the BMP",
         {{Qt::AlignLeft, {{"Launch " + emoji + " today", {}}, {emoji, kRed}}}},
         {"Launch &#128512; today", "<FONT COLOR=\"#FF0000\">&#128512;"}},
        {"faces without colours",
         {{Qt::AlignLeft,
           {{"sans ", {}},
            {"serif ", face("DejaVu Serif")},
            {"mono ", face("DejaVu Sans Mono")},
            {"times ", face("Times New Roman")},
            {"courier", face("Courier New")}}}},
         {"<FONT FACE=\"Times New Roman, Times, serif\">serif",
          "<FONT FACE=\"Courier New, Courier, monospace\">mono"}},
        {"faces with colours",
         {{Qt::AlignLeft,
           {{"sans ", {}}, {"serif red ", all(face("DejaVu Serif"), kRed)}, {"mono", face("Courier New")}}}},
         {"<FONT FACE=\"Times New Roman, Times, serif\"><FONT COLOR=\"#FF0000\">serif red"}},
        {"sizes",
         {{Qt::AlignLeft, {{"big ", kBig}, {"small ", kSmall}, {"normal", {}}}}}, {}},
        {"list with a coloured item",
         {{Qt::AlignLeft, {{"intro", {}}}},
          {Qt::AlignLeft, {{"red item", kRed}}, true},
          {Qt::AlignLeft, {{"red again", kRed}}, true},
          {Qt::AlignLeft, {{"plain item", {}}}, true},
          {Qt::AlignLeft, {{"after", {}}}}},
         {}},
        {"everything",
         {{Qt::AlignHCenter, {{"Title", all(kBold, kBig, kNavy)}}},
          {Qt::AlignLeft,
           {{"slanted ", kItalic},
            {"under ", all(kUnderline, kRed)},
            {"gone ", kStrike},
            {"serif", face("DejaVu Serif")}}},
          {Qt::AlignRight, {{"right", kRed}}},
          {Qt::AlignLeft, {{"item", kBold}}, true},
          {Qt::AlignLeft, {{"end", {}}}}},
         {}},
    };
}

class MailBodyTest : public ::testing::TestWithParam<MailCase> {};

TEST_P(MailBodyTest, LooksAsInTheEditor) {
    QTextDocument editor;
    build(editor, GetParam().paragraphs);
    // true asks for the HTML form; PlainTextIsUnchanged uses false for the text form.
    const std::string html = mailBody(editor, true);
    for (const std::string& want : GetParam().wantInHtml)
        EXPECT_NE(html.find(want), std::string::npos) << "want " << want << "\nin " << html;
    EXPECT_EQ(nestingFault(html), "") << html;

    QTextDocument mail;
    mail.setHtml(unicodeOf(html));
    const std::vector<Look> want = looksOf(editor, false);
    const std::vector<Look> got = looksOf(mail, true);
    // Whitespace is simplified on both sides, because HTML collapses it. The ASSERT stops the test
    // before the per-character loop would report a cascade of shifted mismatches.
    ASSERT_EQ(QString(mail.toPlainText()).simplified().toStdString(),
              editor.toPlainText().simplified().toStdString())
        << html;
    ASSERT_EQ(got.size(), want.size()) << html;
    // Stops at the first differing character and prints both looks along with the HTML.
    for (std::size_t k = 0; k < want.size(); ++k)
        ASSERT_EQ(got[k], want[k]) << "character " << k << "\nwant " << describe(want[k])
                                   << "\ngot  " << describe(got[k]) << "\nin " << html;
}

INSTANTIATE_TEST_SUITE_P(EditorDocuments, MailBodyTest, ::testing::ValuesIn(mailCases()),
                         [](const ::testing::TestParamInfo<MailCase>& row) {
                             // Test names may hold only letters, digits and '_', so every other
                             // character becomes '_'. For example, "a coloured word" becomes
                             // "a_coloured_word".
                             std::string name = row.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// The case as it was reported: one red word in the body, and the contact
// block and the removal notice after it.
TEST(MailBody, AColourStaysInsideTheBody) {
    QTextDocument editor;
    build(editor, {{Qt::AlignLeft, {{"We ", {}}, {"launch", kRed}, {" today.", {}}}}});
    ReleaseInputs in;
    in.body = writeRtf(editor);
    in.headline = "Big News";
    in.contact.company = "Acme";
    in.contact.placement = shell::ContactPlacement::Bottom;
    in.includeNotice = true;
    in.noticeText = "REMOVE INFORMATION:\r\nReply with remove.";
    QTextDocument preview;
    // The preview takes the editor's default font, so the body text keeps the face and size it had
    // when written.
    preview.setDefaultFont(editor.defaultFont());
    // The preview adds the headline, the contact block and the removal notice around the body
    // written to RTF.
    buildPreview(preview, in);
    const std::string html = mailBody(preview, true);
    EXPECT_EQ(nestingFault(html), "") << html;

    QTextDocument mail;
    mail.setHtml(unicodeOf(html));
    QStringList red;
    for (QTextBlock block = mail.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (colourOf(it.fragment().charFormat())) red << it.fragment().text();
    EXPECT_EQ(red, QStringList{"launch"}) << html;
    EXPECT_TRUE(mail.toPlainText().contains("Reply with remove.")) << html;
}

TEST(MailBody, PlainTextIsUnchanged) {
    QTextDocument editor;
    build(editor, {{Qt::AlignLeft,
                    {{QStringLiteral("first half") + QChar(QChar::LineSeparator) + "second half",
                      kRed}}}});
    // The text form drops every format, and the soft break becomes CRLF.
    EXPECT_EQ(mailBody(editor, false), "first half\r\nsecond half");
}

TEST(Pictures, AreRemovedFromTheText) {
    QTextDocument document;
    QTextCursor cursor(&document);
    document.addResource(QTextDocument::ImageResource, QUrl("picture"), QImage(4, 4, QImage::Format_RGB32));
    cursor.insertText("before ");
    cursor.insertImage(QStringLiteral("picture"));
    cursor.insertText(" between ");
    cursor.insertImage(QStringLiteral("picture"));
    cursor.insertText(" after");
    // Only the range asked for.
    EXPECT_EQ(removePictures(document, 0, 8), 1);
    // The first picture leaves no character behind, which leaves two spaces. The second picture is
    // still an object replacement character.
    EXPECT_EQ(document.toPlainText(), QString("before  between ") + QChar::ObjectReplacementCharacter + " after");
    EXPECT_EQ(removePictures(document, 0, document.characterCount()), 1);
    EXPECT_EQ(document.toPlainText(), "before  between  after");
    // With no pictures left, nothing is removed and the call returns 0.
    EXPECT_EQ(removePictures(document, 0, document.characterCount()), 0);
}

TEST(Pictures, AreNotWritten) {
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText("a");
    cursor.insertImage(QStringLiteral("picture"));
    // A literal object replacement character typed into the text must be dropped just like the
    // inserted picture.
    cursor.insertText(QString("b") + QChar::ObjectReplacementCharacter + "c");
    const std::string rtf = writeRtf(document);
    EXPECT_EQ(rtf.find("\\u-4"), std::string::npos) << rtf;
    // The three letters must stay together, directly before the paragraph end.
    EXPECT_NE(rtf.find(" abc\\par"), std::string::npos) << rtf;
    EXPECT_EQ(mailBody(document, true).find("65532"), std::string::npos);
}

}  // namespace
}  // namespace norvale::compose
