// Opens tables whose files were damaged and works with them: the engine
// answers with its result codes or its exceptions, never a crash, a hang or
// a runaway allocation.
//
// Input: one byte choosing the index layout, then 6-byte edits: file number,
// a little-endian 32-bit offset, and the byte to put there (a file number
// with bit 7 set cuts the file at the offset instead).

#include "tables/errors.h"
#include "tables/field_value.h"
#include "tables/table.h"
#include "tables/table_creation.h"
#include "util/bytes.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace norvale::tables;

namespace {

// Builds two sample tables once per process and keeps their file bytes: a keyed one at schema
// version 4.0 with 600 records and an early one at 2.0 with 60, each with a quarter of its records
// deleted. For each input, the chosen sample's bytes are copied, edited, and written to a shared
// work directory. The copy is then opened read-only, and after that read-write. Each open that
// succeeds walks every index and seeks; the read-write pass also adds and deletes a record. Only
// TableEngineError is caught.
TableSchema fuzzSchema(double version) {
    TableSchema s;
    const struct {
        const char* name;
        FieldType type;
        int size;
    } fields[] = {{"RecordID", FieldType::AutoInc, 4},
                  {"Name", FieldType::String, 20},
                  {"Score", FieldType::Float, 8},
                  {"Flag", FieldType::Boolean, 2}};
    // Fields are packed one after another from offset 4, giving Name 8, Score 28 and Flag 36. They
    // end at 38, so the record length rounds up to the next multiple of 4, which is 40.
    int offset = 4;
    for (const auto& f : fields) {
        FieldDescriptor d;
        d.name = f.name;
        d.type = f.type;
        d.size = f.size;
        d.offset = offset;
        offset += f.size;
        s.fields.push_back(d);
    }
    s.recordLength = (offset + 3) / 4 * 4;
    s.version = version;
    IndexDescriptor primary, byName, byScore;
    primary.name = "Primary";
    primary.keyFields = {0};
    byName.name = "ByName";
    byName.keyFields = {1};
    byName.options = kCaseInsensitiveIndex;
    byScore.name = "ByScore";
    byScore.keyFields = {2, 3};
    byScore.options = kDescendingIndex;
    s.indexes = {primary, byName, byScore};
    // Serializing the schema and parsing it back gives the table a schema in the same form that
    // reading its header yields.
    return parseTableHeader(serializeTableHeader(s));
}

struct Pristine {
    fs::path name;
    std::vector<fs::path> files;
    std::vector<std::string> contents;
};

Pristine makePristine(const fs::path& dir, double version, int records) {
    Pristine p;
    p.name = dir / "Fuzz.mti";
    createEmptyTable(fuzzSchema(version), p.name);
    {
        // The Table lives in this block so it is gone before its files are read back below.
        Table t;
        if (t.open(p.name, OpenMode::ReadWrite) != 0) std::abort();
        for (int i = 0; i < records; ++i) {
            t.clearRecord();
            // 7919 and 1000 share no factor, so the 600 names are distinct. Scores repeat (17
            // values, -8.5 to 7.5), so ByScore gets equal keys told apart only by Flag.
            setString(t.schema(), t.record(), 1, "name" + std::to_string(i * 7919 % 1000));
            setFloat(t.schema(), t.record(), 2, (i * 31 % 17) - 8.5);
            setBoolean(t.schema(), t.record(), 3, i % 2 == 0);
            t.addRecord();
        }
        for (int i = 0; i < records / 4; ++i) {
            if (t.first()) t.deleteRecord();  // leave free records behind
        }
    }
    // The order is header, records, then one page/directory pair per index: eight files for three
    // indexes. An edit's file number picks from this list.
    const TableFiles files = tableFiles(p.name, 3);
    p.files = {files.header, files.records};
    for (std::size_t j = 0; j < files.indexPages.size(); ++j) {
        p.files.push_back(files.indexPages[j]);
        p.files.push_back(files.indexDirectories[j]);
    }
    for (const fs::path& f : p.files) {
        std::ifstream in(f, std::ios::binary);
        p.contents.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return p;
}

const fs::path& scratchDirectory() {
    static const fs::path dir = [] {
        // /dev/shm is used when it exists, which keeps the many small writes per input in memory.
        // The process id keeps concurrent runs apart.
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path d = base / ("norvale-table-fuzz-" + std::to_string(getpid()));
        fs::create_directories(d / "keyed");
        fs::create_directories(d / "early");
        fs::create_directories(d / "work");
        return d;
    }();
    // Each run has its own directory: it goes when the run ends (registered
    // after `dir` exists, so it runs before `dir` is destroyed).
    static const bool removedAtExit = std::atexit([] {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }) == 0;
    (void)removedAtExit;
    return dir;
}

// Walks every index with a bound, so a damaged chain cannot loop.
void exercise(Table& t) {
    for (int k = 0; k < t.indexCount(); ++k) {
        t.selectIndex(k);
        // entryCount comes from the possibly damaged index itself; the bound only stops a looping
        // chain, and walks end early on any false.
        const std::int64_t bound = t.index(k).entryCount() + 2;
        std::int64_t steps = 0;
        for (bool ok = t.first(); ok && steps < bound; ok = t.next()) ++steps;
        steps = 0;
        for (bool ok = t.last(); ok && steps < bound; ok = t.prior()) ++steps;
        // The seek key is a zeroed record buffer with only the Name field set.
        std::vector<unsigned char> key(static_cast<std::size_t>(t.schema().recordLength), 0);
        setString(t.schema(), key.data(), 1, "name5");
        bool exact = false;
        t.seek(key.data(), exact);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Function-local statics: the samples are built on the first input and reused for every later
    // one.
    static const Pristine keyed = makePristine(scratchDirectory() / "keyed", 4.0, 600);
    static const Pristine early = makePristine(scratchDirectory() / "early", 2.0, 60);
    if (size < 1) return 0;
    const Pristine& source = (data[0] & 1) ? early : keyed;

    // Lay the damaged copy out in the work directory.
    const fs::path work = scratchDirectory() / "work";
    std::vector<std::string> files = source.contents;
    // Edits start after the layout byte; a trailing run shorter than 6 bytes is ignored.
    for (std::size_t i = 1; i + 6 <= size; i += 6) {
        const std::size_t file = (data[i] & 0x7F) % files.size();
        const std::uint32_t at = norvale::util::getU32LE(data + i + 1);
        std::string& bytes = files[file];
        // Offsets range up to 7 past the end, so edits can also grow a file. For a 100-byte file
        // and at = 1000, 1000 % 108 = 64. An empty file always uses offset 0.
        const std::size_t offset = bytes.empty() ? 0 : at % (bytes.size() + 8);
        if (data[i] & 0x80) {
            // A cut at or past the end leaves the file as it is.
            bytes.resize(std::min(offset, bytes.size()));
        } else {
            // Writing past the end first pads the gap with zero bytes.
            if (offset >= bytes.size()) bytes.resize(offset + 1, '\0');
            bytes[offset] = static_cast<char>(data[i + 5]);
        }
    }
    for (std::size_t f = 0; f < files.size(); ++f) {
        // The work directory is shared by every input, so each file is truncated and rewritten in
        // full.
        std::ofstream out(work / source.files[f].filename(), std::ios::binary | std::ios::trunc);
        out.write(files[f].data(), static_cast<std::streamsize>(files[f].size()));
    }
    const fs::path name = work / source.name.filename();

    for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
        Table t;
        try {
            // A nonzero result is a refused open; the next mode is still tried.
            if (t.open(name, mode) != 0) continue;
            exercise(t);
            // Adding and then deleting a record makes the engine write into the damaged files; the
            // second walk then reads what it wrote.
            if (mode == OpenMode::ReadWrite) {
                t.clearRecord();
                setString(t.schema(), t.record(), 1, "added");
                t.addRecord();
                if (t.first()) t.deleteRecord();
                exercise(t);
            }
        } catch (const TableEngineError&) {
        }
    }
    return 0;
}
