/*
 * Writes the files of a new, empty table: the header serialized from the schema, an empty record
 * file, and for each index a page file of three empty pages plus a directory with one entry
 * pointing at page 2. `schema.keyedLayout()` selects the shape of both, with 4096-byte pages and a
 * two-block directory, or 32-byte pages and a bare 8-byte entry. Only index 0's page file carries
 * the table counters. Files are written in order (header, records, then each index's pages and
 * directory), so a write that throws leaves the files before it already replaced.
 */
#include "tables/table_creation.h"

#include "util/bytes.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace norvale::tables {

namespace {

// Truncates any existing file. One stream check after the write covers both a failed open and a
// failed write.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("Cannot write \"" + path.string() + "\"");
}

// Pages 0, 1 and 2 with count 0 and next -1; page 1 of index 0 holds the
// counters instead: no free record, next AutoInc value 0.
std::string emptyPages(int pageSize, bool withCounters) {
    // The whole buffer starts zeroed, so each page's count at offset 0 is already 0. Only the next
    // link at offset 4 is set, to -1. Keyed this is 3 × 4096 = 12288 bytes, otherwise 3 × 32 = 96.
    std::string pages(static_cast<std::size_t>(pageSize) * 3, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(pages.data());
    for (int p = 0; p < 3; ++p)
        util::putU32LE(bytes + p * pageSize + 4, static_cast<std::uint32_t>(-1));
    if (withCounters) {
        // Overwrites page 1 from its start with the three counters. Offset 4 gets -1 again, the
        // no-free-record value.
        unsigned char* counters = bytes + pageSize;
        util::putU32LE(counters, 0);
        util::putU32LE(counters + 4, static_cast<std::uint32_t>(-1));
        util::putU32LE(counters + 8, 0);
    }
    return pages;
}

// One directory entry: page 2, record -1, zero key.
std::string emptyDirectory(bool keyed) {
    std::string directory;
    if (keyed) {
        // The first 4096-byte block begins with 1. The second block holds the entry, page 2 then
        // record -1, with zero bytes after it for the key.
        directory.assign(2 * 4096, '\0');
        auto* bytes = reinterpret_cast<unsigned char*>(directory.data());
        util::putU32LE(bytes, 1);
        util::putU32LE(bytes + 4096, 2);
        util::putU32LE(bytes + 4096 + 4, static_cast<std::uint32_t>(-1));
    } else {
        // Without keys the entry alone, page 2 and record -1, is the whole directory file.
        util::appendU32LE(directory, 2);
        util::appendI32LE(directory, -1);
    }
    return directory;
}

}  // namespace

void createEmptyTable(const TableSchema& schema, const std::filesystem::path& tableName) {
    const TableFiles files = tableFiles(tableName, static_cast<int>(schema.indexes.size()));
    const bool keyed = schema.keyedLayout();
    writeFile(files.header, serializeTableHeader(schema));
    writeFile(files.records, {});
    for (std::size_t j = 0; j < schema.indexes.size(); ++j) {
        // `j == 0` puts the counters in the first index's page file only.
        writeFile(files.indexPages[j], emptyPages(keyed ? 4096 : 32, j == 0));
        writeFile(files.indexDirectories[j], emptyDirectory(keyed));
    }
}

}  // namespace norvale::tables
