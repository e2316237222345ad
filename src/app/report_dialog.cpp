/*
 * Builds the reports window around a read-only grid and one check box per report column, and keeps
 * the two in step. Callers fill the grid with setRows or addRow, which convert each cell from
 * Windows-1252 to UTF-8. Those two calls, each box toggle and showEvent all end in
 * applyColumnChoice. It hides the columns whose boxes are cleared, and it hides the TLS column and
 * its box unless some row carries TLS text. Kept box states are read from the settings section
 * when the window is built and written back on each toggle.
 */
#include "app/report_dialog.h"

#include "app/grid_actions.h"
#include "app/tab_order.h"
#include "shell/settings_store.h"
#include "util/windows1252.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace norvale::app {

namespace {

// Settings section passed to keepWindowSize and used as the section of the kept box states.
constexpr const char* kSettingsSection = "Reports";

// One entry per report column, in grid column order: the translated box caption, the box's object
// name (which also serves as its settings key), and whether its state survives between runs.
struct Column {
    const char* box;
    const char* boxName;
    bool kept;  // the box's state is kept between runs
};

// Indexed by grid column, so entry i builds box i, which drives column i; applyColumnChoice treats
// the box at media::kTlsColumn as the TLS box.
constexpr Column kColumns[media::kReportColumns] = {
    {"Media Type", "MediaType", true},
    {"Company", "Company", true},
    {"First Name", "FirstName", true},
    {"Last Name", "LastName", true},
    {"E-mail", "EmailBox", true},
    {"Address 1", "Address", true},
    {"Address 2", "Address2", false},
    {"City", "City", true},
    {"State", "State", true},
    {"Zip", "Zip", true},
    {"Phone", "Phone", true},
    {"Fax", "Fax", true},
    {"Status", "StatusBox", true},
    {"Date", "DateBox", false},
    {"Time", "TimeBox", true},
    {"Country", "cbCountry", false},
    {"TLS", "TlsBox", true},
};

}  // namespace

ReportDialog::ReportDialog(shell::SettingsStore& settings, const QString& exportFolder,
                           QWidget* parent)
    : QDialog(parent), m_settings(settings), m_exportFolder(exportFolder) {
    setWindowTitle(tr("Reports"));
    setMinimumSize(650, 440);
    setWindowFlag(Qt::WindowMaximizeButtonHint);

    // Starts with no rows; setRows or addRow supply them.
    m_grid = new QTableWidget(0, media::kReportColumns, this);
    m_grid->setObjectName("ReportGrid");
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    // Tab leaves the grid for the field boxes; the arrows move within it.
    m_grid->setTabKeyNavigation(false);
    QStringList headers;
    // Column headers come from media::kReportHeaders; the box captions in kColumns are a separate
    // list.
    for (const char* header : media::kReportHeaders)
        headers << tr(header);
    m_grid->setHorizontalHeaderLabels(headers);
    sortByHeaderClicks(*m_grid);
    keepWindowSize(*this, m_settings, kSettingsSection);

    auto* fields = new QGroupBox(tr("Report Fields"), this);
    auto* fieldGrid = new QGridLayout(fields);
    for (int i = 0; i < media::kReportColumns; ++i) {
        const Column& c = kColumns[i];
        auto* box = new QCheckBox(tr(c.box), fields);
        box->setObjectName(QString::fromLatin1(c.boxName));
        // A box that is not kept always starts checked. A kept box starts checked unless its
        // stored value is exactly "0", so a missing entry (default "1") or any other text counts
        // as checked.
        box->setChecked(!c.kept || m_settings.readString(kSettingsSection, c.boxName, "1") != "0");
        // Each toggle stores a kept box's state at once and reapplies the column choice; the
        // captured i is the box's column index.
        connect(box, &QCheckBox::toggled, this, [this, i](bool on) {
            if (kColumns[i].kept)
                m_settings.writeString(kSettingsSection, kColumns[i].boxName, on ? "1" : "0");
            applyColumnChoice();
        });
        m_fields[i] = box;
        // Nine boxes per row: box 10 goes to row 1, column 1, and box 3 to row 0, column 3.
        fieldGrid->addWidget(box, i / 9, i % 9);
    }

    m_count = new QLabel(this);
    m_count->setObjectName("lbRecordCount");
    auto* exportButton = new QPushButton(tr("&Export"), this);
    exportButton->setObjectName("SaveBtn");
    auto* printButton = new QPushButton(tr("&Print"), this);
    printButton->setObjectName("PrintBtn");
    auto* closeButton = new QPushButton(tr("&Close"), this);
    closeButton->setObjectName("CloseBtn");
    m_nextPage = new QPushButton(tr("Next Page"), this);
    m_nextPage->setObjectName("btNextPage");
    // Hidden until setNextPageVisible(true).
    m_nextPage->hide();
    connect(exportButton, &QPushButton::clicked, this,
            [this] { exportWithDialog(this, visibleGrid(*m_grid), m_exportFolder); });
    connect(printButton, &QPushButton::clicked, this,
            [this] { printWithDialog(this, visibleGrid(*m_grid)); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_nextPage, &QPushButton::clicked, this, [this] { done(kNextPage); });
    // Tab runs from the last field box through the buttons in their on-screen order; Qt leaves the
    // Next Page button out of the focus chain while it is hidden.
    chainTabOrder({m_fields[media::kReportColumns - 1], m_nextPage, exportButton, printButton,
                   closeButton});

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_count);
    buttons->addStretch(1);
    buttons->addWidget(m_nextPage);
    buttons->addWidget(exportButton);
    buttons->addWidget(printButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addWidget(fields);
    layout->addLayout(buttons);
    // Shows a count of 0 until rows arrive.
    updateCount();
}

// Replaces every row. Sorting is switched off while filling, because an enabled sort reorders rows
// as each item is set and would scatter a row's cells. The previous sorting state is restored
// afterwards.
void ReportDialog::setRows(const std::vector<media::ReportRow>& rows) {
    const bool sorting = m_grid->isSortingEnabled();
    m_grid->setSortingEnabled(false);
    // Clearing to zero first drops the old items instead of keeping them in the rows that survive
    // the resize.
    m_grid->setRowCount(0);
    m_grid->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < media::kReportColumns; ++c)
            m_grid->setItem(r, c,
                            new QTableWidgetItem(QString::fromStdString(util::windows1252ToUtf8(
                                rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]))));
    m_grid->setSortingEnabled(sorting);
    updateCount();
    applyColumnChoice();
}

// Appends one row at the bottom, with sorting suspended for the same reason as in setRows; once
// sorting is switched back on, Qt may move the row to its sorted place.
void ReportDialog::addRow(const media::ReportRow& row) {
    const bool sorting = m_grid->isSortingEnabled();
    m_grid->setSortingEnabled(false);
    const int r = m_grid->rowCount();
    m_grid->insertRow(r);
    for (int c = 0; c < media::kReportColumns; ++c)
        m_grid->setItem(r, c, new QTableWidgetItem(QString::fromStdString(
                                  util::windows1252ToUtf8(row[static_cast<std::size_t>(c)]))));
    m_grid->setSortingEnabled(sorting);
    updateCount();
    // The TLS column can only change from hidden to shown when the new row carries TLS text, so an
    // empty cell leaves the column choice as it was and skips the scan.
    if (!row[media::kTlsColumn].empty()) applyColumnChoice();
}

void ReportDialog::setNextPageVisible(bool visible) {
    m_nextPage->setVisible(visible);
}

// Stops at the first row with a non-empty TLS cell; an empty grid, or one whose TLS cells are all
// empty, hides the TLS box and column. Every other column follows its box.
void ReportDialog::applyColumnChoice() {
    // Whether the messages went encrypted is known only of a mailing's report.
    bool mailed = false;
    for (int r = 0; r < m_grid->rowCount() && !mailed; ++r)
        if (const QTableWidgetItem* item = m_grid->item(r, media::kTlsColumn))
            mailed = !item->text().isEmpty();
    m_fields[media::kTlsColumn]->setVisible(mailed);
    for (int i = 0; i < media::kReportColumns; ++i)
        m_grid->setColumnHidden(i, !m_fields[i]->isChecked() || (i == media::kTlsColumn && !mailed));
}

void ReportDialog::updateCount() {
    m_count->setText(tr("Record count : %1").arg(m_grid->rowCount()));
}

// Counts, column choice and widths are redone on each show, so rows added while the window was
// hidden are measured before it appears.
void ReportDialog::showEvent(QShowEvent* event) {
    updateCount();
    applyColumnChoice();
    m_grid->resizeColumnsToContents();
    QDialog::showEvent(event);
}

}  // namespace norvale::app
