/*
 * Qt Test cases that drive the target-selection step of the main window against small tables
 * written into a fresh temporary folder before each test. `init` writes the tables, builds an
 * `ApplicationState` whose settings file also lives in that folder, opens a `MainWindow` over it
 * and loads the selected data file; `cleanup` destroys the window before the state it refers to.
 * Each action that opens a modal dialog is preceded by an `onNextModal` callback, which inspects
 * the dialog and closes it so that the blocking call can return to the test. `verifyExports`
 * writes a grid's visible columns in every export format and reads each file back.
 */
#include "app/contact_dialog.h"
#include "app/grid_actions.h"
#include "app/import_dialog.h"
#include "app/main_window.h"
#include "app/report_dialog.h"
#include "app/search_result_dialog.h"
#include "app/target_step.h"
#include "test_data.h"
#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "media/contact_editing.h"
#include "media/grid_export.h"
#include "media/media_schema.h"
#include "media/sample_tables.h"
#include "tables/table_dataset.h"
#include "tables/table_definition.h"
#include "media/target_market.h"
#include "shell/application_state.h"
#include "shell/settings_store.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QRadioButton>
#include <QScopeGuard>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

using norvale::app::ContactDialog;
using norvale::app::ImportDialog;
using norvale::app::MainWindow;
using norvale::app::ReportDialog;
using norvale::app::SearchResultDialog;
using norvale::media::CheckState;
using norvale::shell::ApplicationState;
using norvale::shell::SettingsStore;

using norvale::app::testing::onNextModal;

class TargetStepTest : public QObject {
    Q_OBJECT

private:
    // Owns the folder holding the tables, the settings file, the project file and the export
    // files; replacing it in the next `init` deletes the folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Built over the temporary folder; the window keeps a reference to it, so it must outlive
    // `m_window`.
    std::unique_ptr<ApplicationState> m_state;
    std::unique_ptr<MainWindow> m_window;

    // Finds a label by object name anywhere below the target step. The tests depend on the step's
    // object names, such as "lbAvaillable", "SelectCount" and "MEmail", exactly as spelled there.
    QLabel* label(const char* name) const {
        return m_window->targetStep()->findChild<QLabel*>(QString::fromLatin1(name));
    }
    // Fetched through the window on every call, so code that runs after `dataFileChange` reads the
    // model for the table that is currently loaded.
    norvale::media::MediaTreeModel& model() { return m_window->targetMarket().model(); }

    // What the grid's "&Export" writes, in every format, read back from the
    // files: the "E-mail" column with `email` in its first row, and none of
    // the hidden columns (`hiddenHeader`).
    void verifyExports(const QTableWidget& grid, int firstColumn, const std::string& email,
                       const std::string& hiddenHeader) {
        using norvale::media::ExportFormat;
        // Copies only the shown columns from `firstColumn` onward. The search dialog passes 1
        // because its column 0 holds the choose check boxes; the report dialog has no such column
        // and passes 0.
        const norvale::media::ExportGrid shown = norvale::app::visibleGrid(grid, firstColumn);
        const auto emailAt = std::find(shown.headers.begin(), shown.headers.end(), "E-mail");
        QVERIFY(emailAt != shown.headers.end());
        // An index into the shown headers rather than into the grid. Hidden columns are dropped,
        // so it can differ from the grid column that holds "E-mail".
        const int column = static_cast<int>(emailAt - shown.headers.begin());
        for (ExportFormat format : {ExportFormat::Html, ExportFormat::Workbook,
                                    ExportFormat::CommaDelimited, ExportFormat::Text}) {
            // Every format gets its path from the same base name, and each format is written and
            // checked before the next one.
            const std::filesystem::path file = norvale::media::exportFilePath(
                m_dir->filePath("export.html").toStdString(), format);
            norvale::media::writeExportFile(file, format, shown);
            // The workbook is read back as cells rather than text lines, and `continue` skips the
            // line-based checks below.
            if (format == ExportFormat::Workbook) {
                const auto cells = norvale::media::readWorkbookFile(file);
                // True only for a cell with exactly this row, column and text. Row 0 is the header
                // row and row 1 is the first record.
                const auto has = [&](int row, const std::string& text) {
                    return std::find(cells.begin(), cells.end(),
                                     norvale::media::WorkbookCell{row, column, text}) != cells.end();
                };
                QVERIFY(has(0, "E-mail"));
                QVERIFY(has(1, email));
                // The hidden header must not appear in any cell, not just in the header row.
                for (const auto& cell : cells) QVERIFY(cell.text != hiddenHeader);
                continue;
            }
            QFile in(QString::fromStdString(file.string()));
            QVERIFY(in.open(QIODevice::ReadOnly));
            // The text formats use CRLF line ends, so `lines[0]` is the header and `lines[1]` is
            // the first record.
            const QStringList lines = QString::fromUtf8(in.readAll()).split("\r\n");
            const QString header = QString::fromStdString(hiddenHeader);
            if (format == ExportFormat::Html) {
                // The HTML is joined into one string so that matches do not depend on where the
                // writer breaks lines; headers are written in bold.
                const QString all = lines.join("");
                QVERIFY2(all.contains("<b>E-mail</b>"), qPrintable(all));
                QVERIFY(all.contains(QString::fromStdString(email)));
                QVERIFY(!all.contains(header));
            } else if (format == ExportFormat::CommaDelimited) {
                // `value` returns an empty string for a missing field, so a short line makes the
                // comparison fail instead of indexing out of range.
                QCOMPARE(lines[0].split(',').value(column), QStringLiteral("E-mail"));
                QCOMPARE(lines[1].split(',').value(column), QString::fromStdString(email));
                QVERIFY(!lines[0].contains(header));
            } else {
                // `simplified` collapses the padding between text columns, so splitting on single
                // spaces yields the header words.
                QVERIFY(lines[0].simplified().split(QLatin1Char(' ')).contains("E-mail"));
                QVERIFY2(lines[1].contains(QString::fromStdString(email)), qPrintable(lines[1]));
                QVERIFY(!lines[0].contains(header));
            }
        }
    }

private slots:
    // Qt Test runs this before every test slot, so no test sees changes made by another.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        norvale::app::testing::writeTables(m_dir->path());
        m_state = std::make_unique<ApplicationState>(
            m_dir->path() + "/", std::make_unique<SettingsStore>(m_dir->filePath("settings.ini")));
        m_window = std::make_unique<MainWindow>(*m_state);
        // Loads the table named in the data file combo; the first test shows that this is "USA
        // Media".
        m_window->dataFileChange();
    }

    // The window is reset first because it was built with a reference to `*m_state`.
    void cleanup() {
        m_window.reset();
        m_state.reset();
    }

    // The default table has 5 records under two top nodes. The new-contact button is hidden
    // outside My Contacts.
    void buildsTheTreeAndCounts() {
        QCOMPARE(m_window->dataFileCombo()->currentText(), QStringLiteral("USA Media"));
        QCOMPARE(label("lbAvaillable")->text(), QStringLiteral("Available records : 5"));
        QCOMPARE(model().rowCount(), 2);
        QVERIFY(!m_state->myContactsMode());
        QVERIFY(!m_window->targetStep()->button("btNewContact")->isVisibleTo(m_window->targetStep()));

        // The selection count may update after the click returns, so `QTRY_COMPARE` retries until
        // it matches or times out.
        model().click(0);  // Radio: all three stations
        QTRY_COMPARE(label("SelectCount")->text(), QStringLiteral("Records Selected : 3"));
    }

    void myContactsShowsItsButtons() {
        // Changing the combo text alone is followed by an explicit `dataFileChange`, as in `init`,
        // to load the other table.
        m_window->dataFileCombo()->setCurrentText("My Contacts");
        m_window->dataFileChange();
        QVERIFY(m_state->myContactsMode());
        QVERIFY(m_window->targetStep()->button("btNewContact")->isVisibleTo(m_window->targetStep()));
        QCOMPARE(label("lbAvaillable")->text(), QStringLiteral("Available records : 1"));
    }

    void clickedRecordShowsItsDetails() {
        const QModelIndex radio = model().index(0, 0);
        // Row 1 under the Radio node is the second station, which is a record node whose details
        // fill the labels.
        m_window->targetStep()->tree()->setCurrentIndex(model().index(1, 0, radio));
        QCOMPARE(label("MCompany")->text(), QStringLiteral("Station Beta"));
        QVERIFY(label("MEmail")->text().contains("ann1@example.test"));
        // The address is formatted as city, comma, state, two spaces, then the ZIP code.
        QCOMPARE(label("MAddress")->text(), QStringLiteral("Boston, MA  02110"));
        // Selecting a category node instead of a record empties the detail labels.
        m_window->targetStep()->tree()->setCurrentIndex(radio);
        QVERIFY(label("MCompany")->text().isEmpty());
    }

    void restoresTheProjectsCheckMarks() {
        // Builds a project file in the same compressed, encrypted container form with `kDataKey`.
        // The "USAContacts" stream lists the checked tree positions separated by CRLF, here
        // positions 2 and 7.
        norvale::container::StreamContainer project;
        project.setCompressed(true);
        project.setEncrypted(true);
        project.setKey(std::string(norvale::container::kDataKey));
        project.writeString("USAContacts", "2\r\n7\r\n");
        const QString file = m_dir->filePath("release.nvp");
        project.saveToFile(file.toStdString());
        m_state->setProjectFileName(file);
        // Loading the table with a project file name set restores the saved check marks.
        m_window->dataFileChange();
        // Positions: 0 Radio, 1-3 stations, 4 Magazine, 5 Arts, 6-7 magazines.
        QCOMPARE(model().tree().checkState(2), CheckState::Checked);
        QCOMPARE(model().tree().checkState(7), CheckState::Checked);
        // Radio shows Mixed because only one of its three stations, position 2, is checked. The
        // two restored leaves give the count of 2.
        QCOMPARE(model().tree().checkState(0), CheckState::Mixed);
        QTRY_COMPARE(label("SelectCount")->text(), QStringLiteral("Records Selected : 2"));
    }

    void searchAddsChosenRowsToTheMailing() {
        // Mode 0 is the key-word search. The result message shows the typed "ARTS" as "arts".
        m_window->targetStep()->searchMode()->setCurrentIndex(0);
        m_window->targetStep()->searchText()->setText("ARTS");
        bool seen = false;
        // Registered before the search because the dialog runs modally and the search call does
        // not return until the dialog closes.
        onNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<SearchResultDialog*>(modal);
            QVERIFY(dialog);
            seen = true;
            QCOMPARE(dialog->grid()->rowCount(), 2);
            QVERIFY(dialog->grid()->isColumnHidden(14));  // the tree position
            // In this grid, Company is column 2 and E-mail is column 5, one column to the right of
            // the report grid, because of the choose column at index 0.
            QCOMPARE(dialog->grid()->horizontalHeaderItem(5)->text(), QStringLiteral("E-mail"));
            QCOMPARE(dialog->grid()->item(1, 5)->text(), QStringLiteral("ann4@example.test"));
            // Unchecking the "Phone" field box hides that column, so the exports must leave it
            // out.
            dialog->fieldBox(11)->setChecked(false);  // "Phone"
            verifyExports(*dialog->grid(), 1, "ann3@example.test", "Phone");
            QCOMPARE(dialog->findChild<QLabel*>("message")->text(),
                     QStringLiteral("There are 2 records with the Key Word \"arts\""));
            // Sorted by "Company", the chosen row still names its own record.
            QHeaderView* header = dialog->grid()->horizontalHeader();
            // Clicks the middle of the Company header section to sort by it. Row 0 then holds
            // "Arts Daily" even though it came second before the sort.
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(2) + header->sectionSize(2) / 2,
                                     header->height() / 2));
            QCOMPARE(dialog->grid()->item(0, 2)->text(), QStringLiteral("Arts Daily"));
            // Checking column 0 chooses the row and Add applies it. The hidden position column is
            // what lets the sorted row still mark its own record.
            dialog->grid()->item(0, 0)->setCheckState(Qt::Checked);
            dialog->addButton()->click();
        });
        // Emitting the signal directly runs the search just as pressing Enter would.
        m_window->targetStep()->searchText()->returnPressed();
        QVERIFY(seen);
        // Position 7, the row chosen after sorting, is now checked, and its parent Arts (5)
        // becomes Mixed because only one of its two magazines is checked.
        QCOMPARE(model().tree().caption(7), std::string("Arts Daily"));
        QCOMPARE(model().tree().checkState(7), CheckState::Checked);
        QCOMPARE(model().tree().checkState(5), CheckState::Mixed);
    }

    // A press officer narrows by media type and state from the keyboard
    // (the labels' letters, then Tab along the row), chooses every result
    // at once and adds them: exactly the matching records are checked.
    void combinedSearchAddsEveryResult() {
        // A table of several types and states in place of the small one.
        m_window->dataFileCombo()->setCurrentText("My Contacts");
        // The USA Media table is rewritten while My Contacts is loaded, then switching back
        // reloads it with the six rows below.
        m_window->dataFileChange();
        const struct {
            const char* type;
            const char* category;
            const char* outlet;
            const char* first;
            const char* last;
            const char* city;
            const char* state;
        } rows[] = {
            {"Daily Newspapers", "", "Boston Globe", "Maria", "Lopez", "Boston", "MA"},
            {"Daily Newspapers", "", "Boston Globe", "Tom", "Reed", "Boston", "MA"},
            {"Daily Newspapers", "", "Hartford Courant", "Joe", "Lopez", "Hartford", "CT"},
            {"Daily Newspapers", "", "Worcester Telegram", "", "", "Worcester", "MA"},
            {"Magazines", "Health", "Vita", "Sue", "Park", "Boston", "MA"},
            {"Radio", "", "WBUR", "Kim", "Lopez", "Boston", "MA"},
        };
        std::vector<norvale::media::MediaRecord> records;
        for (const auto& row : rows) {
            norvale::media::MediaRecord r;
            // Record IDs are 0 to 5 in row order and each e-mail is "desk<n>", so later checks can
            // name records by their IDs.
            r.recordId = static_cast<std::int32_t>(records.size());
            r.mediaType = row.type;
            r.category = row.category;
            r.mediaName = row.outlet;
            r.firstName = row.first;
            r.lastName = row.last;
            r.city = row.city;
            r.state = row.state;
            r.email = "desk" + std::to_string(records.size()) + "@example.test";
            records.push_back(r);
        }
        norvale::media::writeMediaTable(m_dir->path().toStdString(), "USA Media.mti", records);
        m_window->dataFileCombo()->setCurrentText("USA Media");
        m_window->dataFileChange();

        // The tree names the person beside the outlet.
        const QModelIndex dailies = model().index(0, 0);
        // A record with a person shows the outlet, an em dash and the first and last names. Row 3
        // has no person, so only the outlet is shown.
        QCOMPARE(model().data(model().index(0, 0, dailies)).toString(),
                 QString::fromUtf8("Boston Globe \u2014 Maria Lopez"));
        QCOMPARE(model().data(model().index(3, 0, dailies)).toString(),
                 QStringLiteral("Worcester Telegram"));

        auto* step = m_window->targetStep();
        QComboBox* types = step->mediaTypeFilter();
        QComboBox* states = step->stateFilter();
        // Skips the first item of each filter, then lists the distinct values from the table in
        // sorted order.
        const auto items = [](QComboBox* box) {
            QStringList texts;
            for (int i = 1; i < box->count(); ++i) texts << box->itemText(i);
            return texts;
        };
        QCOMPARE(items(types), (QStringList{"Daily Newspapers", "Magazines", "Radio"}));
        QCOMPARE(items(states), (QStringList{"CT", "MA"}));

        // Keyboard focus and Alt shortcuts act only in an active window, so the window is shown,
        // the target step displayed, and the test waits for activation.
        m_window->show();
        m_window->showTarget();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // Alt+Y is the shortcut letter of the media type filter's label and moves the focus to
        // that combo.
        QTest::keyClick(m_window.get(), Qt::Key_Y, Qt::AltModifier);
        QTRY_COMPARE(QApplication::focusWidget(), types);
        // Typing into the combo selects the first item that starts with the typed text.
        QTest::keyClicks(types, "Daily");
        QCOMPARE(types->currentText(), QStringLiteral("Daily Newspapers"));
        QTest::keyClick(types, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), states);
        QTest::keyClicks(states, "M");
        QCOMPARE(states->currentText(), QStringLiteral("MA"));
        // The tab order runs through types, states, city, text and then the Find button.
        for (QWidget* next : std::initializer_list<QWidget*>{step->cityFilter(), step->textFilter(),
                                                             step->findButton()}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }

        bool seen = false;
        onNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<SearchResultDialog*>(modal);
            QVERIFY(dialog);
            seen = true;
            // A failed check leaves no window open to wait for.
            const auto closing = qScopeGuard([dialog] {
                if (dialog->isVisible()) dialog->reject();
            });
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Search result"));
            QCOMPARE(dialog->findChild<QLabel*>("message")->text(),
                     QStringLiteral("There are 3 records with the Media Type \"Daily Newspapers\" "
                                    "and the State \"MA\""));
            QTableWidget* grid = dialog->grid();
            QCOMPARE(grid->rowCount(), 3);
            // Counts the rows whose choose box in column 0 is checked.
            const auto chosen = [grid] {
                int count = 0;
                for (int r = 0; r < grid->rowCount(); ++r)
                    count += grid->item(r, 0)->checkState() == Qt::Checked;
                return count;
            };
            QCOMPARE(dialog->chooseAllButton()->text(), QStringLiteral("Choose &all"));
            QCOMPARE(dialog->chooseNoneButton()->text(), QStringLiteral("Choose &none"));
            QTest::mouseClick(dialog->chooseAllButton(), Qt::LeftButton);
            QCOMPARE(chosen(), 3);
            QTest::mouseClick(dialog->chooseNoneButton(), Qt::LeftButton);
            QCOMPARE(chosen(), 0);
            // Alt+A chooses all: the button's letter, held by no other
            // button here (a shared letter would only move the focus).
            const QKeySequence altA(Qt::ALT | Qt::Key_A);
            QCOMPARE(QKeySequence::mnemonic(dialog->chooseAllButton()->text()), altA);
            // The Choose all button itself is counted too, which is why the expected count is 1.
            int holders = 0;
            for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
                holders += QKeySequence::mnemonic(button->text()) == altA;
            QCOMPARE(holders, 1);
            QTest::mouseClick(dialog->chooseAllButton(), Qt::LeftButton);
            QCOMPARE(chosen(), 3);
            QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        });
        QTest::mouseClick(step->findButton(), Qt::LeftButton);
        QVERIFY(seen);

        // Only leaf nodes are collected, so category nodes and their Mixed state are excluded. The
        // record IDs are read in tree order.
        std::vector<std::int32_t> checked;
        const norvale::media::MediaTree& tree = model().tree();
        for (int node = 0; node < tree.size(); ++node)
            if (!tree.hasChildren(node) && tree.checkState(node) == CheckState::Checked)
                checked.push_back(tree.data(node));
        // Rows 0, 1 and 3 are the MA dailies; row 2 is in CT. Daily Newspapers (node 0) is Mixed
        // because it has 3 of 4 checked.
        QCOMPARE(checked, (std::vector<std::int32_t>{0, 1, 3}));
        QCOMPARE(tree.checkState(0), CheckState::Mixed);
        QTRY_COMPARE(label("SelectCount")->text(), QStringLiteral("Records Selected : 3"));

        // Nothing found: nothing to choose.
        types->setCurrentIndex(types->findText("Radio"));
        states->setCurrentIndex(states->findText("CT"));
        seen = false;
        onNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<SearchResultDialog*>(modal);
            QVERIFY(dialog);
            seen = true;
            // With no rows, the choose and Add buttons are disabled, and the dialog is closed by
            // rejecting it.
            QCOMPARE(dialog->grid()->rowCount(), 0);
            QVERIFY(!dialog->chooseAllButton()->isEnabled());
            QVERIFY(!dialog->chooseNoneButton()->isEnabled());
            QVERIFY(!dialog->addButton()->isEnabled());
            dialog->reject();
        });
        QTest::mouseClick(step->findButton(), Qt::LeftButton);
        QVERIFY(seen);
    }

    void mediaReportListsTheCheckedRecords() {
        // Position 4 is the Magazine node; clicking it checks both magazines under it.
        model().click(4);  // Magazine: both magazines
        bool seen = false;
        onNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<ReportDialog*>(modal);
            QVERIFY(dialog);
            seen = true;
            // The rows follow tree order, so "Arts Weekly" comes first. Two rows fit on one page,
            // so the next-page button is hidden.
            QCOMPARE(dialog->grid()->rowCount(), 2);
            QCOMPARE(dialog->grid()->item(0, 1)->text(), QStringLiteral("Arts Weekly"));
            QCOMPARE(dialog->findChild<QLabel*>("lbRecordCount")->text(),
                     QStringLiteral("Record count : 2"));
            QVERIFY(!dialog->nextPageButton()->isVisible());
            QCOMPARE(dialog->grid()->horizontalHeaderItem(4)->text(), QStringLiteral("E-mail"));
            QCOMPARE(dialog->grid()->item(0, 4)->text(), QStringLiteral("ann3@example.test"));
            // In the report, field box 10 controls column 10 ("Phone"), and unchecking it hides
            // that column at once.
            dialog->fieldBox(10)->setChecked(false);
            QVERIFY(dialog->grid()->isColumnHidden(10));  // "Phone"
            verifyExports(*dialog->grid(), 0, "ann3@example.test", "Phone");
            // A click on "Company" sorts by it, a second the other way.
            QHeaderView* header = dialog->grid()->horizontalHeader();
            const auto clickHeader = [&](int section) {
                QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                                  QPoint(header->sectionViewportPosition(section) +
                                             header->sectionSize(section) / 2,
                                         header->height() / 2));
            };
            const auto companies = [&] {
                return QStringList{dialog->grid()->item(0, 1)->text(),
                                   dialog->grid()->item(1, 1)->text()};
            };
            // The first click on the header sorts ascending and the second sorts descending. The
            // e-mail moves with its row, so row 0 shows ann4 after the first sort.
            QCOMPARE(companies(), (QStringList{"Arts Weekly", "Arts Daily"}));  // tree order
            clickHeader(1);
            QCOMPARE(companies(), (QStringList{"Arts Daily", "Arts Weekly"}));
            QCOMPARE(dialog->grid()->item(0, 4)->text(), QStringLiteral("ann4@example.test"));
            clickHeader(1);
            QCOMPARE(companies(), (QStringList{"Arts Weekly", "Arts Daily"}));
            // The size the dialog is left at when it closes is kept and used for the next report.
            dialog->resize(900, 610);
            dialog->accept();
        });
        m_window->targetStep()->button("ReportBtn")->click();
        QVERIFY(seen);
        // The next report opens at the size this one was left at.
        QSize size;
        onNextModal([&](QWidget* modal) {
            size = modal->size();
            qobject_cast<QDialog*>(modal)->accept();
        });
        // The second report is only measured and closed; this is enough to show that it opened at
        // 900 by 610.
        m_window->targetStep()->button("ReportBtn")->click();
        QCOMPARE(size, QSize(900, 610));
        // The unchecked box is kept for the next report.
        QCOMPARE(m_state->settings().readString("Reports", "Phone"), QStringLiteral("0"));
    }

    void contactWindowKeepsWrongEntriesOpen() {
        // Built without a window, with "Radio" as the only media type offered.
        ContactDialog dialog({"Radio"});
        dialog.mediaType()->setCurrentText("Radio");
        dialog.edit("MCompany")->setText("Acme");
        dialog.edit("MEmail")->setText("jo@example");
        QString said;
        onNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            said = box->text();
            box->accept();
        });
        // An e-mail the dialog rejects raises a message box, and the dialog stays unaccepted, with
        // `result()` returning 0.
        dialog.save();
        QCOMPARE(said, QStringLiteral("Incorrect Email address"));
        QCOMPARE(dialog.result(), 0);
    }

    void newEditAndDeleteInMyContacts() {
        m_window->dataFileCombo()->setCurrentText("My Contacts");
        m_window->dataFileChange();
        auto* step = m_window->targetStep();

        onNextModal([](QWidget* modal) {
            auto* dialog = qobject_cast<ContactDialog*>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->mediaType()->count(), 1);  // the existing "Radio"
            // A type not in the list is typed in, and saving adds it as a new top node after
            // "Radio".
            dialog->mediaType()->setCurrentText("Podcast");
            dialog->edit("MCompany")->setText("Acme Cast");
            dialog->edit("MEmail")->setText("news@acme.example.com");
            dialog->save();
        });
        step->button("btNewContact")->click();
        QCOMPARE(label("lbAvaillable")->text(), QStringLiteral("Available records : 2"));
        QCOMPARE(model().rowCount(), 2);
        QCOMPARE(model().data(model().index(1, 0)).toString(), QStringLiteral("Podcast"));

        // Editing needs a record node.
        step->tree()->setCurrentIndex(model().index(1, 0));
        QString said;
        onNextModal([&](QWidget* modal) {
            said = qobject_cast<QMessageBox*>(modal)->text();
            qobject_cast<QMessageBox*>(modal)->accept();
        });
        step->button("btEditContact")->click();
        QVERIFY(said.startsWith("Please select a media record to edit!  To rename"));

        // The first child of "Podcast" is the saved record; the editor opens filled with its
        // values.
        step->tree()->setCurrentIndex(model().index(0, 0, model().index(1, 0)));
        onNextModal([](QWidget* modal) {
            auto* dialog = qobject_cast<ContactDialog*>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->edit("MEmail")->text(), QStringLiteral("news@acme.example.com"));
            dialog->edit("MCity")->setText("Boston");
            dialog->save();
        });
        step->button("btEditContact")->click();
        // The current index is set again so the detail labels show the edited record. With only
        // the city set, the address is "Boston,".
        step->tree()->setCurrentIndex(model().index(0, 0, model().index(1, 0)));
        QCOMPARE(label("MAddress")->text(), QStringLiteral("Boston,"));

        // Deleting the media type node deletes its records.
        step->tree()->setCurrentIndex(model().index(0, 0));
        onNextModal([](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QCOMPARE(box->text(), QStringLiteral("Are you sure you want to delete category : Radio"));
            box->button(QMessageBox::Yes)->click();
        });
        step->button("btDeleteContact")->click();
        QCOMPARE(label("lbAvaillable")->text(), QStringLiteral("Available records : 1"));
        QCOMPARE(model().data(model().index(0, 0)).toString(), QStringLiteral("Podcast"));
    }

    void importAddsMappedRecordsToMyContacts() {
        m_window->dataFileCombo()->setCurrentText("My Contacts");
        m_window->dataFileChange();
        const QString file = m_dir->filePath("contacts.csv");
        {
            // The first line has a quoted company that contains a comma, and the second line has a
            // company made only of spaces.
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("Smith,\"Daily News, Inc.\",news@daily.example.com\r\n"
                      "Jones,  ,jones@example.test\r\n");
        }
        onNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<ImportDialog*>(modal);
            QVERIFY(dialog);
            dialog->openFile(file);
            // The grid shows one row per field of the current record, so 3 rows, with the quoted
            // company kept whole in row 1.
            QCOMPARE(dialog->position()->text(), QStringLiteral("Record 1 of 2"));
            QCOMPARE(dialog->grid()->rowCount(), 3);
            QCOMPARE(dialog->grid()->item(1, 0)->text(), QStringLiteral("Daily News, Inc."));
            // Maps each file column to a field by that field's index in the import choices.
            dialog->choose(0, norvale::media::importChoiceIndex("Last Name"));
            dialog->choose(1, norvale::media::importChoiceIndex("Company"));
            dialog->choose(2, norvale::media::importChoiceIndex("E-Mail"));
            // Registered inside the import dialog's handler because `importNow` shows the success
            // box while that handler is still running.
            onNextModal([](QWidget* message) {
                auto* box = qobject_cast<QMessageBox*>(message);
                QVERIFY(box);
                QCOMPARE(box->text(), QStringLiteral("Data was Successfully Imported!"));
                box->accept();
            });
            dialog->importNow();
        });
        m_window->targetStep()->button("btImportContacts")->click();
        QCOMPARE(label("lbAvaillable")->text(), QStringLiteral("Available records : 3"));
        // No column was mapped to media type, so the imported records go under "Unspecified Media
        // Type". Jones's all-space company is shown as "Unspecified Company Name".
        QCOMPARE(model().data(model().index(1, 0)).toString(),
                 QStringLiteral("Unspecified Media Type"));
        const QModelIndex jones = model().index(1, 0, model().index(1, 0));
        QCOMPARE(model().data(jones).toString(),
                 QString::fromUtf8("Unspecified Company Name \u2014 Jones"));
        m_window->targetStep()->tree()->setCurrentIndex(jones);
        QVERIFY(label("MEmail")->text().contains("jones@example.test"));
        QCOMPARE(label("MLastName")->text(), QStringLiteral("Jones"));
    }

    // A table whose files are damaged is offered for repair beside the
    // error; repaired, it opens with all its records.
    void damagedTableIsRepairedFromTheWindow() {
        // The USA Media table is unloaded first, and then one of its files is cut to 3 bytes.
        m_window->dataFileCombo()->setCurrentText("My Contacts");
        m_window->dataFileChange();
        {
            QFile pages(m_dir->filePath("USA Media.ma1"));
            QVERIFY(pages.open(QIODevice::ReadWrite));
            pages.resize(3);
        }
        QStringList said;
        QStringList buttons;
        onNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            said << box->text();
            for (QAbstractButton* b : box->buttons()) buttons << b->text();
            // Clicking Repair shows a second box with the repair result, so its handler must be
            // registered before the click.
            onNextModal([&](QWidget* next) {
                auto* report = qobject_cast<QMessageBox*>(next);
                QVERIFY(report);
                said << report->text();
                report->accept();
            });
            for (QAbstractButton* b : box->buttons())
                if (b->text() == "Repair") b->click();
        });
        m_window->dataFileCombo()->setCurrentText("USA Media");
        // Reloading the damaged table raises the error box with a Repair button; after the repair,
        // all 5 records and both top nodes load.
        m_window->dataFileChange();
        QCOMPARE(said.size(), 2);
        QVERIFY2(said[0].contains("The table may be corrupted"), qPrintable(said[0]));
        QVERIFY(buttons.contains("Repair"));
        QVERIFY2(said[1].startsWith("The table was"), qPrintable(said[1]));
        QCOMPARE(label("lbAvaillable")->text(), QStringLiteral("Available records : 5"));
        QCOMPARE(model().rowCount(), 2);
    }

    void clearSelectionAsksFirst() {
        // Checks the Radio stations first so that the clear action has marks to remove.
        model().click(0);
        onNextModal([](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("Are you sure you want to de-select all contacts?"));
            // Confirming with Ok unchecks every node in the tree.
            box->button(QMessageBox::Ok)->click();
        });
        m_window->targetStep()->clearButton()->click();
        QVERIFY(!model().tree().anyChecked());
    }
};

// Generates `main`, which creates the application object and runs every private slot. The moc
// include is needed because this `Q_OBJECT` class is defined in a .cpp file.
QTEST_MAIN(TargetStepTest)
#include "target_step_test.moc"
