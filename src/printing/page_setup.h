// The page set-up shared by the release and the labels: portrait pages,
// drawn on in coordinates of the whole sheet of paper (device units from
// its top-left corner), US Letter when there is no printer to ask.
#pragma once

#include <QRect>

class QPrinter;

namespace norvale::printing {

// Portrait, whole-paper coordinates; the paper becomes 8.5 x 11 inches
// when no printer is installed or the output is a file.
void preparePrinter(QPrinter& printer);

// The paper in device units, origin (0, 0), for a printer made ready by
// preparePrinter().
QRect paperRect(const QPrinter& printer);

}  // namespace norvale::printing
