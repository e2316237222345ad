// The busy panel: an animated spinner, a message and a progress gauge, shown
// over the main window while a long operation runs. Callers set the gauge's
// visibility, maximum and value themselves.
#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;
class QTimer;

namespace norvale::app {

class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(QWidget* parent = nullptr);
    void start();
    void stop();
    bool isSpinning() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* m_timer;
    int m_step = 0;
};

class LoadingPanel : public QFrame {
    Q_OBJECT
public:
    explicit LoadingPanel(QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const;
    QProgressBar* gauge() const { return m_gauge; }

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const;

private:
    BusySpinner* m_spinner;
    QLabel* m_message;
    QProgressBar* m_gauge;
};

}  // namespace norvale::app
