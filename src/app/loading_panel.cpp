/*
 * A busy indicator for a window that is disabled while it works. BusySpinner advances one of
 * twelve dot positions on each timer tick and draws the dots on a circle, fading them with their
 * distance behind the leading dot. LoadingPanel puts the spinner beside a word-wrapped message
 * above a progress bar that starts hidden, and it copies its active colours into the disabled ones
 * so it stays readable inside the disabled window. Its start and stop calls only drive the
 * spinner's timer.
 */
#include "app/loading_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace norvale::app {

namespace {
// At 80 ms per step the twelve dots go round once in 960 ms.
constexpr int kSpinnerDots = 12;
constexpr int kSpinnerIntervalMs = 80;
}  // namespace

BusySpinner::BusySpinner(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
    m_timer->setInterval(kSpinnerIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The step wraps from 11 back to 0.
        m_step = (m_step + 1) % kSpinnerDots;
        update();
    });
}

void BusySpinner::start() {
    m_timer->start();
}
void BusySpinner::stop() {
    m_timer->stop();
}
bool BusySpinner::isSpinning() const {
    return m_timer->isActive();
}

// A square twice the font's line height.
QSize BusySpinner::sizeHint() const {
    const int side = fontMetrics().height() * 2;
    return {side, side};
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Dots sit on a circle of 38% of the shorter side, each with a radius of 8% of it, around the
    // centre.
    const double side = std::min(width(), height());
    const double radius = side * 0.38;
    const double dot = side * 0.08;
    p.translate(width() / 2.0, height() / 2.0);
    QColor color = palette().color(QPalette::Highlight);
    for (int i = 0; i < kSpinnerDots; ++i) {
        // Adding kSpinnerDots keeps the operand of % non-negative. With m_step 3 and i 5, age is
        // 10 and alpha is 1 - 0.8 * 10 / 12, about 0.33; the dot at m_step has age 0 and full
        // alpha.
        const int age = (m_step - i + kSpinnerDots) % kSpinnerDots;
        color.setAlphaF(1.0f - 0.8f * static_cast<float>(age) / kSpinnerDots);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // Dot 0 is at the top, and the angle grows clockwise (x = sin, y = -cos in screen
        // coordinates).
        const double angle = 2 * M_PI * i / kSpinnerDots;
        p.drawEllipse(QPointF(radius * std::sin(angle), -radius * std::cos(angle)), dot, dot);
    }
}

LoadingPanel::LoadingPanel(QWidget* parent)
    : QFrame(parent),
      m_spinner(new BusySpinner(this)),
      m_message(new QLabel(this)),
      m_gauge(new QProgressBar(this)) {
    setObjectName("loadingPanel");
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    // The window is disabled while the panel shows; the panel itself must
    // not look disabled.
    QPalette active = palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        active.setColor(QPalette::Disabled, r, active.color(QPalette::Active, r));
    }
    setPalette(active);
    m_message->setObjectName("loadingMessage");
    m_message->setWordWrap(true);
    m_gauge->setObjectName("busyGauge");
    m_gauge->setTextVisible(false);
    m_gauge->setVisible(false);

    auto* row = new QHBoxLayout;
    row->addWidget(m_spinner);
    row->addWidget(m_message, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->addLayout(row);
    layout->addWidget(m_gauge);

    // The width is fixed at 44 average characters, so longer messages wrap and only the height
    // grows.
    const int width = fontMetrics().averageCharWidth() * 44;
    setFixedWidth(width);
}

void LoadingPanel::setMessage(const QString& message) {
    m_message->setText(message);
    // adjustSize recomputes the height for the wrapped text.
    adjustSize();
}

QString LoadingPanel::message() const {
    return m_message->text();
}

void LoadingPanel::startAnimation() {
    m_spinner->start();
}
void LoadingPanel::stopAnimation() {
    m_spinner->stop();
}
bool LoadingPanel::isAnimating() const {
    return m_spinner->isSpinning();
}

}  // namespace norvale::app
