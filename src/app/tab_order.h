// Tab order stated once by a window, whatever order its controls were made
// in: chainTabOrder() makes each control follow the one before it, and
// tabToCheckedButton() makes a group of radio buttons one stop, at the
// checked button (the arrows move within the group).
#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <initializer_list>
#include <vector>

namespace norvale::app {

inline void chainTabOrder(std::initializer_list<QWidget*> controls) {
    QWidget* previous = nullptr;
    for (QWidget* control : controls) {
        if (previous) QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

// Left alone, Tab stops at whichever button of the group last had the
// focus, checked or not; the first one until then.
inline void tabToCheckedButton(std::initializer_list<QAbstractButton*> group) {
    const std::vector<QAbstractButton*> buttons(group);
    const auto apply = [buttons] {
        QAbstractButton* stop = buttons.front();
        for (QAbstractButton* b : buttons)
            if (b->isChecked()) stop = b;
        for (QAbstractButton* b : buttons)
            b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
    };
    for (QAbstractButton* b : buttons) QObject::connect(b, &QAbstractButton::toggled, b, apply);
    apply();
}

}  // namespace norvale::app
