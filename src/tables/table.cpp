/*
 * Opens a table from its header file, record file, one page file and one directory file per index,
 * and an optional blob file, and keeps a cursor over one selected index. A writer open reads the
 * writer mark from index 0's page file and sets it again. If that mark was left, an index could
 * not be read, the free chain is broken or an index's entry count differs from the live count,
 * repair() rebuilds the free list and indexes from the records, and compact() runs when many
 * records are free. Add, update and delete keep records, every index and the blobs in agreement;
 * when a failure cannot be undone they set m_damaged, so close() leaves the mark and the next
 * writer open repairs. close() writes the free chain and counters, flushes the indexes and
 * compacts the blob file; it clears the mark only after the records are synced.
 */
#include "tables/table.h"

#include "tables/errors.h"
#include "tables/key_order.h"
#include "util/bytes.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace norvale::tables {

namespace {

// Records the file grows by when no free record is left; all of them join the free list at once.
constexpr int kRecordsAddedAtGrowth = 10;
// A writer open compacts the record file when its free list holds more than this many records.
constexpr std::size_t kCompactionThreshold = 20;
// Compaction keeps this many free records right after the live ones: the file is cut to the live
// count plus this.
constexpr std::size_t kFreeRecordsAfterCompaction = 10;

// A free record's first byte is the mark; bytes 4 to 7 hold the next free record's number in the
// chain.
bool isFree(const unsigned char* record) {
    return record[0] == kFreeRecordMark;
}

}  // namespace

// The cursor's copy of one blob field. NotLoaded means the content must be read before use; Loaded
// means it matches what is stored for `record`; Changed means setBlobContent() replaced it, and
// storeChangedBlobs() writes it at the next add or update.
struct Table::BlobSlot {
    enum class State { NotLoaded, Loaded, Changed };
    int field = 0;
    std::int32_t record = -1;  // whose content it holds; -1 for a new record
    State state = State::NotLoaded;
    std::string content;
};

Table::Table() = default;

// close() also copes with a table that never opened, since it then only releases members.
Table::~Table() {
    close();
}

// Returns 0 on success, and also when a table is already open, without opening `tableName`.
// Negative results: -1 header not opened or not locked, -2 header unreadable, -3 record file, -4
// an index, -5 blob file, counters or free chain, -6 compaction or first cursor setup. Exceptions
// of other kinds close everything and propagate.
int Table::open(const std::filesystem::path& tableName, OpenMode mode) {
    if (isOpen()) return 0;
    int result = 0;
    try {
        result = openFiles(tableName, mode);
    } catch (const TableEngineError&) {
        // Damage met outside the steps that name their own result.
        result = -5;
    } catch (...) {
        // Closing here releases the writer's lock before the exception leaves.
        close();
        throw;
    }
    // A failed open keeps nothing open, the writer's lock least of all.
    if (result < 0) close();
    return result;
}

int Table::openFiles(const std::filesystem::path& tableName, OpenMode mode) {
    // Repair results describe only the current open, so they start empty.
    m_repaired = false;
    m_repairs.clear();
    m_damaged = false;
    m_readOnly = mode == OpenMode::ReadOnly;
    if (!m_header.open(tableName,
                       m_readOnly ? BlockFile::Mode::ReadOnly : BlockFile::Mode::ReadWrite))
        return -1;
    // Only one writer at a time: the lock is on the header file, and without it the open fails
    // with -1.
    if (!m_readOnly && !m_header.lockForWriting()) {
        m_header.close();
        return -1;
    }

    try {
        const std::int64_t size = m_header.size();
        // A negative size means the size could not be read; above 16 MB the header is not read at
        // all.
        if (size < 0 || size > 16 * 1024 * 1024) return -2;
        std::string bytes(static_cast<std::size_t>(size), '\0');
        if (!m_header.readExact(0, bytes.data(), bytes.size())) return -2;
        m_schema = parseTableHeader(bytes);
    } catch (const TableEngineError&) {
        return -2;
    }
    // The file names depend on the index count, so they come only after the schema is read.
    m_files = tableFiles(tableName, static_cast<int>(m_schema.indexes.size()));
    const auto length = static_cast<std::size_t>(m_schema.recordLength);
    // m_record is the cursor's record buffer, m_stored holds a stored copy during update, delete
    // and compaction, and m_scratch receives reads made during searches and scans.
    m_record.assign(length, 0);
    m_stored.assign(length, 0);
    m_scratch.assign(length, 0);

    // A missing record file is an error here; it is never created.
    if (!std::filesystem::exists(m_files.records) ||
        !m_records.open(m_files.records, m_schema.recordLength, m_readOnly))
        return -3;
    try {
        m_cache.reset(m_schema.recordLength);
    } catch (const TableEngineError&) {
        return -3;
    }

    // The writer mark is read before anything is written, and set again at
    // once, so that a writer dying during this open's own repairs leaves it.
    bool writerDied = false;
    // The mark lives in the first index's page file. Readers neither read it nor change it.
    if (!m_readOnly && !m_schema.indexes.empty()) {
        writerDied = IndexFile::writerMarkIn(m_files.indexPages[0], m_schema);
        IndexFile::setWriterMarkIn(m_files.indexPages[0], m_schema, true);
    }
    bool damaged = false;
    std::vector<int> unreadable;  // indexes made empty, to be filled from the records
    for (std::size_t j = 0; j < m_schema.indexes.size(); ++j) {
        auto index = std::make_unique<IndexFile>(m_schema, static_cast<int>(j));
        try {
            // The last argument is true when the previous writer left no mark.
            if (!index->open(m_files.indexPages[j], m_files.indexDirectories[j], m_readOnly,
                             !writerDied))
                return -4;
        } catch (const TableEngineError&) {
            // A writer that died in the middle of a page split or directory
            // rewrite leaves a damaged index; the records rebuild it.
            if (m_readOnly) return -4;
            try {
                // recreate() leaves the index empty; its number goes into `unreadable` so that
                // repair() rebuilds it whatever else it finds.
                if (!index->recreate(m_files.indexPages[j], m_files.indexDirectories[j])) return -4;
            } catch (const TableEngineError&) {
                return -4;
            }
            damaged = true;
            unreadable.push_back(static_cast<int>(j));
        }
        m_indexes.push_back(std::move(index));
    }

    try {
        // The blob file is opened only when the schema's blob flag is set.
        if (m_schema.hasBlobs() && !m_blobs.open(m_files.blobs, m_readOnly)) return -5;
    } catch (const TableEngineError&) {
        return -5;
    }
    m_blobSlots.clear();
    // One slot per blob-type field, in field order, each starting NotLoaded for no record.
    for (std::size_t i = 0; i < m_schema.fields.size(); ++i)
        if (isBlobType(m_schema.fields[i].type))
            m_blobSlots.push_back({static_cast<int>(i), -1, {}, {}});
    // Every earlier file stays open until open() sees the negative result and closes them.
    if (m_indexes.empty()) return -5;  // index 0 carries the counters

    try {
        IndexFile& primary = *m_indexes[0];
        const TableCounters counters = primary.readCounters();
        m_nextAutoInc = counters.nextAutoInc;
        // A broken chain is a read-only open's failure, but only a reason to repair for a writer.
        const bool chainOk = loadFreeChain(counters);
        if (m_readOnly) {
            if (!chainOk) return -5;
        } else {
            // Only counts are compared here; repair() checks each index's contents in full.
            damaged = damaged || writerDied || !chainOk || !indexesAgreeWithRecords();
            if (damaged) repair(unreadable);
            // A compaction that finds too few free records or disagreeing counts returns false,
            // and the open fails with -6.
            if (m_freeList.size() > kCompactionThreshold && !compact()) return -6;
            primary.setWriterMark(true);  // again: a rebuilt index 0 may have lost it
        }
        // From here close() may write the free chain and counters back.
        m_stateLoaded = true;
    } catch (const TableEngineError&) {
        return -5;
    }

    try {
        selectIndex(0);
    } catch (const TableEngineError&) {
        return -6;
    }
    return 0;
}

// With no header open there is neither state to write nor a mark to clear, so only the members are
// released.
void Table::close() {
    if (!m_header.isOpen()) {
        m_indexes.clear();
        m_records.close();
        m_blobs.close(false);
        return;
    }
    std::sort(m_freeList.begin(), m_freeList.end());
    // The writer mark is cleared last, once everything else this writer
    // keeps in memory (free records, counters, free pages, the blob file's
    // compaction) is written and on the disk: a writer that dies before that
    // leaves the mark, and the next open repairs.
    const bool writeBack = m_stateLoaded && !m_readOnly;
    // `written` turns false when the write-back fails, and the mark then stays.
    bool written = writeBack;
    if (writeBack) {
        try {
            writeFreeChainAndCounters();
            for (auto& index : m_indexes)
                index->flush();
        } catch (const TableEngineError&) {
            written = false;
        }
    }
    // Blob compaction runs only for a writer whose state was loaded.
    if (m_blobs.isOpen()) {
        // Compaction moves blobs down the file; their records follow.
        m_blobs.close(
            m_stateLoaded && !m_readOnly,
            [this](std::int32_t owner, int field, std::int32_t oldNumber, std::int32_t newNumber) {
                // The field number comes from the blob file: trust it only
                // when it names a blob field.
                if (field < 0 || field >= static_cast<int>(m_schema.fields.size()) ||
                    !isBlobType(m_schema.fields[static_cast<std::size_t>(field)].type))
                    return;
                // A buffer of its own keeps the cursor's record buffer untouched.
                std::vector<unsigned char> record(m_record.size());
                if (!readRecord(owner, record.data())) return;
                const int offset = m_schema.fields[static_cast<std::size_t>(field)].offset;
                // The record is rewritten only while its field is present (presence byte 1) and
                // still names the moved blob's old number.
                if (record[static_cast<std::size_t>(field)] != 1 ||
                    util::getI32LE(record.data() + offset) != oldNumber)
                    return;
                util::putU32LE(record.data() + offset, static_cast<std::uint32_t>(newNumber));
                m_records.write(owner, record.data());
            });
    }
    // A change that failed half-way and could not be undone leaves the mark
    // as well: the next open repairs.
    for (const auto& index : m_indexes)
        if (index->broken()) m_damaged = true;
    // Records are synced before the mark is cleared, so a cleared mark means they reached the
    // disk.
    if (written && !m_damaged) {
        try {
            if (!m_records.sync()) RecordFile::fail();
            m_indexes[0]->setWriterMark(false);
        } catch (const TableEngineError&) {
            // The next open finds the writer mark and repairs.
        }
    }
    // Each index is closed even when another index's close fails.
    for (auto& index : m_indexes) {
        try {
            index->close();
        } catch (const TableEngineError&) {
        }
    }
    m_indexes.clear();
    m_blobSlots.clear();
    m_records.close();
    m_header.close();  // releases the writer's lock last
    m_freeList.clear();
    m_stateLoaded = false;
    m_hasCurrent = false;
    m_currentRecord = -1;
}

// Follows the chain from firstFreeRecord through each record's link until freeRecordCount records
// are listed; the last one's link is not followed. Example: count 3, first 7, links 7→2→9 give the
// list 7, 2, 9. A link that leaves the file before the count is reached, a record without the free
// mark, or a record met twice (a cycle) ends with false. A count of 0 or a first record of -1
// gives an empty list and true.
bool Table::loadFreeChain(const TableCounters& counters) {
    m_freeList.clear();
    if (counters.freeRecordCount <= 0 || counters.firstFreeRecord == -1) return true;
    const std::int32_t count = m_records.recordCount();
    std::set<std::int32_t> listed;
    std::int32_t next = counters.firstFreeRecord;
    while (static_cast<std::int32_t>(m_freeList.size()) < counters.freeRecordCount) {
        if (next < 0 || next >= count)
            return m_freeList.size() == static_cast<std::size_t>(counters.freeRecordCount);
        m_records.readAny(next, m_scratch.data());
        if (!isFree(m_scratch.data()) || !listed.insert(next).second) return false;
        m_freeList.push_back(next);
        next = util::getI32LE(m_scratch.data() + 4);
    }
    return true;
}

// Each index must hold one entry per live record, the live count being derived as records minus
// free list length.
bool Table::indexesAgreeWithRecords() {
    const std::int64_t live = liveRecordCount();
    for (const auto& index : m_indexes)
        if (index->entryCount() != live) return false;
    return true;
}

// Old chain, sorted, is kept only to report whether the scanned free list differs from it.
void Table::repair(const std::vector<int>& unreadable) {
    // Records are the truth: their free marks give the free list, and every
    // index must hold exactly the live records, in key order.
    std::vector<std::int32_t> chain = m_freeList;
    std::sort(chain.begin(), chain.end());
    m_freeList.clear();
    std::vector<std::int32_t> live;
    std::int32_t highestAutoInc = -1;
    for (std::int32_t r = 0; r < m_records.recordCount(); ++r) {
        m_records.readAny(r, m_scratch.data());
        if (isFree(m_scratch.data())) {
            m_freeList.push_back(r);
            continue;
        }
        live.push_back(r);
        // The AutoInc value counts only where its presence byte (the record byte at the field's
        // number) is 1.
        const int a = m_schema.autoIncField;
        if (a >= 0 && m_scratch[a] == 1)
            highestAutoInc = std::max(highestAutoInc,
                                      util::getI32LE(m_scratch.data() + m_schema.fields[a].offset));
    }
    if (m_freeList != chain)
        m_repairs.push_back("free record list rebuilt from the records: " +
                            std::to_string(m_freeList.size()) + " free records");
    // Example: next value 5 but a live record holds 8 makes the next value 9.
    if (m_schema.autoIncField >= 0 && m_nextAutoInc <= highestAutoInc) {
        m_repairs.push_back("next " + m_schema.fields[m_schema.autoIncField].name +
                            " value raised from " + std::to_string(m_nextAutoInc) + " to " +
                            std::to_string(highestAutoInc + 1));
        m_nextAutoInc = highestAutoInc + 1;
    }

    const std::set<std::int32_t> liveSet(live.begin(), live.end());
    std::vector<unsigned char> contents;  // of the live records, read for the first rebuild
    for (std::size_t j = 0; j < m_indexes.size(); ++j) {
        const int number = static_cast<int>(j);
        const bool wasUnreadable =
            std::find(unreadable.begin(), unreadable.end(), number) != unreadable.end();
        // Sound indexes are kept; unreadable ones are rebuilt even when they look sound, since
        // recreate() emptied them.
        if (!wasUnreadable && indexIsSound(number, liveSet)) continue;
        // The live records are read at most once, and only when some index needs rebuilding; with
        // no live records nothing is read.
        if (contents.empty() && !live.empty()) {
            contents.resize(live.size() * static_cast<std::size_t>(m_schema.recordLength));
            for (std::size_t i = 0; i < live.size(); ++i)
                m_records.read(live[i], contents.data() + i * m_schema.recordLength);
        }
        // The callback maps a position in `live` to that record's contents in `contents`.
        m_indexes[j]->rebuild(live, [&](std::size_t i) {
            return contents.data() + i * static_cast<std::size_t>(m_schema.recordLength);
        });
        m_repairs.push_back("index " + std::to_string(j) + " (" + m_schema.indexes[j].name +
                            ") rebuilt from the records" +
                            (wasUnreadable ? ": its files could not be read" : ""));
    }
    writeFreeChainAndCounters();
    m_repaired = true;
}

// Checks in order: entry count, directory, then per entry that it names a live record not seen
// before, that its key is strictly greater than the previous entry's (equal keys fail), and, when
// the entry stores a prefix, that the prefix equals the one built from the record.
bool Table::indexIsSound(int number, const std::set<std::int32_t>& live) {
    // Each live record once, in key order, under the key prefix its contents
    // give, and a directory that names each page's first entry.
    IndexFile& index = *m_indexes[number];
    if (index.entryCount() != static_cast<std::int64_t>(live.size())) return false;
    if (!index.directoryMatchesPages()) return false;
    bool sound = true;
    std::set<std::int32_t> seen;
    std::vector<unsigned char> previous(m_record.size());
    bool first = true;
    unsigned char prefix[kKeyPrefixSize];
    index.forEachEntry([&](std::int32_t r, const unsigned char* stored) {
        // After a failure the remaining entries are still visited but not checked.
        if (!sound) return;
        if (!live.count(r) || !seen.insert(r).second) {
            sound = false;
            return;
        }
        m_records.read(r, m_scratch.data());
        if (!first && compareRecords(m_schema, number, previous.data(), m_scratch.data()) >= 0)
            sound = false;
        if (stored) {
            buildKeyPrefix(m_schema, number, m_scratch.data(), prefix);
            if (std::memcmp(prefix, stored, kKeyPrefixSize) != 0) sound = false;
        }
        std::copy(m_scratch.begin(), m_scratch.end(), previous.begin());
        first = false;
    });
    return sound;
}

// Moves every live record at or past target = live + 10 into the lowest free slot, then truncates.
// Example: 100 records with 40 free give live 60 and target 70; if five live records lie at 70 or
// above, 15 free slots lie below 70, the five movers take the lowest five, and ten remain. Returns
// false when the scan finds ten or fewer free records, when index 0's count differs from the live
// count, or when a mover's entry cannot be found.
bool Table::compact() {
    // The list from the records themselves, not from the chain.
    std::vector<std::int32_t> free;
    for (std::int32_t r = 0; r < m_records.recordCount(); ++r) {
        m_records.readAny(r, m_scratch.data());
        if (isFree(m_scratch.data())) free.push_back(r);
    }
    if (free.size() <= kFreeRecordsAfterCompaction) return false;
    // A record count that disagrees with the file's size throws rather than compacting.
    if (!m_records.countMatchesFile()) RecordFile::fail();
    const std::int64_t live = m_records.recordCount() - static_cast<std::int64_t>(free.size());
    if (live != m_indexes[0]->entryCount()) return false;

    const auto target =
        static_cast<std::int32_t>(live + static_cast<std::int64_t>(kFreeRecordsAfterCompaction));
    std::vector<std::int32_t> movers;
    for (std::int32_t r = target; r < m_records.recordCount(); ++r) {
        m_records.readAny(r, m_scratch.data());
        if (!isFree(m_scratch.data())) movers.push_back(r);
    }
    for (std::int32_t p : movers) {
        m_records.read(p, m_stored.data());
        const std::int32_t d = free.front();
        // The lowest free slot must lie below the target, or the move would land in the truncated
        // area.
        if (d >= target) return false;
        for (std::size_t j = 0; j < m_indexes.size(); ++j) {
            bool exact = false;
            IndexPosition position;
            exact = m_indexes[j]->search(m_stored.data(), scratchReader(), position);
            // Each index must already hold this record under its contents; the entry then takes
            // the new number in place, as the key is unchanged.
            if (!exact || m_indexes[j]->recordAt(position) != p) return false;
            m_indexes[j]->replaceRecord(position, d);
        }
        for (const BlobSlot& slot : m_blobSlots) {
            if (m_stored[static_cast<std::size_t>(slot.field)] != 1) continue;
            const FieldDescriptor& f = m_schema.fields[static_cast<std::size_t>(slot.field)];
            // The blob file names each blob's owner record, which must follow the move.
            m_blobs.setOwner(util::getI32LE(m_stored.data() + f.offset), d);
        }
        m_records.write(d, m_stored.data());
        m_records.writeFree(p, 0);
        free.erase(free.begin());
    }
    // The free records left are sorted, and the first ten of them are the ones below the target.
    free.resize(kFreeRecordsAfterCompaction);
    m_records.truncate(target);
    // Cached records may name numbers that moved or were cut off.
    m_cache.clear();
    m_freeList = free;
    writeFreeChainAndCounters();
    return true;
}

// Links the free records in ascending order, each to the next and the last to -1, then writes the
// counters. Example: free 9, 3, 5 gives 3→5, 5→9, 9→-1 and counters (3 free, first 3).
void Table::writeFreeChainAndCounters() {
    std::sort(m_freeList.begin(), m_freeList.end());
    for (std::size_t i = 0; i < m_freeList.size(); ++i)
        m_records.writeFree(m_freeList[i], i + 1 < m_freeList.size() ? m_freeList[i + 1] : -1);
    writeCounters();
}

// Counters are kept in index 0: free count, first free record or -1, next AutoInc value.
void Table::writeCounters() {
    m_indexes[0]->writeCounters({static_cast<std::int32_t>(m_freeList.size()),
                                 m_freeList.empty() ? -1 : m_freeList.front(), m_nextAutoInc});
}

std::int64_t Table::liveRecordCount() const {
    return static_cast<std::int64_t>(m_records.recordCount()) -
           static_cast<std::int64_t>(m_freeList.size());
}

void Table::clearRecord() {
    std::fill(m_record.begin(), m_record.end(), 0);
}

// Reads into m_scratch, so the pointer stays valid only until the next read there; callers copy
// contents that m_scratch holds before searching.
const unsigned char* Table::readScratch(std::int32_t record) {
    m_records.read(record, m_scratch.data());
    return m_scratch.data();
}

IndexFile::RecordReader Table::scratchReader() {
    return [this](std::int32_t record) { return readScratch(record); };
}

// The record is not taken off the list here: addRecord() removes it only after the add succeeds,
// so a failed add leaves it free.
std::int32_t Table::takeFreeRecord() {
    if (m_freeList.empty()) {
        const std::int32_t first = m_records.grow(kRecordsAddedAtGrowth);
        for (int k = 0; k < kRecordsAddedAtGrowth; ++k)
            m_freeList.push_back(first + k);
    }
    return m_freeList.front();
}

// Searches each index for the contents; an exact match is a duplicate key when checking, and
// otherwise means the index already holds the key, an internal error. Returns the new entry's
// position in the current index. `inserted` gets one position per index in index order, so after a
// throw it holds the indexes done so far.
IndexPosition Table::insertIntoIndexes(std::int32_t number, const unsigned char* contents,
                                       bool checkDuplicates,
                                       std::vector<IndexPosition>* inserted) {
    unsigned char prefix[kKeyPrefixSize];
    IndexPosition inCurrent;
    for (std::size_t j = 0; j < m_indexes.size(); ++j) {
        IndexPosition position;
        const bool exact = m_indexes[j]->search(contents, scratchReader(), position);
        if (exact) {
            if (checkDuplicates) throw DuplicateKeyError();
            throw TableError(kInternalTableError);
        }
        buildKeyPrefix(m_schema, static_cast<int>(j), contents, prefix);
        const IndexPosition placed = m_indexes[j]->insert(position, number, prefix);
        if (inserted) inserted->push_back(placed);
        if (static_cast<int>(j) == m_currentIndex) inCurrent = placed;
    }
    return inCurrent;
}

void Table::removeInserted(const std::vector<IndexPosition>& inserted) {
    // Each index changed only by its own insert since, so the positions
    // still name the new entries.
    for (std::size_t j = inserted.size(); j-- > 0;) {
        try {
            m_indexes[j]->remove(inserted[j]);
        } catch (const TableEngineError&) {
            m_damaged = true;
        }
    }
}

// Order: take a free record number, set AutoInc, insert into every index, store changed blobs
// under that number (which updates the buffer's blob fields), write the record. Only then does the
// record leave the free list and the AutoInc counter advance, so a failure leaves both as they
// were.
void Table::addRecord() {
    if (m_readOnly) throw TableError("Table is read only");
    const bool hadCurrent = m_hasCurrent;
    const std::int32_t previous = m_currentRecord;
    // A new record has no blob of its own yet: a blob number in the buffer
    // (copied from another record) would make two records share one blob.
    for (const BlobSlot& slot : m_blobSlots) {
        const auto field = static_cast<std::size_t>(slot.field);
        if (m_record[field] != 0) setNullValue(field);
    }
    std::vector<IndexPosition> inserted;
    std::vector<std::int32_t> allocated;
    try {
        const std::int32_t a = takeFreeRecord();
        const int autoInc = m_schema.autoIncField;
        if (autoInc >= 0) {
            m_record[autoInc] = 1;
            util::putU32LE(m_record.data() + m_schema.fields[autoInc].offset,
                           static_cast<std::uint32_t>(m_nextAutoInc));
        }
        IndexPosition placed;
        try {
            placed = insertIntoIndexes(a, m_record.data(), true, &inserted);
            storeChangedBlobs(a, m_record.data(), &allocated);
            m_cache.putAndWrite(m_records, a, m_record.data());
            m_cache.unpin(a);
        } catch (const TableEngineError&) {
            // The record was never written: nothing may refer to it. Its
            // blobs go, its blob fields wait to be stored again, and the
            // index entries made so far (an index that could not grow may
            // stop the inserts half-way) are removed.
            m_cache.clear();
            undoAllocations(allocated);
            removeInserted(inserted);
            throw;
        }
        m_freeList.erase(m_freeList.begin());
        if (autoInc >= 0) {
            // The advanced counter is written at once, not only at close.
            ++m_nextAutoInc;
            writeCounters();
        }
        // The cursor goes to the new record, whose contents are at hand.
        m_position = placed;
        m_currentRecord = a;
        m_hasCurrent = true;
    } catch (...) {
        // After any failure the cursor returns to the record it was on, if that can still be
        // found, and otherwise has none.
        if (hadCurrent && previous >= 0 && gotoRecord(previous)) {
        } else {
            m_hasCurrent = false;
        }
        throw;
    }
}

// An exact match may name another record with an equal key; only an entry naming `number` counts.
IndexPosition Table::locateEntry(int index, const unsigned char* contents, std::int32_t number) {
    IndexPosition position;
    const bool exact = m_indexes[index]->search(contents, scratchReader(), position);
    if (!exact || m_indexes[index]->recordAt(position) != number)
        throw TableError(kInternalTableError);
    return position;
}

// With one live record the indexes are emptied and the record inserted afresh after its blobs are
// stored. Otherwise a clash with another record's primary key is rejected before anything changes;
// only indexes whose key differs between new and stored contents lose their old entry and get a
// new one, around the record write. Blobs are stored last, and the record is written again when
// that changed its blob fields. A cursor that cannot find the record afterwards throws
// kTableCorrupted.
void Table::updateRecord() {
    if (m_readOnly) throw TableError("Table is read only");
    if (!m_hasCurrent) throw TableError(kRangeEmpty);
    const std::int32_t a = m_currentRecord;
    if (liveRecordCount() == 1) {
        try {
            storeBlobsOfUpdate(a);
            m_cache.putAndWrite(m_records, a, m_record.data());
            m_cache.unpin(a);
            for (auto& index : m_indexes)
                index->reset();
            // No duplicate check is needed: the indexes were just emptied.
            insertIntoIndexes(a, m_record.data(), false);
        } catch (const TableEngineError&) {
            m_cache.clear();
            m_damaged = true;
            throw;
        }
        const std::vector<unsigned char> stored = m_record;
        placeCursorOn(stored.data(), a);
        return;
    }
    m_records.read(a, m_stored.data());
    {
        IndexPosition position;
        if (m_indexes[0]->search(m_record.data(), scratchReader(), position) &&
            m_indexes[0]->recordAt(position) != a)
            throw DuplicateKeyError();
    }
    std::vector<int> changed;
    for (std::size_t j = 0; j < m_indexes.size(); ++j)
        if (compareRecords(m_schema, static_cast<int>(j), m_record.data(), m_stored.data()) != 0)
            changed.push_back(static_cast<int>(j));
    try {
        for (int j : changed)
            m_indexes[j]->remove(locateEntry(j, m_stored.data(), a));
        m_cache.putAndWrite(m_records, a, m_record.data());
        m_cache.unpin(a);
        unsigned char prefix[kKeyPrefixSize];
        for (int j : changed) {
            IndexPosition position;
            if (m_indexes[j]->search(m_record.data(), scratchReader(), position))
                throw TableError(kInternalTableError);
            buildKeyPrefix(m_schema, j, m_record.data(), prefix);
            m_indexes[j]->insert(position, a, prefix);
        }
    } catch (const TableEngineError&) {
        // Indexes and record no longer agree: the next open repairs them.
        m_cache.clear();
        m_damaged = true;
        throw;
    }
    if (storeBlobsOfUpdate(a)) {
        m_cache.putAndWrite(m_records, a, m_record.data());
        m_cache.unpin(a);
    }
    const std::vector<unsigned char> stored = m_record;
    placeCursorOn(stored.data(), a);
    if (m_currentRecord != a) throw TableError(kTableCorrupted);
}

void Table::deleteRecord() {
    if (m_readOnly) throw TableError("Table is read only");
    if (!m_hasCurrent) throw TableError(kRangeEmpty);
    const std::int32_t a = m_currentRecord;
    // Deleting the last live record empties the files instead; unlike emptyTable(), the next
    // AutoInc value stays.
    if (liveRecordCount() == 1) {
        m_cache.clear();
        m_records.truncate(0);
        for (auto& index : m_indexes)
            index->reset();
        m_freeList.clear();
        m_hasCurrent = false;
        m_currentRecord = -1;
        writeCounters();
        if (m_blobs.isOpen()) m_blobs.empty();
        forgetBlobs();
        return;
    }
    m_records.read(a, m_stored.data());
    // Taken before the entries go, so the same ordinal then names the record that followed.
    const std::int64_t ordinal = currentOrdinal();
    if (std::find(m_freeList.begin(), m_freeList.end(), a) != m_freeList.end())
        throw TableError(kInternalTableError);
    try {
        for (std::size_t j = 0; j < m_indexes.size(); ++j)
            m_indexes[j]->remove(locateEntry(static_cast<int>(j), m_stored.data(), a));
    } catch (const TableEngineError&) {
        // Damage is recorded only when index 0's count no longer matches the live count.
        if (m_indexes[0]->entryCount() != liveRecordCount()) m_damaged = true;
        throw;
    }
    // Blobs after the index entries: damaged blob contents cannot keep a
    // record from being deleted.
    const std::string damage = freeBlobs(m_stored.data());
    m_freeList.push_back(a);
    m_records.writeFree(a, 0);  // its place in the chain is written at close
    m_cache.clear();
    forgetBlobs();
    // On to the record that followed, or the one before when it was the last.
    IndexFile& index = *m_indexes[m_currentIndex];
    if (index.positionOfOrdinal(ordinal, m_position) ||
        index.positionOfOrdinal(ordinal - 1, m_position)) {
        loadCurrent();
    } else {
        m_hasCurrent = false;
        m_currentRecord = -1;
    }
    // The blob damage is reported only after the delete is complete and the cursor has moved.
    if (!damage.empty()) throw DamagedBlobError(damage);
}

// Also resets the next AutoInc value to 0 and makes index 0 current.
void Table::emptyTable() {
    if (m_readOnly) throw TableError("Table is read only");
    m_cache.clear();
    m_records.truncate(0);
    for (auto& index : m_indexes)
        index->reset();
    m_freeList.clear();
    m_nextAutoInc = 0;
    writeCounters();
    m_currentIndex = 0;
    m_hasCurrent = false;
    m_currentRecord = -1;
    if (m_blobs.isOpen()) m_blobs.empty();
    forgetBlobs();
}

// Selecting an index leaves no current record, so next() and prior() then start at either end.
void Table::selectIndex(int index) {
    if (index < 0 || index >= indexCount())
        throw TableError("Index number is out of range " + std::to_string(index));
    m_currentIndex = index;
    m_hasCurrent = false;
    m_currentRecord = -1;
    m_position = {};
}

// Reads the entry's record into the cursor buffer; blob slots holding content of any other record,
// new-record slots included, become NotLoaded.
bool Table::loadCurrent() {
    IndexFile& index = *m_indexes[m_currentIndex];
    if (!index.atEntry(m_position)) {
        m_hasCurrent = false;
        m_currentRecord = -1;
        return false;
    }
    m_currentRecord = index.recordAt(m_position);
    m_records.read(m_currentRecord, m_record.data());
    m_hasCurrent = true;
    for (BlobSlot& slot : m_blobSlots)
        if (slot.record != m_currentRecord) slot.state = BlobSlot::State::NotLoaded;
    return true;
}

bool Table::first() {
    if (!m_indexes[m_currentIndex]->first(m_position)) {
        m_hasCurrent = false;
        return false;
    }
    return loadCurrent();
}

bool Table::last() {
    if (!m_indexes[m_currentIndex]->last(m_position)) {
        m_hasCurrent = false;
        return false;
    }
    return loadCurrent();
}

// At the end, false is returned and the cursor stays on the last record, since a copy of the
// position is advanced.
bool Table::next() {
    if (!m_hasCurrent) return first();
    IndexPosition p = m_position;
    if (!m_indexes[m_currentIndex]->next(p)) return false;
    m_position = p;
    return loadCurrent();
}

bool Table::prior() {
    if (!m_hasCurrent) return last();
    IndexPosition p = m_position;
    if (!m_indexes[m_currentIndex]->prior(p)) return false;
    m_position = p;
    return loadCurrent();
}

std::int64_t Table::currentOrdinal() const {
    return m_hasCurrent ? m_indexes[m_currentIndex]->ordinal(m_position) : -1;
}

// Places the cursor at the match, or where the key would be; `exact` tells which. False when that
// place holds no entry.
bool Table::seek(const unsigned char* key, bool& exact) {
    IndexFile& index = *m_indexes[m_currentIndex];
    exact = index.search(key, scratchReader(), m_position);
    index.normalize(m_position);
    return loadCurrent();
}

// Finds a record through the current index by searching its own contents; false when the number is
// outside the file, free, or the found entry names another record with an equal key.
bool Table::gotoRecord(std::int32_t number) {
    if (number < 0 || number >= m_records.recordCount()) return false;
    m_records.readAny(number, m_scratch.data());
    if (isFree(m_scratch.data())) return false;
    // A copy, since the search's reader overwrites m_scratch.
    const std::vector<unsigned char> contents = m_scratch;
    IndexPosition position;
    if (!m_indexes[m_currentIndex]->search(contents.data(), scratchReader(), position))
        return false;
    if (m_indexes[m_currentIndex]->recordAt(position) != number) return false;
    m_position = position;
    return loadCurrent();
}

bool Table::gotoOrdinal(std::int64_t ordinal) {
    if (!m_indexes[m_currentIndex]->positionOfOrdinal(ordinal, m_position)) return false;
    return loadCurrent();
}

// Leaves the cursor where it was.
std::int64_t Table::searchOrdinal(const unsigned char* key, bool& exact) {
    IndexFile& index = *m_indexes[m_currentIndex];
    IndexPosition position;
    exact = index.search(key, scratchReader(), position);
    index.normalize(position);
    return index.ordinal(position);
}

// Works on any index and leaves the cursor alone. A key past every entry gives the last entry's
// record; an empty index gives -1.
std::int32_t Table::searchIndex(int index, const unsigned char* key, bool& exact) {
    IndexFile& x = *m_indexes[index];
    IndexPosition position;
    exact = x.search(key, scratchReader(), position);
    x.normalize(position);
    if (!x.atEntry(position) && !x.last(position)) return -1;
    return x.recordAt(position);
}

// The buffer is filled even for a free record, but false is returned then.
bool Table::readRecord(std::int32_t number, unsigned char* buffer) {
    if (number < 0 || number >= m_records.recordCount()) return false;
    m_records.readAny(number, buffer);
    return !isFree(buffer);
}

// Asking for a field that is not of a blob type throws.
Table::BlobSlot& Table::slotOf(int field) {
    for (BlobSlot& slot : m_blobSlots)
        if (slot.field == field) return slot;
    throw BlobError("Blob data cannot be accessed");
}

// Returns the slot's content when it was loaded or changed for the current record or for a new
// one. Otherwise it is read for the current record, or left empty when there is none or the
// field's presence byte is not 1.
const std::string& Table::blobContent(int field) {
    BlobSlot& slot = slotOf(field);
    if (slot.state != BlobSlot::State::NotLoaded &&
        (slot.record == m_currentRecord || slot.record == -1))
        return slot.content;
    slot.record = m_hasCurrent ? m_currentRecord : -1;
    slot.content.clear();
    if (m_hasCurrent && m_record[static_cast<std::size_t>(field)] == 1) {
        const std::int32_t number = util::getI32LE(
            m_record.data() + m_schema.fields[static_cast<std::size_t>(field)].offset);
        slot.content = m_blobs.readOwned(number, m_currentRecord);
    }
    slot.state = BlobSlot::State::Loaded;
    return slot.content;
}

// A slot already holding content for the current or a new record keeps its owner; otherwise it is
// attached to the current record, or to none. Nothing is stored until the next add or update.
void Table::setBlobContent(int field, std::string content) {
    if (m_readOnly) throw TableError("Table is read only");
    BlobSlot& slot = slotOf(field);
    if (slot.state == BlobSlot::State::NotLoaded ||
        (slot.record != m_currentRecord && slot.record != -1))
        slot.record = m_hasCurrent ? m_currentRecord : -1;
    slot.content = std::move(content);
    slot.state = BlobSlot::State::Changed;
}

// Every slot becomes empty and Loaded for a new record, so blobContent() returns empty without
// reading.
void Table::startNewRecord() {
    for (BlobSlot& slot : m_blobSlots) {
        slot.record = -1;
        slot.content.clear();
        slot.state = BlobSlot::State::Loaded;
    }
}

void Table::forgetBlobs() {
    for (BlobSlot& slot : m_blobSlots) {
        slot.state = BlobSlot::State::NotLoaded;
        slot.content.clear();
    }
}

// Per Changed slot: a present blob with empty content is freed and its field cleared; a present
// blob with content is rewritten under the same number; an absent blob with content is allocated
// for `number`; absent with empty does nothing. Returns true only when the record's bytes changed,
// that is on a free or an allocation.
bool Table::storeChangedBlobs(std::int32_t number, unsigned char* record,
                              std::vector<std::int32_t>* allocated) {
    bool changed = false;
    for (BlobSlot& slot : m_blobSlots) {
        if (slot.state != BlobSlot::State::Changed) continue;
        const FieldDescriptor& f = m_schema.fields[static_cast<std::size_t>(slot.field)];
        unsigned char& presence = record[static_cast<std::size_t>(slot.field)];
        unsigned char* value = record + f.offset;
        if (presence == 1) {
            const std::int32_t blob = util::getI32LE(value);
            if (slot.content.empty()) {
                m_blobs.free(blob);
                presence = 0;
                util::putU32LE(value, 0);
                changed = true;
            } else {
                m_blobs.rewrite(blob, slot.content);
            }
        } else if (!slot.content.empty()) {
            const std::int32_t blob = m_blobs.allocate(slot.content, number, slot.field);
            if (allocated) allocated->push_back(blob);
            util::putU32LE(value, static_cast<std::uint32_t>(blob));
            presence = 1;
            changed = true;
        }
        slot.record = number;
        slot.state = BlobSlot::State::Loaded;
    }
    return changed;
}

// A blob that cannot be freed does not stop the others. Returns an empty string, or a message
// naming each such field, for example "Notes, Photo".
std::string Table::freeBlobs(const unsigned char* record) {
    std::string damaged;
    for (const BlobSlot& slot : m_blobSlots) {
        if (record[static_cast<std::size_t>(slot.field)] != 1) continue;
        const FieldDescriptor& f = m_schema.fields[static_cast<std::size_t>(slot.field)];
        try {
            m_blobs.free(util::getI32LE(record + f.offset));
        } catch (const BlobError&) {
            damaged += (damaged.empty() ? "" : ", ") + f.name;
        }
    }
    if (damaged.empty()) return {};
    return "The record was deleted, but the contents of its field " + damaged +
           " were damaged and stay in the blob file until the table is repaired (" +
           kBlobAccessError + ")";
}

// Returns storeChangedBlobs()'s result; a failed rewrite of the record after a blob failure marks
// the table damaged.
bool Table::storeBlobsOfUpdate(std::int32_t number) {
    try {
        return storeChangedBlobs(number, m_record.data());
    } catch (const TableEngineError&) {
        // What was stored before the failure stays: the record must name
        // it, or a freed blob would still be named.
        try {
            m_cache.putAndWrite(m_records, number, m_record.data());
            m_cache.unpin(number);
        } catch (const TableEngineError&) {
            m_cache.clear();
            m_damaged = true;
        }
        throw;
    }
}

// The field's presence byte, at the field's number, and its value bytes become zero.
void Table::setNullValue(std::size_t field) {
    const FieldDescriptor& f = m_schema.fields[field];
    m_record[field] = 0;
    std::fill_n(m_record.begin() + f.offset, f.size, 0);
}

// Frees the blobs this add allocated; fields naming one of them are cleared and their slots go
// back to Changed for a new record, keeping the content, so a retried add stores it again.
void Table::undoAllocations(const std::vector<std::int32_t>& allocated) {
    for (std::int32_t blob : allocated) {
        try {
            m_blobs.free(blob);
        } catch (const TableEngineError&) {
            // Left as a block chain no record names; a repair frees it.
        }
    }
    for (BlobSlot& slot : m_blobSlots) {
        const auto field = static_cast<std::size_t>(slot.field);
        if (m_record[field] != 1) continue;
        const std::int32_t number = util::getI32LE(m_record.data() + m_schema.fields[field].offset);
        if (std::find(allocated.begin(), allocated.end(), number) == allocated.end()) continue;
        setNullValue(field);
        slot.record = -1;
        slot.state = BlobSlot::State::Changed;
    }
}

// The contents are copied first, since the search's reader overwrites m_scratch and loadCurrent()
// overwrites m_record.
void Table::placeCursorOn(const unsigned char* contents, std::int32_t number) {
    IndexPosition position;
    const std::vector<unsigned char> copy(contents, contents + m_schema.recordLength);
    if (m_indexes[m_currentIndex]->search(copy.data(), scratchReader(), position) &&
        m_indexes[m_currentIndex]->recordAt(position) == number) {
        m_position = position;
        loadCurrent();
    } else {
        m_hasCurrent = false;
        m_currentRecord = -1;
    }
}

}  // namespace norvale::tables
