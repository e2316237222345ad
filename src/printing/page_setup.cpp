#include "printing/page_setup.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

namespace norvale::printing {

void preparePrinter(QPrinter& printer) {
    printer.setPageOrientation(QPageLayout::Portrait);
    // Margins are laid out by the callers from the paper's edges.
    printer.setFullPage(true);
    if (printer.outputFormat() != QPrinter::NativeFormat ||
        QPrinterInfo::availablePrinterNames().isEmpty())
        printer.setPageSize(QPageSize(QPageSize::Letter));
}

QRect paperRect(const QPrinter& printer) {
    return printer.pageLayout().fullRectPixels(printer.resolution());
}

}  // namespace norvale::printing
