#include "app/compose_step.h"
#include "app/contact_step.h"
#include "app/main_window.h"
#include "app/spell_check_dialog.h"
#include "compose/spell_checker.h"
#include "delivery/delivery_preferences.h"
#include "shell/application_state.h"
#include "shell/settings_store.h"

#include <QAction>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QTimer>

#include <memory>

using norvale::app::ComposeStep;
using norvale::app::MainWindow;
using norvale::shell::ApplicationState;
using norvale::shell::SettingsStore;

class ComposeStepTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ApplicationState> m_state;
    std::unique_ptr<MainWindow> m_window;

    ComposeStep* step() const { return m_window->composeStep(); }
    QTextEdit* body() const { return step()->body(); }
    QAction* action(const char* name) const {
        return step()->findChild<QAction*>(QString::fromLatin1(name));
    }
    void placeCaret(int position) {
        QTextCursor cursor = body()->textCursor();
        cursor.setPosition(position);
        body()->setTextCursor(cursor);
    }
    QStringList previewLines() const {
        QStringList lines;
        const QTextDocument* doc = m_window->messagePreview()->document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            lines << b.text();
        return lines;
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_state = std::make_unique<ApplicationState>(
            m_dir->path() + "/", std::make_unique<SettingsStore>(m_dir->filePath("settings.ini")));
        m_window = std::make_unique<MainWindow>(*m_state);
    }

    void cleanup() {
        m_window.reset();
        m_state.reset();
    }

    void startsWithTheDefaults() {
        QCOMPARE(step()->streamMode(), norvale::compose::StreamMode::RichText);
        QCOMPARE(step()->dateChoice(), norvale::compose::ReleaseDateChoice::Immediate);
        QCOMPARE(step()->releaseDate()->date(), QDate::currentDate());
        QVERIFY(step()->wrapText());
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
        placeCaret(5);
        action("BoldBtn")->trigger();
        const QTextBlock block = body()->document()->begin();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const bool bold = f.charFormat().fontWeight() == QFont::Bold;
            QCOMPARE(bold, f.text() == "two");
        }
    }

    void colourMenuMarksOnlyATableColour() {
        body()->setPlainText("word");
        QTextCursor all(body()->document());
        all.select(QTextCursor::Document);
        QTextCharFormat odd;
        odd.setForeground(QColor(1, 2, 3));
        all.mergeCharFormat(odd);
        placeCaret(2);
        QMetaObject::invokeMethod(step()->colourMenu(), "aboutToShow");
        for (QAction* item : step()->colourMenu()->actions())
            QVERIFY2(!item->isChecked(), qPrintable(item->text()));

        QAction* red = step()->colourMenu()->actions().at(9);
        QCOMPARE(red->text(), QStringLiteral("Red"));
        red->trigger();
        QMetaObject::invokeMethod(step()->colourMenu(), "aboutToShow");
        QVERIFY(red->isChecked());
        QCOMPARE(body()->currentCharFormat().foreground().color(), QColor(255, 0, 0));

        QAction* automatic = step()->colourMenu()->actions().last();
        automatic->trigger();
        QVERIFY(body()->currentCharFormat().foreground().style() == Qt::NoBrush);
        QVERIFY(!QByteArray::fromStdString(step()->bodyStream()).contains("\\cf"));
    }

    void alignmentButtonsSetTheParagraph() {
        body()->setPlainText("para");
        placeCaret(1);
        action("CenterBtn")->trigger();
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
        step()->findChild<QRadioButton*>("TextFormat")->click();
        QVERIFY(!step()->formatBar()->isVisibleTo(step()));
        // What is on screen keeps its format; every copy is plain text.
        QCOMPARE(body()->document()->begin().begin().fragment().charFormat().fontWeight(),
                 QFont::Bold);
        QCOMPARE(step()->bodyStream(), std::string("Loud"));
        m_window->showBlast();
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
        QCOMPARE(lines.mid(0, 7), (QStringList{"FOR IMMEDIATE RELEASE", " ", "CONTACT INFO:",
                                              "Acme", " ", "Big News", " "}));
        QVERIFY(lines.size() > 9);
        QCOMPARE(lines.at(7), QStringLiteral("Body"));
        // The removal notice of new preferences follows.
        QCOMPARE(lines.at(8), QStringLiteral(" "));
        QCOMPARE(lines.at(9), QStringLiteral("REMOVE INFORMATION:"));
    }

    void scratchCopyFollowsTheBody() {
        body()->setPlainText("first");
        QCOMPARE(m_window->scratchCopy().toPlainText(), QStringLiteral("first"));
        body()->append("second");
        QCOMPARE(m_window->scratchCopy().toPlainText(), QStringLiteral("first\nsecond"));
    }

    void enterInSubjectMovesOnToHeadline() {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->showCompose();
        QTRY_VERIFY(step()->subject()->hasFocus());
        QTest::keyClick(step()->subject(), Qt::Key_Return);
        QVERIFY(step()->headline()->hasFocus());
    }

    void wrapButtonSwitchesBodyAndPreview() {
        action("WrapYes")->trigger();
        QCOMPARE(body()->lineWrapMode(), QTextEdit::NoWrap);
        QCOMPARE(m_window->messagePreview()->lineWrapMode(), QTextEdit::NoWrap);
        action("WrapYes")->trigger();
        QCOMPARE(body()->lineWrapMode(), QTextEdit::WidgetWidth);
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
        dialog.change();
        QCOMPARE(dialog.currentWord(), QStringLiteral("Zorbly"));
        dialog.add();
        QVERIFY(dialog.currentWord().isEmpty());
        QCOMPARE(body()->toPlainText(), QStringLiteral("We saw the news from Zorbly."));
        QVERIFY(checker.isCorrect("Zorbly"));
    }
};

QTEST_MAIN(ComposeStepTest)
#include "compose_step_test.moc"
