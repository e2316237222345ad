/*
 * Searches the open media table record by record, either by one field under a mode's rule or by
 * several criteria at once. Each match comes with its row fields and its position in the media
 * tree. Both searches share walk, which scans from the first record and counts the media-type and
 * category groups it passes, so a record's tree position is worked out without the tree. walk asks
 * a match function whether to keep each record. Comparisons lower the record's bytes one at a time
 * under Windows-1252 rules and compare them with a search text lowered once beforehand. Each
 * search also builds a message giving the count and what was searched for.
 */
#include "media/media_search.h"

#include "media/media_report.h"
#include "media/media_schema.h"
#include "media/field_text.h"
#include "tables/table_dataset.h"
#include "util/text.h"

#include <algorithm>

namespace norvale::media {
namespace {

// Progress is reported for every 100th record scanned, or for every record in My Contacts mode.
constexpr int kGaugeStep = 100;

struct ModeRule {
    std::string_view field;
    const char* word;
};

// Indexed by SearchMode's value, so the order must follow the enum. KeyWord and Company both look
// in MediaName, and word names the search in the message.
constexpr ModeRule kModes[] = {
    {kMediaNameField, "Key Word"}, {kMediaNameField, "Company"}, {kCityField, "City"},
    {kStateField, "State"},        {kZipField, "Zip"},
};

// Same order as SearchRow::fields. The Email entry is deciphered rather than read as text.
constexpr std::string_view kRowFields[13] = {
    kMediaTypeField, kMediaNameField, kFirstNameField, kLastNameField, kEmailField,
    kAddress1Field,  kAddress2Field,  kCityField,      kStateField,    kZipField,
    kPhoneField,     kFaxField,       kCountryField,
};

char lower1252(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // ASCII capitals, and the bytes 0xC0 to 0xDE except 0xD7, sit 0x20 below their lower case; for
    // example, 0xC9 becomes 0xE9.
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7))
        return static_cast<char>(byte + 0x20);
    if (byte == 0x8A || byte == 0x8C || byte == 0x8E)  // Š Œ Ž
        return static_cast<char>(byte + 0x10);
    if (byte == 0x9F)  // Ÿ
        return static_cast<char>(0xFF);
    return c;
}

// `value` in lower case equals `lowered`; no copy is made.
bool equalsLowered(std::string_view value, std::string_view lowered) {
    // Only value is lowered, so lowered must already be lower case or its capitals never match.
    if (value.size() != lowered.size()) return false;
    for (std::size_t i = 0; i < value.size(); ++i)
        if (lower1252(value[i]) != lowered[i]) return false;
    return true;
}

// `lowered` occurs in `value` in lower case; no copy is made.
bool containsLowered(std::string_view value, std::string_view lowered) {
    if (lowered.size() > value.size()) return false;
    // Every start offset is tried, so the cost grows with the product of both lengths. An empty
    // lowered matches at offset 0.
    for (std::size_t at = 0; at + lowered.size() <= value.size(); ++at)
        if (equalsLowered(value.substr(at, lowered.size()), lowered)) return true;
    return false;
}

// Whether the field's value, in lower case, matches `text` (lower case) by
// the mode's rule.
bool matches(SearchMode mode, std::string_view value, std::string_view text) {
    // KeyWord matches anywhere in the field, and Zip matches a prefix ("021" finds "02139").
    // Company, City and State need the whole field to be equal.
    switch (mode) {
    case SearchMode::KeyWord:
        return containsLowered(value, text);
    case SearchMode::Zip:
        return value.size() >= text.size() && equalsLowered(value.substr(0, text.size()), text);
    default:
        return equalsLowered(value, text);
    }
}

// Walks the table in order, keeping count of the nodes the tree makes, and
// adds a row for every record that `match` takes. `match` is handed the
// record's media type, already read.
template <typename Match>
std::vector<SearchRow> walk(tables::TableDataset& table, bool myContactsMode,
                            const GaugeProgress& progress, Match&& match) {
    const std::string mediaType(kMediaTypeField);
    const std::string category(kCategoryField);
    std::vector<SearchRow> rows;
    int scanned = 0;
    int typeGroups = 0;
    int categoryGroups = 0;
    std::string rememberedType;
    std::string rememberedCategory;
    for (table.first(); !table.eof(); table.next()) {
        const FieldText type(table, mediaType);
        const bool matched = match(type.view());
        // A media type that differs from the previous record's counts one more type group.
        if (type.view() != rememberedType) {
            ++typeGroups;
            rememberedType = type.view();
        }
        const FieldText group(table, category);
        // Only nonempty categories count, compared with the last nonempty one seen, so a blank
        // category between two equal ones adds no group.
        if (!group.view().empty() && group.view() != rememberedCategory) {
            ++categoryGroups;
            rememberedCategory = group.view();
        }
        if (matched) {
            SearchRow row;
            for (std::size_t i = 0; i < row.fields.size(); ++i)
                row.fields[i] = kRowFields[i] == kEmailField
                                    ? recordEmail(table)
                                    : table.text(std::string(kRowFields[i]));
            // The nodes that the tree makes before this record's node.
            row.treePosition = scanned + typeGroups + categoryGroups;
            rows.push_back(std::move(row));
        }
        ++scanned;
        // Counted after the record, so progress carries the number of records done.
        if (progress && (myContactsMode || scanned % kGaugeStep == 0)) progress(scanned);
    }
    return rows;
}

}  // namespace

SearchMode searchModeOf(int index) {
    // Indexes 0 to 4 follow the enum's order.
    return index >= 0 && index <= 4 ? static_cast<SearchMode>(index) : SearchMode::KeyWord;
}

std::string lowerCase1252(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = lower1252(c);
    return result;
}

std::optional<SearchResult> searchMedia(tables::TableDataset& table, SearchMode mode,
                                        std::string_view searchText, bool myContactsMode,
                                        const GaugeProgress& progress) {
    // The text is trimmed, then lowered once. The message quotes this lowered form, so "Boston" is
    // reported as "boston".
    const std::string text = lowerCase1252(util::trimmed(searchText));
    // The length is in bytes, which in Windows-1252 is also characters.
    if (text.size() < 2) return std::nullopt;
    // mode indexes kModes directly, so it must be one of the five enum values.
    const ModeRule& rule = kModes[static_cast<int>(mode)];
    const std::string field(rule.field);

    SearchResult result;
    result.rows = walk(table, myContactsMode, progress, [&](std::string_view) {
        return matches(mode, FieldText(table, field).view(), text);
    });
    result.message = "There are " + std::to_string(result.rows.size()) + " records with the " +
                     rule.word + " \"" + text + "\"";
    return result;
}

bool SearchCriteria::empty() const {
    return util::trimmed(mediaType).empty() && util::trimmed(state).empty() &&
           util::trimmed(city).empty() && util::trimmed(text).empty();
}

std::optional<SearchResult> searchMedia(tables::TableDataset& table, const SearchCriteria& criteria,
                                        bool myContactsMode, const GaugeProgress& progress) {
    struct Criterion {
        const char* word;
        std::string given;  // trimmed, as typed: for the message
        std::string lowered;
    };
    // given keeps the case as typed for the message, while lowered is used for matching.
    Criterion type{"Media Type", util::trimmed(criteria.mediaType), {}};
    Criterion state{"State", util::trimmed(criteria.state), {}};
    Criterion city{"City", util::trimmed(criteria.city), {}};
    Criterion text{"Text", util::trimmed(criteria.text), {}};
    Criterion* all[] = {&type, &state, &city, &text};
    // Nothing is lowered or scanned when every criterion is blank.
    if (criteria.empty()) return std::nullopt;
    for (Criterion* c : all)
        c->lowered = lowerCase1252(c->given);

    const std::string stateField(kStateField);
    const std::string cityField(kCityField);
    const std::string textFields[] = {std::string(kMediaNameField), std::string(kCategoryField),
                                      std::string(kFirstNameField), std::string(kLastNameField)};
    SearchResult result;
    // The media type is at hand already; the other fields are read only
    // while the record still matches.
    result.rows = walk(table, myContactsMode, progress, [&](std::string_view recordType) {
        // The first criterion that fails ends the test, so later fields are read only while the
        // record still matches.
        if (!type.lowered.empty() && !equalsLowered(recordType, type.lowered)) return false;
        if (!state.lowered.empty() &&
            !equalsLowered(FieldText(table, stateField).view(), state.lowered))
            return false;
        if (!city.lowered.empty() && !equalsLowered(FieldText(table, cityField).view(), city.lowered))
            return false;
        if (text.lowered.empty()) return true;
        // The text needs to occur in just one of the four fields, and any_of stops at the first
        // that has it.
        return std::any_of(std::begin(textFields), std::end(textFields), [&](const std::string& f) {
            return containsLowered(FieldText(table, f).view(), text.lowered);
        });
    });

    // "There are 4 records with the Media Type "Radio", the State "MA" and
    // the Text "news""
    std::vector<const Criterion*> given;
    for (const Criterion* c : all)
        if (!c->given.empty()) given.push_back(c);
    result.message = "There are " + std::to_string(result.rows.size()) + " records with ";
    for (std::size_t i = 0; i < given.size(); ++i) {
        // Entries are joined with ", " except the last, which gets " and ". With three entries,
        // the second gets ", " and the third " and ".
        if (i > 0) result.message += i + 1 == given.size() ? " and " : ", ";
        result.message += std::string("the ") + given[i]->word + " \"" + given[i]->given + "\"";
    }
    return result;
}

std::vector<std::string> searchMediaTypes(const MediaTree& tree) {
    std::vector<std::string> types;
    // Top-level nodes are taken in tree order and a caption already listed is skipped, so each
    // type appears once, at its first place.
    for (int node : tree.children(MediaTree::kNoNode))
        if (std::find(types.begin(), types.end(), tree.caption(node)) == types.end())
            types.push_back(tree.caption(node));
    return types;
}

}  // namespace norvale::media
