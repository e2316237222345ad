// Blob file layout (little-endian int32 throughout). The file is divided
// into blocks of B bytes; block k starts at byte k * B and is named by that
// offset.
//
// Block 0, the file header:
//   0   B, the block size (never changed)
//   4   offset of the first free block, -1 for none
//   8   B - 8 bytes not interpreted (zero after the file is emptied)
//
// Every other block: a 24-byte block header, then B - 24 data bytes.
//   offset  used block                          free block
//   0       next block of the blob, -1 last     -1
//   4       previous block, -1 first            -1
//   8       data bytes used (B - 24 but last)   -1
//   12      owning record (first block), -1     -1
//   16      total length of the blob            next free block, -1 last
//   20      field number of the owning field    -1
// The data bytes after the used ones of a blob's last block are zero. The
// free blocks form a chain in ascending offset order.

#include "tables/blob_file.h"

#include "tables/errors.h"
#include "util/bytes.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

namespace norvale::tables {

namespace {

constexpr int kBlockHeaderSize = 24;
constexpr int kNext = 0;
constexpr int kPrevious = 4;
constexpr int kUsed = 8;
constexpr int kOwner = 12;
constexpr int kTotal = 16;
constexpr int kFreeLink = 16;
constexpr int kField = 20;
constexpr int kFirstFree = 4;  // in block 0

constexpr std::size_t kGrowth = 5;
constexpr std::size_t kCompactAbove = 10;
constexpr std::size_t kFreeAfterCompaction = 5;
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();

[[noreturn]] void fail() {
    throw BlobError(kBlobAccessError);
}

}  // namespace

struct BlobFile::BlockHeader {
    std::int32_t next = -1;
    std::int32_t previous = -1;
    std::int32_t used = -1;
    std::int32_t owner = -1;
    std::int32_t total = -1;  // the free link in a free block
    std::int32_t field = -1;

    static BlockHeader parse(const unsigned char* p) {
        return {util::getI32LE(p + kNext),  util::getI32LE(p + kPrevious),
                util::getI32LE(p + kUsed),  util::getI32LE(p + kOwner),
                util::getI32LE(p + kTotal), util::getI32LE(p + kField)};
    }
    void store(unsigned char* p) const {
        const auto put = [p](int at, std::int32_t v) {
            util::putU32LE(p + at, static_cast<std::uint32_t>(v));
        };
        put(kNext, next);
        put(kPrevious, previous);
        put(kUsed, used);
        put(kOwner, owner);
        put(kTotal, total);
        put(kField, field);
    }
};

struct BlobFile::Chain {
    std::vector<std::int32_t> blocks;
    BlockHeader first;
};

BlobFile::~BlobFile() {
    close(false);
}

bool BlobFile::open(const std::filesystem::path& path, bool readOnly) {
    close(false);
    if (!m_file.open(path, readOnly ? BlockFile::Mode::ReadOnly : BlockFile::Mode::ReadWrite))
        return false;
    m_readOnly = readOnly;
    // A writer reads blobs ahead when they are read in the order they were
    // written (a walk in key order of a table filled in that order).
    if (!readOnly) m_file.setReadAhead(4 * 1024 * 1024);
    try {
        load();
    } catch (...) {
        close(false);
        throw;
    }
    return true;
}

void BlobFile::load() {
    const std::int64_t size = m_file.size();
    unsigned char head[8];
    if (size < 8 || !m_file.readExact(0, head, sizeof head)) fail();
    const std::int32_t blockSize = util::getI32LE(head);
    if (blockSize <= kBlockHeaderSize || blockSize > size) fail();
    m_blockSize = blockSize;
    // Blocks past the last offset an int32 can name are out of reach.
    m_blockCount = std::min(size / blockSize, kMaxOffset / blockSize + 1);
    m_block.assign(static_cast<std::size_t>(blockSize), 0);

    // The chain ends at -1, or early at a link that is not a free block. A
    // clean close leaves at most 10 free blocks, but a writer that died after
    // freeing a large blob, or a compaction that failed, leaves more: they are
    // taken as they are and compacted at the next close, so that such a file
    // still opens. A block met twice is a loop.
    std::vector<std::int32_t> listed;
    std::set<std::int32_t> seen;
    bool endedCleanly = true;
    for (std::int32_t link = util::getI32LE(head + kFirstFree); link != -1;) {
        if (!isBlock(link)) {
            endedCleanly = false;
            break;
        }
        const BlockHeader header = readBlockHeader(link);
        if (header.used >= 0) {
            endedCleanly = false;
            break;
        }
        if (!seen.insert(link).second) fail();
        listed.push_back(link);
        link = header.total;
    }
    const bool ascending = std::is_sorted(listed.begin(), listed.end());
    m_free = std::move(seen);
    if (m_readOnly) return;

    // An interrupted growth may leave part of a block behind; no blob can use it.
    if (size % blockSize != 0 && m_blockCount == size / blockSize) {
        if (!m_file.truncate(m_blockCount * blockSize)) fail();
    }
    if (!endedCleanly || !ascending) writeFreeChain();
    if (m_free.size() < kGrowth) grow();
}

void BlobFile::close(bool compact, const BlobMoved& moved) {
    if (!m_file.isOpen()) return;
    if (compact && !m_readOnly && m_free.size() > kCompactAbove) {
        try {
            this->compact(moved);
        } catch (...) {
            // Closing goes on; the file stays sound, only larger.
        }
    }
    if (!m_readOnly) m_file.sync();
    m_file.close();
    m_free.clear();
    m_blockSize = 0;
    m_blockCount = 0;
    m_block.clear();
}

void BlobFile::requireOpen() const {
    if (!m_file.isOpen()) fail();
}

void BlobFile::requireWritable() const {
    if (!m_file.isOpen() || m_readOnly) fail();
}

bool BlobFile::isBlock(std::int64_t offset) const {
    return offset >= m_blockSize && offset % m_blockSize == 0 &&
           offset / m_blockSize < m_blockCount;
}

BlobFile::BlockHeader BlobFile::readBlockHeader(std::int64_t offset) const {
    unsigned char bytes[kBlockHeaderSize];
    if (!m_file.readExact(offset, bytes, sizeof bytes)) fail();
    return BlockHeader::parse(bytes);
}

void BlobFile::readBlock(std::int64_t offset) {
    if (!m_file.readExact(offset, m_block.data(), m_block.size())) fail();
}

void BlobFile::writeBytes(std::int64_t offset, const void* data, std::size_t size) {
    if (!m_file.write(offset, data, size)) fail();
}

void BlobFile::writeI32(std::int64_t offset, std::int32_t value) {
    unsigned char bytes[4];
    util::putU32LE(bytes, static_cast<std::uint32_t>(value));
    writeBytes(offset, bytes, sizeof bytes);
}

void BlobFile::writeUsedBlock(std::int64_t offset, const BlockHeader& header,
                              std::string_view data) {
    std::fill(m_block.begin(), m_block.end(), 0);
    header.store(m_block.data());
    std::memcpy(m_block.data() + kBlockHeaderSize, data.data(), data.size());
    writeBytes(offset, m_block.data(), m_block.size());
}

void BlobFile::writeFreeBlock(std::int64_t offset, std::int32_t link) {
    BlockHeader header;
    header.total = link;
    unsigned char bytes[kBlockHeaderSize];
    header.store(bytes);
    writeBytes(offset, bytes, sizeof bytes);
}

void BlobFile::writeFirstFree() {
    writeI32(kFirstFree, m_free.empty() ? -1 : *m_free.begin());
}

void BlobFile::writeFreeChain() {
    for (auto it = m_free.begin(); it != m_free.end(); ++it) {
        const auto following = std::next(it);
        writeFreeBlock(*it, following == m_free.end() ? -1 : *following);
    }
    writeFirstFree();
}

void BlobFile::grow() {
    requireWritable();
    const std::int64_t first = m_blockCount * m_blockSize;
    const auto count = static_cast<std::int64_t>(kGrowth);
    if (first + (count - 1) * m_blockSize > kMaxOffset) fail();
    std::vector<unsigned char> area(static_cast<std::size_t>(count * m_blockSize), 0);
    for (std::int64_t i = 0; i < count; ++i) {
        BlockHeader header;
        header.total =
            i + 1 < count ? static_cast<std::int32_t>(first + (i + 1) * m_blockSize) : -1;
        header.store(area.data() + i * m_blockSize);
    }
    if (!m_file.write(first, area.data(), area.size())) {
        // Part of the new blocks may have been written before the disk was
        // full: cut them off, so that the file ends at its last whole block.
        m_file.truncate(first);
        fail();
    }
    m_blockCount += count;
    const auto firstNew = static_cast<std::int32_t>(first);
    if (m_free.empty())
        writeI32(kFirstFree, firstNew);
    else
        writeI32(static_cast<std::int64_t>(*m_free.rbegin()) + kFreeLink, firstNew);
    for (std::int64_t i = 0; i < count; ++i)
        if (!m_free.insert(static_cast<std::int32_t>(first + i * m_blockSize)).second) fail();
}

BlobFile::BlockHeader BlobFile::firstBlock(std::int32_t number) const {
    requireOpen();
    if (!isBlock(number) || m_free.contains(number)) fail();
    const BlockHeader header = readBlockHeader(number);
    const std::int64_t capacity = (m_blockCount - 1) * dataBytes();
    if (header.previous != -1 || header.owner < 0 || header.total < 1 || header.total > capacity ||
        header.used < 1 || header.used > dataBytes() || header.used > header.total)
        fail();
    return header;
}

BlobFile::Chain BlobFile::walk(std::int32_t number, std::string* content) {
    Chain chain;
    chain.first = firstBlock(number);
    const std::int64_t total = chain.first.total;
    if (content) {
        content->clear();
        content->reserve(static_cast<std::size_t>(total));  // within the file's size
    }
    std::int64_t held = 0;
    std::int32_t previous = -1;
    for (std::int32_t offset = number;;) {
        // Each block adds at least one byte, so `held` bounds the walk; the
        // block count bounds it as well.
        if (!isBlock(offset) || std::ssize(chain.blocks) >= m_blockCount ||
            (offset != number && m_free.contains(offset)))
            fail();
        BlockHeader header;
        if (content) {
            readBlock(offset);
            header = BlockHeader::parse(m_block.data());
        } else {
            header = readBlockHeader(offset);
        }
        const bool first = chain.blocks.empty();
        const bool last = header.next == -1;
        if (header.previous != previous || header.total != total ||
            header.field != chain.first.field || (!first && header.owner != -1) ||
            header.used < 1 || header.used > dataBytes() || (!last && header.used != dataBytes()))
            fail();
        held += header.used;
        if (held > total) fail();
        if (content)
            content->append(reinterpret_cast<const char*>(m_block.data()) + kBlockHeaderSize,
                            static_cast<std::size_t>(header.used));
        chain.blocks.push_back(offset);
        if (last) {
            if (held != total) fail();
            return chain;
        }
        previous = offset;
        offset = header.next;
    }
}

std::string BlobFile::read(std::int32_t number) {
    std::string content;
    walk(number, &content);
    return content;
}

BlobHeader BlobFile::readHeader(std::int32_t number) {
    const BlockHeader header = firstBlock(number);
    return {header.owner, header.total, header.field};
}

std::string BlobFile::readOwned(std::int32_t number, std::int32_t owner) {
    std::string content;
    if (walk(number, &content).first.owner != owner) fail();
    return content;
}

void BlobFile::reserve(std::size_t blocks) {
    // The growths that taking `blocks` blocks one by one would make (one
    // whenever fewer than 5 are free), made first: a file that cannot grow
    // then fails before any block is written. New blocks lie after every
    // listed one, so the blocks taken, and the file, are the same.
    std::size_t free = m_free.size();
    int growths = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
        if (free < kGrowth) {
            free += kGrowth;
            ++growths;
        }
        --free;
    }
    for (int g = 0; g < growths; ++g)
        grow();
}

std::int32_t BlobFile::writeChain(std::string_view content, std::int32_t total,
                                  std::int32_t previous, std::int32_t owner, int field) {
    const auto d = static_cast<std::size_t>(dataBytes());
    reserve((content.size() + d - 1) / d);
    std::int32_t offset = *m_free.begin();
    const std::int32_t first = offset;
    std::vector<std::int32_t> taken;
    try {
        for (std::size_t done = 0;;) {
            m_free.erase(m_free.begin());
            taken.push_back(offset);
            const std::size_t rest = content.size() - done;
            const std::size_t used = std::min(rest, d);
            std::int32_t next = -1;
            if (rest > d) {
                if (m_free.size() < kGrowth) grow();
                next = *m_free.begin();
            }
            writeUsedBlock(offset,
                           {next, previous, static_cast<std::int32_t>(used), owner, total, field},
                           content.substr(done, used));
            done += used;
            if (next == -1) break;
            owner = -1;
            previous = offset;
            offset = next;
        }
        writeFirstFree();
    } catch (const TableEngineError&) {
        // The blocks taken are free again, in memory and, as far as the
        // disk allows, on it.
        m_free.insert(taken.begin(), taken.end());
        try {
            writeFreeChain();
        } catch (const TableEngineError&) {
        }
        throw;
    }
    return first;
}

std::int32_t BlobFile::allocate(std::string_view content, std::int32_t owner, int field) {
    requireWritable();
    if (content.empty() || content.size() > static_cast<std::size_t>(kMaxOffset) || owner < 0)
        fail();
    return writeChain(content, static_cast<std::int32_t>(content.size()), -1, owner, field);
}

void BlobFile::rewrite(std::int32_t number, std::string_view content) {
    requireWritable();
    if (content.empty() || content.size() > static_cast<std::size_t>(kMaxOffset)) fail();
    const Chain old = walk(number, nullptr);
    const auto d = static_cast<std::size_t>(dataBytes());
    const auto total = static_cast<std::int32_t>(content.size());
    const std::size_t oldCount = old.blocks.size();
    const std::size_t newCount = (content.size() + d - 1) / d;
    const std::size_t kept = std::min(oldCount, newCount);
    // Room for the extension first: the old content stays whole when the
    // file cannot grow.
    if (newCount > oldCount) reserve(newCount - oldCount);
    for (std::size_t i = 0; i < kept; ++i) {
        const std::size_t used = std::min(d, content.size() - i * d);
        // A block that gets an extension after it is linked once that exists.
        const std::int32_t next = i + 1 < kept ? old.blocks[i + 1] : -1;
        const BlockHeader header{next,
                                 i == 0 ? -1 : old.blocks[i - 1],
                                 static_cast<std::int32_t>(used),
                                 i == 0 ? old.first.owner : -1,
                                 total,
                                 old.first.field};
        writeUsedBlock(old.blocks[i], header, content.substr(i * d, used));
    }
    const std::int32_t lastKept = old.blocks[kept - 1];
    if (newCount > oldCount) {
        const std::int32_t extension =
            writeChain(content.substr(kept * d), total, lastKept, -1, old.first.field);
        writeI32(static_cast<std::int64_t>(lastKept) + kNext, extension);
    } else if (newCount < oldCount) {
        release(old.blocks, kept);
    }
}

void BlobFile::release(const std::vector<std::int32_t>& blocks, std::size_t from) {
    for (std::size_t i = from; i < blocks.size(); ++i) {
        const std::int32_t block = blocks[i];
        const auto [it, inserted] = m_free.insert(block);
        if (!inserted) fail();
        const auto following = std::next(it);
        writeFreeBlock(block, following == m_free.end() ? -1 : *following);
        if (it == m_free.begin())
            writeI32(kFirstFree, block);
        else
            writeI32(static_cast<std::int64_t>(*std::prev(it)) + kFreeLink, block);
    }
}

void BlobFile::free(std::int32_t number) {
    requireWritable();
    release(walk(number, nullptr).blocks, 0);
}

void BlobFile::setOwner(std::int32_t number, std::int32_t record) {
    requireWritable();
    if (record < 0) fail();
    firstBlock(number);
    writeI32(static_cast<std::int64_t>(number) + kOwner, record);
}

void BlobFile::empty() {
    requireWritable();
    if (!m_file.truncate(m_blockSize)) fail();
    std::fill(m_block.begin(), m_block.end(), 0);
    util::putU32LE(m_block.data(), static_cast<std::uint32_t>(m_blockSize));
    util::putU32LE(m_block.data() + kFirstFree, static_cast<std::uint32_t>(-1));
    writeBytes(0, m_block.data(), m_block.size());
    m_blockCount = 1;
    m_free.clear();
}

void BlobFile::compact(const BlobMoved& moved) {
    requireWritable();
    const std::int64_t blockSize = m_blockSize;
    const std::int64_t size = m_file.size();
    if (size < 0 || size % blockSize != 0 || size / blockSize != m_blockCount) fail();
    const std::int64_t n = m_blockCount;

    // Blocks that are marked unused but missing from the chain (left by an
    // interrupted free) count as free.
    std::set<std::int32_t> listed = m_free;
    bool added = false;
    for (std::int64_t b = 1; b < n; ++b) {
        const auto offset = static_cast<std::int32_t>(b * blockSize);
        if (listed.contains(offset)) continue;
        const BlockHeader header = readBlockHeader(offset);
        if (header.next == -1 && header.previous == -1 && header.owner == -1) {
            listed.insert(offset);
            added = true;
        }
    }
    if (listed.size() <= kFreeAfterCompaction) {
        if (added) {
            m_free = std::move(listed);
            writeFreeChain();
        }
        return;
    }
    const std::int64_t target = n - static_cast<std::int64_t>(listed.size()) +
                                static_cast<std::int64_t>(kFreeAfterCompaction);
    const std::int64_t end = target * blockSize;

    // Every block to move must sit in a chain whose neighbours link back to
    // it, or patching those neighbours would damage other blocks.
    const auto linksTo = [&](std::int32_t link, int at, std::int64_t offset) {
        return isBlock(link) && !listed.contains(link) &&
               (at == kNext ? readBlockHeader(link).next : readBlockHeader(link).previous) ==
                   offset;
    };
    std::vector<std::int32_t> movers;
    for (std::int64_t b = target; b < n; ++b) {
        const auto offset = static_cast<std::int32_t>(b * blockSize);
        if (listed.contains(offset)) continue;
        const BlockHeader header = readBlockHeader(offset);
        if (header.next != -1 && !linksTo(header.next, kPrevious, offset)) fail();
        if (header.previous != -1 && !linksTo(header.previous, kNext, offset)) fail();
        if (header.owner != -1 && !moved) fail();
        movers.push_back(offset);
    }

    m_free = std::move(listed);
    if (added) writeFreeChain();
    for (const std::int32_t offset : movers) {
        readBlock(offset);
        const BlockHeader header = BlockHeader::parse(m_block.data());
        const std::int32_t q = *m_free.begin();
        if (q >= end) fail();
        m_free.erase(m_free.begin());
        writeFirstFree();
        writeBytes(q, m_block.data(), m_block.size());
        if (header.owner != -1) {
            try {
                moved(header.owner, header.field, offset, q);
            } catch (...) {
                // The blob stays where it was; q goes back to the chain's front.
                writeFreeBlock(q, m_free.empty() ? -1 : *m_free.begin());
                m_free.insert(q);
                writeFirstFree();
                throw;
            }
        }
        if (header.next != -1) writeI32(static_cast<std::int64_t>(header.next) + kPrevious, q);
        if (header.previous != -1) writeI32(static_cast<std::int64_t>(header.previous) + kNext, q);
        // Unlisted but marked unused: should the cut below not happen, a
        // later compaction takes it back.
        writeFreeBlock(offset, -1);
    }

    if (end <= kMaxOffset)
        m_free.erase(m_free.lower_bound(static_cast<std::int32_t>(end)), m_free.end());
    if (m_free.size() != kFreeAfterCompaction) fail();
    writeFreeChain();
    if (!m_file.truncate(end)) fail();
    m_blockCount = target;
}

}  // namespace norvale::tables
