// Writing the files of a new, empty table: the header, an empty record
// file, and every index empty in the layout the version selects, with the
// table counters of an empty table. (The engine itself only opens tables.)
#pragma once

#include "tables/schema.h"

#include <filesystem>

namespace norvale::tables {

// Writes the table `tableName` (its header file's path) and its record and
// index files, replacing files of those names. A table with blob fields
// also needs its blob file, which the caller writes. Throws
// std::runtime_error naming the file that could not be written.
void createEmptyTable(const TableSchema& schema, const std::filesystem::path& tableName);

}  // namespace norvale::tables
