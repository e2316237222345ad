// Whole mailings from the window and from `norvale send`, against real
// peers on loopback: dnsmasq and smtp-sink for direct delivery, aiosmtpd
// with STARTTLS and AUTH LOGIN for the user's server.
#include "app/attachments_panel.h"
#include "app/compose_step.h"
#include "app/main_window.h"
#include "app/preferences_dialog.h"
#include "app/report_dialog.h"
#include "app/send_dialog.h"
#include "app/test_message_dialog.h"
#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "delivery/delivery_preferences.h"
#include "delivery/dkim_signer.h"
#include "mail_peers.h"
#include "media/media_report.h"
#include "media/sample_tables.h"
#include "media/target_market.h"
#include "project/project_document.h"
#include "shell/application_state.h"
#include "shell/settings_store.h"
#include "tables/table_dataset.h"
#include "test_data.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>

#include <memory>

using norvale::app::MainWindow;
using norvale::app::ReportDialog;
using norvale::app::SendDialog;
using norvale::delivery::peers::AuthServer;
using norvale::delivery::peers::Dnsmasq;
using norvale::delivery::peers::SmtpSink;
using norvale::shell::ApplicationState;
using norvale::shell::SettingsStore;
namespace util = norvale::util;

namespace {

QStringList rowTexts(const QTableWidget* grid, int row) {
    QStringList texts;
    for (int c = 0; c < grid->columnCount(); ++c)
        texts << (grid->item(row, c) ? grid->item(row, c)->text() : QString());
    return texts;
}

// Answers the modal windows of a mailing as they come, from a timer, so
// that no test code waits inside a window's loop: message boxes with
// `answer`, the sending window with Stop (after `stopAfter` status lines)
// or "View Report" once it finished, and the report window with Close.
// Records what each showed.
class ModalDriver : public QObject {
public:
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    int stopAfter = -1;
    int stopDelayMs = 0;  // how long after `stopAfter` lines Stop is pressed
    QString typed;  // entered into an input window, when set

    bool sendOnSummary = true;  // the summary before a mailing: Send, else Cancel

    QStringList messages;
    QString summary;
    QStringList lines;
    QString status;
    QString failed;  // the hidden failure count of direct delivery
    QString counts;  // the last line of the sending window
    int progressBars = -1;
    bool reportShown = false;
    bool preferencesShown = false;
    int reportRows = -1;
    QStringList firstRow;
    QList<QStringList> rows;  // every row of the report, in its order
    QStringList testWindow;   // the test message's address, route and result
    QStringList testButtons;

    ModalDriver() {
        connect(&m_timer, &QTimer::timeout, this, &ModalDriver::tick);
        m_timer.start(20);
    }

private:
    void tick() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_handled) return;
        if (auto* box = qobject_cast<QMessageBox*>(modal);
            box && box->objectName() == QLatin1String("SendingSummary")) {
            m_handled = modal;
            summary = box->text();
            if (sendOnSummary) box->findChild<QAbstractButton*>("SendButton")->click();
            else box->button(QMessageBox::Cancel)->click();
        } else if (box) {
            m_handled = modal;
            messages << box->text();
            if (QAbstractButton* button = box->button(answer)) button->click();
            else box->accept();
        } else if (auto* sending = qobject_cast<SendDialog*>(modal)) {
            const bool finished = sending->stopButton()->text().contains("View Report");
            bool stopNow = stopAfter >= 0 && sending->statusList()->count() >= stopAfter;
            if (stopNow && !m_stopDue.isValid()) m_stopDue.start();
            stopNow = stopNow && m_stopDue.elapsed() >= stopDelayMs;
            if (!finished && !stopNow) return;
            m_handled = modal;
            for (int i = 0; i < sending->statusList()->count(); ++i)
                lines << sending->statusList()->item(i)->text();
            status = sending->findChild<QLabel*>("SendStatus")->text();
            failed = sending->findChild<QLabel*>("Failed")->text();
            counts = sending->findChild<QLabel*>("Counts")->text();
            progressBars = static_cast<int>(sending->findChildren<QProgressBar*>().size());
            sending->stopButton()->click();
        } else if (auto* test = qobject_cast<norvale::app::TestMessageDialog*>(modal)) {
            if (!test->finished()) return;
            m_handled = modal;
            testWindow = {test->findChild<QLabel*>("TestAddress")->text(),
                          test->findChild<QLabel*>("TestRoute")->text(),
                          test->resultLabel()->text()};
            for (auto* button : test->findChildren<QAbstractButton*>())
                testButtons << button->text();
            test->closeButton()->click();
        } else if (auto* preferences = qobject_cast<norvale::app::PreferencesDialog*>(modal)) {
            m_handled = modal;
            preferencesShown = true;
            preferences->reject();
        } else if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            m_handled = modal;
            messages << input->labelText() + " " + input->textValue();
            if (!typed.isEmpty()) input->setTextValue(typed);
            input->accept();
        } else if (auto* report = qobject_cast<ReportDialog*>(modal)) {
            m_handled = modal;
            reportShown = true;
            reportRows = report->grid()->rowCount();
            if (reportRows > 0) firstRow = rowTexts(report->grid(), 0);
            for (int r = 0; r < reportRows; ++r) rows << rowTexts(report->grid(), r);
            report->accept();
        }
    }

    QTimer m_timer;
    QElapsedTimer m_stopDue;
    QPointer<QWidget> m_handled;
};

}  // namespace

class SendingTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ApplicationState> m_state;
    std::unique_ptr<MainWindow> m_window;
    norvale::delivery::DeliveryPreferences m_preferences;
    norvale::mailing::MailingNetwork m_network;

    QString file(const char* name) const { return m_dir->filePath(QString::fromLatin1(name)); }

    // Radio: 1 ann, 2 bob, 3 ann again, 4 gone (removed); Magazine > Arts:
    // 7 cy, 8 dee (whose mail exchanger refuses connections).
    void writeMailingTables() {
        norvale::app::testing::writeTables(m_dir->path());
        const struct {
            const char* type;
            const char* category;
            const char* email;
        } rows[] = {{"Radio", "", "ann@example.test"},      {"Radio", "", "bob@example.test"},
                    {"Radio", "", "ann@example.test"},      {"Radio", "", "gone@example.test"},
                    {"Magazine", "Arts", "cy@example.test"}, {"Magazine", "Arts", "dee@closed.test"}};
        std::vector<norvale::media::MediaRecord> records;
        for (const auto& row : rows) {
            norvale::media::MediaRecord r;
            r.recordId = static_cast<std::int32_t>(records.size());
            r.mediaType = row.type;
            r.category = row.category;
            r.mediaName = "Outlet " + std::to_string(records.size());
            r.firstName = "Ann";
            r.lastName = row.email[0] == 'c' ? "\xD3 D\xE1laigh" : "Byrne";  // Windows-1252
            r.city = "Montr\xE9" "al";  // Windows-1252, as the tables hold it
            r.email = row.email;
            records.push_back(r);
        }
        norvale::media::writeMediaTable(m_dir->path().toStdString(), "USA Media.mti", records);
        norvale::tables::TableDataset removed;
        removed.setTableName(file("RemoveEmails.mti").toStdString());
        removed.open();
        removed.append();
        removed.setText("Email", "gone@example.test");
        removed.post();
    }

    // A window as the program starts it, with the stored preferences.
    // A start-up question is answered by a driver the caller made.
    void start(const QString& project = {}) {
        m_window.reset();
        m_state = std::make_unique<ApplicationState>(
            m_dir->path() + "/", std::make_unique<SettingsStore>(file("settings.ini")));
        norvale::delivery::savePreferences(m_state->settings(), m_preferences);
        m_state->setCommandLineProject(project);
        m_window = std::make_unique<MainWindow>(*m_state);
        m_window->setMailingNetwork(m_network);
        QSignalSpy finished(m_window.get(), &MainWindow::startupFinished);
        m_window->show();
        QVERIFY(finished.count() > 0 || finished.wait(60000));
    }

    // The .test zone of the peers, closed.test whose exchanger listens on
    // no port, and "127.0.0.1" as a name for the reachability test.
    static QString startDns(Dnsmasq& dns) {
        return dns.start({"--local=/1/", "--mx-host=closed.test,mx.closed.test,10",
                          "--host-record=mx.closed.test,127.0.0.3"});
    }

    void compose(bool html) {
        norvale::app::ComposeStep* step = m_window->composeStep();
        if (html) step->findChild<QAbstractButton*>("HTMLFormat")->click();
        else step->findChild<QAbstractButton*>("TextFormat")->click();
        step->subject()->setText("Harbour opens");
        step->headline()->setText("The harbour opens on Monday");
        step->body()->setPlainText("Boats welcome.\n.A line with a leading dot");
        m_window->showBlast();
    }

    // Presses Send; a driver answers the windows that follow.
    void send() { m_window->findChild<QPushButton*>("sendButton")->click(); }

    // What `norvale send` needs to find the settings and the peers.
    QProcessEnvironment commandEnvironment(quint16 dnsPort, quint16 mxPort) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NORVALE_SETTINGS_FILE", file("settings.ini"));
        env.insert("NORVALE_DNS_SERVERS", "127.0.0.1");
        env.insert("NORVALE_DNS_PORT", QString::number(dnsPort));
        env.insert("NORVALE_MX_PORT", QString::number(mxPort));
        env.insert("NORVALE_RETRY_DELAYS", "");
        return env;
    }

    // The recipient of each stored message, sorted.
    // The status lines of `send`'s output, after its summary.
    static QStringList statusLines(const QString& output) {
        QStringList lines;
        for (const QString& line : output.split('\n', Qt::SkipEmptyParts))
            if (line.contains(" - ")) lines << line;
        return lines;
    }

    // Reads `send`'s output until its first status line.
    static QString untilFirstStatus(QProcess& send) {
        QString output;
        while (statusLines(output).isEmpty() && send.waitForReadyRead(20000))
            output += QString::fromLocal8Bit(send.readAllStandardOutput());
        return output;
    }

    static QStringList recipientsOf(const QStringList& messages) {
        // The address of To, after the journalist's name when there is one.
        static const QRegularExpression to(QStringLiteral("(?:^|\n)To:[^<]*<([^\r\n>]+)>"));
        QStringList recipients;
        for (const QString& m : messages) recipients << to.match(m).captured(1);
        recipients.sort();
        return recipients;
    }

    util::RecipientList savedPending(const QString& path) {
        norvale::container::StreamContainer c;
        c.setKey(std::string(norvale::container::kDataKey));
        c.loadFromFile(path.toStdString());
        util::RecipientList pending;
        norvale::project::readPendingRecipients(c, pending);
        return pending;
    }

    // A project saved for the command: Radio (ann, bob) and cy, mailed one
    // at a time through a slow exchanger.
    void saveSlowMailing() {
        m_preferences.connections = 1;
        start();
        compose(false);
        m_window->targetMarket().model().click(0);
        m_window->targetMarket().model().click(7);  // cy
        m_state->setProjectFileName(file("release.nvp"));
        QVERIFY(m_window->writeProjectFile());
        m_window.reset();
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        writeMailingTables();
        m_preferences = {};
        m_preferences.direct = true;  // the cases through a server say so
        m_preferences.returnEmail = QStringLiteral("press@example.com ");
        m_preferences.connections = 2;
        m_preferences.timeOut = 10;
        m_network = {};
        m_network.reachabilityTimeOutMs = 3000;
        m_network.retryDelaysSeconds = {};  // deferred recipients stay pending
    }
    void cleanup() {
        m_window.reset();
        m_state.reset();
        m_dir.reset();
    }

    void directMailingOfAnHtmlRelease() {
        Dnsmasq dns;
        SmtpSink sink;
        if (!sink.start()) QSKIP("no smtp-sink");
        const QString failure = startDns(dns);
        if (!failure.isEmpty()) QSKIP(qPrintable(failure));
        m_network.dnsServers = {QStringLiteral("127.0.0.1")};
        m_network.dnsPort = dns.port();
        m_network.mxPort = sink.port();
        m_preferences.returnEmail = QStringLiteral("Jane Presse <press@example.com>");
        // Signed with a key of the sender's domain.
        const QString key = file("dkim.pem");
        if (QProcess::execute("openssl", {"genrsa", "-out", key, "2048"}) != 0) QSKIP("no openssl");
        m_preferences.dkimDomain = QStringLiteral("example.com");
        m_preferences.dkimSelector = QStringLiteral("press");
        m_preferences.dkimKeyFile = key;
        start();
        compose(true);
        m_window->composeStep()->subject()->setText(QString::fromUtf8("Harbour opens – Café day"));
        m_window->composeStep()->body()->setPlainText(
            QString::fromUtf8("Boats welcome \U0001F6A4\n.A line with a leading dot\n"
                              "Press kit: https://example.com/kit\n"
                              "Dear {FirstName|colleague} of {Outlet}, {Title|reporter}"));
        // A press kit: a file, and the release itself as a PDF.
        QFile kit(m_dir->filePath(QString::fromUtf8("Kit été.bin")));
        QByteArray kitBytes;
        for (int i = 0; i < 5000; ++i) kitBytes += static_cast<char>(i * 31);
        QVERIFY(kit.open(QIODevice::WriteOnly) && kit.write(kitBytes) == kitBytes.size());
        kit.close();
        m_window->composeStep()->attachments()->attach({kit.fileName()});
        QTest::mouseClick(m_window->composeStep()->attachments()->releasePdfBox(), Qt::LeftButton);
        m_window->showBlast();
        m_window->targetMarket().model().click(0);  // Radio
        m_window->targetMarket().model().click(7);  // cy
        m_window->targetMarket().model().click(8);  // dee
        m_state->setProjectFileName(file("release.nvp"));
        // Previewed as the first journalist: each still gets their own.
        m_window->showBlast();
        auto* previewAs = m_window->findChild<QComboBox*>("PreviewAs");
        QVERIFY(previewAs && previewAs->count() > 1);
        QTest::keyClick(previewAs, Qt::Key_Down);
        QVERIFY(m_window->findChild<QTextBrowser*>("MailPreview")
                    ->toPlainText()
                    .contains("Dear Ann of Outlet 0, reporter"));

        ModalDriver seen;
        send();
        seen.lines.sort();  // two conversations at once
        QCOMPARE(seen.messages, (QStringList{
                                    "1 addresses out of 6 chosen by you were found in the deleted "
                                    "addresses list. The messages will not be sent to these "
                                    "addresses."}));
        QCOMPARE(seen.lines, (QStringList{
                                 "ann@example.test - Successfully Sent!",
                                 "bob@example.test - Successfully Sent!",
                                 "cy@example.test - Successfully Sent!",
                                 "dee@closed.test - Deferred: Recipient's  SMTP server returned "
                                 "error 10061"}));
        QCOMPARE(seen.status, QStringLiteral("Completed..."));
        // The other "ann" and the removed address are skipped.
        QCOMPARE(seen.counts,
                 QStringLiteral("3 sent, 1 deferred, 0 failed, 0 unconfirmed, 2 skipped"));
        QCOMPARE(seen.progressBars, 1);
        QCOMPARE(seen.failed, QStringLiteral("1 Failed to Send"));
        QVERIFY(seen.reportShown);
        QCOMPARE(seen.reportRows, 4);
        // Rows come in the order of the results, which conversations side
        // by side give in any order.
        const auto outlet0 = std::find_if(seen.rows.begin(), seen.rows.end(),
                                          [](const QStringList& row) { return row.at(1) == "Outlet 0"; });
        QVERIFY(outlet0 != seen.rows.end());
        QCOMPARE(outlet0->at(0), QStringLiteral("Radio"));
        QCOMPARE(outlet0->at(norvale::media::kEmailColumn), QStringLiteral("ann@example.test"));
        QCOMPARE(outlet0->at(norvale::media::kStatusColumn), QStringLiteral("Successfully Sent!"));
        QVERIFY(!outlet0->at(norvale::media::kDateColumn).isEmpty());
        // Country: "My Contacts" only
        QCOMPARE(outlet0->at(norvale::media::kCountryColumn), QString());
        // smtp-sink offers no STARTTLS
        QCOMPARE(outlet0->at(norvale::media::kTlsColumn), QStringLiteral("No"));
        // The summary came first, with who is left out and why.
        QVERIFY2(seen.summary.startsWith("4 recipients will be mailed.\n2 of the chosen records "
                                         "are left out:\n"),
                 qPrintable(seen.summary));
        QVERIFY2(seen.summary.contains("1 on the removed addresses list"), qPrintable(seen.summary));
        QVERIFY2(seen.summary.contains("From: Jane Presse <press@example.com>\nSubject: Harbour "
                                       "opens"),
                 qPrintable(seen.summary));
        QVERIFY2(seen.summary.contains("Route: straight to each recipient's mail server\n"),
                 qPrintable(seen.summary));
        // The route check follows, a finding a line.
        QVERIFY2(seen.summary.contains("\nok: direct route: "), qPrintable(seen.summary));
        // Step 4 tells that the release went out.
        bool headerTells = false;
        for (const QLabel* hint : m_window->findChildren<QLabel*>("stepHint"))
            headerTells = headerTells || hint->text().startsWith("Sent to 3 recipients on ");
        QVERIFY(headerTells);

        // A second Send asks first; No sends nothing.
        seen.answer = QMessageBox::No;
        seen.messages.clear();
        seen.summary.clear();
        seen.lines.clear();
        send();
        QCOMPARE(seen.messages.size(), 1);
        QVERIFY2(seen.messages[0].startsWith("This release was sent to 3 recipients on "),
                 qPrintable(seen.messages[0]));
        QVERIFY(seen.summary.isEmpty());
        QVERIFY(seen.lines.isEmpty());

        const QStringList messages = sink.messages();
        QCOMPARE(messages.size(), 3);
        for (const QString& m : messages) {
            // What a strict parser and a mail client read.
            const QJsonObject mail = norvale::delivery::peers::readMime(m);
            if (mail.isEmpty()) QSKIP("no python3");
            QVERIFY2(mail["defects"].toArray().isEmpty(), qPrintable(m));
            QCOMPARE(mail["subject"].toString(), QString::fromUtf8("Harbour opens – Café day"));
            QCOMPARE(mail["from_name"].toString(), QStringLiteral("Jane Presse"));
            QCOMPARE(mail["from_address"].toString(), QStringLiteral("press@example.com"));
            QCOMPARE(mail["list_unsubscribe"].toString(),
                     QStringLiteral("<mailto:press@example.com?subject=remove>"));
            QVERIFY(mail["longest_line"].toInt() <= 78);
            const QJsonArray parts = mail["parts"].toArray();
            QCOMPARE(parts.size(), 2);
            // Each journalist by name, on the envelope and in the pitch.
            const QString to = mail["to_address"].toString();
            const bool cy = to == QStringLiteral("cy@example.test");
            QCOMPARE(mail["to_name"].toString(),
                     cy ? QString::fromUtf8("Ann Ó Dálaigh") : QStringLiteral("Ann Byrne"));
            const QString outlet = cy ? QStringLiteral("Outlet 4")
                                      : to.startsWith("bob") ? QStringLiteral("Outlet 1")
                                                             : QStringLiteral("Outlet 0");
            // The press kit arrives whole; the PDF reads as the release.
            const QJsonArray files = mail["files"].toArray();
            QCOMPARE(files.size(), 2);
            QCOMPARE(files[0].toObject()["filename"].toString(), QString::fromUtf8("Kit été.bin"));
            QCOMPARE(files[0].toObject()["sha256"].toString(),
                     QString::fromLatin1(QCryptographicHash::hash(kitBytes, QCryptographicHash::Sha256).toHex()));
            QCOMPARE(files[1].toObject()["filename"].toString(), QStringLiteral("Press release.pdf"));
            if (!QStandardPaths::findExecutable("pdftotext").isEmpty())
                QVERIFY2(files[1].toObject()["pdf_text"].toString().contains("Boats welcome"),
                         qPrintable(files[1].toObject()["pdf_text"].toString()));
            for (const QJsonValue& part : parts) {
                const QString text = part.toObject()["text"].toString();
                QVERIFY2(text.contains("Dear Ann of " + outlet + ", reporter"), qPrintable(text));
                QVERIFY2(!text.contains('{'), qPrintable(text));
            }
            QCOMPARE(parts[0].toObject()["type"].toString(), QStringLiteral("text/plain"));
            QVERIFY2(parts[0].toObject()["text"].toString().contains(
                         QString::fromUtf8("Boats welcome \U0001F6A4\n.A line with a leading dot")),
                     qPrintable(m));
            QCOMPARE(parts[1].toObject()["type"].toString(), QStringLiteral("text/html"));
            const QString html = parts[1].toObject()["text"].toString();
            QVERIFY2(html.startsWith("<!DOCTYPE html>"), qPrintable(html));
            QVERIFY2(html.contains("Boats welcome &#128676;"), qPrintable(html));
            QVERIFY2(html.contains("Arial"), qPrintable(html));
            // The typed address arrives as a link, and as itself in the text part.
            QVERIFY2(html.contains(QRegularExpression("<a href=\"https://example.com/kit\"",
                                                      QRegularExpression::CaseInsensitiveOption)),
                     qPrintable(html));
            QVERIFY2(parts[0].toObject()["text"].toString().contains("https://example.com/kit"),
                     qPrintable(m));
            const norvale::delivery::DkimSigner signer("example.com", "press", key.toStdString());
            if (const auto verified = norvale::delivery::peers::dkimVerifies(
                    m, QString::fromStdString(signer.dnsRecordValue())))
                QVERIFY2(*verified, qPrintable(m));
            // Receivers' content filters find nothing to hold against it;
            // these two only say that it is HTML and came over loopback.
            if (auto rules = norvale::delivery::peers::spamAssassinRules(m)) {
                rules->removeAll(QStringLiteral("HTML_MESSAGE"));
                rules->removeAll(QStringLiteral("ALL_TRUSTED"));
                QVERIFY2(rules->isEmpty(), qPrintable(rules->join(' ')));
            }
        }
        // dee's exchanger could not be reached: tried again next time.
        const util::RecipientList deferred{{"dee@closed.test", 8}};
        QCOMPARE(m_state->pendingRecipients(), deferred);
        QCOMPARE(savedPending(file("release.nvp")), deferred);
        QVERIFY(!QFile::exists(file("release.nvp-journal")));
    }

    // "Send Test Message" mails the release to one address only, and
    // leaves the project's mailing as it was.
    void testMessageGoesToOneAddress() {
        Dnsmasq dns;
        SmtpSink sink;
        if (!sink.start()) QSKIP("no smtp-sink");
        const QString failure = startDns(dns);
        if (!failure.isEmpty()) QSKIP(qPrintable(failure));
        m_network.dnsServers = {QStringLiteral("127.0.0.1")};
        m_network.dnsPort = dns.port();
        m_network.mxPort = sink.port();
        start();
        compose(true);
        m_window->targetMarket().model().click(0);  // Radio
        m_state->setProjectFileName(file("release.nvp"));

        {
            ModalDriver seen;
            seen.typed = QStringLiteral("cy@example.test");
            m_window->findChild<QPushButton*>("testMessageButton")->click();
            QCOMPARE(seen.messages, (QStringList{
                                        "Send the release, exactly as a recipient gets it, to: "
                                        "press@example.com"}));
            // Its own small window: the address, the route and the result
            // with the server's reply to the final dot (smtp-sink's words),
            // and nothing to do but close it.
            QCOMPARE(seen.testWindow,
                     (QStringList{"cy@example.test", "straight to each recipient's mail server",
                                  "Successfully Sent!\n250 2.0.0 Ok"}));
            QCOMPARE(seen.testButtons, QStringList{"&Close"});
            QVERIFY(!seen.reportShown);
            QCOMPARE(recipientsOf(sink.messages()), QStringList{"cy@example.test"});
            QVERIFY(m_state->pendingRecipients().empty());
            QVERIFY(!QFile::exists(file("release.nvp")));
            QVERIFY(!QFile::exists(file("release.nvp-journal")));
        }

        // A refusal shows the server's own words on the result line.
        SmtpSink refusing;
        if (!refusing.start({"-f", "RCPT"})) QSKIP("no smtp-sink");
        m_network.mxPort = refusing.port();
        start();
        compose(true);
        ModalDriver refused;
        refused.typed = QStringLiteral("cy@example.test");
        m_window->findChild<QPushButton*>("testMessageButton")->click();
        QCOMPARE(refused.testWindow.size(), 3);
        QVERIFY2(refused.testWindow[2].contains("500"), qPrintable(refused.testWindow[2]));
        QCOMPARE(refusing.stored(), 0);
    }

    // A test message the server takes shows, below the program's sentence,
    // the server's own reply to the final dot, on either route.
    void testMessageShowsTheServersReply() {
        norvale::delivery::peers::ScriptedOptions options;
        options.dataReply = QStringLiteral("250 2.0.0 Ok: queued as 4F2A1");
        norvale::delivery::peers::ScriptedServer server;
        if (!server.start(options)) QSKIP("no aiosmtpd");
        Dnsmasq dns;
        const QString failure = startDns(dns);
        if (!failure.isEmpty()) QSKIP(qPrintable(failure));
        m_network.dnsServers = {QStringLiteral("127.0.0.1")};
        m_network.dnsPort = dns.port();
        m_network.mxPort = server.port();
        const QString port = QString::number(server.port());
        const struct {
            bool direct;
            QString route;
            QString result;
        } cases[] = {
            {true, "straight to each recipient's mail server",
             "Successfully Sent!\n250 2.0.0 Ok: queued as 4F2A1"},
            {false, "through 127.0.0.1:" + port,
             "Successfully Sent.\n250 2.0.0 Ok: queued as 4F2A1"},
        };
        int stored = 0;
        for (const auto& c : cases) {
            m_preferences.direct = c.direct;
            m_preferences.smtpHost = QStringLiteral("127.0.0.1");
            m_preferences.smtpPort = port;
            start();
            compose(true);
            ModalDriver seen;
            seen.typed = QStringLiteral("cy@example.test");
            m_window->findChild<QPushButton*>("testMessageButton")->click();
            QCOMPARE(seen.testWindow, (QStringList{"cy@example.test", c.route, c.result}));
            QCOMPARE(server.stored(), ++stored);
        }
    }

    // A server that offers a login but no encryption gets no password: the
    // mailing stops with a message naming it, until the user allows it.
    void loginWithoutEncryptionOnlyWhenAllowed() {
        norvale::delivery::peers::ScriptedOptions options;
        options.loginInClear = QStringLiteral("press:s3cret");
        norvale::delivery::peers::ScriptedServer server;
        if (!server.start(options)) QSKIP("no aiosmtpd");
        m_preferences.direct = false;
        m_preferences.smtpHost = QStringLiteral("127.0.0.1");
        m_preferences.smtpPort = QString::number(server.port());
        m_preferences.serverAuthentication = true;
        m_preferences.accountName = QStringLiteral("press");
        m_preferences.password = QStringLiteral("s3cret");
        start();
        compose(false);
        m_window->targetMarket().model().click(5);  // Magazine
        m_state->setProjectFileName(file("release.nvp"));
        {
            ModalDriver seen;
            send();
            QVERIFY(seen.preferencesShown);
            QVERIFY(!seen.messages.isEmpty());
            QVERIFY2(seen.messages.first().contains("The mail server 127.0.0.1 offers no "
                                                     "encrypted connection"),
                     qPrintable(seen.messages.join('\n')));
            QVERIFY(seen.lines.isEmpty());
        }
        QCOMPARE(server.authLog(), QStringList{});
        QCOMPARE(server.stored(), 0);

        m_preferences.allowPlainLogin = true;
        start();
        compose(false);
        m_window->targetMarket().model().click(5);
        m_state->setProjectFileName(file("release.nvp"));
        ModalDriver seen;
        send();
        QCOMPARE(seen.lines.size(), 2);
        QCOMPARE(server.stored(), 2);
        QVERIFY(!server.authLog().isEmpty());
    }

    void serverMailingOfAPlainTextRelease() {
        AuthServer server;
        if (!server.start()) QSKIP("no aiosmtpd");
        m_preferences.direct = false;
        m_preferences.smtpHost = QStringLiteral("127.0.0.1");
        m_preferences.smtpPort = QString::number(server.port());
        m_preferences.serverAuthentication = true;
        m_preferences.accountName = QStringLiteral("press");
        m_preferences.password = QStringLiteral("s3cret");
        m_network.extraAuthorities = server.settings().extraAuthorities;
        start();
        compose(false);
        // A paragraph far longer than a mail line may be.
        const QString longWord(5000, QLatin1Char('w'));
        m_window->composeStep()->body()->setPlainText("Boats welcome.\n.A line with a leading dot\n" +
                                                      longWord);
        m_window->showBlast();
        m_window->targetMarket().model().click(5);  // Magazine
        m_state->setProjectFileName(file("release.nvp"));

        ModalDriver seen;
        send();
        seen.lines.sort();  // the threads finish in any order
        QCOMPARE(seen.lines, (QStringList{"cy@example.test - Successfully Sent.",
                                          "dee@closed.test - Successfully Sent."}));
        QCOMPARE(seen.reportRows, 2);
        QCOMPARE(seen.firstRow.at(norvale::media::kStatusColumn), QStringLiteral("Successfully Sent."));

        QStringList arrived;
        for (const QFileInfo& stored : QDir(server.mailDir()).entryInfoList(QDir::Files)) {
            QFile f(stored.filePath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromLatin1(f.readAll());
            QVERIFY2(text.contains("Subject: Harbour opens"), qPrintable(text));
            QVERIFY2(text.contains("text/plain"), qPrintable(text));
            QVERIFY2(text.contains("The harbour opens on Monday"), qPrintable(text));
            // The leading dot went over the wire doubled and came back single.
            QVERIFY2(text.contains("\r\n.A line with a leading dot"), qPrintable(text));
            const QJsonObject mail = norvale::delivery::peers::readMime(text);
            if (!mail.isEmpty()) {
                QVERIFY(mail["longest_line"].toInt() <= 78);
                const QJsonArray parts = mail["parts"].toArray();
                QCOMPARE(parts.size(), 1);
                // Wrapped for the wire, whole for the reader.
                QVERIFY(parts[0].toObject()["flowed"].toString().contains("\n" + longWord + "\n"));
            }
            arrived << text.section("\r\n", 0, 0);
        }
        arrived.sort();
        QCOMPARE(arrived, (QStringList{"X-Rcpt: cy@example.test", "X-Rcpt: dee@closed.test"}));
    }

    // Stop mid-mailing, restart, Yes: every recipient is mailed exactly
    // once across both runs.
    void stoppedMailingIsFinishedAfterARestart() {
        Dnsmasq dns;
        SmtpSink slow;
        // One connection and a slow server: the run can be stopped halfway.
        if (!slow.start({"-w", "1"})) QSKIP("no smtp-sink");
        const QString failure = startDns(dns);
        if (!failure.isEmpty()) QSKIP(qPrintable(failure));
        m_preferences.connections = 1;
        m_network.dnsServers = {QStringLiteral("127.0.0.1")};
        m_network.dnsPort = dns.port();
        m_network.mxPort = slow.port();
        start();
        compose(false);
        m_window->targetMarket().model().click(0);
        m_window->targetMarket().model().click(7);  // cy
        m_state->setProjectFileName(file("release.nvp"));
        {
            ModalDriver stopped;
            stopped.stopAfter = 1;
            // By then bob's conversation waits for the slow server's DATA reply.
            stopped.stopDelayMs = 300;
            send();
            QCOMPARE(stopped.lines, QStringList{"ann@example.test - Successfully Sent!"});
            QVERIFY(!stopped.reportShown);
        }
        // The message under way when Stop came (bob's) was finished, not
        // dropped: it is sent, and whoever was not is pending.
        QCOMPARE(recipientsOf(slow.messages()),
                 (QStringList{"ann@example.test", "bob@example.test"}));
        const util::RecipientList remaining{{"cy@example.test", 7}};
        QCOMPARE(savedPending(file("release.nvp")), remaining);
        QVERIFY(!QFile::exists(file("release.nvp-journal")));

        // Restart with the project; Yes sends exactly the rest.
        SmtpSink sink;
        QVERIFY(sink.start());
        m_network.mxPort = sink.port();
        ModalDriver resumed;
        resumed.answer = QMessageBox::Yes;
        start(file("release.nvp"));
        QCOMPARE(resumed.messages,
                 QStringList{"Would you like to finish the mailing to the contacts who have not "
                             "received your e-mail?"});
        QCOMPARE(resumed.lines, QStringList{"cy@example.test - Successfully Sent!"});
        QCOMPARE(recipientsOf(sink.messages()), QStringList{"cy@example.test"});
        QVERIFY(savedPending(file("release.nvp")).empty());
    }

    // A stopped mailing's recipients belong to its project: New and Save
    // of another project, and Open, leave them where they are.
    void pendingRecipientsStayWithTheirProject() {
        start();
        m_state->setProjectFileName(file("stopped.nvp"));
        m_state->pendingRecipients() = {{"cy@example.test", 7}};
        QVERIFY(m_window->writeProjectFile());

        m_window->action("actionNew")->trigger();
        QVERIFY(m_state->pendingRecipients().empty());
        m_state->setProjectFileName(file("other.nvp"));
        QVERIFY(m_window->writeProjectFile());
        QVERIFY(savedPending(file("other.nvp")).empty());
        QCOMPARE(savedPending(file("stopped.nvp")), (util::RecipientList{{"cy@example.test", 7}}));

        // Opening the stopped project offers to finish its mailing.
        ModalDriver declined;
        declined.answer = QMessageBox::No;
        m_window->openProjectFile(file("stopped.nvp"));
        QTRY_COMPARE(declined.messages.size(), 1);
        QVERIFY(declined.messages.first().startsWith("Would you like to finish the mailing"));
        m_window->openProjectFile(file("other.nvp"));
        QVERIFY(m_state->pendingRecipients().empty());
        QCOMPARE(savedPending(file("stopped.nvp")), (util::RecipientList{{"cy@example.test", 7}}));
    }

    void declinedResumptionIsForgottenOnSave() {
        start();
        m_state->setProjectFileName(file("release.nvp"));
        m_state->pendingRecipients() = {{"cy@example.test", 7}};
        QVERIFY(m_window->writeProjectFile());
        ModalDriver declined;
        declined.answer = QMessageBox::No;
        start(file("release.nvp"));
        QCOMPARE(declined.messages.size(), 1);
        QVERIFY(m_state->pendingRecipients().empty());
        // The file keeps the entries until the project is saved again.
        QCOMPARE(savedPending(file("release.nvp")).size(), std::size_t{1});
        QVERIFY(m_window->writeProjectFile());
        QVERIFY(savedPending(file("release.nvp")).empty());
    }

    void noTargetMarketSendsTheUserToStep3() {
        start();
        m_window->showBlast();
        ModalDriver said;
        send();
        QCOMPARE(said.messages,
                 QStringList{"You need to select a target market before you send!"});
        QCOMPARE(m_window->currentStep(), MainWindow::Step::Target);
    }

    // SIGTERM stops as Stop does: the message under way is finished, the
    // rest stays pending, and --resume mails exactly the rest.
    void sendCommandStopsOnTerminateAndResumesLater() {
        Dnsmasq dns;
        SmtpSink slow;
        if (!slow.start({"-w", "1"})) QSKIP("no smtp-sink");
        const QString failure = startDns(dns);
        if (!failure.isEmpty()) QSKIP(qPrintable(failure));
        saveSlowMailing();

        QProcess send;
        QProcessEnvironment env = commandEnvironment(dns.port(), slow.port());
        send.setProcessEnvironment(env);
        send.start(QStringLiteral(NORVALE_PROGRAM),
                   {"send", file("release.nvp"), "--data-dir", m_dir->path()});
        QVERIFY(!statusLines(untilFirstStatus(send)).isEmpty());  // the first recipient is done
        send.terminate();
        QVERIFY(send.waitForFinished(20000));
        QCOMPARE(send.exitCode(), 3);
        const QStringList first = recipientsOf(slow.messages());
        QVERIFY(first.size() >= 1 && first.size() < 3);

        SmtpSink sink;
        QVERIFY(sink.start());
        env.insert("NORVALE_MX_PORT", QString::number(sink.port()));
        send.setProcessEnvironment(env);
        send.start(QStringLiteral(NORVALE_PROGRAM),
                   {"send", file("release.nvp"), "--resume", "--data-dir", m_dir->path()});
        QVERIFY(send.waitForFinished(20000));
        QCOMPARE(send.exitCode(), 0);
        QStringList all = first + recipientsOf(sink.messages());
        all.sort();
        QCOMPARE(all, (QStringList{"ann@example.test", "bob@example.test", "cy@example.test"}));
        QVERIFY(savedPending(file("release.nvp")).empty());
    }

    // SIGKILL leaves the journal: --resume replays it, so nobody confirmed
    // sent is mailed again and nobody is lost; only a message that was in
    // flight may go twice.
    void sendCommandKilledMidMailingLosesNobody() {
        Dnsmasq dns;
        SmtpSink slow;
        if (!slow.start({"-w", "1"})) QSKIP("no smtp-sink");
        const QString failure = startDns(dns);
        if (!failure.isEmpty()) QSKIP(qPrintable(failure));
        saveSlowMailing();

        QProcess send;
        QProcessEnvironment env = commandEnvironment(dns.port(), slow.port());
        send.setProcessEnvironment(env);
        send.start(QStringLiteral(NORVALE_PROGRAM),
                   {"send", file("release.nvp"), "--data-dir", m_dir->path()});
        const QStringList confirmed = statusLines(untilFirstStatus(send));
        QVERIFY(!confirmed.isEmpty());
        // A second run of the same project changes nothing while the first
        // one sends.
        QProcess rival;
        rival.setProcessEnvironment(env);
        rival.start(QStringLiteral(NORVALE_PROGRAM),
                    {"send", file("release.nvp"), "--resume", "--data-dir", m_dir->path()});
        QVERIFY(rival.waitForFinished(20000));
        QCOMPARE(rival.exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(rival.readAllStandardError()).trimmed().split('\n').last(),
                 QStringLiteral("This project is being sent by another Norvale (process %1).")
                     .arg(send.processId()));
        send.kill();
        QVERIFY(send.waitForFinished(20000));
        QVERIFY(QFile::exists(file("release.nvp-journal")));
        QTest::qWait(1500);  // a message the kill cut short may still land
        const QStringList first = recipientsOf(slow.messages());
        // A plain send does not start the interrupted mailing over.
        send.start(QStringLiteral(NORVALE_PROGRAM),
                   {"send", file("release.nvp"), "--data-dir", m_dir->path()});
        QVERIFY(send.waitForFinished(20000));
        QCOMPARE(send.exitCode(), 2);
        QCOMPARE(recipientsOf(slow.messages()), first);

        SmtpSink sink;
        QVERIFY(sink.start());
        env.insert("NORVALE_MX_PORT", QString::number(sink.port()));
        send.setProcessEnvironment(env);
        send.start(QStringLiteral(NORVALE_PROGRAM),
                   {"send", file("release.nvp"), "--resume", "--data-dir", m_dir->path()});
        QVERIFY(send.waitForFinished(20000));
        QCOMPARE(send.exitCode(), 0);
        const QStringList second = recipientsOf(sink.messages());
        for (const QString& line : confirmed)
            QVERIFY2(!second.contains(line.section(' ', 0, 0)), qPrintable(line));
        QStringList all = first + second;
        all.removeDuplicates();
        all.sort();
        QCOMPARE(all, (QStringList{"ann@example.test", "bob@example.test", "cy@example.test"}));
        QVERIFY(first.size() + second.size() <= 4);  // one connection: one in flight
        QVERIFY(!QFile::exists(file("release.nvp-journal")));
        QVERIFY(savedPending(file("release.nvp")).empty());
    }

    void sendCommandMailsAProjectWithoutAWindow() {
        Dnsmasq dns;
        SmtpSink sink;
        if (!sink.start()) QSKIP("no smtp-sink");
        const QString failure = startDns(dns);
        if (!failure.isEmpty()) QSKIP(qPrintable(failure));
        start();
        compose(true);
        m_window->targetMarket().model().click(0);
        m_state->setProjectFileName(file("release.nvp"));
        m_state->pendingRecipients() = {{"left@example.test", 2}};
        QVERIFY(m_window->writeProjectFile());
        m_window.reset();

        QProcess send;
        QProcessEnvironment env = commandEnvironment(dns.port(), sink.port());
        send.setProcessEnvironment(env);
        const auto run = [&](const QStringList& extra) {
            send.start(QStringLiteral(NORVALE_PROGRAM),
                       QStringList{"send", file("release.nvp"), "--data-dir", m_dir->path()} + extra);
            return send.waitForFinished(30000);
        };

        // An unfinished mailing is not started over without a word.
        QVERIFY(run({}));
        QCOMPARE(send.exitCode(), 2);
        QVERIFY(QString::fromLocal8Bit(send.readAllStandardError())
                    .contains("Use --resume to finish it, or --restart"));
        QCOMPARE(sink.stored(), 0);

        QVERIFY(run({"--resume"}));
        QCOMPARE(send.exitCode(), 0);
        const QString resumed = QString::fromLocal8Bit(send.readAllStandardOutput());
        QVERIFY2(resumed.startsWith("1 recipient will be mailed to finish the unfinished mailing.\n"),
                 qPrintable(resumed));
        QCOMPARE(statusLines(resumed), QStringList{"left@example.test - Successfully Sent!"});

        // Mailed before: again only when asked for.
        QVERIFY(run({}));
        QCOMPARE(send.exitCode(), 2);
        QVERIFY(QString::fromLocal8Bit(send.readAllStandardError())
                    .contains("Sent to 1 recipient on "));
        QVERIFY(run({"--restart", "--report", file("report.csv")}));
        QCOMPARE(send.exitCode(), 0);
        // Results come as the conversations end, in any order.
        QStringList restarted = statusLines(QString::fromLocal8Bit(send.readAllStandardOutput()));
        restarted.sort();
        QCOMPARE(restarted, (QStringList{"ann@example.test - Successfully Sent!",
                                         "bob@example.test - Successfully Sent!"}));
        QVERIFY(QString::fromLocal8Bit(send.readAllStandardError()).contains("1 addresses out of 4"));
        QFile report(file("report.csv"));
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(report.readAll()).split("\r\n", Qt::SkipEmptyParts);
        report.close();
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].startsWith("Media Type,Company,First Name,Last Name,E-mail,"),
                 qPrintable(lines[0]));
        QStringList mailed;
        for (const QString& line : lines.mid(1)) {
            const QStringList cells = line.split(',');
            mailed << cells.value(4);
            QCOMPARE(cells.value(7), QStringLiteral("Montr\u00e9al"));  // UTF-8
            QCOMPARE(cells.value(12), QStringLiteral("Successfully Sent!"));
        }
        mailed.sort();
        QCOMPARE(mailed, (QStringList{"ann@example.test", "bob@example.test"}));
        QCOMPARE(sink.stored(), 3);
        QVERIFY(savedPending(file("release.nvp")).empty());

        // A recipient whose exchanger cannot be reached: sent to everyone
        // else, status 4, a summary, and the recipient kept for --resume.
        m_window.reset();
        start();
        m_window->targetMarket().model().click(8);  // dee@closed.test
        m_window->targetMarket().model().click(7);  // cy
        m_state->setProjectFileName(file("release.nvp"));
        QVERIFY(m_window->writeProjectFile());
        m_window.reset();
        QVERIFY(run({}));
        QCOMPARE(send.exitCode(), 4);
        QCOMPARE(QString::fromLocal8Bit(send.readAllStandardError()).trimmed().split('\n').last(),
                 QStringLiteral("1 sent, 0 refused, 1 not sent yet (kept for --resume), 0 not "
                                "confirmed"));
        QCOMPARE(savedPending(file("release.nvp")), (util::RecipientList{{"dee@closed.test", 8}}));

        // A check that fails is said on the error stream, with a failing status.
        env.insert("NORVALE_DNS_PORT", QString::number(norvale::delivery::peers::freeTcpPort()));
        send.setProcessEnvironment(env);
        QVERIFY(run({"--restart"}));
        QCOMPARE(send.exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(send.readAllStandardError()).trimmed().split('\n').last(),
                 QStringLiteral("Cannot connect to the recipient SMTP server."));
        // With a report asked for, the report of the earlier run gives way
        // to one without rows, and the error stream says why.
        QVERIFY(run({"--restart", "--report", file("report.csv")}));
        QCOMPARE(send.exitCode(), 1);
        const QStringList refusal =
            QString::fromLocal8Bit(send.readAllStandardError()).trimmed().split('\n');
        QVERIFY(refusal.contains("Cannot connect to the recipient SMTP server."));
        QCOMPARE(refusal.last(), QStringLiteral("Nothing was sent; %1 lists no messages.")
                                     .arg(file("report.csv")));
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QStringList refused = QString::fromUtf8(report.readAll()).split("\r\n", Qt::SkipEmptyParts);
        report.close();
        QCOMPARE(refused.size(), 1);
        QVERIFY(refused[0].startsWith("Media Type,"));

        // A project that cannot be read is said, and left as it was.
        QFile damaged(file("damaged.nvp"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("not a project");
        damaged.close();
        send.start(QStringLiteral(NORVALE_PROGRAM),
                   {"send", file("damaged.nvp"), "--data-dir", m_dir->path()});
        QVERIFY(send.waitForFinished(30000));
        QCOMPARE(send.exitCode(), 1);
        QVERIFY(QString::fromLocal8Bit(send.readAllStandardError())
                    .contains("Cannot open the project " + file("damaged.nvp")));
        QVERIFY(damaged.open(QIODevice::ReadOnly));
        QCOMPARE(damaged.readAll(), QByteArray("not a project"));
    }

    // Send later through the window: the time chosen, the summary says when,
    // the sending window counts down, and Stop sends nothing and leaves no
    // start time in the project.
    void sendLaterCountsDownAndStopSendsNothing() {
        SmtpSink sink;
        if (!sink.start()) QSKIP("no smtp-sink");
        m_preferences.direct = false;
        m_preferences.smtpHost = QStringLiteral("127.0.0.1");
        m_preferences.smtpPort = QString::number(sink.port());
        start();
        compose(false);
        m_window->targetMarket().model().click(5);  // Magazine
        m_state->setProjectFileName(file("release.nvp"));
        QVERIFY(m_window->writeProjectFile());

        const QDateTime at = QDateTime::currentDateTime().addSecs(3600);
        bool asked = false;
        norvale::app::testing::onNextModal([&](QWidget* modal) {
            asked = modal->objectName() == QLatin1String("SendLaterDialog");
            modal->findChild<QDateTimeEdit*>("SendLaterAt")->setDateTime(at);
            modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        ModalDriver seen;
        seen.stopAfter = 1;
        seen.stopDelayMs = 1500;
        m_window->findChild<QPushButton*>("sendLaterButton")->click();
        QVERIFY(asked);
        QVERIFY2(seen.summary.contains("Starts at " + at.toString("HH:mm")), qPrintable(seen.summary));
        QVERIFY2(seen.status.startsWith("Starts at " + at.toString("HH:mm")), qPrintable(seen.status));
        QVERIFY2(seen.status.contains("(in 59 min") || seen.status.contains("(in 1 h 0 min)"),
                 qPrintable(seen.status));
        QVERIFY(seen.lines.first().contains("recipients start at"));
        QTest::qWait(300);
        QCOMPARE(sink.stored(), 0);
        QVERIFY(!m_window->sendLaterAt().isValid());
        norvale::container::StreamContainer saved;
        saved.setKey(std::string(norvale::container::kDataKey));
        saved.loadFromFile(file("release.nvp").toStdString());
        QCOMPARE(saved.readString("SendLaterAt"), std::string());
        QVERIFY(savedPending(file("release.nvp")).empty());
    }

    // `send --at`: a time passed is refused, one ahead is waited for with a
    // countdown line, and then everyone is mailed.
    void sendCommandWaitsForItsStartTime() {
        Dnsmasq dns;
        SmtpSink sink;
        if (!sink.start()) QSKIP("no smtp-sink");
        const QString failure = startDns(dns);
        if (!failure.isEmpty()) QSKIP(qPrintable(failure));
        start();
        compose(true);
        m_window->targetMarket().model().click(0);
        m_state->setProjectFileName(file("release.nvp"));
        QVERIFY(m_window->writeProjectFile());
        m_window.reset();

        QProcess send;
        send.setProcessEnvironment(commandEnvironment(dns.port(), sink.port()));
        const auto run = [&](const QString& at) {
            send.start(QStringLiteral(NORVALE_PROGRAM),
                       QStringList{"send", file("release.nvp"), "--data-dir", m_dir->path(),
                                   "--at", at});
            return send.waitForFinished(30000);
        };
        QVERIFY(run("2020-01-14 09:00"));
        QCOMPARE(send.exitCode(), 2);
        QVERIFY(QString::fromLocal8Bit(send.readAllStandardError())
                    .contains("The time to start, 2020-01-14 09:00, has passed"));
        QVERIFY(run("tomorrow"));
        QCOMPARE(send.exitCode(), 2);
        QCOMPARE(sink.stored(), 0);

        QDateTime at = QDateTime::currentDateTime().addSecs(3);
        at = at.addMSecs(-at.time().msec());  // as the command reads it
        QVERIFY(run(at.toString("yyyy-MM-dd HH:mm:ss")));
        QCOMPARE(send.exitCode(), 0);
        QVERIFY(QDateTime::currentDateTime() >= at);
        const QString output = QString::fromLocal8Bit(send.readAllStandardOutput());
        QVERIFY2(output.contains("Starts at " + at.toString("HH:mm") + " (in "), qPrintable(output));
        // The countdown comes before the first message.
        QVERIFY(output.indexOf("Starts at ") < output.indexOf(" - Successfully Sent!"));
        QCOMPARE(statusLines(output).size(), 2);
        QCOMPARE(sink.stored(), 2);
    }

    // A start time that passed while the program was closed is asked
    // about at the next start; No forgets it.
    void missedStartTimeIsAskedAboutAtStart() {
        start();
        m_state->setProjectFileName(file("release.nvp"));
        QVERIFY(m_window->writeProjectFile());
        {
            norvale::container::StreamContainer c;
            c.setCompressed(true);
            c.setEncrypted(true);
            c.setKey(std::string(norvale::container::kDataKey));
            c.loadFromFile(file("release.nvp").toStdString());
            c.writeString("SendLaterAt", "2026-01-14T09:00:00+00:00");
            c.saveToFile(file("release.nvp").toStdString());
        }
        ModalDriver declined;
        declined.answer = QMessageBox::No;
        start(file("release.nvp"));
        QCOMPARE(declined.messages.size(), 1);
        QVERIFY2(declined.messages.first().contains("was set to start at") &&
                     declined.messages.first().contains("Send it now?"),
                 qPrintable(declined.messages.first()));
        QVERIFY(!m_window->sendLaterAt().isValid());
        norvale::container::StreamContainer saved;
        saved.setKey(std::string(norvale::container::kDataKey));
        saved.loadFromFile(file("release.nvp").toStdString());
        QCOMPARE(saved.readString("SendLaterAt"), std::string());
    }
};

QTEST_MAIN(SendingTest)
#include "sending_test.moc"
