/*
 * Lets a proxy style draw colour menu items in two passes. First the wrapped style draws each item
 * with its caption pushed right and its own check mark turned off. Then this code draws a radio
 * mark for checked items and a framed swatch after it. Size hints grow by the same leading room,
 * so captions are not clipped. Separators and non-menu elements go straight to the wrapped style.
 * A caption with no colour in the table, or whose entry has no RGB value, gets a swatch filled
 * with the text colour.
 */
#include "app/colour_menu_style.h"

#include "compose/colour_table.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionMenuItem>

namespace norvale::app {
namespace {

constexpr int kSwatchWidth = 20;
constexpr int kSwatchInset = 3;
constexpr int kGap = 6;
constexpr int kCheckMarkMargin = 4;

int checkMarkWidth(const QStyle* style, const QWidget* widget) {
    return kCheckMarkMargin + style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, widget);
}

// The room in front of the caption: check mark, gap, swatch, gap.
int leadingRoom(const QStyle* style, const QWidget* widget) {
    // With a 16-pixel indicator this is 4 + 16 + 6 + 20 + 6 = 52 pixels.
    return checkMarkWidth(style, widget) + kGap + kSwatchWidth + kGap;
}

}  // namespace

void ColourMenuStyle::drawControl(ControlElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item || item->menuItemType == QStyleOptionMenuItem::Separator) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The standard item with its caption moved right and no mark of its
    // own; the radio mark is drawn here, in front of the swatch.
    QStyleOptionMenuItem moved = *item;
    // Widening the icon column is what moves the base style's caption past the mark and swatch;
    // std::max keeps a wider existing column.
    moved.maxIconWidth = std::max(item->maxIconWidth, leadingRoom(this, widget));
    // The base style must not draw its own mark, or two marks would show.
    moved.checkType = QStyleOptionMenuItem::NotCheckable;
    moved.checked = false;
    QProxyStyle::drawControl(element, &moved, painter, widget);
    if (item->checked) {
        QStyleOptionButton mark;
        // Copies the item's palette, direction and other base fields into the button option.
        mark.QStyleOption::operator=(*item);
        const int size = pixelMetric(PM_ExclusiveIndicatorWidth, nullptr, widget);
        mark.rect = QRect(item->rect.left() + kCheckMarkMargin,
                          item->rect.center().y() - size / 2, size, size);
        // Only the enabled bit is carried over, so a disabled item gets a disabled mark; State_On
        // draws it filled.
        mark.state = (item->state & State_Enabled) | State_On;
        proxy()->drawPrimitive(PE_IndicatorRadioButton, &mark, painter, widget);
    }

    // Mnemonic ampersands are stripped so the caption matches the table's plain caption.
    const QString caption = QString(item->text).remove(u'&');
    QColor fill = item->palette.color(QPalette::Text);
    for (const compose::MenuColour& colour : compose::menuColours())
        if (caption == QLatin1String(colour.caption) && colour.rgb) fill = QColor(*colour.rgb);
    QRect swatch(item->rect.left() + checkMarkWidth(this, widget) + kGap,
                 item->rect.top() + kSwatchInset, kSwatchWidth,
                 item->rect.height() - 2 * kSwatchInset);
    painter->save();
    painter->setPen(item->palette.color(QPalette::Text));
    painter->setBrush(Qt::NoBrush);
    // The frame is drawn one pixel inside the right and bottom edges, and the fill sits inside the
    // frame.
    painter->drawRect(swatch.adjusted(0, 0, -1, -1));
    painter->fillRect(swatch.adjusted(1, 1, -1, -1), fill);
    painter->restore();
}

QSize ColourMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                        const QSize& size, const QWidget* widget) const {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    // Every menu item gets wider by the mark, swatch and gaps, matching what drawControl draws.
    if (type == CT_MenuItem) result.rwidth() += leadingRoom(this, widget);
    return result;
}

}  // namespace norvale::app
