// The blob file of a table (".blb"): the contents of the blob fields, each
// kept as a chain of fixed-size blocks and named by the offset of its first
// block, the blob number a record stores. The layout is described in
// blob_file.cpp.
//
// BlobFile owns its file and the list of free blocks; it is not copyable.
// Damage (a number that is not the first block of a blob, a chain that
// loops, leaves the file, runs into a free block or disagrees with its
// length), misuse (a write to a read-only file, empty content) and I/O
// failures throw BlobError with kBlobAccessError. Every walk is bounded by
// the file's block count and every buffer by the file's size. The free
// chain on disk is current after every call that returns. Not thread-safe.
#pragma once

#include "tables/block_file.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::tables {

inline constexpr const char* kBlobAccessError = "Internal error in blob access";

struct BlobHeader {
    std::int32_t owner = -1;  // the owning record
    std::int32_t length = 0;  // total content bytes
    int field = 0;            // the owning field's number
};

class BlobFile {
public:
    // Compaction moved the first block of the blob of `ownerRecord`'s field
    // `field` from `oldNumber` to `newNumber`: the record must now store
    // `newNumber`. A caller whose record does not hold `oldNumber` leaves it
    // alone (the block was a leftover no record refers to). May throw; the
    // compaction then stops with the file sound.
    using BlobMoved = std::function<void(std::int32_t ownerRecord, int field,
                                         std::int32_t oldNumber, std::int32_t newNumber)>;

    BlobFile() = default;
    ~BlobFile();  // closes without compaction
    BlobFile(const BlobFile&) = delete;
    BlobFile& operator=(const BlobFile&) = delete;

    // False when the file cannot be opened. Throws BlobError for a damaged
    // header or a loop in the free chain. A free chain of any length is
    // accepted (more than 10 free blocks are left by a writer that died or a
    // failed compaction). Read-write: a partial block at the end is cut off,
    // a free chain that is out of order or ends in a bad link is rewritten,
    // and the file grows by 5 blocks when fewer than 5 are free.
    bool open(const std::filesystem::path& path, bool readOnly);
    // With `compact`, a read-write file with more than 10 free blocks is
    // compacted first (see compact()). Never throws: a failed compaction
    // leaves the file uncompacted.
    // The file is synced before it is closed.
    void close(bool compact, const BlobMoved& moved = {});
    bool isOpen() const { return m_file.isOpen(); }
    bool readOnly() const { return m_readOnly; }
    int blockSize() const { return m_blockSize; }

    std::string read(std::int32_t number);
    BlobHeader readHeader(std::int32_t number);
    // Reads the blob of record `owner`; a blob owned by another record is damage.
    std::string readOwned(std::int32_t number, std::int32_t owner);

    // `content` must not be empty; `owner` is a record number (>= 0). A
    // file that cannot grow (a full disk) fails before any block is written.
    std::int32_t allocate(std::string_view content, std::int32_t owner, int field);
    // Replaces the content in place, adding or freeing blocks at the end of
    // the chain; the number stays.
    void rewrite(std::int32_t number, std::string_view content);
    void free(std::int32_t number);
    void setOwner(std::int32_t number, std::int32_t record);
    // Cuts the file to its header block; no block is free then.
    void empty();

    // Moves the used blocks at the end of the file into free blocks nearer
    // its start and cuts it so that 5 free blocks remain; does nothing with
    // 5 or fewer free. `moved` is told about every moved first block; without
    // it a compaction that would move one fails before changing anything.
    void compact(const BlobMoved& moved);

    // The free blocks in ascending order.
    std::vector<std::int32_t> freeBlocks() const { return {m_free.begin(), m_free.end()}; }

private:
    struct BlockHeader;
    struct Chain;

    void load();
    void requireOpen() const;
    void requireWritable() const;
    std::int64_t dataBytes() const { return m_blockSize - 24; }
    bool isBlock(std::int64_t offset) const;
    BlockHeader readBlockHeader(std::int64_t offset) const;
    void readBlock(std::int64_t offset);
    void writeBytes(std::int64_t offset, const void* data, std::size_t size);
    void writeI32(std::int64_t offset, std::int32_t value);
    void writeUsedBlock(std::int64_t offset, const BlockHeader& header, std::string_view data);
    void writeFreeBlock(std::int64_t offset, std::int32_t link);
    void writeFirstFree();
    void writeFreeChain();
    void grow();
    void reserve(std::size_t blocks);
    BlockHeader firstBlock(std::int32_t number) const;
    Chain walk(std::int32_t number, std::string* content);
    std::int32_t writeChain(std::string_view content, std::int32_t total, std::int32_t previous,
                            std::int32_t owner, int field);
    void release(const std::vector<std::int32_t>& blocks, std::size_t from);

    BlockFile m_file;
    bool m_readOnly = true;
    std::int32_t m_blockSize = 0;
    std::int64_t m_blockCount = 0;  // whole blocks, header included
    std::set<std::int32_t> m_free;
    std::vector<unsigned char> m_block;  // one block
};

}  // namespace norvale::tables
