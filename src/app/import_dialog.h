// The "Import Contacts" window: a comma- or tab-delimited file, looked
// through one line at a time, with a target field chosen for each field
// position; "Import Now" appends one record per line to the open table.
#pragma once

#include "media/contact_import.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace norvale::tables {
class TableDataset;
}

namespace norvale::app {

class ImportDialog : public QDialog {
    Q_OBJECT
public:
    // `table` is the open table the records go to.
    ImportDialog(tables::TableDataset& table, QWidget* parent = nullptr);

    media::ContactImport& model() { return m_import; }
    QTableWidget* grid() const { return m_grid; }
    QLabel* position() const { return m_position; }
    QRadioButton* tabDelimited() const { return m_tab; }

    // Loads `file` as if chosen in the open dialog.
    void openFile(const QString& file);
    // The choice of a grid row (from 0) as the user would pick it.
    void choose(int row, int choice);
    // Offers to skip the lines already in the table, then imports; after a
    // failure the window stays open and says how far it got.
    void importNow();
    // Records appended while the window was open, also by an import that
    // failed part-way.
    int importedRecords() const { return m_imported; }

private:
    void rebuildGrid();
    void showCurrentLine();
    void chooseFile();

    tables::TableDataset& m_table;
    media::ContactImport m_import;
    QRadioButton* m_comma = nullptr;
    QRadioButton* m_tab = nullptr;
    QTableWidget* m_grid = nullptr;
    QPushButton* m_importButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QLabel* m_position = nullptr;
    int m_imported = 0;
};

}  // namespace norvale::app
