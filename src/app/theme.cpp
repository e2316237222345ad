#include "app/theme.h"

#include <QApplication>
#include <QHash>
#include <QPointer>

namespace norvale::app {

QIcon themeIcon(const QString& name, QStyle::StandardPixmap fallback) {
    QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull() && !icon.availableSizes().isEmpty()) return icon;
    // The style makes each of its icons from several images: each is made
    // once, and only when the theme has no icon of that name.
    static QPointer<QStyle> madeBy;
    static auto* made = new QHash<int, QIcon>;  // lives until the process ends
    QStyle* style = QApplication::style();
    if (madeBy != style) {
        made->clear();
        madeBy = style;
    }
    auto it = made->constFind(fallback);
    if (it == made->cend()) it = made->insert(fallback, style->standardIcon(fallback));
    return *it;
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
