// Index page file (".m" + letter + "1"), little-endian:
//
//                 keyed layout                  early layout
//   page size     4096                          32
//   entries       at most 250                   at most 7
//   +0            int32 entry count             int32 entry count
//   +4            int32 record numbers          int32 record numbers (to +28)
//   +1024         12-byte key prefixes          -
//
// Page 0: int32 free page count, int32 first free page (-1 for none).
// Page 1 of index 0: the table counters (free record count, first free
// record, next AutoInc value). Pages from 2: data pages and free pages; a
// free page has count 0 and at +4 the next free page (-1 for the last).
//
// Directory file (".m" + letter + "2"):
//   keyed: 4096-byte blocks; block 0 holds the entry count N at +0; entry k
//          at block 1 + k / 200, offset 20 * (k % 200): int32 page, int32
//          first record of the page (-1 when empty), 12-byte key prefix.
//   early: 8-byte entries (page, first record), no header.
// The directory lists the data pages in key order; an empty index has one
// entry: page 2, record -1, zero key.

#include "tables/index_file.h"

#include "tables/errors.h"
#include "tables/key_order.h"
#include "util/bytes.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <set>

namespace norvale::tables {

namespace {

constexpr int kKeyedPageSize = 4096;
constexpr int kEarlyPageSize = 32;
constexpr int kKeyedMaxEntries = 250;
constexpr int kEarlyMaxEntries = 7;
// Entries kept on the old page by a split; the rest move to the new page: 126 of 251 in the keyed
// layout, 4 of 8 in the early one.
constexpr int kKeyedSplitKeep = 125;
constexpr int kEarlySplitKeep = 4;
// Offset of the key prefixes in a keyed page; the record numbers before it need 4 + 4 * 250 = 1004
// bytes, so they end before it.
constexpr int kPrefixArea = 1024;
constexpr int kDirectoryBlockSize = 4096;
// 200 entries of 20 bytes use 4000 of each 4096-byte directory block.
constexpr int kDirectoryEntriesPerBlock = 200;
constexpr int kKeyedDirectoryEntrySize = 20;
constexpr int kEarlyDirectoryEntrySize = 8;
constexpr int kFirstDataPage = 2;
// When no page is free, takeFreePage appends this many zeroed pages to the file.
constexpr int kFreePagesAdded = 4;
// Open shrinks the page file once at least kShrinkThreshold pages are free, and after shrinking
// kFreePagesKeptAtShrink free pages remain at the end.
constexpr int kFreePagesKeptAtShrink = 4;
constexpr int kShrinkThreshold = 6;
// The writer mark lies in page 1 right after the three int32 table counters at bytes 0 to 11.
constexpr int kWriterMarkOffset = 12;
constexpr std::uint32_t kWriterMark = 0x4E565257;  // "WRVN"
constexpr std::size_t kMaxCachedPages = 4096;      // 16 MB of keyed pages per index

}  // namespace

IndexFile::IndexFile(const TableSchema& schema, int indexNumber)
    : m_schema(schema), m_index(indexNumber), m_keyed(schema.keyedLayout()) {
    // m_page is one zeroed page; its size is the unit for every page read, write and copy below.
    m_page.assign(static_cast<std::size_t>(pageSize()), 0);
}

int IndexFile::pageSize() const {
    return m_keyed ? kKeyedPageSize : kEarlyPageSize;
}
int IndexFile::maxEntries() const {
    return m_keyed ? kKeyedMaxEntries : kEarlyMaxEntries;
}

void IndexFile::corrupted() const {
    throw TableError(kIndexCorrupted);
}

// Counts whole pages only, so a partial page at the end is ignored; a negative size is treated as
// corruption.
std::int64_t IndexFile::pageFileCount() const {
    const std::int64_t size = m_pages.size();
    if (size < 0) corrupted();
    return size / pageSize();
}

int IndexFile::countOf(const unsigned char* page) const {
    return util::getI32LE(page);
}

// index is 0-based here, while IndexPosition::place is 1-based, so callers pass place - 1.
std::int32_t IndexFile::entryRecord(const unsigned char* page, int index) const {
    return util::getI32LE(page + 4 + 4 * index);
}

const unsigned char* IndexFile::entryPrefix(const unsigned char* page, int index) const {
    return page + kPrefixArea + kKeyPrefixSize * index;
}

// Returns the page's bytes. A writer returns cached copies, with a fast path for the most recent
// page; a reader reuses m_page only when it still holds the same page. An uncached load overwrites
// m_page, so callers that read records between uses load the page again.
unsigned char* IndexFile::loadPage(std::int32_t page) {
    if (!m_readOnly) {
        if (page == m_lastCachedNumber && m_lastCached) return m_lastCached;
        if (auto it = m_cachedPages.find(page); it != m_cachedPages.end()) {
            m_lastCachedNumber = page;
            m_lastCached = it->second.data();
            return m_lastCached;
        }
    } else if (page == m_pageNumber) {
        return m_page.data();
    }
    // A writer keeps the pages it has read: no other process changes them.
    // A reader keeps only the last one, as other processes may write.
    const bool cache = !m_readOnly && m_cachedPages.size() < kMaxCachedPages;
    std::vector<unsigned char>* target = &m_page;
    if (cache) {
        // operator[] creates the cache slot here; a page that turns out bad is erased again below,
        // so a corrupt page does not stay cached.
        target = &m_cachedPages[page];
        target->resize(m_page.size());
    } else {
        // m_page is about to be overwritten, so its page number is dropped first; a failed read
        // then leaves no stale number behind.
        m_pageNumber = -1;
    }
    const bool ok = page >= 0 && m_pages.readExact(static_cast<std::int64_t>(page) * pageSize(),
                                                   target->data(), target->size());
    const int count = ok ? countOf(target->data()) : -1;
    // A page that cannot be read in full, or whose count is negative or above the layout's
    // maximum, is treated as corruption.
    if (count < 0 || count > maxEntries()) {
        if (cache) m_cachedPages.erase(page);
        corrupted();
    }
    if (!cache) m_pageNumber = page;
    if (cache) {
        m_lastCachedNumber = page;
        m_lastCached = target->data();
    }
    return target->data();
}

// Writes a whole page and keeps the in-memory copies in step: the cached copy of that page and
// m_page when it holds that page, skipping a copy whose buffer is the source itself.
void IndexFile::writePage(std::int32_t page, const unsigned char* bytes) {
    if (!m_pages.write(static_cast<std::int64_t>(page) * pageSize(), bytes, m_page.size()))
        corrupted();
    if (auto it = m_cachedPages.find(page); it != m_cachedPages.end() && it->second.data() != bytes)
        std::memcpy(it->second.data(), bytes, m_page.size());
    if (bytes != m_page.data() && page == m_pageNumber)
        std::memcpy(m_page.data(), bytes, m_page.size());
}

// Drops every in-memory page; used after the file was rewritten or cut behind the cache.
void IndexFile::forgetPages() {
    m_cachedPages.clear();
    m_lastCachedNumber = -1;
    m_lastCached = nullptr;
    m_pageNumber = -1;
}

// Opens both files and loads the directory, then settles the free list. A writer either derives it
// from the directory or trusts the stored chain, rebuilds it when pages do not add up, and may
// shrink the file. Returns false only when a file does not open; damage throws.
bool IndexFile::open(const std::filesystem::path& pages, const std::filesystem::path& directory,
                     bool readOnly, bool trustFreeChain) {
    m_readOnly = readOnly;
    const auto mode = readOnly ? BlockFile::Mode::ReadOnly : BlockFile::Mode::ReadWrite;
    if (!m_pages.open(pages, mode) || !m_directoryFile.open(directory, mode)) {
        close();
        return false;
    }
    m_pageNumber = -1;
    loadDirectory();
    if (!readOnly && !trustFreeChain) {
        // The stored chain and counts were written at the last clean close:
        // a split since then may have taken a listed page, and the counts
        // can still add up. The directory says which pages are in use.
        freePagesFromDirectory();
        writeFreePages();
    } else {
        loadFreePages();
    }
    if (!readOnly) {
        const std::int64_t pageCount = pageFileCount();
        // Pages 0 and 1, one page per directory entry and the free pages must make up the file: 10
        // pages with 3 free and 5 entries gives 7 against 5 + 2 = 7 and passes, while 4 free would
        // force a rebuild from the page contents.
        if (pageCount - freePageCount() != directorySize() + kFirstDataPage) {
            rebuildFreePages();
            writeFreePages();
        }
        if (freePageCount() >= kShrinkThreshold) shrink();
    }
    // Each data page once, for the counts that give ordinal positions.
    m_counts.clear();
    for (const DirectoryEntry& e : m_directory) {
        const unsigned char* page = loadPage(e.page);
        const int count = countOf(page);
        // Only the single entry of an empty index, with record -1, may point at an empty page; any
        // other empty data page is corruption.
        if (count == 0 && !(m_directory.size() == 1 && e.firstRecord == -1)) corrupted();
        m_counts.push_back(count);
    }
    return true;
}

// Opens both files for writing and writes an empty index into them; returns false when either does
// not open.
bool IndexFile::recreate(const std::filesystem::path& pages,
                         const std::filesystem::path& directory) {
    close();
    m_readOnly = false;
    if (!m_pages.open(pages, BlockFile::Mode::ReadWrite) ||
        !m_directoryFile.open(directory, BlockFile::Mode::ReadWrite)) {
        close();
        return false;
    }
    reset();
    return true;
}

// Writes a pending free chain before syncing both files; a closed or read-only index does nothing.
void IndexFile::flush() {
    if (!m_pages.isOpen() || m_readOnly) return;
    if (m_freePagesChanged) writeFreePages();
    if (!m_pages.sync() || !m_directoryFile.sync()) corrupted();
}

// Saves a changed free chain, then drops all in-memory state so that a later open starts from the
// files.
void IndexFile::close() {
    if (m_pages.isOpen() && !m_readOnly && m_freePagesChanged) writeFreePages();
    m_pages.close();
    m_directoryFile.close();
    m_directory.clear();
    m_counts.clear();
    m_freePages.clear();
    forgetPages();
}

void IndexFile::loadDirectory() {
    m_directory.clear();
    const std::int64_t size = m_directoryFile.size();
    if (size < 0) corrupted();
    if (m_keyed) {
        unsigned char head[4];
        if (!m_directoryFile.readExact(0, head, 4)) corrupted();
        const std::int32_t n = util::getI32LE(head);
        // Rounds up: n = 450 gives 3 blocks holding 200, 200 and 50 entries.
        const std::int64_t blocks = (static_cast<std::int64_t>(n) + kDirectoryEntriesPerBlock - 1) /
                                    kDirectoryEntriesPerBlock;
        if (n < 1) corrupted();
        // The entries must lie in the file before anything is allocated for them.
        const std::int64_t inLast = n - (blocks - 1) * kDirectoryEntriesPerBlock;
        // For n = 450 the file must reach 3 * 4096 + 50 * 20 = 13288 bytes: the header block, two
        // full blocks and the used part of the last.
        if (size < blocks * kDirectoryBlockSize + inLast * kKeyedDirectoryEntrySize) corrupted();
        std::vector<unsigned char> block(kDirectoryBlockSize);
        m_directory.reserve(static_cast<std::size_t>(n));
        for (std::int64_t b = 0; b < blocks; ++b) {
            const auto inBlock = static_cast<int>(std::min<std::int64_t>(
                kDirectoryEntriesPerBlock, n - b * kDirectoryEntriesPerBlock));
            const std::size_t bytes = static_cast<std::size_t>(inBlock) * kKeyedDirectoryEntrySize;
            if (!m_directoryFile.readExact((1 + b) * kDirectoryBlockSize, block.data(), bytes))
                corrupted();
            for (int i = 0; i < inBlock; ++i) {
                const unsigned char* p = block.data() + i * kKeyedDirectoryEntrySize;
                DirectoryEntry e;
                e.page = util::getI32LE(p);
                e.firstRecord = util::getI32LE(p + 4);
                std::memcpy(e.key.data(), p + 8, kKeyPrefixSize);
                m_directory.push_back(e);
            }
        }
    } else {
        // The early directory has no count: each whole 8-byte entry in the file is one, and
        // trailing bytes are ignored.
        const std::int64_t n = size / kEarlyDirectoryEntrySize;
        if (n < 1) corrupted();
        std::vector<unsigned char> all(static_cast<std::size_t>(n * kEarlyDirectoryEntrySize));
        if (!m_directoryFile.readExact(0, all.data(), all.size())) corrupted();
        for (std::int64_t i = 0; i < n; ++i) {
            DirectoryEntry e;
            e.page = util::getI32LE(all.data() + i * kEarlyDirectoryEntrySize);
            e.firstRecord = util::getI32LE(all.data() + i * kEarlyDirectoryEntrySize + 4);
            m_directory.push_back(e);
        }
    }
    // Each listed page must be a data page inside the file and appear only once; otherwise the
    // index is corrupt.
    const std::int64_t pageCount = pageFileCount();
    std::set<std::int32_t> seen;
    for (const DirectoryEntry& e : m_directory)
        if (e.page < kFirstDataPage || e.page >= pageCount || !seen.insert(e.page).second)
            corrupted();
}

// Rewrites entries from place to the end and cuts the file to the new length; entries before place
// must already be on disk. Keyed: the count header is rewritten, then whole blocks from the one
// holding place, so place 450 rewrites from entry 400.
void IndexFile::writeDirectoryFrom(int place) {
    const auto n = static_cast<int>(m_directory.size());
    if (m_keyed) {
        unsigned char head[4];
        util::putU32LE(head, static_cast<std::uint32_t>(n));
        if (!m_directoryFile.write(0, head, 4)) corrupted();
        const int blocks = (n + kDirectoryEntriesPerBlock - 1) / kDirectoryEntriesPerBlock;
        std::vector<unsigned char> block(kDirectoryBlockSize);
        for (int b = place / kDirectoryEntriesPerBlock; b < blocks; ++b) {
            // Zeroed per block so the unused tail of the last block is written as zeros.
            std::fill(block.begin(), block.end(), 0);
            const int firstEntry = b * kDirectoryEntriesPerBlock;
            const int inBlock = std::min(kDirectoryEntriesPerBlock, n - firstEntry);
            for (int i = 0; i < inBlock; ++i) {
                const DirectoryEntry& e = m_directory[firstEntry + i];
                unsigned char* p = block.data() + i * kKeyedDirectoryEntrySize;
                util::putU32LE(p, static_cast<std::uint32_t>(e.page));
                util::putU32LE(p + 4, static_cast<std::uint32_t>(e.firstRecord));
                std::memcpy(p + 8, e.key.data(), kKeyPrefixSize);
            }
            if (!m_directoryFile.write(static_cast<std::int64_t>(1 + b) * kDirectoryBlockSize,
                                       block.data(), block.size()))
                corrupted();
        }
        // Cuts off blocks beyond the last used one, for example after entries were removed.
        if (!m_directoryFile.truncate(static_cast<std::int64_t>(1 + blocks) * kDirectoryBlockSize))
            corrupted();
    } else {
        // Writes n - place entries from byte place * 8; when place equals n nothing is written,
        // but the file is still cut.
        std::vector<unsigned char> bytes(static_cast<std::size_t>(n - place) *
                                         kEarlyDirectoryEntrySize);
        for (int i = place; i < n; ++i) {
            unsigned char* p =
                bytes.data() + static_cast<std::size_t>(i - place) * kEarlyDirectoryEntrySize;
            util::putU32LE(p, static_cast<std::uint32_t>(m_directory[i].page));
            util::putU32LE(p + 4, static_cast<std::uint32_t>(m_directory[i].firstRecord));
        }
        if (!bytes.empty() &&
            !m_directoryFile.write(static_cast<std::int64_t>(place) * kEarlyDirectoryEntrySize,
                                   bytes.data(), bytes.size()))
            corrupted();
        if (!m_directoryFile.truncate(static_cast<std::int64_t>(n) * kEarlyDirectoryEntrySize))
            corrupted();
    }
}

// Follows the chain from the page 0 header, stopping at the stored count or at a link outside the
// data pages (such as -1). A short or broken chain gives a shorter list, not an error; only a page
// met twice is corruption.
void IndexFile::loadFreePages() {
    m_freePages.clear();
    unsigned char head[8];
    if (!m_pages.readExact(0, head, 8)) corrupted();
    const std::int32_t count = util::getI32LE(head);
    std::int32_t page = util::getI32LE(head + 4);
    const std::int64_t pageCount = pageFileCount();
    std::set<std::int32_t> listed;
    unsigned char link[8];
    while (static_cast<std::int32_t>(m_freePages.size()) < count && page >= kFirstDataPage &&
           page < pageCount) {
        if (!listed.insert(page).second) corrupted();  // a page twice in the chain
        m_freePages.push_back(page);
        if (!m_pages.readExact(static_cast<std::int64_t>(page) * pageSize(), link, 8)) corrupted();
        // The link to the next free page is the int32 at +4 of this page.
        page = util::getI32LE(link + 4);
    }
}

// Reads the count of each data page the directory does not list and takes the page as free when
// the count is 0; an unlisted page that still has entries goes on neither list.
void IndexFile::rebuildFreePages() {
    // Pages the directory lists are in use even when empty (the page of an
    // empty index), so they never become free here.
    std::set<std::int32_t> used;
    for (const DirectoryEntry& e : m_directory)
        used.insert(e.page);
    m_freePages.clear();
    const std::int64_t pageCount = pageFileCount();
    unsigned char head[4];
    for (std::int64_t p = kFirstDataPage; p < pageCount; ++p) {
        if (used.count(static_cast<std::int32_t>(p))) continue;
        if (!m_pages.readExact(p * pageSize(), head, 4)) corrupted();
        if (util::getI32LE(head) == 0) m_freePages.push_back(static_cast<std::int32_t>(p));
    }
}

// Unlike rebuildFreePages, takes every unlisted data page as free without reading it.
void IndexFile::freePagesFromDirectory() {
    std::set<std::int32_t> used;
    for (const DirectoryEntry& e : m_directory)
        used.insert(e.page);
    m_freePages.clear();
    const std::int64_t pageCount = pageFileCount();
    for (std::int64_t p = kFirstDataPage; p < pageCount; ++p)
        if (!used.count(static_cast<std::int32_t>(p)))
            m_freePages.push_back(static_cast<std::int32_t>(p));
}

// Sorted, so the chain runs in rising order: free pages 7, 3, 5 are written as head 3, then 3 to
// 5, 5 to 7 and 7 to -1, with count 3 in page 0. Each free page is zeroed apart from its link.
void IndexFile::writeFreePages() {
    std::sort(m_freePages.begin(), m_freePages.end());
    std::vector<unsigned char> page(static_cast<std::size_t>(pageSize()), 0);
    for (std::size_t i = 0; i < m_freePages.size(); ++i) {
        std::fill(page.begin(), page.end(), 0);
        util::putU32LE(page.data() + 4, static_cast<std::uint32_t>(
                                            i + 1 < m_freePages.size() ? m_freePages[i + 1] : -1));
        writePage(m_freePages[i], page.data());
    }
    unsigned char head[8];
    util::putU32LE(head, static_cast<std::uint32_t>(m_freePages.size()));
    util::putU32LE(head + 4,
                   static_cast<std::uint32_t>(m_freePages.empty() ? -1 : m_freePages.front()));
    if (!m_pages.write(0, head, 8)) corrupted();
    // Page 0 was written past writePage, so m_page no longer matches it if it held page 0.
    if (m_pageNumber == 0) m_pageNumber = -1;
    m_freePagesChanged = false;
}

// Moves data pages at or past the target length into low free pages, then cuts the file. Example:
// 20 pages, 8 free, 10 entries gives limit 12 + 4 = 16, and the data pages among 16 to 19 move
// below 16. Does nothing unless more than four pages are free and the accounting holds.
void IndexFile::shrink() {
    rebuildFreePages();
    const std::int64_t pageCount = pageFileCount();
    if (freePageCount() <= kFreePagesKeptAtShrink ||
        pageCount - freePageCount() != directorySize() + kFirstDataPage)
        return;
    const std::int64_t limit = pageCount - freePageCount() + kFreePagesKeptAtShrink;
    std::sort(m_freePages.begin(), m_freePages.end());
    std::vector<unsigned char> buffer(m_page.size());
    bool moved = false;
    for (std::size_t d = 0; d < m_directory.size(); ++d) {
        if (m_directory[d].page < limit) continue;
        // The list is sorted, so the front is the lowest free page; one at or past limit means the
        // free pages do not fit the counts.
        const std::int32_t target = m_freePages.front();
        if (target >= limit) corrupted();
        m_freePages.erase(m_freePages.begin());
        if (!m_pages.readExact(static_cast<std::int64_t>(m_directory[d].page) * pageSize(),
                               buffer.data(), buffer.size()))
            corrupted();
        writePage(target, buffer.data());
        m_directory[d].page = target;
        moved = true;
    }
    // Free pages at or past limit disappear with the truncation.
    m_freePages.erase(std::remove_if(m_freePages.begin(), m_freePages.end(),
                                     [&](std::int32_t p) { return p >= limit; }),
                      m_freePages.end());
    // The directory changes only when a page moved; the free chain is written after the cut so it
    // lists only pages below limit.
    if (moved) writeDirectoryFrom(0);
    if (!m_pages.truncate(limit * pageSize())) corrupted();
    forgetPages();
    writeFreePages();
}

// Takes the front of the free list. When the list is empty it first appends four zeroed pages
// chained to each other, so a 12-page file grows to 16 and returns page 12. The chain on disk is
// only marked changed, to be written later by writeFreePages.
std::int32_t IndexFile::takeFreePage() {
    if (m_freePages.empty()) {
        const std::int64_t first = pageFileCount();
        std::vector<unsigned char> page(static_cast<std::size_t>(pageSize()), 0);
        for (int k = 0; k < kFreePagesAdded; ++k) {
            std::fill(page.begin(), page.end(), 0);
            util::putU32LE(page.data() + 4, static_cast<std::uint32_t>(
                                                k + 1 < kFreePagesAdded ? first + k + 1 : -1));
            writePage(static_cast<std::int32_t>(first + k), page.data());
            m_freePages.push_back(static_cast<std::int32_t>(first + k));
        }
    }
    const std::int32_t page = m_freePages.front();
    m_freePages.erase(m_freePages.begin());
    m_freePagesChanged = true;
    return page;
}

// Writes an empty index: page 0 with count 0 and head -1, page 1, and page 2 as an empty page; it
// then cuts the file to three pages and writes a directory of one default entry.
void IndexFile::reset() {
    std::vector<unsigned char> page(static_cast<std::size_t>(pageSize()), 0);
    util::putU32LE(page.data() + 4, static_cast<std::uint32_t>(-1));
    // Page 1 of index 0 keeps the counters; they are rewritten by the table.
    std::vector<unsigned char> page1(page.size());
    // For index 0 the existing page 1 is kept when it can be read, so the table counters survive;
    // otherwise page 1 gets the same empty bytes.
    if (m_index != 0 || !m_pages.readExact(pageSize(), page1.data(), page1.size())) page1 = page;
    writePage(0, page.data());
    writePage(1, page1.data());
    writePage(2, page.data());
    if (!m_pages.truncate(3LL * pageSize())) corrupted();
    forgetPages();
    m_directory.assign(1, DirectoryEntry{});
    m_counts.assign(1, 0);
    m_freePages.clear();
    m_freePagesChanged = false;  // page 0 says none
    m_broken = false;
    writeDirectoryFrom(0);
}

void IndexFile::rebuild(const std::vector<std::int32_t>& records, const ContentsOf& at) {
    // Sorts positions rather than record numbers, so at(i) keeps meaning the contents of
    // records[i]; the prefix callback maps each sorted place back through order.
    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // std::sort is not stable, so records whose keys compare equal end up in an unspecified order.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return compareRecords(m_schema, m_index, at(a), at(b)) < 0;
    });
    std::vector<std::int32_t> sorted(records.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        sorted[i] = records[order[i]];
    fill(sorted, [&](std::size_t i, unsigned char* prefix) {
        buildKeyPrefix(m_schema, m_index, at(order[i]), prefix);
    });
}

// Writes records, which must already be in key order, from page 2 on as full pages with the
// remainder on the last; each page gets one directory entry. Example: 600 keyed records fill 3
// pages of 250, 250 and 100.
void IndexFile::fill(const std::vector<std::int32_t>& records, const PrefixOf& prefixOf) {
    reset();
    // An empty list leaves the empty index that reset wrote.
    if (records.empty()) return;
    const int perPage = maxEntries();
    const std::size_t pageCount = (records.size() + perPage - 1) / perPage;
    m_directory.clear();
    m_counts.clear();
    m_directory.reserve(pageCount);
    m_counts.reserve(pageCount);
    // Pages are written in runs, so the file is written in few large calls.
    constexpr std::size_t kPagesPerWrite = 64;
    const auto size = static_cast<std::size_t>(pageSize());
    std::vector<unsigned char> run(std::min(kPagesPerWrite, pageCount) * size);
    std::size_t next = 0;
    for (std::size_t first = 0; first < pageCount; first += kPagesPerWrite) {
        const std::size_t pages = std::min(kPagesPerWrite, pageCount - first);
        std::fill(run.begin(), run.end(), 0);
        for (std::size_t k = 0; k < pages; ++k) {
            unsigned char* page = run.data() + k * size;
            const int count = static_cast<int>(std::min<std::size_t>(perPage, records.size() - next));
            util::putU32LE(page, static_cast<std::uint32_t>(count));
            DirectoryEntry e;
            e.page = static_cast<std::int32_t>(kFirstDataPage + first + k);
            e.firstRecord = records[next];
            for (int i = 0; i < count; ++i, ++next) {
                util::putU32LE(page + 4 + 4 * i, static_cast<std::uint32_t>(records[next]));
                if (m_keyed) prefixOf(next, page + kPrefixArea + kKeyPrefixSize * i);
            }
            if (m_keyed) std::memcpy(e.key.data(), page + kPrefixArea, kKeyPrefixSize);
            m_directory.push_back(e);
            m_counts.push_back(count);
        }
        if (!m_pages.write(static_cast<std::int64_t>(kFirstDataPage + first) * pageSize(),
                           run.data(), pages * size))
            corrupted();
    }
    // The pages were written straight to the file, past any cached copies.
    forgetPages();
    writeDirectoryFrom(0);
}

// Reads the counters straight from page 1 of the file, past the page cache.
TableCounters IndexFile::readCounters() {
    unsigned char bytes[12];
    if (!m_pages.readExact(pageSize(), bytes, 12)) corrupted();
    return {util::getI32LE(bytes), util::getI32LE(bytes + 4), util::getI32LE(bytes + 8)};
}

// Written directly, so m_page is marked stale when it held page 1.
void IndexFile::writeCounters(const TableCounters& c) {
    unsigned char bytes[12];
    util::putU32LE(bytes, static_cast<std::uint32_t>(c.freeRecordCount));
    util::putU32LE(bytes + 4, static_cast<std::uint32_t>(c.firstFreeRecord));
    util::putU32LE(bytes + 8, static_cast<std::uint32_t>(c.nextAutoInc));
    if (!m_pages.write(pageSize(), bytes, 12)) corrupted();
    if (m_pageNumber == 1) m_pageNumber = -1;
}

// Synced immediately, unlike page writes, which reach the disk at flush.
void IndexFile::setWriterMark(bool on) {
    unsigned char bytes[4];
    util::putU32LE(bytes, on ? kWriterMark : 0);
    if (!m_pages.write(pageSize() + kWriterMarkOffset, bytes, 4) || !m_pages.sync()) corrupted();
    if (m_pageNumber == 1) m_pageNumber = -1;
}

// Reads the mark from a file that need not be open as an index, at the schema's page size; false
// when the file does not open or is too short.
bool IndexFile::writerMarkIn(const std::filesystem::path& pages, const TableSchema& schema) {
    BlockFile file;
    if (!file.open(pages, BlockFile::Mode::ReadOnly)) return false;
    const int size = schema.keyedLayout() ? kKeyedPageSize : kEarlyPageSize;
    unsigned char bytes[4];
    return file.readExact(size + kWriterMarkOffset, bytes, 4) && util::getU32LE(bytes) == kWriterMark;
}

// Opens the file only for this write and syncs it; false when it does not open, is shorter than
// two pages or the write fails.
bool IndexFile::setWriterMarkIn(const std::filesystem::path& pages, const TableSchema& schema,
                                bool on) {
    BlockFile file;
    if (!file.open(pages, BlockFile::Mode::ReadWrite)) return false;
    const int size = schema.keyedLayout() ? kKeyedPageSize : kEarlyPageSize;
    // Only into an existing page 1: a file too short for it is damage the
    // open reports.
    if (file.size() < 2LL * size) return false;
    unsigned char bytes[4];
    util::putU32LE(bytes, on ? kWriterMark : 0);
    return file.write(size + kWriterMarkOffset, bytes, 4) && file.sync();
}

// Adds up the per-page counts kept in memory; no page is read.
std::int64_t IndexFile::entryCount() const {
    return std::accumulate(m_counts.begin(), m_counts.end(), std::int64_t{0});
}

// In the keyed layout the 12-byte prefix settles most comparisons without reading a record; only a
// tie on the prefix, or no prefix in the early layout, reads the stored record through reader.
int IndexFile::compareWithEntry(const unsigned char* contents, const unsigned char* prefix,
                                std::int32_t record, const RecordReader& reader) const {
    if (m_keyed && prefix) {
        if (int c = compareWithPrefix(m_schema, m_index, contents, prefix)) return c;
    }
    const unsigned char* stored = reader(record);
    return compareRecords(m_schema, m_index, contents, stored);
}

// Two binary searches: over the directory's first keys for the last page whose first key is not
// above contents, then over that page's entries. position gets the equal entry or the place to
// insert at, which is one past the last entry when contents is above them all.
bool IndexFile::search(const unsigned char* contents, const RecordReader& reader,
                       IndexPosition& position) {
    try {
        int place = 0;
        bool found = false;
        const int n = directorySize();
        // With a single page, or an empty index whose first record is -1, the page search starts
        // at place 0.
        if (n > 1 && m_directory[0].firstRecord != -1) {
            int lo = 0;
            int hi = n - 1;
            while (lo < hi) {
                // Rounded up so that lo = probe always narrows the range: lo 3 and hi 4 probe 4.
                int probe = (lo + hi + 1) / 2;
                if (m_keyed) {
                    // Prefer a probe at a block boundary, whose entry is at hand.
                    const int boundary = (probe + kDirectoryEntriesPerBlock / 2) /
                                         kDirectoryEntriesPerBlock * kDirectoryEntriesPerBlock;
                    if (boundary > lo && boundary < hi) probe = boundary;
                }
                const DirectoryEntry& e = m_directory[probe];
                const int c = compareWithEntry(contents, e.key.data(), e.firstRecord, reader);
                if (c == 0) {
                    lo = probe;
                    found = true;
                    break;
                }
                // Below the page's first key, contents belongs on an earlier page; otherwise on
                // this page or a later one.
                if (c < 0)
                    hi = probe - 1;
                else
                    lo = probe;
            }
            place = lo;
        }
        const unsigned char* page = loadPage(m_directory[place].page);
        const int count = countOf(page);
        // Places are 1-based; without a match lo ends as the insertion place, so a key above all 5
        // entries gives 6.
        int lo = 1;
        int hi = count;
        int at = -1;
        while (lo <= hi) {
            const int probe = (lo + hi) / 2;
            page =
                loadPage(m_directory[place].page);  // a record read may not disturb it, but be sure
            const std::int32_t record = entryRecord(page, probe - 1);
            std::array<unsigned char, kKeyPrefixSize> prefix{};
            if (m_keyed) std::memcpy(prefix.data(), entryPrefix(page, probe - 1), kKeyPrefixSize);
            const int c =
                compareWithEntry(contents, m_keyed ? prefix.data() : nullptr, record, reader);
            if (c == 0) {
                found = true;
                at = probe;
                break;
            }
            if (c < 0)
                hi = probe - 1;
            else
                lo = probe + 1;
        }
        position = {place, at > 0 ? at : lo};
        return found;
    } catch (const RecordFileError&) {
        throw TableError(kTableCorrupted);
    } catch (const TableError& e) {
        if (std::string_view(e.what()) == kInternalTableError) throw;
        throw TableError(kTableCorrupted);
    }
}

// On an entry means the page exists and place lies in 1 to its count; the insertion place count +
// 1 does not qualify.
bool IndexFile::atEntry(const IndexPosition& p) const {
    return p.directoryPlace >= 0 && p.directoryPlace < directorySize() && p.place >= 1 &&
           p.place <= m_counts[p.directoryPlace];
}

std::int32_t IndexFile::recordAt(const IndexPosition& p) {
    if (!atEntry(p)) corrupted();
    return entryRecord(loadPage(m_directory[p.directoryPlace].page), p.place - 1);
}

// Accepts places up to count + 1, inserts through insertAt, and on failure restores the page, its
// directory entry and any split before rethrowing; the index is marked broken only if that restore
// fails too.
IndexPosition IndexFile::insert(const IndexPosition& p, std::int32_t record,
                                const unsigned char* prefix) {
    if (p.directoryPlace < 0 || p.directoryPlace >= directorySize() || p.place < 1 ||
        p.place > m_counts[p.directoryPlace] + 1)
        corrupted();
    const int d = p.directoryPlace;
    const std::int32_t pageNumber = m_directory[d].page;
    const int oldCount = countOf(loadPage(pageNumber));
    // A split needs a free page: take it before anything changes, so that a
    // page file that cannot grow (a full disk) fails the insert cleanly.
    const std::int32_t newPage = oldCount + 1 > maxEntries() ? takeFreePage() : -1;
    const DirectoryEntry oldEntry = m_directory[d];
    const unsigned char* current = loadPage(pageNumber);
    // A copy, because later loads may reuse the buffer the pointer refers to.
    const std::vector<unsigned char> oldPage(current, current + m_page.size());
    try {
        return insertAt(p, record, prefix, newPage);
    } catch (const TableEngineError&) {
        // Put the index back as it was: the page, its directory entry and,
        // after a split, the new page's entry; the new page is free again.
        try {
            if (newPage >= 0) {
                if (d + 1 < directorySize() && m_directory[d + 1].page == newPage) {
                    m_directory.erase(m_directory.begin() + d + 1);
                    m_counts.erase(m_counts.begin() + d + 1);
                }
                // The taken page returns to the front of the list, where takeFreePage looks first.
                m_freePages.insert(m_freePages.begin(), newPage);
            }
            m_directory[d] = oldEntry;
            m_counts[d] = oldCount;
            writePage(pageNumber, oldPage.data());
            writeDirectoryFrom(d);
        } catch (const TableEngineError&) {
            m_broken = true;
        }
        throw;
    }
}

// Builds the new page in m_work: opens a gap at index i in the record numbers and, when keyed, in
// the prefixes, then writes the page back or splits it when it overflows.
IndexPosition IndexFile::insertAt(const IndexPosition& p, std::int32_t record,
                                  const unsigned char* prefix, std::int32_t newPage) {
    const int d = p.directoryPlace;
    DirectoryEntry& entry = m_directory[d];
    unsigned char* page = loadPage(entry.page);
    const std::int32_t pageNumber = entry.page;
    int count = countOf(page);
    const int i = p.place - 1;
    const int recordsEnd = m_keyed ? kPrefixArea : pageSize();
    // Room for one more entry than a page holds: the split takes it away at once.
    std::vector<unsigned char>& work = m_work;
    // Early layout: 4 + 4 * 8 = 36 bytes, more than its 32-byte page, so the extra entry fits
    // before the split.
    work.assign(std::max<std::size_t>(m_page.size(), 4 + 4 * (maxEntries() + 1)), 0);
    std::memcpy(work.data(), page, m_page.size());
    auto recordSlot = [&](int k) { return work.data() + 4 + 4 * k; };
    auto prefixSlot = [&](int k) { return work.data() + kPrefixArea + kKeyPrefixSize * k; };
    // Shifts entries i to count - 1 up by one; when i equals count, as when appending, nothing
    // moves.
    std::memmove(recordSlot(i + 1), recordSlot(i), static_cast<std::size_t>(count - i) * 4);
    util::putU32LE(recordSlot(i), static_cast<std::uint32_t>(record));
    if (m_keyed) {
        std::memmove(prefixSlot(i + 1), prefixSlot(i),
                     static_cast<std::size_t>(count - i) * kKeyPrefixSize);
        std::memcpy(prefixSlot(i), prefix, kKeyPrefixSize);
    }
    ++count;
    // A new first entry changes the page's key in the directory.
    if (i == 0) {
        entry.firstRecord = record;
        if (m_keyed) std::memcpy(entry.key.data(), prefix, kKeyPrefixSize);
    }

    if (count <= maxEntries()) {
        util::putU32LE(work.data(), static_cast<std::uint32_t>(count));
        writePage(pageNumber, work.data());
        m_counts[d] = count;
        if (i == 0) writeDirectoryFrom(d);
        return p;
    }

    // Split: the first half stays, the rest moves to a new page after it.
    const int keep = m_keyed ? kKeyedSplitKeep : kEarlySplitKeep;
    // Keyed: 251 entries keep 125 and move 126; early: 8 keep 4 and move 4.
    const int moved = count - keep;
    // insert takes the page beforehand; without one the split cannot go on and reports corruption.
    if (newPage < 0) corrupted();
    std::vector<unsigned char> second(m_page.size(), 0);
    util::putU32LE(second.data(), static_cast<std::uint32_t>(moved));
    std::memcpy(second.data() + 4, recordSlot(keep), static_cast<std::size_t>(moved) * 4);
    if (m_keyed)
        std::memcpy(second.data() + kPrefixArea, prefixSlot(keep),
                    static_cast<std::size_t>(moved) * kKeyPrefixSize);
    util::putU32LE(work.data(), static_cast<std::uint32_t>(keep));
    // Bytes past the kept entries are not interpreted; clear them anyway.
    std::memset(recordSlot(keep), 0, static_cast<std::size_t>(recordsEnd - 4 - 4 * keep));
    if (m_keyed)
        std::memset(prefixSlot(keep), 0,
                    static_cast<std::size_t>(m_page.size() - kPrefixArea - kKeyPrefixSize * keep));
    writePage(pageNumber, work.data());
    writePage(newPage, second.data());
    DirectoryEntry added;
    added.page = newPage;
    added.firstRecord = util::getI32LE(second.data() + 4);
    if (m_keyed) std::memcpy(added.key.data(), second.data() + kPrefixArea, kKeyPrefixSize);
    m_directory.insert(m_directory.begin() + d + 1, added);
    m_counts[d] = keep;
    m_counts.insert(m_counts.begin() + d + 1, moved);
    // Rewrites from d when the old page's first key changed, otherwise from the new entry at d +
    // 1.
    writeDirectoryFrom(i == 0 ? d : d + 1);
    // Keyed example: i = 200 lands on the new page at place 200 - 125 + 1 = 76.
    return i < keep ? IndexPosition{d, i + 1} : IndexPosition{d + 1, i - keep + 1};
}

// Removes the entry at p. A page left empty is written with count 0 and -1 record slots; unless it
// is the only page, it leaves the directory and goes on the free list.
void IndexFile::remove(const IndexPosition& p) {
    if (!atEntry(p)) corrupted();
    const int d = p.directoryPlace;
    DirectoryEntry& entry = m_directory[d];
    unsigned char* page = loadPage(entry.page);
    const std::int32_t pageNumber = entry.page;
    int count = countOf(page) - 1;
    const int i = p.place - 1;
    if (count == 0) {
        std::vector<unsigned char> emptied(m_page.size(), 0);
        for (int k = 0; k < maxEntries(); ++k)
            util::putU32LE(emptied.data() + 4 + 4 * k, static_cast<std::uint32_t>(-1));
        writePage(pageNumber, emptied.data());
        if (directorySize() == 1) {
            // The last entry of the index: keep the directory of an empty index.
            entry.firstRecord = -1;
            entry.key.fill(0);
            m_counts[d] = 0;
        } else {
            m_directory.erase(m_directory.begin() + d);
            m_counts.erase(m_counts.begin() + d);
            m_freePages.push_back(pageNumber);
            m_freePagesChanged = true;
        }
        // Rewriting from d also shortens the directory file when an entry was erased.
        writeDirectoryFrom(d);
        return;
    }
    std::vector<unsigned char>& work = m_work;
    work.assign(page, page + m_page.size());
    unsigned char* records = work.data() + 4;
    // Shifts the entries after i down by one over the removed one.
    std::memmove(records + 4 * i, records + 4 * (i + 1), static_cast<std::size_t>(count - i) * 4);
    if (m_keyed) {
        unsigned char* prefixes = work.data() + kPrefixArea;
        std::memmove(prefixes + kKeyPrefixSize * i, prefixes + kKeyPrefixSize * (i + 1),
                     static_cast<std::size_t>(count - i) * kKeyPrefixSize);
    }
    util::putU32LE(work.data(), static_cast<std::uint32_t>(count));
    writePage(pageNumber, work.data());
    m_counts[d] = count;
    // The page's first entry changed, so its directory key does too.
    if (i == 0) {
        entry.firstRecord = util::getI32LE(work.data() + 4);
        if (m_keyed) std::memcpy(entry.key.data(), work.data() + kPrefixArea, kKeyPrefixSize);
        writeDirectoryFrom(d);
    }
}

// Only the record number changes; the stored prefix and the directory key stay as they were.
void IndexFile::replaceRecord(const IndexPosition& p, std::int32_t record) {
    if (!atEntry(p)) corrupted();
    DirectoryEntry& entry = m_directory[p.directoryPlace];
    unsigned char* page = loadPage(entry.page);
    std::vector<unsigned char>& work = m_work;
    work.assign(page, page + m_page.size());
    util::putU32LE(work.data() + 4 + 4 * (p.place - 1), static_cast<std::uint32_t>(record));
    writePage(entry.page, work.data());
    if (p.place == 1) {
        entry.firstRecord = record;
        writeDirectoryFrom(p.directoryPlace);
    }
}

bool IndexFile::first(IndexPosition& p) const {
    // False for an empty index, whose only page has count 0.
    if (m_counts.empty() || m_counts[0] == 0) return false;
    p = {0, 1};
    return true;
}

bool IndexFile::last(IndexPosition& p) const {
    if (m_counts.empty() || m_counts.back() == 0) return false;
    p = {directorySize() - 1, m_counts.back()};
    return true;
}

// Steps within the page, then to place 1 of the next page; false after the last entry. p's page
// must exist.
bool IndexFile::next(IndexPosition& p) const {
    if (p.place < m_counts[p.directoryPlace]) {
        ++p.place;
        return true;
    }
    if (p.directoryPlace + 1 < directorySize()) {
        p = {p.directoryPlace + 1, 1};
        return true;
    }
    return false;
}

bool IndexFile::prior(IndexPosition& p) const {
    if (p.place > 1) {
        // The min pulls an insertion place past the end back to the last entry: count 5 and place
        // 6 give 5.
        p.place = std::min(p.place - 1, m_counts[p.directoryPlace]);
        return true;
    }
    if (p.directoryPlace > 0) {
        p = {p.directoryPlace - 1, m_counts[p.directoryPlace - 1]};
        return true;
    }
    return false;
}

// Turns the place past a page's last entry into place 1 of the next page; on the last page it
// stays past the end.
void IndexFile::normalize(IndexPosition& p) const {
    if (p.place > m_counts[p.directoryPlace] && p.directoryPlace + 1 < directorySize())
        p = {p.directoryPlace + 1, 1};
}

// 0-based rank over all pages: with counts 250 and 125, position {1, 3} gives 250 + 2 = 252.
std::int64_t IndexFile::ordinal(const IndexPosition& p) const {
    std::int64_t before = 0;
    for (int d = 0; d < p.directoryPlace; ++d)
        before += m_counts[d];
    return before + p.place - 1;
}

// Inverse of ordinal: 252 with counts 250 and 125 gives {1, 3}; false for a negative ordinal or
// one past the last entry.
bool IndexFile::positionOfOrdinal(std::int64_t ordinal, IndexPosition& p) const {
    if (ordinal < 0) return false;
    for (int d = 0; d < directorySize(); ++d) {
        if (ordinal < m_counts[d]) {
            p = {d, static_cast<int>(ordinal) + 1};
            return true;
        }
        ordinal -= m_counts[d];
    }
    return false;
}

// Visits every entry in key order; the prefix passed is a copy valid only during the call, and
// null in the early layout.
void IndexFile::forEachEntry(
    const std::function<void(std::int32_t, const unsigned char*)>& visit) {
    std::array<unsigned char, kKeyPrefixSize> prefix{};
    for (const DirectoryEntry& e : m_directory) {
        const int count = countOf(loadPage(e.page));
        for (int i = 0; i < count; ++i) {
            // The visitor may read records, but not pages: copy first.
            const unsigned char* page = loadPage(e.page);
            const std::int32_t record = entryRecord(page, i);
            if (m_keyed) std::memcpy(prefix.data(), entryPrefix(page, i), kKeyPrefixSize);
            visit(record, m_keyed ? prefix.data() : nullptr);
        }
    }
}

// Checks each directory entry's first record and, when keyed, its prefix against the first entry
// of its page; an empty page must carry record -1.
bool IndexFile::directoryMatchesPages() {
    for (const DirectoryEntry& e : m_directory) {
        const unsigned char* page = loadPage(e.page);
        if (countOf(page) == 0) {
            if (e.firstRecord != -1) return false;
            continue;
        }
        if (e.firstRecord != entryRecord(page, 0)) return false;
        if (m_keyed && std::memcmp(e.key.data(), entryPrefix(page, 0), kKeyPrefixSize) != 0)
            return false;
    }
    return true;
}

}  // namespace norvale::tables
