/*
 * Tests the Blowfish block cipher against known results: fixed entries of the initial P-array and
 * S-boxes, plaintext/ciphertext pairs for several keys, and one pair for every prefix of a 24-byte
 * key. It also checks how key bytes are cycled and capped at 72, that decryption undoes
 * encryption, and how empty and weak keys are handled. Blocks pass through encrypt64 and
 * decrypt64, which split a 64-bit value into two 32-bit halves with the left half high and join
 * them again afterwards.
 */
#include "container/blowfish.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "container/errors.h"

namespace norvale::container {
namespace {

using namespace std::string_view_literals;

// Published vectors give blocks as 64-bit big-endian numbers: the left half is
// the high word.
std::uint64_t encrypt64(const Blowfish& cipher, std::uint64_t block) {
    // For example, 0x0123456789ABCDEF splits into left 0x01234567 and right 0x89ABCDEF.
    auto left = static_cast<std::uint32_t>(block >> 32);
    auto right = static_cast<std::uint32_t>(block);
    // The halves are transformed in place through a const cipher, so encrypting leaves the key
    // schedule unchanged.
    cipher.encryptBlock(left, right);
    return (std::uint64_t{left} << 32) | right;
}

std::uint64_t decrypt64(const Blowfish& cipher, std::uint64_t block) {
    auto left = static_cast<std::uint32_t>(block >> 32);
    auto right = static_cast<std::uint32_t>(block);
    cipher.decryptBlock(left, right);
    return (std::uint64_t{left} << 32) | right;
}

TEST(BlowfishTest, InitialTablesAreTheDigitsOfPi) {
    EXPECT_EQ(kBlowfishInitialP[0], 0x243F6A88u);
    EXPECT_EQ(kBlowfishInitialP[1], 0x85A308D3u);
    EXPECT_EQ(kBlowfishInitialP[17], 0x8979FB1Bu);
    EXPECT_EQ(kBlowfishInitialS[0][0], 0xD1310BA6u);
    EXPECT_EQ(kBlowfishInitialS[1][0], 0x4B7A70E9u);
    EXPECT_EQ(kBlowfishInitialS[2][0], 0xE93D5A68u);
    EXPECT_EQ(kBlowfishInitialS[3][0], 0x3A39CE37u);
    EXPECT_EQ(kBlowfishInitialS[3][255], 0x3AC372E6u);
}

TEST(BlowfishTest, PublishedVectors) {
    struct Case {
        const char* name;
        // A string_view keeps embedded zero bytes; the "sv" suffix on the zero-byte keys stops the
        // literal from being cut short at the first NUL.
        std::string_view key;
        std::uint64_t plain;
        std::uint64_t cipher;
    };
    const Case cases[] = {
        {"zero key", "\0\0\0\0\0\0\0\0"sv, 0x0000000000000000, 0x4EF997456198DD78},
        {"all-ones key", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 0xFFFFFFFFFFFFFFFF,
         0x51866FD5B85ECB8A},
        {"single high bit", "\x30\0\0\0\0\0\0\0"sv, 0x1000000000000001, 0x7D856F9A613063F2},
        {"counting key", "\x01\x23\x45\x67\x89\xAB\xCD\xEF", 0x1111111111111111,
         0x61F9C3802281B096},
    };
    for (const Case& c : cases) {
        const Blowfish cipher(c.key);
        // Each key in these cases must also pass the weak-key check.
        EXPECT_TRUE(cipher.keyAccepted()) << c.name;
        EXPECT_EQ(encrypt64(cipher, c.plain), c.cipher) << c.name;
        EXPECT_EQ(decrypt64(cipher, c.cipher), c.plain) << c.name;
    }
}

// The published variable-length key set: the first n bytes of one key, each
// enciphering FEDCBA9876543210. Keys shorter than 8 bytes and longer than 16
// exercise the cycling of the key over the P-array.
TEST(BlowfishTest, PublishedVariableKeyLengthVectors) {
    constexpr std::string_view kKey =
        "\xF0\xE1\xD2\xC3\xB4\xA5\x96\x87\x78\x69\x5A\x4B\x3C\x2D\x1E\x0F"
        "\x00\x11\x22\x33\x44\x55\x66\x77"sv;
    constexpr std::uint64_t kPlain = 0xFEDCBA9876543210;
    const std::uint64_t want[] = {
        0xF9AD597C49DB005E, 0xE91D21C1D961A6D6, 0xE9C2B70A1BC65CF3, 0xBE1E639408640F05,
        0xB39E44481BDB1E6E, 0x9457AA83B1928C0D, 0x8BB77032F960629D, 0xE87A244E2CC85E82,
        0x15750E7A4F4EC577, 0x122BA70B3AB64AE0, 0x3A833C9AFFC537F6, 0x9409DA87A90F6BF2,
        0x884F80625060B8B4, 0x1F85031C19E11968, 0x79D9373A714CA34F, 0x93142887EE3BE15C,
        0x03429E838CE2D14B, 0xA4299E27469FF67B, 0xAFD5AED1C1BC96A8, 0x10851C0E3858DA9F,
        0xE6F51ED79B9DB21F, 0x64A6E14AFD36B46F, 0x80C7D7D45A5479AD, 0x05044B62FA52D080,
    };
    // Ties exactly one expected value to each prefix length from 1 to 24.
    static_assert(std::size(want) == kKey.size());
    for (std::size_t length = 1; length <= kKey.size(); ++length) {
        const Blowfish cipher(kKey.substr(0, length));
        EXPECT_EQ(encrypt64(cipher, kPlain), want[length - 1]) << "key length " << length;
    }
}

TEST(BlowfishTest, KeyCyclesAndStopsAfter72Bytes) {
    const std::uint64_t block = 0x0123456789ABCDEF;
    std::string key72;
    // Builds 72 bytes by repeating "ab" 36 times.
    while (key72.size() < 72) {
        key72 += "ab";
    }
    const std::uint64_t want = encrypt64(Blowfish(key72), block);
    // "ab" cycled over the schedule gives the same key material as the 72-byte repetition.
    EXPECT_EQ(encrypt64(Blowfish("ab"), block), want) << "a short key repeats";
    EXPECT_EQ(encrypt64(Blowfish(key72 + "anything"), block), want) << "bytes past 72 ignored";
    // Cycling the 71-byte prefix makes byte 72 'a' (the first byte again) instead of 'b', so the
    // result must differ.
    EXPECT_NE(encrypt64(Blowfish(key72.substr(0, 71)), block), want) << "byte 72 still counts";
}

TEST(BlowfishTest, DecryptInvertsEncrypt) {
    // A fixed seed keeps the sampled blocks the same on every run.
    std::mt19937_64 random(20240611);
    // The three-zero-byte key is non-empty, so it is accepted despite holding only zeros.
    const std::string_view keys[] = {"x", "KWT904", "a longer key of several words", "\0\0\0"sv};
    for (std::string_view key : keys) {
        const Blowfish cipher(key);
        for (int i = 0; i < 100; ++i) {
            const std::uint64_t block = random();
            const std::uint64_t enciphered = encrypt64(cipher, block);
            // Relies on none of the seeded samples being a fixed point of the cipher.
            EXPECT_NE(enciphered, block);
            EXPECT_EQ(decrypt64(cipher, enciphered), block) << "key " << key;
        }
    }
}

TEST(BlowfishTest, EmptyKeyIsRejected) {
    // Unlike a weak key, which still constructs and reports keyAccepted false, an empty key throws
    // at construction.
    EXPECT_THROW(Blowfish(""), CipherKeyError);
}

// Found by searching keys of the form "weak<n>": about one key in 30 000
// repeats an entry within an S-box.
TEST(BlowfishTest, WeakKeyIsRefused) {
    EXPECT_FALSE(Blowfish("weak50582").keyAccepted());
    EXPECT_FALSE(Blowfish("weak51473").keyAccepted());
    // The neighbouring key is accepted, so the refusal depends on the specific schedule and not on
    // the key's form.
    EXPECT_TRUE(Blowfish("weak50581").keyAccepted());
}

}  // namespace
}  // namespace norvale::container
