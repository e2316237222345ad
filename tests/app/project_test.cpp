#include "app/compose_step.h"
#include "app/contact_step.h"
#include "app/main_window.h"
#include "app/preferences_dialog.h"
#include "app/removed_addresses_dialog.h"
#include "app/target_step.h"
#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "media/target_market.h"
#include "shell/application_state.h"
#include "shell/settings_store.h"
#include "test_data.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <memory>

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
    // A file that is no project at all.
    void writeDamaged(const char* name) const {
        QFile damaged(file(name));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("not a project");
    }
    QString workFileName() const {
        return m_state->settings().readString("Preferences", "WorkFileName");
    }

    // A window as the program starts it, with `commandLine` as its project.
    void start(const QString& commandLine = {}) {
        m_window.reset();
        m_state = std::make_unique<ApplicationState>(
            m_dir->path() + "/", std::make_unique<SettingsStore>(file("settings.ini")));
        m_state->setCommandLineProject(commandLine);
        m_window = std::make_unique<MainWindow>(*m_state);
        m_window->openWork();
    }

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
        QCOMPARE(saved->readString("DataFile"), std::string("USA Media"));
        QCOMPARE(saved->readString("USAContacts"), std::string("6\r\n7\r\n"));
        QVERIFY(saved->readBoolean("HTMLFormat"));

        m_window->newProject();
        QVERIFY(m_state->projectFileName().isEmpty());
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Norvale 4.3"));
        QVERIFY(m_window->composeStep()->subject()->text().isEmpty());
        // New rebuilt the tree while the project was still current.
        QCOMPARE(m_window->targetMarket().model().tree().checkState(6), CheckState::Checked);

        m_window->openProjectFile(file("release.nvp"));
        QCOMPARE(m_window->composeStep()->subject()->text(), QStringLiteral("Subject line"));
        QCOMPARE(m_window->composeStep()->body()->toPlainText(), QStringLiteral("Body text"));
        QCOMPARE(m_window->contactStep()->edit("Company")->text(), QStringLiteral("Acme"));
        QCOMPARE(workFileName(), file("release.nvp"));
        QCOMPARE(m_window->targetMarket().model().tree().checkState(7), CheckState::Checked);
    }

    void savingWithAnotherTableKeepsTheOthersMarks() {
        writeSampleProject(file("release.nvp"));
        m_window->dataFileCombo()->setCurrentText("My Contacts");
        m_window->dataFileChange();
        m_window->targetMarket().model().click(1);
        QVERIFY(m_window->writeProjectFile());
        const auto saved = load(file("release.nvp"));
        QCOMPARE(saved->readString("USAContacts"), std::string("6\r\n7\r\n"));
        QVERIFY(!saved->readString("MyContacts").empty());
        QCOMPARE(saved->readString("DataFile"), std::string("My Contacts"));
    }

    void startReopensTheLastProjectAndItsPendingMailing() {
        writeSampleProject(file("release.nvp"));
        // An unfinished mailing kept in the file.
        const auto saved = load(file("release.nvp"));
        saved->setCompressed(true);
        saved->setEncrypted(true);
        saved->streamByName("DoubleSend").write("a@example.test\r\n");
        saved->writeString("DoubleSendObj", "6\r\n");
        saved->saveToFile(file("release.nvp").toStdString());
        m_state->settings().writeString("Preferences", "WorkFileName", file("release.nvp"));

        start();
        QCOMPARE(m_state->projectFileName(), file("release.nvp"));
        QCOMPARE(m_window->composeStep()->subject()->text(), QStringLiteral("Subject line"));
        QVERIFY(m_state->resumePending());
        QCOMPARE(m_state->pendingRecipients().size(), std::size_t{1});
        QCOMPARE(m_state->pendingRecipients().front().treePosition, 6);
    }

    void startWithACommandLineProjectLeavesTheLastOneNamed() {
        writeSampleProject(file("other.nvp"));
        m_state->settings().writeString("Preferences", "WorkFileName", file("missing.nvp"));
        start(file("other.nvp"));
        QCOMPARE(m_state->projectFileName(), file("other.nvp"));
        QCOMPARE(workFileName(), file("missing.nvp"));
        QVERIFY(!m_state->resumePending());
    }

    void startWithADamagedProjectStartsANewOne() {
        writeDamaged("damaged.nvp");
        // New rebuilds the tree while the damaged file is still named, and
        // says that it cannot be read.
        QString said;
        onNextModal([&](QWidget* modal) {
            said = qobject_cast<QMessageBox*>(modal)->text();
            qobject_cast<QMessageBox*>(modal)->accept();
        });
        start(file("damaged.nvp"));
        QCOMPARE(said, QStringLiteral("File is corrupt."));
        QVERIFY(m_state->projectFileName().isEmpty());
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Norvale 4.3"));
        // A missing last project: the preselected table is simply loaded.
        m_state->settings().writeString("Preferences", "WorkFileName", file("missing.nvp"));
        start();
        QVERIFY(m_state->projectFileName().isEmpty());
        QCOMPARE(m_window->targetMarket().tableEntry(), QStringLiteral("USA Media"));
    }

    void openFailingKeepsTheProjectInUse() {
        writeSampleProject(file("release.nvp"));
        writeDamaged("damaged.nvp");
        QString said;
        onNextModal([&](QWidget* modal) {
            said = qobject_cast<QMessageBox*>(modal)->text();
            qobject_cast<QMessageBox*>(modal)->accept();
        });
        m_window->openProjectFile(file("damaged.nvp"));
        QCOMPARE(said, QStringLiteral("File is corrupt."));
        QCOMPARE(m_state->projectFileName(), file("release.nvp"));
    }

    void preferencesWindowChecksStoresAndFeedsThePreview() {
        norvale::app::PreferencesDialog dialog(m_window->preferences(), m_state->settings());
        dialog.load();
        QCOMPARE(dialog.findChild<QSpinBox*>("Connections")->value(), 10);
        QVERIFY(dialog.directButton()->isChecked());
        QVERIFY(!dialog.edit("edSmtpHost")->isEnabled());
        dialog.serverButton()->setChecked(true);
        QVERIFY(dialog.edit("edSmtpHost")->isEnabled());
        QVERIFY(!dialog.edit("edAccountName")->isEnabled());
        dialog.authentication()->setChecked(true);
        QVERIFY(dialog.edit("edAccountName")->isEnabled());

        dialog.edit("ReturnEmail")->setText("press@example");
        QString said;
        onNextModal([&](QWidget* modal) {
            said = qobject_cast<QMessageBox*>(modal)->text();
            qobject_cast<QMessageBox*>(modal)->accept();
        });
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
        QCOMPARE(m_state->settings().readString("Sending Method", "LocalSmtpServer"),
                 QStringLiteral("1"));
    }

    void removedAddressesWindowAddsAndDeletesAll() {
        norvale::app::RemovedAddressesDialog dialog(m_dir->path() + "/");
        QVERIFY(!dialog.addButton()->isEnabled());
        dialog.email()->setText("  gone@example.com ");
        QVERIFY(dialog.addButton()->isEnabled());
        dialog.addAddress();
        QCOMPARE(dialog.list()->count(), 1);
        QCOMPARE(dialog.list()->item(0)->text(), QStringLiteral("gone@example.com"));
        QVERIFY(dialog.email()->text().isEmpty());

        QFile lines(file("lines.txt"));
        QVERIFY(lines.open(QIODevice::WriteOnly));
        lines.write("a@example.test\r\n\r\nb@example.test\r\n");
        lines.close();
        dialog.loadImportFile(file("lines.txt"));
        QCOMPARE(dialog.importList()->count(), 3);
        dialog.importList()->selectAll();
        dialog.insertSelected();
        QCOMPARE(dialog.list()->count(), 3);

        onNextModal([](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QCOMPARE(box->text(), QStringLiteral(
                                      "Do you really want to delete all the items in Removed "
                                      "Addresses List?"));
            box->button(QMessageBox::Yes)->click();
        });
        dialog.deleteAll();
        QCOMPARE(dialog.list()->count(), 0);
    }
};

QTEST_MAIN(ProjectTest)
#include "project_test.moc"
