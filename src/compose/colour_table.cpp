/*
 * Keeps the menu's colour table, built on first use, and finds a colour's caption by walking that
 * table in order.
 */
#include "compose/colour_table.h"

namespace norvale::compose {

const std::array<MenuColour, 17>& menuColours() {
    static const std::array<MenuColour, 17> kColours = {{
        {"Black", qRgb(0, 0, 0)},
        {"Maroon", qRgb(128, 0, 0)},
        {"Green", qRgb(0, 128, 0)},
        {"Olive", qRgb(128, 128, 0)},
        {"Navy", qRgb(0, 0, 128)},
        {"Purple", qRgb(128, 0, 128)},
        {"Teal", qRgb(0, 128, 128)},
        {"Gray", qRgb(128, 128, 128)},
        {"Silver", qRgb(192, 192, 192)},
        {"Red", qRgb(255, 0, 0)},
        {"Lime", qRgb(0, 255, 0)},
        {"Yellow", qRgb(255, 255, 0)},
        {"Blue", qRgb(0, 0, 255)},
        {"Fuchsia", qRgb(255, 0, 255)},
        {"Aqua", qRgb(0, 255, 255)},
        {"White", qRgb(255, 255, 255)},
        {"Automatic", std::nullopt},
    }};
    return kColours;
}

QString colourCaption(std::optional<QRgb> rgb) {
    // Alpha is forced to 255 before comparing, as qRgb entries are opaque, so 0x00ff0000 still
    // matches Red; an empty value matches only the Automatic entry.
    for (const MenuColour& colour : menuColours())
        if ((!rgb && !colour.rgb) || (rgb && colour.rgb && (*rgb | 0xff000000u) == *colour.rgb))
            return QString::fromLatin1(colour.caption);
    return {};
}

}  // namespace norvale::compose
