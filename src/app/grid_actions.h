// What the search-result and reports windows do with their grids: export
// the visible columns through the save dialog, and print them.
#pragma once

#include "media/grid_export.h"

class QTableWidget;
class QWidget;
class QString;

namespace norvale::app {

// The shown columns from `firstColumn` on, header first, as texts.
media::ExportGrid visibleGrid(const QTableWidget& grid, int firstColumn = 0);

// The save dialog, then the file in the chosen format and the success
// message; errors are shown. `startFolder` is where the dialog opens.
void exportWithDialog(QWidget* parent, const media::ExportGrid& grid, const QString& startFolder);

// The print dialog, then the grid in as many copies as asked for:
// portrait, no header, footer or page numbers, text at its point size. A
// printer that cannot be started (a file that cannot be written) is said.
void printWithDialog(QWidget* parent, const media::ExportGrid& grid);

}  // namespace norvale::app
