// An open table: its file set, the free records, the counters, the record
// cache, every index, and a cursor over the current index. Adding,
// changing, deleting and emptying work on the current record buffer.
//
// Opening gives a result code (0 open; -1 header file not openable or
// already open for writing elsewhere; -2 damaged header; -3 record file;
// -4 index file; -5 blob file or free record chain; -6 compaction or first
// index). Errors while open are the exceptions of tables/errors.h.
//
// One read-write opener per table at a time, between processes and within
// one; read-only openers are not limited. A table whose last writer did not
// close (the process died) is checked and repaired when opened for writing.
// Not thread-safe.
#pragma once

#include "tables/blob_file.h"
#include "tables/block_file.h"
#include "tables/index_file.h"
#include "tables/record_cache.h"
#include "tables/record_file.h"
#include "tables/schema.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace norvale::tables {

enum class OpenMode { ReadOnly, ReadWrite };

class Table {
public:
    Table();
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    int open(const std::filesystem::path& tableName, OpenMode mode);
    void close();
    bool isOpen() const { return m_header.isOpen(); }
    bool readOnly() const { return m_readOnly; }
    const TableSchema& schema() const { return m_schema; }
    const TableFiles& files() const { return m_files; }
    // Whether the last open found damage from an unclean close and repaired
    // it, and what the repair changed, one line per change ("index 1
    // (ByName) rebuilt from the records"); no lines when it found all sound.
    bool repairedAtOpen() const { return m_repaired; }
    const std::vector<std::string>& repairsAtOpen() const { return m_repairs; }
    // A change failed half-way and could not be undone: the files hold what
    // was written before the failure, and the next open repairs them.
    bool damaged() const { return m_damaged; }

    // The current record buffer (record length bytes): what the cursor
    // reads, and what add and update store.
    unsigned char* record() { return m_record.data(); }
    const unsigned char* record() const { return m_record.data(); }
    // Empties the buffer: every field null.
    void clearRecord();

    // A failed add leaves the table as it was: no index entry, blob or
    // record of the new record stays.
    void addRecord();
    // A failed update keeps what was written before the failure.
    void updateRecord();
    // Removes the index entries, then frees the blobs: damaged blob
    // contents do not stop the delete, which then ends with
    // DamagedBlobError (the record is gone, the cursor moved on).
    void deleteRecord();
    void emptyTable();

    // Blob and memo fields of the current record. Their content is read
    // when first asked for and kept until another record becomes current;
    // changed content is stored when the record is added or updated.
    // startNewRecord() gives every blob field empty content for an add.
    const std::string& blobContent(int field);
    void setBlobContent(int field, std::string content);
    void startNewRecord();
    // Forgets the blob contents of the current record (a cancelled edit).
    void forgetBlobs();

    // Cursor over the current index. Moves read the record into record().
    void selectIndex(int index);
    int currentIndex() const { return m_currentIndex; }
    bool first();
    bool last();
    bool next();
    bool prior();
    bool hasCurrent() const { return m_hasCurrent; }
    std::int32_t currentRecordNumber() const { return m_currentRecord; }
    std::int64_t currentOrdinal() const;
    // Positions on the first entry not below `key` in the current index;
    // `exact` tells whether an equal entry exists. False past the end.
    bool seek(const unsigned char* key, bool& exact);
    // Makes record `number` current, if it is live and in the current index.
    bool gotoRecord(std::int32_t number);
    // Makes the entry at `ordinal` (0-based) of the current index current.
    bool gotoOrdinal(std::int64_t ordinal);
    // The ordinal of the first entry of the current index not below `key`
    // (the entry count when none); `exact` tells whether it equals `key`.
    // The cursor does not move.
    std::int64_t searchOrdinal(const unsigned char* key, bool& exact);
    std::int64_t entryCount() const { return m_indexes[m_currentIndex]->entryCount(); }
    // Searches index `index` without moving the cursor: the record of the
    // first entry not below `key`, or the last record when `key` is above
    // every entry; -1 when the index is empty.
    std::int32_t searchIndex(int index, const unsigned char* key, bool& exact);
    // Reads a live record without moving the cursor; false when it is free
    // or outside the file.
    bool readRecord(std::int32_t number, unsigned char* buffer);

    std::int64_t liveRecordCount() const;
    std::int32_t recordFileCount() const { return m_records.recordCount(); }
    const std::vector<std::int32_t>& freeRecords() const { return m_freeList; }
    std::int32_t nextAutoInc() const { return m_nextAutoInc; }
    int cacheSlotCount() const { return m_cache.slotCount(); }
    IndexFile& index(int number) { return *m_indexes[number]; }
    int indexCount() const { return static_cast<int>(m_indexes.size()); }

private:
    struct BlobSlot;

    int openFiles(const std::filesystem::path& tableName, OpenMode mode);
    bool loadFreeChain(const TableCounters& counters);
    bool indexesAgreeWithRecords();
    void repair(const std::vector<int>& unreadable);
    bool indexIsSound(int number, const std::set<std::int32_t>& live);
    bool compact();
    void writeFreeChainAndCounters();
    void writeCounters();
    std::int32_t takeFreeRecord();
    const unsigned char* readScratch(std::int32_t record);
    IndexFile::RecordReader scratchReader();
    // Finds the entry of the stored record `number` with contents `contents`.
    IndexPosition locateEntry(int index, const unsigned char* contents, std::int32_t number);
    void placeCursorOn(const unsigned char* contents, std::int32_t number);
    bool loadCurrent();
    BlobSlot& slotOf(int field);
    // Stores every changed blob of record `number` (contents in `record`);
    // true when a blob number or presence byte changed. New blob numbers go
    // to `allocated`.
    bool storeChangedBlobs(std::int32_t number, unsigned char* record,
                           std::vector<std::int32_t>* allocated = nullptr);
    bool storeBlobsOfUpdate(std::int32_t number);
    void undoAllocations(const std::vector<std::int32_t>& allocated);
    void setNullValue(std::size_t field);
    // Frees the blobs of `record`; the text of the damage met, or empty.
    std::string freeBlobs(const unsigned char* record);
    // Returns the new entry's position in the current index; each index's
    // new position goes to `inserted`.
    IndexPosition insertIntoIndexes(std::int32_t number, const unsigned char* contents,
                                    bool checkDuplicates,
                                    std::vector<IndexPosition>* inserted = nullptr);
    void removeInserted(const std::vector<IndexPosition>& inserted);

    BlockFile m_header;
    TableSchema m_schema;
    TableFiles m_files;
    bool m_readOnly = true;
    bool m_repaired = false;
    std::vector<std::string> m_repairs;
    bool m_damaged = false;
    bool m_stateLoaded = false;  // free list and counters read: close may write them
    RecordFile m_records;
    RecordCache m_cache;
    BlobFile m_blobs;
    std::vector<BlobSlot> m_blobSlots;  // one per blob field, for the current record
    std::vector<std::unique_ptr<IndexFile>> m_indexes;
    std::vector<std::int32_t> m_freeList;
    std::int32_t m_nextAutoInc = 0;

    std::vector<unsigned char> m_record;   // the current record
    std::vector<unsigned char> m_stored;   // the stored copy of a record being changed
    std::vector<unsigned char> m_scratch;  // searches and free-list work

    int m_currentIndex = 0;
    IndexPosition m_position;
    bool m_hasCurrent = false;
    std::int32_t m_currentRecord = -1;
};

}  // namespace norvale::tables
