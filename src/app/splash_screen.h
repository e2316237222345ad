// The splash window shown while the windows are created: no border, centred,
// an animated picture with the text "Loading media data ...".
#pragma once

#include <QWidget>

namespace norvale::app {

class BusySpinner;

class SplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit SplashScreen(QWidget* parent = nullptr);
    // Shows, centred on the screen, and paints at once.
    void showNow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BusySpinner* m_spinner;
};

}  // namespace norvale::app
