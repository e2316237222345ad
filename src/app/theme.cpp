#include "app/theme.h"

#include <QApplication>

namespace norvale::app {

QIcon themeIcon(const QString& name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(name, QApplication::style()->standardIcon(fallback));
}

QString headerBandStyleSheet() {
    return QStringLiteral(
        "QFrame#stepHeader {"
        "  background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #17324f, stop:1 #2f6690);"
        "  border-bottom: 1px solid #0f2236; }"
        "QFrame#stepHeader QLabel { color: #ffffff; background: transparent; }"
        "QLabel#stepNumber { color: #b9d3ea; }"
        "QLabel#stepHint { color: #dce8f3; }");
}

}  // namespace norvale::app
