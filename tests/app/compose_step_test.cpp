/*
 * Drives step 2 of the main window through its own widgets, actions and keys: formatting, field
 * insertion, links, lists, pasting and spell checking. It also checks what step 4 then shows and
 * what sending takes. init gives each test a fresh temporary directory, an application state on
 * its own settings file and a new main window, and cleanup drops the window before the state.
 * Modal dialogs and pop-up menus block the test, so helpers answer them from timers set up before
 * the key or call that opens them. mailedParts builds the message the preview would send and has
 * an external parser script report its text parts.
 */
#include "app/compose_step.h"
#include "app/contact_step.h"
#include "app/main_window.h"
#include "app/spell_check_dialog.h"
#include "compose/spell_checker.h"
#include "delivery/delivery_preferences.h"
#include "delivery/mail_message.h"
#include "mailing/blast.h"
#include "media/target_market.h"
#include "shell/application_state.h"
#include "shell/settings_store.h"
#include "test_data.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QFileInfo>
#include <QImage>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTextList>
#include <QMimeData>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTimer>

#include <memory>

using norvale::app::ComposeStep;
using norvale::app::MainWindow;
using norvale::shell::ApplicationState;
using norvale::shell::SettingsStore;

// The step, the body and the actions are always reached through m_window, because one test
// replaces the window midway.
class ComposeStepTest : public QObject {
    Q_OBJECT

private:
    // Each init replaces all three members. cleanup resets the window before the state, and the
    // directory lives on until the next init or the end of the run.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ApplicationState> m_state;
    std::unique_ptr<MainWindow> m_window;

    ComposeStep* step() const { return m_window->composeStep(); }
    QTextEdit* body() const { return step()->body(); }
    // Actions are found by object name, and findChild gives null when no child has that name.
    QAction* action(const char* name) const {
        return step()->findChild<QAction*>(QString::fromLatin1(name));
    }
    // A position set without an anchor clears any selection, so the toolbar then reflects the
    // format at that one position.
    void placeCaret(int position) {
        QTextCursor cursor = body()->textCursor();
        cursor.setPosition(position);
        body()->setTextCursor(cursor);
    }
    // One string per text block of the release preview. The blank lines of the assembled release
    // come back as a single space, as the tests below expect.
    QStringList previewLines() const {
        QStringList lines;
        const QTextDocument* doc = m_window->messagePreview()->document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            lines << b.text();
        return lines;
    }

    // `open`, `text` and `close` with only tags and white space between them.
    static QString withTagsBetween(const QString& open, const QString& text, const QString& close) {
        // Example: with <H1>, Big News and </H1> this matches <H1><b> Big News</b></H1>. The text
        // is escaped, so its characters match literally.
        const QString between = QStringLiteral("(?:<[^>]*>|\\s)*");
        return open + between + QRegularExpression::escape(text) + between + close;
    }

    // Answers the "Insert link" dialog that the next event opens.
    static void answerLinkDialog(const QString& address) {
        // The zero-delay shot fires inside the event loop that the modal dialog starts. A failed
        // QVERIFY there only returns from the lambda.
        QTimer::singleShot(0, [address] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->objectName(), QStringLiteral("InsertLinkDialog"));
            dialog->setTextValue(address);
            dialog->accept();
        });
    }

    // Clicks the item named `item` in the pop-up menu named `menu` once it
    // is shown; a menu item that opens a submenu opens it.
    static void chooseFromPopup(const QString& menu, const QString& item) {
        // A pop-up menu's exec blocks the test, so a parentless timer polling every 20 ms does the
        // clicking from inside that loop. It stops and deletes itself once the named menu is
        // visible.
        auto* timer = new QTimer;
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [timer, menu, item] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!popup || popup->objectName() != menu || !popup->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            QAction* chosen = nullptr;
            // The last matching action wins. Matching a submenu's name lets an entry be chosen by
            // the name of the menu it opens, as the context-menu case does.
            for (QAction* a : popup->actions())
                if (a->objectName() == item || (a->menu() && a->menu()->objectName() == item))
                    chosen = a;
            QVERIFY2(chosen, qPrintable(item));
            // Clicking a submenu entry opens the submenu, which a second poller set up beforehand
            // then answers.
            QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(chosen).center());
        });
        timer->start();
    }

    // Typed keys need an active window and a focused body. Focus arrives through events, hence the
    // retrying QTRY_VERIFY.
    void showComposeWithFocusInBody() {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        m_window->showCompose();
        body()->setFocus();
        QTRY_VERIFY(body()->hasFocus());
    }

    // The text parts of the message the preview makes, as Python's strict
    // e-mail parser reads it: content type -> decoded text.
    QMap<QString, QString> mailedParts() const {
        // The release is rebuilt from the preview document and the subject and wrapped in a
        // message with a fixed sender. It is then written to disk and read by check_mime.py run
        // under python3.
        const auto content = norvale::mailing::releaseContent(
            *m_window->messagePreview()->document(), step()->subject()->text(), true, {});
        norvale::delivery::MessageContent message;
        message.from = "Acme Press <press@acme.test>";
        message.subject = content.subject;
        message.plainText = content.plainText;
        message.html = content.html;
        const norvale::delivery::PreparedMessage prepared(message);
        QFile file(m_dir->filePath("message.eml"));
        if (!file.open(QIODevice::WriteOnly)) return {};
        // The To header goes between the shared header and the body, and the CR LF after it ends
        // the header block.
        file.write(QByteArray::fromStdString(prepared.commonHeader() + "To: desk@news.test\r\n\r\n" +
                                             prepared.body()));
        file.close();
        QProcess python;
        python.start("python3", {QFileInfo(QStringLiteral(__FILE__)).dir().filePath(
                                     "../delivery/check_mime.py"),
                                 file.fileName()});
        // Any failure gives an empty map, which the callers' contains checks then fail: a file
        // that will not open, a run over 60 s, or a defect the parser reports.
        if (!python.waitForFinished(60000)) return {};
        const QJsonObject read = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
        if (!read.value("defects").toArray().isEmpty()) return {};
        QMap<QString, QString> parts;
        // Parts are keyed by content type, so a later part of the same type replaces an earlier
        // one.
        for (const QJsonValue part : read.value("parts").toArray())
            parts[part["type"].toString()] = part["text"].toString();
        return parts;
    }

private slots:
    // Runs before each test, so every test starts with an empty directory, a settings file of its
    // own and a new window.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_state = std::make_unique<ApplicationState>(
            m_dir->path() + "/", std::make_unique<SettingsStore>(m_dir->filePath("settings.ini")));
        m_window = std::make_unique<MainWindow>(*m_state);
    }

    // The window is reset before the state it was constructed from.
    void cleanup() {
        m_window.reset();
        m_state.reset();
    }

    void startsWithTheDefaults() {
        QCOMPARE(step()->streamMode(), norvale::compose::StreamMode::RichText);
        QCOMPARE(step()->dateChoice(), norvale::compose::ReleaseDateChoice::Immediate);
        QCOMPARE(step()->releaseDate()->date(), QDate::currentDate());
        QVERIFY(step()->wrapText());
        // There are 17 colour entries, the last being Automatic, which the colour test shows
        // clears the colour.
        QCOMPARE(step()->colourMenu()->actions().size(), 17);
        QCOMPARE(step()->colourMenu()->actions().last()->text(), QStringLiteral("Automatic"));
        QCOMPARE(step()->subject()->placeholderText(),
                 QStringLiteral("< Type your e-mail subject here >"));
    }

    void toolbarFollowsTheCaretWithoutChangingTheText() {
        QTextCursor cursor(body()->document());
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cursor.insertText("plain ");
        cursor.insertText("strong", bold);
        const QString before = body()->toPlainText();
        // The body reads plain at 0-5, then strong at 6-11. At 9 the caret follows the bold r, and
        // at 2 a plain character. Moving the caret changes neither the text nor the first
        // fragment's format.
        placeCaret(9);
        QVERIFY(action("BoldBtn")->isChecked());
        placeCaret(2);
        QVERIFY(!action("BoldBtn")->isChecked());
        QCOMPARE(body()->toPlainText(), before);
        QCOMPARE(body()->document()->begin().begin().fragment().charFormat().fontWeight(),
                 QFont::Normal);
    }

    void boldWithoutSelectionAppliesToTheWordAtTheCaret() {
        body()->setPlainText("one two three");
        // Position 5 lies inside two, which spans 4 to 7. With no selection the whole word turns
        // bold and the fragments around it stay normal.
        placeCaret(5);
        action("BoldBtn")->trigger();
        const QTextBlock block = body()->document()->begin();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const bool bold = f.charFormat().fontWeight() == QFont::Bold;
            QCOMPARE(bold, f.text() == "two");
        }
    }

    // Alt+I opens "Insert field"; the field chosen is typed at the caret as
    // one run in the format typed there. The body's context menu has it too.
    void insertFieldTypesTheReferenceAtTheCaret() {
        showComposeWithFocusInBody();
        const auto* button = step()->findChild<QToolButton*>("InsertFieldBtn");
        QVERIFY(button);
        QCOMPARE(button->accessibleName(), QStringLiteral("Insert field"));
        QStringList names;
        for (QAction* a : step()->fieldMenu()->actions())
            if (!a->isSeparator()) names << a->text().section(u'\t', 0, 0);
        QCOMPARE(names, (QStringList{"First name", "Last name", "Full name", "Title", "Outlet",
                                     "City", "State", "Country", "My name", "My company",
                                     "My e-mail", "My phone", "My web site"}));

        QTest::keyClicks(body(), "Dear ,");
        // Left puts the caret between the blank and the comma, at 5. The bold current format is
        // the one the inserted reference must take.
        QTest::keyClick(body(), Qt::Key_Left);
        QTextCharFormat bold = body()->currentCharFormat();
        bold.setFontWeight(QFont::Bold);
        body()->setCurrentCharFormat(bold);
        // The poller is set before Alt+I, because the menu that key opens blocks until an item is
        // clicked.
        chooseFromPopup("InsertFieldMenu", "FieldFirstName");
        QTest::keyClick(body(), Qt::Key_I, Qt::AltModifier);
        QTRY_COMPARE(body()->toPlainText(), QStringLiteral("Dear {FirstName},"));
        QStringList boldRuns;
        for (auto it = body()->document()->begin().begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().fontWeight() == QFont::Bold)
                boldRuns << it.fragment().text();
        QCOMPARE(boldRuns, QStringList{"{FirstName}"});
        // 5 plus the 11 characters of {FirstName} gives 16: the caret ends just after the inserted
        // run.
        QCOMPARE(body()->textCursor().position(), 16);
        QTRY_VERIFY(body()->hasFocus());

        // In a plain-text release too, from the context menu.
        step()->findChild<QRadioButton*>("TextFormat")->click();
        // Plain-text mode hides the toolbar and its field button, so the context menu is the way
        // in.
        QVERIFY(!button->isVisible());
        QTest::keyClick(body(), Qt::Key_End, Qt::ControlModifier);
        // Two pollers: the first clicks the entry of the edit menu that opens the field menu, and
        // the second picks Outlet from that submenu.
        chooseFromPopup("EditPopupMenu", "InsertFieldMenu");
        chooseFromPopup("InsertFieldMenu", "FieldOutlet");
        step()->showEditMenu(body()->mapToGlobal(QPoint(10, 10)), std::nullopt);
        QCOMPARE(body()->toPlainText(), QStringLiteral("Dear {FirstName},{Outlet}"));
    }

    void colourMenuMarksOnlyATableColour() {
        body()->setPlainText("word");
        QTextCursor all(body()->document());
        all.select(QTextCursor::Document);
        QTextCharFormat odd;
        odd.setForeground(QColor(1, 2, 3));
        all.mergeCharFormat(odd);
        placeCaret(2);
        // aboutToShow is invoked directly, so the menu marks its entries without being shown.
        // Colour (1, 2, 3) matches no entry, so none may be checked.
        QMetaObject::invokeMethod(step()->colourMenu(), "aboutToShow");
        for (QAction* item : step()->colourMenu()->actions())
            QVERIFY2(!item->isChecked(), qPrintable(item->text()));

        // Entry 9 is Red. Once triggered, the menu marks it and the current format carries pure
        // red.
        QAction* red = step()->colourMenu()->actions().at(9);
        QCOMPARE(red->text(), QStringLiteral("Red"));
        red->trigger();
        QMetaObject::invokeMethod(step()->colourMenu(), "aboutToShow");
        QVERIFY(red->isChecked());
        QCOMPARE(body()->currentCharFormat().foreground().color(), QColor(255, 0, 0));

        QAction* automatic = step()->colourMenu()->actions().last();
        automatic->trigger();
        QVERIFY(body()->currentCharFormat().foreground().style() == Qt::NoBrush);
        // Automatic leaves no brush, and the body stream then holds no colour control word.
        QVERIFY(!QByteArray::fromStdString(step()->bodyStream()).contains("\\cf"));
    }

    void alignmentButtonsSetTheParagraph() {
        body()->setPlainText("para");
        placeCaret(1);
        action("CenterBtn")->trigger();
        // The mask keeps only the horizontal bits, since the alignment may also hold vertical
        // flags.
        QCOMPARE(body()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QVERIFY(QByteArray::fromStdString(step()->bodyStream()).contains("\\qc"));
        action("RightBtn")->trigger();
        QCOMPARE(body()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    }

    void plainTextHidesTheToolbarAndCopiesDropFormatting() {
        m_window->show();
        QTextCursor cursor(body()->document());
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cursor.insertText("Loud", bold);
        // Switching to plain text hides the format bar. On screen the run stays bold, but the
        // stream is the bare text and step 4 shows it without the weight.
        step()->findChild<QRadioButton*>("TextFormat")->click();
        QVERIFY(!step()->formatBar()->isVisibleTo(step()));
        // What is on screen keeps its format; every copy is plain text.
        QCOMPARE(body()->document()->begin().begin().fragment().charFormat().fontWeight(),
                 QFont::Bold);
        QCOMPARE(step()->bodyStream(), std::string("Loud"));
        m_window->showBlast();
        // The line is found by its text, not a fixed row, because the assembled release puts other
        // lines before the body.
        const int row = static_cast<int>(previewLines().indexOf("Loud"));
        QVERIFY(row >= 0);
        const QTextBlock loud = m_window->messagePreview()->document()->findBlockByNumber(row);
        QVERIFY(loud.begin().fragment().charFormat().fontWeight() != QFont::Bold);
        step()->findChild<QRadioButton*>("HTMLFormat")->click();
        QVERIFY(step()->formatBar()->isVisibleTo(step()));
    }

    void showingStepFourAssemblesTheRelease() {
        // As at start-up: the stored preferences, here those of a new user.
        QVERIFY(norvale::delivery::loadPreferences(m_state->settings(), m_window->preferences()));
        m_window->contactStep()->edit("Company")->setText("Acme");
        step()->headline()->setText("Big News");
        body()->setPlainText("Body");
        m_window->showBlast();
        const QStringList lines = previewLines();
        // The assembled release comes in order: release line, contact block with the step 1
        // company, headline and body, separated by lines holding one blank.
        QCOMPARE(lines.mid(0, 7), (QStringList{"FOR IMMEDIATE RELEASE", " ", "CONTACT INFO:",
                                              "Acme", " ", "Big News", " "}));
        // Checked first so that at(9) below cannot run past the list.
        QVERIFY(lines.size() > 9);
        QCOMPARE(lines.at(7), QStringLiteral("Body"));
        // The removal notice of new preferences follows.
        QCOMPARE(lines.at(8), QStringLiteral(" "));
        QCOMPARE(lines.at(9), QStringLiteral("REMOVE INFORMATION:"));
    }

    void stepFourShowsTheReleaseAsMailed() {
        // The body gets a red run, a line separator inside the block, a character beyond the
        // 16-bit range and a run in a serif face.
        QTextCursor cursor(body()->document());
        QTextCharFormat red;
        red.setForeground(QColor(255, 0, 0));
        QTextCharFormat serif;
        serif.setFontFamilies({QStringLiteral("DejaVu Serif")});
        cursor.insertText("We ");
        cursor.insertText("launch", red);
        cursor.insertText(QStringLiteral(" today") + QChar(QChar::LineSeparator) +
                          QString::fromUtf8("second half \xf0\x9f\x98\x80 "),
                          QTextCharFormat());
        cursor.insertText("set in serif", serif);
        m_window->showBlast();
        const auto* mail = m_window->findChild<QTextBrowser*>("MailPreview");
        QVERIFY(mail);
        // On step 4 the mail preview is shown and the release preview is hidden.
        QVERIFY(mail->isVisibleTo(m_window.get()));
        QVERIFY(!m_window->messagePreview()->isVisibleTo(m_window.get()));
        const QString shown = mail->document()->toRawText();
        // The line separator and the wide character reach the mail preview unchanged.
        QVERIFY2(shown.contains(QStringLiteral("today") + QChar(QChar::LineSeparator) +
                                QString::fromUtf8("second half \xf0\x9f\x98\x80")),
                 qPrintable(shown));
        QStringList coloured;
        QString serifText;
        for (QTextBlock b = mail->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                if (f.foreground().style() != Qt::NoBrush) coloured << it.fragment().text();
                // Runs whose first family is the web-safe serif name are collected; coloured runs
                // are those with any brush at all.
                if (f.fontFamilies().toStringList().value(0) == "Times New Roman")
                    serifText += it.fragment().text();
            }
        // The colour ends where it ended in the editor; the face arrives as
        // its web-safe family.
        QCOMPARE(coloured, QStringList{"launch"});
        // (The paragraph's closing line break may carry its face.)
        QCOMPARE(serifText.trimmed(), QStringLiteral("set in serif"));

        // A plain-text release is shown as its plain text.
        step()->findChild<QRadioButton*>("TextFormat")->click();
        m_window->showBlast();
        // In plain text the line separator becomes a newline and the wide character a question
        // mark, and no run keeps a colour.
        QVERIFY(mail->document()->toPlainText().contains("We launch today\nsecond half ? set in serif"));
        for (QTextBlock b = mail->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                QCOMPARE(it.fragment().charFormat().foreground().style(), Qt::NoBrush);
    }

    // "Preview as:" shows the mail filled for one of the chosen recipients,
    // formatting kept, or with its fields as written; the release that
    // sending takes stays as written whatever is shown.
    void stepFourPreviewsTheReleaseAsAChosenRecipient() {
        // The tables are written while no window exists, and a new window is built afterwards.
        // dataFileChange makes it read the data file.
        m_window.reset();
        norvale::app::testing::writeTables(m_dir->path());
        m_window = std::make_unique<MainWindow>(*m_state);
        m_window->dataFileChange();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // The step 1 contact name is the value that {MyName} gets.
        m_window->contactStep()->edit("Contact")->setText("Jane Press");
        QTextCursor cursor(body()->document());
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cursor.insertText("Dear ");
        cursor.insertText("{FirstName|there}", bold);
        cursor.insertText(", from {MyName} to {Outlet}", QTextCharFormat());
        // Clicking row 0 chooses the three station records that the preview list then offers.
        m_window->targetMarket().model().click(0);  // the three stations
        m_window->showBlast();

        auto* previewAs = m_window->findChild<QComboBox*>("PreviewAs");
        const auto* mail = m_window->findChild<QTextBrowser*>("MailPreview");
        QVERIFY(previewAs && mail);
        QCOMPARE(previewAs->accessibleName(), QStringLiteral("Preview as"));
        QStringList choices;
        for (int i = 0; i < previewAs->count(); ++i)
            choices << previewAs->itemText(i);
        // Fields as written comes first, then one entry per recipient as first name and outlet.
        // Each entry's tooltip is that recipient's address, so entry 2, the second station, shows
        // ann1.
        QCOMPARE(choices, (QStringList{"Fields as written", "Ann, Station Alpha",
                                       "Ann, Station Beta", "Ann, Station Gamma"}));
        QCOMPARE(previewAs->itemData(2, Qt::ToolTipRole).toString(),
                 QStringLiteral("ann1@example.test"));
        // With fields as written, the references show untouched, fallback included.
        QVERIFY(mail->toPlainText().contains("Dear {FirstName|there}, from {MyName} to {Outlet}"));

        // Alt+V reaches the list; a recipient is picked from it.
        QTest::keyClick(m_window.get(), Qt::Key_V, Qt::AltModifier);
        QTRY_VERIFY(previewAs->hasFocus());
        // Two Down presses move the choice from entry 0 to entry 2.
        QTest::keyClick(previewAs, Qt::Key_Down);
        QTest::keyClick(previewAs, Qt::Key_Down);
        QCOMPARE(previewAs->currentText(), QStringLiteral("Ann, Station Beta"));
        // Ann is not empty, so {FirstName|there} takes it rather than the fallback. {MyName}
        // becomes the contact name and {Outlet} the station.
        QVERIFY2(mail->toPlainText().contains("Dear Ann, from Jane Press to Station Beta"),
                 qPrintable(mail->toPlainText()));
        QStringList boldRuns;
        for (QTextBlock b = mail->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().fontWeight() >= QFont::DemiBold)
                    boldRuns << it.fragment().text().trimmed();
        QVERIFY2(boldRuns.contains("Ann"), qPrintable(boldRuns.join('|')));

        // What sending takes is the release as written.
        QVERIFY(m_window->messagePreview()->toPlainText().contains("Dear {FirstName|there},"));
        // The content built for sending from the release preview keeps the references in both the
        // HTML and the plain text.
        const auto content = norvale::mailing::releaseContent(
            *m_window->messagePreview()->document(), "News", true,
            m_window->contactStep()->contact());
        QVERIFY(QString::fromStdString(*content.html).contains("{FirstName|there}"));
        QVERIFY(QString::fromStdString(content.plainText).contains("{MyName}"));

        // The choice outlasts a visit to step 2 while the recipient is chosen.
        m_window->showCompose();
        m_window->showBlast();
        QCOMPARE(previewAs->currentText(), QStringLiteral("Ann, Station Beta"));
        QVERIFY(mail->toPlainText().contains("Dear Ann,"));

        // Home goes back to entry 0, the release as written.
        QTest::keyClick(previewAs, Qt::Key_Home);
        QCOMPARE(previewAs->currentText(), QStringLiteral("Fields as written"));
        QVERIFY(mail->toPlainText().contains("Dear {FirstName|there}, from {MyName}"));

        // Without a chosen record there is only the release as written.
        m_window->targetMarket().model().click(0);
        m_window->showBlast();
        QCOMPARE(previewAs->count(), 1);
    }

    void scratchCopyFollowsTheBody() {
        body()->setPlainText("first");
        QCOMPARE(m_window->scratchCopy().toPlainText(), QStringLiteral("first"));
        // append starts a new paragraph, which the plain text gives as a newline.
        body()->append("second");
        QCOMPARE(m_window->scratchCopy().toPlainText(), QStringLiteral("first\nsecond"));
    }

    void enterInSubjectMovesOnToHeadline() {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->showCompose();
        // Showing the step puts focus in the subject, and Return there moves it to the headline.
        QTRY_VERIFY(step()->subject()->hasFocus());
        QTest::keyClick(step()->subject(), Qt::Key_Return);
        QVERIFY(step()->headline()->hasFocus());
    }

    void wrapButtonSwitchesBodyAndPreview() {
        // Wrapping starts on, so the first trigger turns it off in both the body and the release
        // preview. The second trigger turns the body back to wrapping at the widget width.
        action("WrapYes")->trigger();
        QCOMPARE(body()->lineWrapMode(), QTextEdit::NoWrap);
        QCOMPARE(m_window->messagePreview()->lineWrapMode(), QTextEdit::NoWrap);
        action("WrapYes")->trigger();
        QCOMPARE(body()->lineWrapMode(), QTextEdit::WidgetWidth);
    }

    void pastedPicturesAreLeftOutWithANotice() {
        m_window->show();
        const QString notice =
            QStringLiteral("Pictures are not sent with a release, so the picture was left out.");
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // Each row pastes into ab with the caret between a and b. refused says whether the picture
        // notice must be showing afterwards.
        struct Paste {
            const char* name;
            bool plainTextMode;
            QString html;
            QString text;
            bool image;
            QString want;  // the body after pasting into "ab" between a and b
            bool refused;
        };
        // A picture alone inserts nothing, and HTML with an img tag inserts only its text and is
        // refused. In plain-text mode the text is taken and no notice appears. Text alone goes in
        // with no notice.
        const Paste pastes[] = {
            {"picture alone", false, {}, {}, true, "ab", true},
            {"picture alone, plain-text mode", true, {}, {}, true, "ab", true},
            {"text with a picture", false, "x<img src=\"picture.png\">y", "xy", false, "axyb", true},
            {"picture with its markup", false, "<img src=\"picture.png\">", {}, true, "ab", true},
            {"text and a picture, plain-text mode", true, "x<img src=\"picture.png\">y", "xy",
             true, "axyb", false},
            {"text alone", false, "<b>x</b>y", "xy", false, "axyb", false},
        };
        for (const Paste& paste : pastes) {
            step()->findChild<QRadioButton*>(paste.plainTextMode ? "TextFormat" : "HTMLFormat")
                ->click();
            body()->setPlainText("ab");
            placeCaret(1);
            auto* data = new QMimeData;
            if (!paste.html.isEmpty()) data->setHtml(paste.html);
            if (!paste.text.isEmpty()) data->setText(paste.text);
            if (paste.image) data->setImageData(picture);
            // The clipboard takes ownership of the mime data, so it is not deleted here.
            QGuiApplication::clipboard()->setMimeData(data);
            // Another tip first, so that a notice left from an earlier paste
            // cannot count.
            QToolTip::showText(QPoint(), QStringLiteral("earlier"), body());
            body()->paste();
            QCOMPARE(body()->toPlainText(), paste.want);
            // An image left in the document would show as the object replacement character in its
            // plain text.
            QVERIFY2(!body()->toPlainText().contains(QChar::ObjectReplacementCharacter), paste.name);
            QCOMPARE(QToolTip::text() == notice, paste.refused);
            // The paste is one step to undo, the picture's removal with it.
            body()->undo();
            QCOMPARE(body()->toPlainText(), QStringLiteral("ab"));
        }
    }

    void keysFormatTheSelection() {
        showComposeWithFocusInBody();
        body()->setPlainText("one two three");
        QTextCursor two = body()->textCursor();
        two.setPosition(4);
        two.setPosition(7, QTextCursor::KeepAnchor);
        // The selection covers two, positions 4 to 7, and formatOfTwo reads the format at 5,
        // inside it.
        body()->setTextCursor(two);
        const auto formatOfTwo = [this] {
            QTextCursor at(body()->document());
            at.setPosition(5);
            return at.charFormat();
        };
        QTest::keyClick(body(), Qt::Key_B, Qt::ControlModifier);
        QTest::keyClick(body(), Qt::Key_I, Qt::ControlModifier);
        QTest::keyClick(body(), Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(formatOfTwo().fontWeight(), QFont::Bold);
        QVERIFY(formatOfTwo().fontItalic());
        QVERIFY(formatOfTwo().fontUnderline());
        QVERIFY(action("BoldBtn")->isChecked());
        // Ctrl+B again turns only bold off; italic and the text stay.
        QTest::keyClick(body(), Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(formatOfTwo().fontWeight(), QFont::Normal);
        QVERIFY(formatOfTwo().fontItalic());
        QCOMPARE(body()->toPlainText(), QStringLiteral("one two three"));
        // The words around the selection are left as they were.
        QTextCursor one(body()->document());
        // Position 1 reads the format of the o in one, outside the selection.
        one.setPosition(1);
        QVERIFY(!one.charFormat().fontItalic());
    }

    void typedMarksAndTheListButtonsStartLists() {
        showComposeWithFocusInBody();
        struct Case {
            const char* typed;
            int style;  // 0: no list
            const char* text;
        };
        // Only * or 1. followed by a blank at the start of the line starts a list, and the mark
        // itself is dropped. A mark later in the line, 2., or a mark with no blank stays as typed.
        const Case cases[] = {
            {"* first", QTextListFormat::ListDisc, "first"},
            {"1. first", QTextListFormat::ListDecimal, "first"},
            {"a * first", 0, "a * first"},
            {"2. first", 0, "2. first"},
            {"*first", 0, "*first"},
        };
        for (const Case& c : cases) {
            body()->clear();
            QTest::keyClicks(body(), QString::fromLatin1(c.typed));
            const QTextBlock block = body()->document()->begin();
            QCOMPARE(block.text(), QString::fromLatin1(c.text));
            QCOMPARE(block.textList() ? int(block.textList()->format().style()) : 0, c.style);
            if (c.style != 0) {
                // The next line goes on with the list.
                QTest::keyClick(body(), Qt::Key_Return);
                QTest::keyClicks(body(), "second");
                QCOMPARE(body()->document()->lastBlock().textList(), block.textList());
                // Enter on an empty item ends the list.
                QTest::keyClick(body(), Qt::Key_Return);
                QTest::keyClick(body(), Qt::Key_Return);
                QTest::keyClicks(body(), "after");
                QCOMPARE(body()->document()->blockCount(), 3);
                QVERIFY(!body()->document()->lastBlock().textList());
            }
        }

        body()->setPlainText("plain");
        // The bullet button makes a list and the numbered button switches its style. Pressing the
        // numbered button again removes the list and leaves the text as it was.
        action("BulletListBtn")->trigger();
        QVERIFY(body()->document()->begin().textList());
        QVERIFY(action("BulletListBtn")->isChecked());
        action("NumberedListBtn")->trigger();
        QCOMPARE(body()->document()->begin().textList()->format().style(),
                 QTextListFormat::ListDecimal);
        action("NumberedListBtn")->trigger();
        QVERIFY(!body()->document()->begin().textList());
        QVERIFY(!action("NumberedListBtn")->isChecked());
        QCOMPARE(body()->toPlainText(), QStringLiteral("plain"));
    }

    void linksHeadlineAndListsArriveInTheMail() {
        QVERIFY(norvale::delivery::loadPreferences(m_state->settings(), m_window->preferences()));
        showComposeWithFocusInBody();
        step()->subject()->setText("News");
        step()->headline()->setText("Big News");
        QTest::keyClicks(body(), "Read the press kit or www.example.org/kit now.");
        // Ctrl+K on a selection makes it a link.
        QTextCursor kit = body()->textCursor();
        // Positions 9 to 18 select press kit. The dialog is answered first because Ctrl+K opens it
        // modally.
        kit.setPosition(9);
        kit.setPosition(18, QTextCursor::KeepAnchor);
        body()->setTextCursor(kit);
        answerLinkDialog("https://example.com/press");
        QTest::keyClick(body(), Qt::Key_K, Qt::ControlModifier);
        // The offscreen platform hands the activation back to no one.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // Ctrl+K with nothing selected inserts the address as a link.
        QTest::keyClick(body(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(body(), " Mail ");
        answerLinkDialog("desk@example.com");
        // With nothing selected, the typed address is inserted as the link text, and its target
        // gets mailto:.
        QTest::keyClick(body(), Qt::Key_K, Qt::ControlModifier);
        QTest::keyClicks(body(), " today.");
        QTest::keyClick(body(), Qt::Key_Return);
        QTest::keyClicks(body(), "* one");
        QTest::keyClick(body(), Qt::Key_Return);
        QTest::keyClicks(body(), "two");
        QCOMPARE(body()->document()->lastBlock().text(), QStringLiteral("two"));
        // The typed * made one and two a bullet list, and the bare www address is turned into a
        // link as well.
        m_window->showBlast();

        // The preview shows the links as links.
        auto* shown = m_window->findChild<QTextBrowser*>("MailPreview");
        QVERIFY(shown);
        QStringList targets;
        for (QTextBlock b = shown->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor() &&
                    !targets.contains(it.fragment().charFormat().anchorHref()))
                    targets << it.fragment().charFormat().anchorHref();
        QCOMPARE(targets, (QStringList{"https://example.com/press", "http://www.example.org/kit",
                                       "mailto:desk@example.com"}));

        const QMap<QString, QString> parts = mailedParts();
        QVERIFY2(parts.contains("text/plain") && parts.contains("text/html"),
                 qPrintable(QStringList(parts.keys()).join(", ")));
        const QString text = parts["text/plain"];
        // In the plain part a link shows its target in brackets after its text, bare addresses
        // stay as typed, and list items start with * and a blank.
        QVERIFY2(text.contains("Read the press kit (https://example.com/press) or "
                               "www.example.org/kit now. Mail desk@example.com today.\n"),
                 qPrintable(text));
        QVERIFY2(text.contains("\n* one\n* two\n"), qPrintable(text));
        const QString html = parts["text/html"];
        for (const char* anchor : {"<a href=\"https://example.com/press\">press kit</a>",
                                   "<a href=\"http://www.example.org/kit\">www.example.org/kit</a>",
                                   "<a href=\"mailto:desk@example.com\">desk@example.com</a>"})
            QVERIFY2(html.contains(QString::fromLatin1(anchor)), qPrintable(html));
        // The headline arrives as an H1 and the items as LI elements in one UL, with tags and
        // white space allowed between them.
        QVERIFY2(html.contains(QRegularExpression(withTagsBetween("<H1>", "Big News", "</H1>"))), qPrintable(html));
        QVERIFY2(html.contains(QRegularExpression("<UL>\\s*" + withTagsBetween("<LI>", "one", "</LI>") + "\\s*" +
                                                 withTagsBetween("<LI>", "two", "</LI>") + "\\s*</UL>")),
                 qPrintable(html));

        // The link is kept in the project's stream and comes back.
        const std::string stream = step()->bodyStream();
        // The stream keeps the link as a HYPERLINK field with its target.
        QVERIFY(QByteArray::fromStdString(stream).contains("HYPERLINK \"https://example.com/press\""));
    }

    void spellCheckSkipsAddressesAndChecksSubjectAndHeadline() {
        // The words.txt path in the test directory is the checker's second argument; the add test
        // shows an added word is then accepted.
        norvale::compose::SpellChecker checker(norvale::compose::SpellChecker::defaultDictionary(),
                                               m_dir->filePath("words.txt"));
        QVERIFY(checker.isAvailable());
        step()->subject()->setText("News for Todya");
        step()->headline()->setText("Acme lanches 3D kit");
        body()->setPlainText("See https://www.exmaple.com/presskt, teh kit at www.exmaple.org "
                             "and mail presss@exmaple.com.");
        norvale::app::SpellCheckDialog dialog(*body(), checker);
        QVERIFY(dialog.start());
        // changeTo picks the suggestion with exactly that text and applies it; a failed check
        // returns only from the lambda.
        const auto changeTo = [&](const char* word) {
            const auto items = dialog.suggestions()->findItems(word, Qt::MatchExactly);
            QVERIFY2(!items.isEmpty(), word);
            dialog.suggestions()->setCurrentItem(items.first());
            dialog.change();
        };
        // The walk goes through subject, headline and body, passing over 3D and every word inside
        // the web and mail addresses.
        QCOMPARE(dialog.currentWord(), QStringLiteral("Todya"));
        changeTo("Today");
        QCOMPARE(dialog.currentWord(), QStringLiteral("lanches"));
        changeTo("launches");
        QCOMPARE(dialog.currentWord(), QStringLiteral("teh"));
        changeTo("the");
        // Nothing in the addresses was offered; the walk is done.
        QVERIFY(dialog.currentWord().isEmpty());
        QCOMPARE(step()->subject()->text(), QStringLiteral("News for Today"));
        QCOMPARE(step()->headline()->text(), QStringLiteral("Acme launches 3D kit"));
        QCOMPARE(body()->toPlainText(),
                 QStringLiteral("See https://www.exmaple.com/presskt, the kit at www.exmaple.org "
                                "and mail presss@exmaple.com."));
    }

    void spellChangeTouchesOnlyTheWord() {
        norvale::compose::SpellChecker checker(norvale::compose::SpellChecker::defaultDictionary(),
                                               m_dir->filePath("words.txt"));
        body()->setPlainText("teh https://example.com/teh");
        norvale::app::SpellCheckDialog dialog(*body(), checker);
        QVERIFY(dialog.start());
        QCOMPARE(dialog.currentWord(), QStringLiteral("teh"));
        // The text moved while the dialog was open: the change does not
        // write over what now stands there.
        QTextCursor front(body()->document());
        front.insertText("Oh ");
        dialog.suggestions()->setCurrentItem(
            dialog.suggestions()->findItems("the", Qt::MatchExactly).first());
        dialog.change();
        QCOMPARE(body()->toPlainText(), QStringLiteral("Oh teh https://example.com/teh"));
        // The context menu offers nothing for a word inside an address.
        QTimer::singleShot(0, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            QCOMPARE(menu->actions().first()->objectName(), QStringLiteral("CutItm"));
            menu->close();
        });
        // Position 25 lies inside the address, and a menu whose first entry is CutItm has no
        // suggestions above it.
        step()->showEditMenu(QPoint(0, 0), 25);
    }

    void spellCheckDialogChangesAndAdds() {
        norvale::compose::SpellChecker checker(norvale::compose::SpellChecker::defaultDictionary(),
                                               m_dir->filePath("words.txt"));
        QVERIFY(checker.isAvailable());
        body()->setPlainText("We saw teh news from Zorbly.");
        norvale::app::SpellCheckDialog dialog(*body(), checker);
        QVERIFY(dialog.start());
        QCOMPARE(dialog.currentWord(), QStringLiteral("teh"));
        QVERIFY(!dialog.suggestions()->findItems("the", Qt::MatchExactly).isEmpty());
        dialog.suggestions()->setCurrentItem(dialog.suggestions()->findItems("the", Qt::MatchExactly).first());
        // After the change the next unknown word is Zorbly, and add puts it into the checker, so
        // isCorrect accepts it afterwards.
        dialog.change();
        QCOMPARE(dialog.currentWord(), QStringLiteral("Zorbly"));
        dialog.add();
        QVERIFY(dialog.currentWord().isEmpty());
        QCOMPARE(body()->toPlainText(), QStringLiteral("We saw the news from Zorbly."));
        QVERIFY(checker.isCorrect("Zorbly"));
    }
};

// Creates the application and runs the slots, with init and cleanup around each.
QTEST_MAIN(ComposeStepTest)
#include "compose_step_test.moc"
