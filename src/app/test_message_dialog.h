// The test message's own small window: to whom, by which route, and one
// result line with what the server said (its refusal, or its reply to the
// final dot). It starts the run once it is
// shown; "Close" stops a run still under way and closes once it has ended.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace norvale::mailing {
class SendingRun;
}

namespace norvale::app {

class TestMessageDialog : public QDialog {
    Q_OBJECT
public:
    TestMessageDialog(mailing::SendingRun& run, const QString& address, const QString& route,
                      QWidget* parent = nullptr);
    ~TestMessageDialog() override;

    QLabel* resultLabel() const { return m_result; }
    QPushButton* closeButton() const { return m_close; }
    bool finished() const;

    // Escape closes as the button does.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    mailing::SendingRun& m_run;
    QString m_address;
    QLabel* m_result = nullptr;
    QPushButton* m_close = nullptr;
    bool m_started = false;
};

}  // namespace norvale::app
