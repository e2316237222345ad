/*
 * Turns a Return or Enter press on a watched widget into a Tab press sent to that widget and
 * swallows the original; other events pass through.
 */
#include "app/enter_moves_focus.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace norvale::app {

bool EnterMovesFocus::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return QObject::eventFilter(watched, event);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(watched, &tab);
    return true;
}

}  // namespace norvale::app
