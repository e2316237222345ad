/*
 * Builds rows for the media report and the delivery report from the open table and the media tree,
 * plus one recipient's merge-field values and caption. Every row comes from currentRow, which
 * reads the record under the table's cursor, so each caller first puts the cursor on that record.
 * generateReportPage finds records by RecordID or by relative moves from the first record; the
 * other functions find them only by RecordID. The e-mail column always goes through recordEmail.
 */
#include "media/media_report.h"

#include "container/text_cipher.h"
#include "media/media_schema.h"
#include "tables/table_dataset.h"
#include "util/text.h"
#include "util/windows1252.h"

namespace norvale::media {
namespace {

// With progress given, it is reported at every 100th tree position, or at every position in My
// Contacts mode.
constexpr int kGaugeStep = 100;

// Indexed by report column. An empty name marks a column that is filled elsewhere (e-mail, status,
// date, time) or left empty here (TLS).
constexpr std::string_view kRowFields[kReportColumns] = {
    kMediaTypeField, kMediaNameField, kFirstNameField, kLastNameField, {},
    kAddress1Field,  kAddress2Field,  kCityField,      kStateField,    kZipField,
    kPhoneField,     kFaxField,       {},              {},             {},
    kCountryField,   {},
};

// The report row of the record under the cursor.
ReportRow currentRow(tables::TableDataset& table, const ReportClock& clock) {
    ReportRow row;
    for (int c = 0; c < kReportColumns; ++c)
        if (!kRowFields[c].empty()) row[c] = table.text(std::string(kRowFields[c]));
    row[kEmailColumn] = recordEmail(table);
    // Without a clock, the date and time columns stay empty.
    if (clock) {
        const auto [date, time] = clock();
        row[kDateColumn] = date;
        row[kTimeColumn] = time;
    }
    return row;
}

}  // namespace

std::string recordEmail(tables::TableDataset& table) {
    // Any std::exception from reading or deciphering the blob gives an empty address.
    try {
        return util::trimmed(
            container::decipherText(container::kDataKey, table.blob(std::string(kEmailField))));
    } catch (const std::exception&) {
        return {};  // shown as no address rather than ending the report
    }
}

ReportPage generateReportPage(tables::TableDataset& table, const MediaTree& tree,
                              bool myContactsMode, int start, const ReportClock& clock,
                              const GaugeProgress& progress) {
    ReportPage page;
    // Moving to the first record makes position 0 the cursor's known starting point.
    table.first();
    // The record the cursor is on, as a position from the first record. The
    // cursor is moved by differences of positions, never past the end and
    // back, so a page that starts late in the tree still reaches its records.
    std::int64_t cursor = 0;
    const std::string recordId(kRecordIdField);
    for (int node = start; node < tree.size(); ++node) {
        // Progress is reported before the node is tested, so unchecked and group nodes count too.
        if (progress && (myContactsMode || node % kGaugeStep == 0)) progress(node);
        // Only fully checked record nodes give rows; Mixed nodes and nodes whose data is -1 are
        // skipped.
        if (tree.checkState(node) != CheckState::Checked || tree.data(node) == -1) continue;
        const std::int32_t data = tree.data(node);
        if (myContactsMode) {
            if (!table.locate(recordId, {tables::Value::integer(data)})) continue;
        } else {
            // The difference may be negative. The cursor adds the count that moveBy returns, so a
            // move cut short at the end leaves the cursor short of data. For example, from 3
            // toward 10 with only 4 records left, it ends at 7 and the node is skipped.
            cursor += table.moveBy(static_cast<int>(data - cursor));
            if (cursor != data) continue;  // no record at that position
        }
        page.rows.push_back(currentRow(table, clock));
        // A full page records the node of its last row. For example, the 5000th row at node 6212
        // gives stoppedAt 6212, and the next page starts at 6213. A page that ends with the tree
        // leaves stoppedAt empty.
        if (static_cast<int>(page.rows.size()) == kReportPageRows) {
            page.stoppedAt = node;
            break;
        }
    }
    return page;
}

std::optional<ReportRow> deliveryReportRow(tables::TableDataset& table, const MediaTree& tree,
                                           int treePosition, const std::string& status,
                                           bool withCountry, const ReportClock& clock) {
    // Out-of-range positions, group nodes (data -1) and records that locate no longer finds give
    // no row.
    if (treePosition < 0 || treePosition >= tree.size()) return std::nullopt;
    const std::int32_t data = tree.data(treePosition);
    if (data == -1) return std::nullopt;
    if (!table.locate(std::string(kRecordIdField), {tables::Value::integer(data)}))
        return std::nullopt;
    ReportRow row = currentRow(table, clock);
    row[kStatusColumn] = status;
    // The TLS column is left empty here. The country, already read by currentRow, is cleared when
    // the report does not show it.
    if (!withCountry) row[kCountryColumn].clear();
    return row;
}

}  // namespace norvale::media

namespace norvale::media {

// Each field is trimmed before its Windows-1252 bytes are turned into UTF-8, and FullName is made
// from the converted first and last names.
std::optional<util::MergeValues> recipientFields(tables::TableDataset& table,
                                                 const MediaTree& tree, int treePosition) {
    if (treePosition < 0 || treePosition >= tree.size()) return std::nullopt;
    const std::int32_t data = tree.data(treePosition);
    if (data == -1) return std::nullopt;
    if (!table.locate(std::string(kRecordIdField), {tables::Value::integer(data)}))
        return std::nullopt;
    using util::MergeField;
    util::MergeValues values;
    const auto set = [&](MergeField field, std::string_view name) {
        values[static_cast<std::size_t>(field)] =
            util::windows1252ToUtf8(util::trimmed(table.text(std::string(name))));
    };
    set(MergeField::FirstName, kFirstNameField);
    set(MergeField::LastName, kLastNameField);
    set(MergeField::Outlet, kMediaNameField);
    set(MergeField::City, kCityField);
    set(MergeField::State, kStateField);
    set(MergeField::Country, kCountryField);
    // The shipped tables have no title; a table made by an import may.
    static const std::string kTitle = "Title";
    // Title is read only when the table has the field, so other tables leave Title empty.
    if (table.findField(kTitle)) set(MergeField::Title, kTitle);
    values[static_cast<std::size_t>(MergeField::FullName)] =
        util::fullName(values[static_cast<std::size_t>(MergeField::FirstName)],
                       values[static_cast<std::size_t>(MergeField::LastName)]);
    return values;
}

std::string recipientCaption(const util::MergeValues& values) {
    std::string caption = values[static_cast<std::size_t>(util::MergeField::FullName)];
    const std::string& outlet = values[static_cast<std::size_t>(util::MergeField::Outlet)];
    // The separator goes in only when both parts are present, so a lone name or lone outlet comes
    // back without a comma.
    if (!caption.empty() && !outlet.empty()) caption += ", ";
    return caption + outlet;
}

}  // namespace norvale::media
