/*
 * Tests the table engine directly through Table and its helpers: file names derived from the table
 * name, open result codes and locking, header validation, reuse of free records, AutoInc counters,
 * index page splits, key prefixes and field values parsed from text. makeSchema builds schemas
 * through serializeTableHeader and parseTableHeader, so derived values are the ones the engine
 * reads. Randomized tests drive adds, updates and deletes against an in-memory Model in the 4.0
 * and 2.0 layouts. Recovery tests kill or abandon a forked writer mid-work and check that the next
 * open repairs the table without losing a completed change.
 */
#include "tables/table.h"
#include "tables/errors.h"
#include "tables/field_value.h"
#include "tables/key_order.h"
#include "tables/table_check.h"
#include "tables/table_creation.h"

#include "util/bytes.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>

namespace norvale::tables {
namespace {

namespace fs = std::filesystem;

// A size of 0 leaves the width to requiredWidth; strings and the header-damage cases set one
// explicitly.
struct FieldSpec {
    const char* name;
    FieldType type;
    int size = 0;  // 0: the type's width
};

// keys are field positions in the schema; options are flags such as kCaseInsensitiveIndex or
// kDescendingIndex.
struct IndexSpec {
    const char* name;
    std::vector<int> keys;
    unsigned options = 0;
};

// A schema laid out as the tools lay it out: presence bytes, then values.
TableSchema makeSchema(const std::vector<FieldSpec>& fields, const std::vector<IndexSpec>& indexes,
                       double version = 4.0) {
    // Each field gets one presence byte at the front of the record, so values start at offset
    // fields.size() and follow one another in field order.
    TableSchema s;
    int offset = static_cast<int>(fields.size());
    for (const FieldSpec& f : fields) {
        FieldDescriptor d;
        d.name = f.name;
        d.type = f.type;
        d.size = f.size ? f.size : requiredWidth(f.type);
        d.offset = offset;
        offset += d.size;
        s.fields.push_back(d);
    }
    // Rounds the end of the last value up to a multiple of 4, with a floor of 8: values ending at
    // 5 give 8, at 9 give 12 and at 13 give 16.
    s.recordLength = std::max(8, (offset + 3) / 4 * 4);
    s.version = version;
    for (const IndexSpec& x : indexes) {
        IndexDescriptor d;
        d.name = x.name;
        d.keyFields = x.keys;
        d.options = x.options;
        s.indexes.push_back(d);
    }
    // Through the file format, so derived values are the engine's own.
    return parseTableHeader(serializeTableHeader(s));
}

// A fresh directory under /tmp, removed with everything in it when the TempDir goes out of scope.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/norvale-tables-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(m_path); }
    fs::path path() const { return m_path; }

private:
    fs::path m_path;
};

// Code is the primary key. Name sorts case-insensitively, Score descending and City plainly, which
// modelOrder mirrors index by index; the version decides which layout and which header attributes
// are written.
TableSchema peopleSchema(double version = 4.0) {
    return makeSchema({{"Code", FieldType::String, 16},
                       {"Name", FieldType::String, 24},
                       {"City", FieldType::String, 20},
                       {"Score", FieldType::Integer}},
                      {{"Primary", {0}},
                       {"ByName", {1}, kCaseInsensitiveIndex},
                       {"ByScore", {3}, kDescendingIndex},
                       {"ByCity", {2}}},
                      version);
}

// Field 0 is AutoInc and is filled by the table on add, so addNamed sets only Name.
TableSchema numberedSchema(double version = 4.0) {
    return makeSchema({{"RecordID", FieldType::AutoInc}, {"Name", FieldType::String, 31}},
                      {{"Primary", {0}}, {"ByName", {1}}}, version);
}

// Walks index `index` and returns field `field` of each record as text.
std::vector<std::string> walk(Table& t, int index, int field) {
    // Values are turned to text so one function serves string and integer columns. A null integer
    // prints as 0, which the expected orders rely on.
    std::vector<std::string> out;
    // Selecting the index first makes first and next follow that index's key order.
    t.selectIndex(index);
    for (bool ok = t.first(); ok; ok = t.next()) {
        const FieldType type = t.schema().fields[field].type;
        if (type == FieldType::String)
            out.push_back(stringValue(t.schema(), t.record(), field));
        else
            out.push_back(std::to_string(integerValue(t.schema(), t.record(), field)));
    }
    return out;
}

void addNamed(Table& t, const std::string& name) {
    // Clearing first keeps fields of the previous record from carrying over into the new one.
    t.clearRecord();
    setString(t.schema(), t.record(), 1, name);
    t.addRecord();
}

TEST(TableFiles, NamesFollowTheTableName) {
    // The first index's files end in a1 and a2 and the second's in b1 and b2; both .mt and a name
    // without extension map to the same record and blob names.
    const TableFiles f = tableFiles("/data/Labels.mt", 2);
    EXPECT_EQ(f.records, "/data/Labels.MTD");
    EXPECT_EQ(f.blobs, "/data/Labels.blb");
    EXPECT_EQ(f.indexPages, (std::vector<fs::path>{"/data/Labels.ma1", "/data/Labels.mb1"}));
    EXPECT_EQ(f.indexDirectories, (std::vector<fs::path>{"/data/Labels.ma2", "/data/Labels.mb2"}));
    EXPECT_EQ(tableFiles("/data/Remove", 1).records, "/data/Remove.MTD");
}

TEST(TableOpen, ResultCodes) {
    TempDir dir;
    const fs::path name = dir.path() / "People.mti";
    Table t;
    // The codes follow what is wrong: -1 for no header file, -3 for no record file, -4 for a
    // missing index file and -2 for a header that cannot be parsed.
    EXPECT_EQ(t.open(name, OpenMode::ReadWrite), -1);  // no header file

    createEmptyTable(peopleSchema(), name);
    EXPECT_EQ(t.open(name, OpenMode::ReadWrite), 0);
    t.close();

    fs::rename(dir.path() / "People.MTD", dir.path() / "moved");
    EXPECT_EQ(t.open(name, OpenMode::ReadWrite), -3);
    fs::rename(dir.path() / "moved", dir.path() / "People.MTD");

    // By the naming checked in NamesFollowTheTableName, People.mc1 is the page file of the third
    // index, ByScore.
    fs::rename(dir.path() / "People.mc1", dir.path() / "moved");
    EXPECT_EQ(t.open(name, OpenMode::ReadWrite), -4);
    fs::rename(dir.path() / "moved", dir.path() / "People.mc1");

    std::fstream header(name, std::ios::in | std::ios::out | std::ios::binary);
    header.seekp(320);
    header.put(77);  // 77 fields
    header.close();
    EXPECT_EQ(t.open(name, OpenMode::ReadOnly), -2);
    // A header cut to 100 bytes is refused with the same -2.
    fs::resize_file(name, 100);
    EXPECT_EQ(t.open(name, OpenMode::ReadOnly), -2);
    // A refused open leaves the Table closed rather than half open.
    EXPECT_FALSE(t.isOpen());
}

TEST(TableOpen, TableWithoutIndexFailsWithMinusFive) {
    TempDir dir;
    TableSchema s = peopleSchema();
    s.indexes.clear();
    createEmptyTable(s, dir.path() / "T.mt");
    Table t;
    // A table without any index cannot open and gets its own code, -5.
    EXPECT_EQ(t.open(dir.path() / "T.mt", OpenMode::ReadOnly), -5);
}

// A writer holds the table while open. A second writer is refused with -1, in this process and in
// a forked one, while readers may still open; once the writer closes, the second writer gets in.
TEST(TableOpen, OneWriterBesideAnyNumberOfReaders) {
    TempDir dir;
    const fs::path name = dir.path() / "People.mti";
    createEmptyTable(peopleSchema(), name);
    Table writer, secondWriter, reader;
    ASSERT_EQ(writer.open(name, OpenMode::ReadWrite), 0);
    EXPECT_EQ(secondWriter.open(name, OpenMode::ReadWrite), -1);
    EXPECT_EQ(reader.open(name, OpenMode::ReadOnly), 0);

    // Another process is refused too.
    const pid_t child = fork();
    if (child == 0) {
        Table other;
        // The child answers through its exit status: 0 only if its writer open was refused with
        // -1.
        _exit(other.open(name, OpenMode::ReadWrite) == -1 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    writer.close();
    EXPECT_EQ(secondWriter.open(name, OpenMode::ReadWrite), 0);
}

// In 1.0 and 3.0 headers neither case folding nor descending survives the round trip, the required
// flag survives only from 2.0, and the primary flag is always kept. The keyed layout begins
// between 2.9 and 2.95.
TEST(TableOpen, OldVersionsIgnoreAttributesAndOptions) {
    for (double version : {1.0, 3.0}) {
        TableSchema s = peopleSchema(version);
        s.fields[1].required = true;  // written only from 2.0
        const TableSchema read = parseTableHeader(serializeTableHeader(s));
        EXPECT_EQ(read.fields[1].required, version >= 2.0);
        EXPECT_FALSE(read.indexes[1].caseInsensitive()) << version;
        EXPECT_FALSE(read.indexes[2].descending()) << version;
        EXPECT_TRUE(read.indexes[0].options & kPrimaryIndex);
    }
    EXPECT_FALSE(parseTableHeader(serializeTableHeader(peopleSchema(2.9))).keyedLayout());
    EXPECT_TRUE(parseTableHeader(serializeTableHeader(peopleSchema(2.95))).keyedLayout());
    EXPECT_TRUE(parseTableHeader(serializeTableHeader(peopleSchema(3.0))).keyedLayout());
}

// The bytes of every file of a table, to show that a refused open changed none.
std::map<std::string, std::string> filesOf(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Overwrites 4 bytes in place, little-endian; opening with in and out keeps the rest of the file.
void putInt32At(const fs::path& file, std::int64_t offset, std::int32_t value) {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char bytes[4];
    util::putU32LE(bytes, static_cast<std::uint32_t>(value));
    out.seekp(offset);
    out.write(reinterpret_cast<const char*>(bytes), 4);
}

TEST(TableOpen, HeaderWithAFieldOfTheWrongSizeOrPlaceIsRefused) {
    // One field of every type, laid out one after another, and one index on
    // each kind of key.
    const std::vector<FieldSpec> fields = {
        {"Code", FieldType::String, 12}, {"Flag", FieldType::Boolean},
        {"Price", FieldType::Currency},  {"When", FieldType::DateTime},
        {"Amount", FieldType::Float},    {"Count", FieldType::Integer},
        {"Ratio", FieldType::Real},      {"Id", FieldType::AutoInc},
        {"Raw", FieldType::Blob},        {"Picture", FieldType::Graphic},
        {"Notes", FieldType::Memo},      {"Rich", FieldType::RichMemo}};
    // The indexes cover a string key, two two-part keys and a Real key, so key fields of several
    // types are checked.
    const TableSchema schema = makeSchema(
        fields, {{"Primary", {0}}, {"ByAmount", {4, 5}}, {"ByWhen", {3, 1}}, {"ByRatio", {6}}});
    const int fieldCount = static_cast<int>(fields.size());
    // The header is a run of kHeaderBlockSize blocks: a first block, one per field, then one per
    // index. A field block keeps its size at byte 320 and its offset at 324; an index block keeps
    // its key field numbers from 324 on, 4 bytes each.
    auto fieldBlock = [](int field) { return kHeaderBlockSize * (1 + field); };
    auto indexBlock = [&](int index) { return kHeaderBlockSize * (1 + fieldCount + index); };
    auto sizeOf = [&](int field) { return fieldBlock(field) + 320; };
    auto offsetOf = [&](int field) { return fieldBlock(field) + 324; };
    auto keyOf = [&](int index, int key) { return indexBlock(index) + 324 + 4 * key; };
    // The record length, the first byte past every field's value.
    const int end = schema.recordLength;

    struct Case {
        const char* what;
        std::int64_t at;
        std::int32_t value;
    };
    // Each case changes one 32-bit value of a fresh header. Sizes must be the type's width or, for
    // a string, fit inside the record; offsets must lie past the presence bytes (fieldCount - 1 is
    // the last one) without overlap; key fields must name an indexable field.
    std::vector<Case> cases = {
        {"Boolean of size 1", sizeOf(1), 1},
        {"Currency of size 4", sizeOf(2), 4},
        {"DateTime of size 7", sizeOf(3), 7},
        {"Float of size 1", sizeOf(4), 1},
        {"Integer of size 2", sizeOf(5), 2},
        {"Real of size 5", sizeOf(6), 5},
        {"AutoInc of size 3", sizeOf(7), 3},
        {"Integer of size 8", sizeOf(5), 8},
        {"String of size 0", sizeOf(0), 0},
        {"String of size -1", sizeOf(0), -1},
        {"String longer than the record", sizeOf(0), end},
        {"Float at a presence byte", offsetOf(4), fieldCount - 1},
        {"Float at a negative offset", offsetOf(4), -8},
        {"Float running past the record", offsetOf(4), end - 7},
        {"Float far past the record", offsetOf(4), 0x7FFFFFF0},
        {"Integer over the Float", offsetOf(5), schema.fields[4].offset + 4},
        {"key field -1", keyOf(0, 0), -1},
        {"key field past the last field", keyOf(1, 1), fieldCount},
        {"memo as a key field", keyOf(3, 0), 10},
        {"graphic as the primary key", keyOf(0, 0), 9},
    };
    // Each blob number is 4 bytes, like an Integer.
    for (int field = 8; field < 12; ++field)
        for (std::int32_t size : {1, 2, 3})
            cases.push_back({"blob field of a narrow size", sizeOf(field), size});

    TempDir dir;
    const fs::path name = dir.path() / "All.mt";
    for (const Case& c : cases) {
        // createEmptyTable writes the table anew each round, so each case sees only its own
        // change.
        createEmptyTable(schema, name);
        putInt32At(name, c.at, c.value);
        std::ifstream in(name, std::ios::binary);
        const std::string header((std::istreambuf_iterator<char>(in)), {});
        // The parser alone must reject the header, and both open modes must then fail with -2
        // without changing any file.
        EXPECT_THROW(parseTableHeader(header), TableError) << c.what;
        const auto before = filesOf(dir.path());
        for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
            Table t;
            EXPECT_EQ(t.open(name, mode), -2) << c.what;
            EXPECT_FALSE(t.isOpen()) << c.what;
        }
        EXPECT_EQ(filesOf(dir.path()), before) << c.what;
    }

    // The header unchanged opens.
    createEmptyTable(schema, name);
    Table t;
    EXPECT_EQ(t.open(name, OpenMode::ReadWrite), 0);
}

// Freed places are handed out in list order, here 3 then 7, before the file grows. Growth adds ten
// places at once, so the third add lands at 10 and the file then holds 20.
TEST(TableRecords, FreeRecordsAreReusedInListOrder) {
    TempDir dir;
    const fs::path name = dir.path() / "N.mt";
    createEmptyTable(numberedSchema(), name);
    Table t;
    ASSERT_EQ(t.open(name, OpenMode::ReadWrite), 0);
    for (int i = 0; i < 10; ++i)
        addNamed(t, "n" + std::to_string(i));
    EXPECT_EQ(t.recordFileCount(), 10);
    EXPECT_TRUE(t.freeRecords().empty());

    for (std::int32_t number : {3, 7}) {
        ASSERT_TRUE(t.gotoRecord(number));
        t.deleteRecord();
    }
    addNamed(t, "x");
    EXPECT_EQ(t.currentRecordNumber(), 3);
    addNamed(t, "y");
    EXPECT_EQ(t.currentRecordNumber(), 7);
    addNamed(t, "z");  // the file grows by ten
    EXPECT_EQ(t.currentRecordNumber(), 10);
    EXPECT_EQ(t.recordFileCount(), 20);
}

TEST(TableRecords, AutoIncComesFromTheCountersAndIsWrittenAtOnce) {
    TempDir dir;
    const fs::path name = dir.path() / "N.mt";
    createEmptyTable(numberedSchema(), name);
    {
        // The next AutoInc value is the third counter on page 1 of index 0.
        std::fstream pages(dir.path() / "N.ma1", std::ios::in | std::ios::out | std::ios::binary);
        // Pages are 4096 bytes, so page 1 starts at 4096 and its third 4-byte counter at 4096 + 8;
        // writing 41 into the counter's low byte makes 41 the next value.
        pages.seekp(4096 + 8);
        pages.put(41);
    }
    Table t;
    ASSERT_EQ(t.open(name, OpenMode::ReadWrite), 0);
    EXPECT_EQ(t.nextAutoInc(), 41);
    addNamed(t, "first");
    EXPECT_EQ(integerValue(t.schema(), t.record(), 0), 41);
    // The counter on disk is already 42 before any close, so the next value survives even without
    // a clean close.
    EXPECT_EQ(t.index(0).readCounters().nextAutoInc, 42);
}

// Deleting the last live record truncates the record file to zero and empties the index; the next
// add starts again at record 0 with ten places.
TEST(TableRecords, DeletingTheOnlyRecordEmptiesTheFile) {
    TempDir dir;
    const fs::path name = dir.path() / "N.mt";
    createEmptyTable(numberedSchema(), name);
    Table t;
    ASSERT_EQ(t.open(name, OpenMode::ReadWrite), 0);
    addNamed(t, "only");
    t.deleteRecord();
    EXPECT_EQ(fs::file_size(dir.path() / "N.MTD"), 0u);
    EXPECT_EQ(t.index(0).entryCount(), 0);
    EXPECT_FALSE(t.first());
    addNamed(t, "again");
    EXPECT_EQ(t.recordFileCount(), 10);
    EXPECT_EQ(t.currentRecordNumber(), 0);
}

// A rejected add must leave every index with only the two earlier entries, and the ByName walk
// must still show the earlier names.
TEST(TableRecords, DuplicatePrimaryKeyChangesNothing) {
    TempDir dir;
    const fs::path name = dir.path() / "P.mt";
    createEmptyTable(peopleSchema(), name);
    Table t;
    ASSERT_EQ(t.open(name, OpenMode::ReadWrite), 0);
    for (const char* code : {"a", "b"}) {
        t.clearRecord();
        setString(t.schema(), t.record(), 0, code);
        setString(t.schema(), t.record(), 1, std::string("name ") + code);
        t.addRecord();
    }
    t.clearRecord();
    setString(t.schema(), t.record(), 0, "a");
    setString(t.schema(), t.record(), 1, "other");
    try {
        t.addRecord();
        FAIL() << "no error";
    } catch (const DuplicateKeyError& e) {
        EXPECT_STREQ(e.what(), "Key violation due to duplicate record.");
    }
    for (int k = 0; k < t.indexCount(); ++k)
        EXPECT_EQ(t.index(k).entryCount(), 2);
    EXPECT_EQ(walk(t, 1, 1), (std::vector<std::string>{"name a", "name b"}));
}

// One add gives a file of ten places, 0 to 9, so place 10 is past the end; the message names the
// record asked for and the place count.
TEST(TableRecords, ReadingPastTheEndNamesRecordAndSize) {
    TempDir dir;
    const fs::path name = dir.path() / "N.mt";
    createEmptyTable(numberedSchema(), name);
    Table t;
    ASSERT_EQ(t.open(name, OpenMode::ReadWrite), 0);
    addNamed(t, "one");
    RecordFile file;
    ASSERT_TRUE(file.open(dir.path() / "N.MTD", t.schema().recordLength, true));
    std::vector<unsigned char> buffer(t.schema().recordLength);
    try {
        file.read(10, buffer.data());
        FAIL();
    } catch (const RecordFileError& e) {
        EXPECT_STREQ(e.what(), "I/O error on mtd file10/10");
    }
}

// Longer records get fewer cache slots: 32 at 2000 bytes, 16 at 3000.
TEST(TableRecords, CacheSizeFollowsRecordLength) {
    RecordCache cache;
    cache.reset(2000);
    EXPECT_EQ(cache.slotCount(), 32);
    cache.reset(3000);
    EXPECT_EQ(cache.slotCount(), 16);
}

// 125 adds grow the file to 130 places, and freeing 25 leaves 100 live. The next open compacts to
// 110 places, 100 live and 10 free, all below 110, and does not count this as a repair.
TEST(TableRecords, OpenCompactsALongFreeChain) {
    TempDir dir;
    const fs::path name = dir.path() / "N.mt";
    createEmptyTable(numberedSchema(), name);
    {
        Table t;
        ASSERT_EQ(t.open(name, OpenMode::ReadWrite), 0);
        for (int i = 0; i < 125; ++i)
            addNamed(t, "n" + std::to_string(1000 + i));
        // Free 25 records spread over the file.
        for (int i = 0; i < 25; ++i) {
            // Record numbers 0, 5, ..., 120 spread the free places over the whole file.
            ASSERT_TRUE(t.gotoRecord(i * 5));
            t.deleteRecord();
        }
        EXPECT_EQ(t.liveRecordCount(), 100);
    }
    Table t;
    ASSERT_EQ(t.open(name, OpenMode::ReadWrite), 0);
    EXPECT_EQ(t.recordFileCount(), 110);
    EXPECT_EQ(t.freeRecords().size(), 10u);
    for (std::int32_t r : t.freeRecords())
        EXPECT_LT(r, 110);
    EXPECT_EQ(walk(t, 1, 1).size(), 100u);
    EXPECT_FALSE(t.repairedAtOpen());
    t.close();
    EXPECT_EQ(checkTable(name), std::vector<std::string>{});
}

// One page holds 250 entries; the 251st splits it into halves of 125 and 126, and the directory
// gains a second page.
TEST(TableIndexes, SplitAt251LeavesHalves) {
    TempDir dir;
    const fs::path name = dir.path() / "N.mt";
    createEmptyTable(numberedSchema(), name);
    Table t;
    ASSERT_EQ(t.open(name, OpenMode::ReadWrite), 0);
    for (int i = 0; i < 250; ++i)
        addNamed(t, "n" + std::to_string(1000 + i));
    EXPECT_EQ(t.index(0).directorySize(), 1);
    addNamed(t, "n1250");
    ASSERT_EQ(t.index(0).directorySize(), 2);
    EXPECT_EQ(t.index(0).pageCountOf(0), 125);
    EXPECT_EQ(t.index(0).pageCountOf(1), 126);
}

// An integer's prefix has its sign bit flipped so that byte order sorts numbers: 0 becomes 00 00
// 00 80, while a null is four zero bytes.
TEST(KeyPrefixes, IntegerZeroAndNullDiffer) {
    const TableSchema s = numberedSchema();
    std::vector<unsigned char> record(s.recordLength, 0);
    unsigned char prefix[12];
    setInteger(s, record.data(), 0, 0);
    buildKeyPrefix(s, 0, record.data(), prefix);
    EXPECT_EQ(std::vector<unsigned char>(prefix, prefix + 4),
              (std::vector<unsigned char>{0, 0, 0, 0x80}));
    setNull(s, record.data(), 0);
    buildKeyPrefix(s, 0, record.data(), prefix);
    EXPECT_EQ(std::vector<unsigned char>(prefix, prefix + 4),
              (std::vector<unsigned char>{0, 0, 0, 0}));
}

TEST(KeyPrefixes, SmallestIntegerIsNotTakenForNull) {
    // Its prefix is four zero bytes, like a null's.
    TempDir dir;
    const fs::path name = dir.path() / "I.mt";
    const TableSchema s = makeSchema({{"Key", FieldType::Integer}, {"Name", FieldType::String, 10}},
                                     {{"Primary", {0}}, {"ByName", {1}}});
    createEmptyTable(s, name);
    Table t;
    ASSERT_EQ(t.open(name, OpenMode::ReadWrite), 0);
    const std::int32_t keys[] = {5, INT32_MIN, 0, -1};
    // Added out of order: 5, the smallest integer, 0 and -1.
    for (std::int32_t key : keys) {
        t.clearRecord();
        setInteger(s, t.record(), 0, key);
        setString(s, t.record(), 1, "n");
        t.addRecord();
    }
    t.clearRecord();
    setInteger(s, t.record(), 0, INT32_MIN);
    // The smallest integer is still a key of its own, so adding it again is a duplicate rather
    // than a second null.
    EXPECT_THROW(t.addRecord(), DuplicateKeyError);
    t.clearRecord();
    // A cleared record has a null key, which prints as 0 and sorts before INT32_MIN.
    t.addRecord();  // a null key sorts first
    EXPECT_EQ(walk(t, 0, 0), (std::vector<std::string>{"0", "-2147483648", "-1", "0", "5"}));
    std::vector<unsigned char> key(s.recordLength, 0);
    setInteger(s, key.data(), 0, INT32_MIN);
    bool exact = false;
    t.selectIndex(0);
    // An exact seek for INT32_MIN must land on that record and not on the null before it, so the
    // delete below removes INT32_MIN.
    ASSERT_TRUE(t.seek(key.data(), exact));
    EXPECT_TRUE(exact);
    t.deleteRecord();
    // The ByName walk then lists the remaining records: the null key, -1, 0 and 5.
    EXPECT_EQ(walk(t, 1, 0), (std::vector<std::string>{"0", "-1", "0", "5"}));
    t.close();
    EXPECT_EQ(checkTable(name), std::vector<std::string>{});
}

TEST(KeyPrefixes, LayoutsOfSecondaryIndexes) {
    const TableSchema s = makeSchema({{"RecordID", FieldType::Integer},
                                      {"Name", FieldType::String, 31},
                                      {"Number", FieldType::Integer}},
                                     {{"Primary", {0}}, {"ByName", {1}}, {"ByNumber", {2}}});
    // A 31-character Name gets a 12-byte part and cannot be complete. An Integer key fits whole,
    // and its second part starts right after the key's 4 bytes.
    const PrefixLayout& byName = s.indexes[1].prefix;
    ASSERT_EQ(byName.parts.size(), 1u);
    EXPECT_EQ(byName.parts[0].length, 12);
    EXPECT_FALSE(byName.complete);
    const PrefixLayout& byNumber = s.indexes[2].prefix;
    ASSERT_EQ(byNumber.parts.size(), 2u);
    EXPECT_EQ(byNumber.parts[1].offset, 4);
    EXPECT_TRUE(byNumber.complete);
}

// Deleting 2900 of 3000 records from the front of index 0 frees many pages. The next open keeps
// only 4 free pages, and the remaining 100 records stay reachable and consistent.
TEST(TableIndexes, OpenCutsSurplusFreePages) {
    TempDir dir;
    const fs::path name = dir.path() / "N.mt";
    createEmptyTable(numberedSchema(), name);
    {
        Table t;
        ASSERT_EQ(t.open(name, OpenMode::ReadWrite), 0);
        for (int i = 0; i < 3000; ++i)
            addNamed(t, "n" + std::to_string(100000 + i));
        t.selectIndex(0);
        for (int i = 0; i < 2900; ++i) {
            ASSERT_TRUE(t.first());
            t.deleteRecord();
        }
        EXPECT_GE(t.index(0).freePageCount(), 10);
    }
    Table t;
    ASSERT_EQ(t.open(name, OpenMode::ReadWrite), 0);
    EXPECT_EQ(t.index(0).freePageCount(), 4);
    EXPECT_EQ(walk(t, 1, 1).size(), 100u);
    t.close();
    EXPECT_EQ(checkTable(name), std::vector<std::string>{});
}

TEST(FieldValues, FromText) {
    const TableSchema s = makeSchema({{"Flag", FieldType::Boolean},
                                      {"Price", FieldType::Currency},
                                      {"When", FieldType::DateTime},
                                      {"Count", FieldType::Integer},
                                      {"Ratio", FieldType::Real},
                                      {"Name", FieldType::String, 6},
                                      {"Notes", FieldType::Memo}},
                                     {{"Primary", {3}}});
    std::vector<unsigned char> r(s.recordLength, 0);
    struct Case {
        int field;
        const char* text;
        std::string want;  // "null", a value as text, or the error
    };
    // DateTime values are day numbers with the time of day as a fraction: 06:00 adds 0.25 and 1:30
    // PM adds 13.5 / 24 = 0.5625. Name holds 6 bytes, so 'Kensington' keeps 5 characters and the
    // ending zero; empty text makes the field null.
    const Case cases[] = {
        {0, "TRUE", "1"},
        {0, "false", "0"},
        {0, "yes", "yes is not a valid data value"},
        {1, "$12.50", "12.5"},
        {2, "2026-12-12 06:00", "46368.25"},
        {2, "12/31/1899", "1"},
        {2, "1/1/2000 1:30 PM", "36526.5625"},
        {2, "2026-02-30", "'2026-02-30' is not a valid value for field When"},
        {3, "-42", "-42"},
        {3, "4x", "'4x' is not a valid value for field Count"},
        {4, "0.1", "0.1"},
        {5, "Kensington", "Kensi"},
        {5, "", "null"},
        {6, "text", "Invalid field type for field Notes"},
    };
    for (const Case& c : cases) {
        std::string got;
        try {
            setFieldFromText(s, r.data(), c.field, c.text);
            // A null field is reported as "null" before any typed read.
            if (isNull(r.data(), c.field)) {
                got = "null";
            } else {
                switch (s.fields[c.field].type) {
                    case FieldType::Boolean:
                        got = booleanValue(s, r.data(), c.field) ? "1" : "0";
                        break;
                    case FieldType::Integer:
                        got = std::to_string(integerValue(s, r.data(), c.field));
                        break;
                    case FieldType::String:
                        got = stringValue(s, r.data(), c.field);
                        break;
                    // Currency, DateTime and Real read back as floating point; %.10g prints 12.5
                    // rather than 12.500000.
                    default: {
                        char text[32];
                        std::snprintf(text, sizeof text, "%.10g", floatValue(s, r.data(), c.field));
                        got = text;
                    }
                }
            }
        } catch (const FieldValueError& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.want) << c.text;
    }
}

// ---------------------------------------------------------------------------
// Random operations against an in-memory model, in both index layouts.

struct Person {
    std::string name;  // empty: null
    std::string city;  // empty: null
    int score = 0;
};
using Model = std::map<std::string, Person>;

// Upper-cases ASCII letters only, the folding the case-insensitive index is expected to match for
// these names.
std::string fold(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// The codes of the model in the order of index `index` of peopleSchema().
// Tables older than 4.0 have no index options: no folding, no descending.
std::vector<std::string> modelOrder(const Model& model, int index, bool withOptions = true) {
    // Sorts codes as the index should: nulls before values, then by value, with ties broken by
    // code as index 0 orders them. For index 2 with options the whole comparison is reversed, so
    // equal scores also come in descending code order.
    std::vector<std::string> codes;
    for (const auto& [code, p] : model)
        codes.push_back(code);
    auto nullFirst = [](const std::string& a, const std::string& b) {
        // Returns -1, 0 or 1, with an empty string standing for null.
        if (a.empty() != b.empty()) return a.empty() ? -1 : 1;
        return a < b ? -1 : (a > b ? 1 : 0);
    };
    std::stable_sort(codes.begin(), codes.end(), [&](const std::string& a, const std::string& b) {
        const Person& pa = model.at(a);
        const Person& pb = model.at(b);
        int c = 0;
        switch (index) {
            case 1:
                c = withOptions ? nullFirst(fold(pa.name), fold(pb.name))
                                : nullFirst(pa.name, pb.name);
                break;
            case 2:
                c = pa.score < pb.score ? -1 : (pa.score > pb.score ? 1 : 0);
                break;
            case 3:
                c = nullFirst(pa.city, pb.city);
                break;
            default:
                break;
        }
        if (c == 0) c = a < b ? -1 : (a > b ? 1 : 0);
        // Descending applies only from 4.0; older tables sort Score ascending.
        return index == 2 && withOptions ? c > 0 : c < 0;
    });
    return codes;
}

// An empty name or city is written as an empty string, which the model counts as null.
void fill(Table& t, const std::string& code, const Person& p) {
    t.clearRecord();
    setString(t.schema(), t.record(), 0, code);
    setString(t.schema(), t.record(), 1, p.name);
    setString(t.schema(), t.record(), 2, p.city);
    setInteger(t.schema(), t.record(), 3, p.score);
}

// Seeks on the primary index with a key buffer holding only Code; it is true only on an exact
// match.
bool gotoCode(Table& t, const std::string& code) {
    t.selectIndex(0);
    std::vector<unsigned char> key(t.schema().recordLength, 0);
    setString(t.schema(), key.data(), 0, code);
    bool exact = false;
    return t.seek(key.data(), exact) && exact;
}

// Names that differ only in case, plus empty names and cities, give ties and nulls in ByName and
// ByCity; scores run from -25 to 24.
Person randomPerson(std::mt19937& rng) {
    static const char* names[] = {"smith", "SMITH", "Jones", "jones", "Brown", "", "adams", "Zed"};
    static const char* cities[] = {"", "Boston", "Austin", "", "Denver"};
    return {names[rng() % 8], cities[rng() % 5], static_cast<int>(rng() % 50) - 25};
}

class RandomOperations : public ::testing::TestWithParam<double> {};

// Half the steps add, three in ten update and two in ten delete, each on one of 700 codes. An add,
// or a key change onto a taken code, must throw DuplicateKeyError and change nothing.
TEST_P(RandomOperations, MatchTheModelAfterEveryStep) {
    TempDir dir;
    const fs::path name = dir.path() / "People.mti";
    createEmptyTable(peopleSchema(GetParam()), name);
    auto t = std::make_unique<Table>();
    ASSERT_EQ(t->open(name, OpenMode::ReadWrite), 0);
    Model model;
    // Seeded from the version, so each layout runs its own repeatable sequence.
    std::mt19937 rng(static_cast<unsigned>(GetParam() * 1000));
    // Enough codes that keyed pages (250 entries) split and empty again.
    const int steps = 6000;
    const int codes = 700;
    for (int step = 0; step < steps; ++step) {
        const std::string code = "c" + std::to_string(rng() % codes);
        const int op = static_cast<int>(rng() % 10);
        if (op < 5) {
            const Person p = randomPerson(rng);
            fill(*t, code, p);
            if (model.count(code)) {
                EXPECT_THROW(t->addRecord(), DuplicateKeyError);
            } else {
                t->addRecord();
                model[code] = p;
            }
        } else if (op < 8) {
            // continue also skips the periodic check, so a check due on this step waits for the
            // next one due.
            if (!model.count(code)) continue;
            ASSERT_TRUE(gotoCode(*t, code));
            // Change the key now and then, sometimes onto a taken one.
            const std::string newCode = rng() % 4 == 0 ? "c" + std::to_string(rng() % codes) : code;
            const Person p = randomPerson(rng);
            fill(*t, newCode, p);
            if (newCode != code && model.count(newCode)) {
                EXPECT_THROW(t->updateRecord(), DuplicateKeyError);
            } else {
                t->updateRecord();
                model.erase(code);
                model[newCode] = p;
            }
        } else {
            if (!model.count(code)) continue;
            ASSERT_TRUE(gotoCode(*t, code));
            t->deleteRecord();
            model.erase(code);
        }
        // Every 500 steps all four indexes are compared with the model. Every 2000 steps the table
        // is also closed, checked and reopened, and the reopen must need no repair.
        if (step % 500 == 499 || step == steps - 1) {
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(walk(*t, k, 0), modelOrder(model, k, GetParam() >= 4.0)) << "index " << k;
            if (step % 2000 == 1999) {  // and through a close, a check and an open
                // Destroying the Table closes its files before checkTable reads them.
                t.reset();
                EXPECT_EQ(checkTable(name), std::vector<std::string>{});
                t = std::make_unique<Table>();
                ASSERT_EQ(t->open(name, OpenMode::ReadWrite), 0);
                EXPECT_FALSE(t->repairedAtOpen());
            }
        }
    }
    EXPECT_EQ(t->liveRecordCount(), static_cast<std::int64_t>(model.size()));
    t.reset();
    EXPECT_EQ(checkTable(name), std::vector<std::string>{});
}

// 4.0 uses the keyed page layout and 2.0 the older one, as OldVersionsIgnoreAttributesAndOptions
// shows.
INSTANTIATE_TEST_SUITE_P(BothLayouts, RandomOperations, ::testing::Values(4.0, 2.0));

// ---------------------------------------------------------------------------
// A writer killed in the middle of its work.

// The model of what the table holds, read back from index 0.
Model readModel(Table& t) {
    Model model;
    t.selectIndex(0);
    for (bool ok = t.first(); ok; ok = t.next())
        model[stringValue(t.schema(), t.record(), 0)] = {
            stringValue(t.schema(), t.record(), 1), stringValue(t.schema(), t.record(), 2),
            integerValue(t.schema(), t.record(), 3)};
    return model;
}

// Every index holds exactly the model's records, in key order.
void expectIndexesMatch(Table& t, const Model& model, bool withOptions, const std::string& when) {
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(walk(t, k, 0), modelOrder(model, k, withOptions)) << "index " << k << ", " << when;
    EXPECT_EQ(t.liveRecordCount(), static_cast<std::int64_t>(model.size())) << when;
}

// Enough adds, changes and deletes that pages split and empty again, so a
// page wrongly taken as free would be overwritten.
void writeMore(Table& t, Model& model, unsigned seed) {
    std::mt19937 rng(seed);
    for (int step = 0; step < 1500; ++step) {
        // Codes start with w, so they never meet the c codes the killed writer left.
        const std::string code = "w" + std::to_string(rng() % 400);
        const Person p = randomPerson(rng);
        if (!model.count(code)) {
            fill(t, code, p);
            t.addRecord();
            model[code] = p;
        } else if (rng() % 3 == 0) {
            ASSERT_TRUE(gotoCode(t, code));
            t.deleteRecord();
            model.erase(code);
        } else {
            ASSERT_TRUE(gotoCode(t, code));
            fill(t, code, p);
            t.updateRecord();
            model[code] = p;
        }
    }
}

// Runs random changes in a child process, each reported through a pipe once
// done, and kills the child without warning after `killAfter` reports.
// Returns the model of every reported change.
std::optional<Model> runAndKillWriter(const fs::path& name, std::size_t killAfter) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return std::nullopt;
    const pid_t child = fork();
    // In the child a line goes into the pipe only after its change has returned, so every reported
    // change was complete. Exit codes 2 to 5 tell which step failed.
    if (child == 0) {
        close(pipeFds[0]);
        Table t;
        if (t.open(name, OpenMode::ReadWrite) != 0) _exit(2);
        std::mt19937 rng(7);
        Model model;
        for (int step = 0;; ++step) {
            const std::string code = "c" + std::to_string(rng() % 300);
            const Person p = randomPerson(rng);
            std::string line;
            try {
                if (!model.count(code)) {
                    fill(t, code, p);
                    t.addRecord();
                    model[code] = p;
                    line = "A " + code;
                } else if (rng() % 3 == 0) {
                    if (!gotoCode(t, code)) _exit(3);
                    t.deleteRecord();
                    model.erase(code);
                    line = "D " + code;
                } else {
                    if (!gotoCode(t, code)) _exit(3);
                    fill(t, code, p);
                    t.updateRecord();
                    model[code] = p;
                    line = "U " + code;
                }
            } catch (...) {
                _exit(4);
            }
            // One line per change: A, D or U, the code, then name|city|score. Names and cities
            // hold no spaces or bars, so the parent can split them back.
            line += " " + p.name + "|" + p.city + "|" + std::to_string(p.score) + "\n";
            if (write(pipeFds[1], line.data(), line.size()) < 0) _exit(5);
        }
    }
    close(pipeFds[1]);
    std::string received;
    char buffer[4096];
    std::size_t lines = 0;
    // Reads until at least killAfter whole lines have arrived; a read may bring more, and those
    // are kept too.
    while (lines < killAfter) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
        lines = static_cast<std::size_t>(std::count(received.begin(), received.end(), '\n'));
    }
    // SIGKILL gives the child no chance to close the table, so its files stay as they were
    // mid-work.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Lines written before the kill but not yet read are drained, since their changes were also
    // complete.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    // A child that exited on its own failed one of its steps, so there is no kill to test.
    if (!WIFSIGNALED(status)) return std::nullopt;  // it stopped by itself

    Model model;
    // Only whole lines count. With no newline at all rfind gives npos, npos + 1 wraps to 0, and
    // nothing is read.
    std::istringstream in(received.substr(0, received.rfind('\n') + 1));
    for (std::string line; std::getline(in, line);) {
        const char op = line[0];
        // The code runs from position 2 to the next space, e.g. "U c42 Jones||-3" gives c42, name
        // Jones, no city and score -3.
        const std::string code = line.substr(2, line.find(' ', 2) - 2);
        std::string rest = line.substr(line.find(' ', 2) + 1);
        Person p;
        p.name = rest.substr(0, rest.find('|'));
        rest = rest.substr(rest.find('|') + 1);
        p.city = rest.substr(0, rest.find('|'));
        p.score = std::stoi(rest.substr(rest.find('|') + 1));
        // Replaying the lines in order gives the model of every reported change.
        if (op == 'D')
            model.erase(code);
        else
            model[code] = p;
    }
    return model;
}

TEST(TableRecovery, KilledWriterLosesNoCompletedChange) {
    // Several kill points, so that the kill meets different work in flight.
    for (double version : {4.0, 2.0}) {
        for (std::size_t killAfter : {400u, 1300u, 2200u}) {
            const std::string when =
                "version " + std::to_string(version) + ", kill after " + std::to_string(killAfter);
            TempDir dir;
            const fs::path name = dir.path() / "People.mti";
            createEmptyTable(peopleSchema(version), name);
            const std::optional<Model> reported = runAndKillWriter(name, killAfter);
            ASSERT_TRUE(reported) << when << ": the writer stopped by itself";

            Table t;
            ASSERT_EQ(t.open(name, OpenMode::ReadWrite), 0) << when;
            // The writer never closed, so this open must repair.
            EXPECT_TRUE(t.repairedAtOpen());
            // Every change reported done is there; the change in flight when
            // the writer died may or may not be.
            Model model = readModel(t);
            std::vector<std::string> difference;
            for (const auto& [code, p] : *reported) {
                const auto it = model.find(code);
                if (it == model.end() || it->second.name != p.name || it->second.city != p.city ||
                    it->second.score != p.score)
                    difference.push_back(code);
            }
            for (const auto& [code, p] : model)
                if (!reported->count(code)) difference.push_back(code);
            // The change in flight at the kill may have reached the files without being reported,
            // so one code may differ.
            EXPECT_LE(difference.size(), 1u) << when;
            expectIndexesMatch(t, model, version >= 4.0, when + ", after the repair");

            // The repaired table takes new work: splits use only free pages,
            // records use only free places.
            writeMore(t, model, static_cast<unsigned>(killAfter));
            expectIndexesMatch(t, model, version >= 4.0, when + ", after more writes");
            t.close();
            EXPECT_EQ(checkTable(name), std::vector<std::string>{}) << when;
            // After a clean close the open must find nothing to repair.
            ASSERT_EQ(t.open(name, OpenMode::ReadWrite), 0) << when;
            EXPECT_FALSE(t.repairedAtOpen()) << when;
            expectIndexesMatch(t, model, version >= 4.0, when + ", after a clean close");
        }
    }
}

// A writer that dies without closing leaves the free page chain of its last
// clean close. Here one page split (taking a free page) and another page
// emptied (freeing one) since then, so the stored free page count still
// adds up, while the stored chain names a page that is now in use.
TEST(TableRecovery, StaleFreePageChainIsNotTrusted) {
    TempDir dir;
    const fs::path name = dir.path() / "People.mti";
    createEmptyTable(peopleSchema(2.0), name);  // 7 entries a page: splits come soon
    Model model;
    {
        Table t;
        ASSERT_EQ(t.open(name, OpenMode::ReadWrite), 0);
        // Records 0 to 7; a split: pages 2 and 3 in use, 4 to 6 free.
        for (int i = 10; i < 18; ++i) {
            // An empty Person writes a null name and city and a score of 0.
            fill(t, "c" + std::to_string(i), {});
            t.addRecord();
            model["c" + std::to_string(i)] = {};
        }
    }
    // The child works and then leaves through _exit, which skips the Table's destructor. The table
    // is therefore never closed, and the stored free page chain stays the one from the first
    // session.
    const pid_t child = fork();
    if (child == 0) {
        Table t;
        if (t.open(name, OpenMode::ReadWrite) != 0) _exit(2);
        try {
            for (int i = 10; i < 14; ++i) {  // page 2 empties and becomes free
                if (!gotoCode(t, "c" + std::to_string(i))) _exit(3);
                t.deleteRecord();
            }
            // Page 3 splits into page 4, which then starts with c15, record
            // 5: the stored chain 4, 5, 6 reads on from page 4 into page 5.
            for (const char* code : {"c00", "c01", "c02", "c155"}) {
                fill(t, code, {});
                t.addRecord();
            }
        } catch (...) {
            _exit(4);
        }
        _exit(0);  // dies without closing
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Mirrors the child's deletes and adds in the model.
    for (int i = 10; i < 14; ++i)
        model.erase("c" + std::to_string(i));
    for (const char* code : {"c00", "c01", "c02", "c155"})
        model[code] = {};

    Table t;
    // The open finds a table that was never closed and repairs it.
    ASSERT_EQ(t.open(name, OpenMode::ReadWrite), 0);
    EXPECT_TRUE(t.repairedAtOpen());
    // What the window shows: the records freed and taken since the last
    // clean close (8 and 9 then; 2 and 3 now).
    EXPECT_EQ(t.repairsAtOpen(),
              std::vector<std::string>{"free record list rebuilt from the records: 2 free records"});
    expectIndexesMatch(t, model, false, "after the repair");
    // Splits after the reopen must not take page 4.
    for (int i = 30; i < 60; ++i) {
        fill(t, "c" + std::to_string(i), {});
        t.addRecord();
        model["c" + std::to_string(i)] = {};
    }
    expectIndexesMatch(t, model, false, "after more adds");
    // c155 was added by the child, so after all the later splits it must still be found as a
    // duplicate.
    fill(t, "c155", {});
    EXPECT_THROW(t.addRecord(), DuplicateKeyError);
    t.close();
    EXPECT_EQ(checkTable(name), std::vector<std::string>{});
}

}  // namespace
}  // namespace norvale::tables
