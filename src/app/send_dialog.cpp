/*
 * Shows a mailing::SendingRun in a modal window and turns its callbacks into widget updates. The
 * constructor installs three callbacks on the run, and the destructor removes them. showEvent
 * starts the run once, through a 1 ms timer, under a busy cursor that restoreCursor removes at
 * most once. While sending, showDisplay copies the run's display record into the labels and
 * progress bar. The single button asks the run to stop; once the display reports the run finished,
 * it closes the window with a result that tells a stopped run from a completed one.
 */
#include "app/send_dialog.h"

#include "mailing/sending_run.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace norvale::app {

SendDialog::SendDialog(mailing::SendingRun& run, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_run(run) {
    setObjectName("SendForm");
    setWindowTitle(tr("Send Press Release"));
    setModal(true);

    m_sendingLabel = new QLabel(tr("Sending Press Release..."), this);
    m_sendingLabel->setObjectName("SendingLabel");
    QFont bold = m_sendingLabel->font();
    bold.setBold(true);
    m_sendingLabel->setFont(bold);
    m_sendStatus = new QLabel(this);
    m_sendStatus->setObjectName("SendStatus");
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("Progress");
    m_progress->setTextVisible(false);
    m_successful = new QLabel(this);
    m_successful->setObjectName("Successful");
    m_successful->hide();
    m_failed = new QLabel(this);
    m_failed->setObjectName("Failed");
    m_failed->hide();
    m_unconfirmed = new QLabel(this);
    m_unconfirmed->setObjectName("Unconfirmed");
    m_unconfirmed->setToolTip(tr("The servers of these recipients did not confirm the message; "
                                 "it may have been delivered. They are not sent again unless "
                                 "you ask for it."));
    m_unconfirmed->hide();
    m_counts = new QLabel(this);
    m_counts->setObjectName("Counts");
    QFont countsFont = m_counts->font();
    countsFont.setBold(true);
    m_counts->setFont(countsFont);
    m_counts->hide();
    m_pace = new QLabel(this);
    m_pace->setObjectName("Pace");
    m_pace->setToolTip(tr("The limits of your provider, from the preferences; a server that asks "
                          "for a slower pace is given one."));
    m_pace->hide();
    m_statusList = new QListWidget(this);
    m_statusList->setObjectName("StatusList");
    m_stop = new QPushButton(tr("Stop"), this);
    m_stop->setObjectName("StopBtn");
    m_stop->setDefault(true);
    connect(m_stop, &QPushButton::clicked, this, &SendDialog::stopOrViewReport);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_stop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_sendingLabel);
    layout->addWidget(m_sendStatus);
    layout->addWidget(m_progress);
    layout->addWidget(m_successful);
    layout->addWidget(m_failed);
    layout->addWidget(m_unconfirmed);
    layout->addWidget(m_counts);
    layout->addWidget(m_pace);
    layout->addWidget(m_statusList, 1);
    layout->addLayout(buttons);
    resize(460, 380);

    // Each display change repaints from the run's record, then processes pending events, so the
    // window redraws and a press of the button is handled while the run goes on.
    m_run.onDisplayChanged = [this] {
        showDisplay();
        QCoreApplication::processEvents();
    };
    m_run.onStatusLine = [this](const QString& line) {
        m_statusList->addItem(line);
        // Makes the newest line current so the list scrolls to follow the run.
        m_statusList->setCurrentRow(m_statusList->count() - 1);
    };
    // On finishing, the cursor comes back and the counts appear. A run that ended without Stop
    // leaves the window open for the button, whose caption comes from the display.
    m_run.onFinished = [this] {
        restoreCursor();
        showCounts();
        // Stopped: the window closes once what was under way has ended.
        if (m_run.stopRequested()) done(QDialog::Rejected);
    };
}

// The callbacks capture this, so they are cleared before the window goes away while the run lives
// on; a cursor still overridden is restored.
SendDialog::~SendDialog() {
    m_run.onDisplayChanged = nullptr;
    m_run.onStatusLine = nullptr;
    m_run.onFinished = nullptr;
    restoreCursor();
}

void SendDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // showEvent runs on every show; the flag lets only the first one start the run.
    if (m_started) return;
    m_started = true;
    // Centres the window over its parent's geometry.
    if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
    // Busy until the run says how many messages there are.
    m_progress->setRange(0, 0);
    // Deferred to the event loop, so showEvent returns and the window can be drawn before the run
    // begins.
    QTimer::singleShot(1, this, &SendDialog::start);
}

void SendDialog::start() {
    m_statusList->clear();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Qt stacks override cursors, so this flag ensures the one set here is restored exactly once.
    m_waitCursor = true;
    m_run.start();
}

void SendDialog::showDisplay() {
    const mailing::SendingDisplay& d = m_run.display();
    m_sendingLabel->setText(d.sendingLabel);
    m_sendStatus->setText(d.sendStatus);
    // The maximum is set first, so the new value is checked against the new range rather than the
    // busy range 0..0.
    m_progress->setMaximum(d.progressMaximum);
    m_progress->setValue(d.progress);
    m_successful->setText(d.successful);
    m_failed->setText(d.failed);
    m_unconfirmed->setText(d.unconfirmed);
    // The unconfirmed and pace lines appear only while the display gives them text.
    m_unconfirmed->setVisible(!d.unconfirmed.isEmpty());
    m_pace->setText(d.pace);
    m_pace->setVisible(!d.pace.isEmpty());
    m_stop->setText(d.stopCaption);
}

void SendDialog::setSkipped(int skipped) {
    m_skipped = skipped;
}

void SendDialog::showCounts() {
    const mailing::MailingLedger& ledger = m_run.ledger();
    using State = mailing::RecipientState;
    // Deferred: still to go, whether tried or not; the project keeps them.
    m_counts->setText(tr("%1 sent, %2 deferred, %3 failed, %4 unconfirmed, %5 skipped")
                          .arg(ledger.count(State::Sent))
                          .arg(ledger.unsent().size())
                          .arg(ledger.count(State::Failed))
                          .arg(ledger.count(State::Unconfirmed))
                          .arg(m_skipped));
    m_counts->show();
}

void SendDialog::stopOrViewReport() {
    restoreCursor();
    // Once finished, the button closes the window: Rejected when Stop had been asked for, Accepted
    // otherwise.
    if (m_run.display().finished) {
        if (m_run.stopRequested()) done(QDialog::Rejected);
        else accept();
        return;
    }
    // The conversations under way finish first (pressed again: they are
    // cut); onFinished then closes the window.
    m_run.stop();
}

// Left empty, so Escape and a window close request, both of which QDialog routes through reject,
// do nothing; done() still closes the window.
void SendDialog::reject() {
    // Leaving goes through the button: Stop first, then "View Report".
}

void SendDialog::restoreCursor() {
    // Returns at once when no override is held, so a second call, from the destructor or the
    // button, restores nothing more.
    if (!m_waitCursor) return;
    m_waitCursor = false;
    QApplication::restoreOverrideCursor();
}

}  // namespace norvale::app
