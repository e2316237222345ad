// The search result window: the matching records with a "Choose" check box
// each ("Choose all" and "Choose none" set every row's), the field boxes
// that show or hide columns (most of them kept between runs), export,
// print, and "Add to Mailing List", which hands the tree positions of the
// chosen rows to the caller.
#pragma once

#include "media/media_search.h"

#include <QDialog>

#include <functional>
#include <tuple>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace norvale::shell {
class SettingsStore;
}

namespace norvale::app {

class SearchResultDialog : public QDialog {
    Q_OBJECT
public:
    // The record's fields shown, each with its box; see media::SearchRow.
    static constexpr int kFieldCount = std::tuple_size_v<decltype(media::SearchRow::fields)>;

    SearchResultDialog(const media::SearchResult& result, shell::SettingsStore& settings,
                       const QString& exportFolder, QWidget* parent = nullptr);

    QTableWidget* grid() const { return m_grid; }
    QCheckBox* fieldBox(int column) const { return m_fields[column - 1]; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* chooseAllButton() const { return m_chooseAll; }
    QPushButton* chooseNoneButton() const { return m_chooseNone; }

    // Tree positions of the checked rows.
    std::vector<int> chosenPositions() const;
    // Called by "Add to Mailing List" with chosenPositions() before the
    // window closes.
    std::function<void(const std::vector<int>&)> onAddToMailingList;

private:
    void applyColumnChoice();
    void chooseEveryRow(Qt::CheckState state);

    shell::SettingsStore& m_settings;
    QString m_exportFolder;
    QTableWidget* m_grid = nullptr;
    QCheckBox* m_fields[kFieldCount] = {};
    QPushButton* m_add = nullptr;
    QPushButton* m_chooseAll = nullptr;
    QPushButton* m_chooseNone = nullptr;
};

}  // namespace norvale::app
