// Step 3: the table list, the media tree with its check boxes, the selected
// and available counts, the details of the clicked record, the search
// controls and, for "My Contacts", the New, Edit, Delete and Import
// buttons. The widget only shows; the window runs the table changes.
#pragma once

#include "media/target_market.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
class QToolButton;
class QFrame;

namespace norvale::app {

class TargetStep : public QWidget {
    Q_OBJECT
public:
    TargetStep(media::TargetMarket& market, QWidget* parent = nullptr);

    QComboBox* dataFile() const { return m_dataFile; }
    QTreeView* tree() const { return m_tree; }
    QComboBox* searchMode() const { return m_searchMode; }
    QLineEdit* searchText() const { return m_searchText; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* button(const char* objectName) const;

    // The selection panel: 101 pixels high with the "My Contacts" buttons,
    // 71 without.
    void setMyContactsMode(bool on);
    void setSelectedCount(int count);
    void setAvailableCount(std::int64_t count);
    void showDetails(const media::MediaDetails& details);
    void clearDetails();
    // The tree position of the selected node, or -1 when no node shows as
    // selected.
    int selectedNode() const;

signals:
    void dataFileChosen();
    void nodeClicked(int node);
    void clearSelectionClicked();
    void searchRequested();
    void reportRequested();
    void newContactClicked();
    void editContactClicked();
    void deleteContactClicked();
    void importContactsClicked();

private:
    QWidget* buildDetails();
    QWidget* buildSelectionPanel();

    media::TargetMarket& m_market;
    QComboBox* m_dataFile = nullptr;
    QTreeView* m_tree = nullptr;
    QLabel* m_selectCount = nullptr;
    QLabel* m_available = nullptr;
    QPushButton* m_clear = nullptr;
    QComboBox* m_searchMode = nullptr;
    QLineEdit* m_searchText = nullptr;
    QFrame* m_selectionPanel = nullptr;
    QWidget* m_contactButtons = nullptr;
    QLabel* m_values[9] = {};
};

}  // namespace norvale::app
