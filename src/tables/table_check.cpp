// What is checked, in the layouts of the table files (little-endian int32
// throughout):
//
// Record file: records of L bytes, no header. Byte i (i < field count) is
//   field i's presence: 0 null (value bytes zero) or 1 value. A free record
//   has 255 in byte 0 and the next free record in bytes 4-7 (-1 ends).
// Index page file: pages of 4096 bytes (keyed layout) or 32 bytes (early).
//   page 0   free page count, first free page (-1 for none)
//   page 1   of index 0 only: free record count, first free record, next
//            AutoInc value
//   page 2+  data page: entry count (1-250, early 1-7), record numbers at
//            4 + 4i, keyed: 12-byte key prefixes at 1024 + 12i;
//            free page: count 0, next free page at 4 (-1 ends)
// Index directory, keyed: 4096-byte blocks; block 0 holds N at offset 0;
//   entry k lies at 4096 (1 + k / 200) + 20 (k % 200): page, first record
//   of the page, that record's 12-byte key prefix. Early: 8-byte entries
//   (page, first record) from offset 0; N = size / 8. An empty index has
//   one entry: page 2, record -1, zero key, and page 2 holds no entry.
// Blob file: blocks of B bytes; block 0 holds B and the first free block.
//   Other blocks start with next, previous, used bytes, owner record (first
//   block of a blob; -1 after), total length, field number. Free blocks
//   hold -1 in each of these but +16, the link to the next free block; the
//   free chain runs in ascending order.

#include "tables/table_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "tables/errors.h"
#include "tables/key_order.h"
#include "tables/schema.h"
#include "util/bytes.h"

namespace norvale::tables {

namespace {

namespace fs = std::filesystem;

// Byte 0 of a record is also field 0's presence byte, so a live record holds 0 or 1 there; isLive
// treats any other value than 255 as live.
constexpr unsigned char kFreeRecordMarker = 255;
// Each Part writes at most this many violation lines, then one "further violations are not listed"
// line, and counts the rest silently.
constexpr int kMaxLinesPerPart = 100;
// listNumbers spells out at most this many numbers before it gives the total.
constexpr std::size_t kListedNumbers = 20;
// 16-bit signed offsets and sizes in the engine's field descriptors.
constexpr int kMaxFieldPosition = 32767;

// The geometry of an index's page file: page size, the largest entry count of a data page, and
// whether pages and directory carry 12-byte key prefixes. checkCounters and checkIndex choose one
// by schema.keyedLayout().
struct IndexLayout {
    int pageSize;
    int maxEntries;
    bool keyed;
};
constexpr IndexLayout kKeyedLayout{4096, 250, true};
constexpr IndexLayout kEarlyLayout{32, 7, false};
// Record numbers of a keyed page sit at 4 + 4i, so 250 entries end at byte 1004, below this area;
// their prefixes at 1024 + 12i end at 4024, inside the 4096-byte page.
constexpr int kPrefixArea = 1024;
constexpr int kDirectoryBlock = 4096;
constexpr int kDirectoryEntry = 20;
// 200 entries of 20 bytes fill 4000 bytes of each 4096-byte directory block; block 0 holds only
// the entry count.
constexpr int kEntriesPerBlock = 200;
constexpr int kEarlyDirectoryEntry = 8;

// Six int32 fields at +0, +4, +8, +12, +16 and +20 (next, previous, used, owner, total length,
// field); the blob's data follows them.
constexpr int kBlobBlockHeader = 24;
// Only a count to warn about: checkBlobs reports a longer free chain but keeps checking.
constexpr int kMaxFreeBlobBlocks = 10;

// The free record chain and the counters are written when the table closes.
constexpr const char* kChainNote =
    " (the chain and counters are current only after the table was closed cleanly)";

// Float key values closer than 2^-128 compare equal.
const double kFloatTolerance = std::ldexp(1.0, -128);

double doubleAt(const unsigned char* p) {
    double value;
    std::memcpy(&value, p, 8);  // stored little-endian, as the host keeps doubles
    return value;
}

// Little-endian int32 at `p`; every stored number the checker reads goes through this.
std::int32_t i32(const unsigned char* p) {
    return util::getI32LE(p);
}

const unsigned char* bytesOf(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string str(std::int64_t n) {
    return std::to_string(n);
}

// The file's contents, or nothing when it does not exist.
std::optional<std::string> readFile(const fs::path& path) {
    // The error_code overloads turn filesystem failures into TableCheckError. Only a missing file
    // comes back empty, so the caller can report it as a violation instead of stopping the whole
    // check.
    std::error_code error;
    const bool exists = fs::exists(path, error);
    if (error) throw TableCheckError("cannot read " + path.string() + ": " + error.message());
    if (!exists) return std::nullopt;
    if (fs::is_directory(path, error)) throw TableCheckError(path.string() + " is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TableCheckError("cannot read " + path.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bad() separates a failed read from the normal end of file that the iterator copy stops at.
    if (in.bad()) throw TableCheckError("cannot read " + path.string());
    return bytes;
}

// "3, 7, 9", or the first numbers and how many there are in all.
std::string listNumbers(const std::vector<std::int64_t>& numbers) {
    // With 25 numbers the text is the first 20, then ", ... (25 in all)"; with 20 or fewer it is
    // just the list.
    std::string text;
    for (std::size_t i = 0; i < numbers.size() && i < kListedNumbers; ++i)
        text += (i ? ", " : "") + str(numbers[i]);
    if (numbers.size() > kListedNumbers) text += ", ... (" + str(std::ssize(numbers)) + " in all)";
    return text;
}

// The violations of one part of the table, each line prefixed with the
// part's label, at most kMaxLinesPerPart of them.
class Part {
public:
    // Keeps a reference to the output vector, which must outlive the Part. Each Part counts only
    // its own lines, so one crowded part does not hide the others.
    Part(std::vector<std::string>& out, std::string label)
        : m_out(out), m_label(std::move(label)) {}

    // Calls 1 to 100 add a line, call 101 adds the "further violations" line, and later calls only
    // raise the count.
    void add(const std::string& text) {
        if (m_count < kMaxLinesPerPart)
            m_out.push_back(m_label + ": " + text);
        else if (m_count == kMaxLinesPerPart)
            m_out.push_back(m_label + ": further violations are not listed");
        ++m_count;
    }

private:
    std::vector<std::string>& m_out;
    std::string m_label;
    int m_count = 0;
};

// Whether two stored key prefixes of index `index` say the same under the
// index's comparison. The engine leaves an entry alone when a change does
// not alter the record's key as the index compares it, so a prefix may keep
// letters of another case (case-insensitive index), bytes after the
// string's end, or a float within the comparison's tolerance. Boolean and
// Real parts have no defined content.
bool samePrefix(const TableSchema& schema, int index, const unsigned char* a,
                const unsigned char* b) {
    // Marks which of the prefix's bytes some part describes; the bytes no part covers are compared
    // exactly in the last loop.
    bool covered[kKeyPrefixSize] = {};
    for (const PrefixPart& part : schema.indexes[index].prefix.parts) {
        const FieldDescriptor& f = schema.fields[part.field];
        const unsigned char* pa = a + part.offset;
        const unsigned char* pb = b + part.offset;
        for (int i = part.offset; i < part.offset + part.length; ++i)
            covered[i] = true;
        switch (f.type) {
            case FieldType::String: {
                // A tie-break part follows index 0's case rule, the other parts the rule of the
                // index being checked.
                const bool fold =
                    (part.tieBreak ? schema.indexes[0] : schema.indexes[index]).caseInsensitive();
                // Folding maps only 'a' to 'z' to upper case, so bytes outside ASCII letters must
                // match exactly.
                const auto folded = [fold](unsigned char c) {
                    return fold && c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
                };
                // Compares at most size - 1 bytes, and stops after a zero byte; since folding
                // keeps 0 as 0, both strings end there. Thus "abc\0xy" and "ABC\0zz" agree under a
                // case-insensitive index.
                for (int i = 0; i < std::min(part.length, f.size - 1); ++i) {
                    if (folded(pa[i]) != folded(pb[i])) return false;
                    if (pa[i] == 0) break;
                }
                break;
            }
            case FieldType::Currency:
            case FieldType::DateTime:
            case FieldType::Float: {
                const auto isNull = [](const unsigned char* p) {
                    return std::all_of(p, p + 8, [](unsigned char c) { return c == 0; });
                };
                // An all-zero 8-byte value stands for null, so null and non-null never agree; two
                // non-null values agree when they differ by less than kFloatTolerance.
                if (isNull(pa) != isNull(pb)) return false;
                if (!isNull(pa) && std::fabs(doubleAt(pa) - doubleAt(pb)) >= kFloatTolerance)
                    return false;
                break;
            }
            case FieldType::Boolean:
            case FieldType::Real:
                break;
            default:
                // Other types must agree byte for byte over the whole part.
                if (!std::equal(pa, pa + part.length, pb)) return false;
        }
    }
    // Bytes outside every part, padding for instance, must be equal for the prefixes to agree.
    for (int i = 0; i < kKeyPrefixSize; ++i)
        if (!covered[i] && a[i] != b[i]) return false;
    return true;
}

// `key` points into the bytes of the directory file read in checkIndex, so an entry is only usable
// while that string lives.
struct DirectoryEntry {
    std::int32_t page = 0;
    std::int32_t firstRecord = 0;
    const unsigned char* key = nullptr;  // keyed layout only
};

// Loads the header and the record file once, then runs one check per table file; each check writes
// its violations under its own Part label into the shared output vector.
class TableChecker {
public:
    TableChecker(fs::path header, std::vector<std::string>& out)
        : m_header(std::move(header)), m_out(out) {}

    void run();

private:
    void checkHeader(const std::string& bytes);
    void checkRecords();
    void checkCounters();
    void checkIndex(int index);
    bool readDirectory(const std::string& bytes, const IndexLayout& layout, Part& part,
                       std::vector<DirectoryEntry>& entries) const;
    void checkBlobs();

    std::int64_t recordCount() const { return m_recordCount; }
    // Record r starts at r * recordLength in the record file's bytes; valid only for r below
    // m_recordCount.
    const unsigned char* record(std::int64_t r) const {
        return bytesOf(m_records) + r * m_schema.recordLength;
    }
    bool isLive(std::int64_t r) const { return record(r)[0] != kFreeRecordMarker; }
    std::string fieldLabel(int field) const {
        return "field " + str(field) + " (" + m_schema.fields[field].name + ")";
    }
    std::string recordRange() const { return "(" + str(m_recordCount) + " records)"; }

    fs::path m_header;
    std::vector<std::string>& m_out;
    TableSchema m_schema;
    TableFiles m_files;
    std::string m_records;
    std::int64_t m_recordCount = 0;
    // Filled by checkHeader, one flag per index; false means the index has a blob key field, and
    // checkIndex then skips its prefix and key order checks.
    std::vector<bool> m_orderable;  // per index: no blob key field
};

// Order matters: checkHeader fills m_orderable before checkIndex reads it, and the record bytes
// are loaded before any check that looks up records.
void TableChecker::run() {
    const auto header = readFile(m_header);
    // A missing header ends the check with an exception rather than a violation line, since
    // nothing else can be located without it.
    if (!header) throw TableCheckError(m_header.string() + ": no such file");
    try {
        m_schema = parseTableHeader(*header);
    } catch (const TableEngineError& e) {
        Part(m_out, "header").add(e.what());
        return;
    }
    checkHeader(*header);
    const auto indexCount = static_cast<int>(m_schema.indexes.size());
    m_files = tableFiles(m_header, indexCount);

    const auto records = readFile(m_files.records);
    if (!records) {
        Part(m_out, "record file").add(m_files.records.filename().string() + " is missing");
        return;
    }
    m_records = *records;
    // Integer division drops a trailing partial record; checkRecords reports the odd size, and the
    // loops look only at whole records.
    m_recordCount = static_cast<std::int64_t>(m_records.size()) / m_schema.recordLength;
    checkRecords();
    // The counters live on page 1 of index 0, so a table without an index has none to check;
    // checkHeader already reports that case.
    if (indexCount > 0) checkCounters();
    for (int j = 0; j < indexCount; ++j)
        checkIndex(j);
    checkBlobs();
}

void TableChecker::checkHeader(const std::string& bytes) {
    Part part(m_out, "header");
    const auto fieldCount = static_cast<int>(m_schema.fields.size());
    const auto indexCount = static_cast<int>(m_schema.indexes.size());
    // The header holds one block for the table and one per field and per index: 3 fields and 2
    // indexes give 6 blocks. Only bytes beyond that are reported here.
    const std::size_t declared =
        static_cast<std::size_t>(kHeaderBlockSize) * (1 + fieldCount + indexCount);
    if (bytes.size() > declared)
        part.add(str(static_cast<std::int64_t>(bytes.size() - declared)) +
                 " bytes follow the last index block");

    std::vector<int> byOffset;
    for (int i = 0; i < fieldCount; ++i) {
        const FieldDescriptor& f = m_schema.fields[i];
        // A width of 0 means the type takes any size; the type is printed as its one-character
        // code.
        const int width = requiredWidth(f.type);
        if (width && f.size != width)
            part.add(fieldLabel(i) + ": type " + std::string(1, static_cast<char>(f.type)) +
                     " takes " + str(width) + " bytes, the size is " + str(f.size));
        if (f.offset > kMaxFieldPosition || f.size > kMaxFieldPosition)
            part.add(fieldLabel(i) + ": offset or size above " + str(kMaxFieldPosition));
        if (isBlobType(f.type) && !m_schema.hasBlobs())
            part.add(fieldLabel(i) + " is a blob field, but the blob flag is 0");
        byOffset.push_back(i);
    }
    // After sorting by offset, each field is compared only with the next one. For example, a field
    // at 10 of size 8 overlaps a field at 16, because 18 > 16.
    std::sort(byOffset.begin(), byOffset.end(),
              [&](int a, int b) { return m_schema.fields[a].offset < m_schema.fields[b].offset; });
    for (std::size_t k = 1; k < byOffset.size(); ++k) {
        const FieldDescriptor& before = m_schema.fields[byOffset[k - 1]];
        if (before.offset + before.size > m_schema.fields[byOffset[k]].offset)
            part.add(fieldLabel(byOffset[k - 1]) + " overlaps " + fieldLabel(byOffset[k]));
    }

    if (indexCount == 0) part.add("the table has no index; index 0 carries the table counters");
    for (int j = 0; j < indexCount; ++j) {
        bool orderable = true;
        for (int field : m_schema.indexes[j].keyFields) {
            if (isBlobType(m_schema.fields[field].type)) {
                part.add("index " + str(j) + " (" + m_schema.indexes[j].name + "): key " +
                         fieldLabel(field) + " is a blob field");
                orderable = false;
            }
        }
        m_orderable.push_back(orderable);
    }
}

// Free records are skipped. In a live record, byte i is field i's presence byte: 0 needs all-zero
// value bytes, 1 on a string needs a non-empty value ending in a zero within the field.
void TableChecker::checkRecords() {
    Part part(m_out, "record file");
    const std::int64_t length = m_schema.recordLength;
    if (static_cast<std::int64_t>(m_records.size()) % length != 0)
        part.add("size " + str(std::ssize(m_records)) + " is not a whole number of " + str(length) +
                 "-byte records");
    const auto fieldCount = static_cast<int>(m_schema.fields.size());
    for (std::int64_t r = 0; r < recordCount(); ++r) {
        if (!isLive(r)) continue;
        const unsigned char* rec = record(r);
        for (int i = 0; i < fieldCount; ++i) {
            const FieldDescriptor& f = m_schema.fields[i];
            const unsigned char* value = rec + f.offset;
            const std::string where = "record " + str(r) + " " + fieldLabel(i);
            if (rec[i] > 1) {
                part.add(where + ": presence byte " + str(rec[i]));
            } else if (rec[i] == 0) {
                if (std::any_of(value, value + f.size, [](unsigned char c) { return c != 0; }))
                    part.add(where + " is null, but its value bytes are not zero");
            } else if (f.type == FieldType::String) {
                if (value[0] == 0)
                    part.add(where + " holds an empty string; an empty string is stored as null");
                else if (std::find(value, value + f.size, 0) == value + f.size)
                    part.add(where + ": the string has no ending zero byte");
            }
        }
    }
}

// Page 1 of index 0 holds the free record count, the first free record and the next AutoInc value
// at offsets 0, 4 and 8. The file therefore needs at least two pages (8192 bytes in the keyed
// layout).
void TableChecker::checkCounters() {
    Part part(m_out, "table counters");
    const IndexLayout& layout = m_schema.keyedLayout() ? kKeyedLayout : kEarlyLayout;
    const auto pages = readFile(m_files.indexPages[0]);
    if (!pages || pages->size() < 2 * static_cast<std::size_t>(layout.pageSize)) {
        part.add("page 1 of index 0, which holds them, is missing");
        return;
    }
    const unsigned char* counters = bytesOf(*pages) + layout.pageSize;
    const std::int32_t freeCount = i32(counters);
    const std::int32_t firstFree = i32(counters + 4);
    const std::int32_t nextAutoInc = i32(counters + 8);

    // Walk the chain as the engine loads it at open.
    std::vector<bool> inChain(static_cast<std::size_t>(recordCount()), false);
    std::int64_t chainLength = 0;
    if (freeCount < 0) part.add("free record count " + str(freeCount) + " is negative");
    if (freeCount == 0 && firstFree != -1)
        part.add("free record count is 0, but the first free record is " + str(firstFree) +
                 kChainNote);
    // Follows the links in bytes 4-7 of each free record. The walk stops after freeCount records,
    // or at a link out of range, a repeated record or a live record, each reported once; a
    // negative link ends it quietly.
    if (freeCount > 0 && firstFree != -1) {
        std::int64_t current = firstFree;
        std::int64_t previous = -1;
        while (chainLength < freeCount) {
            if (current < 0 || current >= recordCount()) {
                part.add("free record chain: record " + str(current) +
                         " lies outside the record file " + recordRange() + kChainNote);
                break;
            }
            if (inChain[current]) {
                part.add("free record chain: record " + str(current) + " comes twice" + kChainNote);
                break;
            }
            if (isLive(current)) {
                part.add("free record chain: record " + str(current) + " is not free (byte 0 is " +
                         str(record(current)[0]) + ")" + kChainNote);
                break;
            }
            inChain[current] = true;
            ++chainLength;
            previous = current;
            current = i32(record(current) + 4);
            if (current < 0) break;
        }
        // The chain reached its count, but the last record still links on. With count 2 and the
        // chain 5 → 9 → 12, it reports that record 9 links on to 12.
        if (chainLength == freeCount && current != -1)
            part.add("free record chain: its last record " + str(previous) + " links on to " +
                     str(current) + " instead of -1" + kChainNote);
    }
    // A negative count is reported above and not compared again. A positive count with first free
    // record -1 gives a chain of 0 and lands here.
    if (freeCount >= 0 && chainLength != freeCount)
        part.add("the free record count is " + str(freeCount) + ", the chain holds " +
                 str(chainLength) + " records" + kChainNote);
    std::vector<std::int64_t> unchained;
    for (std::int64_t r = 0; r < recordCount(); ++r)
        if (!isLive(r) && !inChain[r]) unchained.push_back(r);
    if (!unchained.empty())
        part.add(std::string(unchained.size() == 1 ? "record " : "records ") +
                 listNumbers(unchained) + (unchained.size() == 1 ? " is" : " are") +
                 " free but not in the free record chain" + kChainNote);

    // Finds the highest AutoInc value among live records whose field is not null. With values 3, 7
    // and 5 the counter must be at least 8; the first value met is taken whatever its sign.
    const int autoInc = m_schema.autoIncField;
    if (autoInc >= 0) {
        const int offset = m_schema.fields[autoInc].offset;
        std::int64_t highestRecord = -1;
        std::int32_t highest = 0;
        for (std::int64_t r = 0; r < recordCount(); ++r) {
            if (!isLive(r) || record(r)[autoInc] != 1) continue;
            const std::int32_t value = i32(record(r) + offset);
            if (highestRecord < 0 || value > highest) {
                highest = value;
                highestRecord = r;
            }
        }
        if (highestRecord >= 0 && nextAutoInc <= highest)
            part.add("next AutoInc value " + str(nextAutoInc) + " is not above the value " +
                     str(highest) + " of record " + str(highestRecord));
    }
}

// Fills `entries` in directory order and returns false only when no entry can be read. A size that
// does not fit the entry count is reported, but the entries are still read.
bool TableChecker::readDirectory(const std::string& bytes, const IndexLayout& layout, Part& part,
                                 std::vector<DirectoryEntry>& entries) const {
    const auto size = static_cast<std::int64_t>(bytes.size());
    const unsigned char* data = bytesOf(bytes);
    if (!layout.keyed) {
        if (size % kEarlyDirectoryEntry != 0)
            part.add("directory file size " + str(size) + " is not a whole number of " +
                     str(kEarlyDirectoryEntry) + "-byte entries");
        if (size < kEarlyDirectoryEntry) {
            part.add("the directory holds no entry; an empty index has one");
            return false;
        }
        // In the early layout every whole 8 bytes is an entry, and a trailing partial entry is
        // ignored.
        for (std::int64_t k = 0; k < size / kEarlyDirectoryEntry; ++k)
            entries.push_back({i32(data + kEarlyDirectoryEntry * k),
                               i32(data + kEarlyDirectoryEntry * k + 4), nullptr});
        return true;
    }
    if (size < kDirectoryBlock) {
        part.add("directory file is " + str(size) + " bytes, shorter than its first block");
        return false;
    }
    const std::int64_t count = i32(data);
    if (count < 1) {
        part.add("the directory says it holds " + str(count) + " entries; an empty index has one");
        return false;
    }
    const std::int64_t last = count - 1;
    // The bytes up to the end of the last entry: with 201 entries, last = 200 gives 4096 × 2 + 20
    // × 1 = 8212 bytes.
    const std::int64_t needed = kDirectoryBlock * (1 + last / kEntriesPerBlock) +
                                kDirectoryEntry * (last % kEntriesPerBlock + 1);
    if (size < needed) {
        part.add("directory file is " + str(size) + " bytes, too short for its " + str(count) +
                 " entries");
        return false;
    }
    // The expected size rounds up to whole blocks plus block 0. 201 entries fill 2 blocks, so the
    // file should be 3 × 4096 = 12288 bytes.
    const std::int64_t blocks = 1 + (count + kEntriesPerBlock - 1) / kEntriesPerBlock;
    if (size != blocks * kDirectoryBlock)
        part.add("directory file is " + str(size) + " bytes; " + str(count) + " entries fill " +
                 str(blocks) + " blocks of " + str(kDirectoryBlock) + " bytes");
    for (std::int64_t k = 0; k < count; ++k) {
        const unsigned char* entry = data + kDirectoryBlock * (1 + k / kEntriesPerBlock) +
                                     kDirectoryEntry * (k % kEntriesPerBlock);
        entries.push_back({i32(entry), i32(entry + 4), entry + 8});
    }
    return true;
}

// Cross-checks the free page chain, the directory, each listed data page and its records against
// each other and against the live records. Both files must exist, with at least the three fixed
// pages, before anything else is read.
void TableChecker::checkIndex(int index) {
    const IndexDescriptor& descriptor = m_schema.indexes[index];
    Part part(m_out, "index " + str(index) + " (" + descriptor.name + ")");
    const IndexLayout& layout = m_schema.keyedLayout() ? kKeyedLayout : kEarlyLayout;
    const auto pages = readFile(m_files.indexPages[index]);
    const auto directory = readFile(m_files.indexDirectories[index]);
    if (!pages)
        part.add("page file " + m_files.indexPages[index].filename().string() + " is missing");
    if (!directory)
        part.add("directory file " + m_files.indexDirectories[index].filename().string() +
                 " is missing");
    if (!pages || !directory) return;

    if (pages->size() % layout.pageSize != 0)
        part.add("page file size " + str(std::ssize(*pages)) + " is not a whole number of " +
                 str(layout.pageSize) + "-byte pages");
    const std::int64_t pageCount = std::ssize(*pages) / layout.pageSize;
    if (pageCount < 3) {
        part.add("page file holds " + str(pageCount) +
                 " pages; an index has at least 3 (free page header, counters, data)");
        return;
    }
    const auto pageAt = [&](std::int64_t p) { return bytesOf(*pages) + p * layout.pageSize; };
    const std::string pageRange = "(pages 2 to " + str(pageCount - 1) + ")";

    // Free pages: the chain from page 0.
    std::vector<bool> isFree(static_cast<std::size_t>(pageCount), false);
    std::int64_t freeCount = 0;
    const std::int32_t declaredFree = i32(pageAt(0));
    // The chain starts at offset 4 of page 0, and each free page links on at its own offset 4. A
    // page is read only after its number is checked, and a repeated page ends the walk so a loop
    // cannot run forever.
    for (std::int64_t p = i32(pageAt(0) + 4); p != -1; p = i32(pageAt(p) + 4)) {
        if (p < 2 || p >= pageCount) {
            part.add("free page chain: page " + str(p) + " lies outside the page file " +
                     pageRange);
            break;
        }
        if (isFree[p]) {
            part.add("free page chain: page " + str(p) + " comes twice");
            break;
        }
        isFree[p] = true;
        ++freeCount;
        if (i32(pageAt(p)) != 0)
            part.add("free page " + str(p) + " has entry count " + str(i32(pageAt(p))) + ", not 0");
    }
    if (declaredFree != freeCount)
        part.add("page 0 counts " + str(declaredFree) + " free pages, the free page chain holds " +
                 str(freeCount));

    std::vector<DirectoryEntry> entries;
    if (!readDirectory(*directory, layout, part, entries)) return;
    const auto entryCount = std::ssize(entries);

    // The directory entry that lists each page, or -1. It catches pages listed twice and pages
    // nobody lists.
    std::vector<std::int64_t> listedAt(static_cast<std::size_t>(pageCount), -1);
    // Where each record was met: page and entry.
    std::vector<std::pair<std::int32_t, std::int32_t>> seenAt(
        static_cast<std::size_t>(recordCount()), {-1, -1});
    // The previous record in directory order across all pages, so key order is checked across page
    // boundaries too.
    const unsigned char* previous = nullptr;
    std::int64_t previousRecord = -1;
    unsigned char prefix[kKeyPrefixSize];
    for (std::int64_t k = 0; k < entryCount; ++k) {
        const DirectoryEntry& e = entries[k];
        const std::string entryText = "directory entry " + str(k);
        if (e.page < 2 || e.page >= pageCount) {
            part.add(entryText + ": page " + str(e.page) + " lies outside the page file " +
                     pageRange);
            continue;
        }
        if (listedAt[e.page] >= 0) {
            part.add(entryText + ": page " + str(e.page) +
                     " is listed twice (also directory entry " + str(listedAt[e.page]) + ")");
            continue;
        }
        listedAt[e.page] = k;
        if (isFree[e.page]) part.add(entryText + ": page " + str(e.page) + " is also a free page");
        const unsigned char* page = pageAt(e.page);
        std::int32_t count = i32(page);

        // Only a sole entry on a page with count 0 counts as the empty index; a zero count
        // anywhere else fails the 1-to-maximum check below.
        if (count == 0 && entryCount == 1) {
            // The empty index.
            if (e.page != 2)
                part.add("empty index: its directory entry names page " + str(e.page) + ", not 2");
            if (e.firstRecord != -1)
                part.add("empty index: its directory entry names record " + str(e.firstRecord) +
                         ", not -1");
            if (layout.keyed &&
                std::any_of(e.key, e.key + kKeyPrefixSize, [](unsigned char c) { return c != 0; }))
                part.add("empty index: its directory entry has a key prefix that is not zero");
            continue;
        }
        // A count above the maximum is reported and clamped, so that only the entries the page can
        // hold are read; a count below 1 skips the page.
        if (count < 1 || count > layout.maxEntries) {
            part.add("page " + str(e.page) + " (" + entryText + "): entry count " + str(count) +
                     ", not 1 to " + str(layout.maxEntries));
            if (count < 1) continue;
            count = layout.maxEntries;
        }
        // The directory's first record must equal the page's first record number at offset 4.
        if (e.firstRecord != i32(page + 4))
            part.add(entryText + ": first record " + str(e.firstRecord) + ", but page " +
                     str(e.page) + " starts with record " + str(i32(page + 4)));
        if (layout.keyed && m_orderable[index] &&
            !samePrefix(m_schema, index, e.key, page + kPrefixArea))
            part.add(entryText + ": key prefix differs from that of the first entry of page " +
                     str(e.page));

        for (std::int32_t i = 0; i < count; ++i) {
            // Entry i's record number sits at 4 + 4i; for i = 3 that is offset 16.
            const std::int64_t r = i32(page + 4 + 4 * i);
            const std::string where =
                "page " + str(e.page) + " entry " + str(i) + ": record " + str(r);
            if (r < 0 || r >= recordCount()) {
                part.add(where + " lies outside the record file " + recordRange());
                continue;
            }
            if (!isLive(r)) {
                part.add(where + " is a free record");
                continue;
            }
            if (seenAt[r].first >= 0) {
                part.add(where + " comes twice (also page " + str(seenAt[r].first) + " entry " +
                         str(seenAt[r].second) + ")");
                continue;
            }
            seenAt[r] = {e.page, i};
            // Records of a non-orderable index are still marked seen for the missing check, but
            // their keys are not compared.
            if (!m_orderable[index]) continue;
            const unsigned char* rec = record(r);
            if (layout.keyed) {
                // Rebuilds the prefix from the record and compares it with the stored one at 1024
                // + 12i, under samePrefix's tolerances.
                buildKeyPrefix(m_schema, index, rec, prefix);
                if (!samePrefix(m_schema, index, prefix, page + kPrefixArea + kKeyPrefixSize * i))
                    part.add(where + ": the stored key prefix differs from the record's key");
            }
            if (previous) {
                // Keys must rise strictly, so equal keys are reported as well as keys out of
                // order.
                const int order = compareRecords(m_schema, index, previous, rec);
                if (order == 0)
                    part.add(where + " has the same key as record " + str(previousRecord) +
                             " before it");
                else if (order > 0)
                    part.add(where + " out of key order (after record " + str(previousRecord) +
                             ")");
            }
            previous = rec;
            previousRecord = r;
        }
    }

    std::vector<std::int64_t> stray;
    for (std::int64_t p = 2; p < pageCount; ++p)
        if (listedAt[p] < 0 && !isFree[p]) stray.push_back(p);
    if (!stray.empty())
        part.add(std::string(stray.size() == 1 ? "page " : "pages ") + listNumbers(stray) +
                 (stray.size() == 1 ? " is" : " are") +
                 " neither in the directory nor in the free page chain");
    // Each page from 2 up is either free or the page of one directory entry, and pages 0 and 1
    // make up the +2. With 10 pages of which 3 are free, 5 entries are expected.
    if (pageCount - freeCount != entryCount + 2)
        part.add(str(pageCount) + " pages - " + str(freeCount) +
                 " free pages = " + str(pageCount - freeCount) + ", but the directory has " +
                 str(entryCount) + " entries (it should be entries + 2)");

    std::vector<std::int64_t> missing;
    for (std::int64_t r = 0; r < recordCount(); ++r)
        if (isLive(r) && seenAt[r].first < 0) missing.push_back(r);
    if (!missing.empty())
        part.add(std::string(missing.size() == 1 ? "record " : "records ") + listNumbers(missing) +
                 (missing.size() == 1 ? " is" : " are") + " not in the index");
}

// Blocks are addressed by byte offset; block 0 holds the block size at 0 and the first free block
// at 4. The walk marks each block as free or used by one blob, and any block left unmarked is
// listed at the end.
void TableChecker::checkBlobs() {
    if (!m_schema.hasBlobs()) return;
    Part part(m_out, "blob file");
    const auto file = readFile(m_files.blobs);
    if (!file) {
        part.add(m_files.blobs.filename().string() + " is missing");
        return;
    }
    const auto size = std::ssize(*file);
    if (size < 8) {
        part.add("the file is " + str(size) + " bytes, shorter than its header");
        return;
    }
    const unsigned char* data = bytesOf(*file);
    const std::int64_t blockSize = i32(data);
    // A block must hold data past its 24-byte header, and at least one whole block must fit in the
    // file, or no offset can be checked.
    if (blockSize <= kBlobBlockHeader || blockSize > size) {
        part.add("block size " + str(blockSize) +
                 " is not usable: it must exceed the 24-byte block header and fit in the file");
        return;
    }
    if (size % blockSize != 0)
        part.add("size " + str(size) + " is not a whole number of " + str(blockSize) +
                 "-byte blocks");
    const std::int64_t blocks = size / blockSize;
    const std::int64_t dataBytes = blockSize - kBlobBlockHeader;
    // With 512-byte blocks and 6 blocks, 1024 is a block, while 0 (the header), 1000 and 3072 are
    // not.
    const auto isBlock = [&](std::int64_t offset) {
        return offset >= blockSize && offset % blockSize == 0 && offset / blockSize < blocks;
    };
    const auto field = [&](std::int64_t offset, int at) { return i32(data + offset + at); };
    const auto blockText = [](std::int64_t offset) { return "block at " + str(offset); };

    // Every block starts Unknown; the free chain and the blob walks mark them, and the blocks
    // still Unknown afterwards are stray.
    enum class State { Unknown, Free, Used };
    std::vector<State> state(static_cast<std::size_t>(blocks), State::Unknown);
    std::vector<std::string> usedBy(static_cast<std::size_t>(blocks));

    std::int64_t freeBlocks = 0;
    std::int64_t previousFree = 0;
    // Free blocks link on at +16. previousFree starts at 0, so the first block is never reported
    // as out of order.
    for (std::int64_t offset = i32(data + 4); offset != -1; offset = field(offset, 16)) {
        if (!isBlock(offset)) {
            part.add("free block chain: offset " + str(offset) + " is not a block of the file");
            break;
        }
        if (state[offset / blockSize] == State::Free) {
            part.add("free block chain: " + blockText(offset) + " comes twice");
            break;
        }
        if (offset < previousFree)
            part.add("free block chain: " + blockText(offset) + " follows " +
                     blockText(previousFree) + "; the chain runs in ascending order");
        state[offset / blockSize] = State::Free;
        ++freeBlocks;
        previousFree = offset;
        // A free block holds -1 in every header field except the link at +16; only the first field
        // that differs is reported.
        for (int at : {0, 4, 8, 12, 20}) {
            if (field(offset, at) != -1) {
                part.add("free " + blockText(offset) + " is not marked free (-1 at +" + str(at) +
                         ")");
                break;
            }
        }
    }
    if (freeBlocks > kMaxFreeBlobBlocks)
        part.add("the free block chain holds " + str(freeBlocks) + " blocks; more than " +
                 str(kMaxFreeBlobBlocks) + " make the table fail to open");

    const auto fieldCount = static_cast<int>(m_schema.fields.size());
    for (std::int64_t r = 0; r < recordCount(); ++r) {
        if (!isLive(r)) continue;
        for (int f = 0; f < fieldCount; ++f) {
            const FieldDescriptor& descriptor = m_schema.fields[f];
            if (!isBlobType(descriptor.type) || record(r)[f] != 1) continue;
            const std::string owner = "record " + str(r) + " " + fieldLabel(f);
            // A non-null blob field holds the byte offset of the blob's first block.
            const std::int64_t first = i32(record(r) + descriptor.offset);
            if (!isBlock(first)) {
                part.add(owner + ": blob number " + str(first) + " is not a block of the file");
                continue;
            }
            if (field(first, 12) != r)
                part.add(owner + ": the blob at " + str(first) + " belongs to record " +
                         str(field(first, 12)));
            if (field(first, 4) != -1)
                part.add(owner + ": the blob at " + str(first) +
                         " is not a first block (its previous link is " + str(field(first, 4)) +
                         ")");
            const std::int64_t total = field(first, 16);
            if (total <= 0)
                part.add(owner + ": the blob at " + str(first) + " has length " + str(total));

            // `held` adds up the used byte counts, clamped to 0..dataBytes so one bad count cannot
            // swamp the total; `before` is the offset whose back link the next block must show.
            std::int64_t held = 0;
            std::int64_t before = -1;
            for (std::int64_t offset = first;;) {
                const std::string where = owner + ": " + blockText(offset);
                State& s = state[offset / blockSize];
                // A block met a second time ends the walk; this also stops a chain that loops back
                // on itself.
                if (s == State::Used) {
                    part.add(where + " is used twice (also by " + usedBy[offset / blockSize] + ")");
                    break;
                }
                if (s == State::Free) part.add(where + " is also in the free block chain");
                s = State::Used;
                usedBy[offset / blockSize] = owner;
                if (field(offset, 4) != before)
                    part.add(where + ": previous link " + str(field(offset, 4)) + ", not " +
                             str(before));
                if (offset != first && field(offset, 12) != -1)
                    part.add(where + ": owner " + str(field(offset, 12)) +
                             " in a block that is not the first (-1 expected)");
                if (field(offset, 16) != total)
                    part.add(where + ": total length " + str(field(offset, 16)) +
                             ", the first block says " + str(total));
                if (field(offset, 20) != f)
                    part.add(where + ": field number " + str(field(offset, 20)) + ", not " +
                             str(f));
                const std::int64_t used = field(offset, 8);
                const std::int64_t next = field(offset, 0);
                // Every block but the last is full, and the last uses 1 to dataBytes bytes with
                // zeros after them. With 512-byte blocks (488 data bytes), a 1000-byte blob uses
                // 488, 488 and 24 bytes.
                if (next != -1 && used != dataBytes)
                    part.add(where + ": " + str(used) +
                             " bytes used in a block that is not the last (" + str(dataBytes) +
                             " expected)");
                if (next == -1) {
                    if (used < 1 || used > dataBytes) {
                        part.add(where + ": " + str(used) + " bytes used, not 1 to " +
                                 str(dataBytes));
                    } else {
                        const unsigned char* tail = data + offset + kBlobBlockHeader + used;
                        if (std::any_of(tail, tail + (dataBytes - used),
                                        [](unsigned char c) { return c != 0; }))
                            part.add(where + ": the bytes after the used ones are not zero");
                    }
                }
                held += std::clamp<std::int64_t>(used, 0, dataBytes);
                if (next == -1) break;
                if (!isBlock(next)) {
                    part.add(where + " links to " + str(next) +
                             ", which is not a block of the file");
                    break;
                }
                before = offset;
                offset = next;
            }
            // Compares the clamped sum of used bytes with the length in the first block.
            if (held != total)
                part.add(owner + ": the blob's blocks hold " + str(held) +
                         " bytes, its length is " + str(total));
        }
    }

    // Block 0 is the header, so the search starts at block 1; stray blocks are listed by byte
    // offset.
    std::vector<std::int64_t> stray;
    for (std::int64_t b = 1; b < blocks; ++b)
        if (state[b] == State::Unknown) stray.push_back(b * blockSize);
    if (!stray.empty())
        part.add(std::string(stray.size() == 1 ? "block at " : "blocks at ") + listNumbers(stray) +
                 (stray.size() == 1 ? " is" : " are") + " neither free nor part of a blob");
}

}  // namespace

// Returns one line per violation, labelled by table part, and an empty list when the table passes.
// A missing header file or a filesystem failure ends the check with TableCheckError instead.
std::vector<std::string> checkTable(const std::filesystem::path& headerFile) {
    std::vector<std::string> violations;
    TableChecker(headerFile, violations).run();
    return violations;
}

}  // namespace norvale::tables
