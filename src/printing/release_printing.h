// Printing the press release: the rich text laid out within 1-inch margins
// over as many pages as it needs, "Page N" at the foot of every page, its
// right edge on the right margin and its top 0.75 inch above the bottom
// edge. An empty release still makes one numbered page.
//
// GUI thread (fonts and text layout).
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <string>

class QPrinter;
class QTextDocument;

namespace norvale::printing {

inline constexpr double kReleaseMarginInches = 1.0;
// The page number's top lies this far above the bottom edge.
inline constexpr double kPageNumberFromBottomInches = 0.75;
// Times New Roman italic, 13 pixels on a 96-dpi screen.
inline constexpr const char* kPageNumberFontFamily = "Times New Roman";
inline constexpr double kPageNumberFontPixels = 13;
inline constexpr double kScreenDpi = 96;

struct ReleasePageGeometry {
    QRect textArea;             // where the text goes
    QPoint pageNumberTopRight;  // the page number's top-right corner
};

// The geometry of one page of `paper` device units at the given resolution.
ReleasePageGeometry releasePageGeometry(const QSize& paper, double dpiX, double dpiY);

QFont pageNumberFont();
// "Page 1", "Page 2", ...
QString pageNumberText(int page);

// Lays `release` out (a copy; the document itself is not changed) on the
// printer's pages and prints them; returns the number of pages. Throws
// std::runtime_error when the printer cannot be started. The printer should
// be made ready by preparePrinter().
int printRelease(const QTextDocument& release, QPrinter& printer);

// The release as a PDF file's bytes, laid out as printRelease() prints it
// (US Letter). Throws std::runtime_error when no PDF can be made.
std::string releasePdf(const QTextDocument& release);

}  // namespace norvale::printing
