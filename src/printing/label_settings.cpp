/*
 * Reads and writes the labels window's settings in the settings store. The eight dimensions are
 * little-endian doubles, handled by one loop over the kDimensions table of names and member
 * pointers. The LabelInfo texts hold the grid counts, font, label type and custom flag. Reading is
 * forgiving: unreadable integers fall back to defaults and counts are clamped. The dimension
 * reading stops at the first bad value, and the returned count tells the caller how far it got.
 */
#include "printing/label_settings.h"

#include "shell/settings_store.h"
#include "util/bytes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace norvale::printing {

namespace {

constexpr int kDoubleSize = 8;

struct StoredDimension {
    const char* name;
    // A pointer to the LabelDimensions member, so the read and write loops reach each dimension by
    // the same table.
    double LabelDimensions::*member;
};

// The reading order: a missing value stops the reading there.
constexpr std::array<StoredDimension, kStoredDimensionCount> kDimensions = {{
    {"LabelWidth", &LabelDimensions::labelWidth},
    {"LabelHeight", &LabelDimensions::labelHeight},
    {"LeftMargin", &LabelDimensions::leftMargin},
    {"TopMargin", &LabelDimensions::topMargin},
    {"HGap", &LabelDimensions::hGap},
    {"VGap", &LabelDimensions::vGap},
    {"PageShiftX", &LabelDimensions::pageShiftX},
    {"PageShiftY", &LabelDimensions::pageShiftY},
}};

QString section() {
    return QString::fromLatin1(kLabelInfoSection);
}

int readInteger(const shell::SettingsStore& s, const char* name, int fallback) {
    bool ok = false;
    // Spaces are trimmed first, so " 3 " reads as 3; empty or non-integer text fails toInt() and
    // gives `fallback`.
    const int value = s.readString(section(), QLatin1String(name)).trimmed().toInt(&ok);
    return ok ? value : fallback;
}

bool readBoolean(const shell::SettingsStore& s, const char* name) {
    // Any nonzero integer is true, so "2" counts as on; a missing or non-numeric value is false.
    return readInteger(s, name, 0) != 0;
}

void writeInteger(shell::SettingsStore& s, const char* name, int value) {
    s.writeString(section(), QLatin1String(name), QString::number(value));
}

void writeBoolean(shell::SettingsStore& s, const char* name, bool on) {
    s.writeString(section(), QLatin1String(name), on ? QStringLiteral("1") : QStringLiteral("0"));
}

}  // namespace

QByteArray encodeDimension(double value) {
    unsigned char bytes[kDoubleSize];
    util::putF64LE(bytes, value);
    return QByteArray(reinterpret_cast<const char*>(bytes), kDoubleSize);
}

std::optional<double> decodeDimension(const QByteArray& bytes) {
    // Checking the size first keeps getF64LE from reading past a shorter array.
    if (bytes.size() != kDoubleSize) return std::nullopt;
    const double value = util::getF64LE(reinterpret_cast<const unsigned char*>(bytes.constData()));
    // A NaN or infinity would make the spin boxes and the sheet unusable.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

int readLabelSettings(const shell::SettingsStore& s, LabelSettings& settings) {
    int read = 0;
    for (const StoredDimension& d : kDimensions) {
        const std::optional<double> value = decodeDimension(s.readBinary(QLatin1String(d.name)));
        // Stopping rather than skipping: if LabelHeight is missing, LabelHeight through PageShiftY
        // keep their values even when later ones are stored.
        if (!value) break;
        settings.dimensions.*d.member = *value;
        ++read;
    }
    // Clamped to 0..kMaxGridCount: a stored 5000 becomes 1000 and -3 becomes 0.
    settings.dimensions.columns = std::clamp(readInteger(s, "LabelColumns", 0), 0, kMaxGridCount);
    settings.dimensions.rows = std::clamp(readInteger(s, "LabelRows", 0), 0, kMaxGridCount);

    const LabelFontChoice defaults;
    LabelFontChoice& font = settings.font;
    font.family = s.readString(section(), QStringLiteral("FontName"), defaults.family);
    font.pointSize = readInteger(s, "FontSize", defaults.pointSize);
    // A size of 0 or less makes no font; the default size stands in.
    if (font.pointSize <= 0) font.pointSize = defaults.pointSize;
    font.bold = readBoolean(s, "FontBold");
    font.italic = readBoolean(s, "FontItalic");
    font.underline = readBoolean(s, "FontUnderline");
    settings.labelType =
        s.readString(section(), QStringLiteral("LabelType"), LabelSettings().labelType);
    settings.custom = readBoolean(s, "Custom");
    return read;
}

void writeLabelSettings(shell::SettingsStore& s, const LabelSettings& settings) {
    for (const StoredDimension& d : kDimensions)
        s.writeBinary(QLatin1String(d.name), encodeDimension(settings.dimensions.*d.member));
    writeInteger(s, "LabelColumns", settings.dimensions.columns);
    writeInteger(s, "LabelRows", settings.dimensions.rows);
    s.writeString(section(), QStringLiteral("FontName"), settings.font.family);
    writeInteger(s, "FontSize", settings.font.pointSize);
    writeBoolean(s, "FontBold", settings.font.bold);
    writeBoolean(s, "FontItalic", settings.font.italic);
    writeBoolean(s, "FontUnderline", settings.font.underline);
    s.writeString(section(), QStringLiteral("LabelType"), settings.labelType);
    writeBoolean(s, "Custom", settings.custom);
}

}  // namespace norvale::printing
