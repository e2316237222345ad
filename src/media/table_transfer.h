// Table contents as text and back: every record of a table written out in
// the order of index 0 (readable lines, comma-separated values or JSON),
// and records appended to a table from comma-separated text whose first
// line names the fields.
//
// Texts are UTF-8 outside and Windows-1252 in the table. An "Email" blob
// field holds container::encipherText(key, address): a dump with a key
// shows the address, without one the bytes in hex; an import enciphers the
// address with its key and stores the enciphered empty text when there is
// none. Other memo fields are text; other blob fields are hex both ways.
// Null values are empty (null in JSON).
//
// Not thread-safe for the same table; the table must not be open for
// writing elsewhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::media {

enum class DumpFormat { Text, Csv, Json };

struct DumpOptions {
    DumpFormat format = DumpFormat::Text;
    std::optional<std::string> key;  // deciphers "Email" when set
};

// A table that cannot be read or written, a value that does not decipher,
// or a line of the import that cannot be stored. Import messages start
// with "line N: " (lines of the file, from 1).
class TransferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes every record; returns the number written.
std::int64_t dumpTable(const std::filesystem::path& headerFile, const DumpOptions& options,
                       std::ostream& out);

struct ImportOptions {
    std::string key;  // enciphers "Email"; the data key when empty
};

// Appends one record per line after the header line; an AutoInc field
// numbers the new records itself and a column for it is ignored. Field
// names match exactly, else without regard to letter case. Input that is
// not valid UTF-8 is taken as Windows-1252. Records before a failing line
// stay added. Returns the number of records added.
std::int64_t importCsv(const std::filesystem::path& headerFile, std::istream& in,
                       const ImportOptions& options = {});

// Comma-separated values: a field is quoted when it holds a comma, a
// quote, a line break or surrounding blanks; quotes inside are doubled.
std::string csvField(std::string_view text);
// Splits `text` from `position` into the fields of one record and moves
// `position` past it and its line end (LF or CR LF). Quoted fields may
// hold line breaks; `lines` counts the line ends passed. False at the end.
bool readCsvRecord(std::string_view text, std::size_t& position, std::vector<std::string>& fields,
                   int& lines);

}  // namespace norvale::media
