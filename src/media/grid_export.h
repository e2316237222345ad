// Exports of the reports and search-result grids: an HTML table fragment,
// comma-delimited text, fixed-width text and an Excel 97 workbook (.xls),
// plus the export dialog's filters, the file-name rule and the messages, so
// that a window only shows the dialog and calls in here.
//
// An ExportGrid holds the visible columns only, in display order, header row
// first; all texts are UTF-8. The writers are pure functions returning the
// file's bytes; writeExportFile() puts them into a file. The workbook is
// written by our own code (BIFF8 records in an OLE2 compound document) and
// readWorkbookCells() reads such a file back, for tests and checks.
//
// Everything here is reentrant; nothing is shared between calls.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::media {

struct ExportGrid {
    std::vector<std::string> headers;
    // One cell per header; a shorter row counts as ending in empty cells,
    // cells beyond the headers are not exported.
    std::vector<std::vector<std::string>> rows;
};

enum class ExportFormat { Html, Workbook, CommaDelimited, Text };

// The save dialog of the export.
inline constexpr std::string_view kExportDialogTitle = "Save to HTML File";
inline constexpr std::string_view kExportDefaultSuffix = "html";
inline constexpr std::string_view kExportSavedMessage = "Report was Successfully Saved!";

// The dialog's filters in order: "HTML Files (*.html)", "Excel File (*.xls)",
// "Comma Delimited (*.csv)", "Text File (*.txt)".
const std::vector<std::string>& exportDialogFilters();
// The format of the filter at `filterIndex` (from 0) in that list.
std::optional<ExportFormat> exportFormatForFilter(int filterIndex);
// ".html", ".xls", ".csv" or ".txt".
std::string_view exportExtension(ExportFormat format);

// The file to write when the user chose `chosen` in the dialog: in the same
// folder, the chosen name without its extension (the part from its last
// dot), then the format's extension. "dir/report.html" with the workbook
// format gives "dir/report.xls"; "dir/report" gives "dir/report.xls".
std::filesystem::path exportFilePath(const std::filesystem::path& chosen, ExportFormat format);

// A grid that cannot be exported in the chosen format, or a file that cannot
// be created or written. The message says which, and names the file.
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Cannot create file " followed by the file name.
std::string cannotCreateFileMessage(const std::filesystem::path& file);

// Text files have CR LF line ends, so that they read the same on Windows.
//
// HTML: a table fragment without document head, one line per row, header
// cells bold on grey, an empty cell as "<br>", ending with "</table><p>".
// Markup characters are escaped and characters beyond ASCII written as
// character references, so the fragment is ASCII whatever page takes it.
std::string exportHtml(const ExportGrid& grid);
// One line per row, cells separated by commas, UTF-8 without byte-order
// mark. An empty cell is written as "". A cell holding a comma, a double
// quote, a line break or surrounding blanks is quoted with its quotes
// doubled; its CR LF pairs become LF.
std::string exportCsv(const ExportGrid& grid);
// One line per row, UTF-8; every column as wide as its longest cell plus one
// space (counted in characters), cells left-aligned and padded with spaces.
// Line breaks inside a cell become single spaces.
std::string exportText(const ExportGrid& grid);
// An Excel 97 workbook with one sheet, "Sheet1", holding the cells from A1
// on, the header row in bold; empty cells are left out. Throws ExportError
// for more than 65536 rows (header included), more than 256 columns or a
// cell of more than 32767 characters, which the format cannot hold.
std::string exportWorkbook(const ExportGrid& grid);

std::string exportBytes(const ExportGrid& grid, ExportFormat format);

// Writes the export to `file`, replacing it. A file that cannot be opened
// fails with cannotCreateFileMessage(); a failed write removes the partial
// file and fails with "Cannot write file " and the name.
void writeExportFile(const std::filesystem::path& file, ExportFormat format,
                     const ExportGrid& grid);

// A workbook that cannot be read: the message names the structure at fault
// and, for files, starts with the file name.
class WorkbookError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct WorkbookCell {
    int row = 0;     // from 0: row 1 of the sheet is 0
    int column = 0;  // from 0: column A is 0
    std::string text;
    bool operator==(const WorkbookCell&) const = default;
};

// The text cells (shared or inline strings) of the first sheet of an Excel
// 97 workbook, in file order. Reads what exportWorkbook() writes and
// workbooks of the same kind; other cell types are skipped. A stream kept
// in the compound document's mini stream is not supported.
std::vector<WorkbookCell> readWorkbookCells(std::string_view bytes);
std::vector<WorkbookCell> readWorkbookFile(const std::filesystem::path& file);

}  // namespace norvale::media
