// What the search-result and reports windows do with their grids: sort by
// a header, keep the window's size, export the visible columns through the
// save dialog, and print them.
#pragma once

#include "media/grid_export.h"

class QDialog;
class QTableWidget;
class QWidget;
class QString;

namespace norvale::shell {
class SettingsStore;
}

namespace norvale::app {

// A click on a column header sorts the rows by it (again: the other way);
// the rows keep their order until then. Rows added later go in unsorted:
// fill the grid with sorting off (QTableWidget::setSortingEnabled).
void sortByHeaderClicks(QTableWidget& grid);

// The window's size from "Geometry" of `section` in the settings, kept
// there again whenever it closes.
void keepWindowSize(QDialog& window, shell::SettingsStore& settings, const QString& section);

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
