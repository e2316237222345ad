#include "app/target_step.h"

#include "app/theme.h"
#include "util/text.h"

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

namespace norvale::app {

namespace {

constexpr int kSplitterMinimum = 260;
constexpr int kPanelHeightContacts = 101;
constexpr int kPanelHeightMedia = 71;

struct DetailCaption {
    const char* objectName;
    const char* caption;
};

constexpr DetailCaption kDetails[9] = {
    {"MType", "Media Type"}, {"MCompany", "Company"}, {"MFirstName", "First Name"},
    {"MLastName", "Last Name"}, {"MPhone", "Phone"}, {"MFax", "Fax"},
    {"MAddress", "Address"}, {"MEmail", "EMail"}, {"MWebSite", "Web Site"},
};
constexpr int kEmailValue = 7;
constexpr int kWebSiteValue = 8;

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
    connect(m_dataFile, &QComboBox::activated, this, &TargetStep::dataFileChosen);
    auto* top = new QFormLayout;
    top->addRow(tr("Select Database"), m_dataFile);

    m_tree = new QTreeView(this);
    m_tree->setObjectName("MediaList");
    m_tree->setModel(&m_market.model());
    m_tree->setHeaderHidden(true);
    // Rows of one height let the view handle 150 000 records quickly.
    m_tree->setUniformRowHeights(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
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
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kGroupSpacing * 2, kGroupSpacing, kGroupSpacing * 2, kGroupSpacing);
    layout->setSpacing(kRowSpacing);
    layout->addLayout(top);
    layout->addWidget(splitter, 1);
    layout->addWidget(buildSelectionPanel());
    setMyContactsMode(false);
}

QWidget* TargetStep::buildDetails() {
    auto* box = new QGroupBox(tr("Media Details"), this);
    box->setObjectName("MediaDetails");
    box->setMinimumWidth(kSplitterMinimum - 60);
    auto* form = new QFormLayout(box);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
    form->setVerticalSpacing(kRowSpacing);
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
    connect(m_searchText, &QLineEdit::returnPressed, this, &TargetStep::searchRequested);
    auto* search = new QPushButton(themeIcon("edit-find", QStyle::SP_FileDialogContentsView),
                                   tr("Search"), m_selectionPanel);
    search->setObjectName("SearchBtn");
    connect(search, &QPushButton::clicked, this, &TargetStep::searchRequested);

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
    searchRow->addWidget(search);
    auto* layout = new QVBoxLayout(m_selectionPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kRowSpacing / 2);
    layout->addLayout(counts);
    layout->addLayout(searchRow);
    layout->addWidget(m_contactButtons);
    return m_selectionPanel;
}

QPushButton* TargetStep::button(const char* objectName) const {
    return findChild<QPushButton*>(QString::fromLatin1(objectName));
}

void TargetStep::setMyContactsMode(bool on) {
    m_contactButtons->setVisible(on);
    // Heights at 96 dots per inch; the panel grows with the screen's.
    const int height = on ? kPanelHeightContacts : kPanelHeightMedia;
    m_selectionPanel->setMinimumHeight(height * logicalDpiY() / 96);
}

void TargetStep::setSelectedCount(int count) {
    m_selectCount->setText(tr("Records Selected : %1").arg(count));
}

void TargetStep::setAvailableCount(std::int64_t count) {
    m_available->setText(tr("Available records : %1").arg(count));
}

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
    for (QLabel* value : m_values)
        value->clear();
}

int TargetStep::selectedNode() const {
    const QModelIndex current = m_tree->currentIndex();
    if (!m_tree->selectionModel()->isSelected(current)) return media::MediaTree::kNoNode;
    return m_market.model().nodeOf(current);
}

}  // namespace norvale::app
