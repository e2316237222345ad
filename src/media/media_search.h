// Searching the open media table by keyword, company, city, state or
// postal code, or by several of media type, state, city and a text at once.
// Each match comes with the tree position of its record node,
// counted under the same grouping rules that build the tree, so "Add to
// Mailing List" can check it there.
//
// Texts are Windows-1252; comparisons are in lower case. Plain C++.
#pragma once

#include "media/media_tree_builder.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::tables {
class TableDataset;
}

namespace norvale::media {

enum class SearchMode { KeyWord, Company, City, State, Zip };

struct SearchRow {
    // Media type, company, first and last name, e-mail address, address
    // lines 1 and 2, city, state, zip, phone, fax, country.
    std::array<std::string, 13> fields;
    int treePosition = 0;
};

struct SearchResult {
    std::vector<SearchRow> rows;
    std::string message;  // "There are 3 records with the City "boston""
};

// The mode of a search-combo index; anything out of range is KeyWord.
SearchMode searchModeOf(int index);

// Lower case of Windows-1252 text (ASCII and accented letters).
std::string lowerCase1252(std::string_view text);

// Walks the table from its first record. A search text shorter than two
// characters (after trimming) gives no result at all.
std::optional<SearchResult> searchMedia(tables::TableDataset& table, SearchMode mode,
                                        std::string_view searchText, bool myContactsMode,
                                        const GaugeProgress& progress = {});

// What a combined search asks for. Criteria are trimmed; an empty one is
// left out and the others must all hold, in any letter case: "MediaType",
// "State" and "City" equal to theirs, the text anywhere in the outlet's
// name ("MediaName"), its category or the person's first or last name.
struct SearchCriteria {
    std::string mediaType;
    std::string state;
    std::string city;
    std::string text;

    // Every criterion empty or blank: nothing to search for.
    bool empty() const;
};

// Walks the table from its first record; no result at all when every
// criterion is empty.
std::optional<SearchResult> searchMedia(tables::TableDataset& table, const SearchCriteria& criteria,
                                        bool myContactsMode, const GaugeProgress& progress = {});

// The media types to narrow a search by: the captions of the tree's top
// level in tree order, each once (a media type may head two groups).
std::vector<std::string> searchMediaTypes(const MediaTree& tree);

}  // namespace norvale::media
