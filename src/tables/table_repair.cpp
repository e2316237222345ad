// The repair works on the files directly (layouts in record_file.h,
// index_file.cpp and blob_file.cpp), in this order:
//
//   1. the header is read and the writer lock taken; what the old indexes
//      and counters hold is noted, to say later whether they were sound;
//   2. records: every live record is read; presence bytes other than 0 and
//      1, value bytes of null fields, empty and unended texts are mended;
//      of records with equal primary keys only the lowest-numbered stays;
//   3. the record file is compacted to 10 free records, moving the last
//      live records down;
//   4. blobs: each blob field's chain is followed with the blocks it may
//      use; a whole chain is kept (its owner and field numbers corrected),
//      a broken one makes the field null; every block no kept chain uses
//      becomes free, and the file is compacted to 5 free blocks;
//   5. every index is made anew from the records, and the free record
//      chain and the table counters are written; the writer mark is
//      cleared last.

#include "tables/table_repair.h"

#include "tables/blob_file.h"
#include "tables/block_file.h"
#include "tables/errors.h"
#include "tables/field_value.h"
#include "tables/index_file.h"
#include "tables/key_order.h"
#include "tables/record_file.h"
#include "tables/schema.h"
#include "util/bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <set>

namespace norvale::tables {

namespace {

namespace fs = std::filesystem;

// Compaction of the record file leaves exactly this many free records; with this many or fewer
// free records it does nothing.
constexpr std::size_t kFreeRecordsKept = 10;
// The block size given to a blob file that is made anew, either because it is missing or because
// its stated block size is refused.
constexpr std::int32_t kDefaultBlockSize = 512;
// A block size read from the blob file above this bound makes the file be made anew.
constexpr std::int32_t kLargestBlockSize = 1 << 24;
// Six 32-bit words, in the order of BlockHeader, so a block holds its size less 24 content bytes:
// 488 with 512-byte blocks.
constexpr int kBlockHeaderSize = 24;
// A header file that reports a negative size or one above 16 MiB is refused before anything is
// read into memory.
constexpr std::int64_t kLargestHeader = 16 * 1024 * 1024;

std::string str(std::int64_t n) {
    return std::to_string(n);
}

// What one index held before the repair, entry by entry in its own order; `records` and `prefixes`
// run in parallel. rebuildIndexes compares it with the new index to say whether the old one
// matched.
struct OldIndex {
    bool present = false;   // both files exist
    bool readable = false;  // and open
    std::vector<std::int32_t> records;
    // Zero-filled for an entry that gave no prefix.
    std::vector<std::array<unsigned char, kKeyPrefixSize>> prefixes;
};

// The record file in memory, mapped copy-on-write when it can be: read
// without a copy, changed in memory only (every change is written to the
// file as well). After the file is cut, only the records before the cut
// are touched.
class RecordImage {
public:
    // The image owns a mapping or a buffer, so it cannot be copied.
    RecordImage() = default;
    ~RecordImage() { release(); }
    RecordImage(const RecordImage&) = delete;
    RecordImage& operator=(const RecordImage&) = delete;

    // Drops any earlier image first. A size of 0 succeeds with no data at all, so data() is then
    // null and no record may be touched. A private writable mapping is tried first; writes to it
    // never reach the file, which is why every change goes through writeRecord as well.
    bool load(const fs::path& path, std::size_t size) {
        release();
        if (size == 0) return true;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_POPULATE,
                              fd, 0);
        ::close(fd);
        if (mapped != MAP_FAILED) {
            m_mapped = static_cast<unsigned char*>(mapped);
            m_size = size;
            return true;
        }
        // Without a mapping, the whole file is read into a heap buffer. Its bytes start
        // uninitialised, and load fails unless readExact fills all of them.
        BlockFile in;
        m_copy = std::make_unique_for_overwrite<unsigned char[]>(size);
        return in.open(path, BlockFile::Mode::ReadOnly) && in.readExact(0, m_copy.get(), size);
    }
    // Either the mapping or the copy: only one of them is set after a successful load.
    unsigned char* data() { return m_mapped ? m_mapped : m_copy.get(); }

private:
    // Unmaps with the size recorded at mapping time, then drops any copy, so a second load or the
    // destructor never frees twice.
    void release() {
        if (m_mapped) ::munmap(m_mapped, m_size);
        m_mapped = nullptr;
        m_copy.reset();
    }
    unsigned char* m_mapped = nullptr;
    std::size_t m_size = 0;
    std::unique_ptr<unsigned char[]> m_copy;
};

// The header words of a blob block, in file order, as readBlockHeaders decodes them; writeI32
// finds a word by its byte position in the block divided by 4.
struct BlockHeader {
    std::int32_t next = -1;
    std::int32_t previous = -1;
    std::int32_t used = -1;
    std::int32_t owner = -1;
    // salvageBlobs writes the next free block's offset here, at byte 16.
    std::int32_t total = -1;  // the free link in a free block
    std::int32_t field = -1;
};

// Carries the repair through the steps that run() calls in order, sharing the schema, the record
// image, the record number maps and the blob block headers between them.
class Repairer {
public:
    explicit Repairer(const fs::path& headerFile) : m_headerFile(headerFile) {}
    RepairReport run();

private:
    void readHeader();
    void noteOldIndexes();
    void readCounters();
    void loadRecords();
    void mendRecord(std::int32_t r);
    void removeDuplicates();
    void compactRecords();
    void salvageBlobs();
    std::string followChain(std::int32_t number, std::vector<std::int32_t>& blocks);
    // Keeps the blob of field `field` of record `r` when its chain is whole
    // and its blocks are nobody else's; otherwise makes the field null.
    bool keepBlob(std::int32_t r, int field);
    void compactBlobs();
    void rebuildIndexes();
    void writeFreeChainAndCounters(IndexFile& primary);

    // `r` must be below the record count loaded, and after compaction below the cut.
    unsigned char* record(std::int32_t r) {
        return m_image.data() + static_cast<std::size_t>(r) * m_length;
    }
    // The image is a private copy, so a change made in it is lost unless it is written here too.
    void writeRecord(std::int32_t r) { m_records.write(r, record(r)); }
    void nullField(std::int32_t r, int field);
    std::string fieldName(int field) const { return m_schema.fields[field].name; }
    std::string indexLabel(int j) const {
        return "index " + str(j) + " (" + m_schema.indexes[j].name + ")";
    }
    std::string keyText(std::int32_t r);
    // Reports are kept in the order the steps find them.
    void change(std::string line) { m_report.changes.push_back(std::move(line)); }

    // Blob file access by byte offset.
    bool isBlock(std::int64_t offset) const {
        // Blob numbers are byte offsets of blocks; block 0 is the file header and never a blob
        // block. With 512-byte blocks and 4 blocks, 1024 is block 2, while 1000, 0 and 2048 name
        // none.
        return offset >= m_blockSize && offset % m_blockSize == 0 &&
               offset / m_blockSize < m_blockCount;
    }
    void readBlockHeaders();
    BlockHeader blockHeader(std::int64_t offset) const;
    void writeI32(std::int64_t offset, std::int32_t value);

    fs::path m_headerFile;
    BlockFile m_header;
    TableSchema m_schema;
    TableFiles m_files;
    // The record length in bytes, taken from the schema.
    std::size_t m_length = 0;
    RepairReport m_report;

    std::vector<OldIndex> m_oldIndexes;
    bool m_countersRead = false;
    TableCounters m_oldCounters;

    RecordFile m_records;
    RecordImage m_image;  // the whole record file
    std::vector<std::int32_t> m_live;         // ascending
    std::vector<std::int32_t> m_free;         // ascending
    // Indexed by the current number: record 40 moved down to slot 3 gives m_formerNumber[3] == 40.
    std::vector<std::int32_t> m_formerNumber;  // of each record now, before compaction
    // Indexed by the number before the repair: in that move m_newNumber[40] == 3; a removed
    // duplicate gets -1.
    std::vector<std::int32_t> m_newNumber;     // of each record before, -1 when gone

    BlockFile m_blobFile;
    std::int32_t m_blockSize = 0;
    std::int64_t m_blockCount = 0;
    std::vector<char> m_claimed;  // per block: a kept chain uses it
    std::vector<BlockHeader> m_headers;  // per block, as on the disk
    std::vector<char> m_dirtyTail;       // per block: bytes after the last contents not zero
    // How many blocks salvageBlobs left on the free chain; compactBlobs runs only for more than 5.
    std::size_t m_freeBlocks = 0;
};

// The order carries the repair: the old indexes are read before they are recreated, the writer
// mark is set before any record changes, records are compacted before the blobs so that
// salvageBlobs can accept owners naming a former number, and the indexes are rebuilt last from the
// final record numbers. Any TableError leaves the writer mark set.
RepairReport Repairer::run() {
    readHeader();
    // Nothing has been changed yet when this throws.
    if (!fs::exists(m_files.records))
        throw TableError("The record file " + m_files.records.string() +
                         " is missing: there is nothing to repair from");
    noteOldIndexes();
    readCounters();
    // Should the repair die, the engine repairs at the next open.
    IndexFile::setWriterMarkIn(m_files.indexPages[0], m_schema, true);
    loadRecords();
    removeDuplicates();
    compactRecords();
    // A table without blob fields skips both blob steps, and its blob file, if any, is not opened.
    if (m_schema.hasBlobs()) {
        salvageBlobs();
        compactBlobs();
    }
    rebuildIndexes();
    m_report.records = static_cast<std::int64_t>(m_live.size());
    m_report.indexes = static_cast<int>(m_schema.indexes.size());
    // The report is moved out, so run() is meant to be called once.
    return std::move(m_report);
}

// The exclusive lock is held through m_header until the Repairer is destroyed, so no other writer
// can open the table during the repair.
void Repairer::readHeader() {
    if (!m_header.open(m_headerFile, BlockFile::Mode::ReadWrite) || !m_header.lockForWriting())
        throw TableError(m_headerFile.string() + " cannot be opened for exclusive use.");
    const std::int64_t size = m_header.size();
    if (size < 0 || size > kLargestHeader)
        throw TableError("Table header is damaged: size " + str(size));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!m_header.readExact(0, bytes.data(), bytes.size()))
        throw TableError("Table header cannot be read");
    m_schema = parseTableHeader(bytes);
    // An index is needed because index 0 holds the counters and the writer mark.
    if (m_schema.indexes.empty())
        throw TableError("Table header is damaged: it declares no index, and index 0 keeps the "
                         "table counters");
    // Paths of the record file, the blob file and both files of every index, derived from the
    // header file's path.
    m_files = tableFiles(m_headerFile, static_cast<int>(m_schema.indexes.size()));
    m_length = static_cast<std::size_t>(m_schema.recordLength);
}

// Both files must exist before opening is tried. A TableEngineError while reading throws away the
// entries gathered so far and marks the index unreadable; any other exception ends the repair.
void Repairer::noteOldIndexes() {
    for (std::size_t j = 0; j < m_schema.indexes.size(); ++j) {
        OldIndex old;
        old.present = fs::exists(m_files.indexPages[j]) && fs::exists(m_files.indexDirectories[j]);
        try {
            IndexFile index(m_schema, static_cast<int>(j));
            if (old.present &&
                index.open(m_files.indexPages[j], m_files.indexDirectories[j], true)) {
                index.forEachEntry([&](std::int32_t r, const unsigned char* prefix) {
                    old.records.push_back(r);
                    std::array<unsigned char, kKeyPrefixSize> p{};
                    if (prefix) std::memcpy(p.data(), prefix, kKeyPrefixSize);
                    old.prefixes.push_back(p);
                });
                old.readable = true;
            }
        } catch (const TableEngineError&) {
            old.readable = false;
            old.records.clear();
            old.prefixes.clear();
        }
        m_oldIndexes.push_back(std::move(old));
    }
}

// Reads three 32-bit little-endian words at the start of page 1: free record count, first free
// record and next AutoInc value, the same order writeFreeChainAndCounters writes them in. When
// they cannot be read, m_countersRead stays false: the free chain is then not checked and the
// AutoInc value starts from 0.
void Repairer::readCounters() {
    // Straight from page 1 of index 0, which may hold them even when the
    // index itself is damaged.
    BlockFile pages;
    const int pageSize = m_schema.keyedLayout() ? 4096 : 32;
    unsigned char bytes[12];
    if (!pages.open(m_files.indexPages[0], BlockFile::Mode::ReadOnly) ||
        !pages.readExact(pageSize, bytes, sizeof bytes))
        return;
    m_oldCounters = {util::getI32LE(bytes), util::getI32LE(bytes + 4), util::getI32LE(bytes + 8)};
    m_countersRead = true;
}

// Reports a partial record at the end, opens the record file for writing and loads the records it
// counts into the image. Each record is then sorted into the live or free list by its first byte,
// and live ones are mended. Both lists come out ascending since `r` rises.
void Repairer::loadRecords() {
    std::error_code error;
    const auto size = static_cast<std::int64_t>(fs::file_size(m_files.records, error));
    if (error) throw TableError("The record file " + m_files.records.string() + " cannot be read");
    const auto length = static_cast<std::int64_t>(m_length);
    // With a record length of 24 and a file of 100 bytes, the 4 bytes past the fourth record are
    // reported.
    if (size % length != 0)
        change("record file: the " + str(size % length) +
               " bytes of a partial record at its end were cut off");
    if (!m_records.open(m_files.records, m_schema.recordLength, false))
        throw TableError("The record file " + m_files.records.string() + " cannot be written");
    const std::int32_t count = m_records.recordCount();
    if (!m_image.load(m_files.records, static_cast<std::size_t>(count) * m_length))
        throw TableError("The record file " + m_files.records.string() + " cannot be read");

    for (std::int32_t r = 0; r < count; ++r) {
        if (record(r)[0] == kFreeRecordMark) {
            m_free.push_back(r);
        } else {
            m_live.push_back(r);
            mendRecord(r);
        }
    }

    // The free record chain as the engine would load it.
    if (m_countersRead) {
        // The chain is walked from the first free record through the 32-bit link at byte 4 of each
        // free record. It stops at the counted length, at a number outside the file, at a live
        // record or at a repeat. It is only compared and reported here; writeFreeChainAndCounters
        // writes a new one in any case.
        std::set<std::int32_t> chained;
        std::int32_t next = m_oldCounters.firstFreeRecord;
        while (static_cast<std::int32_t>(chained.size()) < m_oldCounters.freeRecordCount &&
               next >= 0 && next < count && record(next)[0] == kFreeRecordMark &&
               chained.insert(next).second)
            next = util::getI32LE(record(next) + 4);
        if (chained != std::set<std::int32_t>(m_free.begin(), m_free.end()) ||
            m_oldCounters.freeRecordCount != static_cast<std::int32_t>(m_free.size()))
            change("free record chain: it did not list the " + str(std::ssize(m_free)) +
                   " free records; rebuilt from them");
    }
    // Before compaction every live record keeps its own number and every free one maps to -1.
    m_newNumber.resize(static_cast<std::size_t>(count), -1);
    for (std::int32_t r : m_live)
        m_newNumber[static_cast<std::size_t>(r)] = r;
    m_formerNumber.resize(static_cast<std::size_t>(count));
    std::iota(m_formerNumber.begin(), m_formerNumber.end(), 0);
}

// Presence bytes sit at the start of the record, one per field, so the field number is also the
// presence byte's position.
void Repairer::nullField(std::int32_t r, int field) {
    unsigned char* rec = record(r);
    const FieldDescriptor& f = m_schema.fields[field];
    rec[field] = 0;
    std::memset(rec + f.offset, 0, static_cast<std::size_t>(f.size));
}

// Three cases per field: a presence byte above 1 nulls the field, a null field has its value bytes
// zeroed, and a present text is nulled when empty or cut when it has no ending zero. The record is
// written once, only when something changed.
void Repairer::mendRecord(std::int32_t r) {
    unsigned char* rec = record(r);
    bool mended = false;
    const auto where = [r] { return "record " + str(r) + ": field "; };
    for (int i = 0; i < static_cast<int>(m_schema.fields.size()); ++i) {
        const FieldDescriptor& f = m_schema.fields[i];
        unsigned char* value = rec + f.offset;
        const unsigned char presence = rec[i];
        if (presence > 1) {
            nullField(r, i);
            change(where() + f.name + ": its presence byte was " + str(presence) +
                   "; the field was made null");
            mended = true;
        } else if (presence == 0) {
            if (std::any_of(value, value + f.size, [](unsigned char c) { return c != 0; })) {
                std::memset(value, 0, static_cast<std::size_t>(f.size));
                change(where() + f.name + ": it is null but held value bytes; they were cleared");
                mended = true;
            }
        } else if (f.type == FieldType::String) {
            // An empty text is not kept as a value: a present String field must hold at least one
            // character.
            if (value[0] == 0) {
                nullField(r, i);
                change(where() + f.name + ": it held an empty text; the field was made null");
                mended = true;
            } else if (std::find(value, value + f.size, 0) == value + f.size) {
                // The last byte becomes the end: a 20-byte field keeps its first 19 characters.
                value[f.size - 1] = 0;
                change(where() + f.name + ": its text had no ending zero byte; cut to " +
                       str(f.size - 1) + " characters");
                mended = true;
            }
        }
    }
    if (mended) writeRecord(r);
}

// The primary key of record `r` as text for the report, fields joined by ", ", and any field whose
// presence byte is not 1 shown as "null".
std::string Repairer::keyText(std::int32_t r) {
    std::string text;
    for (int field : m_schema.indexes[0].keyFields) {
        if (!text.empty()) text += ", ";
        const unsigned char* rec = record(r);
        const FieldDescriptor& f = m_schema.fields[field];
        if (rec[field] != 1) {
            text += "null";
            continue;
        }
        switch (f.type) {
            case FieldType::String:
                text += "\"" + stringValue(m_schema, rec, field) + "\"";
                break;
            case FieldType::Integer:
            case FieldType::AutoInc:
                text += str(integerValue(m_schema, rec, field));
                break;
            case FieldType::Boolean:
                text += booleanValue(m_schema, rec, field) ? "True" : "False";
                break;
            // Every other field type is printed through floatValue.
            default:
                text += std::to_string(floatValue(m_schema, rec, field));
                break;
        }
    }
    return text;
}

void Repairer::removeDuplicates() {
    // Index 0 keeps each primary key once: of equal ones the lowest-numbered
    // record stays, the others are freed.
    std::vector<std::int32_t> order = m_live;
    // m_live is ascending and the sort is stable, so within a run of equal keys the lowest record
    // number comes first and is the one that stays.
    std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        return compareRecords(m_schema, 0, record(a), record(b)) < 0;
    });
    std::set<std::int32_t> removed;
    std::size_t first = 0;
    // Running to i == size closes the last run. With order [3, 7, 9], where 3 and 7 have equal
    // keys, the run [0, 2) closes at i == 2 and record 7 is removed.
    for (std::size_t i = 1; i <= order.size(); ++i) {
        if (i < order.size() && compareRecords(m_schema, 0, record(order[first]), record(order[i])) == 0)
            continue;
        for (std::size_t k = first + 1; k < i; ++k) {
            const std::int32_t r = order[k];
            change("record " + str(r) + ": its primary key (" + keyText(r) + ") is that of record " +
                   str(order[first]) + "; the record was removed");
            removed.insert(r);
        }
        first = i;
    }
    if (removed.empty()) return;
    for (std::int32_t r : removed) {
        // The record is freed on the file with no link; the chain is linked later by
        // writeFreeChainAndCounters. The image is cleared and marked free too, so later steps see
        // it as free.
        m_records.writeFree(r, -1);
        std::memset(record(r), 0, m_length);
        record(r)[0] = kFreeRecordMark;
        m_newNumber[static_cast<std::size_t>(r)] = -1;
    }
    std::erase_if(m_live, [&](std::int32_t r) { return removed.contains(r); });
    m_free.insert(m_free.end(), removed.begin(), removed.end());
    // m_free must stay ascending: compaction and the free chain rely on it.
    std::sort(m_free.begin(), m_free.end());
}

// Target is live + 10 records. Live records at or above it move, lowest first, into free slots
// below it, also lowest first. There are movers + 10 such slots, so every mover finds one and
// exactly 10 stay free. For example, 5 live among 25 records gives a target of 15, and the file is
// cut to 15.
void Repairer::compactRecords() {
    if (m_free.size() <= kFreeRecordsKept) return;
    const auto target = static_cast<std::int32_t>(m_live.size() + kFreeRecordsKept);
    std::vector<std::int32_t> movers;
    for (std::int32_t r : m_live)
        if (r >= target) movers.push_back(r);
    std::vector<std::int32_t> places;
    for (std::int32_t r : m_free)
        if (r < target) places.push_back(r);
    // Each record is written to its new place before its old place is
    // freed: a repair that dies between leaves a duplicate that the next
    // repair removes, never a lost record.
    for (std::size_t k = 0; k < movers.size(); ++k) {
        const std::int32_t from = movers[k];
        const std::int32_t to = places[k];
        std::memcpy(record(to), record(from), m_length);
        writeRecord(to);
        m_records.writeFree(from, -1);
        // The moved record keeps its number from before the repair, so the old-to-new map follows
        // it to its new slot.
        m_formerNumber[static_cast<std::size_t>(to)] = m_formerNumber[static_cast<std::size_t>(from)];
        m_newNumber[static_cast<std::size_t>(m_formerNumber[static_cast<std::size_t>(to)])] = to;
    }
    const std::size_t freeBefore = m_free.size();
    // The places past the movers are the 10 free records that remain.
    m_free.assign(places.begin() + static_cast<std::ptrdiff_t>(movers.size()), places.end());
    std::erase_if(m_live, [&](std::int32_t r) { return r >= target; });
    m_live.insert(m_live.end(), places.begin(),
                  places.begin() + static_cast<std::ptrdiff_t>(movers.size()));
    std::sort(m_live.begin(), m_live.end());
    // The image beyond the cut is left as it was and is never read again.
    m_records.truncate(target);
    m_formerNumber.resize(static_cast<std::size_t>(target));
    m_report.compacted.push_back("record file: " + str(static_cast<std::int64_t>(freeBefore)) +
           " free records; compacted to " + str(static_cast<std::int64_t>(kFreeRecordsKept)) +
           (movers.empty() ? "" : ", " + str(std::ssize(movers)) + " records moved down"));
}

// Block 0, the file header, is skipped and keeps the default header of -1 words. A run is 4 MiB of
// blocks, at least one and at most the block count: with 512-byte blocks, 8192 blocks per read.
void Repairer::readBlockHeaders() {
    // Every block's header, read in large runs: the chains are followed in
    // memory, not by one small read per block.
    m_headers.assign(static_cast<std::size_t>(m_blockCount), {});
    m_dirtyTail.assign(static_cast<std::size_t>(m_blockCount), 0);
    const std::int64_t perRun =
        std::min(std::max<std::int64_t>(1, (4 << 20) / m_blockSize), m_blockCount);
    std::vector<unsigned char> run(static_cast<std::size_t>(perRun * m_blockSize));
    for (std::int64_t first = 1; first < m_blockCount; first += perRun) {
        const std::int64_t blocks = std::min(perRun, m_blockCount - first);
        if (!m_blobFile.readExact(first * m_blockSize, run.data(),
                                  static_cast<std::size_t>(blocks * m_blockSize)))
            throw TableError("The blob file " + m_files.blobs.string() + " cannot be read");
        for (std::int64_t k = 0; k < blocks; ++k) {
            const unsigned char* p = run.data() + k * m_blockSize;
            const BlockHeader h{util::getI32LE(p),      util::getI32LE(p + 4),
                                util::getI32LE(p + 8),  util::getI32LE(p + 12),
                                util::getI32LE(p + 16), util::getI32LE(p + 20)};
            m_headers[static_cast<std::size_t>(first + k)] = h;
            // The bytes after a last block's contents must be zero.
            const std::int64_t end = kBlockHeaderSize + static_cast<std::int64_t>(h.used);
            // Only a last block (no next) with positive content that ends before the block does is
            // checked.
            m_dirtyTail[static_cast<std::size_t>(first + k)] =
                h.next == -1 && h.used > 0 && end < m_blockSize &&
                std::any_of(p + end, p + m_blockSize, [](unsigned char c) { return c != 0; });
        }
    }
}

// Callers must pass a block's offset; this does no check of its own.
BlockHeader Repairer::blockHeader(std::int64_t offset) const {
    return m_headers[static_cast<std::size_t>(offset / m_blockSize)];
}

// Writes one word to the file and keeps m_headers in step. Offsets inside block 0 belong to the
// file header and are not mirrored; offset 4 holds the first free block. In a block, byte 12 is
// the owner and byte 20 the field.
void Repairer::writeI32(std::int64_t offset, std::int32_t value) {
    unsigned char bytes[4];
    util::putU32LE(bytes, static_cast<std::uint32_t>(value));
    if (!m_blobFile.write(offset, bytes, 4))
        throw TableError("The blob file " + m_files.blobs.string() + " cannot be written");
    if (offset < m_blockSize) return;  // the file header
    BlockHeader& h = m_headers[static_cast<std::size_t>(offset / m_blockSize)];
    std::int32_t* const fields[] = {&h.next, &h.previous, &h.used, &h.owner, &h.total, &h.field};
    *fields[(offset % m_blockSize) / 4] = value;
}

// A chain is whole when its first block links back to nothing, every block gives the same length,
// each links back to the one before, every block but the last is full, and the bytes held add up
// to the length. With 488 content bytes a length of 1000 needs blocks holding 488, 488 and 24.
std::string Repairer::followChain(std::int32_t number, std::vector<std::int32_t>& blocks) {
    // Returns why the chain cannot be kept, or nothing. Each block may
    // belong to one chain only; `blocks` collects this one's.
    blocks.clear();
    if (!isBlock(number)) return "its number " + str(number) + " names no block";
    const BlockHeader first = blockHeader(number);
    const std::int64_t data = m_blockSize - kBlockHeaderSize;
    // No blob can be longer than all blocks but the header could hold: 11 blocks of 512 bytes
    // allow 4880.
    const std::int64_t capacity = (m_blockCount - 1) * data;
    if (first.previous != -1) return "its first block links back to block " + str(first.previous);
    if (first.total < 1 || first.total > capacity)
        return "its length " + str(first.total) + " cannot be";
    std::set<std::int32_t> seen;
    std::int64_t held = 0;
    std::int32_t previous = -1;
    for (std::int32_t offset = number;;) {
        if (!isBlock(offset)) return "its chain leaves the file at " + str(offset);
        if (!seen.insert(offset).second) return "its chain runs in a loop";
        const BlockHeader h = offset == number ? first : blockHeader(offset);
        if (h.previous != previous)
            return "block " + str(offset) + " does not link back to block " + str(previous);
        if (h.total != first.total) return "block " + str(offset) + " gives another length";
        const bool last = h.next == -1;
        if (h.used < 1 || h.used > data || (!last && h.used != data))
            return "block " + str(offset) + " says it holds " + str(h.used) + " bytes";
        held += h.used;
        if (held > first.total) return "its blocks hold more than its length";
        blocks.push_back(offset);
        if (last) {
            if (held != first.total) return "its blocks hold less than its length";
            break;
        }
        previous = offset;
        offset = h.next;
    }
    return {};
}

// The chain must first be whole by itself and then use no block that a chain kept earlier has
// claimed; the first reason found is reported. A kept chain claims its blocks, its first block
// names the current record as owner, later blocks name no owner and every block names the field. A
// nulled field changes the image only; the caller writes the record.
bool Repairer::keepBlob(std::int32_t r, int field) {
    const std::int32_t number = util::getI32LE(record(r) + m_schema.fields[field].offset);
    std::vector<std::int32_t> blocks;
    std::string broken = followChain(number, blocks);
    for (std::int32_t b : blocks)
        if (broken.empty() && m_claimed[static_cast<std::size_t>(b / m_blockSize)])
            broken = "block " + str(b) + " belongs to another blob";
    const auto where = [&] { return "record " + str(r) + ": field " + fieldName(field) + ": "; };
    if (!broken.empty()) {
        nullField(r, field);
        change(where() + "its blob is damaged (" + broken + "); the field was made null");
        return false;
    }
    for (std::int32_t b : blocks)
        m_claimed[static_cast<std::size_t>(b / m_blockSize)] = 1;
    // Owner and field numbers are only bookkeeping: the record names the
    // blob, and they follow it. A record moved down by the compaction still
    // shows its former number.
    const BlockHeader head = blockHeader(number);
    if (head.owner != r) {
        writeI32(number + 12, r);
        // A record moved down still shows its former number there, which is expected and not
        // reported.
        if (head.owner != m_formerNumber[static_cast<std::size_t>(r)])
            change(where() + "its blob named record " + str(head.owner) + " as its owner; corrected");
    }
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const BlockHeader h = k == 0 ? head : blockHeader(blocks[k]);
        if (k > 0 && h.owner != -1) writeI32(blocks[k] + 12, -1);
        if (h.field != field) writeI32(blocks[k] + 20, field);
    }
    if (head.field != field)
        change(where() + "its blob named field " + str(head.field) + "; corrected");
    const std::int32_t last = blocks.back();
    // Trailing bytes after the last block's contents are zeroed on the file.
    if (m_dirtyTail[static_cast<std::size_t>(last / m_blockSize)]) {
        const std::int64_t end = kBlockHeaderSize + static_cast<std::int64_t>(blockHeader(last).used);
        const std::vector<unsigned char> zeros(static_cast<std::size_t>(m_blockSize - end), 0);
        if (!m_blobFile.write(last + end, zeros.data(), zeros.size()))
            throw TableError("The blob file " + m_files.blobs.string() + " cannot be written");
        change(where() + "its last block held bytes after its contents; they were cleared");
    }
    return true;
}

// A missing blob file, or one whose first word gives a block size outside the accepted range, is
// made anew as a lone header block. Every live blob field is then nulled. Otherwise a partial
// block at the end is cut off. The blobs are then kept in two rounds, and all unclaimed blocks are
// linked into one ascending free chain before the file is synced and closed.
void Repairer::salvageBlobs() {
    const fs::path& path = m_files.blobs;
    bool anew = !fs::exists(path);
    if (anew) {
        if (!m_blobFile.open(path, BlockFile::Mode::ReadWrite, true))
            throw TableError("The blob file " + path.string() + " cannot be written");
        change("blob file: it was missing; made anew");
        m_blockSize = kDefaultBlockSize;
    } else {
        if (!m_blobFile.open(path, BlockFile::Mode::ReadWrite))
            throw TableError("The blob file " + path.string() + " cannot be written");
        unsigned char head[4];
        const std::int64_t size = m_blobFile.size();
        // A file shorter than 4 bytes, or one that cannot be read, gives 0, which fails the check
        // below.
        m_blockSize = size >= 4 && m_blobFile.readExact(0, head, 4) ? util::getI32LE(head) : 0;
        if (m_blockSize <= kBlockHeaderSize || m_blockSize > kLargestBlockSize ||
            m_blockSize > size) {
            change("blob file: its block size " + str(m_blockSize) +
                   " is damaged; the file was made anew");
            m_blockSize = kDefaultBlockSize;
            anew = true;
        } else {
            // The block count is capped so that the last block's offset still fits in a 32-bit
            // blob number.
            m_blockCount = std::min<std::int64_t>(
                size / m_blockSize, std::numeric_limits<std::int32_t>::max() / m_blockSize + 1);
            if (size != m_blockCount * m_blockSize) {
                change("blob file: " + str(size - m_blockCount * m_blockSize) +
                       " bytes after its last whole block were cut off");
                if (!m_blobFile.truncate(m_blockCount * m_blockSize))
                    throw TableError("The blob file " + path.string() + " cannot be written");
            }
        }
    }
    if (anew) {
        // The new header holds the block size at byte 0 and -1 as the first free block at byte 4.
        std::vector<unsigned char> head(static_cast<std::size_t>(m_blockSize), 0);
        util::putU32LE(head.data(), static_cast<std::uint32_t>(m_blockSize));
        util::putU32LE(head.data() + 4, static_cast<std::uint32_t>(-1));
        if (!m_blobFile.truncate(0) || !m_blobFile.write(0, head.data(), head.size()))
            throw TableError("The blob file " + path.string() + " cannot be written");
        m_blockCount = 1;
    }

    // The headers are read only once the file's size is settled, so m_headers and m_claimed cover
    // exactly m_blockCount blocks.
    readBlockHeaders();
    m_claimed.assign(static_cast<std::size_t>(m_blockCount), 0);
    if (anew) {
        // Nothing to follow: every blob field is null now.
        std::int64_t nulled = 0;
        for (std::int32_t r : m_live) {
            bool mended = false;
            for (int field = 0; field < static_cast<int>(m_schema.fields.size()); ++field) {
                if (!isBlobType(m_schema.fields[field].type) || record(r)[field] == 0) continue;
                nullField(r, field);
                mended = true;
            }
            if (mended) {
                writeRecord(r);
                ++nulled;
            }
        }
        if (nulled > 0)
            change("blob fields of " + str(nulled) + " records made null: their contents were lost");
    }
    // Two rounds: first the blobs whose first block names their record as
    // owner, then the others, so that of two records naming one blob its
    // owner keeps it.
    const auto namesItsOwner = [&](std::int32_t r, std::int32_t number) {
        if (!isBlock(number)) return false;
        const std::int32_t owner = blockHeader(number).owner;
        return owner == r || owner == m_formerNumber[static_cast<std::size_t>(r)];
    };
    // Filled with records and fields both ascending, so the list is sorted as std::binary_search
    // in isLater needs.
    std::vector<std::pair<std::int32_t, int>> later;  // record, field
    for (std::int32_t r : m_live) {
        for (int field = 0; field < static_cast<int>(m_schema.fields.size()); ++field) {
            if (!isBlobType(m_schema.fields[field].type) || record(r)[field] != 1) continue;
            if (!namesItsOwner(r, util::getI32LE(record(r) + m_schema.fields[field].offset)))
                later.emplace_back(r, field);
        }
    }
    const auto isLater = [&](std::int32_t r, int field) {
        return std::binary_search(later.begin(), later.end(), std::make_pair(r, field));
    };
    // The first round keeps the blobs whose first block names their record; the second keeps the
    // rest, which lose any block the first round claimed.
    for (const bool second : {false, true}) {
        for (std::int32_t r : m_live) {
            bool mended = false;
            for (int field = 0; field < static_cast<int>(m_schema.fields.size()); ++field) {
                if (!isBlobType(m_schema.fields[field].type) || record(r)[field] != 1) continue;
                if (isLater(r, field) == second && !keepBlob(r, field)) mended = true;
            }
            if (mended) writeRecord(r);
        }
    }

    // Every block no kept chain uses is free, in one ascending chain.
    std::vector<std::int32_t> free;
    std::int64_t orphans = 0;
    for (std::int64_t b = 1; b < m_blockCount; ++b) {
        if (m_claimed[static_cast<std::size_t>(b)]) continue;
        const auto offset = static_cast<std::int32_t>(b * m_blockSize);
        // A block whose used word is negative is already marked free and is not counted as an
        // orphan.
        if (blockHeader(offset).used >= 0) ++orphans;
        free.push_back(offset);
    }
    if (orphans > 0)
        change("blob file: " + str(orphans) + " blocks that no record named were freed");
    unsigned char bytes[kBlockHeaderSize];
    // Each free block header is all -1 words but the one at byte 16, which links to the next free
    // block in ascending order; the last links to -1.
    for (std::size_t k = 0; k < free.size(); ++k) {
        for (int at = 0; at < kBlockHeaderSize; at += 4)
            util::putU32LE(bytes + at, static_cast<std::uint32_t>(-1));
        util::putU32LE(bytes + 16,
                       static_cast<std::uint32_t>(k + 1 < free.size() ? free[k + 1] : -1));
        if (!m_blobFile.write(free[k], bytes, sizeof bytes))
            throw TableError("The blob file " + path.string() + " cannot be written");
    }
    writeI32(4, free.empty() ? -1 : free.front());
    m_freeBlocks = free.size();
    // The file is synced and closed here because compactBlobs opens it again through BlobFile.
    if (!m_blobFile.sync())
        throw TableError("The blob file " + path.string() + " cannot be written");
    m_blobFile.close();
}

// BlobFile moves blocks down and reports each moved blob with its owner, field and old and new
// numbers. The record is rewritten only when it is in range, still present in that field and still
// names the old number; keepBlob has already made every kept blob name its current record.
void Repairer::compactBlobs() {
    // Compaction leaves 5 free blocks: with no more there is nothing to do.
    if (m_freeBlocks <= 5) return;
    BlobFile blobs;
    if (!blobs.open(m_files.blobs, false))
        throw TableError("The blob file " + m_files.blobs.string() + " cannot be written");
    const std::int64_t before = m_blockCount;
    blobs.compact([&](std::int32_t owner, int field, std::int32_t oldNumber,
                      std::int32_t newNumber) {
        // Every kept blob's owner is its record now.
        if (owner < 0 || owner >= m_records.recordCount()) return;
        unsigned char* rec = record(owner);
        const int offset = m_schema.fields[static_cast<std::size_t>(field)].offset;
        if (rec[field] != 1 || util::getI32LE(rec + offset) != oldNumber) return;
        util::putU32LE(rec + offset, static_cast<std::uint32_t>(newNumber));
        writeRecord(owner);
    });
    blobs.close(false);
    std::error_code error;
    const auto size = static_cast<std::int64_t>(fs::file_size(m_files.blobs, error));
    // The report gives the block count from the file's new size; an unreadable size leaves the
    // count as before, so nothing is reported.
    const std::int64_t after = error ? before : size / m_blockSize;
    if (after < before)
        m_report.compacted.push_back("blob file: compacted from " + str(before) + " to " +
                                     str(after) + " blocks");
}

// Each index is recreated, creating its files first if missing, and rebuilt from the live records
// in ascending order, then compared with what the old index held. It matches only with the same
// number of entries and, entry by entry, the old record mapping to the new one and the same key
// prefix where one is given. Index 0 stays open for last.
void Repairer::rebuildIndexes() {
    std::unique_ptr<IndexFile> primary;
    for (std::size_t j = 0; j < m_schema.indexes.size(); ++j) {
        const int number = static_cast<int>(j);
        for (const fs::path& file : {m_files.indexPages[j], m_files.indexDirectories[j]}) {
            BlockFile made;
            if (!fs::exists(file) && !made.open(file, BlockFile::Mode::ReadWrite, true))
                throw TableError("The index file " + file.string() + " cannot be written");
        }
        auto index = std::make_unique<IndexFile>(m_schema, number);
        if (!index->recreate(m_files.indexPages[j], m_files.indexDirectories[j]))
            throw TableError("The files of " + indexLabel(number) + " cannot be written");
        // The callback is given a position in m_live and returns that record's bytes.
        index->rebuild(m_live, [&](std::size_t i) { return record(m_live[i]); });

        const OldIndex& old = m_oldIndexes[j];
        bool same = old.readable && old.records.size() == m_live.size();
        std::size_t at = 0;
        if (same) {
            index->forEachEntry([&](std::int32_t r, const unsigned char* prefix) {
                if (!same) return;
                const std::int32_t was = old.records[at];
                same = was >= 0 && static_cast<std::size_t>(was) < m_newNumber.size() &&
                       m_newNumber[static_cast<std::size_t>(was)] == r &&
                       (!prefix ||
                        std::memcmp(prefix, old.prefixes[at].data(), kKeyPrefixSize) == 0);
                ++at;
            });
        }
        if (!old.present)
            change(indexLabel(number) + ": its files were missing; made from the records");
        else if (!old.readable)
            change(indexLabel(number) + ": its files could not be read; rebuilt from the records");
        else if (!same)
            change(indexLabel(number) + ": it did not match the records; rebuilt from them");

        if (j == 0) {
            primary = std::move(index);
        } else {
            index->flush();
            index->close();
        }
    }
    // The free chain and counters first, then the primary index and the record file flushed to
    // disk, and only then is the writer mark cleared.
    writeFreeChainAndCounters(*primary);
    primary->flush();
    if (!m_records.sync())
        throw TableError("The record file " + m_files.records.string() + " cannot be written");
    primary->setWriterMark(false);
    primary->close();
}

// Links the free records in ascending order, the last pointing to -1. The next AutoInc value keeps
// its old counter, or 0 without one, and is raised above the highest value any live record holds:
// next 5 with a highest value of 9 becomes 10.
void Repairer::writeFreeChainAndCounters(IndexFile& primary) {
    for (std::size_t k = 0; k < m_free.size(); ++k)
        m_records.writeFree(m_free[k], k + 1 < m_free.size() ? m_free[k + 1] : -1);
    std::int32_t next = m_countersRead ? m_oldCounters.nextAutoInc : 0;
    const int autoInc = m_schema.autoIncField;
    if (autoInc >= 0) {
        std::int64_t highest = -1;
        for (std::int32_t r : m_live)
            if (record(r)[autoInc] == 1)
                highest = std::max<std::int64_t>(highest, integerValue(m_schema, record(r), autoInc));
        if (highest >= next) {
            change("next " + fieldName(autoInc) + " value raised from " + str(next) + " to " +
                   str(highest + 1) + ", above every record's");
            next = static_cast<std::int32_t>(highest + 1);
        }
    }
    // The same order readCounters reads: free record count, first free record, next AutoInc value.
    primary.writeCounters({static_cast<std::int32_t>(m_free.size()),
                           m_free.empty() ? -1 : m_free.front(), next});
}

}  // namespace

// Any TableError from the steps reaches the caller; the report lists every change in the order it
// was made.
RepairReport repairTable(const fs::path& headerFile) {
    if (!fs::exists(headerFile)) throw TableError("File not found: " + headerFile.string());
    Repairer repairer(headerFile);
    return repairer.run();
}

}  // namespace norvale::tables
