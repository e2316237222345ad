// Links, the headline and lists as the mail carries them: the HTML part
// holds real anchors and a heading (read back by Qt's rich text, as the
// preview and mail clients read it), the text part "text (URL)" and the
// list marks.

#include "compose/release_assembly.h"
#include "compose/rtf_reader.h"
#include "compose/rtf_writer.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <memory>
#include <utility>
#include <vector>

namespace norvale::compose {
namespace {

// The anchors of an HTML text as Qt's rich text reads them: (text, href).
std::vector<std::pair<std::string, std::string>> anchorsOf(const std::string& html) {
    // Qt splits one anchor into several fragments wherever the format changes. Fragments with the
    // same href in one block are therefore joined into one entry, while a fragment at the start of
    // a block always starts a new entry.
    QTextDocument document;
    document.setHtml(QString::fromStdString(html));
    std::vector<std::pair<QString, QString>> anchors;
    std::vector<std::pair<std::string, std::string>> out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isAnchor()) continue;
            if (!anchors.empty() && anchors.back().second == f.anchorHref() &&
                it != block.begin())
                anchors.back().first += it.fragment().text();
            else
                anchors.emplace_back(it.fragment().text(), f.anchorHref());
        }
    for (const auto& [text, href] : anchors)
        out.emplace_back(text.toStdString(), href.toStdString());
    return out;
}

// The space after the link is inserted with a blank format, so text typed next does not extend the
// anchor. Each link is therefore followed by one space, which the expected texts show.
void insertLink(QTextCursor& cursor, const QString& text, const QString& href) {
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(href);
    link.setFontUnderline(true);
    cursor.insertText(text, link);
    cursor.insertText(QStringLiteral(" "), QTextCharFormat());
}

TEST(MailLinks, TypedAndInsertedLinksBecomeAnchors) {
    QTextDocument body;
    QTextCursor cursor(&body);
    // A bare URL with a query, an address and a www name, each ending where the punctuation that
    // follows it begins.
    cursor.insertText(QStringLiteral("Kit: https://example.com/kit?a=1&b=2, mail press@example.com, see www.example.org. "));
    insertLink(cursor, QStringLiteral("our press kit"), QStringLiteral("https://example.com/press"));
    cursor.insertText(QStringLiteral("and <a href=\"https://example.net\">typed</a> end"));

    const std::string html = mailBody(body, true);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"https://example.com/kit?a=1&b=2", "https://example.com/kit?a=1&b=2"},
        {"press@example.com", "mailto:press@example.com"},
        {"www.example.org", "http://www.example.org"},
        {"our press kit", "https://example.com/press"},
        {"typed", "https://example.net"},
    };
    EXPECT_EQ(anchorsOf(html), want) << html;
    // The text around the links is untouched.
    EXPECT_NE(html.find("Kit: "), std::string::npos) << html;
    EXPECT_NE(html.find(", see "), std::string::npos) << html;
    // HTML typed as text becomes a real anchor rather than escaped markup.
    EXPECT_EQ(html.find("&lt;a"), std::string::npos) << html;

    // The text part names the target of a link whose text does not.
    const QString text = plainText(body);
    EXPECT_TRUE(text.contains(QStringLiteral("our press kit (https://example.com/press) and")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Kit: https://example.com/kit?a=1&b=2, mail "
                                             "press@example.com, see www.example.org.")))
        << text.toStdString();
}

TEST(MailLinks, TextPartNamesTheTargetOnlyWhenTheTextDoesNot) {
    struct Case {
        const char* text;
        const char* href;
        const char* want;
    };
    const Case cases[] = {
        {"press kit", "https://example.com/kit", "press kit (https://example.com/kit) "},
        {"https://example.com/kit", "https://example.com/kit", "https://example.com/kit "},
        {"www.example.com", "http://www.example.com", "www.example.com "},
        {"press@example.com", "mailto:press@example.com", "press@example.com "},
    };
    for (const Case& c : cases) {
        QTextDocument body;
        QTextCursor cursor(&body);
        insertLink(cursor, QString::fromUtf8(c.text), QString::fromUtf8(c.href));
        EXPECT_EQ(plainText(body), QString::fromUtf8(c.want)) << c.text;
    }
}

TEST(MailLinks, InsertedLinkSurvivesTheStream) {
    QTextDocument body;
    QTextCursor cursor(&body);
    cursor.insertText(QStringLiteral("See "));
    insertLink(cursor, QStringLiteral("the kit"), QStringLiteral("https://example.com/a\"b"));
    cursor.insertText(QStringLiteral("today"));

    QTextDocument copy;
    readRtf(copy, writeRtf(body));
    EXPECT_EQ(copy.toPlainText(), QStringLiteral("See the kit today"));
    // The href comes back from the RTF round trip with its quote percent-encoded as %22, while the
    // visible text is unchanged.
    EXPECT_EQ(plainText(copy), QStringLiteral("See the kit (https://example.com/a%22b) today"));
}

TEST(MailLinks, HeadlineIsAHeadingAndListsKeepTheirMarks) {
    ReleaseInputs in;
    in.dateChoice = ReleaseDateChoice::None;
    in.contact.placement = shell::ContactPlacement::None;
    in.headline = QStringLiteral("Big News");
    QTextDocument body;
    QTextCursor cursor(&body);
    cursor.insertText(QStringLiteral("Intro"));
    cursor.insertBlock();
    cursor.createList(QTextListFormat::ListDisc);
    cursor.insertText(QStringLiteral("first"));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("second"));
    // A blank block format carries no list, so "Between" leaves the disc list and the next
    // createList() starts a separate decimal list.
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertText(QStringLiteral("Between"));
    cursor.insertBlock();
    cursor.createList(QTextListFormat::ListDecimal);
    cursor.insertText(QStringLiteral("one"));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("two"));
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertText(QStringLiteral("End"));
    in.body = writeRtf(body);

    QTextDocument preview;
    buildPreview(preview, in);
    // In the text part the headline is followed by a line holding one space. Disc items become "*
    // " and decimal items are numbered "1. ", "2. ".
    EXPECT_EQ(plainText(preview),
              QStringLiteral("Big News\r\n \r\nIntro\r\n* first\r\n* second\r\nBetween\r\n1. one\r\n"
                             "2. two\r\nEnd"));

    const std::string html = mailBody(preview, true);
    // Case-insensitive, and whitespace is allowed around the headline inside the tag.
    static const QRegularExpression kHeading(QStringLiteral("<H1>\\s*Big News\\s*</H1>"),
                                             QRegularExpression::CaseInsensitiveOption);
    EXPECT_TRUE(kHeading.match(QString::fromStdString(html)).hasMatch()) << html;
    QTextDocument read;
    read.setHtml(QString::fromStdString(html));
    std::vector<std::pair<std::string, int>> lists;  // item text, list style
    // Only blocks inside a list are collected, so the plain paragraphs between the lists must not
    // read as items.
    for (QTextBlock block = read.begin(); block.isValid(); block = block.next())
        if (block.textList())
            lists.emplace_back(block.text().trimmed().toStdString(),
                               block.textList()->format().style());
    const std::vector<std::pair<std::string, int>> want = {
        {"first", QTextListFormat::ListDisc},
        {"second", QTextListFormat::ListDisc},
        {"one", QTextListFormat::ListDecimal},
        {"two", QTextListFormat::ListDecimal},
    };
    EXPECT_EQ(lists, want) << html;
    // The first block of the read document must be the headline, as a level 1 heading.
    EXPECT_EQ(read.begin().blockFormat().headingLevel(), 1) << html;
}

}  // namespace
}  // namespace norvale::compose
