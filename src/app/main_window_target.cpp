// The main window's target step: opening a table and its tree, the
// details of a record, search, the media report, and the contacts of
// "My Contacts" (new, edit, delete, import).
#include "app/main_window.h"

#include "app/contact_dialog.h"
#include "app/import_dialog.h"
#include "app/report_dialog.h"
#include "app/search_result_dialog.h"
#include "app/target_step.h"
#include "container/text_cipher.h"
#include "media/contact_editing.h"
#include "media/media_report.h"
#include "media/media_schema.h"
#include "media/media_search.h"
#include "app/wait_cursor.h"
#include "media/target_market.h"
#include "shell/application_state.h"
#include "tables/table_dataset.h"
#include "tables/table_repair.h"
#include "util/text.h"
#include "util/windows1252.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QItemSelectionModel>
#include <QTreeView>

namespace norvale::app {

namespace {

// Table text is stored as Windows-1252, so it is converted to UTF-8 before it becomes a QString.
QString fromTableText(const std::string& text) {
    return QString::fromStdString(util::windows1252ToUtf8(text));
}

// At most `shown` lines of a list, and how many more there are.
QString someLines(const std::vector<std::string>& lines, std::size_t shown = 20) {
    // For example, 25 lines with shown = 20 give the first 20 lines plus a plural-aware "... and 5
    // more"; 20 or fewer lines are all shown, with no tail.
    QStringList out;
    for (std::size_t i = 0; i < lines.size() && i < shown; ++i)
        out << fromTableText(lines[i]);
    if (lines.size() > shown)
        out << QCoreApplication::translate("MainWindow", "... and %n more", nullptr,
                                           static_cast<int>(lines.size() - shown));
    return out.join('\n');
}

// The open of `table` failed on damaged files: says so and offers to repair
// the table from its records. True when it was repaired (open it again).
bool offerRepair(QWidget* parent, const std::string& table, const std::string& error) {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kProgramCaption),
                    fromTableText(error), QMessageBox::Close, parent);
    // Only this button leads on to a repair; Close or Escape returns false.
    QPushButton* repair =
        box.addButton(QCoreApplication::translate("MainWindow", "Repair"), QMessageBox::AcceptRole);
    box.setInformativeText(QCoreApplication::translate(
        "MainWindow", "Repair rebuilds the table from its records; memo contents that are "
                      "damaged are lost."));
    box.exec();
    if (box.clickedButton() != repair) return false;
    tables::RepairReport report;
    try {
        // The wait cursor lasts only for the repair call, since it ends with the try block.
        const WaitCursor busy;
        report = tables::repairTable(table);
    } catch (const std::exception& e) {
        QMessageBox::critical(parent, QString::fromLatin1(kProgramCaption),
                              QCoreApplication::translate("MainWindow",
                                                          "The table cannot be repaired: %1")
                                  .arg(fromTableText(e.what())));
        // False here too: a failed repair does not ask the caller to open the table again.
        return false;
    }
    QMessageBox::information(
        parent, QString::fromLatin1(kProgramCaption),
        report.changes.empty()
            ? QCoreApplication::translate("MainWindow",
                                          "The table was rebuilt; no record needed a change.")
            : QCoreApplication::translate("MainWindow", "The table was repaired:\n%1")
                  .arg(someLines(report.changes)));
    return true;
}

// The combined search offers the media types and states of the tree just
// built (none when it stayed empty).
void offerSearchChoices(TargetStep& step, media::TargetMarket& market) {
    // Also called in the error paths, so that the search choices match the emptied tree rather
    // than the previous table.
    step.setSearchChoices(media::searchMediaTypes(market.model().tree()), market.states());
}

}  // namespace

// Loads the selected table. It clears the old details and counts, opens the table, builds the tree
// with the gauge as progress, and refreshes the search choices. It then reports repairs made while
// opening and restores the check marks stored in the project. The contact edits, deletions and
// imports call it again to reload the table.
void MainWindow::dataFileChange() {
    m_targetStep->clearDetails();
    // With no entry selected (index -1), only the details are cleared.
    if (m_dataFile->currentIndex() < 0) return;
    const QString entry = m_dataFile->currentText();
    // The My Contacts test takes the entry name in Windows-1252, so the UTF-8 text is converted
    // first.
    const bool myContacts = media::isMyContacts(util::utf8ToWindows1252(entry.toStdString()));
    m_state.setMyContactsMode(myContacts);
    m_targetStep->setMyContactsMode(myContacts);
    m_targetStep->setSelectedCount(0);
    m_targetStep->setAvailableCount(0);
    QProgressBar* gauge = busyGauge();
    gauge->setValue(0);
    gauge->show();
    showLoadingPanel(tr("Loading Media Data..."));
    // Keeps the window responsive during the long open and tree build. The lambda captures the
    // gauge pointer, so the gauge must outlive it.
    const media::GaugeProgress progress = [gauge](int position) {
        gauge->setValue(position);
        QCoreApplication::processEvents();
    };
    try {
        m_market->openTable(m_state.tableDirectory(entry), entry);
        const std::int64_t records = m_market->recordCount();
        // Zero records gives a maximum of 1 and a value of 1, so the bar shows full instead of
        // empty.
        gauge->setMaximum(records > 0 ? static_cast<int>(records) : 1);
        if (records == 0) gauge->setValue(1);
        m_targetStep->setAvailableCount(records);
        m_market->buildTree(progress);
        offerSearchChoices(*m_targetStep, *m_market);
    } catch (const tables::TableDamagedError& e) {
        // The tree is empty now: no record of another table can be shown,
        // mailed or saved under this one's name.
        offerSearchChoices(*m_targetStep, *m_market);
        m_targetStep->setAvailableCount(0);
        hideLoadingPanel();
        // After a successful repair the method calls itself to open the table again. If the repair
        // is declined or fails, the empty tree stays.
        if (offerRepair(this, m_market->table().tableName(), e.what())) dataFileChange();
        return;
    } catch (const std::exception& e) {
        offerSearchChoices(*m_targetStep, *m_market);
        m_targetStep->setAvailableCount(0);
        hideLoadingPanel();
        QMessageBox::critical(this, QString::fromLatin1(kProgramCaption), QString::fromStdString(e.what()));
        return;
    }
    // A table left open by a program that died was repaired as it opened.
    if (const auto& repairs = m_market->table().repairsAtOpen(); !repairs.empty()) {
        QMessageBox::information(this, QString::fromLatin1(kProgramCaption),
                                 tr("The table was not closed properly when it was last used "
                                    "and has been repaired:\n%1")
                                     .arg(someLines(repairs)));
    }
    QString failure;
    // Check marks are restored only for a project saved under a file name.
    if (!m_state.projectFileName().isEmpty()) {
        try {
            const std::vector<std::string> lines =
                m_market->storedCheckMarks(m_state.projectFileName().toStdString());
            if (!lines.empty()) {
                showLoadingPanel(tr("Loading Project Info..."));
                const int nodes = m_market->model().tree().size();
                gauge->setValue(0);
                // In My Contacts mode the range is the tree's node count minus one, and otherwise
                // the stored line count minus one, with a floor of 1. For example, 50 stored lines
                // give a maximum of 49.
                gauge->setMaximum(myContacts ? std::max(1, nodes - 1)
                                             : std::max(1, static_cast<int>(lines.size()) - 1));
                try {
                    m_market->restoreCheckMarks(lines, progress);
                } catch (const std::exception&) {
                    hideLoadingPanel();
                    // Hides the panel and then rethrows, so the outer handler records the message.
                    throw;
                }
                hideLoadingPanel();
            }
        } catch (const std::exception& e) {
            // The message is held until the panel is hidden, so the error box is not shown behind
            // or over it.
            failure = QString::fromStdString(e.what());
        }
    }
    hideLoadingPanel();
    if (!failure.isEmpty())
        QMessageBox::critical(this, QString::fromLatin1(kProgramCaption), failure);
}

void MainWindow::showMediaDetails(int node) {
    if (node == media::MediaTree::kNoNode) return;
    media::MediaDetails details;
    try {
        // A node whose data is -1 is a category heading and has no record to show.
        if (m_market->model().tree().data(node) == -1) {
            m_targetStep->clearDetails();
        } else if (m_market->details(node, details)) {
            m_targetStep->showDetails(details);
        }
    } catch (const std::exception& e) {
        // After an error, whatever details were filled before the throw are still shown.
        m_targetStep->showDetails(details);
        QMessageBox::critical(this, QString::fromLatin1(kProgramCaption), QString::fromStdString(e.what()));
    }
    QCoreApplication::processEvents();
}

void MainWindow::searchMedia() {
    QComboBox* modes = m_targetStep->searchMode();
    // A typed mode that names no item searches by keyword.
    if (modes->findText(modes->currentText()) < 0 || modes->currentIndex() < 0)
        modes->setCurrentIndex(0);
    runMediaSearch(false);
}

void MainWindow::searchMediaCombined() {
    runMediaSearch(true);
}

// Runs a keyword search or a combined search over the active table and shows the hits in a dialog.
// It returns silently when nothing is asked or no table is active.
void MainWindow::runMediaSearch(bool combined) {
    const std::string text = util::utf8ToWindows1252(m_targetStep->searchText()->text().toStdString());
    const media::SearchCriteria criteria = m_targetStep->searchCriteria();
    // A keyword search needs at least two characters after trimming; for example, " a " trims to
    // one character and searches nothing. A combined search needs non-empty criteria.
    const bool nothingAsked = combined ? criteria.empty() : util::trimmed(text).size() < 2;
    if (nothingAsked || !m_market->table().active()) return;
    QProgressBar* gauge = busyGauge();
    const std::int64_t records = m_market->recordCount();
    gauge->setMaximum(records > 0 ? static_cast<int>(records) : 1);
    // Same empty-table rule as in dataFileChange: zero records shows a full bar.
    gauge->setValue(records > 0 ? 0 : 1);
    gauge->show();
    showLoadingPanel(tr("Search ..."));
    const media::GaugeProgress progress = [gauge](int position) {
        gauge->setValue(position);
        QCoreApplication::processEvents();
    };
    std::optional<media::SearchResult> result;
    try {
        result = combined
                     ? media::searchMedia(m_market->table(), criteria, m_market->myContactsMode(),
                                          progress)
                     : media::searchMedia(m_market->table(),
                                          media::searchModeOf(m_targetStep->searchMode()->currentIndex()),
                                          text, m_market->myContactsMode(), progress);
    } catch (const std::exception& e) {
        hideLoadingPanel();
        QMessageBox::critical(this, QString::fromLatin1(kProgramCaption), QString::fromStdString(e.what()));
        return;
    }
    hideLoadingPanel();
    // A search can return no result, and then no dialog opens.
    if (!result) return;
    SearchResultDialog dialog(*result, m_state.settings(), m_state.dataDirectory(), this);
    dialog.onAddToMailingList = [this](const std::vector<int>& positions) {
        try {
            // Each chosen position is checked in turn. If one fails, the ones checked before it
            // stay checked and the error is shown.
            for (int position : positions)
                m_market->model().setCheckState(position, media::CheckState::Checked);
        } catch (const std::exception& e) {
            QMessageBox::critical(this, QString::fromLatin1(kProgramCaption),
                                  QString::fromStdString(e.what()));
        }
    };
    dialog.exec();
}

// Shows the media report one page at a time in a single dialog, generating each page from the
// position after the last one.
void MainWindow::showMediaReport() {
    if (!m_market->table().active()) return;
    ReportDialog dialog(m_state.settings(), m_state.dataDirectory(), this);
    QProgressBar* gauge = busyGauge();
    const QLocale locale;
    // Captures the local locale by reference, which holds only because the clock is used within
    // this method. Date and time are in the short format, converted to Windows-1252.
    const media::ReportClock clock = [&locale] {
        const QDateTime now = QDateTime::currentDateTime();
        return std::array<std::string, 2>{
            util::utf8ToWindows1252(locale.toString(now.date(), QLocale::ShortFormat).toStdString()),
            util::utf8ToWindows1252(locale.toString(now.time(), QLocale::ShortFormat).toStdString())};
    };
    int start = 0;
    for (;;) {
        gauge->setMaximum(std::max(1, m_market->model().tree().size()));
        gauge->setValue(start);
        gauge->show();
        showLoadingPanel(tr("Generating Report..."));
        media::ReportPage page;
        try {
            page = media::generateReportPage(m_market->table(), m_market->model().tree(),
                                             m_market->myContactsMode(), start, clock,
                                             [gauge](int position) {
                                                 gauge->setValue(position);
                                                 QCoreApplication::processEvents();
                                             });
        } catch (const std::exception& e) {
            hideLoadingPanel();
            QMessageBox::critical(this, QString::fromLatin1(kProgramCaption),
                                  QString::fromStdString(e.what()));
            return;
        }
        hideLoadingPanel();
        dialog.setRows(page.rows);
        dialog.setNextPageVisible(page.stoppedAt.has_value());
        // The loop ends when the dialog closes any other way than kNextPage, or when the page ran
        // to the end of the tree (no stoppedAt).
        if (dialog.exec() != ReportDialog::kNextPage || !page.stoppedAt) return;
        // For example, a page that stopped at position 199 makes the next page start at 200.
        start = *page.stoppedAt + 1;
    }
}

void MainWindow::newContact() {
    ContactDialog dialog(media::mediaTypeChoices(m_market->model().tree()), this);
    dialog.limitLengths(m_market->table());
    try {
        // The new record is appended before the dialog opens. If appending fails, no dialog is
        // shown.
        m_market->table().append();
    } catch (const std::exception& e) {
        showError(e);
        return;
    }
    finishContactDialog(dialog);
}

// Ends both new and edit. It expects the table to be in append or edit state: a rejected dialog
// cancels that state, and an accepted one writes the values with the data key and posts them. On
// success the table is reloaded, so the tree and the restored check marks show the change.
void MainWindow::finishContactDialog(ContactDialog& dialog) {
    tables::TableDataset& table = m_market->table();
    if (dialog.exec() != QDialog::Accepted) {
        table.cancel();
        QCoreApplication::processEvents();
        return;
    }
    try {
        media::writeContact(table, dialog.values(), container::kDataKey);
        table.post();
    } catch (const std::exception& e) {
        // Nothing can post the record any more; it is not kept half-made.
        table.cancel();
        showError(e);
        return;
    }
    dataFileChange();
}

void MainWindow::editContact() {
    const QString caption = QString::fromLatin1(kProgramCaption);
    const int node = m_targetStep->selectedNode();
    if (node == media::MediaTree::kNoNode) {
        QMessageBox::information(this, caption, tr("Please select a record to edit!"));
        return;
    }
    // A node's data is the record id, with -1 for a category heading.
    const std::int32_t recordId = m_market->model().tree().data(node);
    if (recordId == -1) {
        QMessageBox::information(this, caption,
                                 tr("Please select a media record to edit!  To rename category "
                                    "headings you must change the media type of each record in "
                                    "that category!"));
        return;
    }
    tables::TableDataset& table = m_market->table();
    ContactDialog dialog(media::mediaTypeChoices(m_market->model().tree()), this);
    dialog.limitLengths(table);
    try {
        // When the record is not found, the table has not entered edit state, so there is nothing
        // to cancel.
        if (!table.locate(std::string(media::kRecordIdField), {tables::Value::integer(recordId)})) {
            QMessageBox::information(this, caption, tr("Record could not be found for editing!"));
            return;
        }
        table.edit();
        // The values are read only after edit() has begun, and finishContactDialog later posts or
        // cancels that edit.
        dialog.setValues(media::readContact(table, container::kDataKey));
    } catch (const std::exception& e) {
        table.cancel();
        showError(e);
        return;
    }
    finishContactDialog(dialog);
}

void MainWindow::deleteContact() {
    const QString caption = QString::fromLatin1(kProgramCaption);
    const int node = m_targetStep->selectedNode();
    if (node == media::MediaTree::kNoNode) {
        QMessageBox::information(this, caption, tr("Please select a record to delete!"));
        return;
    }
    const media::MediaTree& tree = m_market->model().tree();
    tables::TableDataset& table = m_market->table();
    try {
        // A category node deletes through deleteMediaType, which is given the category caption; a
        // record node locates the record by its id and removes it.
        if (tree.data(node) == -1) {
            const std::string group = tree.caption(node);
            if (QMessageBox::question(this, caption,
                                      tr("Are you sure you want to delete category : ") +
                                          QString::fromStdString(util::windows1252ToUtf8(group)),
                                      QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
                return;
            media::deleteMediaType(table, group);
        } else {
            if (!table.locate(std::string(media::kRecordIdField),
                              {tables::Value::integer(tree.data(node))})) {
                QMessageBox::information(this, caption, tr("Record could not be found for deleting!"));
                return;
            }
            // The media name is read from the located record for the confirmation question.
            const QString name = QString::fromStdString(
                util::windows1252ToUtf8(table.text(std::string(media::kMediaNameField))));
            if (QMessageBox::question(this, caption, tr("Are you sure you want to delete: ") + name,
                                      QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
                return;
            table.remove();
        }
    } catch (const std::exception& e) {
        showError(e);
        return;
    }
    // Reloaded only after a deletion; a No answer or an error returns earlier.
    dataFileChange();
}

void MainWindow::importContacts() {
    ImportDialog dialog(m_market->table(), this);
    // Records that went in before an import failed show as well, however
    // the window was left.
    if (dialog.exec() == QDialog::Accepted || dialog.importedRecords() > 0) dataFileChange();
}

void MainWindow::clearSelection() {
    // Nothing happens, not even the question, when no contact is checked.
    if (!m_market->model().tree().anyChecked()) return;
    if (QMessageBox::question(this, QString::fromLatin1(kProgramCaption),
                              tr("Are you sure you want to de-select all contacts?"),
                              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    // The current node goes too: Edit and Delete must not act on a node
    // that no longer shows as selected.
    m_targetStep->tree()->selectionModel()->clear();
    // Clears the check marks in the model.
    m_market->model().clearSelection();
}

}  // namespace norvale::app
