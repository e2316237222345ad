// A table described in a small text format, and the files of a new, empty
// table made from it: what the tools need to make tables.
//
//   table "Labels.mt"                    file name of the header file
//   version 4.0                          2.9 and below: early index layout
//   blocksize 512                        blob block size; only with blob fields
//   field NAME TYPE [SIZE] [required] [default=TEXT] [min=TEXT] [max=TEXT]
//   index NAME FIELD[,FIELD...] [nocase] [descending]
//
// The full grammar and the record layout it produces are described with
// parseTableDefinition() below and in tools/norvale-tables/main.cpp.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tables/schema.h"

namespace norvale::tables {

inline constexpr int kDefaultBlobBlockSize = 512;

struct TableDefinition {
    std::string fileName;  // of the header file, without a directory
    // As the engine reads it back from the header: offsets, record length,
    // blob flag, V, the AutoInc field and the key-prefix layouts filled in.
    TableSchema schema;
    int blobBlockSize = 0;  // 0 when the table has no blob field
};

// A schema text that cannot be used. The message starts with "line N: " when
// a line is at fault, with "schema: " when something is missing.
class SchemaTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses a schema text (UTF-8; field and index names and the attribute texts
// are stored in Windows-1252, the table's file name stays as written).
//
// One declaration per line; "#" outside quotes starts a comment; blanks
// separate words; a word may be quoted in double quotes to hold blanks, "#",
// "," or "=" (a quote itself cannot be written). `table` and `version` are
// required, at least one field and one index; the first index is the
// primary index. Fields are numbered in declaration order; index key lists
// may name fields declared further down.
//
// Record layout: one presence byte per field, then the values in field
// order; values of 4 or 8 bytes start on a multiple of 4, Boolean, Real and
// String values directly follow the value before; the record length is the
// end of the last value rounded up to a multiple of 4, at least 8.
TableDefinition parseTableDefinition(std::string_view text);

// Writes the files of an empty table into `directory` (created when
// missing): header, empty record file, every index empty, and with blob
// fields a blob file holding only its header block (B, no free block).
// Unless `overwrite` is set, refuses before writing anything when one of
// the files exists. Throws std::runtime_error naming the file at fault.
TableFiles createTable(const std::filesystem::path& directory, const TableDefinition& definition,
                       bool overwrite = false);

}  // namespace norvale::tables
