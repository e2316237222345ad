// Printing mailing labels: one label per entry of a job, placed on the
// switched-on positions of sheet after sheet (the same positions on every
// sheet), each label's lines drawn from its text origin downwards in the
// chosen font. Lines are neither clipped nor shortened.
//
// GUI thread (fonts).
#pragma once

#include "printing/label_contents.h"
#include "printing/label_sheet.h"

#include <QFont>

#include <vector>

class QPrinter;

namespace norvale::printing {

struct LabelJob {
    LabelDimensions dimensions;
    PositionSelection selection;
    QFont font;
    std::vector<LabelLines> labels;  // Windows-1252 texts
};

// Where each label of the job goes, in order. Empty when no position is
// switched on.
std::vector<SheetPosition> placeLabels(const LabelJob& job);

// Prints the job on the printer (made ready by preparePrinter()) and
// returns the number of sheets; a job without labels prints one empty
// sheet. Throws std::invalid_argument when no position is switched on and
// std::runtime_error when the printer cannot be started.
int printLabels(const LabelJob& job, QPrinter& printer);

}  // namespace norvale::printing
