/*
 * Tests loadLabelTypes, which reads the label table in a folder into LabelType values. Each row
 * gives an id, a name and LabelDimensions. The tables are written with writeLabelTable, either
 * from given rows or from the shipped ones.
 */
#include "printing/label_types.h"

#include "label_table.h"
#include "tables/table_dataset.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvale::printing {
namespace {

TEST(LabelTypes, EveryRowOfTheLabelTableInTableOrder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The id 7 after 2 shows that ids come from the rows themselves, not from their places in the
    // table.
    const std::vector<media::LabelSheet> sheets = {
        {1, "5160 Address", 2.625, 1, 3, 10, 0.1875, 0.5, 0.125, 0},
        {2, "5395 Name Badge", 3.375, 2.33, 2, 4, 0.6875, 0.58, 0.375, 0.17},
        {7, "Half Sheet", 8.5, 5.5, 1, 2, 0, 0, 0, 0},
    };
    testing::writeLabelTable(dir.path().toStdString(), sheets);

    const std::vector<LabelType> types = loadLabelTypes(dir.path().toStdString());
    ASSERT_EQ(types.size(), sheets.size());
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        SCOPED_TRACE(sheets[i].name);
        const media::LabelSheet& s = sheets[i];
        EXPECT_EQ(types[i].id, s.id);
        EXPECT_EQ(types[i].name, s.name);
        // The table has no values for the page shifts, so the last two dimensions are expected to
        // be zero.
        const LabelDimensions want{
            s.width,     s.height,        s.columns,     s.rows, s.leftMargin,
            s.topMargin, s.horizontalGap, s.verticalGap, 0,      0};
        EXPECT_EQ(types[i].dimensions, want);
    }
}

TEST(LabelTypes, TheShippedSheetsAreAllThere) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testing::writeLabelTable(dir.path().toStdString());
    const std::vector<LabelType> types = loadLabelTypes(dir.path().toStdString());
    ASSERT_EQ(types.size(), media::labelSheets().size());
    EXPECT_EQ(types.front().name, "5160 Address");
}

TEST(LabelTypes, AMissingTableIsADatabaseError) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder without the label table makes loading throw tables::DatabaseError.
    EXPECT_THROW(loadLabelTypes(dir.path().toStdString()), tables::DatabaseError);
}

}  // namespace
}  // namespace norvale::printing
