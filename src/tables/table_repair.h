// Repairing a table from its record file, for a table that cannot be opened
// or that reports "Suggest rebuild". The records are the truth: every index
// is rebuilt from them, the free records and the table counters are found
// from them, and each blob field's block chain is followed and kept when it
// is whole (a field whose chain is broken becomes null); then the record
// file and the blob file are compacted. The header file is only read: a
// table whose header is damaged cannot be repaired.
//
// The repair takes the table's writer lock for its whole run and sets the
// writer mark, so that a repair that dies is followed by the engine's own
// repair at the next open (or by running it again). Not thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace norvale::tables {

struct RepairReport {
    std::int64_t records = 0;  // live records after the repair
    int indexes = 0;           // indexes rebuilt (every one of the table)
    // What the repair changed, one line each, in the order it was done:
    //   "record 12: field Notes: its blob chain is broken (block 4096 does
    //    not link back); the field was made null"
    //   "index 1 (ByName): it did not match the records; rebuilt from them"
    // No lines: the table was sound.
    std::vector<std::string> changes;
    // What the compaction of the record and blob files did, which is no
    // repair of damage: "record file: 25 free records; compacted to 10".
    std::vector<std::string> compacted;
};

// Repairs the table whose header file is `headerFile`. Throws a
// TableEngineError (mostly TableError) when it cannot: the header is
// missing, damaged or open for writing elsewhere, the record file is
// missing, or a file cannot be written.
RepairReport repairTable(const std::filesystem::path& headerFile);

}  // namespace norvale::tables
