/*
 * Places each label on a sheet position through PositionWalk, then draws the labels in that order,
 * starting a new printer page whenever the next position is on a later sheet. positions[i] pairs
 * with job.labels[i], so placeLabels() must get the same job that the drawing loop walks.
 */
#include "printing/label_printing.h"

#include "util/windows1252.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

#include <stdexcept>

namespace norvale::printing {

std::vector<SheetPosition> placeLabels(const LabelJob& job) {
    std::vector<SheetPosition> positions;
    // A walk with nothing switched on never moves, so every label would get its starting position,
    // column -1.
    if (!job.selection.anySelected()) return positions;
    positions.reserve(job.labels.size());
    PositionWalk walk(job.selection);
    for (std::size_t i = 0; i < job.labels.size(); ++i)
        positions.push_back(walk.next());
    return positions;
}

int printLabels(const LabelJob& job, QPrinter& printer) {
    if (!job.selection.anySelected())
        throw std::invalid_argument("no label position is switched on");
    const std::vector<SheetPosition> positions = placeLabels(job);
    QPainter painter;
    if (!painter.begin(&printer)) throw std::runtime_error("The printer could not be started.");
    painter.setPen(Qt::black);
    painter.setFont(job.font);
    const double dpiX = printer.logicalDpiX();
    const double dpiY = printer.logicalDpiY();
    const QFontMetrics metrics(job.font, &printer);
    const int lineStep = labelLineStep(metrics.height(), dpiY);

    int page = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const SheetPosition& at = positions[i];
        // The walk never goes back a sheet, so pages only grow, and this loop catches up however
        // many sheets lie between.
        while (page < at.page) {
            printer.newPage();
            ++page;
        }
        const QPoint origin = labelTextOrigin(job.dimensions, at.column, at.row, dpiX, dpiY);
        int top = origin.y();
        for (const std::string& line : job.labels[i]) {
            // The origin is the top of the line, as the text's box starts there.
            painter.drawText(QPoint(origin.x(), top + metrics.ascent()),
                             QString::fromStdString(util::windows1252ToUtf8(line)));
            top += lineStep;
        }
    }
    painter.end();
    // The last page index plus one; with no labels the loop never runs and this is 1, the empty
    // sheet.
    return page + 1;
}

}  // namespace norvale::printing
