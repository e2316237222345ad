// Printing the release from the main window: step 2 prints the body as
// typed, step 4 and the File menu the assembled release.
#include "../printing/pdf_words.h"
#include "app/compose_step.h"
#include "app/main_window.h"
#include "print_test_support.h"
#include "shell/application_state.h"
#include "shell/settings_store.h"
#include "test_data.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <functional>
#include <memory>

using norvale::app::MainWindow;
using norvale::app::testing::printNextPreviewTo;
using norvale::printing::testing::PdfText;
using norvale::shell::ApplicationState;
using norvale::shell::SettingsStore;

// Each test gets a fresh temporary directory, tables, state and main window from init; cleanup
// resets the window before the state it was constructed from.
class PrintingTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ApplicationState> m_state;
    std::unique_ptr<MainWindow> m_window;
    // Numbers the PDF files so that each call of printed() in a test writes a new one, e.g.
    // release1.pdf and then release2.pdf.
    int m_files = 0;

    // What `trigger` sends to the print preview, printed to a PDF file.
    PdfText printed(const std::function<void()>& trigger) {
        const QString file = m_dir->filePath(QStringLiteral("release%1.pdf").arg(++m_files));
        bool printed = false;
        // The watcher is armed before the trigger runs, because a modal preview opened by the
        // trigger can only be reached by a timer that is already running.
        printNextPreviewTo(file, &printed);
        trigger();
        // If no preview came within the watcher's ten seconds, `printed` stays false; the result
        // then has zero counts and the reason as its error, which every test checks first.
        if (!printed) return {0, 0, 0, {}, QStringLiteral("no print preview was shown")};
        return norvale::printing::testing::readPdf(file);
    }

    void type(const QString& headline, const QString& body) {
        m_window->composeStep()->headline()->setText(headline);
        m_window->composeStep()->body()->setPlainText(body);
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        norvale::app::testing::writeTables(m_dir->path());
        m_state = std::make_unique<ApplicationState>(
            m_dir->path() + "/", std::make_unique<SettingsStore>(m_dir->filePath("settings.ini")));
        m_window = std::make_unique<MainWindow>(*m_state);
    }

    void cleanup() {
        m_window.reset();
        m_state.reset();
    }

    void stepTwoPrintsTheBodyAsTyped() {
        m_window->showCompose();
        type("Quarterly Headline", "Plainly typed body");
        // The action is found by its object name; QVERIFY ends the test if no such action exists.
        auto* print = m_window->composeStep()->findChild<QAction*>("PrintBtn");
        QVERIFY(print);
        const PdfText pdf = printed([print] { print->trigger(); });
        QVERIFY2(pdf.error.isEmpty(), qPrintable(pdf.error));
        QCOMPARE(pdf.pages, 1);
        // The headline is left out, so the page holds only the body followed by the footer "Page
        // 1".
        QCOMPARE(pdf.pageText(1), QStringLiteral("Plainly typed body Page 1"));
    }

    void stepFourAndTheMenuPrintTheAssembledRelease() {
        // Each case reaches printing a different way, and both must print the assembled release
        // with its headline and body.
        struct Case {
            const char* name;
            std::function<void(MainWindow&)> trigger;
        } cases[] = {
            {"step 4 button",
             [](MainWindow& w) {
                 w.showBlast();
                 w.findChild<QPushButton*>("printButton")->click();
             }},
            // From step 2, before step 4 has assembled anything.
            {"File menu", [](MainWindow& w) { w.action("actionPrintRelease")->trigger(); }},
        };
        // Numbering the headline (Headline1, then Headline2) keeps text left over from the first
        // case from passing the second.
        int round = 0;
        for (const Case& c : cases) {
            m_window->showCompose();
            const QString headline = QStringLiteral("Headline%1").arg(++round);
            type(headline, "Body of the release");
            const PdfText pdf = printed([&] { c.trigger(*m_window); });
            QVERIFY2(pdf.error.isEmpty(), qPrintable(pdf.error));
            QVERIFY2(pdf.pages >= 1, c.name);
            const QString text = pdf.pageText(1);
            QVERIFY2(text.contains(headline), qPrintable(text));
            QVERIFY2(text.contains("Body of the release"), qPrintable(text));
            // A one-page release ends with its footer "Page 1"; when there are more pages, the
            // first page's text need not end there.
            QVERIFY2(text.endsWith("Page 1") || pdf.pages > 1, qPrintable(text));
        }
    }
};

QTEST_MAIN(PrintingTest)
#include "printing_test.moc"
