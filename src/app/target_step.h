// Step 3: the table list, the media tree with its check boxes, the selected
// and available counts, the details of the clicked record, the search
// controls (by one field, or narrowed by media type, state, city and text
// at once) and, for "My Contacts", the New, Edit, Delete and Import
// buttons. The widget only shows; the window runs the table changes.
#pragma once

#include "media/media_search.h"
#include "media/target_market.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLayout;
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
    // The combined search: media type and state ("all" first), city, text.
    QComboBox* mediaTypeFilter() const { return m_typeFilter; }
    QComboBox* stateFilter() const { return m_stateFilter; }
    QLineEdit* cityFilter() const { return m_cityFilter; }
    QLineEdit* textFilter() const { return m_textFilter; }
    QPushButton* findButton() const { return m_find; }
    QPushButton* button(const char* objectName) const;

    // The selection panel: 101 pixels high with the "My Contacts" buttons,
    // 71 without.
    void setMyContactsMode(bool on);
    void setSelectedCount(int count);
    void setAvailableCount(std::int64_t count);
    void showDetails(const media::MediaDetails& details);
    void clearDetails();
    // The media types and states of the open table (Windows-1252 texts) to
    // narrow a search by; a choice still offered stays chosen.
    void setSearchChoices(const std::vector<std::string>& mediaTypes,
                          const std::vector<std::string>& states);
    // The combined search's controls as criteria, in Windows-1252.
    media::SearchCriteria searchCriteria() const;
    // The tree position of the selected node, or -1 when no node shows as
    // selected.
    int selectedNode() const;

signals:
    void dataFileChosen();
    void nodeClicked(int node);
    void clearSelectionClicked();
    void searchRequested();
    void combinedSearchRequested();
    void reportRequested();
    void newContactClicked();
    void editContactClicked();
    void deleteContactClicked();
    void importContactsClicked();

private:
    QWidget* buildDetails();
    QWidget* buildSelectionPanel();
    QLayout* buildCombinedSearch();

    media::TargetMarket& m_market;
    QComboBox* m_dataFile = nullptr;
    QTreeView* m_tree = nullptr;
    QLabel* m_selectCount = nullptr;
    QLabel* m_available = nullptr;
    QPushButton* m_clear = nullptr;
    QComboBox* m_searchMode = nullptr;
    QLineEdit* m_searchText = nullptr;
    QPushButton* m_search = nullptr;
    QComboBox* m_typeFilter = nullptr;
    QComboBox* m_stateFilter = nullptr;
    QLineEdit* m_cityFilter = nullptr;
    QLineEdit* m_textFilter = nullptr;
    QPushButton* m_find = nullptr;
    QFrame* m_selectionPanel = nullptr;
    QWidget* m_contactButtons = nullptr;
    QLabel* m_values[9] = {};
};

}  // namespace norvale::app
