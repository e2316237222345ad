/*
 * Prints label jobs into PDF files with printLabels and reads them back with pdftotext. Each
 * label's first word should start at labelTextOrigin for its sheet position. The fixture's print
 * writes each PDF to a new numbered file in one temporary folder. job builds a LabelJob on the
 * 5160 sheet with chosen positions switched off; the selection is reset from the dimensions before
 * any toggle, and again whenever a test changes the dimensions. Positions are compared in points,
 * inches times kPt, within kTolerance.
 */
#include "printing/label_printing.h"

#include "pdf_words.h"
#include "printing/page_setup.h"

#include <QFontMetrics>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace norvale::printing {
namespace {

using testing::PdfText;
using testing::PdfWord;

// pdftotext reports boxes in points, 72 to the inch.
constexpr double kPt = 72;
// Glyph boxes differ a little from the font's line box.
constexpr double kTolerance = 2;

LabelDimensions sheet5160() {
    // 3 columns by 10 rows of 2.625 by 1 inch labels, with margins of 0.1875 and 0.5 and 0.125
    // between columns, the same sheet the label sheet tests use.
    return {2.625, 1, 3, 10, 0.1875, 0.5, 0.125, 0, 0, 0};
}

// One one-word label per number: "L1", "L2", ...
std::vector<LabelLines> numberedLabels(int count) {
    std::vector<LabelLines> labels;
    for (int i = 1; i <= count; ++i)
        labels.push_back({"L" + std::to_string(i)});
    return labels;
}

QFont labelFont() {
    // A fixed family and size, so the line-step test can measure the same font with QFontMetrics.
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPointSize(11);
    return font;
}

class LabelPrintingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    PdfText print(const LabelJob& job, int* sheets = nullptr) {
        // The counter gives each call its own file, so two prints in one test never overwrite each
        // other.
        const QString file = m_dir.filePath(QStringLiteral("labels%1.pdf").arg(++m_files));
        PdfText text = testing::printToPdf(
            file, preparePrinter, [&job](QPrinter& printer) { return printLabels(job, printer); },
            sheets);
        // error is set when pdftotext cannot start or fails; the text is still returned so the
        // caller's checks run.
        EXPECT_TRUE(text.error.isEmpty()) << text.error.toStdString();
        return text;
    }

    static LabelJob job(int labels, const std::vector<int>& switchedOff = {}) {
        LabelJob j;
        j.dimensions = sheet5160();
        // reset makes all 30 positions of the sheet selectable and switched on; the toggles then
        // switch off the listed indices.
        j.selection.reset(j.dimensions);
        for (int index : switchedOff)
            j.selection.toggle(index);
        j.font = labelFont();
        j.labels = numberedLabels(labels);
        return j;
    }

    // The label's first word starts at the label's text origin.
    static void expectAt(const PdfText& pdf, const QString& word, int page, int column, int row,
                         const LabelDimensions& d = sheet5160()) {
        SCOPED_TRACE(word.toStdString());
        const PdfWord* w = pdf.find(word);
        ASSERT_NE(w, nullptr);
        const QPointF origin = labelTextOrigin(d, column, row);
        EXPECT_EQ(w->page, page);
        EXPECT_NEAR(w->xMin, origin.x() * kPt, kTolerance);
        EXPECT_NEAR(w->yMin, origin.y() * kPt, kTolerance);
    }

    QTemporaryDir m_dir;
    int m_files = 0;
};

TEST_F(LabelPrintingTest, ThirtyLabelsFillOneSheetAndTheThirtyFirstStartsAnother) {
    struct Case {
        int labels;
        int sheets;
    } cases[] = {{1, 1}, {30, 1}, {31, 2}, {61, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels);
        int sheets = 0;
        const PdfText pdf = print(job(c.labels), &sheets);
        EXPECT_EQ(sheets, c.sheets);
        EXPECT_EQ(pdf.pages, c.sheets);
    }
    const PdfText pdf = print(job(31));
    expectAt(pdf, QStringLiteral("L1"), 1, 0, 0);
    // L2 is in column 1 of row 0, and L4 opens row 1: labels fill a row left to right before
    // moving down.
    expectAt(pdf, QStringLiteral("L2"), 1, 1, 0);
    expectAt(pdf, QStringLiteral("L4"), 1, 0, 1);
    expectAt(pdf, QStringLiteral("L30"), 1, 2, 9);
    expectAt(pdf, QStringLiteral("L31"), 2, 0, 0);
}

TEST_F(LabelPrintingTest, SwitchedOffPositionsStayEmptyOnEverySheet) {
    // Indices 0 to 3 are all of row 0 plus the first position of row 1, which leaves 26 per sheet.
    // L27 therefore opens sheet 2 at column 1, row 1. The bound below is that row's text origin:
    // top margin 0.5 plus one label height 1 plus 0.2 inch.
    const PdfText pdf = print(job(27, {0, 1, 2, 3}));
    EXPECT_EQ(pdf.pages, 2);
    expectAt(pdf, QStringLiteral("L1"), 1, 1, 1);
    expectAt(pdf, QStringLiteral("L26"), 1, 2, 9);
    expectAt(pdf, QStringLiteral("L27"), 2, 1, 1);
    // Nothing above the second row, on either sheet.
    for (const PdfWord& w : pdf.words)
        EXPECT_GT(w.yMin, (0.5 + 1 + 0.2) * kPt - kTolerance) << w.text.toStdString();
}

TEST_F(LabelPrintingTest, LinesGoDownByTheFontHeightAndAFiftiethOfAnInch) {
    LabelJob j = job(0);
    // Nonzero shifts show that the expected origins include the page shift; the selection is reset
    // because the dimensions changed.
    j.dimensions.pageShiftX = 0.1;
    j.dimensions.pageShiftY = 0.2;
    j.selection.reset(j.dimensions);
    j.labels = {{"Station", "Ann", "12", "Boston,"}, {"Second"}};
    const PdfText pdf = print(j);
    expectAt(pdf, QStringLiteral("Station"), 1, 0, 0, j.dimensions);
    expectAt(pdf, QStringLiteral("Second"), 1, 1, 0, j.dimensions);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const double dpi = printer.logicalDpiY();
    // labelLineStep works in device units, so dividing by dpi gives inches and multiplying by kPt
    // gives points, the unit of the PDF boxes.
    const double step =
        labelLineStep(QFontMetrics(labelFont(), &printer).height(), dpi) / dpi * kPt;
    const PdfWord* lines[] = {pdf.find(QStringLiteral("Station")), pdf.find(QStringLiteral("Ann")),
                              pdf.find(QStringLiteral("12")), pdf.find(QStringLiteral("Boston,"))};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(lines[i], nullptr) << i;
        EXPECT_NEAR(lines[i]->xMin, lines[0]->xMin, 0.5) << i;
        // Line i lies i steps below the first line, within one point.
        EXPECT_NEAR(lines[i]->yMin, lines[0]->yMin + i * step, 1) << i;
    }
}

TEST_F(LabelPrintingTest, NoPositionToPrintOnIsRefused) {
    LabelJob j = job(3);
    // Zero columns leave no position at all: placeLabels places nothing and printLabels throws
    // instead of printing.
    j.dimensions.columns = 0;
    j.selection.reset(j.dimensions);
    EXPECT_TRUE(placeLabels(j).empty());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_dir.filePath("none.pdf"));
    EXPECT_THROW(printLabels(j, printer), std::invalid_argument);
}

}  // namespace
}  // namespace norvale::printing
