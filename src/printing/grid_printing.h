// Printing a grid (the search result, the media and delivery reports) as
// the HTML table its export writes: laid out as a 96-dpi screen shows it and
// scaled to the printer's resolution, so that text prints at its point
// size, page after page within the printer's margins. No header, footer or
// page numbers; the header row is not repeated.
//
// GUI thread (fonts and text layout).
#pragma once

#include <QString>

class QPrinter;

namespace norvale::printing {

// The point size of the grid's text on paper.
inline constexpr double kGridFontPoints = 10;

// Prints `html` on `printer` once per copy asked for when the printer does
// not make the copies itself; returns the number of pages of one copy.
// Throws std::runtime_error("The printer could not be started.") when the
// printer (a file that cannot be written, say) cannot be started.
int printGrid(const QString& html, QPrinter& printer);

}  // namespace norvale::printing
