/*
 * Checks how the main window saves, opens and rejects projects, and checks the preferences and
 * removed-addresses windows. Every test runs in a fresh temporary directory holding the tables.
 * start() builds the state on that directory's settings file and creates a window, then runs the
 * same opening that program start-up does. Saved projects are checked by reading the file back
 * through a container keyed with kDataKey, or by reopening it with openProjectFile. Message boxes
 * and file choosers are answered by handlers given to onNextModal; each handler is set up before
 * the call that shows its window.
 */
#include "app/compose_step.h"
#include "app/contact_step.h"
#include "app/main_window.h"
#include "app/preferences_dialog.h"
#include "app/removed_addresses_dialog.h"
#include "app/target_step.h"
#include "../container/stream_builder.h"
#include "container/buffer_cipher.h"
#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "media/target_market.h"
#include "shell/application_state.h"
#include "shell/settings_store.h"
#include "test_data.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimeZone>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using norvale::app::MainWindow;
using norvale::app::testing::onNextModal;
using norvale::media::CheckState;
using norvale::shell::ApplicationState;
using norvale::shell::SettingsStore;

class ProjectTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ApplicationState> m_state;
    std::unique_ptr<MainWindow> m_window;

    QString file(const char* name) const { return m_dir->filePath(QString::fromLatin1(name)); }
    // Files that are no project: foreign bytes, and 850 crafted bytes whose
    // blocks of codes without bits claim 2 GB of output.
    static std::vector<std::pair<const char*, std::string>> damagedFiles() {
        // Blocks are added while bitCount() plus 52 still fits within 841 bytes (6728 bits), which
        // keeps the built stream near the 850 bytes the comment above describes.
        norvale::container::StreamBuilder bits(2'000'000'000);
        bits.constantBlock(1, 'X');
        while (bits.bitCount() + 52 <= 841 * 8)
            bits.constantBlock(65535, 509);
        std::string bomb = bits.done();
        // Enciphered with the same key that load() and the program use for projects.
        norvale::container::encipherBuffer(bomb, norvale::container::kDataKey);
        // Each file is paired with a name that QVERIFY2 prints when its case fails.
        return {{"not a project", "not a project"}, {"claiming 2 GB", "&*" + bomb}};
    }
    // A failing QVERIFY here returns from this helper only; the calling test goes on and fails at
    // its own checks.
    void writeDamaged(const char* name, const std::string& bytes) const {
        QFile damaged(file(name));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    // The last project the program remembers, which start() reopens when no project is given on
    // the command line.
    QString workFileName() const {
        return m_state->settings().readString("Preferences", "WorkFileName");
    }

    // A window as the program starts it, with `commandLine` as its project.
    void start(const QString& commandLine = {}) {
        // The old window is destroyed before the state it was constructed from is replaced.
        m_window.reset();
        m_state = std::make_unique<ApplicationState>(
            m_dir->path() + "/", std::make_unique<SettingsStore>(file("settings.ini")));
        // An empty name, the default, means no project was given on the command line.
        m_state->setCommandLineProject(commandLine);
        m_window = std::make_unique<MainWindow>(*m_state);
        // Runs the start-up opening that the start tests check: the command-line project, or else
        // the one named by WorkFileName.
        m_window->openWork();
    }

    // The result of loadFromFile is not checked, so a file that fails to load shows up as wrong
    // values from readString.
    std::unique_ptr<norvale::container::StreamContainer> load(const QString& path) {
        auto c = std::make_unique<norvale::container::StreamContainer>();
        c->setKey(std::string(norvale::container::kDataKey));
        c->loadFromFile(path.toStdString());
        return c;
    }

    // Fills every step and saves as `path`.
    void writeSampleProject(const QString& path) {
        m_window->contactStep()->edit("Company")->setText("Acme");
        m_window->composeStep()->subject()->setText("Subject line");
        m_window->composeStep()->headline()->setText("Headline");
        m_window->composeStep()->body()->setPlainText("Body text");
        m_window->targetMarket().model().click(4);  // Magazine: both magazines
        // Naming the project first tells writeProjectFile where to save; a false return fails only
        // this helper's QVERIFY.
        m_state->setProjectFileName(path);
        QVERIFY(m_window->writeProjectFile());
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        norvale::app::testing::writeTables(m_dir->path());
        start();
    }

    void cleanup() {
        m_window.reset();
        m_state.reset();
    }

    void saveWritesEveryStepAndOpenBringsItBack() {
        writeSampleProject(file("release.nvp"));
        QCOMPARE(m_window->windowTitle(), "Norvale 4.3 " + file("release.nvp"));
        const auto saved = load(file("release.nvp"));
        QCOMPARE(saved->readString("Company"), std::string("Acme"));
        // click(4) in writeSampleProject marked tree positions 6 and 7, which are stored one per
        // CRLF line under the table's key.
        QCOMPARE(saved->readString("DataFile"), std::string("USA Media"));
        QCOMPARE(saved->readString("USAContacts"), std::string("6\r\n7\r\n"));
        // No format was chosen in writeSampleProject, so HTMLFormat being true is the compose
        // step's setting on a fresh window.
        QVERIFY(saved->readBoolean("HTMLFormat"));

        m_window->newProject();
        QVERIFY(m_state->projectFileName().isEmpty());
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Norvale 4.3"));
        QVERIFY(m_window->composeStep()->subject()->text().isEmpty());
        // New rebuilt the tree while the project was still current.
        QCOMPARE(m_window->targetMarket().model().tree().checkState(6), CheckState::Checked);

        // Reopening restores the text fields and the tree marks, and records the file as the last
        // project.
        m_window->openProjectFile(file("release.nvp"));
        QCOMPARE(m_window->composeStep()->subject()->text(), QStringLiteral("Subject line"));
        QCOMPARE(m_window->composeStep()->body()->toPlainText(), QStringLiteral("Body text"));
        QCOMPARE(m_window->contactStep()->edit("Company")->text(), QStringLiteral("Acme"));
        QCOMPARE(workFileName(), file("release.nvp"));
        QCOMPARE(m_window->targetMarket().model().tree().checkState(7), CheckState::Checked);
    }

    void embargoLeadsTheReleaseAndComesBackWithTheProject() {
        norvale::app::ComposeStep* step = m_window->composeStep();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The embargo time and zone stay disabled until the box is checked.
        QVERIFY(!step->embargoUntil()->isEnabled());
        QVERIFY(!step->embargoZone()->isEnabled());
        // Clicked at x 4, half-way down, on the box itself.
        QTest::mouseClick(step->embargoBox(), Qt::LeftButton, {},
                          QPoint(4, step->embargoBox()->height() / 2));
        QVERIFY(step->embargoBox()->isChecked());
        QVERIFY(step->embargoUntil()->isEnabled());
        QVERIFY(step->embargoZone()->isEnabled());
        // The user's own zone comes first.
        QCOMPARE(step->embargoZone()->itemData(0).toByteArray(), QTimeZone::systemTimeZoneId());
        // 09:00 UTC would be 04:00 in New York, yet the preview reads 09:00 EST, so the clock time
        // in the edit is taken as a time in the chosen zone.
        step->embargoUntil()->setDateTime(QDateTime(QDate(2027, 1, 14), QTime(9, 0), Qt::UTC));
        step->embargoZone()->setCurrentIndex(step->embargoZone()->findData(QByteArray("America/New_York")));
        // Saved after the embargo was set, so the file holds Embargo and EmbargoZone.
        writeSampleProject(file("embargo.nvp"));
        m_window->showBlast();
        auto* preview = m_window->findChild<QTextEdit*>("MessagePreview");
        QVERIFY(preview);
        QCOMPARE(preview->document()->firstBlock().text(),
                 QStringLiteral("EMBARGOED UNTIL 09:00 EST, 14 January 2027"));
        const auto saved = load(file("embargo.nvp"));
        QVERIFY(saved->readBoolean("Embargo"));
        QCOMPARE(saved->readString("EmbargoZone"), std::string("America/New_York"));

        // Cleared by hand, then the project brings it back.
        QTest::mouseClick(step->embargoBox(), Qt::LeftButton, {},
                          QPoint(4, step->embargoBox()->height() / 2));
        // Zone 0 is the user's own zone, so the reopen must actually restore New York and not just
        // keep it.
        step->embargoZone()->setCurrentIndex(0);
        QVERIFY(!step->embargo());
        m_window->openProjectFile(file("embargo.nvp"));
        QVERIFY(step->embargoBox()->isChecked());
        QCOMPARE(step->embargoUntil()->dateTime(), QDateTime(QDate(2027, 1, 14), QTime(9, 0), Qt::UTC));
        QCOMPARE(step->embargoZone()->currentData().toByteArray(), QByteArray("America/New_York"));
        // showBlast rebuilds the preview from the reopened project, and the embargo line leads it
        // again.
        m_window->showBlast();
        QCOMPARE(preview->document()->firstBlock().text(),
                 QStringLiteral("EMBARGOED UNTIL 09:00 EST, 14 January 2027"));
    }

    void savingWithAnotherTableKeepsTheOthersMarks() {
        writeSampleProject(file("release.nvp"));
        // dataFileChange is called right after the combo text is set; click(1) then marks an entry
        // in the My Contacts tree.
        m_window->dataFileCombo()->setCurrentText("My Contacts");
        m_window->dataFileChange();
        m_window->targetMarket().model().click(1);
        QVERIFY(m_window->writeProjectFile());
        const auto saved = load(file("release.nvp"));
        // USA Media's marks 6 and 7 survive the save even though My Contacts is now the current
        // table, which gets its own entry.
        QCOMPARE(saved->readString("USAContacts"), std::string("6\r\n7\r\n"));
        QVERIFY(!saved->readString("MyContacts").empty());
        QCOMPARE(saved->readString("DataFile"), std::string("My Contacts"));
    }

    void startReopensTheLastProjectAndItsPendingMailing() {
        writeSampleProject(file("release.nvp"));
        // An unfinished mailing kept in the file.
        const auto saved = load(file("release.nvp"));
        // The file is rewritten with compression and encryption on, after a stream of one address
        // and DoubleSendObj naming tree position 6 are added.
        saved->setCompressed(true);
        saved->setEncrypted(true);
        saved->streamByName("DoubleSend").write("a@example.test\r\n");
        saved->writeString("DoubleSendObj", "6\r\n");
        saved->saveToFile(file("release.nvp").toStdString());
        // Making this the last project lets start() with no command line reopen it.
        m_state->settings().writeString("Preferences", "WorkFileName", file("release.nvp"));

        start();
        QCOMPARE(m_state->projectFileName(), file("release.nvp"));
        QCOMPARE(m_window->composeStep()->subject()->text(), QStringLiteral("Subject line"));
        QVERIFY(m_state->resumePending());
        QCOMPARE(m_state->pendingRecipients().size(), std::size_t{1});
        // The one pending recipient keeps tree position 6 from DoubleSendObj.
        QCOMPARE(m_state->pendingRecipients().front().treePosition, 6);
    }

    void startWithACommandLineProjectLeavesTheLastOneNamed() {
        writeSampleProject(file("other.nvp"));
        m_state->settings().writeString("Preferences", "WorkFileName", file("missing.nvp"));
        start(file("other.nvp"));
        QCOMPARE(m_state->projectFileName(), file("other.nvp"));
        // A project given on the command line is opened without replacing the remembered last
        // project, even though that file is missing.
        QCOMPARE(workFileName(), file("missing.nvp"));
        // other.nvp holds no unfinished mailing, so nothing is offered for resuming.
        QVERIFY(!m_state->resumePending());
    }

    void startWithADamagedProjectStartsANewOne() {
        for (const auto& [kind, bytes] : damagedFiles()) {
            writeDamaged("damaged.nvp", bytes);
            // New rebuilds the tree while the damaged file is still named, and
            // says that it cannot be read.
            QString said;
            // Armed before start(), because the box appears while start() opens the file; the
            // handler both records the text and closes the box.
            onNextModal([&](QWidget* modal) {
                said = qobject_cast<QMessageBox*>(modal)->text();
                qobject_cast<QMessageBox*>(modal)->accept();
            });
            start(file("damaged.nvp"));
            QVERIFY2(said == QStringLiteral("File is corrupt."), kind);
            // After the failure a new project is started, so no file is named and the title has no
            // path.
            QVERIFY2(m_state->projectFileName().isEmpty(), kind);
            QCOMPARE(m_window->windowTitle(), QStringLiteral("Norvale 4.3"));
        }
        // A missing last project: the preselected table is simply loaded.
        m_state->settings().writeString("Preferences", "WorkFileName", file("missing.nvp"));
        start();
        QVERIFY(m_state->projectFileName().isEmpty());
        // A missing last file shows no message, and the tree still loads the preselected USA Media
        // table.
        QCOMPARE(m_window->targetMarket().tableEntry(), QStringLiteral("USA Media"));
    }

    void openFailingKeepsTheProjectInUse() {
        writeSampleProject(file("release.nvp"));
        for (const auto& [kind, bytes] : damagedFiles()) {
            writeDamaged("damaged.nvp", bytes);
            QString said;
            onNextModal([&](QWidget* modal) {
                said = qobject_cast<QMessageBox*>(modal)->text();
                qobject_cast<QMessageBox*>(modal)->accept();
            });
            m_window->openProjectFile(file("damaged.nvp"));
            QVERIFY2(said == QStringLiteral("File is corrupt."), kind);
            // A failed open leaves release.nvp as the current project.
            QVERIFY2(m_state->projectFileName() == file("release.nvp"), kind);
        }
    }

    void preferencesWindowChecksStoresAndFeedsThePreview() {
        norvale::app::PreferencesDialog dialog(m_window->preferences(), m_state->settings());
        dialog.load();
        // A fresh settings file gives 10 connections.
        QCOMPARE(dialog.findChild<QSpinBox*>("Connections")->value(), 10);
        // A fresh user starts on the recommended route, the own server.
        QVERIFY(dialog.serverButton()->isChecked());
        QVERIFY(dialog.edit("edSmtpHost")->isEnabled());
        // The direct route disables the server fields, and switching back to the server enables
        // them again.
        dialog.directButton()->setChecked(true);
        QVERIFY(!dialog.edit("edSmtpHost")->isEnabled());
        dialog.serverButton()->setChecked(true);
        QVERIFY(dialog.edit("edSmtpHost")->isEnabled());
        // The account name is enabled only once authentication is checked.
        QVERIFY(!dialog.edit("edAccountName")->isEnabled());
        dialog.authentication()->setChecked(true);
        QVERIFY(dialog.edit("edAccountName")->isEnabled());
        // A login in clear is allowed only past a warning.
        QVERIFY(!dialog.allowPlainLogin()->isChecked());
        // The warning is shown during the click, so its handler is set up first; accepting it lets
        // the box become checked.
        QString warned;
        onNextModal([&](QWidget* modal) {
            warned = qobject_cast<QMessageBox*>(modal)->text();
            qobject_cast<QMessageBox*>(modal)->accept();
        });
        QTest::mouseClick(dialog.allowPlainLogin(), Qt::LeftButton, {},
                          QPoint(4, dialog.allowPlainLogin()->height() / 2));
        QVERIFY2(warned.contains("readable by anyone"), qPrintable(warned));
        QVERIFY(dialog.allowPlainLogin()->isChecked());

        dialog.edit("ReturnEmail")->setText("press@example");
        QString said;
        onNextModal([&](QWidget* modal) {
            said = qobject_cast<QMessageBox*>(modal)->text();
            qobject_cast<QMessageBox*>(modal)->accept();
        });
        // An address without a dot in its domain is refused with a message box, and the dialog
        // stays unaccepted (result 0).
        dialog.save();
        QCOMPARE(said, QStringLiteral("Incorrect Return E-mail address"));
        QCOMPARE(dialog.result(), 0);

        dialog.edit("ReturnEmail")->setText("press@example.com");
        dialog.edit("edAccountName")->setText("press");
        dialog.edit("edPassword")->setText("secret");
        dialog.save();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(m_window->preferences().returnEmail, QStringLiteral("press@example.com"));
        QVERIFY(!m_window->preferences().direct);
        // The server route is stored as "1" under LocalSmtpServer.
        QCOMPARE(m_state->settings().readString("Sending Method", "LocalSmtpServer"),
                 QStringLiteral("1"));
        QVERIFY(m_window->preferences().allowPlainLogin);
    }

    void preferencesAuthenticationShowsTheRecordToPublish() {
        const QString openssl = QStandardPaths::findExecutable("openssl");
        if (openssl.isEmpty()) QSKIP("openssl is not available");
        auto runOpenssl = [&](const QStringList& arguments) {
            QProcess process;
            process.start(openssl, arguments);
            // QVERIFY returns from the function it is in, which must return void; the inner lambda
            // keeps it out of this lambda, which returns QByteArray, so a timeout only records a
            // failure.
            [&] { QVERIFY(process.waitForFinished(120000)); }();
            return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
        };
        runOpenssl({"genrsa", "-out", file("dkim.pem"), "2048"});
        QByteArray publicKey;
        // The PEM public key without its "-----" armour lines, joined without spaces, is the
        // base64 text that the record's p= must carry.
        for (const QByteArray& line : runOpenssl({"pkey", "-in", file("dkim.pem"), "-pubout"}).split('\n'))
            if (!line.startsWith("-----")) publicKey += line.trimmed();
        QVERIFY(!publicKey.isEmpty());
        const QString record = QStringLiteral("Name:  news2026._domainkey.example.com\nType:  TXT\n"
                                              "Value: v=DKIM1; k=rsa; p=") + publicKey;

        norvale::app::PreferencesDialog dialog(m_window->preferences(), m_state->settings());
        dialog.load();
        auto* pages = dialog.findChild<QTabWidget*>();
        // The third tab, at index 2, holds the DKIM settings.
        QCOMPARE(pages->count(), 3);
        QCOMPARE(pages->tabText(2), QStringLiteral("Authentication"));
        QVERIFY(dialog.dkimRecord()->isReadOnly());
        QVERIFY(dialog.dkimRecord()->toPlainText().isEmpty());

        dialog.edit("DkimDomain")->setText(" example.com ");
        dialog.edit("DkimSelector")->setText("news2026");
        // Domain and selector alone give no record without a key file.
        QVERIFY(dialog.dkimRecord()->toPlainText().isEmpty());  // no key yet
        onNextModal([&](QWidget* modal) {
            auto* chooser = qobject_cast<QFileDialog*>(modal);
            QVERIFY(chooser);
            // Typed into the name box: selecting is ignored while it has
            // the focus.
            if (auto* name = chooser->findChild<QLineEdit*>("fileNameEdit"))
                name->setText(file("dkim.pem"));
            else
                chooser->selectFile(file("dkim.pem"));
            static_cast<QDialog*>(chooser)->accept();  // public there
        });
        // Opens the file chooser that the handler above fills in and accepts.
        dialog.dkimBrowseButton()->click();
        QCOMPARE(dialog.edit("DkimKeyFile")->text(), file("dkim.pem"));
        QCOMPARE(dialog.dkimRecord()->toPlainText(), record);

        // A key that cannot serve says why, in place of the record.
        const struct {
            const char* keyFile;
            QString shown;
        } unusable[] = {
            {"missing.pem", "Cannot read the DKIM key file " + file("missing.pem") +
                                ": No such file or directory"},
            {"notakey.pem", "The DKIM key file " + file("notakey.pem") +
                                " is not an RSA private key ("},
        };
        {
            // The inner scope closes the file, so its contents are written before the dialog reads
            // it.
            QFile notAKey(file("notakey.pem"));
            QVERIFY(notAKey.open(QIODevice::WriteOnly));
            notAKey.write("press release\n");
        }
        for (const auto& u : unusable) {
            dialog.edit("DkimKeyFile")->setText(file(u.keyFile));
            QVERIFY2(dialog.dkimRecord()->toPlainText().startsWith(u.shown),
                     qPrintable(dialog.dkimRecord()->toPlainText()));
        }
        dialog.edit("DkimKeyFile")->setText(file("dkim.pem"));
        QCOMPARE(dialog.dkimRecord()->toPlainText(), record);
        // The record needs every field; with the selector empty it is blank, and the selector is
        // restored so that save stores it.
        dialog.edit("DkimSelector")->clear();
        QVERIFY(dialog.dkimRecord()->toPlainText().isEmpty());
        dialog.edit("DkimSelector")->setText("news2026");

        dialog.save();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(m_window->preferences().dkimDomain, QStringLiteral("example.com"));
        QCOMPARE(m_window->preferences().dkimKeyFile, file("dkim.pem"));
        QCOMPARE(m_state->settings().readString("Sending Method", "DkimSelector"),
                 QStringLiteral("news2026"));
        // A second dialog built from the stored preferences computes the same record from the key
        // file.
        norvale::app::PreferencesDialog again(m_window->preferences(), m_state->settings());
        again.load();
        QCOMPARE(again.edit("DkimDomain")->text(), QStringLiteral("example.com"));
        QCOMPARE(again.dkimRecord()->toPlainText(), record);
    }

    void removedAddressesWindowAddsAndDeletesAll() {
        norvale::app::RemovedAddressesDialog dialog(m_dir->path() + "/");
        // Add is enabled only while the address field holds text.
        QVERIFY(!dialog.addButton()->isEnabled());
        dialog.email()->setText("  gone@example.com ");
        QVERIFY(dialog.addButton()->isEnabled());
        dialog.addAddress();
        QCOMPARE(dialog.list()->count(), 1);
        // The surrounding spaces are trimmed before the address is listed, and the field is
        // emptied afterwards.
        QCOMPARE(dialog.list()->item(0)->text(), QStringLiteral("gone@example.com"));
        QVERIFY(dialog.email()->text().isEmpty());

        QFile lines(file("lines.txt"));
        QVERIFY(lines.open(QIODevice::WriteOnly));
        // Three lines, one of them empty, give three import entries.
        lines.write("a@example.test\r\n\r\nb@example.test\r\n");
        lines.close();
        dialog.loadImportFile(file("lines.txt"));
        QCOMPARE(dialog.importList()->count(), 3);
        dialog.importList()->selectAll();
        dialog.insertSelected();
        // The list grows from 1 to 3 even though three entries were selected, so not every
        // selected entry becomes a new item.
        QCOMPARE(dialog.list()->count(), 3);

        onNextModal([](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QCOMPARE(box->text(), QStringLiteral(
                                      "Do you really want to delete all the items in Removed "
                                      "Addresses List?"));
            // Yes confirms the deletion; the handler also checks the question's wording.
            box->button(QMessageBox::Yes)->click();
        });
        dialog.deleteAll();
        QCOMPARE(dialog.list()->count(), 0);
    }
};

QTEST_MAIN(ProjectTest)
#include "project_test.moc"
