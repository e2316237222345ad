/*
 * Tests checkTable against table files laid out by hand. TableWriter parses a schema, lets
 * createTable make the empty files, then writes blobs, records and every index itself, so a sound
 * table can be produced without the engine. Each damage case reopens one file through Patch,
 * changes chosen bytes, and returns the text the check must report. The tests first require the
 * untouched table to give no violations, then look for that text inside any reported line. Damage
 * cases run for the keyed and the early layout unless their Layouts value limits them, and each
 * gets a fresh directory and table, so damage never accumulates.
 */
#include "tables/table_check.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tables/key_order.h"
#include "tables/schema.h"
#include "tables/table_definition.h"
#include "util/bytes.h"

namespace norvale::tables {
namespace {

namespace fs = std::filesystem;

// Page size of an index page file in the keyed layout; directory files of that layout also grow in
// blocks of this size.
constexpr int kKeyedPage = 4096;
// Page size of an index page file in the early layout, which stores no key prefixes; after the
// 4-byte count this leaves room for the 7 entries the tests expect.
constexpr int kEarlyPage = 32;

// Names a directory under the system temp directory that is unique within the run, built from the
// process id and a counter. The constructor removes anything an earlier run with the same id left
// there, and the destructor removes the whole tree.
class TempDir {
public:
    TempDir() {
        // Shared by every TempDir, so two instances in one process never name the same path.
        static int counter = 0;
        m_path = fs::temp_directory_path() /
                 ("norvale-check-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        fs::remove_all(m_path);
    }
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before any
    // later read; trunc makes a shorter string shrink the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Pointer to byte `offset` of the string, with no bounds check: callers keep the offset plus the
// width they write within the string's size.
unsigned char* at(std::string& bytes, std::int64_t offset) {
    return reinterpret_cast<unsigned char*>(bytes.data()) + offset;
}

void putI32(std::string& bytes, std::int64_t offset, std::int32_t value) {
    // Stores the value as four little-endian bytes; through the unsigned cast, -1 becomes FF FF FF
    // FF, the end-of-chain value used throughout.
    util::putU32LE(at(bytes, offset), static_cast<std::uint32_t>(value));
}

std::int32_t getI32(const std::string& bytes, std::int64_t offset) {
    return util::getI32LE(reinterpret_cast<const unsigned char*>(bytes.data()) + offset);
}

// Lays out a table's files as a cleanly closed table leaves them, without
// the engine: the records (free ones chained in ascending order), every
// index sorted by key_order into data pages of `entriesPerPage` entries
// followed by `freePages` free pages, and the blobs in consecutive blocks
// followed by `freeBlobBlocks` free blocks.
class TableWriter {
public:
    // Parses the schema text once; every layout choice below (keyed or early, record length, field
    // offsets, block size) comes from that definition.
    explicit TableWriter(std::string_view schemaText)
        : m_definition(parseTableDefinition(schemaText)) {}

    const TableSchema& schema() const { return m_definition.schema; }
    bool keyed() const { return schema().keyedLayout(); }
    // The keyed layout means 4096-byte pages with key prefixes, the early one 32-byte pages
    // without them.
    int pageSize() const { return keyed() ? kKeyedPage : kEarlyPage; }
    int blockSize() const { return m_definition.blobBlockSize; }

    // Appends a record of recordLength zero bytes, so every presence byte is 0 and every field
    // starts null; returns the new record's number.
    int addRecord() {
        m_records.emplace_back(static_cast<std::size_t>(schema().recordLength), '\0');
        return static_cast<int>(m_records.size()) - 1;
    }
    // Byte 0 set to 0xFF marks the record free; writeRecords later puts its chain link into bytes
    // 4 to 7, so a freed record should get no field values.
    void freeRecord(int r) { m_records[r][0] = '\xFF'; }
    void setInt(int r, std::string_view field, std::int32_t value) {
        util::putU32LE(valueOf(r, field), static_cast<std::uint32_t>(value));
    }
    // Copies the text without a terminator; the zero-filled record supplies the ending zero byte
    // only while the text is shorter than the field.
    void setString(int r, std::string_view field, std::string_view text) {
        std::memcpy(valueOf(r, field), text.data(), text.size());
    }
    // Stores the double's bytes in the machine's own byte order.
    void setDouble(int r, std::string_view field, double value) {
        std::memcpy(valueOf(r, field), &value, 8);
    }
    // Only queues the blob; its block offset, and the record's presence byte and pointer for the
    // field, are set by write().
    void setBlob(int r, std::string_view field, std::string content) {
        m_blobs.push_back({r, schema().fieldNumber(field), std::move(content), 0});
    }

    // Live records per data page of each index; 3 splits the ten live people into pages of 3, 3, 3
    // and 1.
    int entriesPerPage = 3;
    // Free pages appended after the data pages of each nonempty index, chained in ascending order.
    int freePages = 0;
    // Free blocks appended after the blobs when the schema has blob fields.
    int freeBlobBlocks = 5;
    // Stored as the third table counter, on page 1 of index 0.
    std::int32_t nextAutoInc = 0;

    // Writes every file into `directory`; returns the header file.
    fs::path write(const fs::path& directory) {
        // Creates the empty table first; writeIndex starts each page file and directory from what
        // this leaves.
        m_files = createTable(directory, m_definition, true);
        // The order matters: writeBlobs puts blob offsets into the records before writeRecords
        // writes them out, and writeRecords computes the counters that writeIndex(0) stores.
        if (schema().hasBlobs()) writeBlobs();
        writeRecords();
        for (int j = 0; j < static_cast<int>(schema().indexes.size()); ++j)
            writeIndex(j);
        return m_files.header;
    }

    const TableFiles& files() const { return m_files; }
    // The records of each data page of index `index`, in directory order
    // (directory entry k is page k + 2).
    const std::vector<std::vector<std::int32_t>>& pagesOf(int index) const {
        return m_pages[index];
    }
    // Offset of the first block of record r's first queued blob, or -1 if it has none; meaningful
    // only after write().
    std::int64_t blobOf(int r) const {
        for (const Blob& b : m_blobs)
            if (b.record == r) return b.offset;
        return -1;
    }
    // Offsets of the free blocks in chain order, filled by write().
    const std::vector<std::int64_t>& freeBlobs() const { return m_freeBlobs; }

private:
    // A queued blob: the owning record, its field number, the content, and the offset of its first
    // block, which stays 0 until writeBlobs places it.
    struct Blob {
        int record;
        int field;
        std::string content;
        std::int64_t offset;
    };

    // Sets byte `field` of the record, which is that field's presence byte, to 1 and returns a
    // pointer to the field's value bytes, so every setter also marks the field not null.
    unsigned char* valueOf(int r, std::string_view name) {
        const int field = schema().fieldNumber(name);
        m_records[r][field] = 1;
        return at(m_records[r], schema().fields[field].offset);
    }
    bool isFree(const std::string& record) const {
        return static_cast<unsigned char>(record[0]) == 255;
    }

    // Builds the blob file from scratch: a header block with the block size at byte 0 and the
    // first free block at byte 4, then each blob in consecutive blocks, then the free blocks.
    void writeBlobs() {
        const int b = blockSize();
        // Each block starts with six 4-byte values (next block, previous block, bytes used, owning
        // record, total length, field number), leaving b - 24 data bytes; at b = 64 that is 40.
        const int data = b - 24;
        std::string file(static_cast<std::size_t>(b), '\0');
        putI32(file, 0, b);
        for (Blob& blob : m_blobs) {
            blob.offset = static_cast<std::int64_t>(file.size());
            const auto n = static_cast<int>(blob.content.size());
            // Ceiling division: with 40 data bytes, a 100-byte memo takes 3 blocks holding 40, 40
            // and 20 bytes. An empty content takes no block, yet its offset still names where the
            // next block goes.
            const int blocks = (n + data - 1) / data;
            for (int k = 0; k < blocks; ++k) {
                const std::int64_t offset = static_cast<std::int64_t>(file.size());
                file.append(static_cast<std::size_t>(b), '\0');
                const int used = std::min(data, n - k * data);
                // Links are file offsets of the neighbouring blocks; the last block's next link
                // and the first block's previous link are -1.
                putI32(file, offset, k + 1 < blocks ? static_cast<std::int32_t>(offset + b) : -1);
                putI32(file, offset + 4, k ? static_cast<std::int32_t>(offset - b) : -1);
                putI32(file, offset + 8, used);
                // Only the first block names its owning record; the later blocks hold -1.
                putI32(file, offset + 12, k ? -1 : blob.record);
                putI32(file, offset + 16, n);
                putI32(file, offset + 20, blob.field);
                file.replace(offset + 24, used, blob.content.substr(k * data, used));
            }
            // Marks the field present and points it at the blob's first block; in the notes table,
            // record 0's memo lands at 64, right after the header block.
            m_records[blob.record][blob.field] = 1;
            util::putU32LE(at(m_records[blob.record], schema().fields[blob.field].offset),
                           static_cast<std::uint32_t>(blob.offset));
        }
        // Free blocks are filled with 0xFF except their next link at byte 16, which chains them in
        // ascending order; the last one keeps -1.
        for (int k = 0; k < freeBlobBlocks; ++k) {
            const std::int64_t offset = static_cast<std::int64_t>(file.size());
            m_freeBlobs.push_back(offset);
            file.append(static_cast<std::size_t>(b), '\xFF');
            putI32(file, offset + 16,
                   k + 1 < freeBlobBlocks ? static_cast<std::int32_t>(offset + b) : -1);
        }
        // Header byte 4 names the first free block, or holds -1 if there is none.
        putI32(file, 4, m_freeBlobs.empty() ? -1 : static_cast<std::int32_t>(m_freeBlobs.front()));
        writeFile(m_files.blobs, file);
    }

    // Writes the records back to back and chains the free ones in ascending order through bytes 4
    // to 7; in the people table, record 4 links to 9 and record 9 ends with -1.
    void writeRecords() {
        std::vector<std::int32_t> free;
        for (std::size_t r = 0; r < m_records.size(); ++r)
            if (isFree(m_records[r])) free.push_back(static_cast<std::int32_t>(r));
        std::string file;
        for (std::size_t r = 0; r < m_records.size(); ++r) {
            std::string record = m_records[r];
            if (isFree(record)) {
                const auto it = std::find(free.begin(), free.end(), static_cast<std::int32_t>(r));
                putI32(record, 4, it + 1 == free.end() ? -1 : *(it + 1));
            }
            file += record;
        }
        writeFile(m_files.records, file);
        // The counters are the free record count, the first free record (-1 if none) and the next
        // AutoInc value; for the people table they are {2, 4, 0}.
        m_counters = {static_cast<std::int32_t>(free.size()), free.empty() ? -1 : free.front(),
                      nextAutoInc};
    }

    // Lays out one index: sorts the live records by the index's own comparison, cuts them into
    // data pages numbered from 2, writes a directory entry for each page, then chains the free
    // pages after them.
    void writeIndex(int index) {
        const TableSchema& s = schema();
        std::vector<std::int32_t> live;
        for (std::size_t r = 0; r < m_records.size(); ++r)
            if (!isFree(m_records[r])) live.push_back(static_cast<std::int32_t>(r));
        // std::sort is not stable, so records that are equal under the index may come in any order
        // among themselves.
        std::sort(live.begin(), live.end(), [&](std::int32_t a, std::int32_t b) {
            return compareRecords(s, index, bytesOf(a), bytesOf(b)) < 0;
        });
        std::vector<std::vector<std::int32_t>> pages;
        for (std::size_t i = 0; i < live.size(); i += entriesPerPage)
            pages.emplace_back(live.begin() + i,
                               live.begin() + std::min(live.size(), i + entriesPerPage));
        m_pages.push_back(pages);

        // Starting from the empty index keeps createTable's leading pages; resize below keeps
        // those bytes and zero-fills the pages it adds.
        std::string pageFile = readFile(m_files.indexPages[index]);  // the empty index
        std::string directory = readFile(m_files.indexDirectories[index]);
        const int p = pageSize();
        // An empty index keeps createTable's files, apart from the counters written below.
        if (!pages.empty()) {
            const auto dataPages = static_cast<std::int32_t>(pages.size());
            // Pages 0 and 1 come first, then data pages from 2, then free pages; the people table
            // gets 2 + 4 + 2 = 8 pages.
            pageFile.resize(static_cast<std::size_t>(p) * (2 + dataPages + freePages), '\0');
            // A keyed directory is one count block plus one 4096-byte block per 200 entries of 20
            // bytes, so 4 entries take 8192 bytes and 450 entries take 16384. An early directory
            // is just 8 bytes per entry, with no count.
            directory.assign(keyed() ? kKeyedPage * (1 + (dataPages + 199) / 200) : 8 * dataPages,
                             '\0');
            if (keyed()) putI32(directory, 0, dataPages);
            for (std::int32_t k = 0; k < dataPages; ++k) {
                const std::int64_t page = static_cast<std::int64_t>(p) * (2 + k);
                // A data page holds its entry count at byte 0 and record numbers from byte 4; in
                // the keyed layout it also holds a 12-byte key prefix per entry from byte 1024.
                putI32(pageFile, page, static_cast<std::int32_t>(pages[k].size()));
                for (std::size_t i = 0; i < pages[k].size(); ++i) {
                    putI32(pageFile, page + 4 + 4 * static_cast<std::int64_t>(i), pages[k][i]);
                    if (keyed())
                        buildKeyPrefix(s, index, bytesOf(pages[k][i]),
                                       at(pageFile, page + 1024 + 12 * i));
                }
                const std::int64_t entry =
                    keyed() ? kKeyedPage * (1 + k / 200) + 20 * (k % 200) : 8 * k;
                // Each directory entry names its page and that page's first record; in the keyed
                // layout it also carries the record's key prefix at byte 8.
                putI32(directory, entry, 2 + k);
                putI32(directory, entry + 4, pages[k][0]);
                if (keyed())
                    buildKeyPrefix(s, index, bytesOf(pages[k][0]), at(directory, entry + 8));
            }
            for (int f = 0; f < freePages; ++f) {
                const std::int64_t page = static_cast<std::int64_t>(p) * (2 + dataPages + f);
                putI32(pageFile, page, 0);
                // A free page carries count 0 and a next link at byte 4; for the people table,
                // page 6 links to 7 and page 7 ends with -1.
                putI32(pageFile, page + 4, f + 1 < freePages ? 2 + dataPages + f + 1 : -1);
            }
            // Page 0 holds the free page count and the first free page, which is -1 when freePages
            // is 0.
            putI32(pageFile, 0, freePages);
            putI32(pageFile, 4, freePages ? 2 + dataPages : -1);
        }
        // Only index 0 carries the table counters, at the start of page 1: the free record count,
        // the first free record, then next AutoInc. They are written even when the index is empty.
        if (index == 0)
            for (int c = 0; c < 3; ++c)
                putI32(pageFile, p + 4 * c, m_counters[c]);
        writeFile(m_files.indexPages[index], pageFile);
        writeFile(m_files.indexDirectories[index], directory);
    }

    // The pointer is into m_records and stays valid only while no record is added.
    const unsigned char* bytesOf(std::int32_t r) const {
        return reinterpret_cast<const unsigned char*>(m_records[r].data());
    }

    TableDefinition m_definition;
    TableFiles m_files;
    std::vector<std::string> m_records;
    std::vector<Blob> m_blobs;
    std::vector<std::int64_t> m_freeBlobs;
    // For each index, the records of each of its data pages, as returned by pagesOf.
    std::vector<std::vector<std::vector<std::int32_t>>> m_pages;
    // A placeholder until writeRecords replaces it; write() always runs writeRecords before any
    // index.
    std::array<std::int32_t, 3> m_counters = {0, -1, 0};
};

// The people table in the keyed (4.0) or early (2.0) layout; only the keyed one makes ByName
// case-insensitive and ByCity descending. The index order Primary, ByName, ByCity gives the
// numbers 0, 1 and 2 that the damage texts use.
std::string peopleSchema(bool keyed) {
    return std::string("table \"People.mt\"\n") + (keyed ? "version 4.0\n" : "version 2.0\n") +
           "field Id I\nfield Name S 21\nfield City S 16\nfield Score F\n"
           "index Primary Id\n" +
           (keyed ? "index ByName Name,City nocase\nindex ByCity City,Score descending\n"
                  : "index ByName Name,City\nindex ByCity City,Score\n");
}

// Ten live records and the free records 4 and 9, in both layouts: three
// entries to a data page (pages 2 to 5), then the free pages 6 and 7.
void fillPeople(TableWriter& w) {
    struct Person {
        std::int32_t id;
        const char* name;
        const char* city;  // empty: null
        double score;
    };
    const Person people[] = {{7, "smith", "Oslo", 1.5},   {3, "SMITH", "", 0},
                             {12, "Adams", "Lima", -2},   {1, "Young", "Oslo", 0},
                             {5, "adams", "Lima", 3},     {9, "Baker", "Kiev", 1},
                             {2, "smith", "Oslo", 1.5},   {20, "Zed", "", 4},
                             {15, "Baker", "Rome", 0.25}, {4, "Cole", "Lima", 8}};
    for (const Person& p : people) {
        int r = w.addRecord();
        // When addRecord returns 4 or 9, that record is freed and the person moves to the next
        // one. People therefore fill records 0-3, 5-8, 10 and 11, and the record file holds 12
        // records.
        if (r == 4 || r == 9) {
            w.freeRecord(r);
            r = w.addRecord();
        }
        w.setInt(r, "Id", p.id);
        w.setString(r, "Name", p.name);
        // An empty city leaves the field null, as for records 1 and 8; the record damage cases
        // rely on record 1's City being null.
        if (*p.city) w.setString(r, "City", p.city);
        w.setDouble(r, "Score", p.score);
    }
    w.freePages = 2;
}

class TableCheck : public ::testing::Test {
protected:
    // Violations come back as text lines; a header that cannot be found throws instead.
    std::vector<std::string> check(const fs::path& header) { return checkTable(header); }
    TempDir m_dir;
};

// Indents each line and ends it with a newline, for failure messages.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += "  " + line + "\n";
    return text;
}

// Matches substrings line by line, so an expected text may be only part of one reported line.
bool mentions(const std::vector<std::string>& lines, std::string_view wanted) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(wanted) != std::string::npos;
    });
}

// Every freshly created empty table, across layouts, versions and blob field kinds, must check
// with no violations.
TEST_F(TableCheck, CreatedTablesAreSound) {
    const char* schemas[] = {
        "table A.mt\nversion 4.0\nfield Id A\nfield Name S 30\nindex P Id\nindex N Name nocase\n",
        "table B.mt\nversion 2.0\nfield Id A\nfield Name S 30\nindex P Id\nindex N Name\n",
        "table C.mt\nversion 4.0\nblocksize 128\nfield Id I\nfield Body M\nfield Pic G\nindex P "
        "Id\n",
        "table D.mt\nversion 1.0\nfield Id I\nfield Body L\nindex P Id\n",
    };
    for (const char* text : schemas) {
        const TableFiles files = createTable(m_dir.path(), parseTableDefinition(text));
        const auto violations = check(files.header);
        EXPECT_TRUE(violations.empty()) << text << joined(violations);
    }
}

// Both layouts of the filled people table must be sound; ByName's ten live records at three to a
// page give four data pages.
TEST_F(TableCheck, WrittenTablesAreSoundInBothLayouts) {
    for (bool keyed : {true, false}) {
        TableWriter w(peopleSchema(keyed));
        fillPeople(w);
        const auto violations = check(w.write(m_dir.path()));
        EXPECT_TRUE(violations.empty()) << "keyed " << keyed << "\n" << joined(violations);
        EXPECT_EQ(w.pagesOf(1).size(), 4u);
    }
}

// With one entry to a page, each index has 450 data pages, so the keyed directory needs 1 +
// ceil(450 / 200) = 4 blocks, and the check must read entries past the first directory block.
TEST_F(TableCheck, ReadsDirectoriesOfSeveralBlocks) {
    TableWriter w(
        "table Big.mt\nversion 4.0\nfield Id I\nfield Name S 10\nindex P Id\nindex N Name\n");
    for (int i = 0; i < 450; ++i) {
        const int r = w.addRecord();
        // 7919 shares no factor with 450, so the ids are a permutation of 0 to 449 and the primary
        // index has no equal keys; names repeat every 37 records.
        w.setInt(r, "Id", (i * 7919) % 450);
        w.setString(r, "Name", "n" + std::to_string(i % 37));
    }
    w.entriesPerPage = 1;  // 450 pages: the directory fills three blocks
    const fs::path header = w.write(m_dir.path());
    EXPECT_EQ(fs::file_size(w.files().indexDirectories[0]), 4u * 4096);
    EXPECT_TRUE(check(header).empty()) << joined(check(header));

    // Directory entry 420 lies in block 3.
    std::string directory = readFile(w.files().indexDirectories[1]);
    // Entry 420 lies in block 1 + 420 / 200 = 3 at byte 20 * (420 % 200) = 400; its byte 4, the
    // first record, is raised by one so it no longer matches page 422.
    const std::int64_t entry = 4096 * 3 + 20 * 20;
    putI32(directory, entry + 4, getI32(directory, entry + 4) + 1);
    writeFile(w.files().indexDirectories[1], directory);
    const auto violations = check(header);
    EXPECT_TRUE(mentions(violations, "index 1 (N): directory entry 420: first record"))
        << joined(violations);
}

// One kind of damage, done to the files of the people table; returns the
// text that the check must report.
enum class Layouts { Both, KeyedOnly, EarlyOnly };

// Layouts limits a case to one layout when the damaged bytes exist only there, such as key
// prefixes or the early directory's 8-byte entries.
struct Damage {
    const char* name;
    Layouts layouts;
    std::function<std::string(TableWriter&)> apply;
};

// Patches files of the written table in place.
struct Patch {
    const TableWriter& w;
    fs::path path;
    std::string bytes;
    Patch(const TableWriter& writer, fs::path file)
        : w(writer), path(std::move(file)), bytes(readFile(path)) {}
    // The bytes go back to disk only here: a temporary Patch writes at the end of its statement, a
    // named one when the damage lambda returns, and in both cases before the check runs.
    ~Patch() { writeFile(path, bytes); }

    // These offsets mirror what TableWriter writes: page p starts at p * pageSize, entry i sits at
    // 4 + 4 * i within it, and its key prefix at 1024 + 12 * i.
    std::int64_t page(std::int64_t p) const { return p * w.pageSize(); }
    std::int64_t entry(std::int64_t p, int i) const { return page(p) + 4 + 4 * i; }
    std::int64_t prefix(std::int64_t p, int i) const { return page(p) + 1024 + 12 * i; }
    std::int64_t directoryEntry(int k) const {
        return w.keyed() ? 4096 * (1 + k / 200) + 20 * (k % 200) : 8 * k;
    }
    void set(std::int64_t offset, std::int32_t value) { putI32(bytes, offset, value); }
    std::int32_t get(std::int64_t offset) const { return getI32(bytes, offset); }
};

std::string str(std::int64_t n) {
    return std::to_string(n);
}

// Damage to the index page and directory files of the people table, whose data pages are 2 to 5
// (directory entries 0 to 3) and whose free pages are 6 and 7 in both layouts.
const Damage kIndexDamage[] = {
    {"page count zero", Layouts::Both,
     [](TableWriter& w) {
         // Page 3 is directory entry 1's page, and byte 0 is its entry count.
         Patch(w, w.files().indexPages[1]).set(3 * w.pageSize(), 0);
         return "index 1 (ByName): page 3 (directory entry 1): entry count 0, not 1 to";
     }},
    {"page count above the page's room", Layouts::Both,
     [](TableWriter& w) {
         // The check's limits on entries per page for each layout.
         const int max = w.keyed() ? 250 : 7;
         Patch(w, w.files().indexPages[1]).set(3 * w.pageSize(), max + 1);
         return "page 3 (directory entry 1): entry count " + str(max + 1) + ", not 1 to " +
                str(max);
     }},
    {"directory entry names another first record", Layouts::Both,
     [](TableWriter& w) {
         Patch p(w, w.files().indexDirectories[1]);
         // Entry 1 now names page 2's first record instead of page 3's.
         p.set(p.directoryEntry(1) + 4, w.pagesOf(1)[0][0]);
         return "index 1 (ByName): directory entry 1: first record " + str(w.pagesOf(1)[0][0]) +
                ", but page 3 starts with record " + str(w.pagesOf(1)[1][0]);
     }},
    {"directory entry names a page outside the file", Layouts::Both,
     [](TableWriter& w) {
         Patch p(w, w.files().indexDirectories[2]);
         // The page file holds pages 0 to 7, so page 99 is beyond it.
         p.set(p.directoryEntry(2), 99);
         return "index 2 (ByCity): directory entry 2: page 99 lies outside the page file (pages 2 "
                "to 7)";
     }},
    {"directory entry names a free page", Layouts::Both,
     [](TableWriter& w) {
         Patch p(w, w.files().indexDirectories[0]);
         // Entry 3 normally names page 5; page 6 is the head of the free page chain.
         p.set(p.directoryEntry(3), 6);
         return "index 0 (Primary): directory entry 3: page 6 is also a free page";
     }},
    {"directory lists a page twice", Layouts::Both,
     [](TableWriter& w) {
         Patch p(w, w.files().indexDirectories[0]);
         // Page 4 already belongs to entry 2.
         p.set(p.directoryEntry(3), 4);
         return "directory entry 3: page 4 is listed twice (also directory entry 2)";
     }},
    {"stored key prefix of an entry", Layouts::KeyedOnly,
     [](TableWriter& w) {
         Patch p(w, w.files().indexPages[1]);
         // Flips one bit of page 2 entry 1's prefix; early pages store no prefixes, hence
         // KeyedOnly.
         p.bytes[p.prefix(2, 1)] ^= 0x01;
         return "index 1 (ByName): page 2 entry 1: record " + str(w.pagesOf(1)[0][1]) +
                ": the stored key prefix differs from the record's key";
     }},
    {"key prefix of a directory entry", Layouts::KeyedOnly,
     [](TableWriter& w) {
         Patch p(w, w.files().indexDirectories[2]);
         // Flips bit 0x20 in the first prefix byte of ByCity's directory entry 1, while page 3
         // stays as written.
         p.bytes[p.directoryEntry(1) + 8] ^= 0x20;
         return "index 2 (ByCity): directory entry 1: key prefix differs from that of the first "
                "entry of "
                "page 3";
     }},
    {"two entries swapped", Layouts::Both,
     [](TableWriter& w) {
         Patch p(w, w.files().indexPages[1]);
         const auto& page = w.pagesOf(1)[0];
         // Swaps entries 1 and 2 of page 2, and in the keyed layout their prefixes too, so each
         // prefix still matches its record and only the order is wrong.
         p.set(p.entry(2, 1), page[2]);
         p.set(p.entry(2, 2), page[1]);
         if (w.keyed()) {
             const std::string one = p.bytes.substr(p.prefix(2, 1), 12);
             p.bytes.replace(p.prefix(2, 1), 12, p.bytes.substr(p.prefix(2, 2), 12));
             p.bytes.replace(p.prefix(2, 2), 12, one);
         }
         return "index 1 (ByName): page 2 entry 2: record " + str(page[1]) +
                " out of key order (after record " + str(page[2]) + ")";
     }},
    {"entry duplicated", Layouts::Both,
     [](TableWriter& w) {
         Patch p(w, w.files().indexPages[0]);
         const auto& page = w.pagesOf(0)[1];
         // Page 3 entry 2 now repeats entry 1; copying the prefix as well leaves the duplicate as
         // the only fault at that entry.
         p.set(p.entry(3, 2), page[1]);
         if (w.keyed()) p.bytes.replace(p.prefix(3, 2), 12, p.bytes.substr(p.prefix(3, 1), 12));
         return "index 0 (Primary): page 3 entry 2: record " + str(page[1]) +
                " comes twice (also page 3 entry 1)";
     }},
    {"entry duplicated leaves its record out", Layouts::Both,
     [](TableWriter& w) {
         Patch p(w, w.files().indexPages[0]);
         const auto& page = w.pagesOf(0)[1];
         // The same duplicate without the prefix copy; the record that entry 2 held is now absent
         // from the index.
         p.set(p.entry(3, 2), page[1]);
         return "index 0 (Primary): record " + str(page[2]) + " is not in the index";
     }},
    {"entry at a free record", Layouts::Both,
     [](TableWriter& w) {
         // Page 4 entry 0 (byte 4) now names record 4, which is free.
         Patch(w, w.files().indexPages[2]).set(4 * w.pageSize() + 4, 4);
         return "index 2 (ByCity): page 4 entry 0: record 4 is a free record";
     }},
    {"entry outside the record file", Layouts::Both,
     [](TableWriter& w) {
         // Byte 8 is entry 1, and record numbers run only from 0 to 11.
         Patch(w, w.files().indexPages[2]).set(4 * w.pageSize() + 8, 12);
         return "index 2 (ByCity): page 4 entry 1: record 12 lies outside the record file (12 "
                "records)";
     }},
    {"free page chain runs in a circle", Layouts::Both,
     [](TableWriter& w) {
         // Page 7's next link goes back to 6, closing the loop 6, 7, 6.
         Patch(w, w.files().indexPages[1]).set(7 * w.pageSize() + 4, 6);
         return "index 1 (ByName): free page chain: page 6 comes twice";
     }},
    {"free page chain leaves the file", Layouts::Both,
     [](TableWriter& w) {
         // Page 6's next link now points past the 8-page file.
         Patch(w, w.files().indexPages[1]).set(6 * w.pageSize() + 4, 40);
         return "free page chain: page 40 lies outside the page file (pages 2 to 7)";
     }},
    {"free page with entries", Layouts::Both,
     [](TableWriter& w) {
         Patch(w, w.files().indexPages[1]).set(7 * w.pageSize(), 2);
         return "free page 7 has entry count 2, not 0";
     }},
    {"free page count", Layouts::Both,
     [](TableWriter& w) {
         // Page 0 claims 5 free pages, while the chain 6, 7 holds 2.
         Patch(w, w.files().indexPages[0]).set(0, 5);
         return "index 0 (Primary): page 0 counts 5 free pages, the free page chain holds 2";
     }},
    {"a page neither listed nor free", Layouts::Both,
     [](TableWriter& w) {
         Patch p(w, w.files().indexPages[2]);
         // An appended zero page 8 is in neither the directory nor the free chain; the same change
         // also throws off the page total, which the next case checks.
         p.bytes.append(static_cast<std::size_t>(w.pageSize()), '\0');
         return "index 2 (ByCity): page 8 is neither in the directory nor in the free page chain";
     }},
    {"page count against directory and free pages", Layouts::Both,
     [](TableWriter& w) {
         Patch p(w, w.files().indexPages[2]);
         p.bytes.append(static_cast<std::size_t>(w.pageSize()), '\0');
         return "index 2 (ByCity): 9 pages - 2 free pages = 7, but the directory has 4 entries";
     }},
    {"page file cut in a page", Layouts::Both,
     [](TableWriter& w) {
         Patch p(w, w.files().indexPages[1]);
         // One byte short leaves 8 * pageSize - 1 bytes.
         p.bytes.resize(p.bytes.size() - 1);
         return "index 1 (ByName): page file size " +
                str(static_cast<std::int64_t>(p.bytes.size())) + " is not a whole number of " +
                str(w.pageSize()) + "-byte pages";
     }},
    {"keyed directory longer than its entries", Layouts::KeyedOnly,
     [](TableWriter& w) {
         Patch p(w, w.files().indexDirectories[0]);
         // Four entries need the count block and one entry block, 8192 bytes in all, so a third
         // block is surplus.
         p.bytes.append(4096, '\0');
         return "index 0 (Primary): directory file is 12288 bytes; 4 entries fill 2 blocks of 4096 "
                "bytes";
     }},
    {"keyed directory shorter than its entries", Layouts::KeyedOnly,
     [](TableWriter& w) {
         // A count of 300 would need 1 + 2 blocks, but the file has only 2.
         Patch(w, w.files().indexDirectories[0]).set(0, 300);
         return "index 0 (Primary): directory file is 8192 bytes, too short for its 300 entries";
     }},
    {"early directory not whole entries", Layouts::EarlyOnly,
     [](TableWriter& w) {
         Patch p(w, w.files().indexDirectories[0]);
         // Four 8-byte entries make 32 bytes; three more bytes make 35.
         p.bytes += "abc";
         return std::string(
             "index 0 (Primary): directory file size 35 is not a whole number of 8-byte entries");
     }},
    {"index file missing", Layouts::Both,
     [](TableWriter& w) {
         fs::remove(w.files().indexDirectories[2]);
         return "index 2 (ByCity): directory file People.mc2 is missing";
     }},
};

// Damage to the record file, to the table counters on page 1 of index 0, and to the header.
const Damage kRecordDamage[] = {
    {"record file cut in a record", Layouts::Both,
     [](TableWriter& w) {
         Patch p(w, w.files().records);
         // Twelve records less 3 bytes.
         p.bytes.resize(p.bytes.size() - 3);
         return "record file: size " + str(static_cast<std::int64_t>(p.bytes.size())) +
                " is not a whole number of " + str(w.schema().recordLength) + "-byte records";
     }},
    {"presence byte", Layouts::Both,
     [](TableWriter& w) {
         Patch p(w, w.files().records);
         // Byte 1 of record 2 is field 1's presence byte; TableWriter writes only 0 or 1 there.
         p.bytes[static_cast<std::size_t>(w.schema().recordLength) * 2 + 1] = 7;
         return "record file: record 2 field 1 (Name): presence byte 7";
     }},
    {"null field with a value", Layouts::Both,
     [](TableWriter& w) {
         Patch p(w, w.files().records);  // the City of record 1 is null
         // Byte 3 of the City value, which is zero while the field is null.
         p.bytes[static_cast<std::size_t>(w.schema().recordLength) * 1 +
                 w.schema().fields[2].offset + 3] = 'x';
         return "record file: record 1 field 2 (City) is null, but its value bytes are not zero";
     }},
    {"string without its zero byte", Layouts::Both,
     [](TableWriter& w) {
         Patch p(w, w.files().records);
         const int offset = w.schema().fields[1].offset;
         // All 21 bytes of record 5's Name become 'z', leaving no zero byte inside the field.
         for (int i = 0; i < 21; ++i)
             p.bytes[static_cast<std::size_t>(w.schema().recordLength) * 5 + offset + i] = 'z';
         return "record file: record 5 field 1 (Name): the string has no ending zero byte";
     }},
    {"free record count disagrees", Layouts::Both,
     [](TableWriter& w) {
         // Byte pageSize of index 0's page file is the free record count, while the chain holds
         // records 4 and 9.
         Patch(w, w.files().indexPages[0]).set(w.pageSize(), 3);
         return "table counters: the free record count is 3, the chain holds 2 records (the chain "
                "and "
                "counters are current only after the table was closed cleanly)";
     }},
    {"free record outside the chain", Layouts::Both,
     [](TableWriter& w) {
         Patch p(w, w.files().indexPages[0]);
         // A count of 1 and a chain starting at 9 leave free record 4 out.
         p.set(w.pageSize(), 1);
         p.set(w.pageSize() + 4, 9);
         return "table counters: record 4 is free but not in the free record chain";
     }},
    {"chain through a live record", Layouts::Both,
     [](TableWriter& w) {
         // The chain now starts at live record 3, whose byte 0 is the Id presence byte 1.
         Patch(w, w.files().indexPages[0]).set(w.pageSize() + 4, 3);
         return "table counters: free record chain: record 3 is not free (byte 0 is 1)";
     }},
    {"chain that does not end", Layouts::Both,
     [](TableWriter& w) {
         // Record 9's link at bytes 4 to 7 now points back to 4 instead of ending.
         Patch(w, w.files().records)
             .set(static_cast<std::int64_t>(w.schema().recordLength) * 9 + 4, 4);
         return "table counters: free record chain: its last record 9 links on to 4 instead of -1";
     }},
    {"header with bytes after its blocks", Layouts::Both,
     [](TableWriter& w) {
         Patch(w, w.files().header).bytes += "xyz";
         return "header: 3 bytes follow the last index block";
     }},
    {"header that does not parse", Layouts::Both,
     [](TableWriter& w) {
         // Cutting the header to 600 bytes leaves it unparseable.
         Patch(w, w.files().header).bytes.resize(600);
         return "header: Table header is damaged";
     }},
    {"record file missing", Layouts::Both,
     [](TableWriter& w) {
         fs::remove(w.files().records);
         return "record file: People.MTD is missing";
     }},
};

// Runs each damage case once per layout, the parameter true meaning keyed.
class TableCheckDamage : public TableCheck, public ::testing::WithParamInterface<bool> {
protected:
    void run(const Damage& damage) {
        const bool keyed = GetParam();
        // Skips cases limited to the other layout.
        if (damage.layouts == (keyed ? Layouts::EarlyOnly : Layouts::KeyedOnly)) return;
        SCOPED_TRACE(damage.name);
        // A fresh directory and table for each case keep one damage from showing up in the next.
        TempDir dir;
        TableWriter w(peopleSchema(keyed));
        fillPeople(w);
        const fs::path header = w.write(dir.path());
        // ASSERT in this helper returns only from run, so a broken baseline skips this case and
        // the loop goes on.
        ASSERT_TRUE(check(header).empty()) << joined(check(header));
        // Any Patch inside apply has written its file by the time apply returns.
        const std::string wanted = damage.apply(w);
        const auto violations = check(header);
        EXPECT_TRUE(mentions(violations, wanted)) << "want: " << wanted << "\ngot:\n"
                                                  << joined(violations);
    }
};

TEST_P(TableCheckDamage, IndexDamageIsReported) {
    for (const Damage& damage : kIndexDamage)
        run(damage);
}

TEST_P(TableCheckDamage, RecordAndHeaderDamageIsReported) {
    for (const Damage& damage : kRecordDamage)
        run(damage);
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, TableCheckDamage, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& layout) {
                             return std::string(layout.param ? "Keyed" : "Early");
                         });

// Damages a fresh empty keyed table, whose directory has the count at byte 0 and a single entry at
// 4096 naming page 2, record -1 and a zero key prefix.
TEST_F(TableCheck, EmptyIndexMustNamePageTwo) {
    struct Case {
        const char* name;
        std::function<void(std::string& pages, std::string& directory)> damage;
        const char* wanted;
    };
    const Case cases[] = {
        {"another page",
         [](std::string& pages, std::string& directory) {
             // Appending page 3 lets the entry name a page that exists but is not 2.
             pages.append(4096, '\0');
             putI32(directory, 4096, 3);
         },
         "index 0 (P): empty index: its directory entry names page 3, not 2"},
        {"a record", [](std::string&, std::string& directory) { putI32(directory, 4096 + 4, 0); },
         "index 0 (P): empty index: its directory entry names record 0, not -1"},
        {"a key", [](std::string&, std::string& directory) { directory[4096 + 8] = 1; },
         "index 0 (P): empty index: its directory entry has a key prefix that is not zero"},
        {"no entry", [](std::string&, std::string& directory) { putI32(directory, 0, 0); },
         "index 0 (P): the directory says it holds 0 entries; an empty index has one"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const TableFiles files = createTable(
            dir.path(), parseTableDefinition("table E.mt\nversion 4.0\nfield A I\nindex P A\n"));
        std::string pages = readFile(files.indexPages[0]);
        std::string directory = readFile(files.indexDirectories[0]);
        c.damage(pages, directory);
        writeFile(files.indexPages[0], pages);
        writeFile(files.indexDirectories[0], directory);
        const auto violations = check(files.header);
        EXPECT_TRUE(mentions(violations, c.wanted)) << c.name << "\n" << joined(violations);
    }
}

// An update that leaves a key equal under the index's comparison leaves its
// entry, and so its stored prefix, as it was.
TEST_F(TableCheck, PrefixesOfUnchangedKeysAreAccepted) {
    struct Case {
        const char* name;
        const char* field;
        int record;
        std::string value;   // the new value bytes
        const char* wanted;  // nullptr: still sound
    };
    // 2^-1000 is close enough to zero to stay within the check's float tolerance of record 1's
    // stored 0.
    double tiny = std::ldexp(1.0, -1000);
    std::string tinyBytes(8, '\0');
    std::memcpy(tinyBytes.data(), &tiny, 8);
    const Case cases[] = {
        {"letter case in a case-insensitive index", "Name", 0, "SMITH", nullptr},
        {"a float within the tolerance", "Score", 1, tinyBytes, nullptr},
        {"letter case in a case-sensitive index", "City", 0, "OSLO",
         "index 2 (ByCity): page 2 entry 1: record 0: the stored key prefix differs"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // ByScore adds a fourth index, on Score alone.
        TableWriter w(peopleSchema(true) + "index ByScore Score\n");
        fillPeople(w);
        const fs::path header = w.write(dir.path());
        {
            // Overwrites value bytes in the record file only, so the index pages keep the prefixes
            // built from the old values; the inner block makes Patch write before the check.
            Patch p(w, w.files().records);
            const FieldDescriptor& f = w.schema().fields[w.schema().fieldNumber(c.field)];
            p.bytes.replace(static_cast<std::size_t>(w.schema().recordLength) * c.record + f.offset,
                            c.value.size(), c.value);
        }
        const auto violations = check(header);
        if (c.wanted)
            EXPECT_TRUE(mentions(violations, c.wanted)) << c.name << "\n" << joined(violations);
        else
            EXPECT_TRUE(violations.empty()) << c.name << "\n" << joined(violations);
    }
}

// A missing header throws TableCheckError rather than appearing as a violation line.
TEST_F(TableCheck, MissingHeaderIsAnErrorNotAViolation) {
    EXPECT_THROW(check(m_dir.path() / "nothing.mt"), TableCheckError);
}

TEST_F(TableCheck, LongListsAreCut) {
    TableWriter w("table L.mt\nversion 4.0\nfield Id I\nindex P Id\n");
    for (int i = 0; i < 300; ++i)
        w.setInt(w.addRecord(), "Id", i);
    const fs::path header = w.write(m_dir.path());
    std::string records = readFile(w.files().records);
    // Byte 0 of each 8-byte record is its Id presence byte; 9 is not the free marker 0xFF, so
    // every record stays live and is reported.
    for (int r = 0; r < 300; ++r)
        records[static_cast<std::size_t>(r) * 8 + 0] = 9;  // every presence byte
    writeFile(w.files().records, records);
    std::vector<std::string> recordLines;
    // Only record file lines count here; other sections may report too.
    for (const std::string& line : check(header))
        if (line.starts_with("record file: ")) recordLines.push_back(line);
    // The 300 faults are cut to 100 lines plus one closing notice.
    ASSERT_EQ(recordLines.size(), 101u) << joined(recordLines);
    EXPECT_EQ(recordLines.back(), "record file: further violations are not listed");
}

// Blobs: record 0 has a 3-block memo, record 1 a 1-block memo, record 2
// none; blocks of 64 bytes hold 40 data bytes.
std::string notesSchema() {
    // Id A is the AutoInc field that the counter case compares against.
    return "table Notes.mt\nversion 4.0\nblocksize 64\nfield Id A\nfield Title S 12\nfield Body M\n"
           "index Primary Id\n";
}

// Ids 1 to 3 with nextAutoInc 4. The blob blocks end up at 64, 128 and 192 for record 0 and at 256
// for record 1, with 320, 384 and 448 free.
void fillNotes(TableWriter& w) {
    for (int i = 0; i < 3; ++i) {
        const int r = w.addRecord();
        w.setInt(r, "Id", i + 1);
        w.setString(r, "Title", "note " + std::to_string(i));
    }
    w.setBlob(0, "Body", std::string(100, 'a'));
    w.setBlob(1, "Body", std::string(40, 'b'));
    w.freeBlobBlocks = 3;
    w.nextAutoInc = 4;
}

TEST_F(TableCheck, BlobDamageIsReported) {
    const Damage cases[] = {
        {"blob of another record", Layouts::Both,
         [](TableWriter& w) {
             // Byte 12 of the first block is its owning record.
             Patch(w, w.files().blobs).set(w.blobOf(0) + 12, 1);
             return "blob file: record 0 field 2 (Body): the blob at 64 belongs to record 1";
         }},
        {"blob shared by two records", Layouts::Both,
         [](TableWriter& w) {
             Patch p(w, w.files().records);
             // Record 1's Body now points at record 0's first block.
             p.set(static_cast<std::int64_t>(w.schema().recordLength) + w.schema().fields[2].offset,
                   64);
             return "blob file: record 1 field 2 (Body): block at 64 is used twice (also by record "
                    "0 field 2 "
                    "(Body))";
         }},
        {"blob number outside the file", Layouts::Both,
         [](TableWriter& w) {
             // 100 is not the start of any block.
             Patch(w, w.files().records).set(w.schema().fields[2].offset, 100);
             return "blob file: record 0 field 2 (Body): blob number 100 is not a block of the "
                    "file";
         }},
        {"used bytes of the last block", Layouts::Both,
         [](TableWriter& w) {
             // The last block's used count of 20 becomes 5, so the blocks hold 40 + 40 + 5 = 85
             // bytes.
             Patch(w, w.files().blobs).set(w.blobOf(0) + 2 * 64 + 8, 5);
             return "record 0 field 2 (Body): the blob's blocks hold 85 bytes, its length is 100";
         }},
        {"bytes after the used ones", Layouts::Both,
         [](TableWriter& w) {
             // Byte 30 of the last block's data lies past its 20 used bytes.
             Patch(w, w.files().blobs).bytes[w.blobOf(0) + 2 * 64 + 24 + 30] = 'x';
             return "block at 192: the bytes after the used ones are not zero";
         }},
        {"previous link", Layouts::Both,
         [](TableWriter& w) {
             // The middle block at 128 should link back to 64.
             Patch(w, w.files().blobs).set(w.blobOf(0) + 64 + 4, 192);
             return "record 0 field 2 (Body): block at 128: previous link 192, not 64";
         }},
        {"free chain out of order", Layouts::Both,
         [](TableWriter& w) {
             Patch p(w, w.files().blobs);
             const auto& free = w.freeBlobs();  // three blocks, linked in order
             // The chain becomes header, free[1], free[0], free[2], no longer ascending.
             p.set(4, static_cast<std::int32_t>(free[1]));
             p.set(free[1] + 16, static_cast<std::int32_t>(free[0]));
             p.set(free[0] + 16, static_cast<std::int32_t>(free[2]));
             return "blob file: free block chain: block at " + str(free[0]) + " follows block at " +
                    str(free[1]);
         }},
        {"free block in a blob", Layouts::Both,
         [](TableWriter& w) {
             Patch p(w, w.files().blobs);
             // Record 1's only block now links on into the free chain.
             p.set(w.blobOf(1), static_cast<std::int32_t>(w.freeBlobs()[0]));
             return "record 1 field 2 (Body): block at " + str(w.freeBlobs()[0]) +
                    " is also in the free block chain";
         }},
        {"block lost", Layouts::Both,
         [](TableWriter& w) {
             Patch p(w, w.files().blobs);
             // The header skips free[0], so nothing holds that block.
             p.set(4, static_cast<std::int32_t>(w.freeBlobs()[1]));
             return "blob file: block at " + str(w.freeBlobs()[0]) +
                    " is neither free nor part of a blob";
         }},
        {"too many free blocks", Layouts::Both,
         [](TableWriter& w) {
             Patch p(w, w.files().blobs);
             // last is the final free block at 448; eight more blocks linked after it make 3 + 8 =
             // 11.
             const auto last = static_cast<std::int64_t>(p.bytes.size()) - 64;
             for (int k = 0; k < 8; ++k) {
                 p.set(last + 64 * k + 16, static_cast<std::int32_t>(last + 64 * (k + 1)));
                 p.bytes.append(64, '\xFF');
             }
             p.set(last + 64 * 8 + 16, -1);
             return "blob file: the free block chain holds 11 blocks; more than 10 make the table "
                    "fail to open";
         }},
        {"block size", Layouts::Both,
         [](TableWriter& w) {
             // 24 equals the size of the block head, leaving no room for data.
             Patch(w, w.files().blobs).set(0, 24);
             return "blob file: block size 24 is not usable";
         }},
        {"AutoInc counter behind", Layouts::Both,
         [](TableWriter& w) {
             // Byte 8 of page 1 of index 0 is the next AutoInc value; 3 equals record 2's Id.
             Patch(w, w.files().indexPages[0]).set(4096 + 8, 3);
             return "table counters: next AutoInc value 3 is not above the value 3 of record 2";
         }},
        {"blob file missing", Layouts::Both,
         [](TableWriter& w) {
             fs::remove(w.files().blobs);
             return "blob file: Notes.blb is missing";
         }},
    };
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.name);
        TempDir dir;
        TableWriter w(notesSchema());
        fillNotes(w);
        const fs::path header = w.write(dir.path());
        // The hard-coded offsets in the cases rely on the first blob following the 64-byte header
        // block.
        ASSERT_EQ(w.blobOf(0), 64);
        ASSERT_TRUE(check(header).empty()) << joined(check(header));
        const std::string wanted = damage.apply(w);
        const auto violations = check(header);
        EXPECT_TRUE(mentions(violations, wanted)) << "want: " << wanted << "\ngot:\n"
                                                  << joined(violations);
    }
}

}  // namespace
}  // namespace norvale::tables
