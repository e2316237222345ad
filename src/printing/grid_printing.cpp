#include "printing/grid_printing.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace norvale::printing {

namespace {

constexpr double kLayoutDpi = 96;
constexpr double kMetresPerInch = 0.0254;
// Lines touching a page boundary are drawn on one page only.
constexpr double kBoundaryInset = 0.5;

}  // namespace

int printGrid(const QString& html, QPrinter& printer) {
    // The layout's device: a screen of 96 dots per inch, whatever screen
    // this runs on, so that the table's pixel widths keep their proportion
    // to the text.
    QImage screen(1, 1, QImage::Format_RGB32);
    const int dotsPerMetre = static_cast<int>(std::lround(kLayoutDpi / kMetresPerInch));
    screen.setDotsPerMeterX(dotsPerMetre);
    screen.setDotsPerMeterY(dotsPerMetre);

    QTextDocument document;
    document.documentLayout()->setPaintDevice(&screen);
    QFont font = document.defaultFont();
    font.setPointSizeF(kGridFontPoints);
    document.setDefaultFont(font);
    document.setHtml(html);

    QPainter painter;
    if (!painter.begin(&printer)) throw std::runtime_error("The printer could not be started.");
    // The painter's origin is the top-left corner inside the margins.
    const double scaleX = printer.logicalDpiX() / kLayoutDpi;
    const double scaleY = printer.logicalDpiY() / kLayoutDpi;
    const QSizeF page(printer.width() / scaleX, printer.height() / scaleY);
    document.setPageSize(page);
    const int pages = std::max(1, document.pageCount());
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());

    bool first = true;
    for (int copy = 0; copy < copies; ++copy) {
        for (int p = 0; p < pages; ++p) {
            if (!first) printer.newPage();
            first = false;
            painter.save();
            painter.scale(scaleX, scaleY);
            const QRectF view(0, p * page.height(), page.width(), page.height());
            painter.translate(0, -view.top());
            painter.setClipRect(view);
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = view.adjusted(0, kBoundaryInset, 0, -kBoundaryInset);
            context.palette.setColor(QPalette::Text, Qt::black);
            document.documentLayout()->draw(&painter, context);
            painter.restore();
        }
    }
    painter.end();
    return pages;
}

}  // namespace norvale::printing
