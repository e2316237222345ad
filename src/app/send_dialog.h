// The sending window ("Send Press Release"): shows a sending run while it
// goes (labels, one progress bar, one status line per result), ends with
// the counts of the outcomes, and offers Stop, then "View Report". It starts the run once it is shown; exec() returns
// Accepted only after "View Report", Rejected after Stop, once the run has
// wound down.
#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace norvale::mailing {
class SendingRun;
}

namespace norvale::app {

class SendDialog : public QDialog {
    Q_OBJECT
public:
    explicit SendDialog(mailing::SendingRun& run, QWidget* parent = nullptr);
    ~SendDialog() override;

    QListWidget* statusList() const { return m_statusList; }
    QPushButton* stopButton() const { return m_stop; }
    // The chosen records left out before sending, counted in the last line.
    void setSkipped(int skipped);

    // The window has no close button; Escape does nothing while sending.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void start();
    void showDisplay();
    void showCounts();
    void stopOrViewReport();
    void restoreCursor();

    mailing::SendingRun& m_run;
    QLabel* m_sendingLabel = nullptr;
    QLabel* m_sendStatus = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_successful = nullptr;
    QLabel* m_failed = nullptr;
    QLabel* m_unconfirmed = nullptr;
    QLabel* m_counts = nullptr;  // sent, deferred, failed, unconfirmed, skipped
    QLabel* m_pace = nullptr;
    QListWidget* m_statusList = nullptr;
    QPushButton* m_stop = nullptr;
    bool m_started = false;
    bool m_waitCursor = false;
    int m_skipped = 0;
};

}  // namespace norvale::app
