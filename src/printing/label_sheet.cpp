/*
 * Computes the geometry of a label sheet. positionCount() sizes the grid, and PositionSelection
 * keeps one flag per position. PositionWalk steps through the switched-on flags sheet after sheet.
 * The origin and picture functions turn a (column, row) into inches, device units or picture
 * pixels. Text origin and picture rectangle use the same sum of margin, page shift, gaps and label
 * sizes; only the text origin adds kLabelTextInset.
 */
#include "printing/label_sheet.h"

#include <cmath>

namespace norvale::printing {

int LabelDimensions::positionCount() const {
    if (columns <= 0 || rows <= 0) return 0;
    return columns * rows;
}

PositionSelection::PositionSelection(const LabelDimensions& dimensions) {
    reset(dimensions);
}

void PositionSelection::reset(const LabelDimensions& dimensions) {
    const int count = dimensions.positionCount();
    // A grid with a count of 0 or less is kept as 0 by 0, so columns() and rows() agree with the
    // empty flag vector.
    m_columns = count > 0 ? dimensions.columns : 0;
    m_rows = count > 0 ? dimensions.rows : 0;
    m_flags.assign(static_cast<std::size_t>(count), true);
}

bool PositionSelection::isSelected(int index) const {
    return index >= 0 && index < size() && m_flags[static_cast<std::size_t>(index)];
}

bool PositionSelection::isSelected(int column, int row) const {
    // Checking each coordinate keeps a column past the width from wrapping into the next row's
    // index.
    if (column < 0 || column >= m_columns || row < 0 || row >= m_rows) return false;
    return isSelected(row * m_columns + column);
}

void PositionSelection::toggle(int index) {
    if (index < 0 || index >= size()) return;
    m_flags[static_cast<std::size_t>(index)] = !m_flags[static_cast<std::size_t>(index)];
}

bool PositionSelection::anySelected() const {
    for (bool flag : m_flags)
        if (flag) return true;
    return false;
}

PositionWalk::PositionWalk(const PositionSelection& selection)
    : m_selection(selection), m_anySelected(selection.anySelected()) {}

SheetPosition PositionWalk::next() {
    // Without a position switched on there is nowhere to go; stay put
    // rather than search forever.
    if (!m_anySelected) return m_current;
    // Example, 2 by 2 with only index 3 on: from column -1 the first call passes (0,0), (1,0) and
    // (0,1) and returns page 0, column 1, row 1. The next call wraps to page 1 and returns the
    // same position.
    do {
        ++m_current.column;
        if (m_current.column >= m_selection.columns()) {
            m_current.column = 0;
            ++m_current.row;
        }
        if (m_current.row >= m_selection.rows()) {
            ++m_current.page;
            m_current.column = 0;
            m_current.row = 0;
        }
    } while (!m_selection.isSelected(m_current.column, m_current.row));
    return m_current;
}

QPointF labelTextOrigin(const LabelDimensions& d, int column, int row) {
    return {d.leftMargin + d.pageShiftX + d.hGap * column + d.labelWidth * column + kLabelTextInset,
            d.topMargin + d.pageShiftY + d.vGap * row + d.labelHeight * row + kLabelTextInset};
}

QPoint labelTextOrigin(const LabelDimensions& d, int column, int row, double dpiX, double dpiY) {
    const QPointF inches = labelTextOrigin(d, column, row);
    return {inchesToDevice(inches.x(), dpiX), inchesToDevice(inches.y(), dpiY)};
}

int labelLineStep(int fontHeight, double dpiY) {
    return inchesToDevice(kLabelLineGap, dpiY) + fontHeight;
}

int inchesToDevice(double inches, double dpi) {
    // std::lround rounds halves away from zero: 0.2 inch at 300 dpi gives 60, and 0.005 inch at
    // 300 dpi (1.5) gives 2.
    return static_cast<int>(std::lround(inches * dpi));
}

double pictureScale(const QSizeF& picture) {
    double scale = picture.width() / kSheetWidthInches;
    // Example: a 170 by 200 picture gives 20 per inch by width, but 11 inches would need 220, so
    // 200 / 11 ≈ 18.18 is used.
    if (picture.height() < scale * kSheetHeightInches)
        scale = picture.height() / kSheetHeightInches;
    return scale;
}

QRectF pictureSheetRect(double scale) {
    return {0, 0, scale * kSheetWidthInches, scale * kSheetHeightInches};
}

QRectF picturePositionRect(const LabelDimensions& d, double scale, int column, int row) {
    const double x =
        scale * (d.leftMargin + d.pageShiftX) + scale * (d.labelWidth + d.hGap) * column;
    const double y = scale * (d.topMargin + d.pageShiftY) + scale * (d.labelHeight + d.vGap) * row;
    return {x, y, scale * d.labelWidth, scale * d.labelHeight};
}

std::vector<int> picturePositionsAt(const LabelDimensions& d, double scale, const QPointF& point) {
    std::vector<int> hits;
    if (d.positionCount() == 0) return hits;
    for (int row = 0; row < d.rows; ++row) {
        for (int column = 0; column < d.columns; ++column) {
            const QRectF r = picturePositionRect(d, scale, column, row);
            // Edges count: a click on the line between two touching labels
            // hits both.
            if (point.x() >= r.left() && point.x() <= r.right() && point.y() >= r.top() &&
                point.y() <= r.bottom())
                hits.push_back(row * d.columns + column);
        }
    }
    return hits;
}

}  // namespace norvale::printing
