/*
 * Writes the sample table set into a directory: a USA and a Canada media table filled with
 * generated records, two empty user tables, and a labels table filled from a fixed list of sheets.
 * Every table is written the same way: create it from a definition, open its header read-write,
 * then clear, fill and add one record at a time, and close. generateSampleData times each table on
 * a steady clock and returns one WrittenTable per table, marking the user tables it left in place.
 * Any table that cannot be opened, or a field missing from a schema, throws std::runtime_error and
 * ends the whole run.
 */
#include "media/sample_tables.h"

#include <chrono>
#include <stdexcept>

#include "container/text_cipher.h"
#include "media/media_schema.h"
#include "tables/field_value.h"
#include "tables/table.h"
#include "tables/table_definition.h"

namespace norvale::media {

namespace fs = std::filesystem;
using tables::Table;

namespace {

fs::path headerPath(const fs::path& directory, std::string_view fileName) {
    return directory / fs::path(std::string(fileName));
}

// The table name plus kMediaTableExtension is both the header's file name and the name passed to
// mediaTableDefinition, so the two always agree.
std::string mediaFileName(std::string_view entry) {
    return std::string(entry) + std::string(kMediaTableExtension);
}

// Turns a nonzero result from Table::open into an exception carrying the path and the code, so no
// caller writes into a table that failed to open.
void openForWriting(Table& table, const fs::path& header) {
    const int result = table.open(header, tables::OpenMode::ReadWrite);
    if (result != 0)
        throw std::runtime_error(header.string() + ": cannot be opened (" + std::to_string(result) +
                                 ")");
}

// fieldNumber reports a missing field as a negative number; throwing here keeps that value from
// ever being used as a field index.
int field(const tables::TableSchema& schema, std::string_view name) {
    const int number = schema.fieldNumber(name);
    if (number < 0) throw std::runtime_error("no field " + std::string(name));
    return number;
}

// Creates the labels table and adds one record per entry of labelSheets(), in list order.
void writeLabels(const fs::path& directory) {
    const tables::TableDefinition definition = labelsDefinition();
    const tables::TableFiles files = tables::createTable(directory, definition, true);
    Table table;
    openForWriting(table, files.header);
    const tables::TableSchema& s = table.schema();
    const int id = field(s, kLabelIdField);
    const int name = field(s, kLabelNameField);
    // These fields are looked up by literal name, while the id and name fields use shared
    // constants; a renamed field in labelsDefinition() fails here at run time.
    const int width = field(s, "LabelWidth");
    const int height = field(s, "LabelHeight");
    const int columns = field(s, "Columns");
    const int rows = field(s, "Rows");
    const int left = field(s, "PageLeftMargin");
    const int top = field(s, "PageTopMargin");
    const int hGap = field(s, "HGap");
    const int vGap = field(s, "VGap");
    for (const LabelSheet& sheet : labelSheets()) {
        // Clearing before each sheet keeps values from the previous record out of the new one.
        table.clearRecord();
        unsigned char* r = table.record();
        tables::setInteger(s, r, id, sheet.id);
        tables::setString(s, r, name, sheet.name);
        tables::setFloat(s, r, width, sheet.width);
        tables::setFloat(s, r, height, sheet.height);
        tables::setInteger(s, r, columns, sheet.columns);
        tables::setInteger(s, r, rows, sheet.rows);
        tables::setFloat(s, r, left, sheet.leftMargin);
        tables::setFloat(s, r, top, sheet.topMargin);
        tables::setFloat(s, r, hGap, sheet.horizontalGap);
        tables::setFloat(s, r, vGap, sheet.verticalGap);
        table.addRecord();
    }
    table.close();
}

}  // namespace

// The list is built on first call and lives for the whole program, so callers may keep the
// reference.
const std::vector<LabelSheet>& labelSheets() {
    // Letter-size sheets (8.5 x 11 inches): margins and gaps add up to the
    // sheet across and at most to the sheet down.
    static const std::vector<LabelSheet> kSheets = {
        {1, "5160 Address", 2.625, 1, 3, 10, 0.1875, 0.5, 0.125, 0},
        {2, "5161 Address", 4, 1, 2, 10, 0.15625, 0.5, 0.1875, 0},
        {3, "5162 Address", 4, 1.33, 2, 7, 0.15625, 0.83, 0.1875, 0},
        {4, "5159 Address", 4, 1.5, 2, 7, 0.15625, 0.25, 0.1875, 0},
        {5, "8160 Inkjet Address", 2.625, 1, 3, 10, 0.1875, 0.5, 0.125, 0},
        {6, "5163 Shipping", 4, 2, 2, 5, 0.15625, 0.5, 0.1875, 0},
        {7, "5164 Shipping", 4, 3.33, 2, 3, 0.15625, 0.5, 0.1875, 0},
        {8, "5168 Shipping", 3.5, 5, 2, 2, 0.5, 0.5, 0.5, 0},
        {9, "5126 Half Sheet", 8.5, 5.5, 1, 2, 0, 0, 0, 0},
        {10, "5165 Full Sheet", 8.5, 11, 1, 1, 0, 0, 0, 0},
        {11, "5167 Return Address", 1.75, 0.5, 4, 20, 0.28125, 0.5, 0.3125, 0},
        {12, "5195 Return Address", 1.75, 0.66, 4, 15, 0.28125, 0.55, 0.3125, 0},
        {13, "5266 File Folder", 3.4375, 0.66, 2, 15, 0.53125, 0.55, 0.5625, 0},
        {14, "5395 Name Badge", 3.375, 2.33, 2, 4, 0.6875, 0.58, 0.375, 0.17},
    };
    return kSheets;
}

// Writes the records in the order given, so their sequence in the vector is their sequence in the
// table.
void writeMediaTable(const fs::path& directory, std::string_view fileName,
                     const std::vector<MediaRecord>& records) {
    const tables::TableDefinition definition = mediaTableDefinition(fileName, false);
    const tables::TableFiles files = tables::createTable(directory, definition, true);
    Table table;
    openForWriting(table, files.header);
    const tables::TableSchema& s = table.schema();
    const int recordId = field(s, kRecordIdField);
    const int email = field(s, kEmailField);
    // Pairs a field number with a pointer to a MediaRecord string, so the fourteen text fields are
    // written by one loop and email is kept out of it.
    struct Text {
        int field;
        std::string MediaRecord::*member;
    };
    const Text texts[] = {
        {field(s, kMediaTypeField), &MediaRecord::mediaType},
        {field(s, kCategoryField), &MediaRecord::category},
        {field(s, kMediaNameField), &MediaRecord::mediaName},
        {field(s, kFirstNameField), &MediaRecord::firstName},
        {field(s, kLastNameField), &MediaRecord::lastName},
        {field(s, kAddress1Field), &MediaRecord::address1},
        {field(s, kAddress2Field), &MediaRecord::address2},
        {field(s, kCityField), &MediaRecord::city},
        {field(s, kStateField), &MediaRecord::state},
        {field(s, kZipField), &MediaRecord::zip},
        {field(s, kCountryField), &MediaRecord::country},
        {field(s, kPhoneField), &MediaRecord::phone},
        {field(s, kFaxField), &MediaRecord::fax},
        {field(s, kWebSiteField), &MediaRecord::webSite},
    };
    for (const MediaRecord& m : records) {
        table.clearRecord();
        table.startNewRecord();
        unsigned char* r = table.record();
        tables::setInteger(s, r, recordId, m.recordId);
        for (const Text& t : texts)
            tables::setString(s, r, t.field, m.*t.member);
        // With emailStored false the blob is never set and the field stays empty; with it true
        // even an empty address is enciphered with kDataKey and stored.
        if (m.emailStored)
            table.setBlobContent(email, container::encipherText(container::kDataKey, m.email));
        table.addRecord();
    }
    table.close();
}

std::vector<WrittenTable> generateSampleData(const fs::path& directory,
                                             const SampleDataOptions& options) {
    using Clock = std::chrono::steady_clock;
    // The directory must exist before createTable writes into it; existing directories are left as
    // they are.
    fs::create_directories(directory);
    std::vector<WrittenTable> written;
    // Times the work, which returns its record count, and records the header, that count, the
    // elapsed seconds and false for "not kept".
    const auto timed = [&](const fs::path& header, auto&& work) {
        const auto start = Clock::now();
        const std::int64_t records = work();
        written.push_back(
            {header, records, std::chrono::duration<double>(Clock::now() - start).count(), false});
    };

    const struct {
        std::string_view entry;
        SampleCountry country;
        int count;
    } media[] = {
        {kUsaMediaTable, SampleCountry::Usa, options.usaRecords},
        {kCanadaMediaTable, SampleCountry::Canada, options.canadaRecords},
    };
    // Both countries use the same seed; the timing covers generating the records as well as
    // writing them.
    for (const auto& m : media) {
        const std::string fileName = mediaFileName(m.entry);
        timed(headerPath(directory, fileName), [&] {
            const auto records = generateMediaRecords(m.country, m.count, options.seed);
            writeMediaTable(directory, fileName, records);
            return static_cast<std::int64_t>(records.size());
        });
    }

    // The user tables are created with no records and report a count of 0.
    const tables::TableDefinition userTables[] = {
        mediaTableDefinition(mediaFileName(kMyContactsTable), true),
        removeEmailsDefinition(),
    };
    for (const tables::TableDefinition& definition : userTables) {
        const fs::path header = headerPath(directory, definition.fileName);
        // With keepUserTables set, an existing header is left untouched and reported with zero
        // records, zero seconds and true for "kept".
        if (options.keepUserTables && fs::exists(header)) {
            written.push_back({header, 0, 0, true});
            continue;
        }
        timed(header, [&] {
            tables::createTable(directory, definition, true);
            return std::int64_t{0};
        });
    }

    // The labels table is always rewritten; its count is the number of built-in sheets.
    timed(headerPath(directory, kLabelsFile), [&] {
        writeLabels(directory);
        return static_cast<std::int64_t>(labelSheets().size());
    });
    return written;
}

}  // namespace norvale::media
