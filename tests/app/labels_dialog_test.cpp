/*
 * Qt Test suite that drives the labels dialog through the main window. Before each test, init
 * builds a fresh temporary directory holding the data tables, the label table and a settings file,
 * then creates an application state and a main window on top of them. Each test selects
 * target-market entries through the model and opens the dialog from the labels button, with a
 * handler already waiting for the next modal window. The checks cover choosing label types, the
 * dimension edits, switching sheet positions on and off, printing to a PDF that is read back word
 * by word, refusals, and restoring stored settings.
 */
#include "app/labels_dialog.h"
#include "../printing/label_table.h"
#include "../printing/pdf_words.h"
#include "app/main_window.h"
#include "media/target_market.h"
#include "print_test_support.h"
#include "printing/label_settings.h"
#include "shell/application_state.h"
#include "shell/settings_store.h"
#include "test_data.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using norvale::app::LabelsDialog;
using norvale::app::MainWindow;
using norvale::app::testing::onNextModalOf;
using norvale::app::testing::printNextPreviewTo;
using norvale::printing::LabelDimensions;
using norvale::shell::ApplicationState;
using norvale::shell::SettingsStore;
using Step = MainWindow::Step;

namespace {

// Closes the labels window when a check leaves the acting function early.
struct RejectOnExit {
    QDialog* dialog;
    // Runs when the handler's scope ends, whether act finished or a failed check returned from it,
    // so the dialog's modal loop ends and the button click returns.
    ~RejectOnExit() { dialog->reject(); }
};

// The first word of a label's first line ("Station", "Arts") with where it
// was printed, in points.
struct Placed {
    int page;
    // Left and top of the word's box, taken from xMin and yMin; the sort below orders by y first.
    double x;
    double y;
};

}  // namespace

// Each test gets its own directory, state and window from init, so settings written by one test
// never reach another.
class LabelsDialogTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ApplicationState> m_state;
    std::unique_ptr<MainWindow> m_window;

    // The target market's tree model; clicking row 0 selects an entry, which the labels button
    // needs before it will open the dialog.
    norvale::media::MediaTreeModel& model() { return m_window->targetMarket().model(); }
    SettingsStore& settings() { return m_state->settings(); }

    // Opens the labels window from step 4's button and runs `act` on it.
    void withLabelsWindow(const std::function<void(LabelsDialog*)>& act) {
        // Without this flag, a dialog that never opened would pass silently, because act and its
        // checks would never run.
        bool seen = false;
        // The handler must be in place before the click, since the click blocks inside the
        // dialog's modal loop until the dialog is closed.
        onNextModalOf<LabelsDialog>([&](LabelsDialog* dialog) {
            seen = true;
            const RejectOnExit closer{dialog};
            act(dialog);
        });
        m_window->findChild<QPushButton*>("labelsButton")->click();
        QVERIFY(seen);
    }

    // Edits are looked up by object name; a name that is not found gives a null pointer.
    static QDoubleSpinBox* inchEdit(LabelsDialog* d, const char* name) {
        return d->dimensionPanel()->findChild<QDoubleSpinBox*>(QString::fromLatin1(name));
    }
    static QSpinBox* countEdit(LabelsDialog* d, const char* name) {
        return d->dimensionPanel()->findChild<QSpinBox*>(QString::fromLatin1(name));
    }
    // Gives -1 when no entry has this exact text.
    static int rowOf(LabelsDialog* d, const QString& text) {
        const auto items = d->labelList()->findItems(text, Qt::MatchExactly);
        return items.isEmpty() ? -1 : d->labelList()->row(items.first());
    }
    static void clickPicture(LabelsDialog* d, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(d->sheetPicture(), button, {}, at);
    }
    // The edits keep three decimals: 0.1875 shows, and reads back, as 0.188.
    static bool sameDimensions(const LabelDimensions& got, const LabelDimensions& want) {
        // The 0.0005 allows for the last shown decimal: |0.188 - 0.1875| is 0.0005, and the extra
        // 1e-9 absorbs floating-point error in that difference.
        const auto near = [](double a, double b) { return std::abs(a - b) <= 0.0005 + 1e-9; };
        return near(got.labelWidth, want.labelWidth) && near(got.labelHeight, want.labelHeight) &&
               got.columns == want.columns && got.rows == want.rows &&
               near(got.leftMargin, want.leftMargin) && near(got.topMargin, want.topMargin) &&
               near(got.hGap, want.hGap) && near(got.vGap, want.vGap) &&
               near(got.pageShiftX, want.pageShiftX) && near(got.pageShiftY, want.pageShiftY);
    }
    // Counts the positions switched on; size() is columns times rows, for example 3 x 10 = 30 on a
    // 5160 sheet.
    static int selectedCount(LabelsDialog* d) {
        int count = 0;
        for (int i = 0; i < d->selection().size(); ++i)
            count += d->selection().isSelected(i) ? 1 : 0;
        return count;
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        norvale::app::testing::writeTables(m_dir->path());
        norvale::printing::testing::writeLabelTable(m_dir->path().toStdString());
        m_state = std::make_unique<ApplicationState>(
            m_dir->path() + "/", std::make_unique<SettingsStore>(m_dir->filePath("settings.ini")));
        m_window = std::make_unique<MainWindow>(*m_state);
        m_window->dataFileChange();
        m_window->showBlast();
    }

    void cleanup() {
        // Torn down in the reverse order of creation, window before the state it was built from.
        m_window.reset();
        m_state.reset();
    }

    void withoutSelectionTheTargetStepIsShown() {
        // Both the step button and the menu action must refuse when nothing is selected; showBlast
        // resets the step before each try.
        for (const char* trigger : {"labelsButton", "actionPrintLabels"}) {
            m_window->showBlast();
            QString said;
            onNextModalOf<QMessageBox>([&](QMessageBox* box) {
                said = box->text();
                box->accept();
            });
            // Triggers whose names start with "action" are menu actions, not push buttons.
            if (QString::fromLatin1(trigger).startsWith("action"))
                m_window->action(trigger)->trigger();
            else
                m_window->findChild<QPushButton*>(trigger)->click();
            QCOMPARE(said,
                     QStringLiteral("You need to select a target market before printing labels!"));
            // After the message, the window moves to the target step so a selection can be made.
            QCOMPARE(m_window->currentStep(), Step::Target);
        }
    }

    void listsAndChoosesLabelTypes() {
        model().click(0);
        withLabelsWindow([&](LabelsDialog* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Print Labels"));
            // One custom entry followed by the sheets from the label table.
            QCOMPARE(d->labelList()->count(), 15);
            QCOMPARE(d->labelList()->item(0)->text(), QStringLiteral("<Custom Label>"));
            QCOMPARE(d->labelList()->item(1)->text(), QStringLiteral("5160 Address"));
            // First use: the default sheet with its own dimensions.
            QCOMPARE(d->labelList()->currentRow(), 1);
            QVERIFY(d->dimensionPanel()->isHidden());
            QVERIFY(
                sameDimensions(d->dimensions(), {2.625, 1, 3, 10, 0.1875, 0.5, 0.125, 0, 0, 0}));
            QCOMPARE(d->selection().size(), 30);

            d->labelList()->setCurrentRow(rowOf(d, "5164 Shipping"));
            QVERIFY(
                sameDimensions(d->dimensions(), {4, 3.33, 2, 3, 0.15625, 0.5, 0.1875, 0, 0, 0}));
            QCOMPARE(d->selection().size(), 6);
            QVERIFY(d->dimensionPanel()->isHidden());

            // The custom entry shows the dimensions and keeps them.
            d->labelList()->setCurrentRow(0);
            QVERIFY(!d->dimensionPanel()->isHidden());
            // The custom entry keeps the 5164 height of 3.33 rather than loading values of its
            // own.
            QCOMPARE(d->dimensions().labelHeight, 3.33);
            QCOMPARE(inchEdit(d, "LabelWidth")->decimals(), 3);
            QCOMPARE(inchEdit(d, "LabelWidth")->singleStep(), 0.01);

            // Changing a dimension switches every position on again.
            clickPicture(d, {15, 15});
            QCOMPARE(selectedCount(d), 5);
            inchEdit(d, "PageShiftX")->setValue(0.05);
            QCOMPARE(selectedCount(d), 6);
            clickPicture(d, {15, 15});
            countEdit(d, "LabelRows")->setValue(4);
            // With 2 columns and 4 rows there are now 8 positions, all on.
            QCOMPARE(selectedCount(d), 8);

            // Another sheet sets the shifts back to 0.
            d->labelList()->setCurrentRow(rowOf(d, "5160 Address"));
            QCOMPARE(d->dimensions().pageShiftX, 0.0);
        });
    }

    void clicksInTheSheetPictureTogglePositions() {
        model().click(0);
        withLabelsWindow([&](LabelsDialog* d) {
            // An 8.5 x 11 inch page at 10 pixels per inch.
            QCOMPARE(d->sheetPicture()->size(), QSize(85, 110));
            // 5160 in the picture: 10 pixels per inch, labels 26.25 x 10
            // from (1.875, 5), 27.5 apart across.
            clickPicture(d, {15, 10});
            QVERIFY(!d->selection().isSelected(0));
            QCOMPARE(selectedCount(d), 29);
            clickPicture(d, {15, 10});
            QVERIFY(d->selection().isSelected(0));
            clickPicture(d, {15, 10}, Qt::RightButton);  // only the left button toggles
            QVERIFY(d->selection().isSelected(0));
            clickPicture(d, {1, 10});  // the margin
            QCOMPARE(selectedCount(d), 30);
            // x = 42 lies in column 1 (29.375 to 55.625), and y = 15 is where row 0 ends and row 1
            // begins, so positions 0*3+1 = 1 and 1*3+1 = 4 both toggle.
            clickPicture(d, {42, 15});  // the line between two rows: both
            QVERIFY(!d->selection().isSelected(1));
            QVERIFY(!d->selection().isSelected(4));
            QCOMPARE(selectedCount(d), 28);
        });
    }

    void printsOnTheSwitchedOnPositionsAndKeepsTheSettings() {
        model().click(0);  // three stations
        model().click(4);  // two magazines
        const QString pdfFile = m_dir->filePath("labels.pdf");
        bool printed = false;
        withLabelsWindow([&](LabelsDialog* d) {
            // Switches off the whole first row (positions 0, 1 and 2) and the first position of
            // row 1 (y 20 lies within 15 to 25): 30 - 4 = 26.
            for (QPoint at : {QPoint(15, 10), QPoint(42, 10), QPoint(70, 10), QPoint(15, 20)})
                clickPicture(d, at);
            QCOMPARE(selectedCount(d), 26);
            // Sends the next print preview to the PDF file and sets printed when it does.
            printNextPreviewTo(pdfFile, &printed);
            d->findChild<QPushButton*>("printButton")->click();
        });
        QVERIFY(printed);

        const auto pdf = norvale::printing::testing::readPdf(pdfFile);
        QVERIFY2(pdf.error.isEmpty(), qPrintable(pdf.error));
        QCOMPARE(pdf.pages, 1);
        std::vector<Placed> firstWords;
        for (const auto& w : pdf.words)
            if (w.text == "Station" || w.text == "Arts")
                firstWords.push_back({w.page, w.xMin, w.yMin});
        // Words whose tops lie within 1 point of each other count as one line and are ordered left
        // to right, which gives reading order on the sheet.
        std::sort(firstWords.begin(), firstWords.end(), [](const Placed& a, const Placed& b) {
            return a.y < b.y - 1 || (std::abs(a.y - b.y) <= 1 && a.x < b.x);
        });
        // In tree order from the second position of the second row.
        const QPoint positions[] = {{1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
        // Five labels: three stations and two magazines, with the positions given as (column,
        // row).
        QCOMPARE(firstWords.size(), std::size(positions));
        for (std::size_t i = 0; i < firstWords.size(); ++i) {
            const LabelDimensions d{2.625, 1, 3, 10, 0.1875, 0.5, 0.125, 0, 0, 0};
            const QPointF origin =
                norvale::printing::labelTextOrigin(d, positions[i].x(), positions[i].y());
            // The text origin is in inches, and 72 points make an inch; a 2-point tolerance
            // absorbs font metrics.
            QVERIFY2(std::abs(firstWords[i].x - origin.x() * 72) < 2,
                     qPrintable(QString::number(i)));
            QVERIFY2(std::abs(firstWords[i].y - origin.y() * 72) < 2,
                     qPrintable(QString::number(i)));
        }
        // Company, person, city line; no other lines.
        const auto count = [&pdf](const char* text) {
            return std::count_if(pdf.words.begin(), pdf.words.end(),
                                 [text](const auto& w) { return w.text == QLatin1String(text); });
        };
        for (const char* name : {"Alpha", "Beta", "Gamma", "Weekly", "Daily"})
            QCOMPARE(count(name), 1);
        // The person and city lines repeat on every label.
        QCOMPARE(count("Ann"), 5);
        QCOMPARE(count("Boston,"), 5);
        QCOMPARE(count("02110"), 5);
        // Per label: two words on the first line, one on the person line and three on the city
        // line, so 10 + 5 + 15 = 30.
        QCOMPARE(pdf.words.size(), std::size_t(5 * 2 + 5 + 5 * 3));

        // A new store over the same file shows what printing actually wrote to disk.
        SettingsStore reread(m_dir->filePath("settings.ini"));
        QCOMPARE(reread.readString("LabelInfo", "LabelType"), QStringLiteral("5160 Address"));
        QCOMPARE(reread.readString("LabelInfo", "Custom"), QStringLiteral("0"));
        QCOMPARE(reread.readString("LabelInfo", "LabelColumns"), QStringLiteral("3"));
        QCOMPARE(reread.readString("LabelInfo", "FontName"), QStringLiteral("Times New Roman"));
        QCOMPARE(reread.readString("LabelInfo", "FontSize"), QStringLiteral("11"));
        // Dimensions are stored as binary values made by encodeDimension, not as strings.
        QCOMPARE(reread.readBinary("LabelWidth"), norvale::printing::encodeDimension(2.625));
        QCOMPARE(reread.readBinary("PageShiftY"), norvale::printing::encodeDimension(0));
    }

    void nothingToPrintOnIsSaidAndNothingPrinted() {
        model().click(0);
        withLabelsWindow([&](LabelsDialog* d) {
            // The custom entry starts from the 5160 values and lets the counts be edited.
            d->labelList()->setCurrentRow(0);
            struct Case {
                const char* name;
                int columns;
                int rows;
                bool switchOffTheOnlyPosition;
            } cases[] = {{"no columns", 0, 10, false},
                         {"no rows", 3, 0, false},
                         {"the one position off", 1, 1, true}};
            for (const Case& c : cases) {
                countEdit(d, "LabelColumns")->setValue(c.columns);
                countEdit(d, "LabelRows")->setValue(c.rows);
                // The sizes are set after the counts because any edit switches every position back
                // on; with 1 x 1 and an 8 x 10 inch label, (40, 50) lies inside the only label.
                inchEdit(d, "LabelWidth")->setValue(8);
                inchEdit(d, "LabelHeight")->setValue(10);
                if (c.switchOffTheOnlyPosition) clickPicture(d, {40, 50});
                QString said;
                onNextModalOf<QMessageBox>([&](QMessageBox* box) {
                    said = box->text();
                    box->accept();
                });
                // Calling print directly shows that it refuses before any preview opens.
                d->print();
                QVERIFY2(said == QStringLiteral("Please select labels to print!"), c.name);
            }
        });
        // Refused before anything was kept.
        QVERIFY(!settings().contains("LabelInfo", "LabelType"));
    }

    void storedSettingsComeBackWhenShown() {
        norvale::printing::LabelSettings stored;
        stored.dimensions = {3, 2, 2, 4, 0.25, 0.75, 0.5, 0.1, 0.02, -0.03};
        stored.font = {"DejaVu Sans", 14, true, true, false};
        stored.labelType = "5164 Shipping";
        stored.custom = true;
        // Written before the dialog opens so that it starts from these values.
        norvale::printing::writeLabelSettings(settings(), stored);
        settings().sync();
        model().click(0);
        withLabelsWindow([&](LabelsDialog* d) {
            QCOMPARE(d->labelList()->currentItem()->text(), QStringLiteral("5164 Shipping"));
            // The stored dimensions, not the sheet's: choosing the entry on
            // showing loads nothing.
            QCOMPARE(d->dimensions(), stored.dimensions);
            QVERIFY(!d->dimensionPanel()->isHidden());
            QCOMPARE(d->sampleFont().family(), QStringLiteral("DejaVu Sans"));
            QCOMPARE(d->sampleFont().pointSize(), 14);
            QVERIFY(d->sampleFont().bold());
            QVERIFY(d->sampleFont().italic());
            QCOMPARE(d->sample()->text(), QStringLiteral("Sample"));
            QCOMPARE(d->sample()->font().family(), QStringLiteral("DejaVu Sans"));
        });
        // An unknown label type selects "<Custom Label>".
        settings().writeString("LabelInfo", "LabelType", "No Such Sheet");
        // The window's second opening in this test reads the changed type, which no longer matches
        // any sheet.
        withLabelsWindow([&](LabelsDialog* d) { QCOMPARE(d->labelList()->currentRow(), 0); });
    }
};

// Creates the application object and runs every private slot, with init and cleanup around each
// test.
QTEST_MAIN(LabelsDialogTest)
#include "labels_dialog_test.moc"
