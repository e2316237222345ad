// The main window as a user drives it: the buttons and menu items are
// clicked, the windows they open are answered, and what the user would
// see, print or lose afterwards is checked.
#include "../printing/pdf_words.h"
#include "app/compose_step.h"
#include "app/contact_dialog.h"
#include "app/import_dialog.h"
#include "app/main_window.h"
#include "app/report_dialog.h"
#include "app/search_result_dialog.h"
#include "app/step_page.h"
#include "app/target_step.h"
#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "media/contact_import.h"
#include "media/target_market.h"
#include "print_test_support.h"
#include "shell/application_state.h"
#include "shell/settings_store.h"
#include "test_data.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using norvale::app::ContactDialog;
using norvale::app::ImportDialog;
using norvale::app::MainWindow;
using norvale::app::ReportDialog;
using norvale::app::SearchResultDialog;
using norvale::app::testing::onNextModalOf;
using norvale::printing::testing::readPdf;
using norvale::shell::ApplicationState;
using norvale::shell::SettingsStore;
using Step = MainWindow::Step;

namespace {

// Answers every message box that comes up while it lives with `answer`
// (or closes it when it has no such button) and keeps the texts.
class MessageLog {
public:
    explicit MessageLog(QMessageBox::StandardButton answer = QMessageBox::Ok) : m_answer(answer) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == m_last) return;
            m_last = box;
            texts << box->text();
            if (QAbstractButton* b = box->button(m_answer)) {
                b->click();
            } else {
                box->done(QMessageBox::Cancel);
            }
        });
        m_timer.start();
    }

    QStringList texts;

private:
    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
    QPointer<QMessageBox> m_last;
};

}  // namespace

class WindowFaultsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ApplicationState> m_state;
    std::unique_ptr<MainWindow> m_window;

    // Answers the next message box with `button` (closes it without one) and
    // keeps its text.
    static void answerNextMessage(QString* text,
                                  QMessageBox::StandardButton button = QMessageBox::Ok) {
        onNextModalOf<QMessageBox>([text, button](QMessageBox* box) {
            if (text) *text = box->text();
            if (QAbstractButton* b = box->button(button)) {
                b->click();
            } else {
                box->done(QMessageBox::Cancel);
            }
        });
    }

    // Chooses `path` in the next file dialog. The dialog may still be reading
    // its folder when it shows: it is answered again until it has closed.
    static void answerNextFileDialog(const QString& path) {
        auto* timer = new QTimer;
        timer->setInterval(20);
        struct State {
            QElapsedTimer started;
            bool answered = false;
            QPointer<QFileDialog> dialog;
        };
        auto state = std::make_shared<State>();
        state->started.start();
        QObject::connect(timer, &QTimer::timeout, [timer, path, state] {
            QWidget* modal = QApplication::activeModalWidget();
            const bool late = state->started.elapsed() > 10000;
            if (!state->answered) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                if (dialog == nullptr) {
                    if (late) timer->deleteLater();
                    return;
                }
                state->answered = true;
                state->dialog = dialog;
                // Typed into the name box, as selecting is ignored while it
                // has the focus.
                if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
                    name->setText(path);
                } else {
                    dialog->selectFile(path);
                }
                // Accepted from the event loop, not inside this timer's call,
                // so that a question the dialog asks is answered next tick.
                QMetaObject::invokeMethod(static_cast<QDialog*>(dialog), &QDialog::accept,
                                          Qt::QueuedConnection);
                return;
            }
            // The dialog's own question before it replaces a file: Yes.
            if (state->dialog && state->dialog->isVisible() && !late) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (box && box->parentWidget() == state->dialog.data())
                    if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
                return;
            }
            timer->deleteLater();
        });
        timer->start();
    }

    // Picks the file printer in the next print dialog and prints into `pdf`:
    // with the dialog's own button, or (`bypassChecks`) by accepting it
    // directly, as a printer that later fails to start would pass the dialog.
    static void printNextDialogTo(const QString& pdf, bool bypassChecks = false) {
        onNextModalOf<QPrintDialog>([pdf, bypassChecks](QPrintDialog* dialog) {
            auto* printers = dialog->findChild<QComboBox*>("printers");
            auto* fileName = dialog->findChild<QLineEdit*>("filename");
            QVERIFY(printers && fileName);
            printers->setCurrentIndex(printers->count() - 1);  // "Print to File (PDF)"
            fileName->setText(pdf);
            if (bypassChecks) {
                dialog->accept();
                return;
            }
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            QVERIFY(buttons && buttons->button(QDialogButtonBox::Ok));
            buttons->button(QDialogButtonBox::Ok)->click();
        });
    }

    static QPushButton* buttonWithText(QWidget* parent, const QString& text) {
        for (QPushButton* b : parent->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }

    // Every word of a printed page should be readable.
    static void verifyReadable(const norvale::printing::testing::PdfText& pdf) {
        QVERIFY2(pdf.error.isEmpty(), qPrintable(pdf.error));
        QVERIFY(!pdf.words.empty());
        for (const auto& word : pdf.words) {
            const double height = word.yMax - word.yMin;
            QVERIFY2(height >= 8 && height <= 14,
                     qPrintable(QStringLiteral("\"%1\" is %2 pt high").arg(word.text).arg(height)));
        }
    }


    QString file(const QString& name) const { return m_dir->filePath(name); }

    // A window as the program starts it, shown, after its start-up.
    void start(const QString& commandLine = {}) {
        m_window.reset();
        m_state = std::make_unique<ApplicationState>(
            m_dir->path() + "/", std::make_unique<SettingsStore>(file("settings.ini")));
        m_state->setCommandLineProject(commandLine);
        m_window = std::make_unique<MainWindow>(*m_state);
        QSignalSpy finished(m_window.get(), &MainWindow::startupFinished);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_COMPARE(finished.count(), 1);
    }

    void clickMenu(const char* action) { m_window->action(QString::fromLatin1(action))->trigger(); }
    norvale::media::MediaTreeModel& model() { return m_window->targetMarket().model(); }
    QTreeView* tree() { return m_window->targetStep()->tree(); }
    QString label(const char* name) {
        return m_window->targetStep()->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    QString workFileName() { return m_state->settings().readString("Preferences", "WorkFileName"); }

    // Picks a table from the drop-down list as a user does.
    void chooseTable(const QString& name) {
        QComboBox* combo = m_window->dataFileCombo();
        const int index = combo->findText(name);
        QVERIFY2(index >= 0, qPrintable(name));
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        QTRY_VERIFY(view->isVisible());
        const QModelIndex item = view->model()->index(index, combo->modelColumn());
        view->scrollTo(item);
        const QPoint at = view->visualRect(item).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(!view->isVisible());
    }

    void clickRow(const QModelIndex& index) {
        tree()->scrollTo(index);
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {},
                          tree()->visualRect(index).center());
    }

    // Clicks the row of a tree node and presses the space bar, which acts
    // as a click on its check box.
    void clickAndCheck(const QModelIndex& index) {
        clickRow(index);
        QCOMPARE(tree()->currentIndex(), index);
        QTest::keyClick(tree(), Qt::Key_Space);
    }

    std::unique_ptr<norvale::container::StreamContainer> load(const QString& path) {
        auto c = std::make_unique<norvale::container::StreamContainer>();
        c->setKey(std::string(norvale::container::kDataKey));
        c->loadFromFile(path.toStdString());
        return c;
    }

    void writeFile(const QString& name, const QByteArray& bytes) {
        QFile out(file(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    void saveAs(const QString& path) {
        answerNextFileDialog(path);
        clickMenu("actionSaveAs");
        QCOMPARE(m_state->projectFileName(), path);
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        norvale::app::testing::writeTables(m_dir->path());
    }

    void cleanup() {
        // Whatever a test left typed is not asked about.
        if (m_window) m_window->markSaved();
        m_window.reset();
        m_state.reset();
    }

    // Step 4's Send starts a mailing: with nothing chosen it says so and
    // goes to step 3.
    void stepFourSendButtonStartsTheMailing() {
        start();
        clickMenu("actionShowBlast");
        // One Send button: the header's is not shown on the last step.
        QVERIFY(!m_window->stepPage(Step::Blast)->nextButton()->isVisible());
        QString said;
        answerNextMessage(&said);
        QTest::mouseClick(m_window->findChild<QPushButton*>("sendButton"), Qt::LeftButton);
        QCOMPARE(said, QStringLiteral("You need to select a target market before you send!"));
        QCOMPARE(m_window->currentStep(), Step::Target);
    }

    // A table that does not open leaves nothing of the table before: no
    // tree to click, mail or save under the new table's name.
    void tableThatFailsToOpenLeavesNothingOfTheOneBefore() {
        writeFile("Canada Media.mti", "this is not a table header");
        start();
        clickMenu("actionShowTarget");
        clickAndCheck(model().index(1, 0));  // Magazine: both magazines
        saveAs(file("release.nvp"));

        QString said;
        answerNextMessage(&said, QMessageBox::Close);
        chooseTable("Canada Media");
        QVERIFY(!said.isEmpty());
        QCOMPARE(model().rowCount(), 0);
        QCOMPARE(label("lbAvaillable"), QStringLiteral("Available records : 0"));
        QCOMPARE(label("SelectCount"), QStringLiteral("Records Selected : 0"));
        QVERIFY(label("MCompany").isEmpty());

        // Nothing can be mailed ...
        answerNextMessage(&said);
        clickMenu("actionShowBlast");
        QTest::mouseClick(m_window->findChild<QPushButton*>("sendButton"), Qt::LeftButton);
        QCOMPARE(said, QStringLiteral("You need to select a target market before you send!"));
        // ... and saving keeps the marks as they were chosen.
        clickMenu("actionSave");
        const auto saved = load(file("release.nvp"));
        QCOMPARE(saved->readString("DataFile"), std::string("Canada Media"));
        QCOMPARE(saved->readString("USAContacts"), std::string("6\r\n7\r\n"));
        QCOMPARE(saved->readString("CanadaContacts"), std::string());
    }

    // A table whose header file is named in capitals is listed and opens.
    void tableNamedInCapitalsOpens() {
        const QDir dir(m_dir->path());
        for (const QString& name : dir.entryList({"USA Media.*"}, QDir::Files)) {
            const QString suffix = name.mid(QStringLiteral("USA Media").size());
            QVERIFY(QFile::copy(dir.filePath(name),
                                dir.filePath("Regional" + (suffix == ".mti" ? ".MTI" : suffix))));
        }
        start();
        clickMenu("actionShowTarget");
        chooseTable("Regional");
        QCOMPARE(m_window->targetMarket().tableEntry(), QStringLiteral("Regional"));
        QCOMPARE(model().rowCount(), 2);
        QCOMPARE(label("lbAvaillable"), QStringLiteral("Available records : 5"));
    }

    // While check marks are restored, the "Please wait ..." of a media type
    // node does not give the window back to the user.
    void busyDisplayNests() {
        start();
        clickMenu("actionShowTarget");
        clickAndCheck(model().index(0, 0));  // Radio, a media-type node
        saveAs(file("release.nvp"));

        std::vector<bool> enabledAfterInnerBusy;
        QObject::connect(&model(), &norvale::media::MediaTreeModel::busyFinished,
                         m_window.get(), [&] {
                             enabledAfterInnerBusy.push_back(
                                 m_window->isEnabled() || m_window->dataFileCombo()->isEnabled() ||
                                 m_window->menuBar()->isEnabled());
                         });
        // New rebuilds the tree with the marks the project keeps.
        clickMenu("actionNew");
        QVERIFY(!enabledAfterInnerBusy.empty());
        for (bool enabled : enabledAfterInnerBusy)
            QVERIFY(!enabled);
        QVERIFY(m_window->isEnabled());
        QCOMPARE(model().tree().checkState(0), norvale::media::CheckState::Checked);
    }

    // Exit, the close button, New and Open ask before work is lost; with
    // nothing changed they act at once.
    void unsavedChangesAreAskedAbout() {
        const QString question = QStringLiteral("Save changes to the project?");
        const auto typeSubject = [&] {
            clickMenu("actionShowCompose");
            QTest::keyClicks(m_window->composeStep()->subject(), "Launch");
        };
        const auto subject = [&] { return m_window->composeStep()->subject()->text(); };

        {  // Nothing changed: Exit closes without a question.
            start();
            MessageLog log;
            clickMenu("actionExit");
            QVERIFY(!m_window->isVisible());
            QVERIFY(log.texts.isEmpty());
        }
        {  // Exit, Cancel: the window and the work stay.
            start();
            typeSubject();
            QString said;
            answerNextMessage(&said, QMessageBox::Cancel);
            clickMenu("actionExit");
            QCOMPARE(said, question);
            QVERIFY(m_window->isVisible());
            QCOMPARE(subject(), QStringLiteral("Launch"));
            // Discard: it closes.
            answerNextMessage(&said, QMessageBox::Discard);
            clickMenu("actionExit");
            QVERIFY(!m_window->isVisible());
        }
        {  // The close button, Save: the project is saved first.
            start();
            typeSubject();
            QString said;
            answerNextMessage(&said, QMessageBox::Save);
            answerNextFileDialog(file("closing.nvp"));
            m_window->close();
            QCOMPARE(said, question);
            QVERIFY(!m_window->isVisible());
            QCOMPARE(m_state->projectFileName(), file("closing.nvp"));
            QCOMPARE(load(file("closing.nvp"))->readString("Subject"), std::string("Launch"));
        }
        {  // New: Cancel keeps the work, Discard starts afresh.
            start();
            typeSubject();
            const QString typed = subject();
            QString said;
            answerNextMessage(&said, QMessageBox::Cancel);
            clickMenu("actionNew");
            QCOMPARE(said, question);
            QCOMPARE(subject(), typed);
            answerNextMessage(&said, QMessageBox::Discard);
            clickMenu("actionNew");
            QVERIFY(subject().isEmpty());
        }
        {  // Open, Cancel: no open dialog, the work stays.
            start();
            clickMenu("actionShowTarget");
            clickAndCheck(model().index(1, 0));  // a check mark is work too
            QString said;
            answerNextMessage(&said, QMessageBox::Cancel);
            clickMenu("actionOpen");
            QCOMPARE(said, question);
            QVERIFY(!qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
            QCOMPARE(model().tree().checkState(4), norvale::media::CheckState::Checked);
        }
    }

    // Save As takes the kept check marks of the other tables from the
    // project being saved, not from the file it is saved to.
    void saveAsKeepsTheMarksOfTheProjectBeingSaved() {
        {  // Another project already in a file of that name.
            norvale::container::StreamContainer other;
            other.setCompressed(true);
            other.setEncrypted(true);
            other.setKey(std::string(norvale::container::kDataKey));
            other.writeString("USAContacts", "1\r\n");
            other.writeString("CanadaContacts", "3\r\n");
            other.writeString("MyContacts", "9\r\n");
            other.saveToFile(file("other.nvp").toStdString());
        }
        start();
        clickMenu("actionShowTarget");
        clickAndCheck(model().index(1, 0));  // Magazine in "USA Media"
        saveAs(file("first.nvp"));
        chooseTable("My Contacts");
        clickAndCheck(model().index(0, 0));  // Radio in "My Contacts"
        clickMenu("actionSave");
        const std::string myContacts = load(file("first.nvp"))->readString("MyContacts");
        QVERIFY(!myContacts.empty());

        for (const char* name : {"second.nvp", "other.nvp"}) {
            saveAs(file(name));
            const auto saved = load(file(name));
            QCOMPARE(saved->readString("USAContacts"), std::string("6\r\n7\r\n"));
            QCOMPARE(saved->readString("CanadaContacts"), std::string());
            QCOMPARE(saved->readString("MyContacts"), myContacts);
        }
    }

    // A last project that cannot be read is said once; the start after it
    // is clean. One named on the command line leaves the last one named.
    void damagedLastProjectIsReportedOnce() {
        writeFile("damaged.nvp", "not a project");
        SettingsStore(file("settings.ini")).writeString("Preferences", "WorkFileName",
                                                        file("damaged.nvp"));
        {
            MessageLog log;
            start();
            QCOMPARE(log.texts, QStringList{"File is corrupt."});
            QVERIFY(m_state->projectFileName().isEmpty());
            QVERIFY(workFileName().isEmpty());
        }
        {
            MessageLog log;
            start();
            QVERIFY(log.texts.isEmpty());
        }
        m_state->settings().writeString("Preferences", "WorkFileName", file("kept.nvp"));
        m_state->settings().sync();
        {
            MessageLog log;
            start(file("damaged.nvp"));
            QCOMPARE(log.texts, QStringList{"File is corrupt."});
            QVERIFY(m_state->projectFileName().isEmpty());
            QCOMPARE(workFileName(), file("kept.nvp"));
        }
    }

    // The search result and the media report print at a readable size; a
    // printer that cannot be started is said.
    void gridsPrintReadably() {
        start();
        clickMenu("actionShowTarget");
        const auto searchAndPrint = [&](const QString& pdf, bool bypassChecks) {
            onNextModalOf<SearchResultDialog>([&, pdf, bypassChecks](SearchResultDialog* dialog) {
                printNextDialogTo(pdf, bypassChecks);
                QTest::mouseClick(buttonWithText(dialog, "&Print"), Qt::LeftButton);
                dialog->reject();
            });
            QLineEdit* text = m_window->targetStep()->searchText();
            text->setFocus();
            text->clear();
            QTest::keyClicks(text, "Station");
            QTest::keyClick(text, Qt::Key_Return);
        };
        searchAndPrint(file("search.pdf"), false);
        const auto search = readPdf(file("search.pdf"));
        verifyReadable(search);
        QVERIFY(search.find("Alpha"));
        QVERIFY(search.find("Gamma"));

        clickAndCheck(model().index(1, 0));  // Magazine
        onNextModalOf<ReportDialog>([&](ReportDialog* dialog) {
            printNextDialogTo(file("report.pdf"));
            QTest::mouseClick(buttonWithText(dialog, "&Print"), Qt::LeftButton);
            dialog->reject();
        });
        QTest::mouseClick(m_window->targetStep()->findChild<QPushButton*>("ReportBtn"),
                          Qt::LeftButton);
        const auto report = readPdf(file("report.pdf"));
        verifyReadable(report);
        QVERIFY(report.find("Weekly"));

        QString said;
        answerNextMessage(&said);
        searchAndPrint(file("no such folder/search.pdf"), true);
        QCOMPARE(said, QStringLiteral("The printer could not be started."));
    }

    // The preview's edit menu copies from the preview and changes nothing.
    void previewEditMenuActsOnThePreview() {
        start();
        clickMenu("actionShowCompose");
        QTest::keyClicks(m_window->composeStep()->headline(), "Big news");
        QTextEdit* body = m_window->composeStep()->body();
        QTest::keyClicks(body, "Body words");
        clickMenu("actionShowBlast");
        QApplication::clipboard()->setText("from elsewhere");

        auto* preview = m_window->findChild<QTextBrowser*>("MailPreview");
        QVERIFY(preview);
        const auto openMenu = [&](const std::function<void(QMenu*)>& act) {
            bool shown = false;
            auto* timer = new QTimer(preview);
            timer->setInterval(20);
            QObject::connect(timer, &QTimer::timeout, [&, timer] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu) return;
                timer->stop();
                timer->deleteLater();
                shown = true;
                act(menu);
            });
            timer->start();
            const QPoint at(20, 20);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                                    preview->viewport()->mapToGlobal(at));
            QApplication::sendEvent(preview->viewport(), &event);
            QVERIFY(shown);
        };
        const auto item = [](QMenu* menu, const char* name) {
            return menu->findChild<QAction*>(QString::fromLatin1(name));
        };
        const auto click = [](QMenu* menu, QAction* action) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        };

        openMenu([&](QMenu* menu) {
            QVERIFY(!item(menu, "CutItm")->isEnabled());
            QVERIFY(!item(menu, "PasteItm")->isEnabled());
            QVERIFY(!item(menu, "CopyItm")->isEnabled());  // nothing selected yet
            click(menu, item(menu, "SelectAllItm"));
        });
        QVERIFY(preview->textCursor().hasSelection());
        openMenu([&](QMenu* menu) {
            QVERIFY(item(menu, "CopyItm")->isEnabled());
            click(menu, item(menu, "CopyItm"));
        });
        const QString copied = QApplication::clipboard()->text();
        QVERIFY2(copied.contains("Big news") && copied.contains("Body words"), qPrintable(copied));
        QCOMPARE(body->toPlainText(), QStringLiteral("Body words"));
    }

    // The contact window takes no more than the table keeps, so what is
    // saved is what was shown.
    void contactFieldsHoldWhatTheTableKeeps() {
        start();
        clickMenu("actionShowTarget");
        chooseTable("My Contacts");
        const QString longName(100, QLatin1Char('x'));
        onNextModalOf<ContactDialog>([&](ContactDialog* dialog) {
            const std::pair<const char*, int> lengths[] = {
                {"MCompany", 80}, {"MFirstName", 30}, {"MLastName", 40}, {"MPhone", 25},
                {"MFax", 25},     {"MAddress1", 60},  {"MAddress2", 60}, {"MCountry", 30},
                {"MState", 30},   {"MZip", 15},       {"MCity", 40},     {"MWebSite", 80}};
            for (const auto& [name, length] : lengths)
                QVERIFY2(dialog->edit(name)->maxLength() == length, name);
            QCOMPARE(dialog->mediaType()->lineEdit()->maxLength(), 40);
            QTest::keyClicks(dialog->mediaType()->lineEdit(), "Radio");
            QTest::keyClicks(dialog->edit("MCompany"), longName);
            QCOMPARE(dialog->edit("MCompany")->text(), longName.left(80));
            QTest::keyClicks(dialog->edit("MEmail"), "news@example.test");
            QTest::mouseClick(buttonWithText(dialog, "&Save"), Qt::LeftButton);
        });
        QTest::mouseClick(m_window->targetStep()->button("btNewContact"), Qt::LeftButton);
        QCOMPARE(label("lbAvaillable"), QStringLiteral("Available records : 2"));
        const QModelIndex radio = model().index(0, 0);
        tree()->expand(radio);
        const QModelIndex added = model().index(1, 0, radio);
        QCOMPARE(model().data(added).toString(), longName.left(80));
        clickRow(added);
        QCOMPARE(label("MCompany"), longName.left(80));
    }

    // An import that stops part-way says how far it got, the tree shows
    // what went in however the window is left, and importing the file
    // again does not double those records.
    void importStoppingPartWayAndAgain() {
        start();
        clickMenu("actionShowTarget");
        chooseTable("My Contacts");
        const int lines = 3000;
        QByteArray csv;
        for (int i = 0; i < lines; ++i)
            csv += QStringLiteral("Outlet %1,Reporter %1,r%1@example.test\r\n").arg(i).toLatin1();
        writeFile("contacts.csv", csv);

        const auto openAndMap = [&](ImportDialog* dialog) {
            answerNextFileDialog(file("contacts.csv"));
            QTest::mouseClick(buttonWithText(dialog, "&Open"), Qt::LeftButton);
            QCOMPARE(dialog->position()->text(), QStringLiteral("Record 1 of %1").arg(lines));
            const char* choices[] = {"Company", "Last Name", "E-Mail"};
            for (int row = 0; row < 3; ++row) {
                auto* choice = qobject_cast<QComboBox*>(dialog->grid()->cellWidget(row, 1));
                QVERIFY(choice);
                choice->setCurrentIndex(choice->findText(choices[row]));
            }
        };

        // The files may grow a little, then writing them fails.
        qint64 largest = 0;
        for (const QFileInfo& f : QDir(m_dir->path()).entryInfoList({"My Contacts.*"}, QDir::Files))
            largest = std::max(largest, f.size());
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit before{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
        QString stopped;
        onNextModalOf<ImportDialog>([&](ImportDialog* dialog) {
            openAndMap(dialog);
            rlimit limited = before;
            limited.rlim_cur = static_cast<rlim_t>(largest + 48 * 1024);
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
            onNextModalOf<QMessageBox>([&](QMessageBox* box) {
                setrlimit(RLIMIT_FSIZE, &before);
                stopped = box->text();
                box->accept();
            });
            QTest::mouseClick(buttonWithText(dialog, "Import Now"), Qt::LeftButton);
            QTest::mouseClick(buttonWithText(dialog, "Cancel"), Qt::LeftButton);
        });
        QTest::mouseClick(m_window->targetStep()->button("btImportContacts"), Qt::LeftButton);
        setrlimit(RLIMIT_FSIZE, &before);

        // The tree shows the records that went in, and the message said how
        // many and where the import stopped.
        const QString available = label("lbAvaillable");
        const int records = available.section(' ', -1).toInt() - 1;
        QVERIFY2(records > 0 && records < lines, qPrintable(available));
        QVERIFY2(stopped.endsWith(QStringLiteral("%1 records were imported; the import stopped at "
                                                 "line %2 of the file.")
                                      .arg(records)
                                      .arg(records + 1)),
                 qPrintable(stopped));

        QString offered;
        QString done;
        onNextModalOf<ImportDialog>([&](ImportDialog* dialog) {
            openAndMap(dialog);
            onNextModalOf<QMessageBox>([&](QMessageBox* box) {
                offered = box->text();
                answerNextMessage(&done);
                box->button(QMessageBox::Yes)->click();
            });
            QTest::mouseClick(buttonWithText(dialog, "Import Now"), Qt::LeftButton);
        });
        QTest::mouseClick(m_window->targetStep()->button("btImportContacts"), Qt::LeftButton);
        QCOMPARE(offered, QStringLiteral("%1 of the %2 lines are already in the table exactly as "
                                         "they would be imported. Skip them?")
                              .arg(records)
                              .arg(lines));
        QCOMPARE(done, QStringLiteral("Data was Successfully Imported!"));
        QCOMPARE(label("lbAvaillable"), QStringLiteral("Available records : %1").arg(1 + lines));
    }

    // Step 3 starts in the search box; the search mode is one of the five;
    // after "Clear selection" Edit and Delete have no node to act on.
    void smallerTargetStepFaults() {
        start();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        clickMenu("actionShowCompose");
        QTest::mouseClick(m_window->stepPage(Step::Compose)->nextButton(), Qt::LeftButton);
        QVERIFY(m_window->targetStep()->searchText()->hasFocus());

        QComboBox* modes = m_window->targetStep()->searchMode();
        QVERIFY(!modes->isEditable());
        QCOMPARE(modes->count(), 5);

        chooseTable("My Contacts");
        const QModelIndex radio = model().index(0, 0);
        tree()->expand(radio);
        clickAndCheck(model().index(0, 0, radio));  // the station
        answerNextMessage(nullptr, QMessageBox::Ok);
        QTest::mouseClick(m_window->targetStep()->clearButton(), Qt::LeftButton);
        QVERIFY(!model().tree().anyChecked());

        QString said;
        answerNextMessage(&said);
        QTest::mouseClick(m_window->targetStep()->button("btEditContact"), Qt::LeftButton);
        QCOMPARE(said, QStringLiteral("Please select a record to edit!"));
        answerNextMessage(&said, QMessageBox::Yes);
        QTest::mouseClick(m_window->targetStep()->button("btDeleteContact"), Qt::LeftButton);
        QCOMPARE(said, QStringLiteral("Please select a record to delete!"));
        QCOMPARE(label("lbAvaillable"), QStringLiteral("Available records : 1"));
    }
};

QTEST_MAIN(WindowFaultsTest)
#include "window_faults_test.moc"
