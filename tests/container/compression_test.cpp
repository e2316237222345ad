/*
 * Tests the buffer compressor and decompressor. Tiny inputs are pinned to exact byte streams, and
 * streams built bit by bit with StreamBuilder exercise the T, C and P code tables. Damaged streams
 * must be rejected with CorruptFileError, the stored size is limited by the stream's length, and
 * the output is checked against an expected start. Inputs of many sizes and kinds must survive a
 * round trip. Seeded mt19937 generators feed the text-like and random helpers, so every run sees
 * the same data.
 */
#include "container/compression.h"

#include "container/errors.h"
#include "stream_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace norvale::container {
namespace {

// Renders each byte as two uppercase hex digits, high nibble first, with single spaces between
// bytes, so expected streams read as text in failure messages; an empty input gives an empty
// string.
std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Iterating as unsigned char keeps bytes of 0x80 and above from sign-extending, so the shift
    // and mask always index 0 to 15.
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Text that compresses like prose: words from a small vocabulary.
std::string textLike(std::size_t size, std::mt19937& rng) {
    // A small vocabulary repeats words often, which gives the compressor many short back
    // references, much as prose does.
    static const std::vector<std::string> words = {
        "press", "release",   "the", "media", "contact", "announces", "new", "product", "company",
        "for",   "immediate", "of",  "and",   "a",       "to",        "in",  "Norvale", "2026,"};
    std::string out;
    // Appends whole words until the string reaches at least `size` bytes, then truncates, so the
    // last word can be cut mid-way; a size of 0 returns an empty string.
    while (out.size() < size) {
        out += words[rng() % words.size()];
        // About one separator in eleven is CRLF rather than a space, which mixes two-byte
        // separators into the matches.
        out += (rng() % 11 == 0) ? "\r\n" : " ";
    }
    out.resize(size);
    return out;
}

// Each byte is the low 8 bits of one mt19937 draw; such data barely compresses, so it exercises
// the literal-heavy paths.
std::string randomBytes(std::size_t size, std::mt19937& rng) {
    std::string out(size, '\0');
    for (auto& c : out)
        c = static_cast<char>(rng());
    return out;
}

// The whole stream for one byte is pinned, so any change to the encoder's header, table choice or
// padding shows up here first.
TEST(Compression, OneByteGivesTheKnownStream) {
    EXPECT_EQ(hex(compressBuffer("a")), "01 00 00 00 00 01 00 00 06 10 00");
    EXPECT_EQ(decompressBuffer(compressBuffer("a")), "a");
}

// An empty input is encoded as the 4-byte stored size of zero and nothing else.
TEST(Compression, EmptyInputIsTheSizeAlone) {
    EXPECT_EQ(hex(compressBuffer("")), "00 00 00 00");
    // Four zero bytes alone must decode, so the reader may not require a block after a zero size.
    EXPECT_EQ(decompressBuffer(std::string("\0\0\0\0", 4)), "");
    // A size of 0 reads no code, whatever follows.
    EXPECT_EQ(decompressBuffer(std::string("\0\0\0\0\xFF\xFF", 6)), "");
}

TEST(Compression, RunIsOneLiteralAndOneLongMatch) {
    const std::string run(257, 'x');
    // 257 equal bytes become one literal and then a single match covering the remaining 256 bytes.
    // The two bytes after the stored size therefore read as a 16-bit code count of 2.
    const std::string packed = compressBuffer(run);
    // N, the number of codes in the single block, follows the size.
    EXPECT_EQ(hex(packed.substr(4, 2)), "00 02");
    EXPECT_EQ(decompressBuffer(packed), run);
}

// Each builder call writes its value most significant bit first, and the stored size passed to
// StreamBuilder bounds how many bytes the codes may produce.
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
    // Three codes, each C symbol taking one bit. The bits 1, 0, 1 select symbols 1, 0, 1, which
    // are literal bytes.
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
    // The first block gives one literal 'z' and the second holds two matches of 3 at distance 1.
    // The first match copies bytes as it writes them, giving 4 bytes; the second would reach 7 but
    // is cut at the stored size of 5.
    EXPECT_EQ(decompressBuffer(overlapping), "zzzzz");
}

// Every damaged stream must raise CorruptFileError with the decompressor's own message; each
// StreamBuilder case is cut off right after the field under test.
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
    // Only CorruptFileError is caught, so any other exception escapes and fails the test; a stream
    // that decodes without throwing is recorded by name.
    for (const Case& c : cases) {
        try {
            decompressBuffer(c.data);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const CorruptFileError& e) {
            EXPECT_STREQ(e.what(), "Compressed file is corrupt") << c.name;
        }
    }
}

// The lambda builds a 4-byte size and two constant blocks of 52 bits each. Their 104 bits fill
// exactly 13 bytes with no padding, and `trailing` appends zero bytes that count toward the
// allowed ratio.
TEST(Compression, StoredSizeIsBoundedByTheInputSize) {
    // One literal, then a block of 65535 matches of 256 bytes that use no
    // bits: 13 bytes of stream could yield 16 MB, but at most 8192 bytes
    // per byte of stream are accepted.
    auto stream = [](std::int32_t size, std::size_t trailing) {
        return StreamBuilder(size).constantBlock(1, 'z').constantBlock(65535, 509).done() +
               std::string(trailing, '\0');
    };
    // Checks the 4 + 13 byte layout that the cases below depend on.
    ASSERT_EQ(stream(0, 0).size(), 4u + 13u);
    struct Case {
        const char* name;
        std::int32_t size;
        std::size_t trailing;
        bool accepted;
    };
    // The limit is 8192 output bytes per stream byte after the size. 13 × 8192 = 106496 is
    // accepted and 106497 is not. One trailing byte raises the limit to 14 × 8192, and 1 + 65535 ×
    // 256 is far past it.
    const Case cases[] = {
        {"small size", 1000, 0, true},
        {"largest size for 13 bytes", 13 * 8192, 0, true},
        {"one byte more", 13 * 8192 + 1, 0, false},
        {"one byte more with a byte more of stream", 13 * 8192 + 1, 1, true},
        {"largest size for 14 bytes", 14 * 8192, 1, true},
        {"what the blocks could produce", 1 + 65535 * 256, 0, false},
        {"largest stored size", 0x7FFFFFFF, 0, false},
    };
    // An accepted size must yield exactly that many 'z' bytes, so decoding stops at the stored
    // size even though the second block could make far more.
    for (const Case& c : cases) {
        const std::string packed = stream(c.size, c.trailing);
        if (c.accepted) {
            std::string out;
            ASSERT_NO_THROW(out = decompressBuffer(packed)) << c.name;
            EXPECT_EQ(out, std::string(static_cast<std::size_t>(c.size), 'z')) << c.name;
        } else {
            EXPECT_THROW(decompressBuffer(packed), CorruptFileError) << c.name;
        }
    }
}

// decompressBuffer with an expected start must reject any output whose first bytes differ from
// that start.
TEST(Compression, OutputMustBeginWithTheExpectedStart) {
    const std::string start = "\x01\x02\x03\x04\x05\x06\x07\x08";
    const std::string plain = start + std::string(20000, 'x') + "tail";
    const std::string packed = compressBuffer(plain);
    // Changing byte 7 alters only the last byte of the 8-byte start, so the comparison must cover
    // the whole start.
    std::string secondBlock = plain;
    secondBlock[7] = '\x09';
    struct Case {
        const char* name;
        std::string packed;
        std::string expectedStart;
        bool accepted;
    };
    // An empty expected start accepts any output. Output shorter than the start, including empty
    // output, is rejected, while output equal to the start is accepted.
    const Case cases[] = {
        {"same start", packed, start, true},
        {"shorter expected start", packed, start.substr(0, 3), true},
        {"no expected start", packed, "", true},
        {"first byte differs", compressBuffer("\x02" + plain.substr(1)), start, false},
        {"last byte of the start differs", compressBuffer(secondBlock), start, false},
        {"output shorter than the start", compressBuffer(start.substr(0, 5)), start, false},
        {"output exactly the start", compressBuffer(start), start, true},
        {"empty output", compressBuffer(""), start, false},
    };
    for (const Case& c : cases) {
        if (c.accepted) {
            std::string out;
            ASSERT_NO_THROW(out = decompressBuffer(c.packed, c.expectedStart)) << c.name;
            // Accepted output must match what decoding without a start check gives, so the check
            // never alters the data.
            EXPECT_EQ(out, decompressBuffer(c.packed)) << c.name;
        } else {
            try {
                decompressBuffer(c.packed, c.expectedStart);
                ADD_FAILURE() << c.name << ": no error";
            } catch (const CorruptFileError& e) {
                EXPECT_STREQ(e.what(), "Compressed file is corrupt") << c.name;
            }
        }
    }
}

// The sizes sit on either side of 256, 8192 and 16384 and nearby values, plus 40 random sizes up
// to 100000, which may include 0.
TEST(Compression, RoundTripsAcrossSizesAndKinds) {
    std::mt19937 rng(20261212);
    std::vector<std::size_t> sizes = {1,     2,     3,     4,     11,    12,   255,
                                      256,   257,   258,   8191,  8192,  8193, 16359,
                                      16360, 16384, 16385, 65536, 100000};
    for (int i = 0; i < 40; ++i)
        sizes.push_back(rng() % 100001);
    for (std::size_t size : sizes) {
        // A short random unit repeated: matches that overlap what they copy.
        const std::string unit = randomBytes(1 + rng() % 300, rng);
        std::string periodic;
        while (periodic.size() < size)
            periodic += unit;
        periodic.resize(size);
        // Each size is tried as text, noise, zeros, one repeated letter and the periodic unit.
        // Because one generator feeds all of them, the inputs depend on the loop's order.
        const std::string inputs[] = {textLike(size, rng), randomBytes(size, rng),
                                      std::string(size, '\0'), std::string(size, 'q'), periodic};
        for (const std::string& input : inputs) {
            const std::string packed = compressBuffer(input);
            // ASSERT stops at the first failure, so one broken size does not flood the log.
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
    // The text must shrink to under half its size; this keeps compression working, not merely
    // round-tripping.
    EXPECT_LT(packed.size(), input.size() / 2);
    EXPECT_EQ(decompressBuffer(packed), input);
}

TEST(Compression, LongRunsStayWithinTheRatioTheReaderAccepts) {
    // Runs whose matches repeat one length and distance make blocks of a
    // single symbol; sent at no bits per code, 8 MB of them took 874 bytes,
    // which the reader refused. Every code must cost a bit.
    auto repeated = [](std::string_view unit, std::size_t size) {
        std::string s;
        s.reserve(size);
        while (s.size() < size)
            s += unit;
        s.resize(size);
        return s;
    };
    const std::size_t size = 8 << 20;
    for (const std::string_view unit : {std::string_view("\0", 1), std::string_view("ab")}) {
        const std::string input = repeated(unit, size);
        const std::string packed = compressBuffer(input);
        // The reader accepts at most 8192 output bytes per stream byte; here the stream must stay
        // four times below that. With 8 MB of input, that means at least 4096 bytes of stream
        // after the size.
        EXPECT_LE(input.size(), (packed.size() - 4) * 2048) << unit.size();
        std::string out;
        ASSERT_NO_THROW(out = decompressBuffer(packed)) << unit.size();
        EXPECT_TRUE(out == input) << unit.size();
    }
    // A short run keeps the cheapest head: one block, one symbol, no bits.
    EXPECT_EQ(hex(compressBuffer("aa")), "02 00 00 00 00 02 00 00 06 10 00");
}

// Compressing the same input twice must give identical bytes, even with another call in between.
TEST(Compression, SameInputGivesSameBytes) {
    std::mt19937 rng(3);
    const std::string input = textLike(30000, rng);
    const std::string first = compressBuffer(input);
    compressBuffer(randomBytes(5000, rng));  // tables left from another call must not matter
    EXPECT_EQ(compressBuffer(input), first);
}

}  // namespace
}  // namespace norvale::container
