/*
 * Checks how buildPreview lays out a press release from ReleaseInputs: a release-date line, the
 * sender's contact block at the top or bottom, the headline, the body in plain or rich text, and
 * an optional notice, with a single-space block between groups. A parameterised suite feeds
 * plain-text cases built by inputs() and compares the preview's block texts in order. Separate
 * tests show that a rich body keeps its RTF formatting while the lines added above it stay plain,
 * and that a list at the body's top stays a list. A second group covers embargoes: the English
 * wording and zone abbreviation of the embargo line, the UTC moment behind it, its place above
 * every other line, the mail subject prefix and the order of offered time zones.
 */
#include "compose/release_assembly.h"

#include "compose/rtf_reader.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <string>
#include <vector>

namespace norvale::compose {
namespace {

using shell::ContactPlacement;

// Walks the blocks from begin() until an invalid block, so each paragraph becomes one string in
// document order; a QTextDocument holds at least one block, so an empty body still shows up as a
// final "".
std::vector<std::string> previewLines(const QTextDocument& document) {
    std::vector<std::string> lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines.push_back(block.text().toStdString());
    return lines;
}

// Fills every field so the top-placement row shows the whole block; the expected order there is
// company, contact, address, "city, state  zip" with two spaces before the zip, country, then the
// Phone: and Fax: lines, email and web site.
shell::SenderContact fullContact(ContactPlacement placement) {
    shell::SenderContact c;
    c.company = "Acme Tools";
    c.contact = "Jo Smith";
    c.address1 = "1 Main St";
    c.city = "Springfield";
    c.state = "IL";
    c.zip = "62701";
    c.country = "USA";
    c.phone = "555-0100";
    c.fax = "555-0101";
    c.email = "jo@example.com";
    c.webSite = "www.example.com";
    c.placement = placement;
    return c;
}

// Company and contact stay empty and address1 is padded with spaces: the row using it expects no
// CONTACT INFO heading, the address trimmed to "1 Main St", and the city line still ending in a
// comma with no state or zip.
shell::SenderContact addressOnly() {
    shell::SenderContact c;
    c.address1 = "  1 Main St ";
    c.city = "Springfield";
    c.placement = ContactPlacement::Top;
    return c;
}

// name becomes the gtest parameter name through the lambda at the end of INSTANTIATE_TEST_SUITE_P,
// so it may hold only letters, digits and underscores.
struct PreviewCase {
    const char* name;
    ReleaseInputs inputs;
    std::vector<std::string> want;
};

// Every row uses plain-text mode and the fixed date 9 March 2026, which the specific_date row
// expects as "3/9/26" under the US English locale set in SetUp; the notice defaults to off and
// empty so most rows need not name it.
ReleaseInputs inputs(std::string body, QString headline, ReleaseDateChoice date,
                     shell::SenderContact contact, bool notice = false,
                     QString noticeText = {}) {
    ReleaseInputs in;
    in.body = std::move(body);
    in.mode = StreamMode::PlainText;
    in.headline = std::move(headline);
    in.dateChoice = date;
    in.releaseDate = QDate(2026, 3, 9);
    in.contact = std::move(contact);
    in.includeNotice = notice;
    in.noticeText = std::move(noticeText);
    return in;
}

// Only the placement is set and every field is empty; with Top placement the all_empty row shows
// that such a contact writes no CONTACT INFO heading.
shell::SenderContact placed(ContactPlacement placement) {
    shell::SenderContact c;
    c.placement = placement;
    return c;
}

class PreviewTest : public ::testing::TestWithParam<PreviewCase> {
protected:
    // The specific-date line uses the default locale's short date format, so the locale is fixed
    // before each row; the embargo tests change the default and set it back.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_P(PreviewTest, BuildsTheLines) {
    QTextDocument preview;
    // Seeding the document with text shows that buildPreview replaces what was there instead of
    // appending to it.
    preview.setPlainText("stale text");
    buildPreview(preview, GetParam().inputs);
    EXPECT_EQ(previewLines(preview), GetParam().want);
}

// The rows pin the order: date line, contact block when placed at the top, headline, body, contact
// block when placed at the bottom, then the notice, each group followed or preceded by a " "
// block. A CRLF counts as one break, and a trailing break in the notice adds no block, so
// "REMOVE\r\nme\r\n" gives just "REMOVE" and "me".
INSTANTIATE_TEST_SUITE_P(
    Releases, PreviewTest,
    ::testing::Values(
        PreviewCase{"everything_at_the_top",
                    inputs("Body one\r\nBody two", "Big News", ReleaseDateChoice::Immediate,
                           fullContact(ContactPlacement::Top), true, "REMOVE\r\nme\r\n"),
                    {"FOR IMMEDIATE RELEASE", " ", "CONTACT INFO:", "Acme Tools", "Jo Smith",
                     "1 Main St", "Springfield, IL  62701", "USA", "Phone: 555-0100",
                     "Fax: 555-0101", "jo@example.com", "www.example.com", " ", "Big News", " ",
                     "Body one", "Body two", " ", "REMOVE", "me"}},
        PreviewCase{"all_empty_immediate_top",
                    inputs("", "", ReleaseDateChoice::Immediate, placed(ContactPlacement::Top)),
                    {"FOR IMMEDIATE RELEASE", " ", " ", ""}},
        PreviewCase{"dont_insert_adds_no_block",
                    inputs("b", "", ReleaseDateChoice::None,
                           [] {
                               // DontInsert leaves the block out even though every field is
                               // filled.
                               auto c = fullContact(ContactPlacement::DontInsert);
                               return c;
                           }()),
                    {"b"}},
        PreviewCase{"no_placement_selected_adds_no_block",
                    inputs("b", "", ReleaseDateChoice::None, fullContact(ContactPlacement::None)),
                    {"b"}},
        PreviewCase{"address_alone_has_no_heading",
                    inputs("b", "", ReleaseDateChoice::None, addressOnly()),
                    {"1 Main St", "Springfield,", " ", "b"}},
        PreviewCase{"at_the_bottom_with_headline",
                    inputs("b", "Head", ReleaseDateChoice::None,
                           [] {
                               // Only the company is set and the block sits at the bottom: it
                               // follows the body after a separator and ends with its own " "
                               // block, which is the last line.
                               shell::SenderContact c;
                               c.company = "Acme";
                               c.placement = ContactPlacement::Bottom;
                               return c;
                           }()),
                    {"Head", " ", "b", " ", "CONTACT INFO:", "Acme", " "}},
        PreviewCase{"headline_of_spaces_adds_nothing",
                    inputs("b", "   ", ReleaseDateChoice::None, placed(ContactPlacement::DontInsert)),
                    {"b"}},
        PreviewCase{"headline_kept_as_typed",
                    inputs("b", " Head ", ReleaseDateChoice::None,
                           placed(ContactPlacement::DontInsert)),
                    {" Head ", " ", "b"}},
        PreviewCase{"specific_date",
                    inputs("b", "", ReleaseDateChoice::Specific,
                           placed(ContactPlacement::DontInsert)),
                    {"RELEASE DATE: 3/9/26", " ", "b"}},
        PreviewCase{"notice_without_final_break",
                    inputs("b", "", ReleaseDateChoice::None, placed(ContactPlacement::DontInsert),
                           true, "one\ntwo"),
                    {"b", " ", "one", "two"}},
        PreviewCase{"notice_off",
                    inputs("b", "", ReleaseDateChoice::None, placed(ContactPlacement::DontInsert),
                           false, "one"),
                    {"b"}},
        PreviewCase{"filled_means_not_blank",
                    inputs("b", "", ReleaseDateChoice::None,
                           [] {
                               // A field of only spaces counts as blank, so the company is
                               // dropped, while a field with any other character is written as
                               // typed: " 555 " becomes "Phone:  555 ".
                               shell::SenderContact c;
                               c.company = "  ";
                               c.phone = " 555 ";
                               c.placement = ContactPlacement::Top;
                               return c;
                           }()),
                    {"CONTACT INFO:", "Phone:  555 ", " ", "b"}}),
    [](const auto& row) { return std::string(row.param.name); });

// In rich mode the body string is RTF; the body's first paragraph is centred and bold, and the
// checks on block 0 show the date line added above it takes neither format.
TEST(Preview, RichBodyKeepsItsFormattingAndAddedLinesArePlain) {
    ReleaseInputs in = inputs(
        "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil Arial;}}\\pard\\qc\\plain\\f0\\fs32\\b Title\\par\r\n"
        "\\pard\\plain\\f0\\fs20 text\\par\r\n}\r\n",
        "Head", ReleaseDateChoice::Immediate, placed(ContactPlacement::DontInsert));
    in.mode = StreamMode::RichText;
    QTextDocument preview;
    buildPreview(preview, in);
    EXPECT_EQ(previewLines(preview),
              (std::vector<std::string>{"FOR IMMEDIATE RELEASE", " ", "Head", " ", "Title", "text"}));
    const QTextBlock first = preview.begin();
    // Masking with AlignHorizontal_Mask keeps only the horizontal flags, since an alignment value
    // can also carry vertical ones.
    EXPECT_EQ(first.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_NE(first.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    // Block 4 is the body's first paragraph: date, separator, headline and separator come before
    // it.
    const QTextBlock title = preview.findBlockByNumber(4);
    EXPECT_EQ(title.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(title.begin().fragment().charFormat().fontWeight(), QFont::Bold);
}

// With no date choice the preview has headline, separator and the list item; only the third block
// belongs to a QTextList, so the lines inserted above the list do not join it.
TEST(Preview, ListAtTheTopOfTheBodyStaysAList) {
    ReleaseInputs in = inputs(
        "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Symbol;}}\\pard{\\pntext\\f1\\'b7\\tab}"
        "{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb\\'b7}}item\\par}",
        "Head", ReleaseDateChoice::None, placed(ContactPlacement::DontInsert));
    in.mode = StreamMode::RichText;
    QTextDocument preview;
    buildPreview(preview, in);
    // ASSERT rather than EXPECT, since the block lookups below rely on there being three blocks.
    ASSERT_EQ(preview.blockCount(), 3);
    EXPECT_EQ(preview.findBlockByNumber(0).textList(), nullptr);
    EXPECT_EQ(preview.findBlockByNumber(1).textList(), nullptr);
    EXPECT_NE(preview.findBlockByNumber(2).textList(), nullptr);
}

TEST(Preview, PlainTextModeDropsTheFormatting) {
    // The plain-text stream of a formatted body carries only its text.
    QTextDocument body;
    readRtf(body, "{\\rtf1\\b bold\\par}");
    ReleaseInputs in = inputs(writeStream(body, StreamMode::PlainText), "", ReleaseDateChoice::None,
                              placed(ContactPlacement::DontInsert));
    QTextDocument preview;
    buildPreview(preview, in);
    EXPECT_EQ(previewLines(preview), std::vector<std::string>{"bold"});
    // The weight of the first fragment is checked because the block text alone would look the same
    // whether or not the bold survived.
    EXPECT_NE(preview.begin().begin().fragment().charFormat().fontWeight(), QFont::Bold);
}

}  // namespace
}  // namespace norvale::compose

namespace norvale::compose {
namespace {

// The date and time are built as UTC and paired with the zone; the Embargo reads them as the clock
// time in that zone, as the next test's numbers show.
Embargo embargoAt(const char* zone, QDate date, QTime time) {
    return {QDateTime(date, time, Qt::UTC), QTimeZone(zone)};
}

TEST(Embargo, LineNamesTheTimeTheZoneOnThatDateAndTheDay) {
    // English whatever the sender's locale: the line is read by editors.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The abbreviation depends on daylight saving on that date: New York is EST in January and EDT
    // in July, London is BST in June, Berlin is CET in December.
    const struct {
        const char* name;
        Embargo embargo;
        QString want;
    } cases[] = {
        {"new_york_winter", embargoAt("America/New_York", {2027, 1, 14}, {9, 0}),
         "EMBARGOED UNTIL 09:00 EST, 14 January 2027"},
        {"new_york_summer", embargoAt("America/New_York", {2027, 7, 4}, {9, 0}),
         "EMBARGOED UNTIL 09:00 EDT, 4 July 2027"},
        {"los_angeles_afternoon", embargoAt("America/Los_Angeles", {2027, 2, 1}, {15, 5}),
         "EMBARGOED UNTIL 15:05 PST, 1 February 2027"},
        {"london_summer", embargoAt("Europe/London", {2027, 6, 1}, {0, 30}),
         "EMBARGOED UNTIL 00:30 BST, 1 June 2027"},
        {"berlin_winter", embargoAt("Europe/Berlin", {2027, 12, 31}, {23, 59}),
         "EMBARGOED UNTIL 23:59 CET, 31 December 2027"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(embargoLine(c.embargo), c.want);
    }
    // Sets the default back so later tests that format dates in US English are unaffected.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(Embargo, TheMomentIsTheClockTimeInTheZone) {
    const Embargo e = embargoAt("America/New_York", {2027, 1, 14}, {9, 0});
    // 09:00 EST is five hours behind UTC, so the moment is 14:00 UTC.
    EXPECT_EQ(e.until().toUTC(), QDateTime(QDate(2027, 1, 14), QTime(14, 0), Qt::UTC));
    // An invalid date-time gives an invalid moment whatever the zone.
    EXPECT_FALSE((Embargo{QDateTime(), QTimeZone("Europe/Paris")}.until().isValid()));
}

// The embargo line and its own separator sit above the date line, and with no date choice directly
// above the headline; with no embargo the layout matches the preview suite.
TEST(Embargo, LineGoesAboveEverythingAndNoneAddsNothing) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct {
        const char* name;
        ReleaseDateChoice date;
        std::optional<Embargo> embargo;
        std::vector<std::string> want;
    } cases[] = {
        {"immediate", ReleaseDateChoice::Immediate,
         embargoAt("America/New_York", {2027, 1, 14}, {9, 0}),
         {"EMBARGOED UNTIL 09:00 EST, 14 January 2027", " ", "FOR IMMEDIATE RELEASE", " ", "Head",
          " ", "b"}},
        {"specific_date", ReleaseDateChoice::Specific,
         embargoAt("America/Chicago", {2027, 1, 14}, {8, 0}),
         {"EMBARGOED UNTIL 08:00 CST, 14 January 2027", " ", "RELEASE DATE: 3/9/26", " ", "Head",
          " ", "b"}},
        {"no_date", ReleaseDateChoice::None, embargoAt("Europe/Paris", {2027, 3, 2}, {7, 0}),
         {"EMBARGOED UNTIL 07:00 CET, 2 March 2027", " ", "Head", " ", "b"}},
        {"none", ReleaseDateChoice::Immediate, std::nullopt,
         {"FOR IMMEDIATE RELEASE", " ", "Head", " ", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseInputs in = inputs("b", "Head", c.date, placed(ContactPlacement::DontInsert));
        // embargo is optional; std::nullopt leaves the preview without an embargo line.
        in.embargo = c.embargo;
        QTextDocument preview;
        buildPreview(preview, in);
        EXPECT_EQ(previewLines(preview), c.want);
        // The plain text that is mailed starts with it too.
        EXPECT_EQ(mailBody(preview, false).substr(0, c.want[0].size()), c.want[0]);
    }
}

TEST(Embargo, SubjectAndZoneChoices) {
    // The "Embargoed: " prefix is added only when the flag is true.
    EXPECT_EQ(mailSubject("Launch", true), "Embargoed: Launch");
    EXPECT_EQ(mailSubject("Launch", false), "Launch");

    // The sender's zone comes first and New York second; the sender's zone is listed only once and
    // Europe/London comes before Africa/Abidjan.
    const QList<QByteArray> zones = embargoZoneChoices("Asia/Tokyo");
    // ASSERT so that indexing the first two entries is valid.
    ASSERT_GE(zones.size(), 3);
    EXPECT_EQ(zones[0], "Asia/Tokyo");
    EXPECT_EQ(zones[1], "America/New_York");
    EXPECT_EQ(zones.count("Asia/Tokyo"), 1);
    EXPECT_LT(zones.indexOf("Europe/London"), zones.indexOf("Africa/Abidjan"));
    // An unknown own zone is left out rather than offered.
    EXPECT_EQ(embargoZoneChoices("Nowhere/Atlantis")[0], "America/New_York");
}

}  // namespace
}  // namespace norvale::compose
