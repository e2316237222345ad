// Verifies the files of a closed table on disk, byte by byte, without the
// engine's table and index classes: the header, the record file, the table
// counters and free record chain, every index's pages, free pages and
// directory (key order, key prefixes, each live record exactly once), and
// the blob file's blocks and free chain.
//
// Each violation is one line of text naming the file area it concerns:
//   "index 1 (ByName): page 7 entry 3: record 12 out of key order"
// Entries, directory entries and records count from 0. A part of a table
// reports at most 100 lines and then says that more were not listed.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvale::tables {

// A file that exists but cannot be read, or a header file that is missing.
// A missing file of the set other than the header is a violation instead.
class TableCheckError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The violations found in the table whose header file is `headerFile`; an
// empty list when the table is sound. A header that does not parse is one
// violation, and nothing else is checked then.
std::vector<std::string> checkTable(const std::filesystem::path& headerFile);

}  // namespace norvale::tables
