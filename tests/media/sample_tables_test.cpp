/*
 * Checks the table files the sample generator writes to disk. One generation into a shared
 * temporary directory serves all fixture tests, which open tables through TableDataset to check
 * record counts, table integrity, record ids, enciphered addresses, label sheets and the user
 * tables' behaviour. Tests that write first copy the files to their own directory, so the shared
 * files stay as generated. The tests outside the fixture generate into separate directories, to
 * compare bytes across seeds and to see what a second generation replaces or keeps.
 */
#include "media/sample_tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "container/text_cipher.h"
#include "media/media_schema.h"
#include "reserved_domains.h"
#include "tables/table_check.h"
#include "tables/table_dataset.h"
#include "temp_dir.h"

namespace norvale::media {
namespace {

namespace fs = std::filesystem;
using tables::TableDataset;
using tables::Value;
using testing::TempDir;

// These record counts are passed through smallOptions and expected back from the written tables.
constexpr int kUsa = 2000;
constexpr int kCanada = 300;

// Only the seed and the two record counts differ from the default options. The default seed of 21
// is the one the shared fixture uses.
SampleDataOptions smallOptions(std::uint64_t seed = 21) {
    SampleDataOptions options;
    options.seed = seed;
    options.usaRecords = kUsa;
    options.canadaRecords = kCanada;
    return options;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Binary mode reads the whole file as raw bytes, so file comparisons are byte for byte.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of a directory by name, with its bytes.
std::map<std::string, std::string> filesOf(const fs::path& directory) {
    // std::map orders files by name, so comparing two directories does not depend on directory
    // iteration order.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(directory))
        files[entry.path().filename().string()] = readFile(entry.path());
    return files;
}

// A media table is named by its entry plus the ".mti" header extension.
std::string mediaTable(const fs::path& directory, std::string_view entry) {
    return (directory / (std::string(entry) + ".mti")).string();
}

class SampleTables : public ::testing::Test {
protected:
    // Generation runs once for the whole suite, and every TEST_F reads from the same directory.
    // s_written keeps the report for the test that checks it.
    static void SetUpTestSuite() {
        s_dir = new TempDir("sample-tables");
        s_written = generateSampleData(s_dir->path(), smallOptions());
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static const fs::path& dir() { return s_dir->path(); }

    static TempDir* s_dir;
    static std::vector<WrittenTable> s_written;
};

TempDir* SampleTables::s_dir = nullptr;
std::vector<WrittenTable> SampleTables::s_written;

// generateSampleData reports the tables in this order. The user tables start empty, and Labels
// holds one record per labelSheets entry. On a fresh directory no table is marked kept.
TEST_F(SampleTables, WritesEveryDataFileAndReportsItsRecords) {
    const struct {
        const char* file;
        std::int64_t records;
    } want[] = {
        {"USA Media.mti", kUsa},
        {"Canada Media.mti", kCanada},
        {"My Contacts.mti", 0},
        {"RemoveEmails.mti", 0},
        {"Labels.mt", static_cast<std::int64_t>(labelSheets().size())},
    };
    ASSERT_EQ(s_written.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(s_written[i].headerFile.filename().string(), want[i].file);
        EXPECT_EQ(s_written[i].records, want[i].records) << want[i].file;
        EXPECT_FALSE(s_written[i].kept);
        EXPECT_TRUE(fs::exists(s_written[i].headerFile)) << want[i].file;
    }
}

// checkTable returns a list of violation messages. The failure text shows how many there are and
// the first one.
TEST_F(SampleTables, EveryTableChecksClean) {
    for (const WrittenTable& t : s_written) {
        const auto violations = tables::checkTable(t.headerFile);
        EXPECT_TRUE(violations.empty())
            << t.headerFile.filename() << ": " << violations.size()
            << " violations, first: " << (violations.empty() ? "" : violations.front());
    }
}

// Reading in index 0 order, RecordID must equal the record's position, counting from 0.
TEST_F(SampleTables, RecordIdIsThePositionInIndexZero) {
    for (const auto& [entry, count] :
         {std::pair{kUsaMediaTable, kUsa}, std::pair{kCanadaMediaTable, kCanada}}) {
        TableDataset data;
        data.setTableName(mediaTable(dir(), entry));
        data.setReadOnly(true);
        data.open();
        ASSERT_EQ(data.recordCount(), count);
        std::int64_t position = 0;
        for (data.first(); !data.eof(); data.next(), ++position)
            ASSERT_EQ(data.value("RecordID"), Value::integer(position)) << entry;
        EXPECT_EQ(position, count);
        // Delivery reaches record n by moving n records on from the first.
        for (const int n : {0, 1, count / 2, count - 1}) {
            data.first();
            // moveBy returns the number of records actually moved, which must be the full n for
            // every position inside the table.
            EXPECT_EQ(data.moveBy(n), n);
            EXPECT_EQ(data.value("RecordID"), Value::integer(n));
        }
    }
}

// Each stored Email blob is compared with a fresh encipherment of its deciphered address. This
// requires the cipher to give the same bytes for the same key and text.
TEST_F(SampleTables, EveryAddressDeciphersWithTheDataKeyUnderAReservedDomain) {
    for (const std::string_view entry : {kUsaMediaTable, kCanadaMediaTable}) {
        TableDataset data;
        data.setTableName(mediaTable(dir(), entry));
        data.setReadOnly(true);
        data.open();
        int addresses = 0;
        for (data.first(); !data.eof(); data.next()) {
            const std::string stored = data.blob("Email");
            if (stored.empty()) continue;  // a record without an address holds nothing
            const std::string address = container::decipherText(container::kDataKey, stored);
            if (address.empty()) continue;  // or the enciphered empty text
            EXPECT_TRUE(testing::isReservedAddress(address)) << address;
            // Stored as the cipher gives it, byte for byte.
            EXPECT_EQ(stored, container::encipherText(container::kDataKey, address));
            ++addresses;
        }
        EXPECT_GT(addresses, 0) << entry;
    }
}

TEST_F(SampleTables, MyContactsNumbersNewRecordsAndIsFoundInAnyLetterCase) {
    // A copy named in lower case, as a user's file system might hold it.
    TempDir copy("my-contacts");
    for (const auto& entry : fs::directory_iterator(dir())) {
        const std::string name = entry.path().filename().string();
        // substr(11) drops the 11-character "My Contacts" and keeps the extension, so every file
        // of the table is copied under the lower-case name.
        if (name.starts_with("My Contacts."))
            fs::copy_file(entry.path(), copy.path() / ("my contacts" + name.substr(11)));
    }
    const fs::path header = copy.path() / "my contacts.mti";
    ASSERT_TRUE(fs::exists(header));
    // The lower-case stem must still be recognised as My Contacts.
    EXPECT_TRUE(isMyContacts(header.stem().string()));

    TableDataset data;
    data.setTableName(header.string());
    data.open();
    EXPECT_EQ(data.recordCount(), 0);
    for (const char* name : {"Harbor Light Weekly", "Cedar Falls Courier", "KQRT 99.1"}) {
        // Records are appended without a RecordID. Reading them back shows the table numbered them
        // itself, as 0, 1 and 2 in posting order.
        data.append();
        data.setText("MediaType", "Unspecified Media Type");
        data.setText("MediaName", name);
        data.setBlob("Email", container::encipherText(container::kDataKey, ""));
        data.post();
    }
    // Closing and reopening means the values read next come from what was written, not from the
    // open dataset's state.
    data.close();
    data.open();
    std::vector<Value> ids;
    std::vector<std::string> names;
    for (data.first(); !data.eof(); data.next()) {
        ids.push_back(data.value("RecordID"));
        names.push_back(data.text("MediaName"));
    }
    EXPECT_EQ(ids, (std::vector<Value>{Value::integer(0), Value::integer(1), Value::integer(2)}));
    EXPECT_EQ(names, (std::vector<std::string>{"Harbor Light Weekly", "Cedar Falls Courier",
                                               "KQRT 99.1"}));
    data.close();
    EXPECT_TRUE(tables::checkTable(header).empty());
}

// A copy is used because this test writes to the table. Posting a record without Email throws
// DatabaseError since the field is required. After the address is set, the same appended record
// posts.
TEST_F(SampleTables, RemoveEmailsRequiresItsAddress) {
    TempDir copy("remove-emails");
    for (const auto& entry : fs::directory_iterator(dir()))
        if (entry.path().filename().string().starts_with("RemoveEmails."))
            fs::copy_file(entry.path(), copy.path() / entry.path().filename());
    TableDataset data;
    data.setTableName((copy.path() / kRemoveEmailsFile).string());
    data.open();
    EXPECT_EQ(data.recordCount(), 0);
    data.append();
    EXPECT_THROW(data.post(), tables::DatabaseError);
    data.setText("Email", "someone@example.com");
    data.post();
    EXPECT_EQ(data.recordCount(), 1);
    EXPECT_EQ(data.text("Email"), "someone@example.com");
}

// Each sheet's values go into v in the listed order: width, height, columns, rows, left margin,
// top margin, horizontal gap and vertical gap. Integer and float fields are both read as double.
TEST_F(SampleTables, LabelsHoldTheCommonSheetsThatFitALetterPage) {
    TableDataset data;
    data.setTableName((dir() / kLabelsFile).string());
    data.setReadOnly(true);
    data.open();
    EXPECT_GE(data.recordCount(), 10);
    std::map<std::string, std::vector<double>> sheets;
    for (data.first(); !data.eof(); data.next()) {
        std::vector<double> v;
        for (const char* f : {"LabelWidth", "LabelHeight", "Columns", "Rows", "PageLeftMargin",
                              "PageTopMargin", "HGap", "VGap"}) {
            const Value value = data.value(f);
            v.push_back(value.kind() == Value::Kind::Integer
                            ? static_cast<double>(value.asInteger())
                            : value.asDouble());
        }
        // The width used is two side margins, plus the columns of labels, plus the gaps between
        // them. For "5160 Address" that is 2*0.1875 + 3*2.625 + 2*0.125 = 8.5, exactly the letter
        // width, so the 1e-9 allows for rounding.
        const double across = 2 * v[4] + v[2] * v[0] + (v[2] - 1) * v[6];
        // Only the top margin is counted. For "5160 Address" that is 0.5 + 10*1 + 9*0 = 10.5,
        // within 11.
        const double down = v[5] + v[3] * v[1] + (v[3] - 1) * v[7];
        EXPECT_LE(across, 8.5 + 1e-9) << data.text("LabelName");
        EXPECT_LE(down, 11 + 1e-9) << data.text("LabelName");
        // emplace fails on a repeated name, so each sheet name must appear once.
        EXPECT_TRUE(sheets.emplace(data.text("LabelName"), v).second)
            << "twice: " << data.text("LabelName");
    }
    ASSERT_TRUE(sheets.count("5160 Address"));
    EXPECT_EQ(sheets["5160 Address"],
              (std::vector<double>{2.625, 1, 3, 10, 0.1875, 0.5, 0.125, 0}));
    data.first();
    EXPECT_EQ(data.text("LabelName"), "5160 Address");  // first in the list
}

// With the same seed, each of at least 20 files must have identical bytes. Seed 6 must change the
// USA media data file, while the labels data file must match across the two seeds.
TEST(SampleData, SameSeedGivesTheSameBytesInEveryFile) {
    TempDir a("same-a");
    TempDir b("same-b");
    TempDir c("same-c");
    generateSampleData(a.path(), smallOptions(5));
    generateSampleData(b.path(), smallOptions(5));
    generateSampleData(c.path(), smallOptions(6));
    const auto first = filesOf(a.path());
    const auto second = filesOf(b.path());
    const auto other = filesOf(c.path());
    ASSERT_EQ(first.size(), second.size());
    EXPECT_GE(first.size(), 20u);
    for (const auto& [name, bytes] : first) {
        ASSERT_TRUE(second.count(name)) << name;
        EXPECT_TRUE(bytes == second.at(name)) << name << " differs";
    }
    EXPECT_NE(first.at("USA Media.MTD"), other.at("USA Media.MTD"));
    EXPECT_EQ(first.at("Labels.MTD"), other.at("Labels.MTD"));
}

// A user record is added to My Contacts. Regenerating with keepUserTables must report two kept
// tables, keep that record, and still rewrite USA Media with 50 records. Regenerating without the
// option empties My Contacts again.
TEST(SampleData, GeneratingAgainReplacesTheTablesButCanKeepTheUsersOwn) {
    TempDir dir("again");
    generateSampleData(dir.path(), smallOptions());
    {
        TableDataset data;
        data.setTableName(mediaTable(dir.path(), kMyContactsTable));
        data.open();
        data.append();
        data.setText("MediaName", "Kept Contact");
        data.post();
    }
    SampleDataOptions keep = smallOptions(22);
    keep.keepUserTables = true;
    keep.usaRecords = 50;
    const auto written = generateSampleData(dir.path(), keep);
    int kept = 0;
    for (const WrittenTable& t : written)
        kept += t.kept;
    EXPECT_EQ(kept, 2);
    {
        TableDataset data;
        data.setTableName(mediaTable(dir.path(), kMyContactsTable));
        data.open();
        EXPECT_EQ(data.recordCount(), 1);
        TableDataset usa;
        usa.setTableName(mediaTable(dir.path(), kUsaMediaTable));
        usa.open();
        EXPECT_EQ(usa.recordCount(), 50);
    }
    generateSampleData(dir.path(), smallOptions());
    {
        TableDataset data;
        data.setTableName(mediaTable(dir.path(), kMyContactsTable));
        data.open();
        EXPECT_EQ(data.recordCount(), 0);
    }
    // written comes from the run that kept tables. Its header files are checked after the final
    // regeneration.
    for (const WrittenTable& t : written)
        EXPECT_TRUE(tables::checkTable(t.headerFile).empty()) << t.headerFile;
}

}  // namespace
}  // namespace norvale::media
