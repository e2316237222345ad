// What the printing window tests share: acting on the next modal window of
// a given kind (a window already open underneath is left alone), and
// printing the pages of the next print preview into a PDF file instead of
// on paper.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace norvale::app::testing {

// Runs `act` once a modal window of type T is the active one; gives up
// after ten seconds.
template <typename T>
void onNextModalOf(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, [timer, act, started] {
        T* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal && started->elapsed() < 10000) return;
        timer->stop();
        timer->deleteLater();
        if (modal) act(modal);
    });
    timer->start();
}

// Prints what the next print preview shows into `pdfFile`, sets `*printed`
// and closes the preview.
inline void printNextPreviewTo(const QString& pdfFile, bool* printed) {
    onNextModalOf<QPrintPreviewDialog>([pdfFile, printed](QPrintPreviewDialog* preview) {
        QPrinter* printer = preview->printer();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdfFile);
        if (auto* pages = preview->findChild<QPrintPreviewWidget*>()) {
            pages->print();
            *printed = true;
        }
        preview->reject();
    });
}

}  // namespace norvale::app::testing
