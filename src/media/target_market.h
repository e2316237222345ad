// The open media table of the target step and its tree: opening a table,
// building the tree, restoring the check marks that the current project
// keeps for it, and the details of a record node. The window binds its
// controls to this and shows the busy panel around the long steps.
//
// Owns the table dataset (the open table) and the tree model. GUI thread.
#pragma once

#include "media/media_tree_builder.h"
#include "media/media_tree_model.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace norvale::tables {
class TableDataset;
}

namespace norvale::media {

// The record shown in the details panel.
struct MediaDetails {
    QString mediaType;
    QString company;
    QString firstName;
    QString lastName;
    QString phone;
    QString fax;
    QString address;  // lines separated by "\n"
    QString email;
    QString webSite;
};

// The header file of the table list entry `entry` in `directory`:
// "<entry>.mti", or the file whose name differs from it only in letter case
// (such as "<entry>.MTI") when there is no such file.
std::filesystem::path tableHeaderFile(const std::filesystem::path& directory,
                                      const std::string& entry);

class TargetMarket : public QObject {
    Q_OBJECT
public:
    explicit TargetMarket(QObject* parent = nullptr);
    ~TargetMarket() override;

    MediaTreeModel& model() { return m_model; }
    tables::TableDataset& table() { return *m_table; }
    bool myContactsMode() const { return m_myContactsMode; }
    const QString& tableEntry() const { return m_entry; }

    // Closes the open table, empties the tree and opens the entry's table
    // in `dataDirectory` (see tableHeaderFile()) at its first record, for
    // writing only when it is "My Contacts". Throws the dataset's
    // DatabaseError; the tree then stays empty.
    void openTable(const QString& dataDirectory, const QString& entry);
    std::int64_t recordCount();
    // Rebuilds the tree from the open table. When the table cannot be read
    // to its end, it is closed and the tree left empty before the error
    // passes on.
    void buildTree(const GaugeProgress& progress = {});
    // The distinct states and provinces of the table, sorted, as the last
    // buildTree() found them.
    const std::vector<std::string>& states() const { return m_states; }
    // The check-mark lines that `projectFile` keeps for the open table, or
    // none when this table's marks are not restored. Throws the
    // container's errors when the file cannot be read.
    std::vector<std::string> storedCheckMarks(const std::filesystem::path& projectFile) const;
    // Checks the nodes of `lines` (see restoreCheckMarks()).
    void restoreCheckMarks(const std::vector<std::string>& lines,
                           const GaugeProgress& progress = {});

    // Fills `details` from the record of a record node; false for a group
    // node or when the record is not found (then `details` is unchanged).
    // An e-mail that does not decipher throws the container's
    // CorruptFileError after the other fields are filled.
    bool details(int node, MediaDetails& details);

private:
    std::unique_ptr<tables::TableDataset> m_table;
    MediaTreeModel m_model;
    std::vector<std::string> m_states;
    QString m_entry;
    bool m_myContactsMode = false;
};

}  // namespace norvale::media
