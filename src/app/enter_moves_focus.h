// An event filter that makes Enter in the widgets it watches act as Tab:
// the focus moves on to the next control and the key goes no further.
#pragma once

#include <QObject>

namespace norvale::app {

class EnterMovesFocus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace norvale::app
