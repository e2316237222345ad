/*
 * Turns a grid of header cells and data rows into one of four export formats (an HTML table,
 * comma-delimited text, space-aligned text or an Excel 97 workbook) and reads the text cells of
 * the first sheet of such a workbook back. Each writer walks the grid through forEachRow, which
 * puts the header row first and fits every row to the header count, and writeExportFile builds the
 * bytes in full before it creates the file. A workbook is made in two passes: workbookStream
 * collects cells and shared strings into a BIFF8 stream, then compoundDocument wraps that stream
 * in a compound document. Reading runs the other way: CompoundDocument locates the Workbook
 * stream, RecordReader splits it into records, and SharedStringReader rebuilds the string table
 * that LABELSST cells refer to.
 */
#include "media/grid_export.h"

#include "util/private_file.h"
#include "util/windows1252.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unordered_map>

#include <fcntl.h>
#include <unistd.h>

#include "media/table_transfer.h"
#include "util/bytes.h"

namespace norvale::media {

namespace fs = std::filesystem;
using util::appendU16LE;
using util::appendU32LE;
using util::getU16LE;
using util::getU32LE;

namespace {

// Every row of the HTML, comma-delimited and text exports ends with CR LF, whatever the platform.
constexpr std::string_view kLineEnd = "\r\n";

// ---------------------------------------------------------------- text

constexpr char32_t kReplacement = 0xFFFD;

// The code point starting at `pos`, moving `pos` past it. A malformed
// sequence (stray continuation, overlong form, surrogate, beyond U+10FFFF,
// cut short) gives U+FFFD and moves one byte.
char32_t nextCodePoint(std::string_view text, std::size_t& pos) {
    // Bytes are taken as unsigned so that lead and continuation bytes compare against the 0x80 to
    // 0xFF ranges below; a signed char would make them negative.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    // `more` is the number of continuation bytes; low and high bound only the first continuation
    // byte, which is where overlong forms and the excluded ranges show.
    int more = 0;
    char32_t cp = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads C0 and C1 are left out because they could only start an overlong form of an ASCII
    // character; for example C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        cp = lead & 0x0F;
        // After E0 the second byte must be at least A0, or the value would fit in two bytes; after
        // ED it must be at most 9F, which keeps out the surrogates D800 to DFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        cp = lead & 0x07;
        // After F0 the second byte starts at 90 to exclude overlong forms; after F4 it stops at
        // 8F, so nothing beyond U+10FFFF comes out.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // Stray continuation bytes 80 to BF and leads C0, C1 and F5 to FF are malformed.
        ++pos;
        return kReplacement;
    }
    // The sequence needs bytes pos + 1 to pos + more, so pos + more must lie below the size;
    // otherwise the text ends inside the sequence.
    if (pos + static_cast<std::size_t>(more) >= text.size()) {
        ++pos;
        return kReplacement;
    }
    for (int k = 1; k <= more; ++k) {
        const unsigned char c = byte(pos + static_cast<std::size_t>(k));
        const unsigned char min = k == 1 ? low : 0x80;
        const unsigned char max = k == 1 ? high : 0xBF;
        if (c < min || c > max) {
            // On failure only the lead byte is consumed, so the next call starts at the offending
            // byte and may still decode it as a lead of its own.
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    pos += static_cast<std::size_t>(more) + 1;
    return cp;
}

// Counts code points, each malformed byte counting as one character; the text export pads columns
// with it, so a multi-byte character takes one column.
std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count)
        nextCodePoint(text, pos);
    return count;
}

// Code points from U+10000 up become a surrogate pair: for U+1F600, cp - 0x10000 is 0xF600, giving
// D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t cp = nextCodePoint(text, pos);
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// A high surrogate followed by a low one is joined back into one code point; a surrogate without
// its partner has no UTF-8 form and becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            util::appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                (static_cast<char32_t>(text[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            util::appendUtf8(out, kReplacement);
        } else {
            util::appendUtf8(out, u);
        }
    }
    return out;
}

// The cell in `column` of a row, empty where the row is short.
std::string_view cellOf(const std::vector<std::string>& row, std::size_t column) {
    // Rows shorter than the header get empty cells in the missing columns.
    return column < row.size() ? std::string_view(row[column]) : std::string_view();
}

// Header row first, then the data rows, each cut or padded to the header count.
template <typename Visit>
void forEachRow(const ExportGrid& grid, Visit visit) {
    // The one vector of views is reused for every row, so a visitor sees a row's cells only during
    // its call; cells past the header count are never passed on, and a grid without headers gives
    // every row zero cells.
    const std::size_t columns = grid.headers.size();
    std::vector<std::string_view> cells(columns);
    const auto emit = [&](const std::vector<std::string>& row, bool header) {
        for (std::size_t c = 0; c < columns; ++c)
            cells[c] = cellOf(row, c);
        visit(cells, header);
    };
    emit(grid.headers, true);
    for (const auto& row : grid.rows)
        emit(row, false);
}

// ---------------------------------------------------------------- HTML

std::string htmlText(std::string_view cell) {
    // Decodes code points rather than bytes so that each non-ASCII character, or U+FFFD for a
    // malformed byte, becomes one decimal reference such as &#233; for é, keeping the output
    // ASCII.
    std::string out;
    for (std::size_t pos = 0; pos < cell.size();) {
        const char32_t cp = nextCodePoint(cell, pos);
        switch (cp) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\r':
                break;  // the LF of CR LF makes the break
            case '\n':
                out += "<br>";
                break;
            default:
                if (cp < 0x80)
                    out += static_cast<char>(cp);
                else
                    out += "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ';';
        }
    }
    return out;
}

// ---------------------------------------------------------------- text files

// CR LF pairs inside a cell become LF, so a line break in a cell never
// looks like the end of a record.
std::string withoutCrBeforeLf(std::string_view cell) {
    // For "a\r\nb" the result is "a\nb"; a CR that is not followed by LF stays as it is.
    std::string out;
    for (std::size_t i = 0; i < cell.size(); ++i)
        if (!(cell[i] == '\r' && i + 1 < cell.size() && cell[i + 1] == '\n')) out += cell[i];
    return out;
}

// Each line break becomes one space, CR LF counting as one break, so a cell never spans lines in
// the aligned text export: "a\r\nb\nc" becomes "a b c".
std::string onOneLine(std::string_view cell) {
    std::string out;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] == '\r' || cell[i] == '\n') {
            if (cell[i] == '\r' && i + 1 < cell.size() && cell[i + 1] == '\n') ++i;
            out += ' ';
        } else {
            out += cell[i];
        }
    }
    return out;
}

// ---------------------------------------------------------------- workbook
//
// An Excel 97 workbook is a BIFF8 record stream named "Workbook" inside an
// OLE2 compound document. What we write:
//
// Compound document, 512-byte sectors; sector n starts at byte 512 * (n + 1).
//   header   0   8  signature D0 CF 11 E0 A1 B1 1A E1
//           24   2  minor version 0x003E        26  2  major version 3
//           28   2  byte order 0xFFFE           30  2  sector shift 9
//           32   2  mini sector shift 6         44  4  number of FAT sectors
//           48   4  first directory sector      56  4  mini stream cut-off 4096
//           60   4  first mini FAT sector       64  4  number of mini FAT sectors
//           68   4  first DIFAT sector          72  4  number of DIFAT sectors
//           76 436  the first 109 FAT sector numbers
//   sectors  FAT sectors, DIFAT sectors (127 FAT sector numbers and the next
//            DIFAT sector each), the Workbook stream, one directory sector.
//   FAT      per sector the next one of its chain; FFFFFFFE ends a chain,
//            FFFFFFFD marks a FAT sector, FFFFFFFC a DIFAT sector, FFFFFFFF free.
//   directory entries of 128 bytes: name in UTF-16 (64 bytes), its length
//            in bytes with the ending zero (2), type (1: 2 stream, 5 root),
//            colour (1), left, right, child entry (4 each), class id (16),
//            state (4), two times (8 each), first sector (4), size (8).
//            0 "Root Entry" with child 1; 1 "Workbook"; 2 and 3 unused.
// Streams shorter than the cut-off would live in the mini stream; the
// Workbook stream is padded with zeros after its last EOF to stay clear of it.
//
// BIFF8 records: id (2), data length (2), data (at most 8224 bytes; longer
// data goes on in CONTINUE records).
//   globals  BOF, CODEPAGE 1200 (UTF-16), WINDOW1, FONT x5 (font index 4 does
//            not exist, so the fifth record, bold, is font 5), XF x17 (0-14
//            style formats, 15 the default cell format, 16 the bold header),
//            STYLE "Normal", BOUNDSHEET (offset of the sheet's BOF), SST (the
//            shared strings) with CONTINUE, EXTSST, EOF.
//   sheet    BOF, COLINFO per column, DIMENSIONS, LABELSST per non-empty
//            cell, WINDOW2, EOF.

constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kWindow1 = 0x003D;
constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kStyle = 0x0293;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kExtSst = 0x00FF;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kColInfo = 0x007D;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kWindow2 = 0x023E;
constexpr std::uint16_t kLabelSst = 0x00FD;
// Other writers may store a cell's text in a LABEL record; the writer here makes only LABELSST,
// but the reader accepts both.
constexpr std::uint16_t kLabel = 0x0204;

constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kGlobalsBof = 0x0005;
constexpr std::uint16_t kWorksheetBof = 0x0010;
// Largest data part of one record: the SST writer splits at this size and the reader refuses
// anything longer.
constexpr std::size_t kMaxRecordData = 8224;
// Row and column limits of a BIFF8 sheet; the header row counts among the rows.
constexpr std::size_t kMaxRows = 65536;
constexpr std::size_t kMaxColumns = 256;
constexpr std::size_t kMaxCellUnits = 32767;
constexpr std::uint16_t kDefaultCellXf = 15;
constexpr std::uint16_t kHeaderXf = 16;

constexpr std::size_t kSectorSize = 512;
constexpr std::uint32_t kEntriesPerSector = kSectorSize / 4;
constexpr std::uint32_t kHeaderFatEntries = 109;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
// kNoEntry and kFreeSector share the value 0xFFFFFFFF: one marks a missing directory link, the
// other a free sector in the FAT.
constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
constexpr std::size_t kMiniStreamCutoff = 4096;
constexpr std::size_t kDirectoryEntrySize = 128;
constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Keeps only the low byte, so callers pass values already known to fit in eight bits.
void appendU8(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
}

// Callers keep data within kMaxRecordData, as the 16-bit length field cannot hold more than 65535.
void appendRecord(std::string& stream, std::uint16_t id, std::string_view data) {
    appendU16LE(stream, id);
    appendU16LE(stream, static_cast<std::uint16_t>(data.size()));
    stream.append(data);
}

// The second word is the substream type, kGlobalsBof or kWorksheetBof, which expectBof checks when
// reading.
void appendBof(std::string& stream, std::uint16_t type) {
    std::string d;
    appendU16LE(d, kBiff8);
    appendU16LE(d, type);
    appendU16LE(d, 0x0DBB);  // build and year of the writing application,
    appendU16LE(d, 0x07CC);  // as Excel 97 puts them
    appendU32LE(d, 0);       // file history
    appendU32LE(d, 6);       // lowest BIFF version that reads the file
    appendRecord(stream, kBof, d);
}

// A string in the form BIFF8 stores it: 8-bit when every UTF-16 unit fits
// in a byte (Latin-1), UTF-16LE otherwise.
struct BiffText {
    std::size_t units = 0;
    bool wide = false;
    std::string bytes;
};

// units counts UTF-16 units, as BIFF8 character counts do; one unit above 0xFF makes the whole
// string wide, so "Müller" stays 6 bytes while "Łódź" becomes 8.
BiffText biffText(std::u16string_view text) {
    BiffText t;
    t.units = text.size();
    t.wide = std::any_of(text.begin(), text.end(), [](char16_t u) { return u > 0xFF; });
    for (const char16_t u : text) {
        if (t.wide)
            appendU16LE(t.bytes, u);
        else
            appendU8(t.bytes, u);
    }
    return t;
}

// The four regular fonts and the bold one differ only in weight, 400 against 700; all are 10 pt
// Arial.
void appendFont(std::string& stream, bool bold) {
    std::string d;
    appendU16LE(d, 200);     // height in twentieths of a point: 10 pt
    appendU16LE(d, 0);       // no italic, strike-out
    appendU16LE(d, 0x7FFF);  // automatic colour
    appendU16LE(d, bold ? 700 : 400);
    appendU16LE(d, 0);  // no super- or subscript
    appendU8(d, 0);     // no underline
    appendU8(d, 0);     // family
    appendU8(d, 0);     // character set
    appendU8(d, 0);
    const BiffText name = biffText(u"Arial");
    appendU8(d, static_cast<unsigned>(name.units));
    appendU8(d, name.wide ? 1 : 0);
    d += name.bytes;
    appendRecord(stream, kFont, d);
}

// font is the font index (0 or 5 here), style chooses a style format or a cell format, and
// usedAttributes goes into the attribute byte as given.
void appendXf(std::string& stream, std::uint16_t font, bool style, unsigned usedAttributes) {
    std::string d;
    appendU16LE(d, font);
    appendU16LE(d, 0);  // number format "General"
    // Locked; a style format has the style flag and no parent, a cell
    // format has style 0 ("Normal") as its parent.
    appendU16LE(d, style ? 0xFFF5 : 0x0001);
    appendU8(d, 0x20);  // aligned at the bottom, horizontally "General"
    appendU8(d, 0);     // no rotation
    appendU8(d, 0);     // no indent
    appendU8(d, usedAttributes);
    appendU32LE(d, 0);  // no borders
    appendU32LE(d, 0);
    appendU16LE(d, 0x20C0);  // pattern colours: system window text and background
    appendRecord(stream, kXf, d);
}

// Writes one logical record whose data may exceed a record: what does not
// fit goes on in CONTINUE records.
class ContinuedRecord {
public:
    // Holds a reference to the stream and reaches it only in next() and finish(), so nothing else
    // may append to the stream while a ContinuedRecord is writing.
    ContinuedRecord(std::string& stream, std::uint16_t id) : m_stream(stream), m_id(id) {}

    std::size_t room() const { return kMaxRecordData - m_data.size(); }
    // Where the next byte will lie: in the stream, and from the start of
    // its record (record header included).
    std::size_t streamPosition() const { return m_stream.size() + 4 + m_data.size(); }
    std::size_t recordOffset() const { return 4 + m_data.size(); }

    std::string& data() { return m_data; }
    // Writes the pending data as a record and makes every later record a CONTINUE.
    void next() {
        appendRecord(m_stream, m_id, m_data);
        m_data.clear();
        m_id = kContinue;
    }
    // Writes what is pending, and also writes the first record while it is still unwritten and
    // empty, so the logical record always exists; an empty CONTINUE is never written.
    void finish() {
        if (!m_data.empty() || m_id != kContinue) next();
    }

private:
    std::string& m_stream;
    std::uint16_t m_id;
    std::string m_data;
};

// Collects the distinct cell texts for the SST: references counts every add, texts holds one entry
// per distinct text, and each cell gets the index of its text's first occurrence. Cells "Smith",
// "Jones", "Smith" give references 3, two texts and indices 0, 1, 0.
struct SharedStrings {
    std::vector<BiffText> texts;
    std::unordered_map<std::string, std::uint32_t> index;  // by UTF-8 text
    std::uint32_t references = 0;

    // utf8 is the lookup key and utf16 the same text already converted, so only a text not seen
    // before is encoded.
    std::uint32_t add(std::string_view utf8, std::u16string_view utf16) {
        ++references;
        const auto [it, inserted] =
            index.try_emplace(std::string(utf8), static_cast<std::uint32_t>(texts.size()));
        if (inserted) texts.push_back(biffText(utf16));
        return it->second;
    }
};

// SST and EXTSST. A string's count and flags never straddle two records;
// its characters may, and then the CONTINUE record starts with the flags
// byte again. EXTSST notes where every dsst-th string starts.
void appendSharedStrings(std::string& stream, const SharedStrings& strings) {
    // perBucket is EXTSST's dsst: at least 8 and large enough that there are at most 128 buckets;
    // 1000 strings give 8, 2000 give 16.
    const std::size_t unique = strings.texts.size();
    const std::size_t perBucket = std::max<std::size_t>(8, (unique + 127) / 128);
    std::string buckets;

    ContinuedRecord sst(stream, kSst);
    // The SST starts with the total number of cell references, then the number of distinct
    // strings.
    appendU32LE(sst.data(), strings.references);
    appendU32LE(sst.data(), static_cast<std::uint32_t>(unique));
    for (std::size_t i = 0; i < unique; ++i) {
        const BiffText& t = strings.texts[i];
        const std::size_t unit = t.wide ? 2 : 1;
        // The 3-byte count and flags plus the first character must fit in the current record, so a
        // string never begins with its header alone at a record's end.
        if (sst.room() < 3 + (t.units > 0 ? unit : 0)) sst.next();
        // Bucket entry: the absolute stream position of the string's first byte, its offset inside
        // the current record counting the 4-byte header, and a reserved zero; taken after the
        // possible next() so it points where the string really starts.
        if (i % perBucket == 0) {
            appendU32LE(buckets, static_cast<std::uint32_t>(sst.streamPosition()));
            appendU16LE(buckets, static_cast<std::uint16_t>(sst.recordOffset()));
            appendU16LE(buckets, 0);
        }
        appendU16LE(sst.data(), static_cast<std::uint16_t>(t.units));
        appendU8(sst.data(), t.wide ? 1 : 0);
        for (std::size_t done = 0; done < t.bytes.size();) {
            // The room is rounded down to whole units, so a UTF-16 unit is never split between two
            // records.
            const std::size_t take = std::min(t.bytes.size() - done, sst.room() / unit * unit);
            // No room for even one unit: a CONTINUE record starts, and it repeats the flags byte
            // before the rest of the characters.
            if (take == 0) {
                sst.next();
                appendU8(sst.data(), t.wide ? 1 : 0);
                continue;
            }
            sst.data().append(t.bytes, done, take);
            done += take;
        }
    }
    sst.finish();

    std::string ext;
    // EXTSST holds dsst, then 8 bytes per bucket; at most 128 buckets keep it within one plain
    // record.
    appendU16LE(ext, static_cast<std::uint16_t>(perBucket));
    ext += buckets;
    appendRecord(stream, kExtSst, ext);
}

// The BIFF8 stream of a workbook with the grid on its one sheet.
std::string workbookStream(const ExportGrid& grid) {
    // rows counts the header row too; both limits are checked before any bytes are made, so a grid
    // that does not fit throws ExportError and produces nothing.
    const std::size_t columns = grid.headers.size();
    const std::size_t rows = grid.rows.size() + 1;
    if (rows > kMaxRows)
        throw ExportError("An Excel workbook holds at most " + std::to_string(kMaxRows) +
                          " rows; this one has " + std::to_string(rows));
    if (columns > kMaxColumns)
        throw ExportError("An Excel workbook holds at most " + std::to_string(kMaxColumns) +
                          " columns; this one has " + std::to_string(columns));

    // A LABELSST cell, written once the string table is complete; row and column fit 16 bits
    // because of the limits above.
    struct Cell {
        std::uint16_t row;
        std::uint16_t column;
        std::uint32_t string;
    };
    SharedStrings strings;
    std::vector<Cell> cells;
    std::vector<std::size_t> widths(columns, 0);
    std::size_t rowIndex = 0;
    forEachRow(grid, [&](const std::vector<std::string_view>& row, bool) {
        for (std::size_t c = 0; c < columns; ++c) {
            // Empty cells get neither a record nor a shared string, so reading the workbook back
            // returns only non-empty cells.
            if (row[c].empty()) continue;
            const std::u16string text = utf8ToUtf16(row[c]);
            if (text.size() > kMaxCellUnits)
                throw ExportError("An Excel cell holds at most " + std::to_string(kMaxCellUnits) +
                                  " characters; row " + std::to_string(rowIndex + 1) + ", column " +
                                  std::to_string(c + 1) + " has " + std::to_string(text.size()));
            // Column width is the UTF-16 length of the longest cell, header included.
            widths[c] = std::max(widths[c], text.size());
            cells.push_back({static_cast<std::uint16_t>(rowIndex), static_cast<std::uint16_t>(c),
                             strings.add(row[c], text)});
        }
        ++rowIndex;
    });

    std::string s;
    appendBof(s, kGlobalsBof);
    {
        std::string d;
        appendU16LE(d, 1200);
        appendRecord(s, kCodePage, d);
    }
    {
        std::string d;
        appendU16LE(d, 0);  // window position
        appendU16LE(d, 0);
        appendU16LE(d, 0x3000);  // window size in twips
        appendU16LE(d, 0x1E00);
        appendU16LE(d, 0x0038);  // scroll bars and sheet tabs shown
        appendU16LE(d, 0);       // active sheet
        appendU16LE(d, 0);       // first visible tab
        appendU16LE(d, 1);       // selected sheets
        appendU16LE(d, 600);     // tab bar width in thousandths
        appendRecord(s, kWindow1, d);
    }
    for (int i = 0; i < 4; ++i)
        appendFont(s, false);
    appendFont(s, true);
    // The fifteen style formats come before any cell format, so the default cell format lands at
    // index 15 and the header format at 16, as kDefaultCellXf and kHeaderXf expect.
    for (int i = 0; i < 15; ++i)
        appendXf(s, 0, true, 0);
    appendXf(s, 0, false, 0);
    appendXf(s, 5, false, 0x08);  // its own font
    {
        std::string d;
        appendU16LE(d, 0x8000);  // built-in style on XF 0
        appendU8(d, 0);          // "Normal"
        appendU8(d, 0xFF);
        appendRecord(s, kStyle, d);
    }
    std::size_t sheetOffsetField = 0;
    {
        std::string d;
        appendU32LE(d, 0);  // set below, once the sheet's place is known
        appendU8(d, 0);     // visible
        appendU8(d, 0);     // worksheet
        const BiffText name = biffText(u"Sheet1");
        appendU8(d, static_cast<unsigned>(name.units));
        appendU8(d, 0);
        d += name.bytes;
        // The offset field is the first data field, 4 bytes past the record header that begins at
        // the current end of the stream.
        sheetOffsetField = s.size() + 4;
        appendRecord(s, kBoundSheet, d);
    }
    appendSharedStrings(s, strings);
    appendRecord(s, kEof, {});

    // The sheet's BOF starts right after the globals' EOF, so the current stream size is its
    // offset; it is patched in place now that everything before it is written.
    util::putU32LE(reinterpret_cast<unsigned char*>(s.data()) + sheetOffsetField,
                   static_cast<std::uint32_t>(s.size()));
    appendBof(s, kWorksheetBof);
    for (std::size_t c = 0; c < columns; ++c) {
        std::string d;
        appendU16LE(d, static_cast<std::uint16_t>(c));
        appendU16LE(d, static_cast<std::uint16_t>(c));
        // Fitted to the longest cell, in 1/256 of a digit's width.
        appendU16LE(d, static_cast<std::uint16_t>(std::min<std::size_t>(widths[c] + 2, 255) * 256));
        appendU16LE(d, kDefaultCellXf);
        appendU16LE(d, 0);
        appendU16LE(d, 0);
        appendRecord(s, kColInfo, d);
    }
    {
        std::string d;
        appendU32LE(d, 0);                                                   // first row
        // With no columns the sheet is recorded as empty in both directions.
        appendU32LE(d, columns > 0 ? static_cast<std::uint32_t>(rows) : 0);  // last row + 1
        appendU16LE(d, 0);
        appendU16LE(d, static_cast<std::uint16_t>(columns));
        appendU16LE(d, 0);
        appendRecord(s, kDimensions, d);
    }
    for (const Cell& cell : cells) {
        std::string d;
        appendU16LE(d, cell.row);
        appendU16LE(d, cell.column);
        // Row 0 is always the header, so its cells take the bold format.
        appendU16LE(d, cell.row == 0 ? kHeaderXf : kDefaultCellXf);
        appendU32LE(d, cell.string);
        appendRecord(s, kLabelSst, d);
    }
    {
        std::string d;
        appendU16LE(d, 0x06B6);  // grid, headings, zeros, outline; selected, shown
        appendU16LE(d, 0);       // top row
        appendU16LE(d, 0);       // left column
        appendU32LE(d, 0x40);    // automatic grid colour
        appendU16LE(d, 0);       // zoom: default
        appendU16LE(d, 0);
        appendU32LE(d, 0);
        appendRecord(s, kWindow2, d);
    }
    appendRecord(s, kEof, {});
    // A stream under 4096 bytes would have to go into the mini stream, which compoundDocument does
    // not write; readWorkbookCells stops at the sheet's EOF and never reads the zeros after it.
    if (s.size() < kMiniStreamCutoff) s.resize(kMiniStreamCutoff, '\0');
    return s;
}

// Writes one 128-byte entry with no siblings; child links the root to the Workbook entry, and an
// empty name with type 0 gives an unused entry.
void appendDirectoryEntry(std::string& out, std::u16string_view name, unsigned type,
                          std::uint32_t child, std::uint32_t start, std::uint32_t size) {
    std::string e;
    for (const char16_t u : name)
        appendU16LE(e, u);
    e.resize(64, '\0');
    // The length counts the terminating zero: "Workbook" has 8 units, so 18 bytes.
    appendU16LE(e, name.empty() ? 0 : static_cast<std::uint16_t>((name.size() + 1) * 2));
    appendU8(e, type);
    appendU8(e, 1);  // black: a tree of one node
    appendU32LE(e, kNoEntry);
    appendU32LE(e, kNoEntry);
    appendU32LE(e, child);
    // Skips to byte 116 (0x74): 16 bytes of class id, 4 of state bits and two 8-byte times stay
    // zero.
    e.resize(0x74, '\0');  // class id, state bits, times
    appendU32LE(e, start);
    appendU32LE(e, size);
    // Upper 32 bits of the size; the reader refuses any stream where they are not zero.
    appendU32LE(e, 0);
    out += e;
}

std::string compoundDocument(const std::string& workbook) {
    const auto sectorsFor = [](std::size_t bytes) {
        return static_cast<std::uint32_t>((bytes + kSectorSize - 1) / kSectorSize);
    };
    const std::uint32_t streamSectors = sectorsFor(workbook.size());
    // The FAT must also map its own sectors and the DIFAT's; grow both until they fit.
    std::uint32_t fatSectors = 1;
    std::uint32_t difatSectors = 0;
    for (;;) {
        // total counts FAT, DIFAT, stream and the single directory sector; each DIFAT sector lists
        // 127 FAT sectors beyond the 109 in the header. Sizes only grow, so the loop ends once
        // they reproduce themselves: a 4096-byte stream needs 8 sectors, total 10, one FAT sector
        // and no DIFAT on the first pass.
        const std::uint32_t total = fatSectors + difatSectors + streamSectors + 1;
        const std::uint32_t needFat = (total + kEntriesPerSector - 1) / kEntriesPerSector;
        const std::uint32_t needDifat =
            needFat > kHeaderFatEntries
                ? (needFat - kHeaderFatEntries + kEntriesPerSector - 2) / (kEntriesPerSector - 1)
                : 0;
        if (needFat == fatSectors && needDifat == difatSectors) break;
        fatSectors = std::max(fatSectors, needFat);
        difatSectors = std::max(difatSectors, needDifat);
    }
    // Layout: FAT sectors from 0, then DIFAT sectors, then the stream's sectors in one run, then
    // the directory; for the 4096-byte stream the stream fills sectors 1 to 8 and the directory is
    // sector 9.
    const std::uint32_t firstStream = fatSectors + difatSectors;
    const std::uint32_t directory = firstStream + streamSectors;

    std::string out;
    out.append(reinterpret_cast<const char*>(kSignature), sizeof kSignature);
    // Bytes 8 to 23 are the header's class id, left zero.
    out.append(16, '\0');
    appendU16LE(out, 0x003E);
    appendU16LE(out, 3);
    appendU16LE(out, 0xFFFE);
    appendU16LE(out, 9);
    appendU16LE(out, 6);
    // Bytes 34 to 39 are reserved and zero.
    out.append(6, '\0');
    appendU32LE(out, 0);  // directory sectors: not counted in version 3
    appendU32LE(out, fatSectors);
    appendU32LE(out, directory);
    appendU32LE(out, 0);  // transaction signature
    appendU32LE(out, static_cast<std::uint32_t>(kMiniStreamCutoff));
    appendU32LE(out, kEndOfChain);  // no mini FAT
    appendU32LE(out, 0);
    // The DIFAT chain, when there is one, starts right after the last FAT sector.
    appendU32LE(out, difatSectors > 0 ? fatSectors : kEndOfChain);
    appendU32LE(out, difatSectors);
    // FAT sectors are numbered 0, 1 and so on, so the header's list is just their indices.
    for (std::uint32_t i = 0; i < kHeaderFatEntries; ++i)
        appendU32LE(out, i < fatSectors ? i : kFreeSector);

    // The FAT fills whole sectors; entries past the directory sector stay free.
    std::vector<std::uint32_t> fat(std::size_t{fatSectors} * kEntriesPerSector, kFreeSector);
    for (std::uint32_t i = 0; i < fatSectors; ++i)
        fat[i] = kFatSector;
    for (std::uint32_t i = 0; i < difatSectors; ++i)
        fat[fatSectors + i] = kDifatSector;
    // The stream is one contiguous chain: each sector points to the next and the last ends it.
    for (std::uint32_t i = 0; i < streamSectors; ++i)
        fat[firstStream + i] = i + 1 < streamSectors ? firstStream + i + 1 : kEndOfChain;
    fat[directory] = kEndOfChain;
    for (const std::uint32_t next : fat)
        appendU32LE(out, next);

    // DIFAT sector d lists FAT sectors from 109 + 127 * d on, free where the FAT has fewer, and
    // ends with the number of the next DIFAT sector, which directly follows it.
    std::uint32_t listed = kHeaderFatEntries;
    for (std::uint32_t d = 0; d < difatSectors; ++d) {
        for (std::uint32_t i = 0; i + 1 < kEntriesPerSector; ++i, ++listed)
            appendU32LE(out, listed < fatSectors ? listed : kFreeSector);
        appendU32LE(out, d + 1 < difatSectors ? fatSectors + d + 1 : kEndOfChain);
    }

    out += workbook;
    // Pads the stream's last sector with zeros so the directory starts exactly at byte 512 *
    // (directory + 1).
    out.resize(kSectorSize * (std::size_t{directory} + 1), '\0');
    // The root has no mini stream (start end-of-chain, size 0) and Workbook as its only child;
    // entries 2 and 3 fill out the directory sector.
    appendDirectoryEntry(out, u"Root Entry", 5, 1, kEndOfChain, 0);
    appendDirectoryEntry(out, u"Workbook", 2, kNoEntry, firstStream,
                         static_cast<std::uint32_t>(workbook.size()));
    appendDirectoryEntry(out, u"", 0, kNoEntry, 0, 0);
    appendDirectoryEntry(out, u"", 0, kNoEntry, 0, 0);
    return out;
}

// ---------------------------------------------------------------- reading

[[noreturn]] void fail(const std::string& message) {
    // Every reading error comes through here as WorkbookError; readWorkbookFile puts the file name
    // in front.
    throw WorkbookError(message);
}

std::string hex16(std::uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", v);
    return text;
}

class CompoundDocument {
public:
    // Checks the header in order (size, signature, byte order, sector shift), then loads the whole
    // FAT, so later reads only follow it. Keeps a view of bytes, which must outlive the object.
    explicit CompoundDocument(std::string_view bytes) : m_bytes(bytes) {
        if (bytes.size() < kSectorSize)
            fail("not a compound document: " + std::to_string(bytes.size()) +
                 " bytes, shorter than its header");
        if (std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
            fail("not a compound document: wrong signature");
        if (u16(28) != 0xFFFE) fail("compound document: byte order mark is " + hex16(u16(28)));
        const std::uint16_t shift = u16(30);
        if (shift != 9 && shift != 12)
            fail("compound document: sector shift " + std::to_string(shift) +
                 " (only 9 and 12 exist)");
        // Shift 9 gives 512-byte sectors and 12 gives 4096; the header takes up the first
        // sector-sized block either way.
        m_sectorSize = std::size_t{1} << shift;
        if (bytes.size() < m_sectorSize)
            fail("compound document: shorter than its " + std::to_string(m_sectorSize) +
                 "-byte header");
        // Counts the sectors after the header; a trailing partial sector is not counted, so a
        // reference to it fails in sector().
        m_sectorCount = (bytes.size() - m_sectorSize) / m_sectorSize;
        readFat();
    }

    // The named stream of the root storage, whole.
    std::string stream(std::u16string_view name) const {
        // Scans every directory entry in order rather than walking the entry tree, taking the
        // first stream entry whose name matches; header field 48 is the first directory sector.
        const std::string directory = chain(u32(48), "directory");
        for (std::size_t at = 0; at + kDirectoryEntrySize <= directory.size();
             at += kDirectoryEntrySize) {
            const auto* e = reinterpret_cast<const unsigned char*>(directory.data()) + at;
            const std::uint16_t nameBytes = getU16LE(e + 64);
            // Only stream entries (type 2) with an even name length of 2 to 64 bytes are looked
            // at; storages, unused entries and others are passed over.
            if (e[66] != 2 || nameBytes < 2 || nameBytes > 64 || nameBytes % 2 != 0) continue;
            std::u16string entryName;
            // Stops before the terminating zero: a length of 18 bytes gives 8 units.
            for (std::size_t i = 0; i + 2 < nameBytes; i += 2)
                entryName += static_cast<char16_t>(getU16LE(e + i));
            // Names compare without regard to ASCII case, so "WORKBOOK" matches too.
            if (!sameName(entryName, name)) continue;
            if (getU32LE(e + 124) != 0)
                fail("compound document: stream " + utf16ToUtf8(name) + " is over 4 GB");
            const std::uint32_t size = getU32LE(e + 120);
            // Streams shorter than the cut-off in header field 56 live in the mini stream, whose
            // data is not read here.
            if (size < u32(56))
                fail("compound document: stream " + utf16ToUtf8(name) +
                     " lies in the mini stream, which is not supported");
            // A chain covers whole sectors, so its data is cut to the size the entry gives; a
            // chain shorter than that size is an error.
            std::string data = chain(getU32LE(e + 116), utf16ToUtf8(name));
            if (data.size() < size)
                fail("compound document: stream " + utf16ToUtf8(name) + " holds " +
                     std::to_string(data.size()) + " of its " + std::to_string(size) + " bytes");
            data.resize(size);
            return data;
        }
        fail("compound document: no stream named " + utf16ToUtf8(name));
    }

private:
    std::uint16_t u16(std::size_t at) const {
        return getU16LE(reinterpret_cast<const unsigned char*>(m_bytes.data()) + at);
    }
    std::uint32_t u32(std::size_t at) const {
        return getU32LE(reinterpret_cast<const unsigned char*>(m_bytes.data()) + at);
    }
    // Sector id starts at byte (id + 1) * sector size; an id not below m_sectorCount fails, with
    // `what` naming the structure that pointed there.
    std::string_view sector(std::uint32_t id, const std::string& what) const {
        if (id >= m_sectorCount)
            fail("compound document: " + what + " names sector " + std::to_string(id) +
                 ", beyond the file's " + std::to_string(m_sectorCount));
        return m_bytes.substr((std::size_t{id} + 1) * m_sectorSize, m_sectorSize);
    }

    // Folds ASCII letters only; every other character must match exactly.
    static bool sameName(std::u16string_view a, std::u16string_view b) {
        const auto upper = [](char16_t c) {
            return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
        };
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(),
                          [&](char16_t x, char16_t y) { return upper(x) == upper(y); });
    }

    void readFat() {
        // Header field 44 gives the FAT sector count; more FAT sectors than the file has sectors
        // is refused before anything is read.
        const std::uint32_t fatSectors = u32(44);
        if (fatSectors > m_sectorCount)
            fail("compound document: " + std::to_string(fatSectors) + " FAT sectors in a file of " +
                 std::to_string(m_sectorCount) + " sectors");
        std::vector<std::uint32_t> ids;
        // Up to 109 FAT sector numbers come from the header, the rest from the DIFAT chain that
        // starts at header field 68.
        for (std::uint32_t i = 0; i < kHeaderFatEntries && ids.size() < fatSectors; ++i)
            ids.push_back(u32(76 + 4 * std::size_t{i}));
        std::uint32_t difat = u32(68);
        const std::size_t perSector = m_sectorSize / 4;
        // Each DIFAT sector gives perSector - 1 numbers and, in its last slot, the next DIFAT
        // sector; n stops a looping chain after as many steps as the file has sectors.
        for (std::uint32_t n = 0; ids.size() < fatSectors; ++n) {
            if (difat == kEndOfChain || n >= m_sectorCount)
                fail("compound document: the DIFAT lists " + std::to_string(ids.size()) + " of " +
                     std::to_string(fatSectors) + " FAT sectors");
            const std::string_view s = sector(difat, "the DIFAT");
            const auto* p = reinterpret_cast<const unsigned char*>(s.data());
            for (std::size_t i = 0; i + 1 < perSector && ids.size() < fatSectors; ++i)
                ids.push_back(getU32LE(p + 4 * i));
            difat = getU32LE(p + 4 * (perSector - 1));
        }
        // The FAT is all FAT sectors' entries joined in the order the header and DIFAT list them,
        // so m_fat[n] is the sector that follows n.
        for (const std::uint32_t id : ids) {
            const std::string_view s = sector(id, "the FAT");
            for (std::size_t i = 0; i < perSector; ++i)
                m_fat.push_back(getU32LE(reinterpret_cast<const unsigned char*>(s.data()) + 4 * i));
        }
    }

    std::string chain(std::uint32_t start, const std::string& what) const {
        std::string out;
        std::size_t count = 0;
        // Follows m_fat from start until end-of-chain; a start of end-of-chain gives an empty
        // string.
        for (std::uint32_t id = start; id != kEndOfChain; id = m_fat[id]) {
            // An id outside the FAT fails here, before it is used as an index at the loop's step.
            if (id >= m_fat.size())
                fail("compound document: sector chain of " + what + " reaches sector " +
                     std::to_string(id) + ", outside the FAT");
            // A chain without loops visits each sector at most once, so more steps than sectors
            // means it runs in a circle.
            if (++count > m_sectorCount)
                fail("compound document: sector chain of " + what + " runs in a circle");
            out += sector(id, what);
        }
        return out;
    }

    std::string_view m_bytes;
    std::size_t m_sectorSize = 0;
    std::size_t m_sectorCount = 0;
    std::vector<std::uint32_t> m_fat;
};

// One BIFF record: data views into the stream, and offset is where its 4-byte header starts, for
// error messages.
struct Record {
    std::uint16_t id = 0;
    std::string_view data;
    std::size_t offset = 0;
};

// Walks records one after another from a starting offset; it knows nothing of their meaning, so
// callers decide where a substream ends.
class RecordReader {
public:
    RecordReader(std::string_view stream, std::size_t offset) : m_stream(stream), m_pos(offset) {}

    // False at the end of the stream.
    bool next(Record& record) {
        // m_pos never exceeds the stream size: it starts at 0 or at a sheet offset checked against
        // the size, and only moves past records that fit.
        if (m_stream.size() - m_pos < 4) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(m_stream.data()) + m_pos;
        const std::uint16_t length = getU16LE(p + 2);
        if (length > kMaxRecordData)
            fail("workbook: record " + hex16(getU16LE(p)) + " at offset " + std::to_string(m_pos) +
                 " holds " + std::to_string(length) + " bytes, more than a record may");
        // Written as a subtraction from the remaining size, which is at least 4 here, so the check
        // cannot overflow.
        if (m_stream.size() - m_pos - 4 < length)
            fail("workbook: record " + hex16(getU16LE(p)) + " at offset " + std::to_string(m_pos) +
                 " runs past the end of the stream");
        record = {getU16LE(p), m_stream.substr(m_pos + 4, length), m_pos};
        m_pos += 4 + std::size_t{length};
        return true;
    }
    bool peek(Record& record) {
        // Reads and restores the position, so the record is seen but stays next; sharedStrings
        // uses it to stop before the first record that is not a CONTINUE.
        const std::size_t pos = m_pos;
        const bool found = next(record);
        m_pos = pos;
        return found;
    }

private:
    std::string_view m_stream;
    std::size_t m_pos;
};

// Checks a minimum only; longer data is accepted.
void expectLength(const Record& r, std::size_t length, const char* name) {
    if (r.data.size() < length)
        fail(std::string("workbook: ") + name + " record at offset " + std::to_string(r.offset) +
             " has " + std::to_string(r.data.size()) + " bytes, needs " + std::to_string(length));
}

const unsigned char* bytesOf(std::string_view data) {
    return reinterpret_cast<const unsigned char*>(data.data());
}

// Reads the strings of an SST record and its CONTINUE records as one
// sequence, taking up the flags byte where characters cross into the next.
class SharedStringReader {
public:
    // parts[0] is the SST data after its two counts and the rest are its CONTINUE records' data,
    // all views into the stream.
    explicit SharedStringReader(std::vector<std::string_view> parts) : m_parts(std::move(parts)) {}

    // Reads one string at the current position: a 16-bit character count, flags (bit 0 wide, 0x08
    // a run count follows, 0x04 an extended size follows), the characters, then skips 4 bytes per
    // run and the extended bytes. Strings must be read in order, as each starts where the previous
    // ended; index serves only in messages.
    std::string string(std::uint32_t index) {
        const std::uint16_t count = u16(index);
        const unsigned flags = byte(index);
        const std::uint16_t runs = (flags & 0x08) ? u16(index) : 0;
        const std::uint32_t extra = (flags & 0x04) ? u32(index) : 0;
        std::u16string text;
        bool wide = flags & 0x01;
        for (std::uint16_t i = 0; i < count; ++i) {
            // At a record boundary inside the characters the next part opens with a new flags byte
            // whose bit 0 sets the width from there on, so one string may switch between 8- and
            // 16-bit characters.
            if (m_pos == m_parts[m_part].size()) {
                nextPart(index);
                wide = byte(index) & 0x01;
            }
            text += wide ? static_cast<char16_t>(u16(index)) : static_cast<char16_t>(byte(index));
        }
        skip(std::size_t{runs} * 4 + extra, index);
        return utf16ToUtf8(text);
    }

private:
    void nextPart(std::uint32_t index) {
        // Running out of parts means the SST declares more than its records hold.
        if (m_part + 1 >= m_parts.size())
            fail("workbook: shared string " + std::to_string(index) +
                 " runs past the end of the string table");
        ++m_part;
        m_pos = 0;
    }
    unsigned byte(std::uint32_t index) {
        // Moves to the next part at a boundary, passing over empty parts; counts, flags and
        // skipped data read this way take no flags byte at the boundary.
        while (m_pos == m_parts[m_part].size())
            nextPart(index);
        return static_cast<unsigned char>(m_parts[m_part][m_pos++]);
    }
    std::uint16_t u16(std::uint32_t index) {
        const unsigned low = byte(index);
        // Little-endian: the first byte read is the low one.
        return static_cast<std::uint16_t>(low | (byte(index) << 8));
    }
    std::uint32_t u32(std::uint32_t index) {
        const std::uint32_t low = u16(index);
        return low | (static_cast<std::uint32_t>(u16(index)) << 16);
    }
    void skip(std::size_t n, std::uint32_t index) {
        while (n > 0) {
            while (m_pos == m_parts[m_part].size())
                nextPart(index);
            const std::size_t take = std::min(n, m_parts[m_part].size() - m_pos);
            m_pos += take;
            n -= take;
        }
    }

    std::vector<std::string_view> m_parts;
    std::size_t m_part = 0;
    std::size_t m_pos = 0;
};

// Data starts with the total reference count (4 bytes, unused here) and the distinct count read
// here; the strings begin at byte 8.
std::vector<std::string> sharedStrings(const Record& sst, RecordReader& reader) {
    expectLength(sst, 8, "SST");
    const std::uint32_t unique = getU32LE(bytesOf(sst.data) + 4);
    std::vector<std::string_view> parts{sst.data.substr(8)};
    Record r;
    // Takes every CONTINUE directly after the SST, leaving the next record for the globals loop.
    while (reader.peek(r) && r.id == kContinue) {
        reader.next(r);
        parts.push_back(r.data);
    }
    SharedStringReader strings(std::move(parts));
    std::vector<std::string> out;
    // Position i in the result is shared string number i, as LABELSST cells name it.
    for (std::uint32_t i = 0; i < unique; ++i)
        out.push_back(strings.string(i));
    return out;
}

void expectBof(const Record& r, bool found, std::uint16_t type, const std::string& where) {
    // `found` is the reader's result, so a missing record and a wrong one give the same message;
    // `where` names the substream.
    if (!found || r.id != kBof) fail("workbook: no BOF record at the start of " + where);
    expectLength(r, 4, "BOF");
    const std::uint16_t version = getU16LE(bytesOf(r.data));
    if (version != kBiff8)
        fail("workbook: " + where + " is BIFF version " + hex16(version) +
             ", not Excel 97 (0x0600)");
    const std::uint16_t got = getU16LE(bytesOf(r.data) + 2);
    if (got != type)
        fail("workbook: " + where + " has substream type " + hex16(got) + ", expected " +
             hex16(type));
}

}  // namespace

// ---------------------------------------------------------------- dialog and file name

const std::vector<std::string>& exportDialogFilters() {
    // The position in this list is the filter index exportFormatForFilter takes, counting from 0,
    // so the order must match its switch.
    static const std::vector<std::string> filters = {"HTML Files (*.html)", "Excel File (*.xls)",
                                                     "Comma Delimited (*.csv)",
                                                     "Text File (*.txt)"};
    return filters;
}

std::optional<ExportFormat> exportFormatForFilter(int filterIndex) {
    switch (filterIndex) {
        case 0:
            return ExportFormat::Html;
        case 1:
            return ExportFormat::Workbook;
        case 2:
            return ExportFormat::CommaDelimited;
        case 3:
            return ExportFormat::Text;
        // Any other index, such as -1 or 4, has no format.
        default:
            return std::nullopt;
    }
}

std::string_view exportExtension(ExportFormat format) {
    switch (format) {
        case ExportFormat::Html:
            return ".html";
        case ExportFormat::Workbook:
            return ".xls";
        case ExportFormat::CommaDelimited:
            return ".csv";
        case ExportFormat::Text:
            return ".txt";
    }
    // Reached only for a value outside the enumerators; HTML is the fallback, as in exportBytes.
    return ".html";
}

// The whole extension goes, whatever its length and wherever else the same
// letters occur in the name, so "a.txt.notes.txt" keeps "a.txt.notes".
fs::path exportFilePath(const fs::path& chosen, ExportFormat format) {
    std::string name = chosen.filename().string();
    // rfind on the file name only, so dots in directory names are untouched; "report" without a
    // dot just gains the extension, and a name like ".notes" becomes ".csv" for the
    // comma-delimited format.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return chosen.parent_path() / (name + std::string(exportExtension(format)));
}

std::string cannotCreateFileMessage(const fs::path& file) {
    return "Cannot create file " + file.string();
}

// ---------------------------------------------------------------- writers

std::string exportHtml(const ExportGrid& grid) {
    // Border, spacing and the grey of the header (a window-button face) are our choice.
    std::string out = "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\">";
    // Every cell text goes through htmlText, so the grid's characters cannot form markup of their
    // own.
    out += kLineEnd;
    forEachRow(grid, [&](const std::vector<std::string_view>& row, bool header) {
        out += "<tr>";
        for (const std::string_view cell : row) {
            // Empty cells, including those padded for short rows, are written as <br>.
            const std::string text = cell.empty() ? "<br>" : htmlText(cell);
            if (header)
                out += "<td bgcolor=\"#D4D0C8\"><b>" + text + "</b></td>";
            else
                out += "<td>" + text + "</td>";
        }
        out += "</tr>";
        out += kLineEnd;
    });
    out += "</table><p>";
    out += kLineEnd;
    return out;
}

std::string exportCsv(const ExportGrid& grid) {
    // Every row, header included, is written; an empty cell becomes a pair of quotes, any other
    // goes through csvField after withoutCrBeforeLf.
    std::string out;
    forEachRow(grid, [&](const std::vector<std::string_view>& row, bool) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) out += ',';
            out += row[c].empty() ? std::string("\"\"") : csvField(withoutCrBeforeLf(row[c]));
        }
        out += kLineEnd;
    });
    return out;
}

std::string exportText(const ExportGrid& grid) {
    // Two passes: the first finds each column's width in characters after line breaks become
    // spaces, the second pads every cell to that width plus one space. For a column holding "Name"
    // and "Al" the width is 4, so "Al" is followed by 3 spaces and "Name" by 1; the last column is
    // padded too.
    std::vector<std::size_t> widths(grid.headers.size(), 0);
    forEachRow(grid, [&](const std::vector<std::string_view>& row, bool) {
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], characterCount(onOneLine(row[c])));
    });
    std::string out;
    forEachRow(grid, [&](const std::vector<std::string_view>& row, bool) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string cell = onOneLine(row[c]);
            out += cell;
            // Never negative: widths[c] is at least this cell's count, so at least one space
            // follows each cell.
            out.append(widths[c] + 1 - characterCount(cell), ' ');
        }
        out += kLineEnd;
    });
    return out;
}

std::string exportWorkbook(const ExportGrid& grid) {
    // The stream is built first, so the row, column and cell-length limits throw before any
    // compound document is made.
    return compoundDocument(workbookStream(grid));
}

std::string exportBytes(const ExportGrid& grid, ExportFormat format) {
    switch (format) {
        case ExportFormat::Html:
            return exportHtml(grid);
        case ExportFormat::Workbook:
            return exportWorkbook(grid);
        case ExportFormat::CommaDelimited:
            return exportCsv(grid);
        case ExportFormat::Text:
            return exportText(grid);
    }
    // Fallback for values outside the enumerators.
    return exportHtml(grid);
}

void writeExportFile(const fs::path& file, ExportFormat format, const ExportGrid& grid) {
    // Made before the file is opened: a grid the format cannot hold leaves no file behind.
    const std::string bytes = exportBytes(grid, format);
    // An export lists contact data: the user's alone, whatever the umask.
    const int fd = util::openPrivateFile(file, O_WRONLY | O_TRUNC);
    // Turns the descriptor into a stream; if fdopen fails the descriptor is still open and is
    // closed here.
    std::FILE* out = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!out) {
        if (fd >= 0) ::close(fd);
        throw ExportError(cannotCreateFileMessage(file));
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // errno is saved straight after fwrite, as fclose may change it; the message gives the cause
    // of whichever step failed first.
    const int writeErrno = errno;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        const int reason = !written ? writeErrno : errno;
        std::error_code ignored;
        // A partly written file is removed if it is a regular file; errors from the check and the
        // removal are ignored so that the write error is the one thrown.
        if (fs::is_regular_file(file, ignored)) fs::remove(file, ignored);
        throw ExportError("Cannot write file " + file.string() + ": " + std::strerror(reason));
    }
}

// ---------------------------------------------------------------- reader

std::vector<WorkbookCell> readWorkbookCells(std::string_view bytes) {
    // The compound document views `bytes` only within this line; the Workbook stream comes back as
    // its own string.
    const std::string stream = CompoundDocument(bytes).stream(u"Workbook");

    RecordReader globals(stream, 0);
    Record r;
    expectBof(r, globals.next(r), kGlobalsBof, "the workbook globals");
    std::vector<std::string> strings;
    std::optional<std::uint32_t> sheetOffset;
    // Reads the globals up to their EOF: an SST with its CONTINUE records gives the string table,
    // a later SST replacing an earlier one, and the first BOUNDSHEET gives the offset of sheet 1;
    // all other records are passed over.
    for (;;) {
        if (!globals.next(r)) fail("workbook: the globals end without an EOF record");
        if (r.id == kEof) break;
        if (r.id == kSst) strings = sharedStrings(r, globals);
        if (r.id == kBoundSheet && !sheetOffset) {
            expectLength(r, 4, "BOUNDSHEET");
            sheetOffset = getU32LE(bytesOf(r.data));
        }
    }
    if (!sheetOffset) fail("workbook: no sheet (no BOUNDSHEET record)");
    // The offset must lie inside the stream before a reader is placed there.
    if (*sheetOffset >= stream.size())
        fail("workbook: sheet 1 starts at offset " + std::to_string(*sheetOffset) +
             ", beyond the stream's " + std::to_string(stream.size()) + " bytes");

    RecordReader sheet(stream, *sheetOffset);
    expectBof(r, sheet.next(r), kWorksheetBof, "sheet 1");
    std::vector<WorkbookCell> cells;
    // Collects text cells in stream order; only LABELSST and LABEL records make cells, so numbers,
    // formulas and other cell records are not returned.
    for (;;) {
        if (!sheet.next(r)) fail("workbook: sheet 1 ends without an EOF record");
        if (r.id == kEof) break;
        const unsigned char* p = bytesOf(r.data);
        if (r.id == kLabelSst) {
            expectLength(r, 10, "LABELSST");
            // LABELSST data: row (2), column (2), format (2), shared string index (4).
            const std::uint32_t index = getU32LE(p + 6);
            if (index >= strings.size())
                fail("workbook: the cell at offset " + std::to_string(r.offset) +
                     " names shared string " + std::to_string(index) + " of " +
                     std::to_string(strings.size()));
            cells.push_back({getU16LE(p), getU16LE(p + 2), strings[index]});
        } else if (r.id == kLabel) {
            // LABEL data: row, column, format, a 16-bit character count and a flags byte whose bit
            // 0 chooses 8- or 16-bit characters; the length is checked again once the count is
            // known.
            expectLength(r, 9, "LABEL");
            const std::size_t count = getU16LE(p + 6);
            const bool wide = p[8] & 0x01;
            expectLength(r, 9 + count * (wide ? 2 : 1), "LABEL");
            std::u16string text;
            for (std::size_t i = 0; i < count; ++i)
                text += wide ? static_cast<char16_t>(getU16LE(p + 9 + 2 * i))
                             : static_cast<char16_t>(p[9 + i]);
            cells.push_back({getU16LE(p), getU16LE(p + 2), utf16ToUtf8(text)});
        }
    }
    return cells;
}

std::vector<WorkbookCell> readWorkbookFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw WorkbookError(file.string() + ": cannot be opened");
    // The whole file is read into memory, as the compound document is parsed from one buffer.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw WorkbookError(file.string() + ": cannot be read");
    // Reading errors get the file name in front, for example "book.xls: workbook: no sheet (no
    // BOUNDSHEET record)".
    try {
        return readWorkbookCells(bytes);
    } catch (const WorkbookError& e) {
        throw WorkbookError(file.string() + ": " + e.what());
    }
}

}  // namespace norvale::media
