/*
 * Builds the search result window from a media::SearchResult. Column 0 of the grid holds a check
 * box per row, the next kFieldCount columns hold the record's fields converted from Windows-1252,
 * and the last, hidden column holds the row's tree position. Field boxes show or hide the field
 * columns through applyColumnChoice, storing most of their states in settings, and the choose
 * buttons set every row's box. "Add to Mailing List" reads the checked rows' positions through
 * chosenPositions, hands them to onAddToMailingList and accepts. Because the position travels
 * inside the row, reordering by a header click does not lose which record a row stands for.
 */
#include "app/search_result_dialog.h"

#include "app/grid_actions.h"
#include "app/theme.h"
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

#include <iterator>
#include <vector>

namespace norvale::app {

namespace {

constexpr const char* kSettingsSection = "Search Result";
constexpr int kFieldCount = SearchResultDialog::kFieldCount;
// The hidden column after the Choose column and the field columns; it holds each row's tree
// position as text.
constexpr int kPositionColumn = kFieldCount + 1;

// One header per grid column: Choose, the fields, and an empty header for the hidden position
// column.
constexpr const char* kHeaders[kFieldCount + 2] = {
    "Choose",         "Media Type", "Company", "First Name", "Last Name", "E-mail",  "Address Line 1",
    "Address Line 2", "City",       "State",   "Zip",        "Phone",     "Fax",     "Country",
    ""};
// Box captions, which also serve as their settings keys; box i controls grid column i + 1.
constexpr const char* kFieldBoxes[kFieldCount] = {
    "Media Type", "Company", "First Name", "Last Name", "E-mail", "Address 1", "Address 2",
    "City",       "State",   "Zip",        "Phone",     "Fax",    "Country"};

// "Address 2" and "Country" start checked in every window.
bool keptBetweenRuns(int box) {
    // Box 6 is "Address 2" and box 12 is "Country" in kFieldBoxes; for these two the settings are
    // neither read nor written.
    return box != 6 && box != 12;
}

}  // namespace

SearchResultDialog::SearchResultDialog(const media::SearchResult& result,
                                       shell::SettingsStore& settings, const QString& exportFolder,
                                       QWidget* parent)
    : QDialog(parent), m_settings(settings), m_exportFolder(exportFolder) {
    setWindowTitle(tr("Search result"));
    setMinimumSize(650, 440);
    setWindowFlag(Qt::WindowMaximizeButtonHint);

    // Sized up front from the result, so each row is filled by index; sortByHeaderClicks is
    // applied only after every cell is set.
    m_grid = new QTableWidget(static_cast<int>(result.rows.size()), kFieldCount + 2, this);
    m_grid->setObjectName("sgSearchResult");
    QStringList headers;
    for (const char* header : kHeaders)
        headers << tr(header);
    m_grid->setHorizontalHeaderLabels(headers);
    m_grid->verticalHeader()->hide();
    for (int r = 0; r < static_cast<int>(result.rows.size()); ++r) {
        const media::SearchRow& row = result.rows[static_cast<std::size_t>(r)];
        auto* choose = new QTableWidgetItem;
        // Checkable but neither selectable nor editable; every row starts unchosen.
        choose->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        choose->setCheckState(Qt::Unchecked);
        m_grid->setItem(r, 0, choose);
        for (int c = 0; c < kFieldCount; ++c)
            m_grid->setItem(r, c + 1,
                            new QTableWidgetItem(QString::fromStdString(
                                util::windows1252ToUtf8(row.fields[static_cast<std::size_t>(c)]))));
        // The row's tree position, kept as text; chosenPositions turns it back into a number.
        m_grid->setItem(r, kPositionColumn, new QTableWidgetItem(QString::number(row.treePosition)));
    }
    m_grid->setColumnHidden(kPositionColumn, true);
    // Widths are measured once, before the boxes hide any columns.
    m_grid->resizeColumnsToContents();
    sortByHeaderClicks(*m_grid);
    keepWindowSize(*this, m_settings, kSettingsSection);

    auto* fields = new QGroupBox(tr("Report Fields"), this);
    auto* fieldGrid = new QGridLayout(fields);
    for (int i = 0; i < kFieldCount; ++i) {
        auto* box = new QCheckBox(tr(kFieldBoxes[i]), fields);
        // Unkept boxes always start checked; kept ones start checked unless their stored text is
        // exactly "0" (a missing entry defaults to "1").
        box->setChecked(!keptBetweenRuns(i) ||
                        m_settings.readString(kSettingsSection, kFieldBoxes[i], "1") != "0");
        connect(box, &QCheckBox::toggled, this, [this, i](bool on) {
            if (keptBetweenRuns(i))
                m_settings.writeString(kSettingsSection, kFieldBoxes[i], on ? "1" : "0");
            applyColumnChoice();
        });
        m_fields[i] = box;
        // Seven boxes per row: box 7 ("City") starts row 1 at column 0.
        fieldGrid->addWidget(box, i / 7, i % 7);
    }

    auto* exportButton = new QPushButton(tr("&Export"), this);
    auto* printButton = new QPushButton(tr("&Print"), this);
    auto* closeButton = new QPushButton(tr("&Close"), this);
    m_add = new QPushButton(tr("Add to Mailing List"), this);
    m_add->setObjectName("btSelect");
    m_chooseAll = new QPushButton(tr("Choose &all"), this);
    m_chooseAll->setObjectName("btChooseAll");
    m_chooseAll->setAccessibleName(tr("Choose all: check every result row"));
    m_chooseNone = new QPushButton(tr("Choose &none"), this);
    m_chooseNone->setObjectName("btChooseNone");
    m_chooseNone->setAccessibleName(tr("Choose none: clear every result row"));
    connect(m_chooseAll, &QPushButton::clicked, this, [this] { chooseEveryRow(Qt::Checked); });
    connect(m_chooseNone, &QPushButton::clicked, this, [this] { chooseEveryRow(Qt::Unchecked); });
    const bool found = !result.rows.empty();
    // With no rows, every action except Close is disabled.
    for (QPushButton* b : {exportButton, printButton, m_add, m_chooseAll, m_chooseNone})
        b->setEnabled(found);
    connect(exportButton, &QPushButton::clicked, this,
            [this] { exportWithDialog(this, visibleGrid(*m_grid, 1), m_exportFolder); });
    connect(printButton, &QPushButton::clicked, this,
            [this] { printWithDialog(this, visibleGrid(*m_grid, 1)); });
    // Close rejects, so only Add accepts, and exec() tells the two apart.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, [this] {
        // The callback is optional; without one, Add still closes the window with Accepted.
        if (onAddToMailingList) onAddToMailingList(chosenPositions());
        accept();
    });

    // The result's own message, converted from Windows-1252 like the cells.
    auto* message = new QLabel(QString::fromStdString(util::windows1252ToUtf8(result.message)), this);
    message->setObjectName("message");
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("Search result :"), this));
    top->addWidget(message, 1);
    auto* choosing = new QHBoxLayout;
    choosing->addWidget(m_chooseAll);
    choosing->addWidget(m_chooseNone);
    choosing->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addStretch(1);
    buttons->addWidget(exportButton);
    buttons->addWidget(printButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);
    layout->addLayout(choosing);
    layout->addWidget(fields);
    layout->addLayout(buttons);
    applyColumnChoice();

    // Tab follows the window as it reads: the rows, choosing them, the
    // fields, then the buttons from left to right.
    std::vector<QWidget*> order = {m_grid, m_chooseAll, m_chooseNone};
    order.insert(order.end(), std::begin(m_fields), std::end(m_fields));
    order.insert(order.end(), {m_add, exportButton, printButton, closeButton});
    // Chains each widget after the one before it, so Tab follows the order of the list.
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Sets the check box of each row, whatever the current sort order; rows without an item in column
// 0 are passed over.
void SearchResultDialog::chooseEveryRow(Qt::CheckState state) {
    for (int r = 0; r < m_grid->rowCount(); ++r)
        if (QTableWidgetItem* choose = m_grid->item(r, 0)) choose->setCheckState(state);
}

void SearchResultDialog::applyColumnChoice() {
    // Box i drives column i + 1, since column 0 is Choose; the hidden position column is left
    // alone.
    for (int i = 0; i < kFieldCount; ++i)
        m_grid->setColumnHidden(i + 1, !m_fields[i]->isChecked());
}

// Walks the rows in their displayed order, so the positions follow the grid's current sort rather
// than the search order. A row counts only when it is checked and its position cell holds text;
// toInt turns text that is not a number into 0.
std::vector<int> SearchResultDialog::chosenPositions() const {
    std::vector<int> positions;
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        const QTableWidgetItem* choose = m_grid->item(r, 0);
        const QTableWidgetItem* position = m_grid->item(r, kPositionColumn);
        if (choose && choose->checkState() == Qt::Checked && position && !position->text().isEmpty())
            positions.push_back(position->text().toInt());
    }
    return positions;
}

}  // namespace norvale::app
