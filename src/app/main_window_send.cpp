// The main window's mailing: the send buttons, the question about an
// unfinished mailing at start-up, and the window's side of the sequence
// that the mailing core runs (messages, busy panel, sending window, report).
#include "app/main_window.h"

#include "app/attachments_panel.h"
#include "app/compose_step.h"
#include "app/contact_step.h"
#include "app/report_dialog.h"
#include "app/send_dialog.h"
#include "app/step_page.h"
#include "app/test_message_dialog.h"
#include "compose/release_assembly.h"
#include "delivery/mail_message.h"
#include "mailing/blast.h"
#include "mailing/mailing_journal.h"
#include "media/target_market.h"
#include "shell/application_state.h"
#include "tables/table_dataset.h"
#include "util/windows1252.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

namespace norvale::app {

namespace {

// The window's implementation of the host callbacks that mailing::blastSend and
// mailing::sendTestMessage call. It turns messages, confirmations, progress and the sending, test
// and report windows into MainWindow dialogs, and it keeps the number of left-out records between
// confirmSending and runSending.
class WindowHost final : public mailing::BlastHost {
public:
    // `mailing`, when given, is what a mailing works on; the window takes
    // it before it saves the project.
    WindowHost(MainWindow& window, project::ProjectMailing* mailing = nullptr)
        : m_window(window), m_mailing(mailing) {}

    void inform(const QString& message) override {
        QMessageBox::information(&m_window, QString::fromLatin1(kProgramCaption), message);
    }
    void showTargetStep() override { m_window.showTarget(); }
    void showPreferences() override { m_window.showPreferences(); }
    // First hands the mailing's pending, unconfirmed and history lists to the window, so that the
    // saved project holds the mailing's current state. It returns the project file name when
    // saving succeeded and an empty string when it failed.
    QString saveProject() override {
        if (m_mailing) m_window.setProjectMailing(*m_mailing);
        return m_window.saveProject() ? m_window.state().projectFileName() : QString();
    }
    // Returns true only when the send button was clicked; Cancel or closing the box returns false.
    // The summary lines form the question, and the records left out go into the expandable
    // details.
    bool confirmSending(const mailing::SendingSummary& summary) override {
        QMessageBox box(QMessageBox::Question, QString::fromLatin1(kProgramCaption),
                        summary.lines().join('\n'), QMessageBox::NoButton, &m_window);
        box.setObjectName("SendingSummary");
        if (!summary.leftOutDetails.isEmpty())
            box.setDetailedText(summary.leftOutDetails.join('\n'));
        // A problem found by the checks is sent past only on purpose.
        QPushButton* send = box.addButton(
            summary.problem() ? QObject::tr("Send anyway") : QObject::tr("Send"),
            QMessageBox::AcceptRole);
        send->setObjectName("SendButton");
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        // With a problem, Enter or Escape leads to Cancel, so sending past the problem takes a
        // deliberate click.
        box.setDefaultButton(summary.problem() ? cancel : send);
        if (summary.problem()) box.setIcon(QMessageBox::Warning);
        box.exec();
        // Stored whatever the answer is; runSending hands it to the sending window.
        m_skipped = static_cast<int>(summary.leftOut.size());
        return box.clickedButton() == send;
    }
    bool confirmSendingAgain(const QString& question) override {
        // No unless the user says otherwise: a second copy cannot be taken back.
        return QMessageBox::question(&m_window, QString::fromLatin1(kProgramCaption), question,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    }
    void showBusy(const QString& message) override {
        // The gauge stays hidden, so only the message shows until setGauge reveals the bar.
        m_window.busyGauge()->hide();
        m_window.showLoadingPanel(message);
    }
    void setGauge(int maximum, int value) override {
        QProgressBar* gauge = m_window.busyGauge();
        // Clamped to at least 1, so a total of 0 still gives a one-step bar.
        gauge->setMaximum(std::max(1, maximum));
        gauge->setValue(value);
        gauge->show();
        // Lets the panel repaint while the core runs its long loop on this thread.
        QCoreApplication::processEvents();
    }
    void hideBusy() override { m_window.hideLoadingPanel(); }
    bool runSending(mailing::SendingRun& run) override {
        // Waiting for its time: the project keeps it, so that a start of
        // the program after the time asks about it.
        if (m_window.sendLaterAt() > QDateTime::currentDateTime()) m_window.writeProjectFile();
        SendDialog dialog(run, &m_window);
        dialog.setSkipped(m_skipped);
        // The returned flag is true only when the sending window ended accepted.
        const bool report = dialog.exec() == QDialog::Accepted;
        // Started or stopped: the project saved next keeps no start time.
        m_window.clearSendLater();
        return report;
    }
    void runTestMessage(mailing::SendingRun& run, const QString& address,
                        const QString& route) override {
        TestMessageDialog dialog(run, address, route, &m_window);
        dialog.exec();
    }
    void showReport(const std::vector<media::ReportRow>& rows) override {
        ReportDialog report(m_window.state().settings(), m_window.state().dataDirectory(), &m_window);
        report.setRows(rows);
        report.exec();
    }

private:
    // Bound to the window for the host's whole life, so the host must not outlive it.
    MainWindow& m_window;
    // Null for a test message; saveProject then saves the project without handing over any mailing
    // state.
    project::ProjectMailing* m_mailing;
    int m_skipped = 0;  // records left out of the mailing confirmed last
};

}  // namespace

// Gathers everything a mailing or a test message needs into one struct, read from the target
// market, the application state, the preferences and the network. The media table is null when no
// table is active. The content is a lambda that captures this, so the message is built from the
// compose step at the moment the core calls it, not when the inputs are gathered. The window must
// therefore outlive the inputs.
mailing::BlastInputs MainWindow::blastInputs() {
    mailing::BlastInputs inputs;
    inputs.tree = &m_market->model().tree();
    inputs.media = m_market->table().active() ? &m_market->table() : nullptr;
    inputs.myContactsMode = m_market->myContactsMode();
    inputs.tableEntry = m_market->tableEntry();
    inputs.dataDirectory = m_state.dataDirectory();
    inputs.preferences = m_preferences;
    inputs.projectFileName = m_state.projectFileName();
    inputs.network = m_network;
    inputs.content = [this] {
        mailing::MailContent content = mailing::releaseContent(
            *m_messagePreview->document(),
            compose::mailSubject(m_composeStep->subject()->text(),
                                 m_composeStep->embargo().has_value()),
            m_composeStep->htmlSelected(), m_contactStep->contact());
        const AttachmentsPanel& files = *m_composeStep->attachments();
        mailing::attachFiles(content, *m_messagePreview->document(), files.attachments(),
                             files.attachReleasePdf());
        return content;
    };
    inputs.clock = mailing::deliveryReportClock();
    inputs.startAt = m_sendLaterAt;
    inputs.localMorning = m_sendLaterLocalMorning;
    return inputs;
}

project::ProjectMailing MainWindow::projectMailing() {
    // Bundles the pending and unconfirmed recipients with the sending history in the shape the
    // mailing core and the project use.
    return {m_state.pendingRecipients(), m_state.unconfirmedRecipients(), m_sendingHistory};
}

void MainWindow::setProjectMailing(project::ProjectMailing mailing) {
    // The lists are moved out of the argument, which is taken by value, and the hint is refreshed
    // to match the new history.
    m_state.pendingRecipients() = std::move(mailing.pending);
    m_state.unconfirmedRecipients() = std::move(mailing.unconfirmed);
    m_sendingHistory = std::move(mailing.history);
    showSendingState();
}

void MainWindow::showSendingState() {
    const QString sent = mailing::sendingHistoryText(m_sendingHistory);
    // The hint on the fourth step page shows the sending history, or the ready message when there
    // is no history yet.
    m_pages[3]->setHint(sent.isEmpty() ? tr("You are now ready to send your press release") : sent);
}

void MainWindow::blastSend(bool resume) {
    const mailing::BlastInputs inputs = blastInputs();
    project::ProjectMailing mailing = projectMailing();
    // The host points at this local mailing. Its outcome reaches the window only when the core
    // calls saveProject, and the local struct is dropped on return.
    WindowHost host(*this, &mailing);
    try {
        const mailing::BlastResult result = mailing::blastSend(resume, inputs, mailing, host);
        // The journal path is derived from the project file name, so the message names the file
        // that still holds the outcome.
        if (result.saveFailed)
            showErrorText(tr("The outcome of the mailing could not be saved in the project; the "
                             "mailing journal %1 keeps it until the project is opened again.")
                              .arg(QString::fromStdString(
                                  mailing::journalPath(m_state.projectFileName().toStdString())
                                      .string()))
                              .toStdString());
        else if (!result.haltReason.isEmpty())
            showErrorText(result.haltReason.toStdString());
    } catch (const std::exception& e) {
        // The core may throw while the busy panel is up, so the panel is hidden before the error
        // shows.
        hideLoadingPanel();
        showError(e);
    }
    // Refused or cancelled before it waited: nothing is set to start.
    clearSendLater();
    // Refreshes the hint from whatever history the mailing left.
    showSendingState();
}

void MainWindow::clearSendLater() {
    // An invalid QDateTime means that no start is set; askAboutSendLater tests exactly this.
    m_sendLaterAt = QDateTime();
    m_sendLaterLocalMorning = false;
}

namespace {

// The date and time to start, and whether in each recipient's morning;
// false when cancelled.
bool askStartTime(QWidget* parent, QDateTime& at, bool& localMorning) {
    QDialog dialog(parent);
    dialog.setObjectName("SendLaterDialog");
    dialog.setWindowTitle(QObject::tr("Send later"));
    auto* when = new QDateTimeEdit(&dialog);
    when->setObjectName("SendLaterAt");
    when->setCalendarPopup(true);
    // Shows the locale's short date followed by a 24-hour time.
    when->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat) + QStringLiteral(" HH:mm"));
    // The next full hour at least 30 minutes ahead.
    QDateTime suggested = QDateTime::currentDateTime().addSecs(30 * 60);
    // Truncates to the hour and adds one. For example, 14:40 + 30 min = 15:10, giving 15:00 + 1 h
    // = 16:00; 14:20 becomes 14:50, giving 15:00; 23:40 rolls over to 01:00 the next day.
    suggested = QDateTime(suggested.date(), QTime(suggested.time().hour(), 0)).addSecs(3600);
    // A start time chosen before is offered again instead of the suggestion.
    when->setDateTime(at.isValid() ? at : suggested);
    auto* morning = new QCheckBox(QObject::tr("In each recipient's &morning (US and Canadian "
                                              "tables: this time of their state or province)"),
                                  &dialog);
    morning->setObjectName("LocalMorning");
    morning->setChecked(localMorning);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* label = new QLabel(QObject::tr("&Start sending at:"), &dialog);
    label->setBuddy(when);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(when);
    layout->addWidget(morning);
    layout->addWidget(buttons);
    // Reopens the same dialog, which keeps the entered values, until a future time is accepted or
    // the dialog is cancelled.
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) return false;
        if (when->dateTime() > QDateTime::currentDateTime()) break;
        QMessageBox::information(parent, QString::fromLatin1(kProgramCaption),
                                 QObject::tr("That time has passed. Choose one still to come."));
    }
    // The outputs are written only on acceptance, so on cancel the caller's values are untouched.
    at = when->dateTime();
    localMorning = morning->isChecked();
    return true;
}

QString startText(const QDateTime& at) {
    // Hours and minutes, then the word "on", then the day, the full month name and the year.
    return at.toString(QStringLiteral("HH:mm 'on' d MMMM yyyy"));
}

}  // namespace

void MainWindow::sendLater() {
    // Works on copies, so cancelling the dialog leaves any stored start time as it was.
    QDateTime at = m_sendLaterAt;
    bool localMorning = m_sendLaterLocalMorning;
    if (!askStartTime(this, at, localMorning)) return;
    m_sendLaterAt = at;
    m_sendLaterLocalMorning = localMorning;
    // A fresh mailing (not a resume). runSending writes the project while the time is still ahead,
    // and blastSend clears the time when it ends.
    blastSend(false);
}

// Returns false only when no start time is stored, which lets askToResume ask its own question.
// Otherwise it returns true, and the resume question is folded into this one.
bool MainWindow::askAboutSendLater() {
    if (!m_sendLaterAt.isValid()) return false;
    const QDateTime at = m_sendLaterAt;
    const bool passed = at <= QDateTime::currentDateTime();
    const QString question =
        passed ? tr("The mailing of this project was set to start at %1, while Norvale was not "
                    "running. Send it now?")
                     .arg(startText(at))
               : tr("The mailing of this project is set to start at %1. Wait for it now?")
                     .arg(startText(at));
    const auto answer = QMessageBox::question(this, QString::fromLatin1(kProgramCaption),
                                              question, QMessageBox::Yes | QMessageBox::No);
    // The resume flag is read before it is cleared, so that a Yes carries it into blastSend.
    const bool resume = m_state.resumePending();
    m_state.setResumePending(false);
    if (answer != QMessageBox::Yes) {
        // Asked once: the project forgets the time.
        clearSendLater();
        // The cleared time is written only when the project has a file to write to.
        if (!m_state.projectFileName().isEmpty()) writeProjectFile();
        return true;
    }
    showBlast();
    // With a passed time cleared, blastInputs hands the core no start time. A time still to come
    // is kept and passed on as startAt.
    if (passed) m_sendLaterAt = QDateTime();
    blastSend(resume);
    return true;
}

void MainWindow::sendTestMessage() {
    bool ok = false;
    const QString address = QInputDialog::getText(
        this, tr("Send Test Message"),
        tr("Send the release, exactly as a recipient gets it, to:"), QLineEdit::Normal,
        QString::fromStdString(
            delivery::parseMailbox(m_preferences.returnEmail.toStdString())
                .address),
        &ok);
    if (!ok) return;
    const mailing::BlastInputs inputs = blastInputs();
    // A host without a mailing, because a test message changes no recipient lists.
    WindowHost host(*this);
    try {
        mailing::sendTestMessage(inputs, address, host);
    } catch (const std::exception& e) {
        hideLoadingPanel();
        showError(e);
    }
}

// The start-up question about the project's mailing. A stored start time is asked about first;
// otherwise a pending resume is asked about, once, because the flag is cleared before the
// question.
void MainWindow::askToResume() {
    if (askAboutSendLater()) return;
    if (!m_state.resumePending()) return;
    m_state.setResumePending(false);
    const auto answer = QMessageBox::question(
        this, QString::fromLatin1(kProgramCaption),
        tr("Would you like to finish the mailing to the contacts who have not received your "
           "e-mail?"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        showBlast();
        blastSend(true);
    } else {
        // Declining drops the pending recipients from memory only; nothing is written here.
        m_state.pendingRecipients().clear();
    }
}

}  // namespace norvale::app
