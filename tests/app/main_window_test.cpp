/*
 * Drives the main window through its real widgets under Qt Test. Each test gets a fresh temporary
 * data directory and settings file, an ApplicationState built over them, and a MainWindow
 * constructed on that state. Tests click buttons, trigger actions, send keys and read widgets
 * back. They check step navigation, menu contents and shortcuts, the data-file list built from the
 * directory's files, the busy panel's timing, keyboard and accessibility rules, layout, and what
 * reaches the settings file. Whenever the window is rebuilt, the old window is destroyed before
 * the state it refers to is replaced.
 */
#include "app/main_window.h"
#include "app/about_dialog.h"
#include "app/contact_step.h"
#include "app/loading_panel.h"
#include "app/step_page.h"
#include "shell/application_state.h"
#include "shell/sender_contact.h"
#include "shell/settings_store.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdlib>
#include <memory>

using norvale::app::AboutDialog;
using norvale::app::MainWindow;
using norvale::shell::ApplicationState;
using norvale::shell::SettingsStore;
using Step = MainWindow::Step;

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Serves as the program's data directory and holds the settings file; init replaces it, so no
    // test sees files or settings left by another.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Must outlive m_window, which is constructed on a reference to it; makeWindow and cleanup
    // therefore reset the window first.
    std::unique_ptr<ApplicationState> m_state;
    std::unique_ptr<MainWindow> m_window;

    // The same path is reopened by tests through a separate SettingsStore to read back what the
    // window wrote.
    QString settingsFile() const { return m_dir->filePath("settings.ini"); }

    // Creates an empty file in the data directory. A failed open records a failure and returns
    // from this helper only, so the calling test goes on.
    void touch(const QString& name) {
        QFile f(m_dir->filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    // Builds state and window from whatever the data directory and settings file hold now. Tests
    // call it after creating files, or after closing a window, to see what a new run would read.
    // Resetting the window first matters: assigning a new m_state destroys the old state while the
    // old window would still refer to it.
    void makeWindow() {
        m_window.reset();
        m_state = std::make_unique<ApplicationState>(
            m_dir->path() + "/", std::make_unique<SettingsStore>(settingsFile()));
        m_window = std::make_unique<MainWindow>(*m_state);
    }

    // A caption without its mnemonic marker.
    static QString plain(QString text) { return text.remove(QLatin1Char('&')); }

    // The letter after '&', lower case; empty when there is none.
    static QString mnemonic(const QString& text) {
        // For "&File" the marker is at 0 and the result is "f"; for "Exit&" the marker is the last
        // character, so at + 1 equals the size and the result is empty.
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        return at < 0 || at + 1 >= text.size() ? QString() : text.mid(at + 1, 1).toLower();
    }

    // Matches a top-level menu by its caption with '&' removed and lists its item captions the
    // same way, each separator as "-". With no matching menu it returns an empty list, so the
    // comparison fails instead of dereferencing anything.
    QStringList menuTexts(const QString& title) {
        for (QAction* menuAction : m_window->menuBar()->actions()) {
            if (plain(menuAction->text()) != title) continue;
            QStringList texts;
            for (QAction* a : menuAction->menu()->actions())
                texts << (a->isSeparator() ? QStringLiteral("-") : plain(a->text()));
            return texts;
        }
        return {};
    }

    // Shows the window and waits until its start-up sequence, which ends
    // any busy display, has run.
    void showAndSettle() {
        // The spy is attached before show() so that a signal emitted during the first show is
        // still counted.
        QSignalSpy finished(m_window.get(), &MainWindow::startupFinished);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // QTRY_COMPARE keeps processing events until the count matches or its default timeout
        // passes, which lets queued start-up work run.
        QTRY_COMPARE(finished.count(), 1);
    }

private slots:
    // Qt Test runs init before every test slot, so every test starts from an empty directory and a
    // newly constructed window.
    void init() {
        // A fresh data directory and settings file for every test.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        makeWindow();
    }

    // The window is reset before the state for the same reason as in makeWindow.
    void cleanup() {
        m_window.reset();
        m_state.reset();
    }

    void startsOnTheContactStepWithTheProgramCaption() {
        QCOMPARE(m_window->currentStep(), Step::Contact);
        // The window starts with only the program caption; the project name is appended after a
        // space only once updateCaption is called.
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Norvale 4.3"));
        QCOMPARE(m_window->minimumSize(), QSize(660, 550));
        m_state->setProjectFileName("/home/ann/Spring launch.nvp");
        m_window->updateCaption();
        QCOMPARE(m_window->windowTitle(),
                 QStringLiteral("Norvale 4.3 /home/ann/Spring launch.nvp"));
    }

    void backAndNextButtonsWalkTheSteps() {
        // Each step page has its own Back and Next buttons, so the button is looked up by object
        // name inside that page.
        auto click = [&](Step page, const char* button) {
            QTest::mouseClick(m_window->stepPage(page)->findChild<QPushButton*>(button),
                              Qt::LeftButton);
        };
        // The first step has no step before it, so its Back button is disabled.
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
        // The list runs from the last step to the first, so each action has to jump straight to
        // its step rather than advance one from the current step.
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
        // Captions are compared without '&' and separators appear as "-", so both the order of
        // items and the position of separators are checked.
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
        // Only files ending in .mti become entries, shown without the extension and in
        // alphabetical order. Both spellings of RemoveEmails are left out, so the match on that
        // name ignores case. notes.txt is ignored by its extension.
        for (const char* name : {"USA Media.mti", "Canada Media.mti", "My Contacts.mti",
                                 "RemoveEmails.mti", "REMOVEEMAILS.MTI", "notes.txt"})
            touch(name);
        // The list is read when the window is built, so the window is rebuilt after the files are
        // created.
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
        // An index of -1 means the combo box has no current item.
        QCOMPARE(m_window->dataFileCombo()->currentIndex(), -1);
    }

    void busyPanelDisablesTheWindowAndLingersAfterTheWork() {
        // Waiting for start-up first ensures that any busy display from start-up has already
        // ended.
        showAndSettle();
        auto* panel = m_window->loadingPanel();
        QVERIFY(!panel->isVisible());

        // Showing the panel disables the whole window, starts its animation and sets an
        // application-wide wait cursor.
        m_window->showLoadingPanel("Loading media data ...");
        QVERIFY(panel->isVisible());
        QVERIFY(!m_window->isEnabled());
        QVERIFY(panel->isAnimating());
        QCOMPARE(panel->message(), QStringLiteral("Loading media data ..."));
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Centred horizontally in the window.
        QVERIFY(qAbs(panel->geometry().center().x() - m_window->width() / 2) <= 1);

        // Hiding restores the window and cursor at once, but the panel itself stays visible for a
        // while.
        m_window->hideLoadingPanel();
        QVERIFY(m_window->isEnabled());
        QVERIFY(!panel->isAnimating());
        QVERIFY(!QApplication::overrideCursor());
        // After 250 ms the panel must still be up; it must be gone within 2 s.
        QTest::qWait(250);
        QVERIFY(panel->isVisible());  // still in front for half a second
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 2000);
    }

    // The second show comes while the first hide is still lingering. After 700 ms, which is past
    // the half-second linger, the panel must still be visible and the window disabled. In other
    // words, the pending removal from the first hide must not take down the second panel.
    void busyPanelShownAgainDuringTheLingerStaysUp() {
        showAndSettle();
        m_window->showLoadingPanel("First");
        m_window->hideLoadingPanel();
        m_window->showLoadingPanel("Second");
        QTest::qWait(700);
        QVERIFY(m_window->loadingPanel()->isVisible());
        QVERIFY(!m_window->isEnabled());
        // Ends the second busy period so that the application-wide wait cursor is released.
        m_window->hideLoadingPanel();
    }

    // Hiding and showing again must not restart start-up. The 50 ms wait gives a second run the
    // chance to emit, which would make the count 2.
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
        // Return in the fax field must move focus elsewhere without altering the typed text.
        QTest::keyClick(fax, Qt::Key_Return);
        QVERIFY(!fax->hasFocus());
        QCOMPARE(fax->text(), QStringLiteral("555-0100"));

        QLineEdit* contact = step->edit("Contact");
        contact->setFocus();
        // Qt::Key_Enter is the keypad key, and it is handled like Return: focus goes from Contact
        // to Company, the next field in tab order.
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
        // The round trip keeps every field, including Address2, which is not shown; the contact
        // compares equal after being set and read back.
        QCOMPARE(step->contact(), c);
        // isVisibleTo(step) tests visibility relative to the step, so the check holds even though
        // the window has not been shown.
        QVERIFY(!step->edit("Address2")->isVisibleTo(step));
        c.placement = norvale::shell::ContactPlacement::Bottom;
        step->setContact(c);
        QCOMPARE(step->contact().placement, norvale::shell::ContactPlacement::Bottom);
    }

    void setDefaultStoresTheContactInTheSettings() {
        auto* step = m_window->contactStep();
        step->edit("Company")->setText("Brightwater Outdoor Supply");
        // Placement is chosen through its radio button, as a user would do it, before clicking Set
        // Default.
        step->placementButton(norvale::shell::ContactPlacement::DontInsert)->setChecked(true);
        QTest::mouseClick(step->setDefaultButton(), Qt::LeftButton);

        // A separate store on the same file shows what was actually written, not what the window
        // keeps in memory.
        SettingsStore stored(settingsFile());
        QCOMPARE(stored.readString("Default Contact", "Company"),
                 QStringLiteral("Brightwater Outdoor Supply"));
        // Each placement option is stored as its own "0" or "1" flag under "Default Contact".
        QCOMPARE(stored.readString("Default Contact", "ContactTop"), QStringLiteral("0"));
        QCOMPARE(stored.readString("Default Contact", "ContactDontInsert"), QStringLiteral("1"));
    }

    // The first window takes about two thirds of the screen, centred (never
    // less than its minimum, never more than the screen).
    void firstWindowTakesTwoThirdsOfTheScreenCentred() {
        const QRect screen = QApplication::primaryScreen()->availableGeometry();
        // On a 1920x1080 work area, twice the size divided by three gives 1280x720. That is
        // already above the 660x550 minimum and within the screen, so it is the expected size.
        const QSize want = QSize(660, 550).expandedTo(screen.size() * 2 / 3).boundedTo(screen.size());
        QCOMPARE(m_window->size(), want);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The frame's centre must lie within 40 pixels of the work area's centre on each axis; the
        // message reports the offset found.
        const QPoint off = m_window->frameGeometry().center() - screen.center();
        QVERIFY2(std::abs(off.x()) <= 40 && std::abs(off.y()) <= 40,
                 qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));
    }

    // Alt and a letter open each menu, F10 the menu bar, Ctrl+1 to Ctrl+4
    // the steps; in each menu every item has its own letter.
    void keysReachMenusAndSteps() {
        // Every menu title and every item needs a '&' letter. Within each menu, items may not
        // share a letter; across the bar, titles may not share one.
        showAndSettle();
        QStringList titles;
        for (QAction* menuAction : m_window->menuBar()->actions()) {
            const QString title = menuAction->text();
            QVERIFY2(!mnemonic(title).isEmpty(), qPrintable(title));
            titles << mnemonic(title);
            QStringList letters;
            for (QAction* a : menuAction->menu()->actions()) {
                if (a->isSeparator()) continue;
                QVERIFY2(!mnemonic(a->text()).isEmpty(), qPrintable(a->text()));
                QVERIFY2(!letters.contains(mnemonic(a->text())), qPrintable(a->text()));
                letters << mnemonic(a->text());
            }
        }
        // If two titles share a letter, removing duplicates leaves fewer letters than there are
        // menus, and the size comparison fails.
        titles.removeDuplicates();
        QCOMPARE(titles.size(), m_window->menuBar()->actions().size());

        QMenu* file = m_window->menuBar()->actions().first()->menu();
        QCOMPARE(plain(m_window->menuBar()->actions().first()->text()), QStringLiteral("File"));
        m_window->activateWindow();
        // Alt+F must open the File menu, which the previous line has confirmed is the first menu
        // on the bar.
        QTest::keyClick(m_window.get(), Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(file->isVisible());
        file->close();
        QTRY_VERIFY(!file->isVisible());
        // F10 activates the menu bar with its first menu highlighted.
        QTest::keyClick(m_window.get(), Qt::Key_F10);
        QTRY_COMPARE(m_window->menuBar()->activeAction(), m_window->menuBar()->actions().first());
        // Escape goes to whichever widget has focus while the bar is active, to leave menu mode.
        // File is then closed if it opened, so later keys reach the window.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_window.get(),
                        Qt::Key_Escape);
        if (file->isVisible()) file->close();

        // The keys are pressed out of order, so each shortcut has to select its own step directly.
        const std::pair<Qt::Key, Step> keys[] = {{Qt::Key_4, Step::Blast},
                                                 {Qt::Key_2, Step::Compose},
                                                 {Qt::Key_3, Step::Target},
                                                 {Qt::Key_1, Step::Contact}};
        for (const auto& [key, step] : keys) {
            QTest::keyClick(m_window.get(), key, Qt::ControlModifier);
            QCOMPARE(m_window->currentStep(), step);
        }
    }

    // A screen reader names every control the keyboard reaches, on each
    // step: the editor, the media list, the search box, the font size and
    // the preview by the names given them, the rest by their labels.
    void everyControlHasAnAccessibleName() {
        // These five controls must carry exactly these accessible names, looked up by object name.
        const std::pair<const char*, const char*> named[] = {
            {"MyMessage", "Press release text"},
            {"MediaList", "Media list: check the journalists and outlets to mail"},
            {"SearchText", "Search text"},
            {"FontSize", "Font size"},
            {"MailPreview", "Preview of the release as mailed"},
        };
        for (const auto& [object, name] : named) {
            QWidget* w = m_window->findChild<QWidget*>(QString::fromLatin1(object));
            QVERIFY2(w, object);
            QCOMPARE(w->accessibleName(), QString::fromLatin1(name));
        }
        // Every other widget that Tab can reach and that is not hidden must be named somewhere. It
        // counts as named by its accessible name or, for a button, by a caption that is not empty
        // once '&' is removed.
        for (QWidget* w : m_window->findChildren<QWidget*>()) {
            if (!(w->focusPolicy() & Qt::TabFocus) || w->isHidden()) continue;
            if (w->window() != m_window.get()) continue;  // a pop-up's own parts
            if (w->inherits("QMenu") || w->inherits("QMenuBar")) continue;
            // Inner parts of a composite control (a combo box's line edit,
            // a spin box's editor) are named through their control.
            if (w->parentWidget() && (w->parentWidget()->inherits("QComboBox") ||
                                      w->parentWidget()->inherits("QAbstractSpinBox")))
                continue;
            const auto* button = qobject_cast<QAbstractButton*>(w);
            const bool speaks = !w->accessibleName().isEmpty() ||
                                (button && !plain(button->text()).isEmpty());
            QVERIFY2(speaks, qPrintable(w->metaObject()->className() + QStringLiteral(" ") +
                                        w->objectName()));
        }
    }

    // The focused Next button shows a ring: it looks different with the
    // focus than without.
    void focusedNextButtonShowsItsFocus() {
        showAndSettle();
        QPushButton* next = m_window->stepPage(Step::Contact)->nextButton();
        m_window->activateWindow();
        QLineEdit* contact = m_window->findChild<QLineEdit*>("Contact");
        contact->setFocus();
        QTRY_VERIFY(contact->hasFocus());
        const QImage without = next->grab().toImage();
        // Focus is given with the keyboard reason, as tabbing to the button would give it. The
        // grab taken with focus must differ from the one taken without.
        next->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(next->hasFocus());
        QVERIFY(next->grab().toImage() != without);
    }

    // Step 4 has one Send button, and it sends (now; "Send later..." asks
    // for a time first).
    void stepFourHasOneSendButton() {
        showAndSettle();
        m_window->action("actionShowBlast")->trigger();
        QStringList sends;
        // Counts the visible buttons whose caption starts with "Send", leaving out test sends and
        // the send-later button. Exactly one may remain, and it must be sendButton.
        for (QPushButton* b : m_window->stepPage(Step::Blast)->findChildren<QPushButton*>())
            if (b->isVisible() && plain(b->text()).startsWith(QStringLiteral("Send")) &&
                !b->text().contains(QStringLiteral("Test")) &&
                b->objectName() != QStringLiteral("sendLaterButton"))
                sends << b->objectName();
        QCOMPARE(sends, QStringList{QStringLiteral("sendButton")});
    }

    // In a wide window the release's lines stop at a readable width (about
    // 80 characters); in a narrow one they wrap at the edge.
    void editorLinesKeepAReadableWidth() {
        showAndSettle();
        m_window->action("actionShowCompose")->trigger();
        auto* editor = m_window->findChild<QTextEdit*>("MyMessage");
        QVERIFY(editor);
        const QFontMetrics metrics(editor->document()->defaultFont());
        // Eighty widths of 'n' in the editor's default font stand for a readable line length.
        const int eighty = metrics.horizontalAdvance(QLatin1Char('n')) * 80;
        // At three times that width, the editor must switch to a fixed pixel wrap of at least 80
        // and under 96 character widths, narrower than its viewport.
        m_window->resize(eighty * 3, 900);
        QTRY_COMPARE(editor->lineWrapMode(), QTextEdit::FixedPixelWidth);
        QVERIFY(editor->lineWrapColumnOrWidth() >= eighty);
        QVERIFY(editor->lineWrapColumnOrWidth() < eighty * 1.2);
        QVERIFY(editor->viewport()->width() > editor->lineWrapColumnOrWidth());
        // Replacing each "ww" in 400 w's gives "w w w ...", 200 one-letter words, a line long
        // enough that the laid-out document must wrap within the fixed width.
        editor->setPlainText(QString(400, QLatin1Char('w')).replace(QStringLiteral("ww"),
                                                                      QStringLiteral("w ")));
        QVERIFY(editor->document()->size().width() <= editor->lineWrapColumnOrWidth() + 1);
        // At the minimum window size, wrapping returns to the widget's own width.
        m_window->resize(m_window->minimumSize());
        QTRY_COMPARE(editor->lineWrapMode(), QTextEdit::WidgetWidth);
    }

    void placementIsKeptBetweenRuns() {
        m_window->show();
        m_window->move(40, 50);
        m_window->resize(700, 600);
        // Closing stores the window's placement, and a rebuilt window reads back the 700x600 size
        // from the settings file.
        m_window->close();
        makeWindow();
        QCOMPARE(m_window->size(), QSize(700, 600));
    }

    void aboutClosesOnAClickOnItsPicture() {
        AboutDialog about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // A left click at this point inside the dialog closes it and leaves the result Accepted.
        QTest::mouseClick(&about, Qt::LeftButton, {}, QPoint(30, 200));
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }
};

// QTEST_MAIN creates the application object and runs every private slot in declaration order, with
// init and cleanup around each.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
