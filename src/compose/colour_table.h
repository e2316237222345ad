// The 17 colours of the editor's colour menu, in menu order. The last is
// "Automatic": no colour of its own, the text takes the window text colour
// (and RTF writes no \cf for it).
#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <optional>

namespace norvale::compose {

struct MenuColour {
    const char* caption;
    std::optional<QRgb> rgb;  // none: automatic
};

const std::array<MenuColour, 17>& menuColours();

// The menu caption of a text colour: "Automatic" for none, the name of a
// table colour, else an empty text.
QString colourCaption(std::optional<QRgb> rgb);

}  // namespace norvale::compose
