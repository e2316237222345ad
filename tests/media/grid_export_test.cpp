/*
 * Tests the export of a grid of header and row cells as HTML, CSV, fixed-width text and an Excel
 * 97 workbook. Each format's exact bytes are checked, and CSV and workbook output are read back
 * with readCsvRecord and readWorkbookCells. Other tests cover how a chosen dialog filter maps to a
 * format and file extension, and the owner-only mode and error messages of writeExportFile.
 * Workbook readers get corrupted files, and LibreOffice cross-checks the cells when it is
 * installed. The helpers sampleGrid, cellsOf, sorted and describe build the expected cells and
 * readable failure messages, and Layout locates parts of a sample workbook so tests can damage
 * them.
 */
#include "media/grid_export.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "media/table_transfer.h"
#include "temp_dir.h"
#include "util/bytes.h"

namespace norvale::media {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Commas, quotes, markup, empty cells, a line break, text beyond Latin-1
// and a row shorter than the header.
ExportGrid sampleGrid() {
    // The third row has two cells under four headers, so exports must pad it: HTML writes <br>
    // cells and CSV writes "" fields for the missing Notes and Phone.
    return {{"Company", "City", "Notes", "Phone"},
            {{"Acme, Inc.", "Montréal", "say \"hi\"", ""},
             {"", "Zürich", "two\r\nlines", "555-0100"},
             {"A&B <News>", "東京"}}};
}

std::string readFile(const fs::path& file) {
    // Binary mode keeps the CR LF line ends exactly as written, so the comparison is byte for
    // byte.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The non-empty cells of the grid, as the workbook should hold them.
std::vector<WorkbookCell> cellsOf(const ExportGrid& grid) {
    std::vector<WorkbookCell> cells;
    const auto add = [&](int row, const std::vector<std::string>& texts) {
        // Cells past the header count are dropped, so the "no columns" grid, with no headers,
        // expects no cells at all, even though its row holds "ignored".
        for (std::size_t c = 0; c < std::min(texts.size(), grid.headers.size()); ++c)
            if (!texts[c].empty()) cells.push_back({row, static_cast<int>(c), texts[c]});
    };
    // Headers are row 0 and data rows start at row 1, the same numbering readWorkbookCells and the
    // LibreOffice test use.
    add(0, grid.headers);
    for (std::size_t r = 0; r < grid.rows.size(); ++r)
        add(static_cast<int>(r + 1), grid.rows[r]);
    return cells;
}

std::vector<WorkbookCell> sorted(std::vector<WorkbookCell> cells) {
    // Readers may return cells in any order; sorting by (row, column) makes the result comparable
    // with cellsOf, which already yields row-major order.
    std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
        return std::pair(a.row, a.column) < std::pair(b.row, b.column);
    });
    return cells;
}

// The limit keeps failure messages short for the 65536-row grid, while the trailing count still
// shows how many cells there were.
std::string describe(const std::vector<WorkbookCell>& cells, std::size_t limit = 8) {
    std::ostringstream out;
    for (std::size_t i = 0; i < std::min(cells.size(), limit); ++i)
        out << "(" << cells[i].row << "," << cells[i].column << ") \"" << cells[i].text << "\" ";
    if (cells.size() > limit) out << "... " << cells.size() << " cells";
    return out.str();
}

// HTML writes non-ASCII text as decimal character references, escapes & < > and ", turns CR LF in
// a cell into <br> and an empty cell into <br>. CSV quotes a field holding a comma, quote or line
// break, or an empty one, doubles inner quotes and keeps the cell's line break as LF only. Text
// turns the line break into a space and counts 東京 as two characters of the City column's eight.
TEST(GridExport, TextFormatsByteForByte) {
    const struct {
        ExportFormat format;
        std::string want;
    } cases[] = {
        {ExportFormat::Html,
         "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\">\r\n"
         "<tr><td bgcolor=\"#D4D0C8\"><b>Company</b></td>"
         "<td bgcolor=\"#D4D0C8\"><b>City</b></td>"
         "<td bgcolor=\"#D4D0C8\"><b>Notes</b></td>"
         "<td bgcolor=\"#D4D0C8\"><b>Phone</b></td></tr>\r\n"
         "<tr><td>Acme, Inc.</td><td>Montr&#233;al</td><td>say &quot;hi&quot;</td>"
         "<td><br></td></tr>\r\n"
         "<tr><td><br></td><td>Z&#252;rich</td><td>two<br>lines</td><td>555-0100</td></tr>\r\n"
         "<tr><td>A&amp;B &lt;News&gt;</td><td>&#26481;&#20140;</td><td><br></td>"
         "<td><br></td></tr>\r\n"
         "</table><p>\r\n"},
        {ExportFormat::CommaDelimited,
         "Company,City,Notes,Phone\r\n"
         "\"Acme, Inc.\",Montréal,\"say \"\"hi\"\"\",\"\"\r\n"
         "\"\",Zürich,\"two\nlines\",555-0100\r\n"
         "A&B <News>,東京,\"\",\"\"\r\n"},
        // Widths in characters: 10, 8, 9 and 8, each plus one space.
        {ExportFormat::Text,
         "Company    City     Notes     Phone    \r\n"
         "Acme, Inc. Montréal say \"hi\"           \r\n"
         "           Zürich   two lines 555-0100 \r\n"
         "A&B <News> 東京                          \r\n"},
    };
    // The extension in the message tells which format's bytes differ.
    for (const auto& c : cases)
        EXPECT_EQ(exportBytes(sampleGrid(), c.format), c.want) << exportExtension(c.format);
}

// Each case puts one cell under a one-column header and looks for its data row, so the table and
// header markup around it do not matter. A four-byte sequence gives one reference for its code
// point, while a lead byte cut short by the end or by "x" gives one replacement and keeps the "x".
// A lone CR is dropped.
TEST(GridExport, HtmlCharacterReferencesStandForTheCodePoints) {
    // Malformed UTF-8 becomes U+FFFD, one per byte that starts no character.
    const struct {
        const char* cell;
        const char* want;
    } cases[] = {
        {"\xF0\x9F\x98\x80", "&#128512;"},
        {"\xC3", "&#65533;"},
        {"\xC3x", "&#65533;x"},
        {"\xC0\xAF", "&#65533;&#65533;"},                          // overlong "/"
        {"\xE0\x80\xAF", "&#65533;&#65533;&#65533;"},              // overlong "/"
        {"\xED\xA0\x80", "&#65533;&#65533;&#65533;"},              // a surrogate
        {"\xF4\x90\x80\x80", "&#65533;&#65533;&#65533;&#65533;"},  // beyond U+10FFFF
        {"a\rb", "ab"},
    };
    for (const auto& c : cases) {
        const std::string html = exportHtml({{"H"}, {{c.cell}}});
        const std::string want = "<tr><td>" + std::string(c.want) + "</td></tr>\r\n";
        // find rather than equality, since only the data row is under test.
        EXPECT_NE(html.find(want), std::string::npos) << c.want << "\n" << html;
    }
}

TEST(GridExport, CsvReadsBackAsTheGrid) {
    // A reader that follows the usual quoting rules gets every cell back,
    // line breaks inside cells included (as LF).
    const ExportGrid grid = sampleGrid();
    // Quoting in exportCsv must survive the commas, doubled quotes and embedded line break of the
    // sample grid.
    const std::string csv = exportCsv(grid);
    std::vector<std::vector<std::string>> got;
    std::vector<std::string> fields;
    std::size_t position = 0;
    int lines = 0;
    // readCsvRecord advances position past each record and refills fields; lines is passed along
    // untouched by the test.
    while (readCsvRecord(csv, position, fields, lines))
        got.push_back(fields);
    const std::vector<std::vector<std::string>> want = {
        {"Company", "City", "Notes", "Phone"},
        {"Acme, Inc.", "Montréal", "say \"hi\"", ""},
        {"", "Zürich", "two\nlines", "555-0100"},
        {"A&B <News>", "東京", "", ""}};
    EXPECT_EQ(got, want);
}

// Filters 0 to 3 give .html, .xls, .csv and .txt here. Only the last extension of the final path
// component is replaced; a bare trailing dot is replaced as well, and a name without an extension
// gets one appended.
TEST(GridExport, FileNameTakesTheExtensionOfTheChosenFilter) {
    const struct {
        const char* chosen;
        int filter;
        const char* want;
    } cases[] = {
        {"/home/u/report.html", 1, "/home/u/report.xls"},
        {"/home/u/report.html", 3, "/home/u/report.txt"},
        {"/home/u/report.xls", 0, "/home/u/report.html"},
        {"/home/u/report", 2, "/home/u/report.csv"},
        {"/home/u/report.", 2, "/home/u/report.csv"},
        // Only the extension itself goes, however long, wherever else its
        // letters occur.
        {"/home/u/a.txt.notes.txt", 3, "/home/u/a.txt.notes.txt"},
        {"/home/u/q3.averyverylongextension", 0, "/home/u/q3.html"},
        {"/home/u.old/report", 1, "/home/u.old/report.xls"},
        {"/home/u/Café.html", 2, "/home/u/Café.csv"},
    };
    for (const auto& c : cases) {
        const auto format = exportFormatForFilter(c.filter);
        // ASSERT ends the test here, since dereferencing an empty result below would be undefined.
        ASSERT_TRUE(format) << c.filter;
        EXPECT_EQ(exportFilePath(c.chosen, *format), fs::path(c.want)) << c.chosen;
    }
}

// Each dialog filter string must contain the pattern "(*" followed by its format's extension and
// ")", so the shown name and the written extension cannot drift apart.
TEST(GridExport, EachFilterNamesTheExtensionItsFormatWrites) {
    const auto& filters = exportDialogFilters();
    for (int i = 0; i < static_cast<int>(filters.size()); ++i) {
        const auto format = exportFormatForFilter(i);
        ASSERT_TRUE(format) << filters[i];
        EXPECT_NE(filters[i].find("(*" + std::string(exportExtension(*format)) + ")"),
                  std::string::npos)
            << filters[i];
    }
    // Indices just outside the filter list, on both sides, map to no format.
    EXPECT_FALSE(exportFormatForFilter(-1));
    EXPECT_FALSE(exportFormatForFilter(static_cast<int>(filters.size())));
}

TEST(GridExport, ExportedFileHoldsTheBytesOfItsFormat) {
    TempDir dir("export");
    const ExportGrid grid = sampleGrid();
    // Exports list contact data: the owner's alone, even under a umask that
    // would let others read.
    const mode_t mask = ::umask(0);
    for (int i = 0; i < static_cast<int>(exportDialogFilters().size()); ++i) {
        const ExportFormat format = *exportFormatForFilter(i);
        // Starting from report.html each time, the path exercises the extension swap and leaves
        // one file per format in the directory.
        const fs::path file = exportFilePath(dir.path() / "report.html", format);
        writeExportFile(file, format, grid);
        EXPECT_EQ(readFile(file), exportBytes(grid, format)) << file;
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << file;
    }
    ::umask(mask);
    // Reads back report.xls, written by the workbook filter in the loop above, so this checks the
    // file on disk and not just exportWorkbook's string.
    EXPECT_EQ(sorted(readWorkbookFile(dir.path() / "report.xls")), cellsOf(grid));
}

TEST(GridExport, FailuresNameTheFileAndLeaveNoFile) {
    TempDir dir("export-fail");
    // The parent folder does not exist, so creating the file fails, and the message must be
    // exactly the prefix and the path.
    const fs::path missing = dir.path() / "no such folder" / "report.csv";
    try {
        writeExportFile(missing, ExportFormat::CommaDelimited, sampleGrid());
        FAIL() << "no error";
    } catch (const ExportError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + missing.string());
    }

    // 40000 characters is over the 32767 a workbook cell may hold, so the export is refused, and
    // no file, not even an empty one, may remain.
    ExportGrid tooLong{{"Notes"}, {{std::string(40000, 'x')}}};
    const fs::path workbook = dir.path() / "report.xls";
    EXPECT_THROW(writeExportFile(workbook, ExportFormat::Workbook, tooLong), ExportError);
    EXPECT_FALSE(fs::exists(workbook));

    // A full disk shows at the write or at the close; either way it is an error.
    if (fs::exists("/dev/full")) {
        struct stat device {};
        ASSERT_EQ(::stat("/dev/full", &device), 0);
        try {
            writeExportFile("/dev/full", ExportFormat::Text, sampleGrid());
            FAIL() << "no error on a full device";
        } catch (const ExportError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("Cannot write file /dev/full: "))
                << e.what();
        }
        // The failed export must neither remove the device nor change its mode, as it would if the
        // failure path deleted the target or applied the 0600 mode to it.
        EXPECT_TRUE(fs::exists("/dev/full"));
        struct stat after {};
        ASSERT_EQ(::stat("/dev/full", &after), 0);
        EXPECT_EQ(after.st_mode, device.st_mode) << "a device keeps its mode";
    }
}

// Grids whose workbooks exercise the format's corners: strings stored in 8
// bits and in UTF-16, a string table spread over CONTINUE records with a
// string split between them, and the most rows a sheet holds, which needs
// more FAT sectors than the header can list.
TEST(Workbook, ReadsBackTheCellsOfTheGrid) {
    // Łódź needs UTF-16, every seventh note is empty, and only 40 distinct notes repeat across
    // 3000 rows. The last row holds a 32767-character cell, the most allowed, a 5001-character
    // cell ending in €, and an emoji stored as a surrogate pair.
    ExportGrid manyStrings{{"Outlet", "Contact", "Notes"}, {}};
    for (int i = 0; i < 3000; ++i)
        manyStrings.rows.push_back({"Outlet " + std::to_string(i), "Łódź " + std::to_string(i),
                                    i % 7 == 0 ? "" : "note " + std::to_string(i % 40)});
    manyStrings.rows.push_back(
        {std::string(32767, 'a'), std::string(5000, 'x') + "€", "😀 outside the basic plane"});
    ExportGrid mostRows{{"A", "B", "C", "D", "E", "F", "G", "H", "I"}, {}};
    // 65535 data rows plus the header make 65536 rows, exactly the limit the next test refuses to
    // exceed, with 9 cells per row.
    for (int i = 0; i + 1 < 65536; ++i)
        mostRows.rows.push_back(std::vector<std::string>(9, "v" + std::to_string(i % 50)));

    const struct {
        const char* name;
        ExportGrid grid;
    } cases[] = {
        {"sample", sampleGrid()},
        {"header only", {{"Media Type", "Company"}, {}}},
        {"no columns", {{}, {{"ignored"}}}},
        {"many strings", manyStrings},
        {"most rows", mostRows},
    };
    for (const auto& c : cases) {
        const std::string bytes = exportWorkbook(c.grid);
        std::vector<WorkbookCell> got;
        // ASSERT ends the test at the first grid whose workbook cannot be read back.
        ASSERT_NO_THROW(got = readWorkbookCells(bytes)) << c.name;
        const std::vector<WorkbookCell> want = cellsOf(c.grid);
        got = sorted(got);
        // EXPECT_TRUE with describe gives a truncated listing instead of printing every cell of
        // the large grids.
        EXPECT_TRUE(got == want) << c.name << "\n got: " << describe(got)
                                 << "\nwant: " << describe(want);
    }
}

TEST(Workbook, GridsTheFormatCannotHoldAreRefused) {
    // 65536 data rows plus the header row make 65537, one more than allowed.
    ExportGrid tooManyRows{{"A"}, std::vector<std::vector<std::string>>(65536, {"x"})};
    const struct {
        const char* name;
        ExportGrid grid;
        const char* message;
    } cases[] = {
        {"rows", tooManyRows, "at most 65536 rows; this one has 65537"},
        {"columns", {std::vector<std::string>(257, "h"), {}}, "at most 256 columns"},
        {"cell", {{"A", "B"}, {{"", std::string(32768, 'y')}}}, "row 2, column 2 has 32768"},
        // Counted in UTF-16 units, as the file stores them.
        {"cell beyond the basic plane",
         {{"A"}, {{[] {
              std::string s;
              // 16384 emoji are only 16384 code points but 32768 UTF-16 units, one unit over the
              // limit.
              for (int i = 0; i < 16384; ++i)
                  s += "😀";
              return s;
          }()}}},
         "row 2, column 1 has 32768"},
    };
    for (const auto& c : cases) {
        try {
            exportWorkbook(c.grid);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ExportError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

// Where things lie in the workbook of the sample grid: one FAT sector and
// no DIFAT, so the Workbook stream follows the FAT in one run of sectors.
struct Layout {
    // Sector n of a compound file starts at 512 * (n + 1), after the 512-byte header. Offset 44
    // holds the FAT sector count and offset 48 the first directory sector. With one FAT sector at
    // sector 0, the stream begins at sector 1, offset 1024.
    explicit Layout(const std::string& file) : bytes(file) {
        streamStart = 512 * (1 + u32(44));
        directory = 512 * (1 + u32(48));
    }
    std::uint32_t u32(std::size_t at) const {
        return util::getU32LE(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
    }
    // File offset of the first record `id` of the Workbook stream.
    std::size_t record(std::uint16_t id) const {
        std::size_t at = streamStart;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        while (util::getU16LE(p + at) != id)
            at += 4 + util::getU16LE(p + at + 2);
        return at;
    }
    // A reference: Layout reads the undamaged file it was built from, which must outlive it.
    const std::string& bytes;
    std::size_t streamStart = 0;
    std::size_t directory = 0;
};

// Writes little-endian in place; the offset plus the width must lie inside the string.
void put16(std::string& s, std::size_t at, std::uint16_t v) {
    util::putU16LE(reinterpret_cast<unsigned char*>(s.data()) + at, v);
}
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    util::putU32LE(reinterpret_cast<unsigned char*>(s.data()) + at, v);
}

TEST(Workbook, DamagedFilesGiveAnErrorNamingTheFault) {
    const std::string good = exportWorkbook(sampleGrid());
    const Layout at(good);
    constexpr std::uint16_t kBoundSheet = 0x0085, kSst = 0x00FC, kLabelSst = 0x00FD;
    // Directory entries are 128 bytes each; the second one, after the root entry, is the Workbook
    // stream.
    const std::size_t workbookEntry = at.directory + 128;
    // The stream is 4096 bytes, eight 512-byte sectors, starting at sector streamStart / 512 - 1;
    // with streamStart 1024 that is sector 1, so the last is sector 8.
    const std::size_t lastStreamSector = at.streamStart / 512 - 1 + 4096 / 512 - 1;

    const struct {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* message;
    } cases[] = {
        {"empty", [](std::string& s) { s.clear(); }, "shorter than its header"},
        {"signature", [](std::string& s) { s[0] = 'M'; }, "wrong signature"},
        {"sector shift", [](std::string& s) { put16(s, 30, 10); }, "sector shift 10"},
        {"cut short", [](std::string& s) { s.resize(3 * 512); }, "beyond the file"},
        {"FAT count", [](std::string& s) { put32(s, 44, 1000); }, "1000 FAT sectors"},
        {"chain in a circle",
         [&](std::string& s) {
             // The FAT, at file offset 512, holds 4 bytes per sector; pointing the last sector at
             // itself makes the chain loop.
             put32(s, 512 + 4 * lastStreamSector, static_cast<std::uint32_t>(lastStreamSector));
         },
         "runs in a circle"},
        {"chain into free space",
         [&](std::string& s) { put32(s, 512 + 4 * lastStreamSector, 0xFFFFFFFF); },
         "outside the FAT"},
        {"no Workbook entry", [&](std::string& s) { s[workbookEntry] = 'X'; },
         "no stream named Workbook"},
        {"stream in the mini stream", [&](std::string& s) { put32(s, workbookEntry + 120, 100); },
         "mini stream, which is not supported"},
        {"stream longer than its sectors",
         [&](std::string& s) { put32(s, workbookEntry + 120, 100000); },
         "holds 4096 of its 100000 bytes"},
        {"not BIFF8", [&](std::string& s) { put16(s, at.streamStart + 4, 0x0500); },
         "not Excel 97"},
        {"record past the end", [&](std::string& s) { put16(s, at.streamStart + 2, 8000); },
         "runs past the end of the stream"},
        {"record too long", [&](std::string& s) { put16(s, at.streamStart + 2, 9000); },
         "more than a record may"},
        {"sheet beyond the stream",
         [&](std::string& s) { put32(s, at.record(kBoundSheet) + 4, 100000); },
         "beyond the stream"},
        {"sheet offset off its BOF",
         [&](std::string& s) {
             const std::size_t field = at.record(kBoundSheet) + 4;
             // The value read comes from the undamaged file, so the offset lands 4 bytes past the
             // sheet's BOF.
             put32(s, field, at.u32(field) + 4);
         },
         "no BOF record at the start of sheet 1"},
        {"string table shorter than its count",
         [&](std::string& s) {
             // After the record header, SST holds the total string count and then the unique
             // count; raising the unique count by one promises a string that is not there.
             const std::size_t field = at.record(kSst) + 8;
             put32(s, field, at.u32(field) + 1);
         },
         "runs past the end of the string table"},
        {"cell names a missing string",
         [&](std::string& s) { put32(s, at.record(kLabelSst) + 10, 999); },
         "names shared string 999"},
    };
    for (const auto& c : cases) {
        // Each case damages a fresh copy, so faults never combine.
        std::string damaged = good;
        c.damage(damaged);
        try {
            readWorkbookCells(damaged);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const WorkbookError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

// Flipping each byte in turn and cutting the file every 61 bytes must yield cells or a
// WorkbookError; any other exception or a crash fails the test.
TEST(Workbook, EveryDamagedByteOrCutGivesCellsOrAWorkbookError) {
    const std::string good = exportWorkbook(sampleGrid());
    const auto tryRead = [](const std::string& bytes) {
        try {
            readWorkbookCells(bytes);
        } catch (const WorkbookError&) {
        }
    };
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::string damaged = good;
        damaged[i] = static_cast<char>(damaged[i] ^ 0xA5);
        ASSERT_NO_FATAL_FAILURE(tryRead(damaged)) << "byte " << i;
    }
    for (std::size_t size = 0; size < good.size(); size += 61)
        ASSERT_NO_FATAL_FAILURE(tryRead(good.substr(0, size))) << "cut at " << size;
}

TEST(Workbook, FileErrorsStartWithTheFileName) {
    TempDir dir("workbook");
    const fs::path file = dir.path() / "report.xls";
    // The content is shorter than a compound file header, so reading must fail, and the message
    // must start with the path.
    std::ofstream(file, std::ios::binary) << "not a workbook";
    try {
        readWorkbookFile(file);
        FAIL() << "no error";
    } catch (const WorkbookError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with(file.string() + ": ")) << e.what();
    }
}

// LibreOffice is no build dependency; where it is installed it must read
// our workbook with the same cells.
fs::path findOnPath(std::initializer_list<const char*> names) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    // Directories are searched in PATH order, and within each directory the names in the given
    // order; empty PATH entries are skipped, and an empty path means nothing was found.
    for (std::string dir; std::getline(dirs, dir, ':');)
        for (const char* name : names)
            if (!dir.empty() && fs::exists(fs::path(dir) / name)) return fs::path(dir) / name;
    return {};
}

TEST(Workbook, LibreOfficeReadsTheSameCells) {
    const fs::path office = findOnPath({"soffice", "libreoffice"});
    if (office.empty()) GTEST_SKIP() << "LibreOffice is not installed";
    TempDir dir("workbook-office");
    const ExportGrid grid = sampleGrid();
    writeExportFile(dir.path() / "report.xls", ExportFormat::Workbook, grid);
    // Comma, double quote, UTF-8.
    const std::string command = "cd '" + dir.path().string() + "' && '" + office.string() +
                                "' -env:UserInstallation=file://" + dir.path().string() +
                                "/profile --headless --convert-to "
                                "'csv:Text - txt - csv (StarCalc):44,34,76' report.xls "
                                ">/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string csv = readFile(dir.path() / "report.csv");
    std::vector<WorkbookCell> got;
    std::vector<std::string> fields;
    std::size_t position = 0;
    int lines = 0;
    // Rows are counted from 0 and empty fields skipped, as in cellsOf, so padding of the short row
    // does not matter.
    for (int row = 0; readCsvRecord(csv, position, fields, lines); ++row)
        for (std::size_t c = 0; c < fields.size(); ++c)
            if (!fields[c].empty()) got.push_back({row, static_cast<int>(c), fields[c]});
    EXPECT_TRUE(got == cellsOf(grid))
        << " got: " << describe(got) << "\nwant: " << describe(cellsOf(grid));
}

}  // namespace
}  // namespace norvale::media
