#include "printing/release_printing.h"

#include "pdf_words.h"
#include "printing/page_setup.h"

#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace norvale::printing {
namespace {

using testing::PdfText;
using testing::PdfWord;

// Points per inch: pdftotext measures in points.
constexpr double kPt = 72;
// Glyph boxes differ a little from the font's line box.
constexpr double kTolerance = 2;

class ReleasePrintingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Prints `release` to a PDF file and reads it back.
    PdfText print(const QTextDocument& release, int* pagesPrinted = nullptr) {
        const QString file = m_dir.filePath(QStringLiteral("release%1.pdf").arg(++m_files));
        PdfText text = testing::printToPdf(
            file, preparePrinter,
            [&release](QPrinter& printer) { return printRelease(release, printer); }, pagesPrinted);
        EXPECT_TRUE(text.error.isEmpty()) << text.error.toStdString();
        return text;
    }

    // "Page N" of `page` sits at the foot: right edge on the right margin,
    // top 0.75 inch above the bottom edge.
    static void expectPageNumber(const PdfText& pdf, int page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const PdfWord* word = pdf.find(QStringLiteral("Page"), page);
        const PdfWord* number = pdf.find(QString::number(page), page);
        ASSERT_NE(word, nullptr);
        ASSERT_NE(number, nullptr);
        EXPECT_NEAR(number->xMax, 7.5 * kPt, kTolerance);
        EXPECT_NEAR(word->yMin, 10.25 * kPt, kTolerance);
        EXPECT_NEAR(number->yMin, word->yMin, 0.5);
        EXPECT_LT(word->xMax, number->xMin);
    }

    QTemporaryDir m_dir;
    int m_files = 0;
};

TEST(ReleasePageGeometry, OneInchMarginsAndThePageNumberCorner) {
    struct Case {
        QSize paper;
        double dpi;
        QRect textArea;
        QPoint number;
    } cases[] = {
        {{816, 1056}, 96, {96, 96, 624, 864}, {720, 984}},
        {{10200, 13200}, 1200, {1200, 1200, 7800, 10800}, {9000, 12300}},
        // Paper smaller than its margins still has somewhere to lay text out.
        {{150, 150}, 96, {96, 96, 1, 1}, {54, 78}},
    };
    for (const Case& c : cases) {
        const ReleasePageGeometry g = releasePageGeometry(c.paper, c.dpi, c.dpi);
        EXPECT_EQ(g.textArea, c.textArea);
        EXPECT_EQ(g.pageNumberTopRight, c.number);
    }
}

TEST(ReleasePageGeometry, PageNumberFontAndText) {
    const QFont font = pageNumberFont();
    EXPECT_EQ(font.family(), "Times New Roman");
    EXPECT_TRUE(font.italic());
    EXPECT_FALSE(font.bold());
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 9.75);  // 13 pixels at 96 dpi
    EXPECT_EQ(pageNumberText(1), "Page 1");
    EXPECT_EQ(pageNumberText(12), "Page 12");
}

TEST_F(ReleasePrintingTest, AnEmptyReleaseIsOnePageWithItsNumber) {
    QTextDocument empty;
    int pages = 0;
    const PdfText pdf = print(empty, &pages);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(pdf.pages, 1);
    EXPECT_NEAR(pdf.pageWidth, 8.5 * kPt, 0.5);  // no printer: US Letter
    EXPECT_NEAR(pdf.pageHeight, 11 * kPt, 0.5);
    EXPECT_EQ(pdf.pageText(1), "Page 1");
    expectPageNumber(pdf, 1);
}

TEST_F(ReleasePrintingTest, ALongReleaseGoesOnOverNumberedPagesWithinTheMargins) {
    constexpr int kParagraphs = 150;
    QTextDocument release;
    QTextCursor cursor(&release);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(12);
    QTextCharFormat format;
    format.setFont(font);
    for (int i = 1; i <= kParagraphs; ++i) {
        if (i > 1) cursor.insertBlock();
        cursor.insertText(QStringLiteral("P%1 the quick brown fox jumps over the lazy dog").arg(i),
                          format);
    }
    const QSizeF sizeBefore = release.pageSize();

    int pages = 0;
    const PdfText pdf = print(release, &pages);
    ASSERT_GT(pages, 2);
    EXPECT_EQ(pdf.pages, pages);
    EXPECT_EQ(release.pageSize(), sizeBefore);  // the release itself is not laid out again

    static const QRegularExpression kMarker(QStringLiteral("^P(\\d+)$"));
    std::map<int, int> seen;
    for (const PdfWord& w : pdf.words) {
        const bool pageNumber = w.yMin > 10 * kPt;
        if (pageNumber) continue;
        // Text stays inside the 1-inch margins.
        EXPECT_GE(w.xMin, kPt - 0.5) << w.text.toStdString();
        EXPECT_LE(w.xMax, 7.5 * kPt + 0.5) << w.text.toStdString();
        EXPECT_GE(w.yMin, kPt - kTolerance) << w.text.toStdString();
        EXPECT_LE(w.yMax, 10 * kPt + kTolerance) << w.text.toStdString();
        const QRegularExpressionMatch m = kMarker.match(w.text);
        if (m.hasMatch()) ++seen[m.captured(1).toInt()];
    }
    // Every paragraph once: none lost or doubled where a page breaks.
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kParagraphs));
    for (const auto& [paragraph, count] : seen)
        EXPECT_EQ(count, 1) << "P" << paragraph;
    // The first line starts at the top margin.
    const PdfWord* first = pdf.find(QStringLiteral("P1"), 1);
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(first->xMin, kPt, 0.5);
    EXPECT_LT(first->yMin, kPt + 6);
    for (int page = 1; page <= pdf.pages; ++page)
        expectPageNumber(pdf, page);
}

}  // namespace
}  // namespace norvale::printing
