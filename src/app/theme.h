// Look shared by the windows: icons from the desktop theme with built-in
// fallbacks, and the header band's colours.
#pragma once

#include <QIcon>
#include <QString>
#include <QStyle>

namespace norvale::app {

// The theme's icon of that name, else the style's standard icon.
QIcon themeIcon(const QString& name, QStyle::StandardPixmap fallback);

// Style sheet of a step header: a dark blue band with light text.
QString headerBandStyleSheet();

// Standard spacing between groups of controls, in device-independent pixels.
inline constexpr int kGroupSpacing = 12;
// Spacing between the rows of a form.
inline constexpr int kRowSpacing = 8;

}  // namespace norvale::app
