#include "printing/release_printing.h"

#include "printing/label_sheet.h"
#include "printing/page_setup.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QTextFrame>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace norvale::printing {

namespace {

constexpr double kBoundaryInset = 0.5;  // device units

void drawPageNumber(QPainter& painter, const ReleasePageGeometry& geometry, int page) {
    painter.setFont(pageNumberFont());
    painter.setPen(Qt::black);
    const QPoint topRight = geometry.pageNumberTopRight;
    const QFontMetrics metrics(painter.font(), painter.device());
    const QRect box(0, topRight.y(), topRight.x(), metrics.height());
    painter.drawText(box, Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip, pageNumberText(page));
}

}  // namespace

ReleasePageGeometry releasePageGeometry(const QSize& paper, double dpiX, double dpiY) {
    const int marginX = inchesToDevice(kReleaseMarginInches, dpiX);
    const int marginY = inchesToDevice(kReleaseMarginInches, dpiY);
    ReleasePageGeometry g;
    // Paper narrower than the margins still gets a text area to lay out in.
    g.textArea = QRect(marginX, marginY, std::max(1, paper.width() - 2 * marginX),
                       std::max(1, paper.height() - 2 * marginY));
    g.pageNumberTopRight =
        QPoint(paper.width() - marginX,
               paper.height() - inchesToDevice(kPageNumberFromBottomInches, dpiY));
    return g;
}

QFont pageNumberFont() {
    QFont font(QString::fromLatin1(kPageNumberFontFamily));
    font.setStyleHint(QFont::Serif);
    font.setItalic(true);
    // In points, so that it prints at the size it has on the screen.
    font.setPointSizeF(kPageNumberFontPixels * 72.0 / kScreenDpi);
    return font;
}

QString pageNumberText(int page) {
    return QStringLiteral("Page %1").arg(page);
}

int printRelease(const QTextDocument& release, QPrinter& printer) {
    const std::unique_ptr<QTextDocument> document(release.clone());
    QPainter painter;
    if (!painter.begin(&printer)) throw std::runtime_error("The printer could not be started.");

    const ReleasePageGeometry geometry = releasePageGeometry(
        paperRect(printer).size(), printer.logicalDpiX(), printer.logicalDpiY());
    const QRect area = geometry.textArea;
    // Laid out for the printer: fonts at its resolution, pages as high as
    // the text area, no margins of the document's own.
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    layout->setPaintDevice(&printer);
    QTextFrameFormat frame = document->rootFrame()->frameFormat();
    frame.setMargin(0);
    frame.setPadding(0);
    document->rootFrame()->setFrameFormat(frame);
    document->setPageSize(area.size());

    const int pages = std::max(1, document->pageCount());
    for (int page = 0; page < pages; ++page) {
        if (page > 0) printer.newPage();
        drawPageNumber(painter, geometry, page + 1);
        painter.save();
        const QRectF view(0, static_cast<double>(page) * area.height(), area.width(),
                          area.height());
        painter.translate(area.left(), area.top() - view.top());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        // Lines are drawn when they touch the clip; a line that starts on
        // the page boundary would otherwise go, clipped away but present,
        // into the page before (and show up in a PDF's text twice).
        context.clip = view.adjusted(0, kBoundaryInset, 0, -kBoundaryInset);
        context.palette.setColor(QPalette::Text, Qt::black);
        layout->draw(&painter, context);
        painter.restore();
    }
    painter.end();
    return pages;
}

}  // namespace norvale::printing

namespace norvale::printing {

std::string releasePdf(const QTextDocument& release) {
    QTemporaryDir dir;
    if (!dir.isValid()) throw std::runtime_error("No folder for the release's PDF can be made");
    const QString file = dir.filePath(QStringLiteral("release.pdf"));
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        preparePrinter(printer);
        printRelease(release, printer);
    }
    QFile pdf(file);
    if (!pdf.open(QIODevice::ReadOnly))
        throw std::runtime_error("The release's PDF cannot be read back: " +
                                 pdf.errorString().toStdString());
    return pdf.readAll().toStdString();
}

}  // namespace norvale::printing
