/*
 * Tests StreamContainer, a set of named memory streams whose names ignore letter case and which
 * keeps them in name order. A saved container is two flag bytes ('&' when compressed, '*' when
 * enciphered, otherwise a space) followed by an image that is compressed first and then
 * enciphered. Helpers build plain images by hand: a mark, a little-endian entry count, then for
 * each entry a 16-bit name length, the name, a 32-bit size and the data. This lets tests compare
 * saved bytes exactly and feed malformed directories. Further tests cover the typed readers and
 * writers, corrupt or truncated loads, the key callback, and saving to files.
 */
#include "container/stream_container.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <csignal>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "container/buffer_cipher.h"
#include "container/compression.h"
#include "container/errors.h"
#include "util/bytes.h"

namespace norvale::container {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Every image starts with these eight bytes; a load whose image starts otherwise is reported as
// corrupt.
constexpr std::string_view kMark = "\x01\x02\x03\x04\x05\x06\x07\x08"sv;
constexpr std::string_view kKey = "KWT904";

// "20 20 01" -> the three bytes.
std::string fromHex(std::string_view text) {
    // Reads two hex digits at every third character, so pairs must be separated by exactly one
    // character; a lone digit at the end is dropped, and std::stoi throws on text that is not hex.
    std::string out;
    for (std::size_t i = 0; i + 2 <= text.size(); i += 3)
        out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
    return out;
}

// Draws bytes through uniform_int_distribution, so for one seed the values are not those of the
// compression test's helper of the same name.
std::string randomBytes(std::mt19937& random, std::size_t n) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(n, '\0');
    for (char& c : out)
        c = static_cast<char>(byte(random));
    return out;
}

// The image header: the mark, then the entry count as a 32-bit little-endian value, 12 bytes in
// all.
std::string imageHead(std::int32_t count) {
    std::string out(kMark);
    util::appendI32LE(out, count);
    return out;
}

// One directory entry; `size` overrides the stored data size.
std::string entryBytes(std::string_view name, std::string_view data, std::int32_t size = -1) {
    // A negative `size` means the actual data length is stored; passing a larger value makes the
    // entry claim more data than follows, which the truncation tests use. The name length is cut
    // to 16 bits.
    std::string out;
    util::appendU16LE(out, static_cast<std::uint16_t>(name.size()));
    out += name;
    util::appendI32LE(out, size < 0 ? static_cast<std::int32_t>(data.size()) : size);
    out += data;
    return out;
}

// Writes entries in the given order, so callers pass them already in the container's name order
// when comparing against saved bytes.
std::string plainImage(const Entries& entries) {
    std::string out = imageHead(static_cast<std::int32_t>(entries.size()));
    for (const auto& [name, data] : entries)
        out += entryBytes(name, data);
    return out;
}

// Lists entries in the order names() gives, so two containers compare equal only if both order and
// contents match.
Entries entriesOf(const StreamContainer& container) {
    Entries out;
    for (const std::string& name : container.names())
        out.emplace_back(name, container.readString(name));
    return out;
}

// Entries with names of mixed case, sizes from 0 to a few KB (some empty),
// binary content with zero bytes, and one long compressible entry that spans
// several compression chunks.
Entries randomEntries(std::mt19937& random) {
    // The names are entry0 to entry39 with random case, so none collide when case is ignored.
    // About one entry in five is empty, and the rest hold 0 to 3000 random bytes.
    std::uniform_int_distribution<std::size_t> size(0, 3000);
    std::bernoulli_distribution upper(0.5);
    std::bernoulli_distribution empty(0.2);
    Entries out;
    for (int i = 0; i < 40; ++i) {
        std::string name = "entry" + std::to_string(i);
        for (char& c : name)
            if (upper(random)) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out.emplace_back(name, empty(random) ? std::string() : randomBytes(random, size(random)));
    }
    out.emplace_back("Zeros", "\0\0\0abc\0"s);
    // Numbered lines of about 30000 bytes compress well and span several compression chunks.
    std::string text;
    while (text.size() < 30000)
        text += "Press release " + std::to_string(text.size()) + "\r\n";
    out.emplace_back("Body", text);
    return out;
}

// Writes each pair in turn; a later name that differs only in case would replace the earlier
// content.
void fill(StreamContainer& container, const Entries& entries) {
    for (const auto& [name, data] : entries)
        container.writeString(name, data);
}

// Pins the exact bytes saved for one plain entry, and checks that loading those bytes gives the
// entry back with both flags off.
TEST(StreamContainerTest, WritesThePlainLayoutByteForByte) {
    const std::string expected =
        fromHex("20 20 01 02 03 04 05 06 07 08 01 00 00 00 01 00 41 01 00 00 00 78");
    StreamContainer container;
    container.setCompressed(false);
    container.setEncrypted(false);
    container.writeString("A", "x");
    EXPECT_EQ(container.saveToBytes(), expected);

    StreamContainer loaded;
    loaded.loadFromBytes(expected);
    EXPECT_EQ(entriesOf(loaded), (Entries{{"A", "x"}}));
    EXPECT_FALSE(loaded.compressed());
    EXPECT_FALSE(loaded.encrypted());
}

TEST(StreamContainerTest, AllFlagCombinationsRoundTrip) {
    struct Case {
        bool compressed;
        bool encrypted;
    };
    const Case cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    std::mt19937 random(2024);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "compressed " << c.compressed << ", encrypted " << c.encrypted);
        const Entries entries = randomEntries(random);
        StreamContainer container;
        container.setCompressed(c.compressed);
        container.setEncrypted(c.encrypted);
        container.setKey(std::string(kKey));
        fill(container, entries);
        // The expected entries are read back from the container rather than taken from `entries`,
        // because the container reorders them by name.
        const Entries stored = entriesOf(container);
        ASSERT_EQ(stored.size(), entries.size());

        const std::string bytes = container.saveToBytes();
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes[0], c.compressed ? '&' : ' ');
        EXPECT_EQ(bytes[1], c.encrypted ? '*' : ' ');
        // A second save must give the same bytes, so saving neither changes the container nor uses
        // randomness in the cipher.
        EXPECT_EQ(container.saveToBytes(), bytes) << "saving is repeatable";

        // Undo the transformations in reverse order: the plain image remains.
        std::string payload = bytes.substr(2);
        // Deciphering comes before decompressing because saving compresses first and enciphers
        // second.
        if (c.encrypted) decipherBuffer(payload, kKey);
        if (c.compressed) payload = decompressBuffer(payload);
        EXPECT_EQ(payload, plainImage(stored));

        // The reader takes the flags from the file, not from its own settings.
        StreamContainer loaded;
        // The reader's flags are the opposite of the file's and it holds a stale entry, so the
        // check proves that loading takes the flags from the flag bytes and drops the old entries.
        loaded.setCompressed(!c.compressed);
        loaded.setEncrypted(!c.encrypted);
        loaded.setKey(std::string(kKey));
        loaded.writeString("Stale", "gone after loading");
        loaded.loadFromBytes(bytes);
        EXPECT_EQ(loaded.compressed(), c.compressed);
        EXPECT_EQ(loaded.encrypted(), c.encrypted);
        EXPECT_EQ(loaded.key(), kKey);
        EXPECT_EQ(entriesOf(loaded), stored);
    }
}

TEST(StreamContainerTest, EmptyContainer) {
    StreamContainer plain;
    plain.setCompressed(false);
    // An empty plain container saves as two spaces and a 12-byte header with a count of 0.
    EXPECT_EQ(plain.saveToBytes(), "  "s + imageHead(0));

    for (const bool compressed : {false, true}) {
        for (const bool encrypted : {false, true}) {
            StreamContainer container;
            container.setCompressed(compressed);
            container.setEncrypted(encrypted);
            container.setKey(std::string(kKey));
            const std::string bytes = container.saveToBytes();

            StreamContainer loaded;
            loaded.setKey(std::string(kKey));
            // The old entry must be gone after loading an empty file, whatever the flags.
            loaded.writeString("Old", "entry");
            loaded.loadFromBytes(bytes);
            EXPECT_EQ(loaded.count(), 0u) << compressed << encrypted;
            EXPECT_EQ(loaded.compressed(), compressed);
            EXPECT_EQ(loaded.encrypted(), encrypted);
        }
    }
}

// With encryption on but no key set, the second flag byte stays a space and the payload is stored
// unenciphered; loading then reports encrypted as false.
TEST(StreamContainerTest, EncryptedWithoutKeyIsStoredPlain) {
    for (const bool compressed : {false, true}) {
        StreamContainer container;
        container.setCompressed(compressed);
        container.setEncrypted(true);
        container.writeString("A", "x");
        const std::string bytes = container.saveToBytes();
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes[0], compressed ? '&' : ' ');
        EXPECT_EQ(bytes[1], ' ');
        const std::string payload = bytes.substr(2);
        EXPECT_EQ(compressed ? decompressBuffer(payload) : payload, plainImage({{"A", "x"}}));

        StreamContainer loaded;
        loaded.loadFromBytes(bytes);
        EXPECT_FALSE(loaded.encrypted());
        EXPECT_EQ(loaded.readString("A"), "x");
    }
}

// Only '&' as the first byte and '*' as the second count as flags. Any other byte, including a
// mark in the wrong position, is read as plain.
TEST(StreamContainerTest, FlagsOtherThanAmpersandAndStarReadAsPlain) {
    const std::string payload = plainImage({{"A", "x"}});
    // "*&" has both marks, each in the other's place.
    for (std::string_view flags : {"\0\0"sv, "xy"sv, "*&"sv, "+ "sv, " +"sv}) {
        StreamContainer loaded;
        loaded.setKey(std::string(kKey));
        loaded.loadFromBytes(std::string(flags) + payload);
        EXPECT_EQ(entriesOf(loaded), (Entries{{"A", "x"}})) << flags;
        EXPECT_FALSE(loaded.compressed()) << flags;
        EXPECT_FALSE(loaded.encrypted()) << flags;
    }
}

// A name keeps the spelling it was first added with, while a later write under another case
// replaces its content.
TEST(StreamContainerTest, NamesIgnoreCase) {
    StreamContainer container;
    container.writeString("Subject", "first");
    container.writeString("SUBJECT", "second");
    EXPECT_EQ(container.count(), 1u);
    EXPECT_EQ(container.names(), std::vector<std::string>{"Subject"});
    EXPECT_EQ(container.readString("subject"), "second");
    EXPECT_TRUE(container.contains("sUbJeCt"));
    // Lookups in any case return the very same stored stream object.
    EXPECT_EQ(&container.streamByName("SUBJECT"), &container.streamByName("Subject"));

    // Adding a present name keeps the content it has.
    container.addStream("SUBJECT", MemoryStream("third"));
    container.addEmptyStream("subject");
    EXPECT_EQ(container.count(), 1u);
    EXPECT_EQ(container.readString("Subject"), "second");

    // Empty names are ignored.
    container.addStream("", MemoryStream("data"));
    container.addEmptyStream("");
    EXPECT_EQ(container.count(), 1u);
}

// names() and the saved image both follow compareEntryNames order, not byte order; 'Z' comes after
// 'f' because case is ignored.
TEST(StreamContainerTest, DirectoryAndImageAreInNameOrder) {
    // Punctuation before digits before letters; case ignored; an accented
    // letter right after its base letter.
    const std::vector<std::string> added = {"b", "A",         "_x", "1", "B2",
                                            "c", "\xC9t\xE9", "e",  "f", "Z"};
    const std::vector<std::string> sorted = {"_x", "1", "A",         "b", "B2",
                                             "c",  "e", "\xC9t\xE9", "f", "Z"};
    StreamContainer container;
    container.setCompressed(false);
    for (const std::string& name : added)
        container.writeString(name, "<" + name + ">");
    EXPECT_EQ(container.names(), sorted);

    Entries expected;
    for (const std::string& name : sorted)
        expected.emplace_back(name, "<" + name + ">");
    // The saved image lists entries in that same order, byte for byte.
    EXPECT_EQ(container.saveToBytes(), "  " + plainImage(expected));
}

// Reading keeps the first of "b" and "B", so "1" survives under the name "b". The empty entry is
// kept as well, and the result is sorted by name.
TEST(StreamContainerTest, ReaderSortsEntriesAndKeepsTheFirstOfDuplicates) {
    const std::string image = imageHead(4) + entryBytes("b", "1") + entryBytes("A", "2") +
                              entryBytes("B", "3") + entryBytes("Empty", "");
    StreamContainer loaded;
    loaded.loadFromBytes("  " + image);
    EXPECT_EQ(entriesOf(loaded), (Entries{{"A", "2"}, {"b", "1"}, {"Empty", ""}}));
}

// The expected container is built with addStream calls in file order, so it defines what loading
// many entries must yield.
TEST(StreamContainerTest, LargeDirectoriesReadAsIfEntriesWereAddedOneByOne) {
    // Thousands of entries, many names repeated in another letter case, in
    // several orders; the first of each name wins. Some runs stop at an entry
    // cut short and keep what came before it.
    std::mt19937 random(41);
    std::vector<std::string> distinct;
    for (int i = 0; i < 1500; ++i)
        distinct.push_back("Name" + std::to_string(i) + (i % 7 == 0 ? "\xE9" : ""));
    auto withCaseOf = [&](std::string name) {
        for (char& c : name)
            if (random() % 2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return name;
    };
    struct Case {
        std::string_view name;
        std::vector<std::string> names;
        bool cutShort;
    };
    std::vector<std::string> ascending = distinct;
    // Sorting with compareEntryNames gives the container's own order; reversing it gives the worst
    // case for an insertion that assumes ascending input.
    std::sort(ascending.begin(), ascending.end(), [](const std::string& a, const std::string& b) {
        return compareEntryNames(a, b) < 0;
    });
    std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
    std::vector<std::string> shuffledRepeats;
    for (int i = 0; i < 5000; ++i)
        shuffledRepeats.push_back(withCaseOf(distinct[random() % distinct.size()]));
    std::vector<std::string> oneNameMany(4000, "Same");
    // Every third copy of the single name gets random case, so duplicates arrive in several
    // spellings.
    for (std::size_t i = 0; i < oneNameMany.size(); i += 3)
        oneNameMany[i] = withCaseOf("same");
    const Case cases[] = {
        {"ascending", ascending, false},
        {"descending", descending, false},
        {"descending, cut short", descending, true},
        {"shuffled with repeats", shuffledRepeats, false},
        {"shuffled with repeats, cut short", shuffledRepeats, true},
        {"one name many times", oneNameMany, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string image = imageHead(static_cast<std::int32_t>(c.names.size()));
        StreamContainer expected;
        // Cut-short runs stop two thirds of the way through the names.
        const std::size_t readable = c.cutShort ? c.names.size() * 2 / 3 : c.names.size();
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            const std::string data = std::to_string(i);
            // The entry at the cut claims 1000 bytes but holds only a few, so reading runs past
            // the end; the loop stops there because later entries would never be reached.
            if (c.cutShort && i == readable) {
                image += entryBytes(c.names[i], data, 1000);
                break;
            }
            image += entryBytes(c.names[i], data);
            // addStream ignores names already present, matching the reader's rule that the first
            // of each name wins.
            expected.addStream(c.names[i], MemoryStream(data));
        }
        StreamContainer loaded;
        // A cut-short image throws StreamReadError, yet the entries read before the cut must
        // remain.
        if (c.cutShort)
            EXPECT_THROW(loaded.loadFromBytes("  " + image), StreamReadError);
        else
            loaded.loadFromBytes("  " + image);
        EXPECT_EQ(entriesOf(loaded), entriesOf(expected));
    }
}

// Reading a name that is absent gives an empty string, false or 0.0 and adds nothing, while
// streamByName throws std::out_of_range.
TEST(StreamContainerTest, ReadersOfAbsentNamesDoNotAdd) {
    StreamContainer container;
    EXPECT_EQ(container.readString("Missing"), "");
    EXPECT_FALSE(container.readBoolean("Missing"));
    EXPECT_EQ(container.readFloat("Missing"), 0.0);
    EXPECT_EQ(container.count(), 0u);
    EXPECT_FALSE(container.contains("Missing"));
    EXPECT_THROW(container.streamByName("Missing"), std::out_of_range);

    container.writeString("Text", "t");
    container.writeBoolean("Flag", true);
    container.writeFloat("Number", 2.5);
    // Writers add absent names; names() returns them sorted regardless of write order.
    EXPECT_EQ(container.names(), (std::vector<std::string>{"Flag", "Number", "Text"}));

    // Writers replace the whole content, also with a shorter one.
    container.writeString("Text", "a much longer text");
    container.writeString("Text", "ab");
    EXPECT_EQ(container.readString("Text"), "ab");
    container.writeString("Text", "");
    EXPECT_EQ(container.readString("Text"), "");
    EXPECT_TRUE(container.contains("Text"));
}

// true is stored as four 0xFF bytes, that is -1 as a 32-bit value, and false as four zero bytes.
TEST(StreamContainerTest, BooleanEncoding) {
    StreamContainer container;
    container.writeBoolean("Yes", true);
    container.writeBoolean("No", false);
    EXPECT_EQ(container.readString("Yes"), "\xFF\xFF\xFF\xFF");
    EXPECT_EQ(container.readString("No"), "\0\0\0\0"s);
    container.writeBoolean("Yes", false);
    EXPECT_EQ(container.readString("Yes"), "\0\0\0\0"s);

    // Only -1 in the first four bytes is true.
    struct Case {
        std::string stored;
        bool want;
    };
    // Only the first four bytes are read, so extra bytes after -1 still mean true; fewer than four
    // bytes, or any value other than -1, mean false.
    const Case cases[] = {
        {"\xFF\xFF\xFF\xFF", true},
        {"\xFF\xFF\xFF\xFF\x01", true},
        {"\x01\0\0\0"s, false},
        {"\xFE\xFF\xFF\xFF", false},
        {"\xFF\xFF\xFF\x7F", false},
        {"\xFF\xFF\xFF", false},
        {"", false},
    };
    for (const Case& c : cases) {
        container.writeString("Flag", c.stored);
        EXPECT_EQ(container.readBoolean("Flag"), c.want) << testing::PrintToString(c.stored);
    }
}

TEST(StreamContainerTest, FloatText) {
    struct Case {
        double value;
        std::string_view text;  // with "." as separator
    };
    // Text carries at most 15 significant digits with no trailing zeros. 1234567890123456 rounds
    // to 1.23456789012346E15, and 1/3 stops at 15 threes. The plain form covers 0.0001 up to
    // 123456789012345. 1E15 and 1E-5 switch to an exponent with 'E', no plus sign and no leading
    // zeros.
    const Case cases[] = {
        {46367.5, "46367.5"},
        {0, "0"},
        {-1.25, "-1.25"},
        {1e20, "1E20"},
        {-1e20, "-1E20"},
        {1e-5, "1E-5"},
        {1.5e-5, "1.5E-5"},
        {0.0001, "0.0001"},
        {123456789012345, "123456789012345"},
        {1e15, "1E15"},
        {1234567890123456, "1.23456789012346E15"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {45000.041666666664, "45000.0416666667"},
        {100, "100"},
    };
    for (const char separator : {'.', ','}) {
        StreamContainer container;
        container.setDecimalSeparator(separator);
        for (const Case& c : cases) {
            std::string want(c.text);
            // The expected text swaps '.' for the container's separator, so both separators share
            // one table.
            for (char& ch : want)
                if (ch == '.') ch = separator;
            container.writeFloat("Value", c.value);
            EXPECT_EQ(container.readString("Value"), want) << c.text;
            // What was written reads back, whichever separator it used.
            const double back = container.readFloat("Value");
            // The tolerance is relative, 1e-14 of the value, because 15 significant digits cannot
            // hold every double exactly.
            EXPECT_NEAR(back, c.value, std::abs(c.value) * 1e-14) << want;
        }
    }
}

// A value saved under either separator must read back exactly under either separator, even after a
// save and a load into another container.
TEST(StreamContainerTest, DateWrittenUnderEitherSeparatorReadsBack) {
    const double date = 45123.75;  // a day count with the time of day
    for (const char separator : {'.', ','}) {
        StreamContainer writer;
        writer.setCompressed(false);
        writer.setDecimalSeparator(separator);
        writer.writeFloat("ReleaseDate", date);
        for (const char readerSeparator : {'.', ','}) {
            StreamContainer reader;
            reader.setDecimalSeparator(readerSeparator);
            reader.loadFromBytes(writer.saveToBytes());
            EXPECT_EQ(reader.readFloat("ReleaseDate"), date) << separator << readerSeparator;
        }
    }
}

TEST(StreamContainerTest, ReadFloatParsing) {
    struct Case {
        std::string_view text;
        double want;
    };
    // Both ',' and '.' are accepted as the separator, as are a leading '+' and an exponent in
    // either case.
    const Case valid[] = {{"2,5", 2.5}, {"2.5", 2.5},    {"-1E3", -1000},     {"1.5e-5", 1.5e-5},
                          {"7", 7},     {"+0,25", 0.25}, {"46367,5", 46367.5}};
    StreamContainer container;
    for (const Case& c : valid) {
        container.writeString("Value", c.text);
        EXPECT_EQ(container.readFloat("Value"), c.want) << c.text;
    }

    // Every text here must raise ConversionError whose message quotes the text: empty text, a
    // second separator, trailing characters, a doubled sign, a bare exponent or separator, an
    // inner space and a hex prefix.
    for (std::string_view text : {"abc"sv, ""sv, "1.2.3"sv, "1,5,"sv, "1.5x"sv, "--1"sv, "1e"sv,
                                  "."sv, "1 2"sv, "0x10"sv}) {
        container.writeString("Value", text);
        try {
            container.readFloat("Value");
            ADD_FAILURE() << "no error for '" << text << "'";
        } catch (const ConversionError& e) {
            EXPECT_EQ(e.what(), "'" + std::string(text) + "' is not a valid floating point value");
        }
    }
}

TEST(StreamContainerTest, CopyStreamToWritesAtThePositionAndRewinds) {
    struct Case {
        std::string_view label;
        std::string_view name;
        std::size_t position;
        std::string_view want;
        std::size_t wantPosition;
    };
    // Data is written over the destination at its position, growing it as needed. Position 7 is
    // past the end of "12345", so two zero bytes fill the gap. An absent name writes nothing but
    // still rewinds, and an empty name leaves even the position alone.
    const Case cases[] = {
        {"at the end", "Entry", 5, "12345abc", 0},
        {"in the middle", "ENTRY", 1, "1abc5", 0},
        {"past the end", "entry", 7, "12345\0\0abc"sv, 0},
        {"absent name", "Other", 3, "12345", 0},
        {"empty name", "", 3, "12345", 3},
    };
    StreamContainer container;
    container.writeString("Entry", "abc");
    for (const Case& c : cases) {
        MemoryStream destination("12345");
        destination.setPosition(c.position);
        container.copyStreamTo(c.name, destination);
        EXPECT_EQ(destination.bytes(), c.want) << c.label;
        EXPECT_EQ(destination.position(), c.wantPosition) << c.label;
    }
    // Copying out does not change or add entries.
    EXPECT_EQ(container.readString("Entry"), "abc");
    EXPECT_EQ(container.count(), 1u);
}

// addStream copies from the start, whatever the source's position, and leaves that position where
// it was.
TEST(StreamContainerTest, AddStreamCopiesTheWholeSource) {
    MemoryStream source("hello\0world"s);
    source.setPosition(6);
    StreamContainer container;
    container.addStream("Copy", source);
    EXPECT_EQ(container.readString("Copy"), "hello\0world"s);
    EXPECT_EQ(source.position(), 6u);

    // The stored stream is a copy, not the source.
    source.write("WORLD");
    // Writing to the source afterwards leaves the stored copy unchanged.
    EXPECT_EQ(container.readString("Copy"), "hello\0world"s);

    container.addEmptyStream("Empty");
    EXPECT_TRUE(container.contains("Empty"));
    EXPECT_EQ(container.streamByName("Empty").size(), 0u);
}

// streamByName returns a reference to the stored stream, so writing through it changes what is
// read and saved.
TEST(StreamContainerTest, StreamByNameLendsTheStoredStream) {
    StreamContainer container;
    container.setCompressed(false);
    container.addEmptyStream("A");
    MemoryStream& stream = container.streamByName("a");
    stream.write("xyz");
    EXPECT_EQ(container.readString("A"), "xyz");

    // The stored stream's position does not limit what is saved or read.
    stream.setPosition(1);
    EXPECT_EQ(container.readString("A"), "xyz");
    EXPECT_EQ(container.saveToBytes(), "  " + plainImage({{"A", "xyz"}}));
}

// The state every failed load must leave untouched.
struct Snapshot {
    // Entries in name order, which is what a failed load must leave in place along with the flags
    // and the key.
    Entries entries;
    bool compressed;
    bool encrypted;
    std::string key;

    explicit Snapshot(const StreamContainer& c)
        : entries(entriesOf(c)),
          compressed(c.compressed()),
          encrypted(c.encrypted()),
          key(c.key()) {}
    // The defaulted comparison checks every field, so any change to entries, flags or key counts
    // as different.
    bool operator==(const Snapshot&) const = default;
};

// googletest uses this to print a Snapshot in failure messages; entries are summarised by count to
// keep messages short.
void PrintTo(const Snapshot& s, std::ostream* os) {
    *os << s.entries.size() << " entries, compressed " << s.compressed << ", encrypted "
        << s.encrypted << ", key " << testing::PrintToString(s.key);
}

// Builds a fresh container from the entries and returns its saved bytes, so callers can vary flags
// and key alone.
std::string savedWith(const Entries& entries, bool compressed, bool encrypted,
                      std::string_view key) {
    StreamContainer container;
    container.setCompressed(compressed);
    container.setEncrypted(encrypted);
    container.setKey(std::string(key));
    fill(container, entries);
    return container.saveToBytes();
}

// A payload enciphered block by block whose deciphered last byte is `count`:
// the last block of a longer enciphered buffer is cut off, so the byte before
// the padding becomes the padding count.
std::string encipheredWithPaddingCount(unsigned char count) {
    // The 12-byte header plus "abc" plus the count byte make 16 bytes. Keeping those 16 drops the
    // cipher's final padding block, so the reader takes `count` as the padding count. A count of 3
    // removes the count byte and three bytes before it: 16 − 4 = 12.
    std::string data = imageHead(0) + "abc";
    data += static_cast<char>(count);
    encipherBuffer(data, kKey);  // 16 bytes of data + 8 of padding
    return data.substr(0, 16);
}

// Loading with a count of 3 must succeed, which shows that the corrupt cases below fail because of
// the count alone.
TEST(StreamContainerTest, PaddingFixtureIsSound) {
    // With a count of 3 the cut leaves the 12-byte empty image.
    StreamContainer loaded;
    loaded.setKey(std::string(kKey));
    loaded.loadFromBytes(" *" + encipheredWithPaddingCount(3));
    EXPECT_EQ(loaded.count(), 0u);
    EXPECT_TRUE(loaded.encrypted());
}

TEST(StreamContainerTest, CorruptInputThrowsAndKeepsTheState) {
    std::mt19937 random(99);
    const Entries entries = randomEntries(random);
    const std::string both = savedWith(entries, true, true, kKey);
    ASSERT_GT(both.size(), 100u);
    // XOR with 0x40 flips a single bit at the given position.
    auto flipped = [&](std::size_t at) {
        std::string out = both;
        out[at] = static_cast<char>(out[at] ^ 0x40);
        return out;
    };
    std::string wrongMarkImage = imageHead(0);
    wrongMarkImage[7] = '\x09';

    // Damage inside the compressed codes can decode without complaint (the
    // format has no checksum), so the flips hit the size header and the padding.
    struct Case {
        std::string_view name;
        std::string bytes;
    };
    // The truncated enciphered cases keep whole 8-byte blocks after the flags. Ten bytes is the
    // flags plus one block, and the half case rounds down to a multiple of 8.
    const Case cases[] = {
        {"empty", ""},
        {"flags only", "  "},
        {"nine bytes", "  " + std::string(kMark.substr(0, 7))},
        {"plain, wrong mark", "  " + wrongMarkImage},
        {"plain, no mark", "  " + std::string(20, 'x')},
        {"compressed, wrong mark", "& " + compressBuffer(wrongMarkImage)},
        {"compressed flag on plain data", "& " + plainImage({{"A", "x"}})},
        {"compressed, negative size", "& \xFF\xFF\xFF\xFF" + std::string(12, '\0')},
        {"compressed, garbage", "& " + randomBytes(random, 200)},
        {"enciphered, wrong key", savedWith(entries, true, true, "KWT905")},
        {"enciphered plain image, wrong key", savedWith(entries, false, true, "other")},
        {"enciphered, last block dropped", both.substr(0, both.size() - 8)},
        {"enciphered, half dropped", both.substr(0, 2 + (both.size() - 2) / 16 * 8)},
        {"enciphered, only the first block", both.substr(0, 10)},
        {"enciphered, first byte flipped", flipped(2)},
        {"enciphered, last byte flipped", flipped(both.size() - 1)},
        {"padding count beyond the data", " *" + encipheredWithPaddingCount(0xFF)},
        {"padding count one too large", " *" + encipheredWithPaddingCount(16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamContainer container;
        // The container holds entries, a key and settings that differ from many of the files, so
        // any partial update would show in the snapshot.
        container.setCompressed(true);
        container.setEncrypted(false);
        container.setKey(std::string(kKey));
        container.writeString("Previous", "content");
        container.writeBoolean("Flag", true);
        int corrupt = 0;
        // onCorrupt must fire exactly once for each failed load.
        container.onCorrupt = [&] { ++corrupt; };
        const Snapshot before(container);

        try {
            container.loadFromBytes(c.bytes);
            ADD_FAILURE() << "no error";
        } catch (const CorruptFileError& e) {
            // The container reports its own message, which differs from the decompressor's.
            EXPECT_STREQ(e.what(), "File is corrupt.");
        } catch (const std::exception& e) {
            ADD_FAILURE() << "other error: " << e.what();
        }
        EXPECT_EQ(corrupt, 1);
        EXPECT_EQ(Snapshot(container), before);
    }
}

// Each case runs past the end of the image. Loading throws StreamReadError and keeps the entries
// read so far. It does not call onCorrupt and does not take the file's flags or key.
TEST(StreamContainerTest, DirectoryRunningPastTheEndKeepsWhatWasRead) {
    struct Case {
        std::string_view name;
        std::string image;
        Entries want;
    };
    const std::string first = entryBytes("First", "one");
    // With a count of 3 and only two entries, both entries are kept. An image of the mark plus two
    // bytes has no full count and gives no entries.
    const Case cases[] = {
        {"data size past the end",
         imageHead(2) + first + entryBytes("Second", "two", 100),
         {{"First", "one"}}},
        {"count past the end",
         imageHead(3) + first + entryBytes("Second", "two"),
         {{"First", "one"}, {"Second", "two"}}},
        {"name past the end", imageHead(2) + first + "\x10\x00Sec"s, {{"First", "one"}}},
        {"size field cut", imageHead(2) + first + "\x01\x00Q\x05\x00"s, {{"First", "one"}}},
        {"no count", std::string(kMark) + "\x01\x00"s, {}},
    };
    // Each encoding differs from the reader's settings in a flag or the key.
    enum class Encoding { Plain, Compressed, Enciphered };
    for (const Encoding encoding : {Encoding::Plain, Encoding::Compressed, Encoding::Enciphered}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", encoding " << int(encoding));
            std::string bytes = "  " + c.image;
            if (encoding != Encoding::Plain) {
                std::string payload = compressBuffer(c.image);
                if (encoding == Encoding::Enciphered) encipherBuffer(payload, kKey);
                // The flag bytes depend only on the encoding, so the reader with both flags off
                // must follow the file.
                bytes = (encoding == Encoding::Enciphered ? "&*" : "& ") + payload;
            }

            StreamContainer container;
            container.setCompressed(false);
            container.setEncrypted(false);
            container.setKey("previous");
            container.writeString("Previous", "content");
            int corrupt = 0;
            container.onCorrupt = [&] { ++corrupt; };
            // The callback supplies the right key for the enciphered runs; the container's own key
            // stays "previous" afterwards.
            container.onAskForKey = [] { return std::string(kKey); };

            try {
                container.loadFromBytes(bytes);
                ADD_FAILURE() << "no error";
            } catch (const StreamReadError& e) {
                EXPECT_STREQ(e.what(), "Stream read error");
            }
            EXPECT_EQ(corrupt, 0);
            EXPECT_EQ(entriesOf(container), c.want);
            EXPECT_FALSE(container.compressed());
            EXPECT_FALSE(container.encrypted());
            EXPECT_EQ(container.key(), "previous");
        }
    }
}

// A count of 0 or less gives an empty directory, the bytes after the header are ignored, and the
// old entries are dropped.
TEST(StreamContainerTest, CountOfZeroOrLessGivesAnEmptyDirectory) {
    for (const std::int32_t count : {0, -1, -1000}) {
        StreamContainer container;
        container.writeString("Old", "entry");
        container.loadFromBytes("  " + imageHead(count) + entryBytes("Ignored", "x"));
        EXPECT_EQ(container.count(), 0u) << count;
    }
}

TEST(StreamContainerTest, AskForKey) {
    const Entries entries = {{"Subject", "Launch"}, {"Body", "Text"}};
    const std::string enciphered = savedWith(entries, true, true, kKey);

    // The answer replaces the key; the container's own key is not used.
    StreamContainer container;
    container.setKey("ignored");
    int asked = 0;
    container.onAskForKey = [&] {
        ++asked;
        return std::string(kKey);
    };
    container.loadFromBytes(enciphered);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(container.key(), kKey);
    EXPECT_EQ(entriesOf(container), (Entries{{"Body", "Text"}, {"Subject", "Launch"}}));

    // Not asked when the file is not enciphered.
    container.loadFromBytes(savedWith(entries, true, false, ""));
    EXPECT_EQ(asked, 1);

    // An empty answer is a corrupt file, even when the container holds the key.
    StreamContainer refused;
    refused.setKey(std::string(kKey));
    refused.writeString("Previous", "content");
    int corrupt = 0;
    refused.onAskForKey = [] { return std::string(); };
    refused.onCorrupt = [&] { ++corrupt; };
    const Snapshot before(refused);
    try {
        refused.loadFromBytes(enciphered);
        ADD_FAILURE() << "no error";
    } catch (const CorruptFileError& e) {
        EXPECT_STREQ(e.what(), "File is corrupt.");
    }
    EXPECT_EQ(corrupt, 1);
    EXPECT_EQ(Snapshot(refused), before);

    // Without a callback an empty key fails the same way.
    StreamContainer keyless;
    EXPECT_THROW(keyless.loadFromBytes(enciphered), CorruptFileError);
}

// Each test gets its own directory under the temporary path, named by process id and test name so
// parallel runs do not collide.
class StreamContainerFileTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::temp_directory_path() /
                ("norvale-container-" + std::to_string(::getpid()) + "-" + info->name());
        // Removes any directory left by an earlier run with the same name before creating it;
        // create_directory must report that it made a new one.
        std::filesystem::remove_all(m_dir);
        ASSERT_TRUE(std::filesystem::create_directory(m_dir));
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps cleanup from throwing inside TearDown.
        std::filesystem::remove_all(m_dir, ignored);
    }

    // Returns the whole file as raw bytes; a file that cannot be opened gives an empty string.
    static std::string readFile(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path m_dir;
};

TEST_F(StreamContainerFileTest, SaveAndLoadRoundTrip) {
    std::mt19937 random(5);
    const Entries entries = randomEntries(random);
    StreamContainer container;
    container.setEncrypted(true);
    container.setKey(std::string(kKey));
    fill(container, entries);
    const std::filesystem::path path = m_dir / "release.nvp";

    // A longer file is replaced, not overwritten in part.
    std::ofstream(path, std::ios::binary) << std::string(500000, 'z');
    container.saveToFile(path);
    EXPECT_EQ(readFile(path), container.saveToBytes());
    // Only the saved file may remain in the directory, so no helper file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left";

    StreamContainer loaded;
    loaded.setKey(std::string(kKey));
    loaded.setCompressed(false);
    // The loader's compressed setting is off, but the file's flags win.
    loaded.loadFromFile(path);
    EXPECT_EQ(entriesOf(loaded), entriesOf(container));
    EXPECT_TRUE(loaded.compressed());
    EXPECT_TRUE(loaded.encrypted());
}

// A project holds contact data: a new file, and one that replaces a file
// readable by all, is the owner's alone whatever the umask.
TEST_F(StreamContainerFileTest, SavedFileIsPrivateToTheUserWhateverTheUmask) {
    // The saved file must have mode 0600 under umask 0 and 022, both for a new path and for one
    // that already held a 0644 file.
    for (const mode_t mask : {mode_t{0}, mode_t{022}}) {
        for (const bool existed : {false, true}) {
            const std::filesystem::path path =
                m_dir / ("release-" + std::to_string(mask) + (existed ? "-old" : "-new") + ".nvp");
            if (existed) {
                std::ofstream(path, std::ios::binary) << "older";
                ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
            }
            StreamContainer container;
            container.writeString("Contact", "Ann Example, ann@example.test");
            // The umask is restored right after saving so later saves in the loop start from the
            // same state.
            const mode_t before = ::umask(mask);
            container.saveToFile(path);
            ::umask(before);
            struct stat info {};
            ASSERT_EQ(::stat(path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0600u) << path;
        }
    }
}

// A load from a path that does not exist must throw FileError naming the path, and must leave the
// existing entries.
TEST_F(StreamContainerFileTest, MissingFileNamesThePath) {
    const std::filesystem::path path = m_dir / "missing.nvp";
    StreamContainer container;
    container.writeString("Previous", "content");
    try {
        container.loadFromFile(path);
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(container.readString("Previous"), "content");
}

TEST_F(StreamContainerFileTest, CorruptFileIsReportedAsCorrupt) {
    const std::filesystem::path path = m_dir / "corrupt.nvp";
    // The '&' flag followed by text that is not a compressed stream must be reported as corrupt,
    // not as a file error.
    std::ofstream(path, std::ios::binary) << "& not a container at all";
    StreamContainer container;
    EXPECT_THROW(container.loadFromFile(path), CorruptFileError);
}

// Saving into a directory that does not exist must throw FileError naming the path and must not
// create the directory.
TEST_F(StreamContainerFileTest, SaveIntoMissingDirectoryFails) {
    const std::filesystem::path path = m_dir / "no such directory" / "release.nvp";
    StreamContainer container;
    try {
        container.saveToFile(path);
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
}

TEST_F(StreamContainerFileTest, FailedSaveKeepsTheExistingFile) {
    const std::filesystem::path path = m_dir / "release.nvp";
    StreamContainer original;
    original.writeString("Subject", "original");
    original.saveToFile(path);
    const std::string before = readFile(path);

    // The new file cannot be created beside the old one.
    std::filesystem::path sibling = path;
    sibling += ".saving";
    ASSERT_TRUE(std::filesystem::create_directory(sibling));

    StreamContainer replacement;
    replacement.writeString("Subject", "replacement");
    EXPECT_THROW(replacement.saveToFile(path), FileError);
    EXPECT_EQ(readFile(path), before);

    StreamContainer loaded;
    loaded.loadFromFile(path);
    EXPECT_EQ(loaded.readString("Subject"), "original");
}

TEST_F(StreamContainerFileTest, WriteFailingHalfwayKeepsTheExistingFile) {
    const std::filesystem::path path = m_dir / "release.nvp";
    StreamContainer original;
    original.writeString("Subject", "original");
    original.saveToFile(path);
    const std::string before = readFile(path);

    // A child process whose files may not grow past 4 KB saves 64 KB of
    // noise, which does not compress: its write stops halfway with EFBIG.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string noise(64 * 1024, '\0');
        // A fixed linear congruential sequence, taking the top byte of each step, gives noise that
        // does not compress and is the same on every run.
        std::uint32_t x = 12345;
        for (char& c : noise) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        StreamContainer big;
        big.setCompressed(true);
        big.writeString("Noise", noise);
        try {
            big.saveToFile(path);
        } catch (const FileError& e) {
            _exit(std::string(e.what()).starts_with("Cannot write file") ? 0 : 2);
        }
        // _exit skips destructors and exit handlers inherited from the parent, such as the test
        // framework's.
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not reported as such";
    // The earlier file must be byte for byte unchanged, and no ".saving" file may remain.
    EXPECT_EQ(readFile(path), before);
    std::filesystem::path sibling = path;
    sibling += ".saving";
    EXPECT_FALSE(std::filesystem::exists(sibling));
}

}  // namespace
}  // namespace norvale::container
