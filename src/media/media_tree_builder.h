// Building the media tree from a media table, and restoring the check marks
// that a project keeps for it.
//
// Records are read in table order: a new top-level node whenever the media
// type changes, a category node whenever a non-empty category changes, and
// one node per record under the latest group, captioned by the outlet
// ("MediaName") with its person ("FirstName LastName") beside it. Progress
// is reported as the busy gauge moves: by 1 per record in "My Contacts", by
// 100 after every 100 records in other tables; a handler may keep the
// window painting there.
#pragma once

#include "media/media_tree.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::tables {
class TableDataset;
}

namespace norvale::media {

// Called with the gauge position (and may process window events).
using GaugeProgress = std::function<void(int position)>;

// Rebuilds `tree` from the dataset, which is left after its last record.
// With `states`, also gathers the table's distinct non-empty "State"
// values there, sorted, for the search to offer.
void buildMediaTree(tables::TableDataset& table, MediaTree& tree, bool myContactsMode,
                    const GaugeProgress& progress = {},
                    std::vector<std::string>* states = nullptr);

// The person of a record as its node shows it: first and last name, each
// trimmed, whichever are present ("Maria Lopez", "Lopez", or nothing).
// Replaces the contents of `out`, whose storage is reused.
void recordPerson(std::string_view firstName, std::string_view lastName, std::string& out);

// The project entry that keeps the check marks of a table list entry
// (compared in upper case): "MyContacts", "USAContacts", "CanadaContacts",
// or empty when the table's marks are not restored.
std::string selectionEntryForRestore(std::string_view tableEntry);
// Where a project saves them: as above, but any other table saves under
// "CanadaContacts".
std::string selectionEntryForSave(std::string_view tableEntry);

// Checks the nodes of stored lines: tree positions in a media table, the
// "RecordID"s of checked records in "My Contacts" (compared as decimal
// texts). In a media table a line that is no integer throws
// std::invalid_argument ("'x' is not a valid integer value"), a position
// past the last node std::out_of_range ("List index out of bounds (n)");
// nodes checked before stay checked.
void restoreCheckMarks(MediaTree& tree, std::vector<std::string> lines, bool myContactsMode,
                       const GaugeProgress& progress = {});

// The lines to store: tree positions of checked leaf nodes in a media
// table, their data values in "My Contacts".
std::vector<std::string> checkMarkLines(const MediaTree& tree, bool myContactsMode);

}  // namespace norvale::media
