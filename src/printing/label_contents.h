// What goes on the mailing labels: the records checked in the media tree,
// in tree order, and the lines of each record's label (company, person,
// address block).
//
// Texts are Windows-1252, as the tables hold them. Not thread-safe: the
// table's cursor moves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvale::media {
class MediaTree;
}
namespace norvale::tables {
class TableDataset;
}

namespace norvale::printing {

// The fields of a media record that a label shows.
struct LabelContact {
    std::string mediaName;
    std::string firstName;
    std::string lastName;
    std::string address1;
    std::string address2;
    std::string city;
    std::string state;
    std::string zip;
};

using LabelLines = std::vector<std::string>;

// Company (as stored, when it is not blank), "first last" (trimmed, when
// not empty), then the address block's lines (address 1, address 2,
// "city, state  zip"). Empty parts leave no blank line.
LabelLines labelLines(const LabelContact& contact);

// The "RecordID" of every checked record node, in tree-position order;
// group nodes are skipped.
std::vector<std::int32_t> checkedRecordIds(const media::MediaTree& tree);

// The record whose "RecordID" is `recordId`, or nothing when the table has
// none (the cursor then stays where it was). Throws the dataset's errors.
std::optional<LabelContact> findLabelContact(tables::TableDataset& table, std::int32_t recordId);

// The lines of the label of every record in `recordIds`, in order. A
// record that is no longer in the table gets no label.
std::vector<LabelLines> collectLabels(tables::TableDataset& table,
                                      const std::vector<std::int32_t>& recordIds);

}  // namespace norvale::printing
