// One of the four steps of the main window: a header band with the step
// number, title and hint, back and next buttons, and the step's body below.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace norvale::app {

class StepPage : public QWidget {
    Q_OBJECT
public:
    // `number` is 1 to 4. The next button of the last step sends.
    StepPage(int number, const QString& title, const QString& hint, QWidget* parent = nullptr);

    QPushButton* backButton() const { return m_back; }
    QPushButton* nextButton() const { return m_next; }
    // Takes ownership of `body`, placed under the header.
    void setBody(QWidget* body);
    void setHint(const QString& hint);
    QString hint() const;

private:
    QLabel* m_hint;
    QPushButton* m_back;
    QPushButton* m_next;
    QVBoxLayout* m_layout;
};

}  // namespace norvale::app
