/*
 * Tests encipherText and decipherText: values must round-trip under both keys and carry a two-byte
 * "&*" marker in front of an enciphered, compressed stream container holding one entry named by
 * the key. The same input must give the same value, and foreign bytes must fail with
 * CorruptFileError. The helpers build deterministic inputs (seeded random bytes, all 256 byte
 * values, a long CRLF text), so expected values can be recomputed. The threaded test depends on
 * that to compare each thread's output with a value computed beforehand.
 */
#include "container/text_cipher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "container/buffer_cipher.h"
#include "container/compression.h"
#include "container/errors.h"
#include "container/stream_container.h"
#include "util/bytes.h"

namespace norvale::container {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// A second key beside kDataKey, used to show that values made under one key differ from, and do
// not decipher under, the other.
constexpr std::string_view kPasswordKey = "R83-Jm7kQa";

// Draws n values in 0..255 from the caller's generator, so a fixed seed gives the same bytes on
// every run.
std::string randomBytes(std::mt19937& random, std::size_t n) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(n, '\0');
    for (char& c : out)
        c = static_cast<char>(byte(random));
    return out;
}

// All 256 byte values in ascending order, zero and the high half included, so any lost or altered
// byte shows up.
std::string allByteValues() {
    std::string out;
    for (int i = 0; i < 256; ++i)
        out += static_cast<char>(i);
    return out;
}

// Appends numbered CRLF lines until the text holds at least 50000 bytes; every call returns the
// same text, which ConcurrentCallsAgree relies on.
std::string longText() {
    std::string out;
    for (int i = 0; out.size() < 50000; ++i)
        out += "Paragraph " + std::to_string(i) + " of a long release.\r\n";
    return out;
}

TEST(TextCipherTest, RoundTrip) {
    std::mt19937 random(17);
    struct Case {
        std::string_view name;
        std::string text;
    };
    // The empty text and the embedded zero bytes check that lengths, not terminators, carry the
    // text; the s suffix keeps the zeros inside the std::string.
    const Case cases[] = {
        {"empty", ""},
        {"one byte", "a"},
        {"address", "editor@newsroom.example.com"},
        {"line breaks", "first line\r\nsecond line\nthird\r"},
        {"zero bytes", "\0a\0\0b"s},
        {"all byte values", allByteValues()},
        {"long text", longText()},
        {"long random bytes", randomBytes(random, 40000)},
    };
    for (const std::string_view key : {kDataKey, kPasswordKey}) {
        for (const Case& c : cases) {
            const std::string value = encipherText(key, c.text);
            // Even the empty text gives a non-empty value, while an empty value deciphers to empty
            // text, as EmptyValueGivesEmptyText shows.
            EXPECT_FALSE(value.empty()) << c.name;
            EXPECT_EQ(decipherText(key, value), c.text) << c.name << ", key " << key;
        }
    }
}

TEST(TextCipherTest, ValueIsAnEncipheredCompressedContainer) {
    const std::string text = "someone@example.com";
    const std::string value = encipherText(kDataKey, text);
    // ASSERT ends the test here, so substr below never runs on a value shorter than the marker.
    ASSERT_GE(value.size(), 2u);
    EXPECT_EQ(value.substr(0, 2), "&*");

    // Undone step by step, it holds one entry named by the key.
    std::string payload = value.substr(2);
    // decipherBuffer works in place, leaving payload as a compressed buffer for decompressBuffer.
    decipherBuffer(payload, kDataKey);
    // A fixed twelve-byte prefix, then the single entry: 16-bit little-endian name length, the
    // name, 32-bit little-endian data length and the data.
    std::string expected = "\x01\x02\x03\x04\x05\x06\x07\x08\x01\0\0\0"s;
    util::appendU16LE(expected, static_cast<std::uint16_t>(kDataKey.size()));
    expected += kDataKey;
    util::appendI32LE(expected, static_cast<std::int32_t>(text.size()));
    expected += text;
    EXPECT_EQ(decompressBuffer(payload), expected);
}

TEST(TextCipherTest, ValueIsDeterministicAndUnreadable) {
    const std::string address = "editor@newsroom.example.com";
    const std::string value = encipherText(kDataKey, address);
    // The same key and text give the same value, while changing the key or one word of the text
    // changes it.
    EXPECT_EQ(encipherText(kDataKey, address), value);
    EXPECT_NE(encipherText(kPasswordKey, address), value);
    EXPECT_NE(encipherText(kDataKey, "editor@newsroom.example.org"), value);

    // The value is longer than the text and does not contain the text's words.
    EXPECT_GT(value.size(), address.size());
    EXPECT_EQ(value.find("newsroom"), std::string::npos);
    bool unprintable = false;
    // Only bytes after the two-byte marker are checked; at least one must fall outside printable
    // ASCII 0x20..0x7E.
    for (unsigned char c : value.substr(2))
        unprintable = unprintable || c < 0x20 || c > 0x7E;
    EXPECT_TRUE(unprintable);
}

TEST(TextCipherTest, EmptyValueGivesEmptyText) {
    // An empty value yields empty text without any key check, even under an empty key.
    EXPECT_EQ(decipherText(kDataKey, ""), "");
    EXPECT_EQ(decipherText("", ""), "");
}

TEST(TextCipherTest, ForeignBytesAreCorrupt) {
    const std::string value = encipherText(kDataKey, "someone@example.com");
    struct Case {
        std::string_view name;
        std::string_view key;
        std::string value;
    };
    // Each case must throw: wrong, other or empty keys, a text without the marker, a marker with
    // too few bytes after it, and a value missing its last 8 bytes.
    const Case cases[] = {
        {"wrong key", "KWT905", value},
        {"key of the other use", kPasswordKey, value},
        {"empty key", "", value},
        {"plain address", kDataKey, "someone@example.com"},
        {"too short", kDataKey, "&*abc"},
        {"cut value", kDataKey, value.substr(0, value.size() - 8)},
    };
    for (const Case& c : cases) {
        try {
            decipherText(c.key, c.value);
            // Reached only if decipherText returns; an exception of any other type escapes the
            // catch and fails the test.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const CorruptFileError& e) {
            EXPECT_STREQ(e.what(), "File is corrupt.") << c.name;
        }
    }
}

TEST(TextCipherTest, ValueWithoutTheKeysEntryGivesEmptyText) {
    // Builds an enciphered container under kDataKey directly through StreamContainer, holding one
    // entry with the given name.
    auto containerWith = [](std::string_view entryName) {
        StreamContainer container;
        container.setEncrypted(true);
        container.setKey(std::string(kDataKey));
        container.writeString(entryName, "hidden text");
        return container.saveToBytes();
    };
    // A well-formed container without an entry named by the key gives empty text, not an error.
    EXPECT_EQ(decipherText(kDataKey, containerWith("Other")), "");
    // Entry names ignore case, so the key's entry is found in any case.
    EXPECT_EQ(decipherText(kDataKey, containerWith("kwt904")), "hidden text");
}

TEST(TextCipherTest, KeysOfEveryLength) {
    std::mt19937 random(72);
    std::uniform_int_distribution<int> printable(0x21, 0x7E);
    for (std::size_t length = 1; length <= 72; ++length) {
        // Alternate printable keys and keys with any byte, zero included.
        std::string key = randomBytes(random, length);
        // Even lengths overwrite every byte with one from 0x21..0x7E, while odd lengths keep the
        // raw bytes from randomBytes.
        if (length % 2 == 0)
            for (char& c : key)
                c = static_cast<char>(printable(random));
        const std::string text = "address" + std::to_string(length) + "@example.com";
        const std::string value = encipherText(key, text);
        EXPECT_EQ(decipherText(key, value), text) << "key length " << length;
    }
}

TEST(TextCipherTest, ConcurrentCallsAgree) {
    const std::string_view keys[] = {kDataKey, kPasswordKey, "a", "long key of the third thread"};
    std::vector<std::string> expected;
    // Expected values are computed on this thread before any worker starts, so the workers only
    // read expected.
    for (const std::string_view key : keys)
        expected.push_back(encipherText(key, longText()));

    // Each thread increments only its own element, and the counts are read after join, so no
    // locking is needed.
    std::vector<int> failures(std::size(keys), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < std::size(keys); ++t) {
        // t is captured by value, so each thread keeps its own index as the loop moves on.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                const std::string value = encipherText(keys[t], longText());
                // A round fails if the value differs from the one computed up front or does not
                // decipher back to the text.
                if (value != expected[t] || decipherText(keys[t], value) != longText())
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < std::size(keys); ++t)
        EXPECT_EQ(failures[t], 0) << "key " << keys[t];
}

}  // namespace
}  // namespace norvale::container
