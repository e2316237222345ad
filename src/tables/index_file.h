// One index of a table: record numbers in key order, kept in a page file and
// a directory file. Two layouts: keyed (4 KB pages of up to 250 entries,
// each with a 12-byte key prefix) and early (32-byte pages of up to 7
// entries, no prefixes). Layouts are described in index_file.cpp.
//
// A position is a directory place (0-based) and a place in that page
// (1-based, as entries are counted there). Every insert and removal is
// written to disk at once; the free page chain is written at close.
#pragma once

#include "tables/block_file.h"
#include "tables/schema.h"

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace norvale::tables {

struct IndexPosition {
    int directoryPlace = 0;
    int place = 1;
};

// The table counters on page 1 of index 0.
struct TableCounters {
    std::int32_t freeRecordCount = 0;
    std::int32_t firstFreeRecord = -1;
    std::int32_t nextAutoInc = 0;
};

class IndexFile {
public:
    // Gives the contents of a record for full comparisons.
    using RecordReader = std::function<const unsigned char*(std::int32_t record)>;

    IndexFile(const TableSchema& schema, int indexNumber);
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;

    // False when a file cannot be opened; TableError for a damaged structure.
    // Without `trustFreeChain` (the last writer died, so the chain on disk
    // may be stale) every page the directory does not list is taken as free.
    bool open(const std::filesystem::path& pages, const std::filesystem::path& directory,
              bool readOnly, bool trustFreeChain = true);
    // Writes the free page chain when it changed, and syncs both files.
    // TableError when a write fails.
    void flush();
    void close();
    // Opens damaged index files for writing and makes the index empty, for
    // a rebuild from the records. False when a file cannot be opened.
    bool recreate(const std::filesystem::path& pages, const std::filesystem::path& directory);
    // Makes the index empty: pages 0, 1 and 2, one directory entry.
    void reset();
    // Gives the contents of records[i] of a rebuild.
    using ContentsOf = std::function<const unsigned char*(std::size_t i)>;
    // Makes the index hold exactly `records` (in any order), sorted by their
    // contents. Pages are filled in full and written one after another. The
    // rebuild of an index from its records.
    void rebuild(const std::vector<std::int32_t>& records, const ContentsOf& contentsOf);
    // An insert failed and could not be undone on the disk: the files no
    // longer match what this object holds.
    bool broken() const { return m_broken; }

    std::int64_t entryCount() const;
    int directorySize() const { return static_cast<int>(m_directory.size()); }
    int pageCountOf(int directoryPlace) const { return m_counts[directoryPlace]; }
    int freePageCount() const { return static_cast<int>(m_freePages.size()); }

    // Index 0 carries the table counters, and a mark that says a writer has
    // the table open (bytes 12 to 15 of page 1, not used otherwise): found
    // set at open, it shows that the last writer did not close.
    TableCounters readCounters();
    void writeCounters(const TableCounters& counters);
    // Writes the mark and syncs the page file.
    void setWriterMark(bool on);
    // The mark in the page file of index 0 of a table with `schema`, read
    // and written before the index is opened (false when unreadable).
    static bool writerMarkIn(const std::filesystem::path& pages, const TableSchema& schema);
    static bool setWriterMarkIn(const std::filesystem::path& pages, const TableSchema& schema,
                                bool on);

    // Finds the place of `contents`: the first entry not below it, or one
    // past the last entry of its page. True when an equal entry was met.
    bool search(const unsigned char* contents, const RecordReader& reader, IndexPosition& position);

    bool atEntry(const IndexPosition& position) const;
    std::int32_t recordAt(const IndexPosition& position);
    // Returns where the new entry ended up (a split may move it). A failure
    // (a page file or directory that cannot grow) leaves the index as it was.
    IndexPosition insert(const IndexPosition& position, std::int32_t record,
                         const unsigned char* prefix);
    void remove(const IndexPosition& position);
    void replaceRecord(const IndexPosition& position, std::int32_t record);

    bool first(IndexPosition& position) const;
    bool last(IndexPosition& position) const;
    bool next(IndexPosition& position) const;
    bool prior(IndexPosition& position) const;
    // A position one past its page's last entry moves to the next page's first.
    void normalize(IndexPosition& position) const;
    std::int64_t ordinal(const IndexPosition& position) const;  // 0-based
    bool positionOfOrdinal(std::int64_t ordinal, IndexPosition& position) const;

    // Calls `visit` with every entry in index order: its record number and,
    // in the keyed layout, its key prefix (null in the early layout).
    void forEachEntry(const std::function<void(std::int32_t, const unsigned char*)>& visit);
    // Whether every directory entry names the first record (and key) of its
    // page. A writer that died between a page write and the directory write
    // leaves an entry behind.
    bool directoryMatchesPages();

private:
    struct DirectoryEntry {
        std::int32_t page = 2;
        std::int32_t firstRecord = -1;
        std::array<unsigned char, kKeyPrefixSize> key{};
    };

    // Gives the key prefix of the record at place i of a rebuild (keyed layout).
    using PrefixOf = std::function<void(std::size_t i, unsigned char* prefix)>;
    void fill(const std::vector<std::int32_t>& records, const PrefixOf& prefixOf);
    IndexPosition insertAt(const IndexPosition& position, std::int32_t record,
                           const unsigned char* prefix, std::int32_t newPage);
    int pageSize() const;
    int maxEntries() const;
    unsigned char* loadPage(std::int32_t page);
    void writePage(std::int32_t page, const unsigned char* bytes);
    void forgetPages();
    int countOf(const unsigned char* page) const;
    std::int32_t entryRecord(const unsigned char* page, int index) const;
    const unsigned char* entryPrefix(const unsigned char* page, int index) const;
    std::int32_t takeFreePage();
    void loadDirectory();
    void writeDirectoryFrom(int place);
    void loadFreePages();
    void rebuildFreePages();
    void freePagesFromDirectory();
    void writeFreePages();
    void shrink();
    std::int64_t pageFileCount() const;
    int compareWithEntry(const unsigned char* contents, const unsigned char* prefix,
                         std::int32_t record, const RecordReader& reader) const;
    [[noreturn]] void corrupted() const;

    const TableSchema& m_schema;
    int m_index;
    bool m_keyed;
    bool m_readOnly = true;
    BlockFile m_pages;
    BlockFile m_directoryFile;
    std::vector<DirectoryEntry> m_directory;
    std::vector<int> m_counts;
    std::vector<std::int32_t> m_freePages;
    bool m_freePagesChanged = false;  // since the chain was last written
    bool m_broken = false;
    std::vector<unsigned char> m_page;  // the page read last, when not kept below
    std::int32_t m_pageNumber = -1;
    std::unordered_map<std::int32_t, std::vector<unsigned char>> m_cachedPages;
    // The kept page asked for last: walks ask for the same page many times.
    std::int32_t m_lastCachedNumber = -1;
    unsigned char* m_lastCached = nullptr;
    std::vector<unsigned char> m_work;  // a page being changed
};

}  // namespace norvale::tables
