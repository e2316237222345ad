// The About window: a picture on navy, without a border; a click anywhere on
// the picture closes it.
#pragma once

#include <QDialog>

namespace norvale::app {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace norvale::app
