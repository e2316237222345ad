/*
 * Tests how label settings go to and from a SettingsStore. Each dimension is stored as one binary
 * value made by encodeDimension. Counts, font and label type are stored as strings in the
 * LabelInfo group. The fixture opens a store on settings.ini in a temporary folder. reopen drops
 * that store and makes a new one over the same file, so writes must be synced first to be seen.
 * readLabelSettings returns how many dimensions it read.
 */
#include "printing/label_settings.h"

#include "shell/settings_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace norvale::printing {
namespace {

class LabelSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        reopen();
    }
    // A new store over the same file, as the next run of the program reads it.
    void reopen() {
        // The old store is released before the new one opens the same file.
        m_store.reset();
        m_store = std::make_unique<shell::SettingsStore>(m_dir.filePath("settings.ini"));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<shell::SettingsStore> m_store;
};

// Builds the expected raw bytes from a list of byte values.
QByteArray bytes(std::initializer_list<unsigned char> values) {
    QByteArray out;
    for (unsigned char v : values)
        out.append(static_cast<char>(v));
    return out;
}

TEST(LabelDimensionBytes, EightLittleEndianBytesOfADouble) {
    struct Case {
        double value;
        QByteArray want;
    } cases[] = {
        {1.0, bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
        {2.625, bytes({0, 0, 0, 0, 0, 0, 0x05, 0x40})},
        {-0.5, bytes({0, 0, 0, 0, 0, 0, 0xE0, 0xBF})},
        {0.1, bytes({0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F})},
        {0.0, bytes({0, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Encoding must give exactly the listed bytes, and decoding those bytes must give back
        // exactly the same double.
        EXPECT_EQ(encodeDimension(c.value), c.want);
        EXPECT_EQ(decodeDimension(c.want), c.value);
    }
}

TEST(LabelDimensionBytes, AnythingButOneFiniteDoubleIsUnreadable) {
    // Only exactly eight bytes decode: an empty value, seven bytes and nine bytes are all refused.
    EXPECT_FALSE(decodeDimension({}).has_value());
    EXPECT_FALSE(decodeDimension(bytes({0, 0, 0, 0, 0, 0, 0xF0})).has_value());
    EXPECT_FALSE(decodeDimension(bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0})).has_value());
    // NaN and infinity still encode, but decoding them gives no value.
    EXPECT_FALSE(
        decodeDimension(encodeDimension(std::numeric_limits<double>::quiet_NaN())).has_value());
    EXPECT_FALSE(
        decodeDimension(encodeDimension(std::numeric_limits<double>::infinity())).has_value());
}

TEST_F(LabelSettingsTest, NothingStoredGivesTheDefaultsAndKeepsTheDimensions) {
    LabelSettings s;
    s.dimensions.labelWidth = 4;
    s.dimensions.pageShiftY = 0.3;
    s.dimensions.columns = 5;
    // With nothing stored, nothing is read (0), and dimensions missing from the store keep the
    // caller's values, as labelWidth 4 and pageShiftY 0.3 show.
    EXPECT_EQ(readLabelSettings(*m_store, s), 0);
    EXPECT_EQ(s.dimensions.labelWidth, 4);
    EXPECT_EQ(s.dimensions.pageShiftY, 0.3);
    EXPECT_EQ(s.dimensions.columns, 0);  // the counts have a default of their own
    EXPECT_EQ(s.dimensions.rows, 0);
    EXPECT_EQ(s.font, LabelFontChoice{});
    EXPECT_EQ(s.font.family, "Times New Roman");
    EXPECT_EQ(s.font.pointSize, 11);
    EXPECT_EQ(s.labelType, "5160 Address");
    EXPECT_FALSE(s.custom);
}

TEST_F(LabelSettingsTest, EverythingComesBack) {
    LabelSettings written;
    // The page shifts are negative and positive to show that signs survive the round trip.
    written.dimensions = {2.625, 1, 3, 10, 0.1875, 0.5, 0.125, 0, -0.04, 0.07};
    written.font = {"DejaVu Sans", 14, true, false, true};
    written.labelType = "<Custom Label>";
    written.custom = true;
    writeLabelSettings(*m_store, written);
    // sync writes the values to the file before reopen reads it with a fresh store.
    m_store->sync();
    reopen();

    LabelSettings read;
    // Every dimension was read, so the count equals kStoredDimensionCount.
    EXPECT_EQ(readLabelSettings(*m_store, read), kStoredDimensionCount);
    EXPECT_EQ(read.dimensions, written.dimensions);
    EXPECT_EQ(read.font, written.font);
    EXPECT_EQ(read.labelType, written.labelType);
    EXPECT_TRUE(read.custom);

    // Where and how the values lie.
    EXPECT_EQ(m_store->readBinary("LabelWidth"), encodeDimension(2.625));
    EXPECT_EQ(m_store->readBinary("PageShiftX"), encodeDimension(-0.04));
    // Counts and font size are stored as decimal text, and the flags as "1" or "0".
    EXPECT_EQ(m_store->readString("LabelInfo", "LabelColumns"), "3");
    EXPECT_EQ(m_store->readString("LabelInfo", "LabelRows"), "10");
    EXPECT_EQ(m_store->readString("LabelInfo", "FontName"), "DejaVu Sans");
    EXPECT_EQ(m_store->readString("LabelInfo", "FontSize"), "14");
    EXPECT_EQ(m_store->readString("LabelInfo", "FontBold"), "1");
    EXPECT_EQ(m_store->readString("LabelInfo", "FontItalic"), "0");
    EXPECT_EQ(m_store->readString("LabelInfo", "FontUnderline"), "1");
    EXPECT_EQ(m_store->readString("LabelInfo", "LabelType"), "<Custom Label>");
    EXPECT_EQ(m_store->readString("LabelInfo", "Custom"), "1");
}

// Dimensions are read in a fixed order: width, height, left margin, then top margin. The 4-byte
// LeftMargin fails to decode and ends the reading.
TEST_F(LabelSettingsTest, TheFirstUnreadableDimensionEndsTheReading) {
    m_store->writeBinary("LabelWidth", encodeDimension(4));
    m_store->writeBinary("LabelHeight", encodeDimension(1.5));
    m_store->writeBinary("LeftMargin", bytes({1, 2, 3, 4}));  // a 4-byte value
    m_store->writeBinary("TopMargin", encodeDimension(0.5));  // after it: not read
    m_store->sync();
    reopen();

    LabelSettings s;
    s.dimensions.leftMargin = 9;
    s.dimensions.topMargin = 8;
    // Only width and height were read (2). The left and top margins keep their earlier values 9
    // and 8, even though TopMargin's bytes are readable.
    EXPECT_EQ(readLabelSettings(*m_store, s), 2);
    EXPECT_EQ(s.dimensions.labelWidth, 4);
    EXPECT_EQ(s.dimensions.labelHeight, 1.5);
    EXPECT_EQ(s.dimensions.leftMargin, 9);
    EXPECT_EQ(s.dimensions.topMargin, 8);
}

// One string is written to both LabelColumns and FontSize. Text, empty, zero and negative fall
// back to 0 columns and 11 points. " 4 " reads as 4, so surrounding spaces are accepted. 999999 is
// capped at kMaxGridCount for the columns but kept as the font size.
TEST_F(LabelSettingsTest, DamagedLabelInfoValuesFallBack) {
    struct Case {
        const char* name;
        const char* value;
        int wantColumns;
        int wantFontSize;
    } cases[] = {
        {"text", "many", 0, 11}, {"empty", "", 0, 11},
        {"zero", "0", 0, 11},    {"negative", "-3", 0, 11},
        {"padded", " 4 ", 4, 4}, {"huge", "999999", kMaxGridCount, 999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_store->writeString("LabelInfo", "LabelColumns", c.value);
        m_store->writeString("LabelInfo", "FontSize", c.value);
        LabelSettings s;
        // The returned count is not checked here; only the fallbacks matter.
        readLabelSettings(*m_store, s);
        EXPECT_EQ(s.dimensions.columns, c.wantColumns);
        EXPECT_EQ(s.font.pointSize, c.wantFontSize);
    }
}

}  // namespace
}  // namespace norvale::printing
