/*
 * Edits the stored list of removed addresses through a RemovedAddresses object, which holds them
 * as Windows-1252 text while the widgets show UTF-8. Each change goes to that object first, and
 * refresh() then rebuilds the visible list from it, so the rows follow its order. Importing reads
 * a text file into a second, hidden list, and the selected lines are inserted through the same
 * object.
 */
#include "app/removed_addresses_dialog.h"

#include "app/tab_order.h"

#include "delivery/removed_addresses.h"
#include "util/text.h"
#include "util/windows1252.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvale::app {

namespace {

// Caps what can be typed in the entry at 100 characters.
constexpr int kEmailLength = 100;

// toStdString yields UTF-8, which is converted to the Windows-1252 form the store holds;
// util::windows1252ToUtf8 reverses it for display.
std::string to1252(const QString& text) {
    return util::utf8ToWindows1252(text.toStdString());
}

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // With no auto-default buttons, Enter in the entry fires only returnPressed and presses no
    // button as well.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

RemovedAddressesDialog::RemovedAddressesDialog(const QString& dataDirectory, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Removed Addresses List"));
    m_email = new QLineEdit(this);
    m_email->setObjectName("Email");
    m_email->setMaxLength(kEmailLength);
    m_add = button(tr("Add Address"), "btAddContact", this);
    // Enabled only while the entry holds text that is not blank.
    m_add->setEnabled(false);
    auto* remove = button(tr("Remove Address"), "btRemoveContact", this);
    auto* import = button(tr("Import Addresses"), "btImportContact", this);
    auto* deleteAllButton = button(tr("Delete all"), "btDeleteAll", this);
    auto* close = button(tr("&Close"), "btClose", this);
    m_list = new QListWidget(this);
    m_list->setObjectName("dbgrdRemove");

    connect(m_email, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_add->setEnabled(!text.trimmed().isEmpty()); });
    // Enter adds at once, as the button would.
    connect(m_email, &QLineEdit::returnPressed, this, &RemovedAddressesDialog::addAddress);
    connect(m_add, &QPushButton::clicked, this, &RemovedAddressesDialog::addAddress);
    connect(remove, &QPushButton::clicked, this, &RemovedAddressesDialog::removeAddress);
    connect(deleteAllButton, &QPushButton::clicked, this, &RemovedAddressesDialog::deleteAll);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(import, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, tr("Open file"), QString(),
                                                          tr("Text files (*.txt);;All files (*)"));
        if (!file.isEmpty()) loadImportFile(file);
    });

    m_importPart = new QWidget(this);
    m_import = new QListWidget(m_importPart);
    m_import->setObjectName("lbImport");
    // ExtendedSelection lets several lines be picked with Shift and Ctrl.
    m_import->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* insert = button(tr("Insert"), "btInsert", m_importPart);
    auto* selectAll = button(tr("Select All"), "btSelectAll", m_importPart);
    auto* deselectAll = button(tr("Deselect All"), "btDeselectAll", m_importPart);
    connect(insert, &QPushButton::clicked, this, &RemovedAddressesDialog::insertSelected);
    connect(selectAll, &QPushButton::clicked, m_import, &QListWidget::selectAll);
    connect(deselectAll, &QPushButton::clicked, m_import, &QListWidget::clearSelection);
    auto* importButtons = new QVBoxLayout;
    importButtons->addWidget(insert);
    importButtons->addWidget(selectAll);
    importButtons->addWidget(deselectAll);
    importButtons->addStretch(1);
    auto* importLayout = new QHBoxLayout(m_importPart);
    importLayout->setContentsMargins(0, 0, 0, 0);
    importLayout->addWidget(m_import, 1);
    importLayout->addLayout(importButtons);
    // Stays hidden until loadImportFile fills and shows it.
    m_importPart->hide();
    // As the window reads: the entry, the list and its buttons, the import
    // part when it shows, and Close last.
    chainTabOrder({m_email, m_list, m_add, remove, import, deleteAllButton, m_import, insert,
                   selectAll, deselectAll, close});

    auto* entry = new QHBoxLayout;
    entry->addWidget(new QLabel(tr("Removed Address"), this));
    entry->addWidget(m_email, 1);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {m_add, remove, import, deleteAllButton, close})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_list, 1);
    middle->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(entry);
    layout->addLayout(middle, 1);
    layout->addWidget(m_importPart, 1);
    resize(520, 260);

    // Created after the widgets and before refresh(), which reads it.
    m_addresses = std::make_unique<delivery::RemovedAddresses>(dataDirectory.toStdString());
    refresh();
    m_email->setFocus();
}

// Defined here, where RemovedAddresses is a complete type, as the unique_ptr deleter needs it.
RemovedAddressesDialog::~RemovedAddressesDialog() = default;

void RemovedAddressesDialog::refresh() {
    // Rebuilt from the store each time, so row i is the store's address i; removeAddress relies on
    // that.
    m_list->clear();
    for (const std::string& address : m_addresses->addresses())
        m_list->addItem(QString::fromStdString(util::windows1252ToUtf8(address)));
}

void RemovedAddressesDialog::addAddress() {
    try {
        // add returns a message for an address it refuses, and failures that throw are caught
        // below; either way the entry keeps its text for correcting.
        if (const auto problem = m_addresses->add(to1252(m_email->text()))) {
            QMessageBox::warning(this, windowTitle(), QString::fromStdString(*problem));
            return;
        }
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.what()));
        return;
    }
    m_email->clear();
    refresh();
}

void RemovedAddressesDialog::removeAddress() {
    const int row = m_list->currentRow();
    // With nothing selected the row is -1 and nothing happens.
    if (row < 0) return;
    m_addresses->removeAt(row);
    refresh();
}

void RemovedAddressesDialog::deleteAll() {
    // An empty list asks no question.
    if (m_addresses->isEmpty()) return;
    if (QMessageBox::question(
            this, windowTitle(),
            tr("Do you really want to delete all the items in Removed Addresses List?"),
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    try {
        m_addresses->removeAll();
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.what()));
    }
    // Refreshes even after a failure, to show what remains.
    refresh();
}

void RemovedAddressesDialog::loadImportFile(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        QMessageBox::critical(this, windowTitle(), in.errorString());
        return;
    }
    const QByteArray bytes = in.readAll();
    std::string content(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // A file that is valid UTF-8 is converted to Windows-1252, and anything else is taken as
    // Windows-1252 already; each line then goes back to UTF-8 for display, so a plain ASCII file
    // passes both steps unchanged.
    if (util::isValidUtf8(content)) content = util::utf8ToWindows1252(content);
    m_import->clear();
    for (const std::string& line : util::splitLines(content))
        m_import->addItem(QString::fromStdString(util::windows1252ToUtf8(line)));
    m_importPart->show();
    // Grows the window to at least 400 pixels high to make room, never shrinking it.
    resize(width(), std::max(height(), 400));
}

void RemovedAddressesDialog::insertSelected() {
    std::vector<std::string> lines;
    for (int i = 0; i < m_import->count(); ++i)
        if (m_import->item(i)->isSelected()) lines.push_back(to1252(m_import->item(i)->text()));
    try {
        m_addresses->insert(lines);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.what()));
    }
    refresh();
}

}  // namespace norvale::app
