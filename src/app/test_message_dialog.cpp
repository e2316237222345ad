/*
 * Shows a test message being sent through a SendingRun and the outcome in a small modal window.
 * The constructor builds the labels and ties three of the run's callbacks to the result label:
 * status lines and the final result rewrite it, and the end of the run settles it. A stop request
 * also makes the end of the run close the window. showEvent starts the run once, reject stops a
 * run still under way instead of closing, and the destructor unhooks the callbacks.
 */
#include "app/test_message_dialog.h"

#include "mailing/sending_run.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace norvale::app {

TestMessageDialog::TestMessageDialog(mailing::SendingRun& run, const QString& address,
                                     const QString& route, QWidget* parent)
    : QDialog(parent), m_run(run), m_address(address) {
    setObjectName("TestMessageForm");
    setWindowTitle(tr("Send Test Message"));
    setModal(true);

    auto* to = new QLabel(address, this);
    to->setObjectName("TestAddress");
    to->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* by = new QLabel(route, this);
    by->setObjectName("TestRoute");
    by->setWordWrap(true);
    m_result = new QLabel(tr("Sending..."), this);
    m_result->setObjectName("TestResult");
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_close = new QPushButton(tr("&Close"), this);
    m_close->setObjectName("CloseBtn");
    m_close->setDefault(true);

    auto* form = new QFormLayout;
    form->addRow(tr("To:"), to);
    form->addRow(tr("Route:"), by);
    form->addRow(tr("Result:"), m_result);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    // Close goes through reject(), so it stops a run under way rather than closing at once.
    connect(m_close, &QPushButton::clicked, this, &TestMessageDialog::reject);
    // The line of the message, less the address shown above; a line
    // without it says why the run could not start.
    m_run.onStatusLine = [this](const QString& line) {
        // Example: for address A, the line "A - queued" shows as "queued"; any other line shows
        // whole.
        const QString prefix = m_address + QStringLiteral(" - ");
        m_result->setText(line.startsWith(prefix) ? line.mid(prefix.size()) : line);
    };
    // A taken message shows the server's own reply below the program's
    // sentence; a refusal already quotes it.
    m_run.onResult = [this](const QString& status, const QString& reply) {
        // A reply that the status already contains is not shown a second time, and an empty reply
        // adds nothing.
        m_result->setText(reply.isEmpty() || status.contains(reply)
                              ? status
                              : status + QLatin1Char('\n') + reply);
    };
    m_run.onFinished = [this] {
        // If the label still shows its first text, no status line or result arrived before the run
        // ended.
        if (m_result->text() == tr("Sending...")) m_result->setText(tr("Stopped; nothing was sent."));
        // The window closes only after a stop was asked for; a run that ends by itself leaves its
        // result on screen.
        if (m_run.stopRequested()) done(QDialog::Rejected);
    };
}

TestMessageDialog::~TestMessageDialog() {
    // The callbacks capture this; clearing them keeps the run from calling into the window once it
    // is gone.
    m_run.onStatusLine = nullptr;
    m_run.onResult = nullptr;
    m_run.onFinished = nullptr;
}

bool TestMessageDialog::finished() const {
    return m_run.display().finished;
}

void TestMessageDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A later show event, after hiding, must not start the run a second time.
    if (m_started) return;
    m_started = true;
    // The start runs from the event loop once showing is done, so the window can appear before the
    // run begins.
    QTimer::singleShot(1, this, [this] { m_run.start(); });
}

void TestMessageDialog::reject() {
    // Before the start or after the end there is nothing to stop, so the window closes at once.
    if (!m_started || finished()) {
        QDialog::reject();
        return;
    }
    // What is under way ends first; onFinished closes the window.
    m_run.stop();
}

}  // namespace norvale::app
