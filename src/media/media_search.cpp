#include "media/media_search.h"

#include "media/media_report.h"
#include "media/media_schema.h"
#include "tables/table_dataset.h"
#include "util/text.h"

namespace norvale::media {
namespace {

constexpr int kGaugeStep = 100;

struct ModeRule {
    std::string_view field;
    const char* word;
};

constexpr ModeRule kModes[] = {
    {kMediaNameField, "Key Word"}, {kMediaNameField, "Company"}, {kCityField, "City"},
    {kStateField, "State"},        {kZipField, "Zip"},
};

constexpr std::string_view kRowFields[13] = {
    kMediaTypeField, kMediaNameField, kFirstNameField, kLastNameField, kEmailField,
    kAddress1Field,  kAddress2Field,  kCityField,      kStateField,    kZipField,
    kPhoneField,     kFaxField,       kCountryField,
};

bool matches(SearchMode mode, const std::string& value, const std::string& text) {
    switch (mode) {
    case SearchMode::KeyWord:
        return value.find(text) != std::string::npos;
    case SearchMode::Zip:
        return value.starts_with(text);
    default:
        return value == text;
    }
}

}  // namespace

SearchMode searchModeOf(int index) {
    return index >= 0 && index <= 4 ? static_cast<SearchMode>(index) : SearchMode::KeyWord;
}

std::string lowerCase1252(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7)) {
            c = static_cast<char>(byte + 0x20);
        } else if (byte == 0x8A || byte == 0x8C || byte == 0x8E) {  // Š Œ Ž
            c = static_cast<char>(byte + 0x10);
        } else if (byte == 0x9F) {  // Ÿ
            c = static_cast<char>(0xFF);
        }
    }
    return result;
}

std::optional<SearchResult> searchMedia(tables::TableDataset& table, SearchMode mode,
                                        std::string_view searchText, bool myContactsMode,
                                        const GaugeProgress& progress) {
    const std::string text = lowerCase1252(util::trimmed(searchText));
    if (text.size() < 2) return std::nullopt;
    const ModeRule& rule = kModes[static_cast<int>(mode)];
    const std::string field(rule.field);
    const std::string mediaType(kMediaTypeField);
    const std::string category(kCategoryField);

    SearchResult result;
    int scanned = 0;
    int typeGroups = 0;
    int categoryGroups = 0;
    std::string rememberedType;
    std::string rememberedCategory;
    for (table.first(); !table.eof(); table.next()) {
        const std::string type = table.text(mediaType);
        if (type != rememberedType) {
            ++typeGroups;
            rememberedType = type;
        }
        const std::string group = table.text(category);
        if (!group.empty() && group != rememberedCategory) {
            ++categoryGroups;
            rememberedCategory = group;
        }
        if (matches(mode, lowerCase1252(table.text(field)), text)) {
            SearchRow row;
            for (std::size_t i = 0; i < row.fields.size(); ++i)
                row.fields[i] = kRowFields[i] == kEmailField
                                    ? recordEmail(table)
                                    : table.text(std::string(kRowFields[i]));
            // The nodes that the tree makes before this record's node.
            row.treePosition = scanned + typeGroups + categoryGroups;
            result.rows.push_back(std::move(row));
        }
        ++scanned;
        if (progress && (myContactsMode || scanned % kGaugeStep == 0)) progress(scanned);
    }
    result.message = "There are " + std::to_string(result.rows.size()) + " records with the " +
                     rule.word + " \"" + text + "\"";
    return result;
}

}  // namespace norvale::media
