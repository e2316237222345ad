// The geometry of a sheet of label stock: the label size and grid, the
// positions switched on for printing, the walk of the labels over the
// positions of one sheet after another, where a label's text starts, and
// the small picture of the sheet in which the user switches positions.
//
// Lengths are inches unless a name says otherwise. A position is (column,
// row) at index row * columns + column. Pure functions and values; safe
// from any thread.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <vector>

namespace norvale::printing {

// The sheet the picture shows: US Letter.
inline constexpr double kSheetWidthInches = 8.5;
inline constexpr double kSheetHeightInches = 11.0;
// A label's text starts this far right of and below the label's corner.
inline constexpr double kLabelTextInset = 0.2;
// Extra space between two lines of a label.
inline constexpr double kLabelLineGap = 0.02;
// Corner radius of a label in the sheet picture.
inline constexpr double kPictureCornerRadius = 0.01;
// The most columns or rows a sheet may have.
inline constexpr int kMaxGridCount = 1000;

struct LabelDimensions {
    double labelWidth = 0;
    double labelHeight = 0;
    int columns = 0;
    int rows = 0;
    double leftMargin = 0;
    double topMargin = 0;
    double hGap = 0;
    double vGap = 0;
    // A correction for the printer, added to the margins.
    double pageShiftX = 0;
    double pageShiftY = 0;

    // Positions on one sheet; 0 when either count is 0 or less. Counts are
    // at most kMaxGridCount.
    int positionCount() const;
    friend bool operator==(const LabelDimensions&, const LabelDimensions&) = default;
};

// One flag per position of the sheet: set means a label goes there. The
// same flags apply to every sheet printed.
class PositionSelection {
public:
    PositionSelection() = default;
    // Every position of `dimensions` switched on.
    explicit PositionSelection(const LabelDimensions& dimensions);

    // Switches every position on again, for (possibly new) dimensions.
    void reset(const LabelDimensions& dimensions);

    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    int size() const { return static_cast<int>(m_flags.size()); }
    bool isSelected(int index) const;
    bool isSelected(int column, int row) const;
    void toggle(int index);
    // False when every position is off, or the sheet has none.
    bool anySelected() const;

private:
    int m_columns = 0;
    int m_rows = 0;
    std::vector<bool> m_flags;
};

// Where one label goes: the sheet (from 0) and the position on it.
struct SheetPosition {
    int page = 0;
    int column = 0;
    int row = 0;
    friend bool operator==(const SheetPosition&, const SheetPosition&) = default;
};

// Hands out the switched-on positions in reading order, sheet after sheet.
// The selection is borrowed: it must outlive the walk and not change during
// it. With no position switched on, next() does not move.
class PositionWalk {
public:
    explicit PositionWalk(const PositionSelection& selection);
    SheetPosition next();

private:
    const PositionSelection& m_selection;
    bool m_anySelected = false;
    SheetPosition m_current{0, -1, 0};
};

// Where the first line of the label at (column, row) starts, in inches from
// the sheet's top-left corner.
QPointF labelTextOrigin(const LabelDimensions& dimensions, int column, int row);
// The same in device units: inches times the resolution, rounded.
QPoint labelTextOrigin(const LabelDimensions& dimensions, int column, int row, double dpiX,
                       double dpiY);
// How far down the next line of a label starts, in device units, for a
// font `fontHeight` device units high.
int labelLineStep(int fontHeight, double dpiY);

// Inches to device units, rounded to the nearest unit.
int inchesToDevice(double inches, double dpi);

// --- the sheet picture

// Picture pixels per inch: the sheet fits the width, or the height when
// the picture is not tall enough.
double pictureScale(const QSizeF& picture);
QRectF pictureSheetRect(double scale);
QRectF picturePositionRect(const LabelDimensions& dimensions, double scale, int column, int row);
// Indexes of every position whose rectangle holds `point`, edges included
// (touching or overlapping labels may both be hit).
std::vector<int> picturePositionsAt(const LabelDimensions& dimensions, double scale,
                                    const QPointF& point);

}  // namespace norvale::printing
