// The labels window's settings in the settings store: the eight label
// dimensions as binary values directly under the key, and the section
// "LabelInfo" with the grid counts, the font and the chosen label type.
//
//   value                                   where       stored as
//   LabelWidth LabelHeight LeftMargin       key         8 bytes, IEEE double,
//   TopMargin HGap VGap PageShiftX                      little-endian
//   PageShiftY
//   LabelColumns LabelRows                  LabelInfo   decimal text (default 0)
//   FontName                                LabelInfo   text ("Times New Roman")
//   FontSize                                LabelInfo   decimal text (11)
//   FontBold FontItalic FontUnderline       LabelInfo   "1"/"0" (false)
//   LabelType                               LabelInfo   the list entry's text ("5160 Address")
//   Custom                                  LabelInfo   "1"/"0": "<Custom Label>" chosen (false)
//
// GUI thread, as the store.
#pragma once

#include "printing/label_sheet.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace norvale::shell {
class SettingsStore;
}

namespace norvale::printing {

inline constexpr const char* kLabelInfoSection = "LabelInfo";

struct LabelFontChoice {
    QString family = QStringLiteral("Times New Roman");
    int pointSize = 11;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    friend bool operator==(const LabelFontChoice&, const LabelFontChoice&) = default;
};

struct LabelSettings {
    LabelDimensions dimensions;
    LabelFontChoice font;
    QString labelType = QStringLiteral("5160 Address");
    bool custom = false;
};

// The eight dimension values in reading order, with their value names.
inline constexpr int kStoredDimensionCount = 8;

// One dimension value's bytes, and back; nothing when `bytes` is not
// exactly one finite double.
QByteArray encodeDimension(double value);
std::optional<double> decodeDimension(const QByteArray& bytes);

// Reads the dimension values in order into `settings.dimensions` until the
// first one that is missing or unreadable; that one and those after it
// keep their values. Then reads "LabelInfo", where a missing value gives
// its default. Returns how many dimension values were read (8: all).
int readLabelSettings(const shell::SettingsStore& store, LabelSettings& settings);

// Writes every value; the caller syncs the store.
void writeLabelSettings(shell::SettingsStore& store, const LabelSettings& settings);

}  // namespace norvale::printing
