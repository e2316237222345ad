/*
 * Checks dumping tables as CSV, text and JSON, importing CSV into them, and the CSV field quoting
 * and record reading beneath both. Helpers wrap dumpTable and importCsv with string streams. The
 * fixture generates fresh sample tables for each test, so imports may change them freely. The
 * tests cover round trips, how the Email memo appears with and without the data key, record
 * numbering on import, and faults that name their input line and leave the table consistent.
 */
#include "media/table_transfer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "container/text_cipher.h"
#include "media/media_schema.h"
#include "media/sample_tables.h"
#include "tables/table_check.h"
#include "tables/table_dataset.h"
#include "tables/table_definition.h"
#include "temp_dir.h"

namespace norvale::media {
namespace {

namespace fs = std::filesystem;
using tables::TableDataset;
using tables::Value;
using testing::TempDir;

// With a key, the dump shows deciphered Email addresses. Without one, the text dump shows the
// stored Email bytes in hex.
std::string dump(const fs::path& table, DumpFormat format, std::optional<std::string> key = {}) {
    std::ostringstream out;
    dumpTable(table, {format, std::move(key)}, out);
    return out.str();
}

// Returns the number of records importCsv reports as added.
std::int64_t import(const fs::path& table, const std::string& csv, std::string key = {}) {
    std::istringstream in(csv);
    return importCsv(table, in, {std::move(key)});
}

// An empty media table named `fileName` in `directory`; returns its header file.
fs::path emptyMediaTable(const fs::path& directory, std::string_view fileName, bool autoInc) {
    // createTable's result carries the new table's header file path in its header member.
    return tables::createTable(directory, mediaTableDefinition(fileName, autoInc)).header;
}

// Writes two lowercase hex digits per byte, high nibble first, so byte 0xAB gives "ab". The cast
// to unsigned char keeps bytes above 0x7F from shifting as negative values.
std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

// A field is quoted only when it holds a comma, a quote, CR or LF, or starts with a space. Quotes
// inside are doubled, and an inner space alone causes no quoting.
TEST(Csv, FieldsAreQuotedOnlyWhenTheyMustBe) {
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {" padded", "\" padded\""},
        {"inner space", "inner space"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(csvField(c.text), c.want) << c.text;
}

// readCsvRecord advances position and refills fields once per record, and lines counts the line
// ends consumed. A last record without a line end adds none. A line break inside quotes does
// count, so the quoted case gives 3 lines for 2 records. A blank line yields one empty field.
TEST(Csv, RecordsSplitIntoFields) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::vector<std::string>> want;
        int lines;
    } cases[] = {
        {"simple", "a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}, 2},
        {"no last line end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}, 1},
        {"CR LF", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, 2},
        {"empty fields", ",x,\n", {{"", "x", ""}}, 1},
        {"quoted comma and quote", "\"a,\"\"b\"\"\",c\n", {{"a,\"b\"", "c"}}, 1},
        {"line break inside quotes", "\"one\ntwo\",3\nx\n", {{"one\ntwo", "3"}, {"x"}}, 3},
        {"blank line", "a\n\nb\n", {{"a"}, {""}, {"b"}}, 3},
    };
    for (const auto& c : cases) {
        std::size_t position = 0;
        int lines = 0;
        std::vector<std::string> fields;
        std::vector<std::vector<std::string>> got;
        while (readCsvRecord(c.text, position, fields, lines))
            got.push_back(fields);
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

class Transfer : public ::testing::Test {
protected:
    // Every test gets its own TempDir with 400 USA and 120 Canada records, so imports never leak
    // between tests.
    void SetUp() override {
        SampleDataOptions options;
        options.usaRecords = 400;
        options.canadaRecords = 120;
        generateSampleData(m_dir.path(), options);
    }
    fs::path table(std::string_view entry) const {
        return m_dir.path() / (std::string(entry) + ".mti");
    }
    TempDir m_dir{"transfer"};
};

// Each media table's deciphered CSV dump is imported into an empty media table whose record id is
// not AutoInc. The import must add every record, the copy must check clean, and it must dump back
// to the identical CSV.
TEST_F(Transfer, CsvDumpImportsIntoAnEmptyTableAndDumpsTheSame) {
    for (const std::string_view entry : {kUsaMediaTable, kCanadaMediaTable}) {
        const std::string csv =
            dump(table(entry), DumpFormat::Csv, std::string(container::kDataKey));
        TempDir copy("transfer-copy");
        const fs::path target = emptyMediaTable(copy.path(), "Copy.mti", false);
        EXPECT_EQ(import(target, csv), entry == kUsaMediaTable ? 400 : 120);
        EXPECT_TRUE(tables::checkTable(target).empty());
        EXPECT_EQ(dump(target, DumpFormat::Csv, std::string(container::kDataKey)), csv) << entry;
        // Same key and address give the same bytes, except where the
        // original held nothing: an import stores the enciphered empty text.
        std::istringstream original(dump(table(entry), DumpFormat::Text));
        std::istringstream copied(dump(target, DumpFormat::Text));
        const std::string emptyEnciphered =
            "Email: " + hex(container::encipherText(container::kDataKey, ""));
        std::string want;
        std::string got;
        int filled = 0;
        while (std::getline(original, want)) {
            ASSERT_TRUE(std::getline(copied, got));
            // Where the original stored nothing, its text dump has an empty Email line and the
            // copy has the hex of the enciphered empty text. At least one such record must occur.
            if (want == "Email: " && got == emptyEnciphered) {
                ++filled;
                continue;
            }
            ASSERT_EQ(got, want);
        }
        // The copy must have no lines beyond the original's.
        EXPECT_FALSE(std::getline(copied, got));
        EXPECT_GT(filled, 0) << entry;
    }
}

// Without a key, the text dump shows the first record's Email as the hex of its stored bytes and
// never the address. With the key, it shows the address. The dump begins with record 0, a daily
// newspaper.
TEST_F(Transfer, EmailIsHexWithoutAKeyAndTheAddressWithIt) {
    TableDataset data;
    data.setTableName(table(kUsaMediaTable).string());
    data.setReadOnly(true);
    data.open();
    data.first();
    const std::string stored = data.blob("Email");
    ASSERT_FALSE(stored.empty());
    const std::string address = container::decipherText(container::kDataKey, stored);
    const std::string plain = dump(table(kUsaMediaTable), DumpFormat::Text);
    const std::string deciphered =
        dump(table(kUsaMediaTable), DumpFormat::Text, std::string(container::kDataKey));
    EXPECT_NE(plain.find("\nEmail: " + hex(stored) + "\n"), std::string::npos);
    EXPECT_NE(deciphered.find("\nEmail: " + address + "\n"), std::string::npos);
    EXPECT_EQ(plain.find(address), std::string::npos);
    EXPECT_TRUE(plain.starts_with("RecordID: 0\nMediaType: Daily Newspapers\n"));
}

// When deciphering with a wrong key fails, dumpTable throws TransferError naming the record and
// field.
TEST_F(Transfer, AWrongKeyNamesTheRecord) {
    try {
        dump(table(kUsaMediaTable), DumpFormat::Csv, std::string("WRONG"));
        FAIL() << "no error";
    } catch (const TransferError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("record 0, field Email: ")) << e.what();
    }
}

// Numbers are unquoted, and whole floats are written without a fraction, as LabelHeight 1 shows.
// An empty table gives "[]". In the Canadian dump an absent category is null and text is written
// as UTF-8.
TEST_F(Transfer, JsonHasNumbersTextsAndNulls) {
    const std::string labels = dump(m_dir.path() / kLabelsFile, DumpFormat::Json);
    EXPECT_TRUE(
        labels.starts_with("[\n{\"LabelID\": 1, \"LabelName\": \"5160 Address\", "
                           "\"LabelWidth\": 2.625, \"LabelHeight\": 1, \"Columns\": 3, "
                           "\"Rows\": 10, \"PageLeftMargin\": 0.1875, \"PageTopMargin\": 0.5, "
                           "\"HGap\": 0.125, \"VGap\": 0},\n"))
        << labels.substr(0, 300);
    EXPECT_TRUE(labels.ends_with("}\n]\n"));
    EXPECT_EQ(dump(table(kMyContactsTable), DumpFormat::Json), "[]\n");

    const std::string media =
        dump(table(kCanadaMediaTable), DumpFormat::Json, std::string(container::kDataKey));
    EXPECT_NE(media.find("\"Magazine_category\": null"), std::string::npos);
    EXPECT_NE(media.find("\"Country\": \"Canada\""), std::string::npos);
    EXPECT_NE(media.find("Montréal"), std::string::npos);  // UTF-8 outside
}

// The RecordID values 500 and 501 in the CSV do not survive: the table numbers the records 0 and
// 1. UTF-8 text is stored as Windows-1252 and the address is enciphered. An empty Email becomes
// the enciphered empty text, and fields the header does not name stay null.
TEST_F(Transfer, ImportIntoMyContactsNumbersTheRecordsItself) {
    const std::string csv =
        "RecordID,MediaType,MediaName,FirstName,City,Email\n"
        "500,Newspapers,Harbor Light Weekly,Ann,Montréal,ann@harborlight.test\n"
        "501,Radio Stations,\"KQRT 99.1, The Point\",Bo,Boston,\n";
    EXPECT_EQ(import(table(kMyContactsTable), csv), 2);
    TableDataset data;
    data.setTableName(table(kMyContactsTable).string());
    data.open();
    data.first();
    EXPECT_EQ(data.value("RecordID"), Value::integer(0));
    EXPECT_EQ(data.text("City"),
              "Montr\xE9"
              "al");
    EXPECT_EQ(container::decipherText(container::kDataKey, data.blob("Email")),
              "ann@harborlight.test");
    data.next();
    EXPECT_EQ(data.value("RecordID"), Value::integer(1));
    EXPECT_EQ(data.text("MediaName"), "KQRT 99.1, The Point");
    // No address: the enciphered empty text, as an import leaves it.
    EXPECT_EQ(data.blob("Email"), container::encipherText(container::kDataKey, ""));
    EXPECT_TRUE(data.isNull("Address1"));
    data.close();
    EXPECT_TRUE(tables::checkTable(table(kMyContactsTable)).empty());
}

// The byte \xE9 does not form valid UTF-8 here, so it is taken as Windows-1252 and stored
// unchanged.
TEST_F(Transfer, InputThatIsNotUtf8IsWindows1252) {
    EXPECT_EQ(import(table(kMyContactsTable),
                     "City,Email\nQu\xE9"
                     "bec,a@b.test\n"),
              1);
    TableDataset data;
    data.setTableName(table(kMyContactsTable).string());
    data.open();
    data.first();
    EXPECT_EQ(data.text("City"),
              "Qu\xE9"
              "bec");
}

TEST_F(Transfer, FaultsNameTheirLine) {
    const struct {
        const char* name;
        std::string table;
        std::string csv;
        std::string want;  // start of the message
        std::int64_t added;
    } cases[] = {
        {"unknown field", "My Contacts.mti", "MediaName,Colour\nx,red\n",
         "line 1: the table has no field \"Colour\"", 0},
        {"field twice", "My Contacts.mti", "MediaName,medianame\n",
         "line 1: field \"medianame\" named twice", 0},
        {"too many values", "My Contacts.mti", "MediaName\nok\nx,y\n",
         "line 3: more values than the header names fields", 1},
        {"bad integer after a quoted line break", "USA Media.mti",
         "RecordID,Address1\n9001,\"a\nb\"\nten,x\n",
         "line 4: 'ten' is not a valid value for field RecordID", 1},
        {"duplicate key", "USA Media.mti", "RecordID\n0\n",
         "line 2: Key violation due to duplicate record.", 0},
        {"required address", "RemoveEmails.mti", "Email\na@b.test\n\"\"\n",
         "line 3: Field 'Email' must have a value", 1},
        {"no header", "My Contacts.mti", "", "line 1: no header line", 0},
    };
    for (const auto& c : cases) {
        TempDir dir("transfer-fault");
        // Each case gets fresh tables with five USA records and no Canadian ones.
        generateSampleData(dir.path(), {.seed = 1, .usaRecords = 5, .canadaRecords = 0});
        const fs::path header = dir.path() / c.table;
        // The count taken before the import lets the test measure how many rows a failing import
        // leaves behind.
        const std::int64_t before = [&] {
            TableDataset d;
            d.setTableName(header.string());
            d.open();
            return d.recordCount();
        }();
        try {
            import(header, c.csv);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const TransferError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.want)) << c.name << ": " << e.what();
        }
        TableDataset d;
        d.setTableName(header.string());
        d.open();
        EXPECT_EQ(d.recordCount(), before + c.added) << c.name;
        d.close();
        EXPECT_TRUE(tables::checkTable(header).empty()) << c.name;
    }
}

// Both dumping and importing a table whose header file does not exist throw TransferError.
TEST_F(Transfer, MissingTableIsAnError) {
    EXPECT_THROW(dump(m_dir.path() / "Nowhere.mti", DumpFormat::Csv), TransferError);
    EXPECT_THROW(import(m_dir.path() / "Nowhere.mti", "A\n1\n"), TransferError);
}

}  // namespace
}  // namespace norvale::media
