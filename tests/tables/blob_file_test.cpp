/*
 * Exercises BlobFile, which stores byte strings of any length as chains of fixed-size blocks in
 * one file, checking both what its API returns and the raw bytes it leaves on disk. Helpers build
 * files by hand, such as a bare header block or deliberately broken links, and decode them with
 * the kNext to kField offsets, so each test can set what BlobFile reports against what the file
 * holds. The tests cover block layout and zero padding, growth by five blocks, rewriting in place,
 * freeing into an ascending free chain, owner checks, compaction at close with a callback for each
 * blob whose number changes, and refusal of damaged files and of misuse. A final randomised test
 * runs BlobFile against an in-memory model and then stores the numbers in table records for
 * checkTable.
 */
#include "tables/blob_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tables/errors.h"
#include "tables/field_value.h"
#include "tables/table.h"
#include "tables/table_check.h"
#include "tables/table_definition.h"
#include "util/bytes.h"

namespace norvale::tables {
namespace {

namespace fs = std::filesystem;

// Byte offsets of the int32 words at the start of every block; data starts at kHeader, so a block
// of size B holds B - 24 bytes, 488 for 512 and 40 for 64. In a free block kTotal links to the
// next free block, and the tests expect every other header word to read -1.
constexpr int kNext = 0;
constexpr int kPrevious = 4;
constexpr int kUsed = 8;
constexpr int kOwner = 12;
constexpr int kTotal = 16;
constexpr int kField = 20;
constexpr int kHeader = 24;

class TempDir {
public:
    // The directory name combines the process id with a counter, so two live instances in one
    // process get different paths.
    TempDir() {
        static int counter = 0;
        m_path = fs::temp_directory_path() /
                 ("norvale-blob-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        // Clears any leftover from an earlier run that used the same name, so each test starts
        // from an empty directory.
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    // Deletes the directory and every file the test wrote into it.
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

std::string fileBytes(const fs::path& path) {
    // Binary mode keeps zero bytes and line-end bytes exactly as stored.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFileBytes(const fs::path& path, const std::string& bytes) {
    // Truncation matters when a damaged copy is shorter than the file it replaces.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::int32_t i32(const std::string& bytes, std::int64_t at) {
    // Reads the little-endian int32 at byte offset at; there is no bounds check, so callers keep
    // at + 4 within bytes.
    return util::getI32LE(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}

void putI32(std::string& bytes, std::int64_t at, std::int32_t value) {
    // Writes the two's-complement bits, so -1 is stored as four 0xFF bytes, as BlobFile stores its
    // "none" links.
    util::putU32LE(reinterpret_cast<unsigned char*>(bytes.data()) + at,
                   static_cast<std::uint32_t>(value));
}

// A blob file as a new table has it: the header block alone.
fs::path emptyBlobFile(const TempDir& dir, int blockSize, const std::string& name = "t.blb") {
    // Word 0 holds the block size and word 4 the head of the free chain; -1 there means no free
    // block, and the rest of the block stays zero.
    std::string bytes(static_cast<std::size_t>(blockSize), '\0');
    putI32(bytes, 0, blockSize);
    putI32(bytes, 4, -1);
    const fs::path path = dir.path() / name;
    writeFileBytes(path, bytes);
    return path;
}

// Bytes of every value, zeros included, varying with `seed`.
std::string content(std::size_t size, std::size_t seed = 1) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 7 + seed * 13 + i / 3) % 256);
    return s;
}

// The blocks of the blob at `number` as the file links them (bounded).
std::vector<std::int32_t> storedChain(const std::string& bytes, std::int32_t number) {
    std::vector<std::int32_t> chain;
    const std::int32_t blockSize = i32(bytes, 0);
    // Follows kNext from the first block; the size bound stops a looped chain once it holds one
    // more entry than the file has blocks, so a cycle shows up as an over-long result instead of
    // hanging.
    for (std::int32_t at = number; at != -1 && chain.size() <= bytes.size() / blockSize;
         at = i32(bytes, at + kNext))
        chain.push_back(at);
    return chain;
}

// The free chain as the file stores it; a bad link ends it and is listed.
std::vector<std::int32_t> storedFreeChain(const std::string& bytes) {
    std::vector<std::int32_t> chain;
    const std::int64_t blockSize = i32(bytes, 0);
    const auto size = static_cast<std::int64_t>(bytes.size());
    // Starts at the free head in word 4 and follows kTotal, the link free blocks use. A link below
    // the first data block, misaligned, running past the end, or making the chain longer than the
    // file could hold is pushed before the loop stops, so comparing with freeBlocks() fails
    // visibly instead of reading out of range.
    for (std::int32_t at = i32(bytes, 4); at != -1; at = i32(bytes, at + kTotal)) {
        chain.push_back(at);
        if (at < blockSize || at % blockSize != 0 || at + blockSize > size ||
            std::ssize(chain) > size / blockSize)
            break;
    }
    return chain;
}

void expectFreeChainOnDisk(const BlobFile& file, const fs::path& path) {
    // Compares the chain on disk with freeBlocks() entry for entry and in order, then checks that
    // every listed block has -1 in each header word except kTotal. It is meant for files BlobFile
    // has written, since a read-only open can list a chain it never rewrote on disk.
    const std::string bytes = fileBytes(path);
    const std::vector<std::int32_t> listed = file.freeBlocks();
    EXPECT_EQ(storedFreeChain(bytes), listed);
    for (const std::int32_t block : listed)
        for (int at : {kNext, kPrevious, kUsed, kOwner, kField})
            EXPECT_EQ(i32(bytes, block + at), -1) << "free block " << block << " +" << at;
}

std::string blobErrorOf(const std::function<void()>& action) {
    // Returns the BlobError message, or "no error" when the action finishes; any other exception
    // type propagates and fails the test, which is why the compaction test below converts its
    // TableError first.
    try {
        action();
    } catch (const BlobError& e) {
        return e.what();
    }
    return "no error";
}

TEST(BlobFile, MissingFileDoesNotOpen) {
    TempDir dir;
    BlobFile f;
    // The second argument selects read-only; a missing path makes open return false in both modes,
    // while a damaged file throws BlobError instead.
    EXPECT_FALSE(f.open(dir.path() / "none.blb", true));
    EXPECT_FALSE(f.open(dir.path() / "none.blb", false));
    EXPECT_FALSE(f.isOpen());
}

TEST(BlobFile, ReadWriteOpenGrowsByFiveBlocksAndReadOnlyDoesNot) {
    TempDir dir;
    const fs::path path = emptyBlobFile(dir, 512);
    {
        BlobFile f;
        ASSERT_TRUE(f.open(path, true));
        EXPECT_EQ(f.blockSize(), 512);
        EXPECT_TRUE(f.freeBlocks().empty());
    }
    EXPECT_EQ(fileBytes(path).size(), 512u);

    BlobFile f;
    // Read-write: the file grows by five blocks at 512, 1024, 1536, 2048 and 2560, becoming 6 *
    // 512 bytes.
    ASSERT_TRUE(f.open(path, false));
    EXPECT_EQ(f.freeBlocks(), (std::vector<std::int32_t>{512, 1024, 1536, 2048, 2560}));
    const std::string bytes = fileBytes(path);
    EXPECT_EQ(bytes.size(), 6u * 512);
    EXPECT_EQ(i32(bytes, 0), 512);
    expectFreeChainOnDisk(f, path);
    // close(true) asks for compaction, but five free blocks are not more than ten, so nothing
    // moves.
    f.close(true);

    // Five free blocks are enough: a second open leaves the file alone.
    ASSERT_TRUE(f.open(path, false));
    EXPECT_EQ(f.freeBlocks().size(), 5u);
    EXPECT_EQ(fileBytes(path), bytes);
}

TEST(BlobFile, BlocksHoldTheLayoutAndZeroPadding) {
    struct Case {
        std::size_t size;
        std::vector<std::int32_t> used;  // per block
    };
    // Bytes used in each block at block size 512, whose capacity is 488: 489 spills one byte into
    // a second block, and 977 = 2 * 488 + 1 needs a third.
    const Case cases[] = {
        {1, {1}}, {488, {488}}, {489, {488, 1}}, {976, {488, 488}}, {977, {488, 488, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        TempDir dir;
        const fs::path path = emptyBlobFile(dir, 512);
        BlobFile f;
        ASSERT_TRUE(f.open(path, false));
        const std::string data = content(c.size);
        // The arguments after the data are the owner and the field number, read back through
        // readHeader below.
        const std::int32_t number = f.allocate(data, 7, 3);
        EXPECT_EQ(number, 512);  // the front free block
        EXPECT_EQ(f.read(number), data);
        const BlobHeader header = f.readHeader(number);
        EXPECT_EQ(header.owner, 7);
        EXPECT_EQ(header.length, static_cast<std::int32_t>(c.size));
        EXPECT_EQ(header.field, 3);

        const std::string bytes = fileBytes(path);
        const std::vector<std::int32_t> chain = storedChain(bytes, number);
        ASSERT_EQ(chain.size(), c.used.size());
        std::size_t done = 0;
        for (std::size_t i = 0; i < chain.size(); ++i) {
            const std::int32_t at = chain[i];
            // Free blocks are taken from the front in ascending order, so a file that had only the
            // header gives the chain 512, 1024, 1536.
            EXPECT_EQ(at, 512 * static_cast<std::int32_t>(i + 1));
            EXPECT_EQ(i32(bytes, at + kNext), i + 1 < chain.size() ? chain[i + 1] : -1);
            EXPECT_EQ(i32(bytes, at + kPrevious), i == 0 ? -1 : chain[i - 1]);
            EXPECT_EQ(i32(bytes, at + kUsed), c.used[i]);
            // Only the first block carries the owner; kTotal and kField repeat in every block of
            // the chain.
            EXPECT_EQ(i32(bytes, at + kOwner), i == 0 ? 7 : -1);
            EXPECT_EQ(i32(bytes, at + kTotal), static_cast<std::int32_t>(c.size));
            EXPECT_EQ(i32(bytes, at + kField), 3);
            const auto used = static_cast<std::size_t>(c.used[i]);
            EXPECT_EQ(bytes.substr(at + kHeader, used), data.substr(done, used));
            // The unused tail of each block must be zero bytes, not leftover data.
            EXPECT_EQ(bytes.substr(at + kHeader + used, 488 - used), std::string(488 - used, '\0'));
            done += used;
        }
        expectFreeChainOnDisk(f, path);
    }
}

TEST(BlobFile, AllocationGrowsFirstWhenFewerThanFiveAreFree) {
    TempDir dir;
    const fs::path path = emptyBlobFile(dir, 64);
    BlobFile f;
    ASSERT_TRUE(f.open(path, false));
    // Taking 64 leaves four free blocks. The next allocation sees fewer than five, grows the file
    // by five first (nine free, 128 to 640), then takes 128, leaving the eight listed and a file
    // of the header plus ten blocks.
    EXPECT_EQ(f.allocate("a", 0, 1), 64);
    EXPECT_EQ(f.freeBlocks().size(), 4u);
    EXPECT_EQ(f.allocate("b", 1, 1), 128);
    EXPECT_EQ(f.freeBlocks(), (std::vector<std::int32_t>{192, 256, 320, 384, 448, 512, 576, 640}));
    EXPECT_EQ(fileBytes(path).size(), 11u * 64);
    expectFreeChainOnDisk(f, path);

    // A long blob grows the file on its way and stays one chain.
    const std::string data = content(40 * 12 + 3);
    const std::int32_t number = f.allocate(data, 2, 1);
    EXPECT_EQ(number, 192);
    EXPECT_EQ(f.read(number), data);
    EXPECT_EQ(storedChain(fileBytes(path), number).size(), 13u);
    EXPECT_GE(f.freeBlocks().size(), 5u);
    expectFreeChainOnDisk(f, path);
}

TEST(BlobFile, RewriteKeepsTheNumberAndFreesOrAddsBlocksAtTheEnd) {
    TempDir dir;
    const fs::path path = emptyBlobFile(dir, 512);
    BlobFile f;
    ASSERT_TRUE(f.open(path, false));
    const std::int32_t other = f.allocate(content(10, 9), 1, 2);
    // 1200 bytes at 488 per block fill 488 + 488 + 224, three blocks; the number stays the same
    // through every rewrite, so its owner never needs updating.
    const std::int32_t number = f.allocate(content(1200), 4, 2);
    const std::vector<std::int32_t> three = storedChain(fileBytes(path), number);
    ASSERT_EQ(three.size(), 3u);

    // 3 blocks to 1: the last two become free.
    std::vector<std::int32_t> freeBefore = f.freeBlocks();
    // Shrinking to 100 bytes keeps the first block, writes 100 into both kUsed and kTotal,
    // zero-pads the other 388 bytes and returns blocks two and three to the free chain, which
    // stays sorted.
    f.rewrite(number, content(100, 2));
    EXPECT_EQ(f.read(number), content(100, 2));
    std::string bytes = fileBytes(path);
    EXPECT_EQ(storedChain(bytes, number), std::vector<std::int32_t>{number});
    EXPECT_EQ(i32(bytes, number + kUsed), 100);
    EXPECT_EQ(i32(bytes, number + kTotal), 100);
    EXPECT_EQ(i32(bytes, number + kOwner), 4);
    EXPECT_EQ(bytes.substr(number + kHeader + 100, 388), std::string(388, '\0'));
    freeBefore.push_back(three[1]);
    freeBefore.push_back(three[2]);
    std::sort(freeBefore.begin(), freeBefore.end());
    EXPECT_EQ(f.freeBlocks(), freeBefore);
    expectFreeChainOnDisk(f, path);

    // Back to 3, then 3 to 5: the two new blocks come from the front of the
    // free list and are linked after the third.
    f.rewrite(number, content(1200, 3));
    const std::vector<std::int32_t> again = storedChain(fileBytes(path), number);
    ASSERT_EQ(again.size(), 3u);
    const std::vector<std::int32_t> front = f.freeBlocks();
    // 2400 bytes need 4 * 488 + 448, five blocks; the two extra ones are the first two entries of
    // the free list before the rewrite.
    f.rewrite(number, content(2400, 4));
    EXPECT_EQ(f.read(number), content(2400, 4));
    bytes = fileBytes(path);
    const std::vector<std::int32_t> five = storedChain(bytes, number);
    const std::vector<std::int32_t> wantFive{again[0], again[1], again[2], front[0], front[1]};
    EXPECT_EQ(five, wantFive);
    EXPECT_EQ(i32(bytes, front[0] + kPrevious), again[2]);
    EXPECT_EQ(i32(bytes, front[0] + kOwner), -1);
    for (const std::int32_t at : five)
        EXPECT_EQ(i32(bytes, at + kTotal), 2400);
    // 2400 - 1952 = 448 bytes sit in the fifth block.
    EXPECT_EQ(i32(bytes, front[1] + kUsed), 2400 - 4 * 488);
    EXPECT_EQ(f.readHeader(number).owner, 4);
    // The blob allocated first is unaffected by the neighbouring blob growing and shrinking.
    EXPECT_EQ(f.read(other), content(10, 9));
    expectFreeChainOnDisk(f, path);
}

TEST(BlobFile, ContentsWithZeroBytesRoundTrip) {
    // Zero bytes inside the data must never end it early: each case is written by allocate and by
    // rewriting one blob whose size goes up and down from case to case, and the stored length must
    // equal the full string size.
    const std::string cases[] = {
        std::string(1, '\0'),
        std::string(488, '\0'),
        std::string(489, '\0'),
        content(256 * 5),
        content(700) + std::string(300, '\0'),
        std::string("\0a\0b\0", 5),
    };
    TempDir dir;
    const fs::path path = emptyBlobFile(dir, 512);
    BlobFile f;
    ASSERT_TRUE(f.open(path, false));
    std::int32_t rewritten = f.allocate("x", 0, 1);
    for (const std::string& c : cases) {
        const std::int32_t number = f.allocate(c, 1, 1);
        EXPECT_EQ(f.read(number), c);
        f.rewrite(rewritten, c);
        EXPECT_EQ(f.read(rewritten), c);
        EXPECT_EQ(f.readHeader(rewritten).length, static_cast<std::int32_t>(c.size()));
    }
}

TEST(BlobFile, FreeingKeepsTheChainAscending) {
    TempDir dir;
    const fs::path path = emptyBlobFile(dir, 64);
    BlobFile f;
    ASSERT_TRUE(f.open(path, false));
    std::vector<std::int32_t> numbers;
    // Sizes 30 + 37 * i run from 30 to 289 bytes, one to eight 40-byte blocks, so freeing releases
    // chains of several lengths.
    for (int i = 0; i < 8; ++i)
        numbers.push_back(f.allocate(content(30 + 37 * i, i), i, 1));
    // Frees in scattered order; after each free every block of the released chain must be in the
    // sorted list, the disk chain must match it, and reading or freeing the stale number must be
    // refused.
    for (const std::size_t i : {3u, 0u, 7u, 5u, 1u}) {
        const std::vector<std::int32_t> blocks = storedChain(fileBytes(path), numbers[i]);
        f.free(numbers[i]);
        const std::vector<std::int32_t> listed = f.freeBlocks();
        for (const std::int32_t b : blocks)
            EXPECT_TRUE(std::binary_search(listed.begin(), listed.end(), b)) << b;
        expectFreeChainOnDisk(f, path);
        EXPECT_EQ(blobErrorOf([&] { f.read(numbers[i]); }), kBlobAccessError);
        EXPECT_EQ(blobErrorOf([&] { f.free(numbers[i]); }), kBlobAccessError);  // twice
    }
    // The blobs that were never freed still hold their own content.
    for (const std::size_t i : {2u, 4u, 6u})
        EXPECT_EQ(f.read(numbers[i]), content(30 + 37 * i, i));
}

TEST(BlobFile, OwnersAreSetAndChecked) {
    TempDir dir;
    const fs::path path = emptyBlobFile(dir, 64);
    BlobFile f;
    ASSERT_TRUE(f.open(path, false));
    const std::int32_t number = f.allocate(content(100), 3, 2);
    // setOwner rewrites the first block's owner, after which readOwned succeeds only for the new
    // owner.
    f.setOwner(number, 9);
    EXPECT_EQ(f.readHeader(number).owner, 9);
    EXPECT_EQ(f.readOwned(number, 9), content(100));
    EXPECT_EQ(blobErrorOf([&] { f.readOwned(number, 3); }), kBlobAccessError);
    // Only a first block has an owner.
    const std::int32_t second = i32(fileBytes(path), number + kNext);
    EXPECT_EQ(blobErrorOf([&] { f.setOwner(second, 1); }), kBlobAccessError);
}

TEST(BlobFile, EmptyCutsToTheHeaderBlock) {
    TempDir dir;
    const fs::path path = emptyBlobFile(dir, 128);
    const std::string pristine = fileBytes(path);
    BlobFile f;
    ASSERT_TRUE(f.open(path, false));
    const std::int32_t number = f.allocate(content(1000), 0, 1);
    // empty() cuts the file back to its header block with no free chain, byte for byte as it was
    // created; the next allocation grows it again and hands out 128, the first data block.
    f.empty();
    EXPECT_EQ(fileBytes(path), pristine);
    EXPECT_TRUE(f.freeBlocks().empty());
    EXPECT_EQ(blobErrorOf([&] { f.read(number); }), kBlobAccessError);
    EXPECT_EQ(f.allocate("again", 0, 1), 128);
    EXPECT_EQ(f.read(128), "again");
    expectFreeChainOnDisk(f, path);
}

TEST(BlobFile, MisuseIsRefused) {
    TempDir dir;
    const fs::path path = emptyBlobFile(dir, 64);
    std::int32_t number = 0;
    {
        BlobFile f;
        ASSERT_TRUE(f.open(path, false));
        number = f.allocate("abc", 0, 1);
        // Empty data, a negative owner and rewriting to empty data are refused even when the file
        // is open for writing.
        EXPECT_EQ(blobErrorOf([&] { f.allocate("", 0, 1); }), kBlobAccessError);
        EXPECT_EQ(blobErrorOf([&] { f.allocate("x", -1, 1); }), kBlobAccessError);
        EXPECT_EQ(blobErrorOf([&] { f.rewrite(number, ""); }), kBlobAccessError);
    }
    const std::string before = fileBytes(path);
    BlobFile f;
    ASSERT_TRUE(f.open(path, true));
    EXPECT_EQ(f.read(number), "abc");
    // Opened read-only, every writing call must throw BlobError; the byte comparison after close
    // shows none of them changed the file.
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"allocate", [&] { f.allocate("x", 0, 1); }},
        {"rewrite", [&] { f.rewrite(number, "x"); }},
        {"free", [&] { f.free(number); }},
        {"setOwner", [&] { f.setOwner(number, 1); }},
        {"empty", [&] { f.empty(); }},
        {"compact", [&] { f.compact([](std::int32_t, int, std::int32_t, std::int32_t) {}); }},
    };
    for (const auto& [name, write] : writes)
        EXPECT_EQ(blobErrorOf(write), kBlobAccessError) << name;
    // close(true) on a read-only file does not compact or write anything.
    f.close(true);
    EXPECT_EQ(fileBytes(path), before);
    // After close, even a read is refused.
    EXPECT_EQ(blobErrorOf([&] { f.read(number); }), kBlobAccessError);  // closed
}

// Blobs and their owners, for the compaction tests.
struct Stored {
    // The blob's current first block; compaction callbacks update it to the new place.
    std::int32_t number;
    // The bytes the blob should hold, compared after every move.
    std::string data;
};

// A file with `freeCount` free blocks above blobs, for the refusals below.
struct Spread {
    // Keyed by owner, which is the owner the blob was allocated with, so readOwned can check each
    // one.
    std::map<std::int32_t, Stored> blobs;  // by owner
    // The file as it stood after close(false), for comparing with later states.
    std::string bytes;
};

// Sixteen 1-block blobs at the start (owners 100 to 115, the first ones freed
// until `freeCount` blocks are free), then a 3-block blob (owner 1) and two
// 1-block blobs (owners 2 and 3), and 4 free blocks at the end. With more
// than 11 free, compaction moves the 3-block blob's last block and both
// 1-block blobs.
Spread spreadFile(const fs::path& path, std::size_t freeCount) {
    Spread s;
    BlobFile f;
    if (!f.open(path, false)) return s;
    std::vector<std::int32_t> low;
    for (int i = 0; i < 16; ++i)
        low.push_back(f.allocate(content(20, i), 100 + i, 1));
    // Owner 1's 90 bytes fill 40 + 40 + 10 in 64-byte blocks; these three use field 2, the sixteen
    // low blobs field 1.
    for (const auto& [owner, size] : {std::pair{1, 90}, std::pair{2, 20}, std::pair{3, 30}})
        s.blobs[owner] = {f.allocate(content(size, owner), owner, 2), content(size, owner)};
    std::size_t i = 0;
    // Frees low blobs from the front until freeCount blocks are free; the freed ones are left out
    // of blobs, and the survivors are recorded in the loop that follows.
    while (f.freeBlocks().size() < freeCount)
        f.free(low[i++]);
    for (; i < low.size(); ++i)
        s.blobs[100 + static_cast<std::int32_t>(i)] = {low[i], content(20, i)};
    // close(false) skips compaction, so the file keeps exactly the free blocks the test asked for.
    f.close(false);
    s.bytes = fileBytes(path);
    return s;
}

void expectBlobsIntact(const fs::path& path, const std::map<std::int32_t, Stored>& blobs) {
    // Reopens read-only and checks every blob through its owner, plus the free chain on disk.
    BlobFile f;
    ASSERT_TRUE(f.open(path, true));
    for (const auto& [owner, stored] : blobs)
        EXPECT_EQ(f.readOwned(stored.number, owner), stored.data) << owner;
    expectFreeChainOnDisk(f, path);
}

TEST(BlobFile, CloseCompactsTwelveFreeBlocksDownToFive) {
    TempDir dir;
    const fs::path path = emptyBlobFile(dir, 64);
    Spread s = spreadFile(path, 12);
    const auto blocks = static_cast<std::int64_t>(s.bytes.size() / 64);
    // With N blocks including the header, 12 free leave N - 13 in use, so target = 1 + (N - 13) +
    // 5 = N - 7 blocks, the size after compaction.
    const std::int64_t target = blocks - 12 + 5;  // header, blocks in use, 5 free

    std::vector<std::pair<std::int32_t, std::int32_t>> moves;
    {
        BlobFile f;
        ASSERT_TRUE(f.open(path, false));
        ASSERT_EQ(f.freeBlocks().size(), 12u);
        // Each callback reports a first block that moved; the test checks it against the tracked
        // number and follows it in s.blobs.
        f.close(true, [&](std::int32_t owner, int field, std::int32_t from, std::int32_t to) {
            ASSERT_TRUE(s.blobs.count(owner));
            EXPECT_EQ(s.blobs[owner].number, from);
            // Low blobs were allocated with field 1, the others with field 2.
            EXPECT_EQ(field, owner < 100 ? 2 : 1);
            s.blobs[owner].number = to;
            moves.emplace_back(from, to);
        });
    }
    EXPECT_FALSE(moves.empty());
    for (const auto& [from, to] : moves) {
        // Moves only go from the part that is cut off into the part that is kept.
        EXPECT_GE(from, target * 64);
        EXPECT_LT(to, target * 64);
    }
    const std::string bytes = fileBytes(path);
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), target * 64);

    BlobFile f;
    ASSERT_TRUE(f.open(path, true));
    EXPECT_EQ(f.freeBlocks().size(), 5u);
    std::int64_t chained = 0;
    for (const auto& [owner, stored] : s.blobs) {
        EXPECT_EQ(f.readOwned(stored.number, owner), stored.data) << owner;
        chained += std::ssize(storedChain(bytes, stored.number));
    }
    // Every block below the target except the header and the five free ones belongs to some blob's
    // chain.
    EXPECT_EQ(chained, target - 1 - 5);  // every other block belongs to a blob
    f.close(false);
    expectBlobsIntact(path, s.blobs);
}

TEST(BlobFile, CompactionNeedsMoreThanTenFree) {
    TempDir dir;
    const fs::path path = emptyBlobFile(dir, 64);
    // Ten free blocks do not trigger compaction: the callback is never called and the bytes stay
    // identical.
    const Spread s = spreadFile(path, 10);
    BlobFile f;
    ASSERT_TRUE(f.open(path, false));
    ASSERT_EQ(f.freeBlocks().size(), 10u);
    bool called = false;
    f.close(true, [&](std::int32_t, int, std::int32_t, std::int32_t) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(fileBytes(path), s.bytes);
}

TEST(BlobFile, CompactionThatCannotTellOwnersChangesNothing) {
    TempDir dir;
    const fs::path path = emptyBlobFile(dir, 64);
    const Spread s = spreadFile(path, 11);
    BlobFile f;
    ASSERT_TRUE(f.open(path, false));
    // With 11 free, compaction would move first blocks, but without a callback their new numbers
    // could not be reported, so the file stays as it was.
    f.close(true);  // first blocks would move, but nobody could be told
    EXPECT_EQ(fileBytes(path), s.bytes);
    expectBlobsIntact(path, s.blobs);
}

TEST(BlobFile, CompactionStopsSoundWhenTheOwnerCannotBeUpdated) {
    TempDir dir;
    const fs::path path = emptyBlobFile(dir, 64);
    Spread s = spreadFile(path, 12);
    {
        BlobFile f;
        ASSERT_TRUE(f.open(path, false));
        int calls = 0;
        const auto failSecond = [&](std::int32_t owner, int, std::int32_t from, std::int32_t to) {
            // The second call throws, after the first move has been reported and recorded; compact
            // lets the TableError through, and it is rethrown as BlobError only so blobErrorOf can
            // return its text.
            if (++calls == 2) throw TableError("record write failed");  // owner 3
            ASSERT_EQ(s.blobs[owner].number, from);
            s.blobs[owner].number = to;
        };
        EXPECT_EQ(blobErrorOf([&] {
                      try {
                          f.compact(failSecond);
                      } catch (const TableError&) {
                          throw BlobError("owner");
                      }
                  }),
                  "owner");
        EXPECT_EQ(calls, 2);
        expectFreeChainOnDisk(f, path);
    }
    // Every blob still reads at the number last reported, so the file was left sound at the point
    // of failure.
    expectBlobsIntact(path, s.blobs);

    // Two blocks were moved before the failure; their old places are left
    // marked unused, outside the chain, and a later compaction takes them back.
    {
        BlobFile f;
        ASSERT_TRUE(f.open(path, false));
        // The two abandoned places are not on the free chain, so only ten blocks are listed.
        EXPECT_EQ(f.freeBlocks().size(), 10u);
        f.compact([&](std::int32_t owner, int, std::int32_t from, std::int32_t to) {
            ASSERT_EQ(s.blobs[owner].number, from);
            s.blobs[owner].number = to;
        });
    }
    BlobFile f;
    ASSERT_TRUE(f.open(path, true));
    // The second compaction reclaims them as well and reaches five free blocks.
    EXPECT_EQ(f.freeBlocks().size(), 5u);
    f.close(false);
    expectBlobsIntact(path, s.blobs);
}

TEST(BlobFile, CompactionRefusesABlockWhoseNeighboursDoNotLinkBack) {
    TempDir dir;
    const fs::path path = emptyBlobFile(dir, 64);
    const Spread s = spreadFile(path, 12);
    // The 3-block blob's last block is moved; make its previous link name a
    // block that does not link to it.
    const std::vector<std::int32_t> chain = storedChain(s.bytes, s.blobs.at(1).number);
    ASSERT_EQ(chain.size(), 3u);
    std::string damaged = s.bytes;
    // The tail block of owner 1 that compaction would move now names owner 115's blob as its
    // previous block; compaction must notice that this block does not link back and move nothing,
    // leaving the damaged bytes as they are.
    putI32(damaged, chain[2] + kPrevious, s.blobs.at(115).number);
    writeFileBytes(path, damaged);
    BlobFile f;
    ASSERT_TRUE(f.open(path, false));
    bool called = false;
    f.close(true, [&](std::int32_t, int, std::int32_t, std::int32_t) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(fileBytes(path), damaged);
}

TEST(BlobFile, LongFreeChainsOpenAndAreCompactedAtClose) {
    TempDir dir;
    const fs::path path = emptyBlobFile(dir, 64);
    // Twenty free blocks, more than open or close leave behind, open in both modes with the count
    // unchanged, and a compacting close brings them down to five.
    Spread s = spreadFile(path, 20);  // as a writer that died would leave it
    {
        BlobFile f;
        ASSERT_TRUE(f.open(path, true));
        EXPECT_EQ(f.freeBlocks().size(), 20u);
    }
    {
        BlobFile f;
        ASSERT_TRUE(f.open(path, false));
        EXPECT_EQ(f.freeBlocks().size(), 20u);
        f.close(true, [&](std::int32_t owner, int, std::int32_t from, std::int32_t to) {
            ASSERT_EQ(s.blobs.at(owner).number, from);
            s.blobs.at(owner).number = to;
        });
    }
    BlobFile f;
    ASSERT_TRUE(f.open(path, true));
    EXPECT_EQ(f.freeBlocks().size(), 5u);
    f.close(false);
    expectBlobsIntact(path, s.blobs);
}

TEST(BlobFile, DamagedHeadersFailAtOpen) {
    // Builds a header plus count free blocks, each with -1 in every header word and kTotal linking
    // to the next; with loop the last block links back to 64, so two blocks form a cycle.
    const auto chainOf = [](int count, bool loop) {
        // count free blocks of 64 bytes, chained in order (or as a two-block loop)
        std::string bytes(static_cast<std::size_t>(64 * (count + 1)), '\0');
        putI32(bytes, 0, 64);
        putI32(bytes, 4, 64);
        for (int i = 1; i <= count; ++i) {
            for (int at = 0; at < kHeader; at += 4)
                putI32(bytes, 64 * i + at, -1);
            putI32(bytes, 64 * i + kTotal, i < count ? 64 * (i + 1) : (loop ? 64 : -1));
        }
        return bytes;
    };
    std::string empty(64, '\0');
    putI32(empty, 0, 64);
    // A free head of -1 means no free blocks.
    putI32(empty, 4, -1);
    const auto withBlockSize = [&](std::int32_t b) {
        std::string bytes = empty;
        putI32(bytes, 0, b);
        return bytes;
    };
    // Each case must make open throw BlobError and leave the object closed in both modes; block
    // size 24 equals the block header and is refused like 0, and 128 is larger than the 64-byte
    // file.
    const std::pair<const char*, std::string> cases[] = {
        {"empty file", ""},
        {"shorter than the header", empty.substr(0, 6)},
        {"block size 0", withBlockSize(0)},
        {"block size 24", withBlockSize(24)},
        {"negative block size", withBlockSize(-64)},
        {"block size beyond the file", withBlockSize(128)},
        {"block size 2^31 - 1", withBlockSize(std::numeric_limits<std::int32_t>::max())},
        {"free chain loop", chainOf(2, true)},
    };
    TempDir dir;
    const fs::path path = dir.path() / "d.blb";
    for (const auto& [name, bytes] : cases) {
        for (bool readOnly : {true, false}) {
            writeFileBytes(path, bytes);
            BlobFile f;
            EXPECT_EQ(blobErrorOf([&] { f.open(path, readOnly); }), kBlobAccessError) << name;
            EXPECT_FALSE(f.isOpen()) << name;
        }
    }
    // An 11-block chain with no loop opens, and being over ten it is compacted on close to the
    // header plus five free blocks.
    writeFileBytes(path, chainOf(11, false));
    BlobFile f;
    ASSERT_TRUE(f.open(path, false));
    EXPECT_EQ(f.freeBlocks().size(), 11u);
    f.close(true);
    EXPECT_EQ(fileBytes(path).size(), 6u * 64);
}

TEST(BlobFile, ReadWriteOpenMendsTheFreeChain) {
    TempDir dir;
    const fs::path path = emptyBlobFile(dir, 64);
    {
        BlobFile f;
        // Growth is not part of the expected lists, since read-only opens never grow the file.
        ASSERT_TRUE(f.open(path, false));  // 5 free: 64 .. 320
    }
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        std::vector<std::int32_t> wantFree;  // before any growth
    };
    // wantFree is what a read-only open reports: the chain up to the bad link, so a link into the
    // header or into a block marked used ends it there, and the descending chain comes back in
    // ascending order.
    const Case cases[] = {
        {"link outside the file",
         [](std::string& b) { putI32(b, 192 + kTotal, 999999); },
         {64, 128, 192}},
        {"link to the header block", [](std::string& b) { putI32(b, 128 + kTotal, 0); }, {64, 128}},
        {"link to a block in use",
         [](std::string& b) { putI32(b, 256 + kUsed, 5); },
         {64, 128, 192}},
        {"descending",
         [](std::string& b) {
             putI32(b, 4, 320);
             putI32(b, 320 + kTotal, 256);
             putI32(b, 256 + kTotal, 192);
             putI32(b, 192 + kTotal, 128);
             putI32(b, 128 + kTotal, 64);
             putI32(b, 64 + kTotal, -1);
         },
         {64, 128, 192, 256, 320}},
        {"partial block at the end",
         [](std::string& b) { b += std::string(10, 'x'); },
         {64, 128, 192, 256, 320}},
    };
    const std::string sound = fileBytes(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = sound;
        c.damage(bytes);
        writeFileBytes(path, bytes);
        {
            BlobFile f;
            ASSERT_TRUE(f.open(path, true));
            std::vector<std::int32_t> want = c.wantFree;
            EXPECT_EQ(f.freeBlocks(), want);
        }
        // A read-only open must leave even a damaged file untouched.
        EXPECT_EQ(fileBytes(path), bytes);  // read-only changes nothing
        BlobFile f;
        // A read-write open repairs the chain and tops it up to at least five free blocks.
        ASSERT_TRUE(f.open(path, false));
        EXPECT_GE(f.freeBlocks().size(), 5u);
        // After a read-write open the file holds only whole blocks, so the ten stray bytes no
        // longer leave a partial block at the end.
        EXPECT_EQ(fileBytes(path).size() % 64, 0u);
        expectFreeChainOnDisk(f, path);
        // The repaired file must take a 300-byte allocation of eight blocks and read it back.
        const std::int32_t number = f.allocate(content(300), 0, 1);
        EXPECT_EQ(f.read(number), content(300));
    }
}

// A sound file with a 3-block blob `a` (B = 64) and a 1-block blob `b`.
struct ChainFixture {
    // The file right after close(false), before any patch.
    std::string bytes;
    std::int32_t a = 0;
    std::int32_t b = 0;
    // The blocks of a: 100 bytes at 40 per block give 40, 40 and 20.
    std::vector<std::int32_t> chain;
    // Front of the free list after both allocations, used to aim a link at a free block.
    std::int32_t firstFree = 0;
};

ChainFixture chainFixture(const fs::path& path) {
    ChainFixture x;
    BlobFile f;
    if (!f.open(path, false)) return x;
    x.a = f.allocate(content(100), 5, 1);
    x.b = f.allocate(content(10), 6, 1);
    x.firstFree = f.freeBlocks().front();
    f.close(false);
    x.bytes = fileBytes(path);
    x.chain = storedChain(x.bytes, x.a);
    return x;
}

TEST(BlobFile, DamagedChainsFailBeforeAnythingIsWritten) {
    TempDir dir;
    const fs::path path = emptyBlobFile(dir, 64);
    const ChainFixture x = chainFixture(path);
    ASSERT_EQ(x.chain.size(), 3u);
    const std::int32_t c0 = x.chain[0], c1 = x.chain[1], c2 = x.chain[2];
    const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // The chain of a holds 40, 40 and 20 bytes with kTotal 100 in each block, so a middle kUsed of
    // 10, a last kUsed of 0 or 41, or any kTotal other than 100 contradicts it; 99 in every block
    // still fails because the used counts add up to 100.
    const std::pair<const char*, std::vector<std::pair<std::int64_t, std::int32_t>>> cases[] = {
        {"loop back to the first block", {{c2 + kNext, c0}}},
        {"loop back to the first block, links agreeing", {{c2 + kNext, c0}, {c0 + kPrevious, c2}}},
        {"block linked to itself", {{c1 + kNext, c1}, {c1 + kPrevious, c1}}},
        {"link outside the file", {{c1 + kNext, 1 << 20}}},
        {"link past the int32 range", {{c1 + kNext, kMax}}},
        {"misaligned link", {{c1 + kNext, c2 + 4}}},
        {"link to the header block", {{c1 + kNext, 0}}},
        {"link into a free block", {{c1 + kNext, x.firstFree}}},
        {"link into another blob", {{c2 + kNext, x.b}}},
        {"negative link other than -1", {{c2 + kNext, -2}}},
        {"total larger in one block", {{c1 + kTotal, 101}}},
        {"total larger in every block",
         {{c0 + kTotal, 101}, {c1 + kTotal, 101}, {c2 + kTotal, 101}}},
        {"total smaller in every block", {{c0 + kTotal, 99}, {c1 + kTotal, 99}, {c2 + kTotal, 99}}},
        {"total of 2^31 - 1", {{c0 + kTotal, kMax}, {c1 + kTotal, kMax}, {c2 + kTotal, kMax}}},
        {"middle block not full", {{c1 + kUsed, 10}}},
        {"last block using nothing", {{c2 + kUsed, 0}}},
        {"last block using more than a block", {{c2 + kUsed, 41}}},
        {"previous link wrong", {{c1 + kPrevious, -1}}},
        {"owner in a following block", {{c1 + kOwner, 5}}},
        {"field number differs", {{c2 + kField, 2}}},
        {"first block has a previous link", {{c0 + kPrevious, c2}}},
        {"first block without owner", {{c0 + kOwner, -1}}},
    };
    for (const auto& [name, patches] : cases) {
        SCOPED_TRACE(name);
        std::string bytes = x.bytes;
        for (const auto& [at, value] : patches)
            putI32(bytes, at, value);
        writeFileBytes(path, bytes);
        BlobFile f;
        ASSERT_TRUE(f.open(path, false));
        // Reads, frees and rewrites to both a larger and a smaller size must find the damage
        // before writing, which the byte comparison confirms; b shares the file and must still
        // read.
        EXPECT_EQ(blobErrorOf([&] { f.read(x.a); }), kBlobAccessError);
        EXPECT_EQ(blobErrorOf([&] { f.free(x.a); }), kBlobAccessError);
        EXPECT_EQ(blobErrorOf([&] { f.rewrite(x.a, content(300)); }), kBlobAccessError);
        EXPECT_EQ(blobErrorOf([&] { f.rewrite(x.a, "x"); }), kBlobAccessError);
        EXPECT_EQ(fileBytes(path), bytes);
        EXPECT_EQ(f.read(x.b), content(10));
    }
}

TEST(BlobFile, NumbersThatNameNoBlobFail) {
    TempDir dir;
    const fs::path path = emptyBlobFile(dir, 64);
    const ChainFixture x = chainFixture(path);
    const auto size = static_cast<std::int32_t>(x.bytes.size());
    // Each value is something other than the first block of a live blob, so read, readHeader,
    // setOwner and free must all refuse it and leave the file as it was.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"header block", 0},
        {"inside the header", 32},
        {"misaligned", x.a + 8},
        {"middle block", x.chain[1]},
        {"last block", x.chain[2]},
        {"free block", x.firstFree},
        {"end of file", size},
        {"past the end", size + 64},
        {"negative", -64},
        {"-1", -1},
        {"2^31 - 1", std::numeric_limits<std::int32_t>::max()},
    };
    BlobFile f;
    ASSERT_TRUE(f.open(path, false));
    for (const auto& [name, number] : cases) {
        EXPECT_EQ(blobErrorOf([&] { f.read(number); }), kBlobAccessError) << name;
        EXPECT_EQ(blobErrorOf([&] { f.readHeader(number); }), kBlobAccessError) << name;
        EXPECT_EQ(blobErrorOf([&] { f.setOwner(number, 1); }), kBlobAccessError) << name;
        EXPECT_EQ(blobErrorOf([&] { f.free(number); }), kBlobAccessError) << name;
    }
    EXPECT_EQ(fileBytes(path), x.bytes);
}

// Random allocations, rewrites and frees, checked against the content each
// number should hold, with compacting closes on the way; at the end the
// numbers go into the owning records and the table checks clean.
TEST(BlobFileModel, RandomOperationsAgreeWithTheModelAndLeaveASoundTable) {
    // A table with 64-byte blob blocks, 40 data bytes each; fields 1 and 2 are the ones the test
    // stores blob numbers in, and the 20 records become blob owners.
    const char* schemaText =
        "table Notes.mt\nversion 4.0\nblocksize 64\n"
        "field Id I\nfield Body M\nfield Pic G\nindex Primary Id\n";
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TempDir dir;
        const TableDefinition definition = parseTableDefinition(schemaText);
        const TableFiles files = createTable(dir.path(), definition);
        std::vector<std::int32_t> records;
        {
            Table t;
            ASSERT_EQ(t.open(files.header, OpenMode::ReadWrite), 0);
            for (int i = 0; i < 20; ++i) {
                t.clearRecord();
                setInteger(t.schema(), t.record(), 0, i);
                t.addRecord();
                records.push_back(t.currentRecordNumber());
            }
        }

        // Keyed by (record, field), each entry holding the current blob number and the data it
        // should contain.
        std::map<std::pair<std::int32_t, int>, Stored> model;  // (record, field)
        // Compaction must report only blobs the model owns, from the number the model expects.
        const BlobFile::BlobMoved moved = [&](std::int32_t owner, int field, std::int32_t from,
                                              std::int32_t to) {
            const auto it = model.find({owner, field});
            ASSERT_NE(it, model.end()) << "moved a blob nobody owns: " << from;
            ASSERT_EQ(it->second.number, from);
            it->second.number = to;
        };
        const auto verifyAll = [&](BlobFile& f) {
            for (const auto& [key, stored] : model) {
                EXPECT_EQ(f.readOwned(stored.number, key.first), stored.data);
                EXPECT_EQ(f.readHeader(stored.number).field, key.second);
            }
        };

        std::mt19937 rng(seed);
        // 39, 40, 41, 80 and 81 sit at the edges of 40-byte blocks; 200 and 401 span several
        // blocks.
        const std::size_t sizes[] = {1, 39, 40, 41, 80, 81, 200, 401};
        const auto randomContent = [&] {
            std::size_t size = sizes[rng() % std::size(sizes)];
            // Half the time the size is any value from 1 to 450 instead.
            if (rng() % 2) size = 1 + rng() % 450;
            std::string s(size, '\0');
            for (char& c : s)
                c = static_cast<char>(rng() % 4 == 0 ? 0 : rng());
            return s;
        };

        BlobFile f;
        ASSERT_TRUE(f.open(files.blobs, false));
        for (int step = 0; step < 400; ++step) {
            const std::int32_t record = records[rng() % records.size()];
            const int field = 1 + static_cast<int>(rng() % 2);
            const auto it = model.find({record, field});
            // About 3% of steps close with compaction and reopen; if the (record, field) pair has
            // no blob one is allocated, otherwise 52% rewrite, 30% free and 15% read back.
            const auto choice = static_cast<unsigned>(rng() % 100);
            if (choice < 3) {
                f.close(true, moved);
                ASSERT_TRUE(f.open(files.blobs, false));
            } else if (it == model.end()) {
                const std::string data = randomContent();
                model[{record, field}] = {f.allocate(data, record, field), data};
            } else if (choice < 55) {
                const std::string data = randomContent();
                f.rewrite(it->second.number, data);
                it->second.data = data;
            } else if (choice < 85) {
                f.free(it->second.number);
                model.erase(it);
            } else {
                EXPECT_EQ(f.read(it->second.number), it->second.data);
            }
            // A full check every 20 steps, including step 0.
            if (step % 20 == 0) {
                verifyAll(f);
                expectFreeChainOnDisk(f, files.blobs);
            }
            // Stops at the first failure so later steps do not flood the output.
            if (::testing::Test::HasFailure()) return;
        }
        f.close(true, moved);
        ASSERT_TRUE(f.open(files.blobs, true));
        // After a compacting close at most ten blocks remain free, since compaction runs only
        // above ten.
        EXPECT_LE(f.freeBlocks().size(), 10u);
        verifyAll(f);
        f.close(false);

        {
            Table t;
            ASSERT_EQ(t.open(files.header, OpenMode::ReadWrite), 0);
            const TableSchema& schema = t.schema();
            for (const auto& [key, stored] : model) {
                ASSERT_TRUE(t.gotoRecord(key.first));
                t.record()[key.second] = 1;
                // Writes each blob's number into its owning record at that field's offset, so the
                // records and the blob file describe the same blobs when the table is checked.
                util::putU32LE(t.record() + schema.fields[key.second].offset,
                               static_cast<std::uint32_t>(stored.number));
                t.updateRecord();
            }
        }
        // Every violation checkTable reports becomes a test failure.
        const std::vector<std::string> violations = checkTable(files.header);
        for (const std::string& v : violations)
            ADD_FAILURE() << v;
    }
}

}  // namespace
}  // namespace norvale::tables
