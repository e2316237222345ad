/*
 * Paints the About window itself on a fixed 400 by 250 frameless dialog: a navy fill, a large bold
 * title, a wrapped description and a footer line. Releasing the left mouse button anywhere closes
 * it with accept().
 */
#include "app/about_dialog.h"

#include <QMouseEvent>
#include <QPainter>

namespace norvale::app {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("about");
    setWindowTitle(tr("About"));
    // The text rectangles in paintEvent are laid out for this fixed size; the footer sits 40
    // pixels above the bottom.
    setFixedSize(400, 250);
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("Click to close"));
}

void AboutDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0x00, 0x00, 0x80));  // navy

    QFont title = font();
    // The title scales the dialog's own font by 2.6; the body text keeps it unchanged.
    title.setPointSizeF(title.pointSizeF() * 2.6);
    title.setBold(true);
    p.setPen(Qt::white);
    p.setFont(title);
    p.drawText(QRect(0, 40, width(), 60), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("Norvale 4.3"));

    QFont body = font();
    p.setFont(body);
    p.setPen(QColor(0xdc, 0xe8, 0xf3));
    p.drawText(QRect(24, 110, width() - 48, 80), Qt::AlignHCenter | Qt::TextWordWrap,
               tr("Write your press release and e-mail it to the journalists and media "
                  "outlets you choose."));
    p.setPen(QColor(0x9f, 0xb8, 0xd0));
    p.drawText(QRect(0, height() - 40, width(), 24), Qt::AlignHCenter,
               tr("Brackwell - click to close"));
}

void AboutDialog::mouseReleaseEvent(QMouseEvent* event) {
    // Other buttons do nothing; closing happens on release, not on press.
    if (event->button() == Qt::LeftButton) accept();
}

}  // namespace norvale::app
