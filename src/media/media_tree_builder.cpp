/*
 * Builds a MediaTree from a media table in one pass. The table must keep records of one media
 * type, and of one category within it, next to each other: a node opens only when the value
 * differs from the remembered one, so a type that comes back later opens a second node. The same
 * pass can also gather the sorted distinct states. checkMarkLines saves check marks as leaf
 * positions or record ids, and restoreCheckMarks reads them back. Saved positions land on the same
 * records only if the tree is rebuilt with the same shape. The selectionEntryFor functions name
 * the project entry that holds the marks.
 */
#include "media/media_tree_builder.h"

#include "media/media_schema.h"
#include "media/field_text.h"
#include "tables/table_dataset.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace norvale::media {
namespace {

// Outside "My Contacts" the gauge is reported only when the done count is a multiple of this: 250
// records report at 100 and 200 only.
constexpr int kGaugeStep = 100;

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// The whole line as a decimal integer, blanks around it allowed.
std::int32_t toInteger(const std::string& line) {
    std::size_t begin = 0;
    std::size_t end = line.size();
    while (begin < end && line[begin] == ' ') ++begin;
    while (end > begin && line[end - 1] == ' ') --end;
    std::int32_t value = 0;
    const char* first = line.data() + begin;
    // std::from_chars does not accept a leading '+', so one is skipped here. "+12" gives 12, while
    // "+" alone leaves an empty range and fails.
    if (first != line.data() + end && *first == '+') ++first;
    const auto [ptr, error] = std::from_chars(first, line.data() + end, value);
    // This rejects an all-blank line, a value outside int32 (from_chars reports
    // result_out_of_range), and trailing text such as "12a", where ptr stops short of the end.
    if (begin == end || error != std::errc() || ptr != line.data() + end)
        throw std::invalid_argument("'" + line + "' is not a valid integer value");
    return value;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Adds `state` to the sorted `states` unless it is empty or there already.
void gatherState(std::vector<std::string>& states, std::string_view state) {
    state = trimBlanks(state);
    if (state.empty()) return;
    // lower_bound keeps the vector sorted and finds duplicates in one search: gathering "IL",
    // "CA", "IL" leaves {"CA", "IL"}.
    const auto at = std::lower_bound(states.begin(), states.end(), state);
    if (at == states.end() || *at != state) states.emplace(at, state);
}

// Advances the gauge by the table's rule after `done` items.
void step(const GaugeProgress& progress, bool myContactsMode, int done) {
    if (!progress) return;
    if (myContactsMode) {
        progress(done);
    } else if (done % kGaugeStep == 0) {
        progress(done);
    }
}

}  // namespace

void recordPerson(std::string_view firstName, std::string_view lastName, std::string& out) {
    // Both names are trimmed before the space is decided, so a blank first name with "Lopez" gives
    // "Lopez" with no leading space.
    firstName = trimBlanks(firstName);
    lastName = trimBlanks(lastName);
    out.assign(firstName);
    if (!firstName.empty() && !lastName.empty()) out += ' ';
    out += lastName;
}

void buildMediaTree(tables::TableDataset& table, MediaTree& tree, bool myContactsMode,
                    const GaugeProgress& progress, std::vector<std::string>* states) {
    // The tree and the state list are emptied first, so a rebuild never mixes in nodes or states
    // from an earlier table.
    tree.clear();
    if (states) states->clear();
    // Field names are turned into strings once, before the loop, instead of once per record.
    const std::string mediaType(kMediaTypeField);
    const std::string category(kCategoryField);
    const std::string mediaName(kMediaNameField);
    const std::string recordId(kRecordIdField);
    const std::string firstName(kFirstNameField);
    const std::string lastName(kLastNameField);
    const std::string stateField(kStateField);
    // Reused for every record: the person costs no allocation of its own.
    std::string person;
    std::string rememberedState;
    std::string rememberedType;
    std::string rememberedCategory;
    int typeNode = MediaTree::kNoNode;
    int parent = MediaTree::kNoNode;
    int done = 0;
    for (table.first(); !table.eof(); table.next()) {
        const FieldText typeText(table, mediaType);
        const std::string_view type = typeText.view();
        const FieldText groupText(table, category);
        const std::string_view group = groupText.view();
        if (type != rememberedType) {
            rememberedType = type;
            // The check type of a media-type node comes from its first record alone. If that
            // record has no category, the children get Plain; otherwise Cascading.
            typeNode = tree.append(MediaTree::kNoNode, rememberedType, -1,
                                   group.empty() ? CheckType::Plain : CheckType::Cascading);
            // A new type resets the parent to the type node, so records before the type's first
            // category hang directly under it.
            parent = typeNode;
        }
        // An empty category never opens a group; the remembered category
        // outlives a change of media type.
        if (group != rememberedCategory && !group.empty()) {
            rememberedCategory = group;
            parent = tree.append(typeNode, rememberedCategory, -1, CheckType::Plain);
        }
        // A null RecordID is stored as data 0, and other ids are narrowed to int32.
        const tables::Value id = table.value(recordId);
        recordPerson(FieldText(table, firstName).view(), FieldText(table, lastName).view(), person);
        tree.append(parent, table.text(mediaName),
                    id.isNull() ? 0 : static_cast<std::int32_t>(id.asInteger()), CheckType::None,
                    person);
        if (states) {
            // Neighbouring records mostly share their state.
            const FieldText state(table, stateField);
            // The set is searched only when the state differs from the previous record's, so a run
            // of equal states costs one lookup.
            if (state.view() != rememberedState) {
                gatherState(*states, state.view());
                rememberedState = state.view();
            }
        }
        // done counts from 1, so in "My Contacts" the gauge reaches the record count after the
        // last record.
        step(progress, myContactsMode, ++done);
    }
}

std::string selectionEntryForRestore(std::string_view tableEntry) {
    const std::string name = upper(tableEntry);
    // Both sides are upper-cased, so the table list entry matches whatever its letter case.
    if (name == upper(kMyContactsTable)) return "MyContacts";
    if (name == upper(kUsaMediaTable)) return "USAContacts";
    if (name == upper(kCanadaMediaTable)) return "CanadaContacts";
    return {};
}

std::string selectionEntryForSave(std::string_view tableEntry) {
    const std::string entry = selectionEntryForRestore(tableEntry);
    // Unknown tables, for which restore finds no entry, still save somewhere.
    return entry.empty() ? "CanadaContacts" : entry;
}

void restoreCheckMarks(MediaTree& tree, std::vector<std::string> lines, bool myContactsMode,
                       const GaugeProgress& progress) {
    // In a media table each line is a tree position. The first bad line throws, and the lines
    // before it stay checked.
    if (!myContactsMode) {
        int done = 0;
        for (const std::string& line : lines) {
            tree.setCheckState(toInteger(line), CheckState::Checked);
            step(progress, myContactsMode, ++done);
        }
        return;
    }
    // "My Contacts" compares the decimal texts, so "007" never matches 7.
    std::sort(lines.begin(), lines.end());
    for (int node = 0; node < tree.size(); ++node) {
        const std::int32_t data = tree.data(node);
        // Group nodes carry -1 and are never matched. A record with id 7 matches the line "7"
        // only.
        if (data != -1 && std::binary_search(lines.begin(), lines.end(), std::to_string(data)))
            tree.setCheckState(node, CheckState::Checked);
        // Progress here counts tree nodes, groups included, not lines.
        step(progress, myContactsMode, node + 1);
    }
}

std::vector<std::string> checkMarkLines(const MediaTree& tree, bool myContactsMode) {
    std::vector<std::string> lines;
    for (int node = 0; node < tree.size(); ++node)
        if (!tree.hasChildren(node) && tree.checkState(node) == CheckState::Checked)
            lines.push_back(std::to_string(myContactsMode ? tree.data(node) : node));
    return lines;
}

}  // namespace norvale::media
