#include "container/compression.h"

#include "container/errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace norvale::container {
namespace {

std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Builds a compressed stream by hand: size header, then bits MSB first.
class StreamBuilder {
public:
    explicit StreamBuilder(std::int32_t size) {
        auto u = static_cast<std::uint32_t>(size);
        for (int i = 0; i < 4; ++i)
            m_bytes += static_cast<char>(u >> (8 * i));
    }
    StreamBuilder& bits(int n, unsigned value) {
        for (int i = n - 1; i >= 0; --i) {
            m_acc = static_cast<unsigned char>((m_acc << 1) | ((value >> i) & 1));
            if (++m_count == 8) {
                m_bytes += static_cast<char>(m_acc);
                m_count = 0;
                m_acc = 0;
            }
        }
        return *this;
    }
    std::string done() {
        if (m_count) bits(8 - m_count, 0);
        return m_bytes;
    }

private:
    std::string m_bytes;
    unsigned char m_acc = 0;
    int m_count = 0;
};

// Text that compresses like prose: words from a small vocabulary.
std::string textLike(std::size_t size, std::mt19937& rng) {
    static const std::vector<std::string> words = {
        "press", "release",   "the", "media", "contact", "announces", "new", "product", "company",
        "for",   "immediate", "of",  "and",   "a",       "to",        "in",  "Norvale", "2026,"};
    std::string out;
    while (out.size() < size) {
        out += words[rng() % words.size()];
        out += (rng() % 11 == 0) ? "\r\n" : " ";
    }
    out.resize(size);
    return out;
}

std::string randomBytes(std::size_t size, std::mt19937& rng) {
    std::string out(size, '\0');
    for (auto& c : out)
        c = static_cast<char>(rng());
    return out;
}

TEST(Compression, OneByteGivesTheKnownStream) {
    EXPECT_EQ(hex(compressBuffer("a")), "01 00 00 00 00 01 00 00 06 10 00");
    EXPECT_EQ(decompressBuffer(compressBuffer("a")), "a");
}

TEST(Compression, EmptyInputIsTheSizeAlone) {
    EXPECT_EQ(hex(compressBuffer("")), "00 00 00 00");
    EXPECT_EQ(decompressBuffer(std::string("\0\0\0\0", 4)), "");
    // A size of 0 reads no code, whatever follows.
    EXPECT_EQ(decompressBuffer(std::string("\0\0\0\0\xFF\xFF", 6)), "");
}

TEST(Compression, RunIsOneLiteralAndOneLongMatch) {
    const std::string run(257, 'x');
    const std::string packed = compressBuffer(run);
    // N, the number of codes in the single block, follows the size.
    EXPECT_EQ(hex(packed.substr(4, 2)), "00 02");
    EXPECT_EQ(decompressBuffer(packed), run);
}

TEST(Compression, HandMadeStreamsDecode) {
    // T constant 3 makes every sent C length 1: two symbols, a complete code.
    const std::string twoLiterals = StreamBuilder(3)
                                        .bits(16, 3)
                                        .bits(5, 0)
                                        .bits(5, 3)  // T: constant symbol 3
                                        .bits(9, 2)  // C: lengths of symbols 0 and 1
                                        .bits(4, 0)
                                        .bits(4, 0)  // P: constant class 0
                                        .bits(1, 1)
                                        .bits(1, 0)
                                        .bits(1, 1)
                                        .done();
    EXPECT_EQ(decompressBuffer(twoLiterals), std::string("\x01\x00\x01", 3));

    // A constant C symbol 256 is a match of 3; P constant 0 is distance 1,
    // and the match stops where the size is reached.
    const std::string overlapping = StreamBuilder(5)
                                        .bits(16, 1)
                                        .bits(5, 0)
                                        .bits(5, 0)
                                        .bits(9, 0)
                                        .bits(9, 'z')
                                        .bits(4, 0)
                                        .bits(4, 0)
                                        .bits(16, 2)
                                        .bits(5, 0)
                                        .bits(5, 0)
                                        .bits(9, 0)
                                        .bits(9, 256)
                                        .bits(4, 0)
                                        .bits(4, 0)
                                        .done();
    EXPECT_EQ(decompressBuffer(overlapping), "zzzzz");
}

TEST(Compression, DamagedStreamsAreCorrupt) {
    struct Case {
        const char* name;
        std::string data;
    };
    const std::string a = compressBuffer("a");
    std::string sizeTooLarge = a;
    sizeTooLarge[0] = 5;  // the one block ends; a head past the end never ends
    const std::vector<Case> cases = {
        {"size field cut short", std::string("\x01\x00", 2)},
        {"negative size", std::string("\xFF\xFF\xFF\xFF\x00\x00", 6)},
        {"size beyond what the bits can produce", std::string("\xFF\xFF\xFF\x7F", 4) + a.substr(4)},
        {"size beyond the data", sizeTooLarge},
        {"over-full C code", StreamBuilder(1).bits(16, 1).bits(5, 0).bits(5, 3).bits(9, 3).done()},
        {"under-full C code", StreamBuilder(1).bits(16, 1).bits(5, 0).bits(5, 3).bits(9, 1).done()},
        {"C code over-full by exactly 65536",
         StreamBuilder(1).bits(16, 1).bits(5, 0).bits(5, 3).bits(9, 4).done()},
        {"C length count past the alphabet",
         StreamBuilder(1).bits(16, 1).bits(5, 0).bits(5, 3).bits(9, 511).done()},
        {"T length above 16",
         StreamBuilder(1).bits(16, 1).bits(5, 1).bits(3, 7).bits(14, 0x3FFF).bits(1, 0).done()},
        {"T count past the alphabet", StreamBuilder(1).bits(16, 1).bits(5, 20).done()},
        {"T constant past the alphabet",
         StreamBuilder(1).bits(16, 1).bits(5, 0).bits(5, 25).done()},
        {"C constant past the alphabet",
         StreamBuilder(1).bits(16, 1).bits(5, 0).bits(5, 0).bits(9, 0).bits(9, 510).done()},
        {"zero run past the C alphabet",
         StreamBuilder(1).bits(16, 1).bits(5, 0).bits(5, 2).bits(9, 300).bits(9, 500).done()},
        {"match before the first byte", StreamBuilder(3)
                                            .bits(16, 1)
                                            .bits(5, 0)
                                            .bits(5, 0)
                                            .bits(9, 0)
                                            .bits(9, 256)
                                            .bits(4, 0)
                                            .bits(4, 5)
                                            .bits(4, 0)
                                            .done()},
        {"symbol read from a table without codes", StreamBuilder(1)
                                                       .bits(16, 1)
                                                       .bits(5, 0)
                                                       .bits(5, 0)
                                                       .bits(9, 0)
                                                       .bits(9, 300)
                                                       .bits(4, 1)
                                                       .bits(3, 0)
                                                       .done()},
    };
    for (const Case& c : cases) {
        try {
            decompressBuffer(c.data);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const CorruptFileError& e) {
            EXPECT_STREQ(e.what(), "Compressed file is corrupt") << c.name;
        }
    }
}

TEST(Compression, RoundTripsAcrossSizesAndKinds) {
    std::mt19937 rng(20261212);
    std::vector<std::size_t> sizes = {1,     2,     3,     4,     11,    12,   255,
                                      256,   257,   258,   8191,  8192,  8193, 16359,
                                      16360, 16384, 16385, 65536, 100000};
    for (int i = 0; i < 40; ++i)
        sizes.push_back(rng() % 100001);
    for (std::size_t size : sizes) {
        const std::string inputs[] = {textLike(size, rng), randomBytes(size, rng),
                                      std::string(size, '\0'), std::string(size, 'q')};
        for (const std::string& input : inputs) {
            const std::string packed = compressBuffer(input);
            ASSERT_EQ(decompressBuffer(packed), input) << "size " << size;
        }
    }
}

TEST(Compression, LongCompressibleInputSpansManyBlocks) {
    // Each block holds at most about 16 KB of codes: 600 KB of text needs
    // many blocks, and matches reach across block and 8 KB boundaries.
    std::mt19937 rng(7);
    const std::string input = textLike(600000, rng);
    const std::string packed = compressBuffer(input);
    EXPECT_LT(packed.size(), input.size() / 2);
    EXPECT_EQ(decompressBuffer(packed), input);
}

TEST(Compression, SameInputGivesSameBytes) {
    std::mt19937 rng(3);
    const std::string input = textLike(30000, rng);
    const std::string first = compressBuffer(input);
    compressBuffer(randomBytes(5000, rng));  // tables left from another call must not matter
    EXPECT_EQ(compressBuffer(input), first);
}

}  // namespace
}  // namespace norvale::container
