/*
 * Tests encipherBuffer and decipherBuffer, which pad a byte string and encipher it in place with
 * Blowfish in 8-byte blocks whose halves are read little-endian. The cases pin the padded lengths
 * and padding bytes. They check that a padding count larger than the data allows is rejected, and
 * how empty buffers and empty keys behave. They also check that a refused key leaves data
 * untouched and that cached key schedules give the same results as fresh ones built on another
 * thread.
 */
#include "container/buffer_cipher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "container/blowfish.h"
#include "container/errors.h"
#include "util/bytes.h"

namespace norvale::container {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kKey = "KWT904";
// Its schedule repeats an S-box entry (see blowfish_test.cpp).
constexpr std::string_view kRefusedKey = "weak50582";

std::string randomBytes(std::mt19937& random, std::size_t n) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(n, '\0');
    for (char& c : out) {
        c = static_cast<char>(byte(random));
    }
    return out;
}

// One block enciphered directly, with the halves read and written little-endian.
std::string encipherBlockLE(const Blowfish& cipher, std::string_view block) {
    // The halves are read little-endian, unlike the big-endian 64-bit view used in
    // blowfish_test.cpp.
    const auto* in = reinterpret_cast<const unsigned char*>(block.data());
    std::uint32_t left = util::getU32LE(in);
    std::uint32_t right = util::getU32LE(in + 4);
    cipher.encryptBlock(left, right);
    std::string out(8, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    util::putU32LE(bytes, left);
    util::putU32LE(bytes + 4, right);
    return out;
}

TEST(BufferCipherTest, PaddedLength) {
    struct Case {
        std::size_t plainLength;
        std::size_t cipherLength;
    };
    // Every enciphered length is a multiple of 8, and only the empty input stays empty.
    const Case cases[] = {{0, 0}, {1, 8}, {6, 8}, {7, 16}, {8, 16}, {15, 24}, {16, 24}};
    std::mt19937 random(7);
    for (const Case& c : cases) {
        const std::string plain = randomBytes(random, c.plainLength);
        std::string buffer = plain;
        encipherBuffer(buffer, kKey);
        EXPECT_EQ(buffer.size(), c.cipherLength) << "n = " << c.plainLength;
        decipherBuffer(buffer, kKey);
        EXPECT_EQ(buffer, plain) << "n = " << c.plainLength;
    }
}

TEST(BufferCipherTest, PaddingBytesAndLittleEndianHalves) {
    const Blowfish cipher(kKey);
    // Bytes 00 00 00 01 | 00 00 00 02 are the halves 2^24 and 2 * 2^24.
    const std::string plain("\0\0\0\1\0\0\0\2", 8);
    std::uint32_t left = 1u << 24;
    std::uint32_t right = 2u << 24;
    cipher.encryptBlock(left, right);

    std::string buffer = plain;
    encipherBuffer(buffer, kKey);
    ASSERT_EQ(buffer.size(), 16u);
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    // The first output block equals a direct encryption of the first plain block, so nothing is
    // mixed into it beforehand.
    EXPECT_EQ(util::getU32LE(bytes), left);
    EXPECT_EQ(util::getU32LE(bytes + 4), right);
    // n = 8 gives p = 7: seven bytes 01 and the count 07 fill the second block.
    EXPECT_EQ(buffer.substr(8), encipherBlockLE(cipher, "\1\1\1\1\1\1\1\7"));
}

TEST(BufferCipherTest, RoundTripsForManySizesAndKeys) {
    std::mt19937 random(12345);
    // Plain lengths from 0 to 300 cover empty, partial and multi-block buffers.
    std::uniform_int_distribution<std::size_t> size(0, 300);
    std::vector<std::string> keys;
    // Key lengths 1 to 72 plus one of 100 bytes (past the 72-byte cap) and eight zero bytes.
    for (std::size_t length = 1; length <= 72; ++length) {
        keys.push_back(randomBytes(random, length));
    }
    keys.push_back(randomBytes(random, 100));
    keys.push_back(std::string(8, '\0'));

    for (const std::string& key : keys) {
        const std::string plain = randomBytes(random, size(random));
        std::string buffer = plain;
        encipherBuffer(buffer, key);
        ASSERT_EQ(buffer.size() % 8, 0u) << "key length " << key.size();
        // Skipped for empty input, where both substrings would be empty and trivially equal.
        if (!plain.empty()) {
            EXPECT_NE(buffer.substr(0, plain.size()), plain) << "key length " << key.size();
        }
        decipherBuffer(buffer, key);
        EXPECT_EQ(buffer, plain) << "key length " << key.size();
    }
}

TEST(BufferCipherTest, PaddingCountBeyondTheData) {
    // A single enciphered block whose deciphered last byte is the padding count:
    // an 8-byte buffer can hold at most p = 7.
    struct Case {
        unsigned char count;
        bool corrupt;
    };
    // Count 0 and 7 fit in one block; 8 and 0xFF would remove more bytes than precede the count
    // byte.
    const Case cases[] = {{0, false}, {7, false}, {8, true}, {0xFF, true}};
    const Blowfish cipher(kKey);
    for (const Case& c : cases) {
        std::string plain("ABCDEFG");
        plain.push_back(static_cast<char>(c.count));
        std::string buffer = encipherBlockLE(cipher, plain);
        if (c.corrupt) {
            EXPECT_THROW(decipherBuffer(buffer, kKey), CorruptFileError) << int{c.count};
        } else {
            decipherBuffer(buffer, kKey);
            // Deciphering keeps 7 minus count bytes: count 0 keeps "ABCDEFG", count 7 leaves an
            // empty string.
            EXPECT_EQ(buffer, plain.substr(0, 7u - c.count)) << int{c.count};
        }
    }
}

TEST(BufferCipherTest, EmptyBufferAndEmptyKey) {
    std::string empty;
    // With nothing to encipher the key is not rejected; the same empty key on "data" throws.
    EXPECT_NO_THROW(encipherBuffer(empty, ""));
    EXPECT_NO_THROW(decipherBuffer(empty, ""));
    EXPECT_TRUE(empty.empty());

    std::string buffer = "data";
    EXPECT_THROW(encipherBuffer(buffer, ""), CipherKeyError);
    EXPECT_THROW(decipherBuffer(buffer, ""), CipherKeyError);
    // A throw on the empty key leaves the buffer untouched.
    EXPECT_EQ(buffer, "data");
}

TEST(BufferCipherTest, RefusedKeyLeavesDataUnchanged) {
    // Guards the premise that this key is refused before relying on it.
    ASSERT_FALSE(Blowfish(kRefusedKey).keyAccepted());
    const std::string plain = "someone@example.com";
    std::string buffer = plain;
    // A refused key adds no padding either; the buffer keeps its length and bytes.
    encipherBuffer(buffer, kRefusedKey);
    EXPECT_EQ(buffer, plain);
    decipherBuffer(buffer, kRefusedKey);
    EXPECT_EQ(buffer, plain);
}

// Keys alternate across more keys than the cache holds, so entries are hit,
// moved and evicted; every result must match a schedule built from scratch,
// which a new thread (with an empty cache) provides.
TEST(BufferCipherTest, CachedSchedulesMatchFreshOnes) {
    // "a" and "a\0" differ only by a trailing zero byte, so the cache must tell keys apart by all
    // their bytes, length included.
    const std::string_view keys[] = {"KWT904",      "a",      "a\0"sv,   "b",
                                     "project key", "KWT905", "\x80\xFF"};
    const std::string plain = "editor@newsroom.example.com";

    std::vector<std::string> fresh;
    for (std::string_view key : keys) {
        std::string buffer = plain;
        // The lambda captures buffer by reference; join completes before the result is read.
        std::thread([&] { encipherBuffer(buffer, key); }).join();
        fresh.push_back(buffer);
    }

    // Revisits keys out of order so cached schedules are looked up again after other keys have
    // been used in between.
    const std::size_t order[] = {0, 1, 0, 2, 1, 3, 4, 5, 6, 0, 6, 1, 2, 2, 5, 3, 0, 4, 1, 6};
    for (std::size_t k : order) {
        std::string buffer = plain;
        encipherBuffer(buffer, keys[k]);
        EXPECT_EQ(buffer, fresh[k]) << "key #" << k;
        decipherBuffer(buffer, keys[k]);
        EXPECT_EQ(buffer, plain) << "key #" << k;
    }
}

}  // namespace
}  // namespace norvale::container
