/*
 * Builds a fixed-size, frameless splash window with a bold title, a busy spinner and a loading
 * line over a painted blue gradient. The constructor only lays out the children. showNow() centres
 * the window, shows it, starts the spinner and forces a paint and an event pass, so the window
 * appears before the caller goes on with work that blocks the event loop.
 */
#include "app/splash_screen.h"

#include "app/loading_panel.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace norvale::app {

SplashScreen::SplashScreen(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint),
      m_spinner(new BusySpinner(this)) {
    setObjectName("splash");
    // With delete-on-close off, close() only hides the splash and leaves its owner to delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(358, 151);

    auto* title = new QLabel(QStringLiteral("Norvale"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2.2);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* text = new QLabel(QStringLiteral("Loading media data ..."), this);
    text->setObjectName("splashText");
    for (QLabel* l : {title, text})
        l->setStyleSheet("color: white; background: transparent;");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->addWidget(title);
    layout->addStretch(1);
    layout->addWidget(m_spinner, 0, Qt::AlignLeft);
    layout->addWidget(text);
}

void SplashScreen::showNow() {
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    m_spinner->start();
    repaint();
    QApplication::processEvents();
}

void SplashScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The gradient runs diagonally from the top-left to the bottom-right corner, so the darker
    // colour sits at the top left.
    QLinearGradient band(0, 0, width(), height());
    band.setColorAt(0, QColor(0x17, 0x32, 0x4f));
    band.setColorAt(1, QColor(0x2f, 0x66, 0x90));
    p.fillRect(rect(), band);
}

}  // namespace norvale::app
