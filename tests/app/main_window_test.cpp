#include "app/main_window.h"
#include "app/about_dialog.h"
#include "app/contact_step.h"
#include "app/loading_panel.h"
#include "app/step_page.h"
#include "shell/application_state.h"
#include "shell/sender_contact.h"
#include "shell/settings_store.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using norvale::app::AboutDialog;
using norvale::app::MainWindow;
using norvale::shell::ApplicationState;
using norvale::shell::SettingsStore;
using Step = MainWindow::Step;

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ApplicationState> m_state;
    std::unique_ptr<MainWindow> m_window;

    QString settingsFile() const { return m_dir->filePath("settings.ini"); }

    void touch(const QString& name) {
        QFile f(m_dir->filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    void makeWindow() {
        m_window.reset();
        m_state = std::make_unique<ApplicationState>(
            m_dir->path() + "/", std::make_unique<SettingsStore>(settingsFile()));
        m_window = std::make_unique<MainWindow>(*m_state);
    }

    QStringList menuTexts(const QString& title) {
        for (QAction* menuAction : m_window->menuBar()->actions()) {
            if (menuAction->text() != title) continue;
            QStringList texts;
            for (QAction* a : menuAction->menu()->actions())
                texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
            return texts;
        }
        return {};
    }

    // Shows the window and waits until its start-up sequence, which ends
    // any busy display, has run.
    void showAndSettle() {
        QSignalSpy finished(m_window.get(), &MainWindow::startupFinished);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_COMPARE(finished.count(), 1);
    }

private slots:
    void init() {
        // A fresh data directory and settings file for every test.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        makeWindow();
    }

    void cleanup() {
        m_window.reset();
        m_state.reset();
    }

    void startsOnTheContactStepWithTheProgramCaption() {
        QCOMPARE(m_window->currentStep(), Step::Contact);
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Norvale 4.3"));
        QCOMPARE(m_window->size(), QSize(660, 584));
        QCOMPARE(m_window->minimumSize(), QSize(660, 550));
        m_state->setProjectFileName("/home/ann/Spring launch.nvp");
        m_window->updateCaption();
        QCOMPARE(m_window->windowTitle(),
                 QStringLiteral("Norvale 4.3 /home/ann/Spring launch.nvp"));
    }

    void backAndNextButtonsWalkTheSteps() {
        auto click = [&](Step page, const char* button) {
            QTest::mouseClick(m_window->stepPage(page)->findChild<QPushButton*>(button),
                              Qt::LeftButton);
        };
        QVERIFY(!m_window->stepPage(Step::Contact)->backButton()->isEnabled());
        click(Step::Contact, "nextButton");
        QCOMPARE(m_window->currentStep(), Step::Compose);
        click(Step::Compose, "nextButton");
        QCOMPARE(m_window->currentStep(), Step::Target);
        click(Step::Target, "nextButton");
        QCOMPARE(m_window->currentStep(), Step::Blast);
        click(Step::Blast, "backButton");
        QCOMPARE(m_window->currentStep(), Step::Target);
        click(Step::Target, "backButton");
        QCOMPARE(m_window->currentStep(), Step::Compose);
        click(Step::Compose, "backButton");
        QCOMPARE(m_window->currentStep(), Step::Contact);
    }

    void stepsMenuShowsEachStep() {
        const std::pair<const char*, Step> items[] = {{"actionShowBlast", Step::Blast},
                                                      {"actionShowTarget", Step::Target},
                                                      {"actionShowCompose", Step::Compose},
                                                      {"actionShowContact", Step::Contact}};
        for (const auto& [name, step] : items) {
            m_window->action(name)->trigger();
            QCOMPARE(m_window->currentStep(), step);
        }
    }

    void menusHoldEveryItemInOrder() {
        QCOMPARE(menuTexts("File"),
                 (QStringList{"New", "Open", "Save", "Save As", "-", "Print Press Release",
                              "Print Labels", "-", "Exit"}));
        QCOMPARE(menuTexts("Steps"),
                 (QStringList{"1.  Contact Information", "2.  Compose Press Release",
                              "3.  Target Market", "4.  Blast Your Release"}));
        QCOMPARE(menuTexts("Settings"),
                 (QStringList{"Preferences", "-", "Remove E-Mail from Media"}));
        QCOMPARE(menuTexts("Updates"), (QStringList{"Check for New Database Update (Fee)"}));
        QCOMPARE(menuTexts("Help"), (QStringList{"Norvale 4.3 Help", "-", "About"}));
        QCOMPARE(m_window->action("actionNew")->shortcut(), QKeySequence("Ctrl+N"));
        QCOMPARE(m_window->action("actionOpen")->shortcut(), QKeySequence("Ctrl+O"));
        QCOMPARE(m_window->action("actionSave")->shortcut(), QKeySequence("Ctrl+S"));
        QCOMPARE(m_window->action("actionExit")->shortcut(), QKeySequence("Ctrl+Q"));
    }

    void dataFileListOffersMediaTablesAndPreselectsUsaMedia() {
        for (const char* name : {"USA Media.mti", "Canada Media.mti", "My Contacts.mti",
                                 "RemoveEmails.mti", "REMOVEEMAILS.MTI", "notes.txt"})
            touch(name);
        makeWindow();
        QComboBox* combo = m_window->dataFileCombo();
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        QCOMPARE(items, (QStringList{"Canada Media", "My Contacts", "USA Media"}));
        QCOMPARE(combo->currentText(), QStringLiteral("USA Media"));
    }

    void withoutUsaMediaNothingIsPreselected() {
        touch("Canada Media.mti");
        makeWindow();
        QCOMPARE(m_window->dataFileCombo()->count(), 1);
        QCOMPARE(m_window->dataFileCombo()->currentIndex(), -1);
    }

    void busyPanelDisablesTheWindowAndLingersAfterTheWork() {
        showAndSettle();
        auto* panel = m_window->loadingPanel();
        QVERIFY(!panel->isVisible());

        m_window->showLoadingPanel("Loading media data ...");
        QVERIFY(panel->isVisible());
        QVERIFY(!m_window->isEnabled());
        QVERIFY(panel->isAnimating());
        QCOMPARE(panel->message(), QStringLiteral("Loading media data ..."));
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Centred horizontally in the window.
        QVERIFY(qAbs(panel->geometry().center().x() - m_window->width() / 2) <= 1);

        m_window->hideLoadingPanel();
        QVERIFY(m_window->isEnabled());
        QVERIFY(!panel->isAnimating());
        QVERIFY(!QApplication::overrideCursor());
        QTest::qWait(250);
        QVERIFY(panel->isVisible());  // still in front for half a second
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 2000);
    }

    void busyPanelShownAgainDuringTheLingerStaysUp() {
        showAndSettle();
        m_window->showLoadingPanel("First");
        m_window->hideLoadingPanel();
        m_window->showLoadingPanel("Second");
        QTest::qWait(700);
        QVERIFY(m_window->loadingPanel()->isVisible());
        QVERIFY(!m_window->isEnabled());
        m_window->hideLoadingPanel();
    }

    void startupSequenceRunsOnceAfterTheFirstShow() {
        QSignalSpy finished(m_window.get(), &MainWindow::startupFinished);
        m_window->show();
        QTRY_COMPARE(finished.count(), 1);
        m_window->hide();
        m_window->show();
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
    }

    void enterInAFieldMovesToTheNextControl() {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        auto* step = m_window->contactStep();
        QLineEdit* fax = step->edit("Fax");
        fax->setFocus();
        fax->setText("555-0100");
        QTest::keyClick(fax, Qt::Key_Return);
        QVERIFY(!fax->hasFocus());
        QCOMPARE(fax->text(), QStringLiteral("555-0100"));

        QLineEdit* contact = step->edit("Contact");
        contact->setFocus();
        QTest::keyClick(contact, Qt::Key_Enter);
        QVERIFY(step->edit("Company")->hasFocus());
    }

    void contactStepHoldsTheTwelveFieldsAndThePlacement() {
        auto* step = m_window->contactStep();
        norvale::shell::SenderContact c;
        c.contact = "Ann Smith";
        c.address2 = "Suite 400";  // hidden, but kept
        c.fax = "555-0199";
        c.placement = norvale::shell::ContactPlacement::None;
        step->setContact(c);
        QCOMPARE(step->contact(), c);
        QVERIFY(!step->edit("Address2")->isVisibleTo(step));
        c.placement = norvale::shell::ContactPlacement::Bottom;
        step->setContact(c);
        QCOMPARE(step->contact().placement, norvale::shell::ContactPlacement::Bottom);
    }

    void setDefaultStoresTheContactInTheSettings() {
        auto* step = m_window->contactStep();
        step->edit("Company")->setText("Brightwater Outdoor Supply");
        step->placementButton(norvale::shell::ContactPlacement::DontInsert)->setChecked(true);
        QTest::mouseClick(step->setDefaultButton(), Qt::LeftButton);

        SettingsStore stored(settingsFile());
        QCOMPARE(stored.readString("Default Contact", "Company"),
                 QStringLiteral("Brightwater Outdoor Supply"));
        QCOMPARE(stored.readString("Default Contact", "ContactTop"), QStringLiteral("0"));
        QCOMPARE(stored.readString("Default Contact", "ContactDontInsert"), QStringLiteral("1"));
    }

    void placementIsKeptBetweenRuns() {
        m_window->show();
        m_window->move(40, 50);
        m_window->resize(700, 600);
        m_window->close();
        makeWindow();
        QCOMPARE(m_window->size(), QSize(700, 600));
    }

    void aboutClosesOnAClickOnItsPicture() {
        AboutDialog about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QTest::mouseClick(&about, Qt::LeftButton, {}, QPoint(30, 200));
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
