/*
 * Opens a modal print preview on a high-resolution printer set up by preparePrinter and runs the
 * caller's paint function whenever pages are requested, catching std::exception so a failed
 * drawing shows a message instead of propagating.
 */
#include "app/print_preview.h"

#include "app/wait_cursor.h"
#include "printing/page_setup.h"

#include <QApplication>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>

#include <exception>

namespace norvale::app {

void showPrintPreview(QWidget* parent, const std::function<void(QPrinter&)>& paint) {
    QPrinter printer(QPrinter::HighResolution);
    printing::preparePrinter(printer);
    QPrintPreviewDialog preview(&printer, parent);
    // The lambda captures by reference; exec() below blocks until the dialog closes, so preview
    // and paint outlive every call.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&preview, &paint](QPrinter* target) {
                         try {
                             const WaitCursor busy;
                             paint(*target);
                         } catch (const std::exception& e) {
                             QMessageBox::critical(&preview, preview.windowTitle(),
                                                   QString::fromLocal8Bit(e.what()));
                         }
                     });
    if (auto* pages = preview.findChild<QPrintPreviewWidget*>())
        pages->setZoomMode(QPrintPreviewWidget::FitInView);
    preview.exec();
}

}  // namespace norvale::app
