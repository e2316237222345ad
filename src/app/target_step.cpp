/*
 * Builds the target-market step: a table chooser, a tree view over the market's model beside a
 * details form, and a selection panel. The panel holds counts, a one-field search, a combined
 * search and the contact buttons. User actions are passed on only as signals. The owner answers by
 * calling the setters for counts, details and search choices, and reads searchCriteria() and
 * selectedNode() back. Texts crossing between the controls and the tables are converted here
 * between Windows-1252 and UTF-8.
 */
#include "app/target_step.h"

#include "app/theme.h"
#include "util/text.h"
#include "util/windows1252.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace norvale::app {

namespace {

// This is the tree's minimum width; the details box gets 60 pixels less. Because the splitter
// cannot collapse children, neither pane can go below its minimum.
constexpr int kSplitterMinimum = 260;
// These are the selection panel's minimum heights at 96 dots per inch, with and without the
// contact buttons; setMyContactsMode() scales them.
constexpr int kPanelHeightContacts = 101;
constexpr int kPanelHeightMedia = 71;

struct DetailCaption {
    const char* objectName;
    const char* caption;
};

// The order here must match both m_values and the texts array in showDetails(), and kEmailValue
// and kWebSiteValue index into it, so a reorder has to change all of them together.
constexpr DetailCaption kDetails[9] = {
    {"MType", "Media Type"}, {"MCompany", "Company"}, {"MFirstName", "First Name"},
    {"MLastName", "Last Name"}, {"MPhone", "Phone"}, {"MFax", "Fax"},
    {"MAddress", "Address"}, {"MEmail", "EMail"}, {"MWebSite", "Web Site"},
};
constexpr int kEmailValue = 7;
constexpr int kWebSiteValue = 8;

// The object name lets button() find the button later with findChild().
QPushButton* namedButton(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

}  // namespace

TargetStep::TargetStep(media::TargetMarket& market, QWidget* parent)
    : QWidget(parent), m_market(market) {
    m_dataFile = new QComboBox(this);
    m_dataFile->setObjectName("DataFile");
    m_dataFile->setMinimumContentsLength(24);
    // activated is sent only for a choice the user makes, even one that re-picks the same table,
    // and not when the code changes the index.
    connect(m_dataFile, &QComboBox::activated, this, &TargetStep::dataFileChosen);
    auto* top = new QFormLayout;
    top->addRow(tr("Select Database"), m_dataFile);

    m_tree = new QTreeView(this);
    m_tree->setObjectName("MediaList");
    // Only a reference to the market is kept and its model is shared with the view, so the market
    // has to outlive this widget.
    m_tree->setModel(&m_market.model());
    m_tree->setHeaderHidden(true);
    // Rows of one height let the view handle 150 000 records quickly.
    m_tree->setUniformRowHeights(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // currentChanged covers keyboard moves. The clicked connection below also covers a click on
    // the row that is already current, which changes nothing. A click on a new row goes through
    // both, so nodeClicked is sent twice for it.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Focused groups open by themselves.
                if (current.isValid()) m_tree->expand(current);
                emit nodeClicked(m_market.model().nodeOf(current));
            });
    connect(m_tree, &QTreeView::clicked, this,
            [this](const QModelIndex& index) { emit nodeClicked(m_market.model().nodeOf(index)); });

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    m_tree->setMinimumWidth(kSplitterMinimum);
    splitter->addWidget(m_tree);
    splitter->addWidget(buildDetails());
    // Spare width is split 3:2 between the tree and the details.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kGroupSpacing * 2, kGroupSpacing, kGroupSpacing * 2, kGroupSpacing);
    layout->setSpacing(kRowSpacing);
    layout->addLayout(top);
    layout->addWidget(splitter, 1);
    layout->addWidget(buildSelectionPanel());
    // The step starts in media mode, with the contact buttons hidden and the panel at the smaller
    // height.
    setMyContactsMode(false);
    // "Report" stands before "Clear selection" in its row, though made after.
    setTabOrder(button("ReportBtn"), m_clear);
}

QWidget* TargetStep::buildDetails() {
    auto* box = new QGroupBox(tr("Media Details"), this);
    box->setObjectName("MediaDetails");
    box->setMinimumWidth(kSplitterMinimum - 60);
    auto* form = new QFormLayout(box);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
    form->setVerticalSpacing(kRowSpacing);
    // Form row i shows kDetails[i], and m_values[i] keeps its value label for showDetails() and
    // clearDetails().
    for (int i = 0; i < 9; ++i) {
        auto* value = new QLabel(box);
        value->setObjectName(QString::fromLatin1(kDetails[i].objectName));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        m_values[i] = value;
        form->addRow(tr(kDetails[i].caption), value);
    }
    // The e-mail and web site open in the desktop's programs.
    for (int i : {kEmailValue, kWebSiteValue}) {
        m_values[i]->setCursor(Qt::PointingHandCursor);
        // Replacing the flags drops mouse selection on these two rows, so a click follows the link
        // instead of selecting text.
        m_values[i]->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        connect(m_values[i], &QLabel::linkActivated, this, [i](const QString& link) {
            if (i == kEmailValue) {
                QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + link));
            } else {
                const std::string address = util::normalizeWebAddress(link.toStdString());
                QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(address)));
            }
        });
    }
    return box;
}

QWidget* TargetStep::buildSelectionPanel() {
    m_selectionPanel = new QFrame(this);
    m_selectionPanel->setObjectName("selectionPanel");
    // Both counts read zero until the owner calls setSelectedCount() and setAvailableCount().
    m_selectCount = new QLabel(tr("Records Selected : 0"), m_selectionPanel);
    m_selectCount->setObjectName("SelectCount");
    m_available = new QLabel(tr("Available records : 0"), m_selectionPanel);
    m_available->setObjectName("lbAvaillable");
    m_clear = namedButton(tr("Clear selection"), "btClearSelection", m_selectionPanel);
    connect(m_clear, &QPushButton::clicked, this, &TargetStep::clearSelectionClicked);
    auto* report = namedButton(tr("&Report"), "ReportBtn", m_selectionPanel);
    connect(report, &QPushButton::clicked, this, &TargetStep::reportRequested);

    m_searchMode = new QComboBox(m_selectionPanel);
    m_searchMode->setObjectName("cbSearch");
    // Only the five modes can be chosen.
    m_searchMode->setEditable(false);
    m_searchMode->addItems({tr("KeyWord"), tr("Company"), tr("City"), tr("State"), tr("Zip")});
    m_searchText = new QLineEdit(m_selectionPanel);
    m_searchText->setObjectName("SearchText");
    // Pressing Enter in the field and pressing the button send the same signal; the receiver reads
    // searchMode() and searchText() itself.
    connect(m_searchText, &QLineEdit::returnPressed, this, &TargetStep::searchRequested);
    m_search = new QPushButton(themeIcon("edit-find", QStyle::SP_FileDialogContentsView),
                               tr("Search"), m_selectionPanel);
    m_search->setObjectName("SearchBtn");
    connect(m_search, &QPushButton::clicked, this, &TargetStep::searchRequested);

    // Putting the four buttons in one container lets setMyContactsMode() hide or show them with a
    // single call.
    m_contactButtons = new QWidget(m_selectionPanel);
    auto* newButton = namedButton(tr("New"), "btNewContact", m_contactButtons);
    auto* editButton = namedButton(tr("Edit"), "btEditContact", m_contactButtons);
    auto* deleteButton = namedButton(tr("Delete"), "btDeleteContact", m_contactButtons);
    auto* importButton = namedButton(tr("Import Contacts"), "btImportContacts", m_contactButtons);
    connect(newButton, &QPushButton::clicked, this, &TargetStep::newContactClicked);
    connect(editButton, &QPushButton::clicked, this, &TargetStep::editContactClicked);
    connect(deleteButton, &QPushButton::clicked, this, &TargetStep::deleteContactClicked);
    connect(importButton, &QPushButton::clicked, this, &TargetStep::importContactsClicked);
    auto* contacts = new QHBoxLayout(m_contactButtons);
    contacts->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* b : {newButton, editButton, deleteButton, importButton})
        contacts->addWidget(b);
    contacts->addStretch(1);

    auto* counts = new QHBoxLayout;
    counts->addWidget(m_selectCount);
    counts->addSpacing(kGroupSpacing * 2);
    counts->addWidget(m_available);
    counts->addStretch(1);
    counts->addWidget(report);
    counts->addWidget(m_clear);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(tr("Search Media by:"), m_selectionPanel));
    searchRow->addWidget(m_searchMode);
    searchRow->addWidget(m_searchText, 1);
    searchRow->addWidget(m_search);
    auto* layout = new QVBoxLayout(m_selectionPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    // Integer division gives half the row spacing, which keeps the panel's rows close together.
    layout->setSpacing(kRowSpacing / 2);
    layout->addLayout(counts);
    layout->addLayout(searchRow);
    layout->addLayout(buildCombinedSearch());
    layout->addWidget(m_contactButtons);
    return m_selectionPanel;
}

QLayout* TargetStep::buildCombinedSearch() {
    // m_selectionPanel must already be set, so this can only run from buildSelectionPanel(), after
    // the frame is made.
    QWidget* panel = m_selectionPanel;
    // Each label takes the control as its buddy, so the label's & letter (Alt+Y, Alt+S, Alt+I,
    // Alt+X) moves the focus to that control.
    const auto labelFor = [panel](const QString& text, QWidget* buddy) {
        auto* label = new QLabel(text, panel);
        label->setBuddy(buddy);
        return label;
    };
    m_typeFilter = new QComboBox(panel);
    m_typeFilter->setObjectName("cbMediaType");
    m_typeFilter->setAccessibleName(tr("Narrow the search to a media type"));
    m_typeFilter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_typeFilter->setMinimumContentsLength(8);
    m_stateFilter = new QComboBox(panel);
    m_stateFilter->setObjectName("cbState");
    m_stateFilter->setAccessibleName(tr("Narrow the search to a state or province"));
    m_stateFilter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_stateFilter->setMinimumContentsLength(4);
    // This runs with empty lists so that each box gets its "all" item before any table is open. It
    // needs both boxes to exist, so it comes after them.
    setSearchChoices({}, {});
    m_cityFilter = new QLineEdit(panel);
    m_cityFilter->setObjectName("SearchCity");
    m_cityFilter->setAccessibleName(tr("Narrow the search to a city"));
    m_textFilter = new QLineEdit(panel);
    m_textFilter->setObjectName("SearchWords");
    m_textFilter->setAccessibleName(
        tr("Narrow the search to a text in the outlet, its category or the person's name"));
    m_textFilter->setToolTip(tr("Found in the outlet's name, its category or the person's name"));
    m_find = new QPushButton(themeIcon("edit-find", QStyle::SP_FileDialogContentsView), tr("Fin&d"),
                             panel);
    m_find->setObjectName("FindBtn");
    m_find->setAccessibleName(tr("Find the records of this media type, state, city and text"));
    // Narrow windows shrink the lists (their pop-ups show whole names)
    // before the typed fields get too short to read.
    for (QLineEdit* edit : {m_cityFilter, m_textFilter}) {
        // For example, with an average character width of 7 pixels, each field keeps at least 70
        // pixels.
        edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 10);
        connect(edit, &QLineEdit::returnPressed, this, &TargetStep::combinedSearchRequested);
    }
    connect(m_find, &QPushButton::clicked, this, &TargetStep::combinedSearchRequested);

    auto* row = new QHBoxLayout;
    row->addWidget(labelFor(tr("Media t&ype:"), m_typeFilter));
    row->addWidget(m_typeFilter);
    row->addWidget(labelFor(tr("&State/Province:"), m_stateFilter));
    row->addWidget(m_stateFilter);
    row->addWidget(labelFor(tr("C&ity:"), m_cityFilter));
    // Spare width goes 1:2 between the city and text fields; the two lists get none of it.
    row->addWidget(m_cityFilter, 1);
    row->addWidget(labelFor(tr("Te&xt:"), m_textFilter));
    row->addWidget(m_textFilter, 2);
    row->addWidget(m_find);
    // Tab goes along the rows as they read, the one-field search first.
    QWidget* order[] = {m_searchMode, m_searchText, m_search,      m_typeFilter,
                        m_stateFilter, m_cityFilter, m_textFilter, m_find};
    // Linking each control to the one before it makes seven calls that chain all eight controls.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    return row;
}

QPushButton* TargetStep::button(const char* objectName) const {
    return findChild<QPushButton*>(QString::fromLatin1(objectName));
}

void TargetStep::setMyContactsMode(bool on) {
    m_contactButtons->setVisible(on);
    // Heights at 96 dots per inch; the panel grows with the screen's.
    const int height = on ? kPanelHeightContacts : kPanelHeightMedia;
    // For example, at 144 dots per inch the contacts mode needs 101 × 144 / 96 = 151 pixels, and
    // the media mode 71 × 144 / 96 = 106 (rounded down).
    m_selectionPanel->setMinimumHeight(height * logicalDpiY() / 96);
}

void TargetStep::setSelectedCount(int count) {
    m_selectCount->setText(tr("Records Selected : %1").arg(count));
}

void TargetStep::setAvailableCount(std::int64_t count) {
    m_available->setText(tr("Available records : %1").arg(count));
}

// The e-mail and web site rows get an anchor whose href and text are both the HTML-escaped value,
// so linkActivated hands back the plain value. A row with no value is left blank rather than
// showing an empty link.
void TargetStep::showDetails(const media::MediaDetails& d) {
    const QString texts[9] = {d.mediaType, d.company, d.firstName, d.lastName, d.phone,
                              d.fax,       d.address, d.email,     d.webSite};
    for (int i = 0; i < 9; ++i)
        m_values[i]->setText(i == kEmailValue || i == kWebSiteValue
                                 ? (texts[i].isEmpty() ? QString()
                                                       : QStringLiteral("<a href=\"%1\">%2</a>")
                                                             .arg(texts[i].toHtmlEscaped(),
                                                                  texts[i].toHtmlEscaped()))
                                 : texts[i]);
}

void TargetStep::clearDetails() {
    // Only the value labels are cleared; the captions and form rows stay.
    for (QLabel* value : m_values)
        value->clear();
}

void TargetStep::setSearchChoices(const std::vector<std::string>& mediaTypes,
                                  const std::vector<std::string>& states) {
    // The first item of each list leaves its criterion out; the others carry
    // the table's text as their data.
    const auto fill = [](QComboBox* box, const QString& all, const std::vector<std::string>& items) {
        const QString chosen = box->currentData().toString();
        box->clear();
        box->addItem(all);
        for (const std::string& item : items) {
            // Each table text is converted to UTF-8 for display and stored as the item's data too,
            // which searchCriteria() converts back.
            const QString text = QString::fromStdString(util::windows1252ToUtf8(item));
            box->addItem(text, text);
        }
        box->setCurrentIndex(std::max(0, box->findData(chosen)));
    };
    fill(m_typeFilter, tr("All media types"), mediaTypes);
    fill(m_stateFilter, tr("All states/provinces"), states);
}

media::SearchCriteria TargetStep::searchCriteria() const {
    // An "all" item has no data and a blank field has no text, so each such criterion gets the
    // conversion of an empty QString.
    const auto table = [](const QString& text) { return util::utf8ToWindows1252(text.toStdString()); };
    media::SearchCriteria criteria;
    criteria.mediaType = table(m_typeFilter->currentData().toString());
    criteria.state = table(m_stateFilter->currentData().toString());
    criteria.city = table(m_cityFilter->text());
    criteria.text = table(m_textFilter->text());
    return criteria;
}

int TargetStep::selectedNode() const {
    const QModelIndex current = m_tree->currentIndex();
    // The current index can stay set while nothing is selected, so selection is tested rather than
    // currency. Only a selected current row yields a tree position.
    if (!m_tree->selectionModel()->isSelected(current)) return media::MediaTree::kNoNode;
    return m_market.model().nodeOf(current);
}

}  // namespace norvale::app
