/*
 * Checks how schema text turns into a TableDefinition and how createTable lays out the empty files
 * of a new table. Parser tests cover field offsets and record length, a header that reads back as
 * written, quoting and name encoding, the version that selects the index layout, errors that name
 * the line, and limits. File tests read back the raw bytes with expectInts, then require
 * checkTable to find no fault. TempDir gives each test its own directory and removes it
 * afterwards.
 */
#include "tables/table_definition.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tables/schema.h"
#include "tables/table_check.h"
#include "util/bytes.h"

namespace norvale::tables {
namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    // The process id and a counter keep names apart across concurrent test processes and across
    // TempDirs in one process. The constructor removes any leftover of that name but does not
    // create the directory.
    TempDir() {
        static int counter = 0;
        m_path = fs::temp_directory_path() / ("norvale-definition-" + std::to_string(getpid()) +
                                              "-" + std::to_string(++counter));
        fs::remove_all(m_path);
    }
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Reads the whole file in binary mode. A file that cannot be opened gives an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads a little-endian int32 starting at the given byte, and the caller must keep offset + 4
// within the string.
std::int32_t i32At(const std::string& bytes, std::size_t offset) {
    return util::getI32LE(reinterpret_cast<const unsigned char*>(bytes.data()) + offset);
}

// Every int32 of `bytes` is zero except the listed ones.
void expectInts(const std::string& bytes,
                const std::vector<std::pair<std::size_t, std::int32_t>>& want) {
    // Only whole 4-byte words are compared, so up to 3 trailing bytes go unchecked. ASSERT_EQ
    // stops at the first mismatch. If an offset is listed twice, its last value wins.
    for (std::size_t offset = 0; offset + 4 <= bytes.size(); offset += 4) {
        std::int32_t expected = 0;
        for (const auto& [at, value] : want)
            if (at == offset) expected = value;
        ASSERT_EQ(i32At(bytes, offset), expected) << "at offset " << offset;
    }
}

// Seven fields and three indexes. Text after '#' is a comment, and quotes let a name contain a
// blank.
constexpr std::string_view kLabels = R"(# label sheets
table "Labels.mt"
version 4.0
blocksize 256
field RecordID A
field "Sheet Name" S 31 required default="5160 Address" min="a" max="z"   # quoted: a blank
field Across I
field Width F
field Notes M
field Active B
field Ratio R
index Primary RecordID
index ByName "Sheet Name",Across nocase descending
index ByWidth Width
)";

// One presence byte per field comes first, then the values. The third case works out as: 4
// presence bytes, B at 4 taking 2, R unaligned at 6 taking 6, S 3 at 12 up to 15, and B at 15 up
// to 17, which rounds up to a record of 20.
TEST(TableDefinition, LaysOutPresenceBytesThenValues) {
    struct Case {
        const char* name;
        const char* fields;
        std::vector<int> offsets;
        int recordLength;
    };
    const Case cases[] = {
        {"4-byte values start on a multiple of 4",
         "field A I\nfield B S 21\nfield C B\nfield D C\n",
         {4, 8, 29, 32},
         40},
        {"at least 8 bytes", "field A B\n", {1}, 8},
        {"Boolean, Real and String are not aligned",
         "field A B\nfield B R\nfield C S 3\nfield D B\n",
         {4, 6, 12, 15},
         20},
        {"blob numbers and doubles aligned",
         "field A S 2\nfield B M\nfield C D\nfield D R\n",
         {4, 8, 12, 20},
         28},
        {"rounded up to a multiple of 4", "field A I\nfield B S 6\n", {4, 8}, 16},
    };
    for (const Case& c : cases) {
        const std::string text =
            std::string("table T.mt\nversion 4.0\n") + c.fields + "index P A\n";
        const TableDefinition d = parseTableDefinition(text);
        std::vector<int> offsets;
        for (const FieldDescriptor& f : d.schema.fields)
            offsets.push_back(f.offset);
        EXPECT_EQ(offsets, c.offsets) << c.name;
        EXPECT_EQ(d.schema.recordLength, c.recordLength) << c.name;
    }
}

TEST(TableDefinition, HeaderReadsBackAsDeclared) {
    TempDir dir;
    const TableDefinition d = parseTableDefinition(kLabels);
    const TableFiles files = createTable(dir.path(), d);
    EXPECT_EQ(files.header, dir.path() / "Labels.mt");
    const std::string header = readFile(files.header);
    // The size is 520 bytes for the table, plus 520 for each of the 7 fields and each of the 3
    // indexes.
    EXPECT_EQ(header.size(), 520u * (1 + 7 + 3));
    const TableSchema s = parseTableHeader(header);

    EXPECT_DOUBLE_EQ(s.version, 4.0);
    // Version 4.0 selects the keyed index layout. Notes, a memo, sets blobFlag, and autoIncField
    // points at RecordID, field 0.
    EXPECT_TRUE(s.keyedLayout());
    EXPECT_EQ(s.blobFlag, 1);
    EXPECT_EQ(s.autoIncField, 0);
    EXPECT_EQ(s.recordLength, d.schema.recordLength);
    ASSERT_EQ(s.fields.size(), 7u);
    struct FieldWant {
        const char* name;
        FieldType type;
        int size;
    };
    const FieldWant fields[] = {
        {"RecordID", FieldType::AutoInc, 4}, {"Sheet Name", FieldType::String, 31},
        {"Across", FieldType::Integer, 4},   {"Width", FieldType::Float, 8},
        {"Notes", FieldType::Memo, 4},       {"Active", FieldType::Boolean, 2},
        {"Ratio", FieldType::Real, 6}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(s.fields[i].name, fields[i].name);
        EXPECT_EQ(s.fields[i].type, fields[i].type) << i;
        EXPECT_EQ(s.fields[i].size, fields[i].size) << i;
        EXPECT_EQ(s.fields[i].offset, d.schema.fields[i].offset) << i;
    }
    const FieldDescriptor& name = s.fields[1];
    EXPECT_TRUE(name.required);
    EXPECT_TRUE(name.hasDefault && name.hasMinimum && name.hasMaximum);
    EXPECT_EQ(name.defaultText, "5160 Address");
    EXPECT_EQ(name.minimumText, "a");
    EXPECT_EQ(name.maximumText, "z");
    EXPECT_FALSE(s.fields[2].required || s.fields[2].hasDefault);

    ASSERT_EQ(s.indexes.size(), 3u);
    EXPECT_EQ(s.indexes[0].name, "Primary");
    EXPECT_EQ(s.indexes[0].keyFields, std::vector<int>{0});
    EXPECT_EQ(s.indexes[0].options, unsigned{kPrimaryIndex});
    EXPECT_EQ(s.indexes[1].name, "ByName");
    EXPECT_EQ(s.indexes[1].keyFields, (std::vector<int>{1, 2}));
    // nocase and descending combine as flag bits, while Primary alone carries the primary flag.
    EXPECT_EQ(s.indexes[1].options, unsigned{kCaseInsensitiveIndex | kDescendingIndex});
    EXPECT_EQ(s.indexes[2].options, 0u);
}

TEST(TableDefinition, EmptyFilesHoldTheEmptyIndexAndCounters) {
    struct Case {
        const char* version;
        int pageSize;
        std::size_t directorySize;
    };
    // 2.95 and later use 4096-byte index pages with an 8192-byte directory, and older versions use
    // 32 and 8.
    for (const Case& c : {Case{"4.0", 4096, 8192}, Case{"2.95", 4096, 8192}, Case{"2.9", 32, 8},
                          Case{"1.0", 32, 8}}) {
        SCOPED_TRACE(c.version);
        TempDir dir;
        const std::string text = std::string("table People.mti\nversion ") + c.version +
                                 "\nfield Id I\nfield Name S 20\nindex P Id\nindex N Name\n";
        const TableFiles files = createTable(dir.path(), parseTableDefinition(text));
        // The records file takes the uppercase MTD extension whatever the case of the header name,
        // and it starts empty. No blob file exists without a blob field.
        EXPECT_EQ(files.records.filename(), "People.MTD");
        EXPECT_EQ(readFile(files.records), "");
        EXPECT_FALSE(fs::exists(files.blobs));
        ASSERT_EQ(files.indexPages.size(), 2u);
        for (int j = 0; j < 2; ++j) {
            const std::string pages = readFile(files.indexPages[j]);
            ASSERT_EQ(pages.size(), 3u * c.pageSize);
            // Page 0: no free page; page 1: counters 0, -1, 0; page 2: empty, next -1.
            const std::size_t p = c.pageSize;
            expectInts(pages, {{4, -1}, {p + 4, -1}, {2 * p + 4, -1}});
            const std::string directory = readFile(files.indexDirectories[j]);
            ASSERT_EQ(directory.size(), c.directorySize);
            // The two layouts keep different directory words, so each is checked against its own
            // set.
            if (c.pageSize == 4096)
                expectInts(directory, {{0, 1}, {4096, 2}, {4100, -1}});
            else
                expectInts(directory, {{0, 2}, {4, -1}});
        }
        EXPECT_EQ(checkTable(files.header), std::vector<std::string>{});
    }
}

TEST(TableDefinition, BlobFileHoldsOnlyItsHeaderBlock) {
    // The blob file holds a single block: word 0 records the block size and word 4 holds -1.
    // Without a blocksize line, kDefaultBlobBlockSize is used. The E field sets blobFlag just as M
    // does.
    for (const auto& [declaration, blockSize] :
         {std::pair{"blocksize 1024\n", 1024}, std::pair{"", kDefaultBlobBlockSize}}) {
        TempDir dir;
        const std::string text = std::string("table Notes\nversion 2.0\n") + declaration +
                                 "field Id I\nfield Body E\nindex P Id\n";
        const TableDefinition d = parseTableDefinition(text);
        EXPECT_EQ(d.blobBlockSize, blockSize);
        const TableFiles files = createTable(dir.path(), d);
        EXPECT_EQ(files.blobs, dir.path() / "Notes.blb");
        const std::string blob = readFile(files.blobs);
        ASSERT_EQ(blob.size(), static_cast<std::size_t>(blockSize));
        expectInts(blob, {{0, blockSize}, {4, -1}});
        EXPECT_EQ(parseTableHeader(readFile(files.header)).blobFlag, 1);
        EXPECT_EQ(checkTable(files.header), std::vector<std::string>{});
    }
}

TEST(TableDefinition, SampleSchemaFileMakesASoundTable) {
    TempDir dir;
    // NORVALE_TEST_DATA_DIR comes from the build, and the schema file is read from its data
    // folder.
    const TableDefinition d =
        parseTableDefinition(readFile(fs::path(NORVALE_TEST_DATA_DIR) / "data" / "labels.schema"));
    const TableFiles files = createTable(dir.path(), d);
    EXPECT_EQ(checkTable(files.header), std::vector<std::string>{});
}

TEST(TableDefinition, NamesMayBeQuotedAndAreStoredInWindows1252) {
    // Inside quotes, blanks, '#', ',' and '=' belong to the name or value. The two-byte UTF-8
    // sequence in the field name is stored as a single byte.
    const TableDefinition d = parseTableDefinition(
        "table \"My Contacts.mt\"\nversion 4.0\n"
        "field \"Caf\xC3\xA9 #1\" S 10 default=\"a=b, c\"\nfield \"x,y\" I\n"
        "index \"By Name\" \"Caf\xC3\xA9 #1\",\"x,y\"\n");
    EXPECT_EQ(d.fileName, "My Contacts.mt");
    EXPECT_EQ(d.schema.fields[0].name, "Caf\xE9 #1");
    EXPECT_EQ(d.schema.fields[0].defaultText, "a=b, c");
    EXPECT_EQ(d.schema.fields[1].name, "x,y");
    EXPECT_EQ(d.schema.indexes[0].name, "By Name");
    EXPECT_EQ(d.schema.indexes[0].keyFields, (std::vector<int>{0, 1}));
}

TEST(TableDefinition, VersionSelectsTheIndexLayout) {
    // The keyed layout starts at 2.95, and "2" parses as a version below it.
    for (const auto& [version, keyed] : {std::pair{"2.9", false}, std::pair{"2.95", true},
                                         std::pair{"3.0", true}, std::pair{"2", false}}) {
        const TableDefinition d = parseTableDefinition(std::string("table T\nversion ") + version +
                                                       "\nfield A I\nindex P A\n");
        EXPECT_EQ(d.schema.keyedLayout(), keyed) << version;
    }
}

TEST(TableDefinition, ErrorsNameTheLineAndTheFault) {
    const std::string head = "table T.mt\nversion 4.0\n";  // lines 1 and 2
    struct Case {
        std::string text;
        std::string message;
    };
    // Messages are matched as substrings, and line numbers count from the table line as 1. The
    // long-name cases check only the start or end of the message.
    const Case cases[] = {
        {head + "field A Q\nindex P A\n", "line 3: \"Q\" is not a type letter"},
        {head + "field A S\nindex P A\n", "line 3: a String field needs a size"},
        {head + "field A S 1\nindex P A\n", "line 3: size \"1\" of a String field must be from 2"},
        {head + "field A I 8\nindex P A\n", "line 3: type I has the size 4, not 8"},
        {head + "field A I\nfield A S 4\nindex P A\n",
         "line 4: field \"A\" is already declared on line 3"},
        {head + "field A I bogus\nindex P A\n", "line 3: \"bogus\" is not a field attribute"},
        {head + "field A I required required\nindex P A\n", "line 3: \"required\" is given twice"},
        {head + "field A I\nindex P B\n", "line 4: no field \"B\""},
        {head + "field A I\nfield M M\nindex P A\nindex Q M\n",
         "line 6: blob field \"M\" cannot be a key field"},
        {head + "field A I\nindex P A,A\n", "line 4: field \"A\" is named twice"},
        {head + "field A I\nindex P A sideways\n", "line 4: \"sideways\" is not an index option"},
        {head + "field A I\nindex P A\nindex P A\n",
         "line 5: index \"P\" is already declared on line 4"},
        {head + "field A I\nindex P A\nblocksize 512\n", "line 5: a block size needs a blob field"},
        {head + "field A M\nfield B I\nblocksize 16\nindex P B\n",
         "line 5: block size \"16\" is not a number"},
        {head + "field \"A I\nindex P A\n", "line 3: a quote is not closed"},
        {head + "field A I\nindex P A\nversion 3.0\n",
         "line 5: \"version\" is already given on line 2"},
        {head + "colour blue\n", "line 3: unknown declaration \"colour\""},
        {head + "field " + std::string(65, 'n') + " I\nindex P A\n", "line 3: field name \"nnn"},
        {head + "field A S 5 default=" + std::string(64, 'd') + "\nindex P A\n",
         "is longer than 63 characters"},
        {head + "field A S 30000\nfield B S 3000\nindex P A\n",
         "line 4: the record would be longer than 32767 bytes"},
        {"table T\nversion 1.0\nfield A I required\nindex P A\n",
         "line 3: field attributes need version 2.0"},
        {"table T\nversion 3.0\nfield A I\nindex P A nocase\n",
         "line 4: index options need version 4.0"},
        {"table T\nversion four\n", "line 2: version \"four\" is not a number"},
        {"table T\nversion -1\n", "line 2: version \"-1\" is not a number"},
        {"table ../T\nversion 4.0\n", "line 1: the table name must be a plain file name"},
        {"table T.MTD\nversion 4.0\nfield A I\nindex P A\n",
         "line 1: the table name \"T.MTD\" is also the name"},
        {"table T.ma2\nversion 4.0\nfield A I\nindex P A\n",
         "line 1: the table name \"T.ma2\" is also the name"},
        {"version 4.0\nfield A I\nindex P A\n", "schema: no \"table\" declaration"},
        {"table T\nfield A I\nindex P A\n", "schema: no \"version\" declaration"},
        {head, "schema: no field declared"},
        {head + "field A I\n", "schema: no index declared"},
    };
    for (const Case& c : cases) {
        try {
            parseTableDefinition(c.text);
            ADD_FAILURE() << "no error for:\n" << c.text;
        } catch (const SchemaTextError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << "got: " << e.what() << "\nwant: " << c.message;
        }
    }
}

TEST(TableDefinition, LimitsOnFieldsIndexesAndKeys) {
    std::string fields;
    for (int i = 0; i < 77; ++i)
        fields += "field F" + std::to_string(i) + " B\n";
    EXPECT_THROW(parseTableDefinition("table T\nversion 4.0\n" + fields + "index P F0\n"),
                 SchemaTextError);
    // Removing the last declaration leaves 76 fields, which are accepted where 77 were refused.
    fields.erase(fields.rfind("field"));
    EXPECT_EQ(parseTableDefinition("table T\nversion 4.0\n" + fields + "index P F0\n")
                  .schema.fields.size(),
              76u);

    std::string indexes;
    for (int j = 0; j < 27; ++j)
        indexes += "index I" + std::to_string(j) + " F0\n";
    try {
        parseTableDefinition("table T\nversion 4.0\nfield F0 I\n" + indexes);
        ADD_FAILURE() << "27 indexes accepted";
    } catch (const SchemaTextError& e) {
        EXPECT_NE(std::string(e.what()).find("line 30: a table has at most 26 indexes"),
                  std::string::npos)
            << e.what();
    }
    // Eleven key fields are refused even though all eleven exist among the 76 fields.
    EXPECT_THROW(parseTableDefinition("table T\nversion 4.0\n" + fields +
                                      "index P F0,F1,F2,F3,F4,F5,F6,F7,F8,F9,F10\n"),
                 SchemaTextError);
}

TEST(TableDefinition, CreateLeavesExistingTablesAlone) {
    TempDir dir;
    const TableDefinition d =
        parseTableDefinition("table T.mt\nversion 4.0\nfield A I\nindex P A\n");
    const TableFiles files = createTable(dir.path(), d);
    { std::ofstream(files.records, std::ios::binary) << "12345678"; }
    // Without the overwrite flag, createTable throws and leaves the existing records file as it
    // was. With true it writes the empty table again.
    EXPECT_THROW(createTable(dir.path(), d), std::runtime_error);
    EXPECT_EQ(readFile(files.records), "12345678");
    createTable(dir.path(), d, true);
    EXPECT_EQ(readFile(files.records), "");
}

}  // namespace
}  // namespace norvale::tables
