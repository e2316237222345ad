/*
 * Tests the arithmetic of a label sheet. PositionSelection keeps an on/off flag per position,
 * numbered row by row. PositionWalk hands out the switched-on positions in that order, sheet after
 * sheet. labelTextOrigin and labelLineStep place the text. The picture functions scale the sheet
 * into a drawing and find which positions a point hits.
 */
#include "printing/label_sheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace norvale::printing {
namespace {

// "5160 Address": 3 x 10 labels of 2.625 x 1 inch.
LabelDimensions sheet5160() {
    LabelDimensions d;
    d.labelWidth = 2.625;
    d.labelHeight = 1;
    d.columns = 3;
    d.rows = 10;
    d.leftMargin = 0.1875;
    d.topMargin = 0.5;
    d.hGap = 0.125;
    d.vGap = 0;
    return d;
}

// Keeps the 5160 sizes, margins and gaps and changes only the counts.
LabelDimensions grid(int columns, int rows) {
    LabelDimensions d = sheet5160();
    d.columns = columns;
    d.rows = rows;
    return d;
}

// switchedOff lists indices toggled off before the walk starts; labels is how many times next() is
// called. A SheetPosition is written {page, column, row}.
struct WalkCase {
    std::string name;
    LabelDimensions dimensions;
    std::vector<int> switchedOff;
    int labels;
    // Expected positions by label number (from 1).
    std::vector<std::pair<int, SheetPosition>> want;
};

TEST(LabelSheet, WalkPlacesLabelsOnSwitchedOnPositionsSheetAfterSheet) {
    const std::vector<WalkCase> cases = {
        {"full 3x10 sheet: 30 fill page 0, the 31st starts page 1",
         sheet5160(),
         {},
         31,
         {{1, {0, 0, 0}}, {3, {0, 2, 0}}, {4, {0, 0, 1}}, {30, {0, 2, 9}}, {31, {1, 0, 0}}}},
        {"first four off: the second position of the second row, on every sheet",
         sheet5160(),
         {0, 1, 2, 3},
         27,
         {{1, {0, 1, 1}}, {2, {0, 2, 1}}, {26, {0, 2, 9}}, {27, {1, 1, 1}}}},
        {"one position per sheet",
         grid(1, 1),
         {},
         3,
         {{1, {0, 0, 0}}, {2, {1, 0, 0}}, {3, {2, 0, 0}}}},
        {"only the last position on", grid(2, 2), {0, 1, 2}, 2, {{1, {0, 1, 1}}, {2, {1, 1, 1}}}},
        {"holes in the middle are skipped",
         grid(2, 2),
         {1, 2},
         3,
         {{1, {0, 0, 0}}, {2, {0, 1, 1}}, {3, {1, 0, 0}}}},
    };
    // For example, in "holes in the middle", a 2 by 2 grid with 1 and 2 off leaves indices 0 and
    // 3. Label 2 lands at column 1, row 1, and label 3 wraps to page 1 at column 0, row 0.
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        PositionSelection selection(c.dimensions);
        for (int index : c.switchedOff)
            selection.toggle(index);
        PositionWalk walk(selection);
        std::vector<SheetPosition> got;
        for (int i = 0; i < c.labels; ++i)
            got.push_back(walk.next());
        for (const auto& [number, want] : c.want) {
            // Label numbers start at 1, so label n is the (n-1)th result of next().
            const SheetPosition& at = got[static_cast<std::size_t>(number - 1)];
            EXPECT_EQ(at, want) << "label " << number << ": got page " << at.page << " column "
                                << at.column << " row " << at.row;
        }
    }
}

TEST(LabelSheet, SelectionFollowsTheDimensions) {
    PositionSelection selection(sheet5160());
    EXPECT_EQ(selection.size(), 30);
    EXPECT_TRUE(selection.anySelected());
    // An index counts row by row: row * columns + column, so index 4 on 3 columns is column 1 of
    // row 1. isSelected takes (column, row).
    selection.toggle(4);
    EXPECT_FALSE(selection.isSelected(4));
    EXPECT_FALSE(selection.isSelected(1, 1));  // index 4 = column 1 of row 1
    EXPECT_TRUE(selection.isSelected(0, 1));
    // New dimensions switch every position on again.
    selection.reset(grid(2, 5));
    EXPECT_EQ(selection.size(), 10);
    for (int i = 0; i < selection.size(); ++i)
        EXPECT_TRUE(selection.isSelected(i));
    // Outside the sheet nothing is selected, and toggling there does nothing.
    EXPECT_FALSE(selection.isSelected(2, 0));
    EXPECT_FALSE(selection.isSelected(-1));
    // An index past the end is ignored and does not grow the selection.
    selection.toggle(10);
    EXPECT_EQ(selection.size(), 10);
}

TEST(LabelSheet, NoPositionsMeansNothingToPrint) {
    // Zero or negative counts give no positions, so nothing is selected.
    for (const LabelDimensions& d : {grid(0, 10), grid(3, 0), grid(-1, 5)}) {
        const PositionSelection selection(d);
        EXPECT_EQ(selection.size(), 0);
        EXPECT_FALSE(selection.anySelected());
    }
    PositionSelection allOff(grid(2, 1));
    allOff.toggle(0);
    allOff.toggle(1);
    EXPECT_FALSE(allOff.anySelected());
    // The walk does not search forever for a position that is not there.
    PositionWalk walk(allOff);
    // The test only needs next() to return; what it returns is not checked.
    walk.next();
}

// x is left margin + shift + column * (width + hGap) + 0.2; y is top margin + shift + row *
// (height + vGap) + 0.2, in inches. The device form multiplies by the horizontal and vertical dpi
// separately and rounds, so the first label at 300 by 600 dpi gives x = 0.3875 * 300 = 116.25,
// which becomes 116.
TEST(LabelSheet, TextOriginsInInchesAndDeviceUnits) {
    LabelDimensions shifted = sheet5160();
    shifted.pageShiftX = 0.05;
    shifted.pageShiftY = -0.1;
    struct Case {
        const char* name;
        LabelDimensions d;
        int column, row;
        double x, y;
    } cases[] = {
        {"first label", sheet5160(), 0, 0, 0.1875 + 0.2, 0.5 + 0.2},
        {"last label", sheet5160(), 2, 9, 0.1875 + 2 * 0.125 + 2 * 2.625 + 0.2,
         0.5 + 9 * 1.0 + 0.2},
        {"shifted", shifted, 1, 2, 0.1875 + 0.05 + 0.125 + 2.625 + 0.2, 0.5 - 0.1 + 2 * 1.0 + 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF inches = labelTextOrigin(c.d, c.column, c.row);
        EXPECT_NEAR(inches.x(), c.x, 1e-9);
        EXPECT_NEAR(inches.y(), c.y, 1e-9);
        const QPoint device = labelTextOrigin(c.d, c.column, c.row, 300, 600);
        EXPECT_EQ(device, QPoint(static_cast<int>(std::lround(c.x * 300)),
                                 static_cast<int>(std::lround(c.y * 600))));
    }
    // 0.3875 inch at 96 dpi is 37.2 units: rounded, not cut.
    EXPECT_EQ(labelTextOrigin(sheet5160(), 0, 0, 96, 96), QPoint(37, 67));
    // 0.0625 * 40 = 2.5, and a half rounds up to 3.
    EXPECT_EQ(inchesToDevice(0.0625, 40), 3);  // 2.5 rounds up
}

TEST(LabelSheet, LineStepIsTheFontHeightAndAFiftiethOfAnInch) {
    // The step is the font height plus dpi / 50 rounded.
    EXPECT_EQ(labelLineStep(50, 600), 62);  // 0.02 * 600 = 12
    EXPECT_EQ(labelLineStep(15, 96), 17);   // 1.92 rounds to 2
    // A zero font height still gets the gap: 1200 / 50 = 24.
    EXPECT_EQ(labelLineStep(0, 1200), 24);
}

TEST(LabelSheet, PictureScaleFitsTheSheet) {
    // The scale is the smaller of width / 8.5 and height / 11: 170 by 110 gives min(20, 10) = 10,
    // and 85 by 220 gives min(10, 20) = 10.
    EXPECT_DOUBLE_EQ(pictureScale(QSizeF(85, 110)), 10);
    EXPECT_DOUBLE_EQ(pictureScale(QSizeF(170, 110)), 10);  // too low for the width's scale
    EXPECT_DOUBLE_EQ(pictureScale(QSizeF(85, 220)), 10);
    EXPECT_EQ(pictureSheetRect(10), QRectF(0, 0, 85, 110));
}

TEST(LabelSheet, PictureRectanglesAndHits) {
    const LabelDimensions d = sheet5160();
    // Each rectangle is the inch geometry times the scale: the left margin 0.1875 becomes 1.875
    // and the top margin 0.5 becomes 5. Column 2 adds 2 * (2.625 + 0.125) * 10 = 55, and row 3
    // adds 3 * 10.
    EXPECT_EQ(picturePositionRect(d, 10, 0, 0), QRectF(1.875, 5, 26.25, 10));
    EXPECT_EQ(picturePositionRect(d, 10, 2, 3), QRectF(1.875 + 55, 35, 26.25, 10));

    struct Case {
        const char* name;
        QPointF point;
        std::vector<int> want;
    } cases[] = {
        {"inside the first label", {15, 10}, {0}},
        {"inside column 2 of row 1", {70, 20}, {5}},
        {"the left margin", {1, 10}, {}},
        {"the gap between columns", {28.75, 10}, {}},
        {"the line between rows 0 and 1 hits both", {15, 15}, {0, 3}},
        {"the top-left corner counts", {1.875, 5}, {0}},
        {"below the last row", {15, 105.5}, {}},
    };
    // Row 0 spans y 5 to 15 and row 1 spans 15 to 25, so y 15 is in both: edges count, and hits
    // come back by ascending index. Column 0 ends at x 28.125 and column 1 starts at 29.375, so x
    // 28.75 falls in the gap. The last row ends at y 105.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(picturePositionsAt(d, 10, c.point), c.want);
    }

    LabelDimensions overlapping = grid(2, 1);
    overlapping.hGap = -1;  // the second label starts inside the first
    // With hGap -1, the second label starts at (0.1875 + 2.625 - 1) * 10 = 18.125, so x 25 lies in
    // both labels.
    EXPECT_EQ(picturePositionsAt(overlapping, 10, QPointF(25, 10)), (std::vector<int>{0, 1}));
    // A grid with no columns has nothing to hit.
    EXPECT_TRUE(picturePositionsAt(grid(0, 3), 10, QPointF(15, 10)).empty());
}

}  // namespace
}  // namespace norvale::printing
