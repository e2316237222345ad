// The media report: one row for every checked record node of the tree, in
// tree order, with the record's fields and the date and time the row was
// made, in pages of at most 5000 rows.
//
// Records of "My Contacts" are found by "RecordID"; in a media table a
// record's "RecordID" is its position, so the cursor moves there from the
// first record. Plain C++.
#pragma once

#include "media/media_tree.h"
#include "media/media_tree_builder.h"
#include "util/merge_fields.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvale::tables {
class TableDataset;
}

namespace norvale::media {

inline constexpr int kReportPageRows = 5000;
inline constexpr int kReportColumns = 17;

// Media type, company, first and last name, the record's e-mail address,
// address lines 1 and 2, city, state, zip, phone, fax, status, date, time,
// country; whether the message went encrypted ("Yes", "No"; empty when none
// was taken).
using ReportRow = std::array<std::string, kReportColumns>;

inline constexpr std::array<const char*, kReportColumns> kReportHeaders = {
    "Media Type", "Company", "First Name", "Last Name", "E-mail", "Address Line 1",
    "Address Line 2", "City", "State", "Zip", "Phone",
    "Fax", "Status", "Date", "Time", "Country", "TLS",
};

enum ReportColumn {
    kCompanyColumn = 1,
    kFirstNameColumn = 2,
    kLastNameColumn = 3,
    kEmailColumn = 4,
    kStatusColumn = 12,
    kDateColumn = 13,
    kTimeColumn = 14,
    kCountryColumn = 15,
    kTlsColumn = 16,
};

struct ReportPage {
    std::vector<ReportRow> rows;
    // The tree position of the node of the page's last row when the page is
    // full; the next page starts after it.
    std::optional<int> stoppedAt;
};

// Date and time texts of the moment a row is made.
using ReportClock = std::function<std::array<std::string, 2>()>;

// The deciphered "Email" of the record under the cursor, trimmed; empty
// when it has none or the value cannot be deciphered.
std::string recordEmail(tables::TableDataset& table);

// The page that starts at tree position `start`. Progress goes by the
// table's gauge rule over the tree positions.
ReportPage generateReportPage(tables::TableDataset& table, const MediaTree& tree,
                              bool myContactsMode, int start, const ReportClock& clock,
                              const GaugeProgress& progress = {});

// The delivery report's row for the record of the node at tree position
// `treePosition`, found by its "RecordID" in either kind of table, with
// `status`, the clock's date and time, and "Country" only when
// `withCountry`. None for a group node or a record that is gone.
std::optional<ReportRow> deliveryReportRow(tables::TableDataset& table, const MediaTree& tree,
                                           int treePosition, const std::string& status,
                                           bool withCountry, const ReportClock& clock);

// The merge-field values of the record of the node at `treePosition`, in
// UTF-8: first and last name, both as FullName, "MediaName" as Outlet,
// city, state and country, and Title when the table has a "Title" field.
// None for a group node or a record that is gone.
std::optional<util::MergeValues> recipientFields(tables::TableDataset& table,
                                                 const MediaTree& tree, int treePosition);

// "Ann Byrne, Daily Planet": the full name and outlet of recipientFields(),
// as a list names a recipient; either alone when the other is empty.
std::string recipientCaption(const util::MergeValues& values);

}  // namespace norvale::media
