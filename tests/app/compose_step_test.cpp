#include "app/compose_step.h"
#include "app/contact_step.h"
#include "app/main_window.h"
#include "app/spell_check_dialog.h"
#include "compose/spell_checker.h"
#include "delivery/delivery_preferences.h"
#include "shell/application_state.h"
#include "shell/settings_store.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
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
#include <QToolTip>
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

    void stepFourShowsTheReleaseAsMailed() {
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
        QVERIFY(mail->isVisibleTo(m_window.get()));
        QVERIFY(!m_window->messagePreview()->isVisibleTo(m_window.get()));
        const QString shown = mail->document()->toRawText();
        QVERIFY2(shown.contains(QStringLiteral("today") + QChar(QChar::LineSeparator) +
                                QString::fromUtf8("second half \xf0\x9f\x98\x80")),
                 qPrintable(shown));
        QStringList coloured;
        QString serifText;
        for (QTextBlock b = mail->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                if (f.foreground().style() != Qt::NoBrush) coloured << it.fragment().text();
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
        QVERIFY(mail->document()->toPlainText().contains("We launch today\nsecond half ? set in serif"));
        for (QTextBlock b = mail->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                QCOMPARE(it.fragment().charFormat().foreground().style(), Qt::NoBrush);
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

    void pastedPicturesAreLeftOutWithANotice() {
        m_window->show();
        const QString notice =
            QStringLiteral("Pictures are not sent with a release, so the picture was left out.");
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        struct Paste {
            const char* name;
            bool plainTextMode;
            QString html;
            QString text;
            bool image;
            QString want;  // the body after pasting into "ab" between a and b
            bool refused;
        };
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
            QGuiApplication::clipboard()->setMimeData(data);
            // Another tip first, so that a notice left from an earlier paste
            // cannot count.
            QToolTip::showText(QPoint(), QStringLiteral("earlier"), body());
            body()->paste();
            QCOMPARE(body()->toPlainText(), paste.want);
            QVERIFY2(!body()->toPlainText().contains(QChar::ObjectReplacementCharacter), paste.name);
            QCOMPARE(QToolTip::text() == notice, paste.refused);
            // The paste is one step to undo, the picture's removal with it.
            body()->undo();
            QCOMPARE(body()->toPlainText(), QStringLiteral("ab"));
        }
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
