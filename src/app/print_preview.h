// The print preview that both the release and the labels go through: a
// printer made ready for our page layout, the preview window fitted to the
// page, and the pages drawn by `paint` each time the preview or the
// printer asks for them (with the busy cursor; errors are shown, not
// passed on).
#pragma once

#include <functional>

class QPrinter;
class QWidget;

namespace norvale::app {

void showPrintPreview(QWidget* parent, const std::function<void(QPrinter&)>& paint);

}  // namespace norvale::app
