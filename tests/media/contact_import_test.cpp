/*
 * Tests for the contact import model, which turns delimited text lines into records of a media
 * table. The helpers create a fresh table, pick a drop-down choice for each field position by its
 * caption, run the import against a dataset opened on the table's header, and read the stored
 * records back with the enciphered address deciphered. Each test builds its own model and
 * temporary table, so no state is shared between tests. Together the tests cover the default
 * values, the mapping of positions to fields, moving through the lines, switching the delimiter,
 * decoding file content, files that cannot be read, posts that fail partway, and finding lines
 * already imported.
 */
#include "media/contact_import.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "container/text_cipher.h"
#include "media/media_schema.h"
#include "tables/table_check.h"
#include "tables/table_dataset.h"
#include "tables/table_definition.h"
#include "temp_dir.h"

namespace norvale::media {
namespace {

namespace fs = std::filesystem;
using tables::TableDataset;
using testing::TempDir;

// A record as field -> text, without RecordID and without empty fields;
// "Email" deciphered.
using Record = std::map<std::string, std::string>;
// Choices as field position -> caption of the drop-down entry.
using Mapping = std::vector<std::pair<int, std::string>>;

// The schema names are copied into std::string so they can serve as keys in Record literals.
const std::string kType(kMediaTypeField);
const std::string kName(kMediaNameField);
const std::string kUnspecifiedType(kUnspecifiedMediaType);
const std::string kUnspecifiedName(kUnspecifiedCompanyName);

// Creates an empty media table in the directory and returns its header path, which the other
// helpers open by name.
fs::path myContacts(const fs::path& directory) {
    return tables::createTable(directory, mediaTableDefinition("My Contacts.mti", true)).header;
}

// ASSERT_GE in a void helper only returns from this function, so an unknown caption fails the test
// and leaves the later positions of the mapping unchosen.
void choose(ContactImport& model, const Mapping& mapping) {
    for (const auto& [row, caption] : mapping) {
        const int index = importChoiceIndex(caption);
        ASSERT_GE(index, 0) << "no choice \"" << caption << '"';
        model.setChoice(row, index);
    }
}

// Opens a new dataset for each import, so every run starts from the table as it is stored on disk.
ImportResult importInto(const fs::path& header, const ContactImport& model) {
    TableDataset data;
    data.setTableName(header.string());
    data.open();
    return model.importInto(data);
}

// Reads the table read-only in stored order and pairs each record with its RecordID, so tests can
// check the numbering as well as the content.
std::vector<std::pair<std::int64_t, Record>> storedRecords(const fs::path& header) {
    TableDataset data;
    data.setTableName(header.string());
    data.setReadOnly(true);
    data.open();
    std::vector<std::pair<std::int64_t, Record>> out;
    for (data.first(); !data.eof(); data.next()) {
        Record r;
        for (const std::string_view field : kMediaFields) {
            const std::string name(field);
            if (field == kRecordIdField) continue;
            // Email is stored as an enciphered blob, while every other field is read as plain
            // text.
            const std::string text = field == kEmailField
                                         ? container::decipherText(container::kDataKey,
                                                                   data.blob(name))
                                         : data.text(name);
            // Empty values are dropped, so an expected Record lists only the fields that were
            // filled, and an address enciphered from "" reads back as no Email at all.
            if (!text.empty()) r[name] = text;
        }
        out.emplace_back(data.value(std::string(kRecordIdField)).asInteger(), r);
    }
    return out;
}

// Same as storedRecords, but with the ids thrown away.
std::vector<Record> records(const fs::path& header) {
    std::vector<Record> out;
    for (auto& [id, r] : storedRecords(header))
        out.push_back(std::move(r));
    return out;
}

TEST(ContactImport, EveryLineBecomesARecordThatStartsWithTheDefaults) {
    TempDir dir("import-defaults");
    const fs::path header = myContacts(dir.path());
    ContactImport model;
    // A heading line is a record like any other; an empty line too.
    model.setLines({"Name,City", "", "Ann,Boston"});
    const ImportResult result = importInto(header, model);
    // The heading line and the empty line each count as a record, so three lines give 3.
    EXPECT_EQ(result.records, 3);
    EXPECT_EQ(result.message, "Data was Successfully Imported!");

    ContactImport more;
    more.setLines({"x", "y"});
    // Neither model has any choices, so all five records hold only the two defaults.
    importInto(header, more);

    const Record defaults = {{kType, "Unspecified Media Type"},
                             {kName, "Unspecified Company Name"}};
    const auto stored = storedRecords(header);
    ASSERT_EQ(stored.size(), 5u);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // Numbering continues across imports: the second import's two lines get ids 3 and 4.
        EXPECT_EQ(stored[i].first, static_cast<std::int64_t>(i));  // numbered by the table
        EXPECT_EQ(stored[i].second, defaults) << "record " << i;
    }
    // The address is there, enciphered, even though it is empty.
    TableDataset data;
    data.setTableName(header.string());
    data.open();
    // The last record is read directly, because storedRecords hides an empty address.
    data.last();
    EXPECT_EQ(data.blob(std::string(kEmailField)),
              container::encipherText(container::kDataKey, ""));
    // The dataset is closed before checkTable runs, so the check reads the table with no dataset
    // open on it.
    data.close();
    EXPECT_TRUE(tables::checkTable(header).empty());
}

TEST(ContactImport, ChoicesPutEachPositionIntoItsField) {
    // Worked example for the overwrite case: in "Lee,Smith,Radio, " position 1 overwrites position
    // 0, so LastName is Smith, and the blank at position 3 replaces Radio, after which it becomes
    // the unspecified type; in "Lee,,Radio,TV" the empty position 1 replaces Lee, so no LastName
    // is stored.
    const struct {
        const char* name;
        ImportFormat format;
        std::vector<std::string> lines;
        Mapping mapping;
        std::vector<Record> want;
    } cases[] = {
        {"every target field",
         ImportFormat::CommaDelimited,
         {"Radio Stations,KQRT 99.1,Ann,Lee,1 Main St,Suite 2,Boston,MA,02110,USA,555-0100,"
          "555-0101,ann@kqrt.test,www.kqrt.test"},
         {{0, "Media Type"}, {1, "Company"}, {2, "First Name"}, {3, "Last Name"},
          {4, "Address Line 1"}, {5, "Address Line 2"}, {6, "City"}, {7, "State"}, {8, "Zip"},
          {9, "Country"}, {10, "Phone"}, {11, "Fax"}, {12, "E-Mail"}, {13, "Web Site"}},
         {{{"MediaType", "Radio Stations"}, {"MediaName", "KQRT 99.1"}, {"FirstName", "Ann"},
           {"LastName", "Lee"}, {"Address1", "1 Main St"}, {"Address2", "Suite 2"},
           {"City", "Boston"}, {"State", "MA"}, {"Zip", "02110"}, {"Country", "USA"},
           {"Phone", "555-0100"}, {"Fax", "555-0101"}, {"Email", "ann@kqrt.test"},
           {"WebSite", "www.kqrt.test"}}}},
        {"positions without a target are skipped; the address is not checked",
         ImportFormat::CommaDelimited,
         {"x,Ann,y,Lee,not an address"},
         {{1, "First Name"}, {2, "<Don't Import>"}, {3, "Last Name"}, {4, "E-Mail"}},
         {{{kType, kUnspecifiedType}, {kName, kUnspecifiedName}, {"FirstName", "Ann"},
           {"LastName", "Lee"}, {"Email", "not an address"}}}},
        {"blank type and company become unspecified, other values keep their blanks",
         ImportFormat::CommaDelimited,
         {"   , ,  Boston ", " Radio , KQRT ,"},
         {{0, "Media Type"}, {1, "Company"}, {2, "City"}},
         {{{kType, kUnspecifiedType}, {kName, kUnspecifiedName}, {"City", "  Boston "}},
          {{kType, " Radio "}, {kName, " KQRT "}}}},
        {"a later position overwrites an earlier one",
         ImportFormat::CommaDelimited,
         {"Lee,Smith,Radio, ", "Lee,,Radio,TV"},
         {{0, "Last Name"}, {1, "Last Name"}, {2, "Media Type"}, {3, "Media Type"}},
         {{{kType, kUnspecifiedType}, {kName, kUnspecifiedName}, {"LastName", "Smith"}},
          {{kType, "TV"}, {kName, kUnspecifiedName}}}},
        {"short lines leave later positions unused",
         ImportFormat::CommaDelimited,
         {"Ann,Lee,Boston", "Bo"},
         {{0, "First Name"}, {1, "Last Name"}, {2, "City"}},
         {{{kType, kUnspecifiedType}, {kName, kUnspecifiedName}, {"FirstName", "Ann"},
           {"LastName", "Lee"}, {"City", "Boston"}},
          {{kType, kUnspecifiedType}, {kName, kUnspecifiedName}, {"FirstName", "Bo"}}}},
        {"tab delimited, commas and quotes",
         ImportFormat::TabDelimited,
         {"Daily News, Inc.\t\"Ann\"\tann@news.test"},
         {{0, "Company"}, {1, "First Name"}, {2, "E-Mail"}},
         {{{kType, kUnspecifiedType}, {kName, "Daily News, Inc."}, {"FirstName", "Ann"},
           {"Email", "ann@news.test"}}}},
    };
    for (const auto& c : cases) {
        // Every case gets its own directory and table, so the records are compared starting from
        // an empty table.
        TempDir dir("import-mapping");
        const fs::path header = myContacts(dir.path());
        ContactImport model;
        model.setFormat(c.format);
        model.setLines(c.lines);
        choose(model, c.mapping);
        // Every line yields exactly one record, even a short line or one with no mapped values.
        EXPECT_EQ(importInto(header, model).records, static_cast<int>(c.lines.size())) << c.name;
        EXPECT_EQ(records(header), c.want) << c.name;
    }
}

TEST(ContactImport, BackAndNextStayWithinTheLines) {
    ContactImport model;
    // An empty model has no current line, and back and next leave it that way.
    EXPECT_EQ(model.positionText(), "Record 0 of 0");
    EXPECT_EQ(model.currentLine(), -1);
    EXPECT_EQ(model.rowCount(), 1);  // one row even without fields
    model.back();
    model.next();
    EXPECT_EQ(model.currentLine(), -1);
    EXPECT_TRUE(model.currentFields().empty());

    // Loading lines selects the first one, which is why the first Back below stays on Record 1;
    // rowCount becomes 3, the field count of "d,e,f".
    model.setLines({"a,b", "c", "d,e,f"});
    EXPECT_EQ(model.rowCount(), 3);
    enum Move { Back, Next };
    const struct {
        Move move;
        const char* position;
        std::vector<std::string> fields;
    } steps[] = {
        {Back, "Record 1 of 3", {"a", "b"}}, {Next, "Record 2 of 3", {"c"}},
        {Next, "Record 3 of 3", {"d", "e", "f"}}, {Next, "Record 3 of 3", {"d", "e", "f"}},
        {Back, "Record 2 of 3", {"c"}},
    };
    // Next at the last line and Back at the first both stay put.
    for (const auto& s : steps) {
        if (s.move == Back)
            model.back();
        else
            model.next();
        EXPECT_EQ(model.positionText(), s.position);
        EXPECT_EQ(model.currentFields(), s.fields) << s.position;
        // Rows beyond the current line's fields read as empty: at Record 2 of 3, rows 1 and 2 give
        // "".
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(model.fieldText(row),
                      row < static_cast<int>(s.fields.size()) ? s.fields[row] : "")
                << s.position << " row " << row;
    }
}

TEST(ContactImport, SwitchingTheFormatResetsEveryChoiceButKeepsTheLines) {
    ContactImport model;
    model.setLines({"a,b\tc", "d\te\tf"});
    // With commas, "a,b\tc" splits into 2 fields and "d\te\tf" stays as 1 field, so the largest
    // count is 2.
    EXPECT_EQ(model.maxFieldCount(), 2);
    choose(model, {{0, "Company"}, {1, "City"}});
    model.next();

    model.setFormat(ImportFormat::TabDelimited);
    // With tabs the lines split into 2 and 3 fields, so the largest count becomes 3.
    EXPECT_EQ(model.maxFieldCount(), 3);
    // The current line survives the switch while every choice goes back to the placeholder.
    EXPECT_EQ(model.currentLine(), 1);
    EXPECT_EQ(model.currentFields(), (std::vector<std::string>{"d", "e", "f"}));
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_EQ(model.choiceCaption(row), "<Select Import Field>") << row;

    // Back to commas: the count is that of the lines now, not the largest seen.
    choose(model, {{2, "Zip"}});
    model.setFormat(ImportFormat::CommaDelimited);
    // Back with commas the count is 2 again, even though the tab layout had 3 rows.
    EXPECT_EQ(model.rowCount(), 2);
    // Choice 0 is the reset value given to each row on a format switch.
    EXPECT_EQ(model.choice(1), 0);
    EXPECT_THROW(model.choice(2), std::out_of_range);
    // kImportChoices.size() is one past the last valid choice index, so setChoice rejects it.
    EXPECT_THROW(model.setChoice(0, static_cast<int>(kImportChoices.size())), std::out_of_range);

    // Starting again keeps the format and forgets the rest.
    model.setFormat(ImportFormat::TabDelimited);
    // reset clears the lines, position and choices but keeps the format chosen just before it.
    model.reset();
    EXPECT_EQ(model.format(), ImportFormat::TabDelimited);
    EXPECT_TRUE(model.lines().empty());
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.positionText(), "Record 0 of 0");
}

TEST(ContactImport, FileContentBecomesWindows1252Lines) {
    using Lines = std::vector<std::string>;
    const struct {
        const char* name;
        std::string content;
        Lines want;
    } cases[] = {
        {"LF", "a,b\nc\n", {"a,b", "c"}},
        {"CR LF", "a,b\r\nc\r\n", {"a,b", "c"}},
        {"CR", "a,b\rc", {"a,b", "c"}},
        {"blank lines stay", "a\n\n\r\nb\n\n", {"a", "", "", "b", ""}},
        {"no line end after the last line", "a\nb", {"a", "b"}},
        {"empty file", "", {}},
        {"one line end", "\n", {""}},
        {"UTF-8", "Montr\xC3\xA9" "al\n", {"Montr\xE9" "al"}},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" "City\nQu\xC3\xA9" "bec",
         {"City", "Qu\xE9" "bec"}},
        {"Windows-1252 stays", "Montr\xE9" "al\n", {"Montr\xE9" "al"}},
    };
    // LF, CR LF and a lone CR each end a line; a final line end adds no empty line, yet "\n" alone
    // gives one empty line. UTF-8 becomes single Windows-1252 bytes and a leading byte-order mark
    // is dropped, while a byte that is not valid UTF-8 is kept as it is.
    for (const auto& c : cases)
        EXPECT_EQ(importTextLines(c.content), c.want) << c.name;

    TempDir dir("import-file");
    const fs::path file = dir.path() / "contacts.csv";
    // The file uses CR LF line ends and a quoted field that contains a comma.
    std::ofstream(file, std::ios::binary) << "Name,\"Daily News, Inc.\"\r\nAnn,KQRT\r\n";
    ContactImport model;
    model.loadFile(file);
    EXPECT_EQ(model.lines(), (Lines{"Name,\"Daily News, Inc.\"", "Ann,KQRT"}));
    // loadFile selects the first line, just as setLines does.
    EXPECT_EQ(model.positionText(), "Record 1 of 2");
    // Comma splitting respects the quotes: the comma inside them stays in the value, and the
    // quotes themselves are removed.
    EXPECT_EQ(model.fieldText(1), "Daily News, Inc.");
}

TEST(ContactImport, AFileThatCannotBeReadChangesNothing) {
    TempDir dir("import-unreadable");
    ContactImport model;
    model.setLines({"a,b", "c"});
    choose(model, {{1, "City"}});
    model.next();
    // Two ways to fail: a file that does not exist, and a directory in place of a file.
    for (const fs::path& file : {dir.path() / "missing.csv", dir.path()}) {
        try {
            model.loadFile(file);
            ADD_FAILURE() << file << ": no error";
        } catch (const ImportError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("Cannot open file \"" + file.string() +
                                                          "\". "))
                << e.what();
            // Line -1 marks an error that is not tied to any line of the file.
            EXPECT_EQ(e.line(), -1);
        }
        // The failed load leaves the lines, the position and the choices exactly as they were.
        EXPECT_EQ(model.lines(), (std::vector<std::string>{"a,b", "c"}));
        EXPECT_EQ(model.currentLine(), 1);
        EXPECT_EQ(model.choiceCaption(1), "City");
    }
}

TEST(ContactImport, APostThatFailsEndsTheImportAndLeavesNoHalfRecord) {
    TempDir dir("import-failing");
    std::string schema = mediaTableSchema("Strict.mti", true);
    const std::string city = "field City S 41\n";
    // This relies on the schema text holding exactly this City line; if it did not, find would
    // return npos and replace would throw std::out_of_range.
    schema.replace(schema.find(city), city.size(), "field City S 41 required\n");
    const fs::path header =
        tables::createTable(dir.path(), tables::parseTableDefinition(schema)).header;

    ContactImport model;
    // The second line has an empty City, so the required field makes its post fail.
    model.setLines({"Ann,Boston", "Bo,", "Cy,Chicago"});
    choose(model, {{0, "First Name"}, {1, "City"}});
    TableDataset data;
    data.setTableName(header.string());
    data.open();
    try {
        model.importInto(data);
        ADD_FAILURE() << "no error";
    } catch (const ImportError& e) {
        EXPECT_STREQ(e.what(), "Field 'City' must have a value");
        // line() counts from 0 and points at "Bo,", while imported() counts only the records
        // posted before it.
        EXPECT_EQ(e.line(), 1);
        EXPECT_EQ(e.imported(), 1);
        // The window says how far the import got, counting lines from 1.
        EXPECT_EQ(importStoppedMessage(e),
                  "Field 'City' must have a value\n\n1 record was imported; the import "
                  "stopped at line 2 of the file.");
    }
    // The dataset is browsing again, so its next move posts nothing.
    EXPECT_EQ(data.state(), TableDataset::State::Browse);
    // If a half-filled record were still pending, these moves would try to post it again.
    data.first();
    data.last();
    // Only the first line's record was stored.
    EXPECT_EQ(data.recordCount(), 1);
    data.close();
    EXPECT_EQ(records(header), (std::vector<Record>{{{kType, kUnspecifiedType},
                                                     {kName, kUnspecifiedName},
                                                     {"FirstName", "Ann"},
                                                     {"City", "Boston"}}}));
    // Even after the failed post, the table passes the check.
    EXPECT_TRUE(tables::checkTable(header).empty());
}

TEST(ContactImport, ASecondImportFindsTheLinesOfTheFirst) {
    TempDir dir("import-again");
    const fs::path header = myContacts(dir.path());
    const std::string longName(100, 'x');  // cut to the field's 80 characters
    const std::vector<std::string> lines = {
        longName + ",ann@example.test", "   ,bo@example.test", "", "Cy,cy@example.test"};
    const Mapping mapping = {{0, "Company"}, {1, "E-Mail"}};
    ContactImport first;
    first.setLines(lines);
    choose(first, mapping);
    // The blank company and the empty line still produce records, using the defaults, so four
    // lines give 4.
    ASSERT_EQ(importInto(header, first).records, 4);

    ContactImport again;
    std::vector<std::string> more = lines;
    // Two lines are compared field by field after the mapping: the same company with a different
    // address does not match.
    more.push_back("Cy,cy@example.com");  // another address: a new record
    // "Dee," has an empty address, but no stored record has Dee as its company, so it is new.
    more.push_back("Dee,");               // an empty address is still an address
    again.setLines(more);
    choose(again, mapping);
    TableDataset data;
    data.setTableName(header.string());
    data.open();
    EXPECT_EQ(again.linesAlreadyIn(data),
              (std::vector<bool>{true, true, true, true, false, false}));
    // Other choices make other records.
    ContactImport remapped;
    remapped.setLines(lines);
    choose(remapped, {{0, "City"}, {1, "E-Mail"}});
    // Only the empty line maps to the same values under both mappings: the default type and
    // company and an empty address. The long name now goes to City, so that line no longer
    // matches.
    EXPECT_EQ(remapped.linesAlreadyIn(data), (std::vector<bool>{false, false, true, false}));

    // Lines flagged true are skipped rather than posted: 2 are stored and 4 are skipped.
    const ImportResult result =
        again.importInto(data, container::kDataKey, again.linesAlreadyIn(data));
    EXPECT_EQ(result.records, 2);
    EXPECT_EQ(result.skipped, 4);
    data.close();
    // Four records from the first import plus two new ones make 6.
    EXPECT_EQ(records(header).size(), 6u);
}

}  // namespace
}  // namespace norvale::media
