/*
 * Turns the checked nodes of the media tree into label text. checkedRecordIds() collects record
 * ids from the tree. collectLabels() looks each id up in the table through findLabelContact(),
 * which moves the table's cursor, and labelLines() orders each record's fields into lines. An id
 * whose record cannot be located is dropped, so there can be fewer labels than ids.
 */
#include "printing/label_contents.h"

#include "media/media_schema.h"
#include "media/media_tree.h"
#include "tables/table_dataset.h"
#include "util/text.h"

namespace norvale::printing {

LabelLines labelLines(const LabelContact& c) {
    LabelLines lines =
        util::splitLines(util::formatAddress(c.address1, c.address2, c.city, c.state, c.zip));
    const std::string person = util::trimmed(c.firstName + " " + c.lastName);
    // Inserting at the front puts the person above the address block; the company, inserted after
    // it, then lands above the person.
    if (!person.empty()) lines.insert(lines.begin(), person);
    // The company keeps its own spacing; only a blank one is left out.
    if (!util::trimmed(c.mediaName).empty()) lines.insert(lines.begin(), c.mediaName);
    return lines;
}

std::vector<std::int32_t> checkedRecordIds(const media::MediaTree& tree) {
    std::vector<std::int32_t> ids;
    for (int node = 0; node < tree.size(); ++node) {
        // A node whose data is -1 carries no record id and is skipped whatever its check state.
        if (tree.data(node) == -1) continue;
        if (tree.checkState(node) == media::CheckState::Checked) ids.push_back(tree.data(node));
    }
    return ids;
}

std::optional<LabelContact> findLabelContact(tables::TableDataset& table, std::int32_t recordId) {
    // The fields are read only after locate() succeeds, so they all come from the record just
    // found.
    if (!table.locate(std::string(media::kRecordIdField), {tables::Value::integer(recordId)}))
        return std::nullopt;
    const auto text = [&](std::string_view field) { return table.text(std::string(field)); };
    LabelContact c;
    c.mediaName = text(media::kMediaNameField);
    c.firstName = text(media::kFirstNameField);
    c.lastName = text(media::kLastNameField);
    c.address1 = text(media::kAddress1Field);
    c.address2 = text(media::kAddress2Field);
    c.city = text(media::kCityField);
    c.state = text(media::kStateField);
    c.zip = text(media::kZipField);
    return c;
}

std::vector<LabelLines> collectLabels(tables::TableDataset& table,
                                      const std::vector<std::int32_t>& recordIds) {
    std::vector<LabelLines> labels;
    labels.reserve(recordIds.size());
    for (std::int32_t id : recordIds) {
        // A record deleted since it was checked would otherwise print the
        // label of whatever record the cursor was left on.
        if (const std::optional<LabelContact> contact = findLabelContact(table, id))
            labels.push_back(labelLines(*contact));
    }
    return labels;
}

}  // namespace norvale::printing
