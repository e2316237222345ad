/*
 * A media::ContactImport model drives the import window, which only shows and edits that model's
 * state. The format buttons set its delimiter, Open loads a file into it, Back and Next move its
 * current line, and each row's combo box writes that row's target field into it. rebuildGrid makes
 * the rows and choices anew and must run whenever the model's row count may have changed;
 * showCurrentLine only refreshes the field texts and the position label. importNow asks the model
 * which lines the table already holds, offers to skip them, then imports and adds up the appended
 * records, even when an import stops part-way.
 */
#include "app/import_dialog.h"

#include "app/tab_order.h"
#include "app/theme.h"
#include "util/windows1252.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace norvale::app {

namespace {

// Captions and field texts come as Windows-1252 bytes; they are converted to UTF-8 before QString
// reads them, and the view is copied because the converter takes a std::string.
QString fromView(std::string_view text) {
    return QString::fromStdString(util::windows1252ToUtf8(std::string(text)));
}

}  // namespace

ImportDialog::ImportDialog(tables::TableDataset& table, QWidget* parent)
    : QDialog(parent), m_table(table) {
    setWindowTitle(fromView(media::kImportWindowCaption));
    setMinimumSize(520, 420);

    auto* format = new QGroupBox(tr("File Format"), this);
    m_comma = new QRadioButton(fromView(media::kCommaDelimitedCaption), format);
    m_comma->setObjectName("CommaDelimited");
    m_tab = new QRadioButton(fromView(media::kTabDelimitedCaption), format);
    m_tab->setObjectName("TabDelimited");
    m_comma->setChecked(true);
    tabToCheckedButton({m_comma, m_tab});
    auto* formatLayout = new QHBoxLayout(format);
    formatLayout->addWidget(m_comma);
    formatLayout->addWidget(m_tab);
    formatLayout->addStretch(1);
    // The two buttons in one group box are exclusive, so switching either way toggles m_comma, and
    // one handler sees every change. The format is then read from m_tab, and the grid is rebuilt
    // because the row count and field texts come from the model again.
    connect(m_comma, &QRadioButton::toggled, this, [this] {
        m_import.setFormat(m_tab->isChecked() ? media::ImportFormat::TabDelimited
                                              : media::ImportFormat::CommaDelimited);
        rebuildGrid();
    });

    auto* open = new QPushButton(themeIcon("document-open", QStyle::SP_DialogOpenButton),
                                 tr("&Open"), this);
    open->setObjectName("OpenBtn");
    connect(open, &QPushButton::clicked, this, &ImportDialog::chooseFile);
    auto* back = new QPushButton(themeIcon("go-previous", QStyle::SP_ArrowBack), tr("Back"), this);
    auto* next = new QPushButton(themeIcon("go-next", QStyle::SP_ArrowForward), tr("Next"), this);
    back->setObjectName("BackBtn");
    next->setObjectName("NextBtn");
    connect(back, &QPushButton::clicked, this, [this] {
        m_import.back();
        showCurrentLine();
    });
    connect(next, &QPushButton::clicked, this, [this] {
        m_import.next();
        showCurrentLine();
    });
    m_position = new QLabel(this);
    m_position->setObjectName("Position");

    // Column 0 shows the field text of the current line; column 1 holds one combo box per row with
    // the field to import it as.
    m_grid = new QTableWidget(this);
    m_grid->setObjectName("StringGrid");
    m_grid->setColumnCount(2);
    m_grid->setHorizontalHeaderLabels(
        {fromView(media::kImportFieldHeading), fromView(media::kImportAsHeading)});
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_grid->verticalHeader()->hide();
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for its choices; the arrows move within it.
    m_grid->setTabKeyNavigation(false);

    m_importButton = new QPushButton(tr("Import Now"), this);
    m_importButton->setObjectName("importNow");
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName("CancelBtn");
    connect(m_importButton, &QPushButton::clicked, this, &ImportDialog::importNow);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* navigation = new QHBoxLayout;
    navigation->addWidget(open);
    navigation->addStretch(1);
    navigation->addWidget(back);
    navigation->addWidget(m_position);
    navigation->addWidget(next);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_importButton);
    buttons->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(format);
    layout->addLayout(navigation);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);

    // The grid is filled from the model's initial state before any file is opened, so the window
    // starts with that state's rows and choices.
    m_import.reset();
    rebuildGrid();
}

// Title, filter number and default extension depend on the chosen delimiter. The filter number
// counts from 1, so it is looked up at filterIndex - 1; a number outside the list gives
// QStringList::value's empty string.
void ImportDialog::chooseFile() {
    const media::ImportDialogSettings settings = importDialogSettings(m_import.format());
    // "description|pattern" pairs become Qt's "description" filters.
    const QStringList parts = fromView(media::kImportFileFilter).split(u'|');
    QStringList filters;
    // Only the description of each pair is kept; for "A|*.a|B|*.b" the filters are "A" and "B". A
    // trailing description without a pattern is dropped by the i + 1 test.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i];
    QFileDialog dialog(this, fromView(settings.title));
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(settings.filterIndex - 1));
    dialog.setDefaultSuffix(fromView(settings.defaultExtension));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Cancelling, or accepting with no file, leaves the model and grid untouched.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    openFile(dialog.selectedFiles().first());
}

// loadFile reports failure by throwing; the message is shown and the grid is not rebuilt.
void ImportDialog::openFile(const QString& file) {
    try {
        m_import.loadFile(file.toStdString());
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.what()));
        return;
    }
    rebuildGrid();
}

// setRowCount drops the rows beyond the new count, and setCellWidget deletes any combo it
// replaces, so the old choices do not pile up.
void ImportDialog::rebuildGrid() {
    m_grid->setRowCount(m_import.rowCount());
    // The choices are made anew with each file: Tab takes them row by row
    // after the grid, before the buttons below it.
    QWidget* previous = m_grid;
    for (int row = 0; row < m_import.rowCount(); ++row) {
        auto* choice = new QComboBox(m_grid);
        choice->setObjectName(QStringLiteral("ImportAs%1").arg(row + 1));
        for (const media::ImportChoice& c : media::kImportChoices)
            choice->addItem(fromView(c.caption));
        // The index is set before the connection is made, so filling the combo does not write back
        // into the model.
        choice->setCurrentIndex(m_import.choice(row));
        connect(choice, &QComboBox::currentIndexChanged, this, [this, row](int index) {
            // currentIndexChanged gives -1 when the combo has no current item; that is not passed
            // to the model.
            if (index >= 0) m_import.setChoice(row, index);
        });
        m_grid->setCellWidget(row, 1, choice);
        setTabOrder(previous, choice);
        previous = choice;
    }
    setTabOrder(previous, m_importButton);
    setTabOrder(m_importButton, m_cancelButton);
    showCurrentLine();
}

// Rows are taken from the grid, so this must run after rebuildGrid has set the row count. Each
// call replaces the column-0 items with the current line's fields.
void ImportDialog::showCurrentLine() {
    m_position->setText(QString::fromStdString(m_import.positionText()));
    for (int row = 0; row < m_grid->rowCount(); ++row)
        m_grid->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(
                                    util::windows1252ToUtf8(m_import.fieldText(row)))));
}

// Going through the combo box fires its currentIndexChanged handler, so the model is updated
// exactly as by a pick with the mouse. A row without a combo is ignored.
void ImportDialog::choose(int row, int choice) {
    if (auto* box = qobject_cast<QComboBox*>(m_grid->cellWidget(row, 1))) box->setCurrentIndex(choice);
}

void ImportDialog::importNow() {
    // The same file imported again must not double what it brought the
    // first time.
    std::vector<bool> skip;
    // When the check itself throws, nothing is skipped and the import goes ahead, so the error is
    // reported by importInto instead.
    try {
        skip = m_import.linesAlreadyIn(m_table);
    } catch (const std::exception&) {
        skip.clear();  // the import itself says what is wrong with the table
    }
    const auto already = std::count(skip.begin(), skip.end(), true);
    // Yes (the default) skips the matching lines, No imports every line, and Cancel returns
    // without importing.
    if (already > 0) {
        const auto answer = QMessageBox::question(
            this, windowTitle(),
            tr("%1 of the %2 lines are already in the table exactly as they would be imported. "
               "Skip them?")
                .arg(already)
                .arg(m_import.lines().size()),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer == QMessageBox::Cancel) return;
        if (answer == QMessageBox::No) skip.clear();
    }
    // The wait cursor is restored on every path before a message box opens, so the box never shows
    // it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // On success the count grows and the window closes. Both failure handlers leave it open,
        // and only an ImportError adds the records it had appended before stopping.
        const media::ImportResult result = m_import.importInto(m_table, container::kDataKey, skip);
        m_imported += result.records;
        QApplication::restoreOverrideCursor();
        QMessageBox::information(this, windowTitle(), fromView(result.message));
        accept();
    } catch (const media::ImportError& e) {
        m_imported += e.imported();
        QApplication::restoreOverrideCursor();
        QMessageBox::critical(this, windowTitle(),
                              QString::fromStdString(
                                  util::windows1252ToUtf8(media::importStoppedMessage(e))));
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        QMessageBox::critical(this, windowTitle(),
                              QString::fromStdString(util::windows1252ToUtf8(e.what())));
    }
}

}  // namespace norvale::app
