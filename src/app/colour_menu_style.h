// Draws the colour menu's items: the standard item with its caption moved
// right, and a swatch of the item's colour after the check mark (20 pixels
// wide, 3 pixels short of the item's top and bottom, framed in the menu
// text colour). Colours are found by caption in the editor's colour table.
#pragma once

#include <QProxyStyle>

namespace norvale::app {

class ColourMenuStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
};

}  // namespace norvale::app
