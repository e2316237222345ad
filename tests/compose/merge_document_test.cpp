/*
 * Tests fillMergeFields() by building documents from a small markup, where '*' toggles bold and
 * '\n' separates paragraphs. Each document is filled from one fixed record and read back into the
 * same markup. The test compares both the resulting text with its bold runs and the count
 * returned. The cases cover fallbacks after '|', fields the record lacks, field names in any case,
 * references that span formats, and references broken by a soft line break.
 */
#include "compose/merge_document.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <string>

namespace norvale::compose {
namespace {

using util::MergeField;

// Paragraphs are separated by "\n"; text between '*' is bold.
void build(QTextDocument& document, const QString& marked) {
    QTextCursor cursor(&document);
    bool bold = false;
    QString run;
    // Each run is inserted with an explicit weight, so bold is switched off again rather than
    // inherited from the cursor.
    const auto flush = [&] {
        QTextCharFormat format;
        format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
        cursor.insertText(run, format);
        run.clear();
    };
    for (const QChar c : marked) {
        if (c == u'*') {
            flush();
            bold = !bold;
        } else if (c == u'\n') {
            flush();
            cursor.insertBlock();
        } else {
            run += c;
        }
    }
    flush();
}

// The document in the form build() reads.
QString marked(const QTextDocument& document) {
    QString out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) out += u'\n';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const bool bold = it.fragment().charFormat().fontWeight() >= QFont::DemiBold;
            // Each bold fragment is wrapped in '*'. Neighbouring bold fragments therefore produce
            // "**", which the final replace removes: "*a**b*" becomes "*ab*", matching how build()
            // would have marked them.
            out += bold ? u'*' + it.fragment().text() + u'*' : it.fragment().text();
        }
    }
    return out.replace(QStringLiteral("**"), QString());
}

// Values are indexed by the field enum. Outlet holds '<' and '&' so the test can show that values
// go in as text.
util::MergeValues ann() {
    util::MergeValues values;
    values[static_cast<int>(MergeField::FirstName)] = "Ann";
    values[static_cast<int>(MergeField::LastName)] = "Ó Dálaigh";
    values[static_cast<int>(MergeField::FullName)] = "Ann Ó Dálaigh";
    values[static_cast<int>(MergeField::Outlet)] = "Daily <Planet> & Co";
    values[static_cast<int>(MergeField::MyName)] = "Jane Press";
    return values;
}

TEST(FillMergeFields, ReplacesReferencesInTheirOwnFormat) {
    struct Case {
        const char* name;
        const char* document;
        const char* filled;
        int count;
    };
    const Case cases[] = {
        {"plain", "Dear {FirstName},", "Dear Ann,", 1},
        {"bold with fallback", "Dear *{FirstName|there}*,", "Dear *Ann*,", 1},
        {"fallback where the record has none", "Hello {City|there} in {State}!", "Hello there in !", 2},
        {"unicode values and fallbacks",
         "\xf0\x9f\x98\x80 {LastName} \xc3\xa9 {Title|r\xc3\xa9" "dacteur}",
         "\xf0\x9f\x98\x80 \xc3\x93 D\xc3\xa1laigh \xc3\xa9 r\xc3\xa9" "dacteur", 2},
        {"values are text, not markup", "{Outlet}", "Daily <Planet> & Co", 1},
        {"case of the name", "{fullname} / {MYNAME}", "Ann \xc3\x93 D\xc3\xa1laigh / Jane Press", 2},
        {"several paragraphs", "To {FirstName}\n*{MyName}*\n{Outlet|x}",
         "To Ann\n*Jane Press*\nDaily <Planet> & Co", 3},
        {"a reference split across formats", "{First*Name*}", "Ann", 1},
        {"no field", "{Nickname} {} { FirstName } {FirstName", "{Nickname} {} { FirstName } {FirstName", 0},
        {"inner brace", "{{FirstName}}", "{Ann}", 1},
    };
    for (const Case& c : cases) {
        QTextDocument document;
        build(document, QString::fromUtf8(c.document));
        EXPECT_EQ(fillMergeFields(document, ann()), c.count) << c.name;
        EXPECT_EQ(marked(document).toStdString(), c.filled) << c.name;
    }
}

// A reference cannot span a soft line break. The first brace pair is left as typed, and only the
// second reference is filled, so the count is 1.
TEST(FillMergeFields, AReferenceEndsAtASoftLineBreak) {
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("{FirstName|a") + QChar(QChar::LineSeparator) +
                      QStringLiteral("b} {FirstName}"));
    EXPECT_EQ(fillMergeFields(document, ann()), 1);
    EXPECT_EQ(document.begin().text(),
              QStringLiteral("{FirstName|a") + QChar(QChar::LineSeparator) + QStringLiteral("b} Ann"));
}

}  // namespace
}  // namespace norvale::compose
