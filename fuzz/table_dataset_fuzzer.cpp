// Drives tables with blob fields through the dataset: adds, edits, deletes,
// locates, moves, ranges, filters, blob streams, reopening, emptying, on
// sound files and on damaged ones, then repairs.
//
// Oracles: on sound files every change either happens in full or fails
// cleanly, so after the run the table passes the checker and holds exactly
// the changes that succeeded (a model); on damaged files nothing may crash,
// and after the repair the table passes the checker and can be read whole.
//
// Input: one byte (bit 0: early index layout; bits 1-3: number of 6-byte
// file edits that follow: file number, little-endian offset, byte; a file
// number with bit 7 set cuts the file at the offset), then operations: an
// operation byte and its argument bytes, until the input ends.

#include "tables/errors.h"
#include "tables/table_check.h"
#include "tables/table_dataset.h"
#include "tables/table_definition.h"
#include "tables/table_repair.h"
#include "util/bytes.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace norvale::tables;

namespace {

// Small blob blocks: 40 data bytes, so notes make long chains.
std::string schemaText(bool early) {
    // The early layout writes version 2.0 with plain indexes. The other layout makes ByName
    // case-insensitive and ByScore a descending index on two fields.
    std::string text = "table \"Fuzz.mti\"\nversion " + std::string(early ? "2.0" : "4.0") +
                       "\nblocksize 64\n"
                       "field RecordID I\n"
                       "field Name S 16\n"
                       "field Notes M\n"
                       "field Picture G\n"
                       "field Score F\n"
                       "index Primary RecordID\n";
    text += early ? "index ByName Name\nindex ByScore Score\n"
                  : "index ByName Name nocase\nindex ByScore Score,Name descending\n";
    return text;
}

// One record's content apart from its RecordID. The defaulted == compares the four members in
// order, so a model comparison checks every field.
struct Row {
    std::string name;
    std::string notes;
    std::string picture;
    double score = 0;
    bool operator==(const Row&) const = default;
};
using Model = std::map<std::int64_t, Row>;

// Each byte lies in 0..250: size 3 with seed 1 gives 7, 138 and 269 % 251 = 18.
std::string bytesOf(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7) % 251);
    return s;
}

// A snapshot of a built table: the file names and their bytes at matching positions, plus the
// model of the records the table holds.
struct Pristine {
    std::vector<std::string> names;  // file names of the table
    std::vector<std::string> contents;
    Model model;
};

// Built once per process. keyed and early hold the two pristine tables, and work holds the copy
// that each run rewrites and changes.
const fs::path& scratchDirectory() {
    static const fs::path dir = [] {
        const fs::path base =
            fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path d = base / ("norvale-dataset-fuzz-" + std::to_string(getpid()));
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

// rowOf gives the same row for the same i. For i = 0, the name and notes are empty, the picture is
// bytesOf(1, 1) and the score is -14.5. For i = 7, the name is "n7", the notes are 259 bytes,
// there is no picture and the score is 91 % 29 - 14.5 = -10.5.
Row rowOf(int i) {
    Row r;
    r.name = i % 5 == 0 ? "" : (i % 2 ? "n" : "N") + std::to_string(i % 23);
    r.notes = i % 4 == 0 ? "" : bytesOf(static_cast<std::size_t>(i * 37 % 300), i);
    r.picture = i % 3 == 0 ? bytesOf(static_cast<std::size_t>(i * 11 % 90 + 1), i + 1) : "";
    r.score = (i * 13 % 29) - 14.5;
    return r;
}

// fill sets every field of the current buffer, so append or edit must come before it.
void fill(TableDataset& d, std::int64_t id, const Row& r) {
    d.setValue("RecordID", Value::integer(id));
    d.setText("Name", r.name);
    d.setBlob("Notes", r.notes);
    d.setBlob("Picture", r.picture);
    d.setValue("Score", Value::floating(r.score));
}

// The table gets 40 records with ids 0, 3, ..., 117. Then every sixth i is deleted (ids 0, 18, 36,
// 54, 72, 90, 108), which leaves 33 records with gaps between them.
Pristine makePristine(const fs::path& dir, bool early) {
    Pristine p;
    createTable(dir, parseTableDefinition(schemaText(early)), true);
    {
        TableDataset d;
        d.setTableName((dir / "Fuzz.mti").string());
        d.open();
        for (int i = 0; i < 40; ++i) {
            d.append();
            fill(d, i * 3, rowOf(i));
            d.post();
            p.model[i * 3] = rowOf(i);
        }
        for (int i = 0; i < 40; i += 6) {
            if (!d.locate("RecordID", {Value::integer(i * 3)})) std::abort();
            d.remove();
            p.model.erase(i * 3);
        }
    }
    // Names and contents are pushed in the same order, so position f pairs a file with its bytes
    // when the entry point writes the copy.
    for (const char* name : {"Fuzz.mti", "Fuzz.MTD", "Fuzz.blb", "Fuzz.ma1", "Fuzz.ma2", "Fuzz.mb1",
                             "Fuzz.mb2", "Fuzz.mc1", "Fuzz.mc2"}) {
        std::ifstream in(dir / name, std::ios::binary);
        p.names.push_back(name);
        p.contents.emplace_back(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
    }
    return p;
}

// The RecordID of the current record; -1 when it is null (damaged files).
std::int64_t idOf(const TableDataset& d) {
    const Value id = d.value("RecordID");
    return id.kind() == Value::Kind::Integer ? id.asInteger() : -1;
}

// A cursor over the fuzz bytes. Reading past the end gives 0, so an operation at the end of the
// input still gets all its argument bytes.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_at >= m_size; }
    unsigned byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::size_t at() const { return m_at; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Everything the dataset offers; `model` follows what succeeded (only
// meaningful on sound files).
void operate(TableDataset& d, Input& in, Model& model, bool sound) {
    const std::string name = d.tableName();
    // At most 200 operations run, fewer if the input ends first.
    for (int steps = 0; !in.done() && steps < 200; ++steps) {
        const unsigned op = in.byte() % 16;
        try {
            // An earlier step (a close, a read-only pass, or a failure) may have left the dataset
            // closed, so each step reopens it for writing.
            if (!d.active()) {
                d.setReadOnly(false);
                d.open();
            }
            switch (op) {
                case 0: {  // add
                    // One byte gives ids 0..255, which often match ids already stored. A post that
                    // throws is cancelled and leaves the model as it was.
                    const std::int64_t id = in.byte();
                    const Row r = rowOf(static_cast<int>(in.byte()));
                    d.append();
                    fill(d, id, r);
                    try {
                        d.post();
                        model[id] = r;
                    } catch (const DatabaseError&) {
                        d.cancel();
                    }
                    break;
                }
                // Bits 0-3 of `what` choose the fields to change, and bit 4 replaces the key with
                // what >> 5. For example, what = 53 changes Name and Picture and sets the key to
                // 1.
                case 1: {  // edit the current record, the key now and then
                    if (d.isEmpty()) break;
                    const std::int64_t old = idOf(d);
                    const unsigned what = in.byte();
                    const Row r = rowOf(static_cast<int>(in.byte()));
                    d.edit();
                    std::int64_t id = old;
                    if (what & 1) d.setText("Name", r.name);
                    if (what & 2) d.setBlob("Notes", r.notes);
                    if (what & 4) d.setBlob("Picture", r.picture);
                    if (what & 8) d.setValue("Score", Value::floating(r.score));
                    if (what & 16) {
                        id = what >> 5;
                        d.setValue("RecordID", Value::integer(id));
                    }
                    try {
                        d.post();
                        // The model follows the edit only on sound files and only for a known old
                        // id. The row is moved to the new key with just the chosen fields
                        // replaced.
                        if (sound && model.count(old)) {
                            Row row = model[old];
                            if (what & 1) row.name = r.name;
                            if (what & 2) row.notes = r.notes;
                            if (what & 4) row.picture = r.picture;
                            if (what & 8) row.score = r.score;
                            model.erase(old);
                            model[id] = row;
                        }
                    } catch (const DatabaseError&) {
                        d.cancel();
                    }
                    break;
                }
                case 2: {  // delete the current record
                    if (d.isEmpty()) break;
                    const std::int64_t id = idOf(d);
                    d.remove();
                    // The id is read before remove. If remove throws, this line is skipped and the
                    // model keeps the record.
                    model.erase(id);
                    break;
                }
                case 3:
                    d.locate("RecordID", {Value::integer(in.byte())});
                    break;
                case 4: {
                    LocateOptions options;
                    const unsigned b = in.byte();
                    options.caseInsensitive = b & 1;
                    options.partialKey = b & 2;
                    d.locate("Name", {Value::text(rowOf(static_cast<int>(b >> 2)).name)}, options);
                    break;
                }
                case 5: {
                    const unsigned b = in.byte();
                    // A value of 0 for b % 4 goes first, 1 goes last. Then b / 4 % 8 steps follow,
                    // forward when bit 2 is set and backward otherwise. For example, b = 29 goes
                    // last, then takes 7 steps forward.
                    if (b % 4 == 0) d.first();
                    if (b % 4 == 1) d.last();
                    for (unsigned k = 0; k < b / 4 % 8; ++k)
                        b & 4 ? d.next() : d.prior();
                    break;
                }
                case 6: {
                    static const char* indexes[] = {"", "ByName", "ByScore", "Primary"};
                    d.setIndexName(indexes[in.byte() % 4]);
                    break;
                }
                // When b is odd, the key b >> 1 and the notes are typed, and the model takes that
                // row only if the move to first() succeeds.
                case 7: {  // a new record left by a move: posted only when typed
                    const unsigned b = in.byte();
                    d.append();
                    if (b & 1) {
                        d.setValue("RecordID", Value::integer(b >> 1));
                        d.setBlob("Notes", bytesOf(b, b));
                    }
                    try {
                        d.first();
                        if (b & 1) model[b >> 1] = Row{"", bytesOf(b, b), "", 0};
                    } catch (const DatabaseError&) {
                        d.cancel();
                    }
                    break;
                }
                case 8: {
                    const unsigned b = in.byte();
                    // The bounds come from the same kind of value the active index holds. `to` is
                    // never below `from`.
                    const int from = static_cast<int>(b % 64);
                    const int to = from + static_cast<int>(in.byte() % 40);
                    if (d.indexName() == "ByName")
                        d.setRange({rowOf(from).name}, {rowOf(to).name});
                    else if (d.indexName() == "ByScore")
                        d.setRange({std::to_string(rowOf(from).score)}, {std::to_string(rowOf(to).score)});
                    else
                        d.setRange({std::to_string(from)}, {std::to_string(to)});
                    break;
                }
                case 9:
                    d.cancelRange();
                    break;
                case 10: {  // a blob stream appending to the notes
                    if (d.isEmpty()) break;
                    const std::int64_t id = idOf(d);
                    // Up to 255 bytes are appended. The stream's scope ends before post, and if
                    // post throws, the outer handler cancels and the model keeps the old notes.
                    const std::string more = bytesOf(in.byte(), 3);
                    d.edit();
                    {
                        BlobStream stream(d, "Notes", BlobStream::Mode::ReadWrite);
                        stream.seek(0, BlobStream::Origin::End);
                        stream.write(more.data(), more.size());
                    }
                    d.post();
                    if (sound && model.count(id)) model[id].notes += more;
                    break;
                }
                case 11: {
                    const unsigned b = in.byte();
                    d.setFilter(b & 1 ? "Score > 0" : "Name = 'n1*'");
                    d.setFiltered(b & 2);
                    break;
                }
                case 12:
                    d.close();
                    d.open();
                    break;
                case 13:
                    // Only the argument 0x5A empties the table.
                    if (in.byte() == 0x5A) {
                        d.emptyTable();
                        model.clear();
                    }
                    break;
                case 14:
                    if (!d.isEmpty()) d.blob("Notes"), d.blob("Picture");
                    break;
                // After reading every note read-only, the dataset is left closed, and the next
                // step reopens it for writing.
                case 15: {  // read-only beside nothing: what a reader sees
                    d.close();
                    d.setReadOnly(true);
                    d.open();
                    for (d.first(); !d.eof(); d.next())
                        d.blob("Notes");
                    d.close();
                    break;
                }
            }
        } catch (const DatabaseError&) {
            // A failure may leave an edit or an insert pending. Cancelling it lets the next step
            // start from a record that is no longer being changed.
            if (d.active() && (d.state() == TableDataset::State::Edit ||
                               d.state() == TableDataset::State::Insert))
                d.cancel();
        } catch (const TableEngineError&) {
            if (d.active() && (d.state() == TableDataset::State::Edit ||
                               d.state() == TableDataset::State::Insert))
                d.cancel();
        }
    }
    // The dataset ends closed, writable, unfiltered and on the index named "", so later checks
    // open it from a known state.
    d.close();
    d.setReadOnly(false);
    d.setFiltered(false);
    d.setIndexName("");
}

// A Score that is not a Float reads as 0. Records with the same id overwrite one another in the
// map.
Model readAll(const std::string& name) {
    TableDataset d;
    d.setTableName(name);
    d.setReadOnly(true);
    d.open();
    Model model;
    for (d.first(); !d.eof(); d.next())
        model[idOf(d)] = {
            d.text("Name"), d.blob("Notes"), d.blob("Picture"),
            d.value("Score").kind() == Value::Kind::Float ? d.value("Score").asDouble() : 0};
    return model;
}

// Reads every field of every record, whatever the header now declares.
void readWhole(const std::string& name) {
    TableDataset d;
    d.setTableName(name);
    d.setReadOnly(true);
    d.open();
    for (d.first(); !d.eof(); d.next()) {
        for (const DatasetField& f : d.fields()) {
            // A damaged header may give two fields one name: reach each by its own.
            const DatasetField* named = d.findField(f.name);
            // A field is read only when looking up its name returns that same field.
            if (!named || named->number != f.number) continue;
            const bool blob = f.kind == DatasetFieldKind::Blob || f.kind == DatasetFieldKind::Memo ||
                              f.kind == DatasetFieldKind::Graphic ||
                              f.kind == DatasetFieldKind::FormattedMemo;
            if (blob)
                d.blob(f.name);
            else
                d.value(f.name);
        }
    }
}

// Prints the message and each line to stderr before aborting, so the cause appears in the crash
// log.
[[noreturn]] void fail(const char* what, const std::vector<std::string>& lines) {
    std::fprintf(stderr, "%s\n", what);
    for (const std::string& line : lines)
        std::fprintf(stderr, "  %s\n", line.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Both pristine tables are built once, on the first call, and each run starts from one of
    // their snapshots.
    static const Pristine keyed = makePristine(scratchDirectory() / "keyed", false);
    static const Pristine early = makePristine(scratchDirectory() / "early", true);
    if (size < 1) return 0;
    Input in(data, size);
    const unsigned head = in.byte();
    const Pristine& source = head & 1 ? early : keyed;

    std::vector<std::string> files = source.contents;
    const unsigned edits = (head >> 1) & 7;
    for (unsigned e = 0; e < edits; ++e) {
        const unsigned which = in.byte();
        // The offset is taken modulo the file size plus 8, so it can fall up to 7 bytes past the
        // end. For example, offset 105 in a 100-byte file extends the file to 106 bytes and writes
        // the byte at 105; with bit 7 set, the same offset leaves the file at 100 bytes.
        std::uint8_t offset[4] = {static_cast<std::uint8_t>(in.byte()),
                                  static_cast<std::uint8_t>(in.byte()),
                                  static_cast<std::uint8_t>(in.byte()),
                                  static_cast<std::uint8_t>(in.byte())};
        const unsigned value = in.byte();
        // The low seven bits, taken modulo the nine files, choose the file to change.
        std::string& bytes = files[(which & 0x7F) % files.size()];
        const std::size_t at = norvale::util::getU32LE(offset) % (bytes.size() + 8);
        if (which & 0x80) {
            bytes.resize(std::min(at, bytes.size()));
        } else {
            if (at >= bytes.size()) bytes.resize(at + 1, '\0');
            bytes[at] = static_cast<char>(value);
        }
    }
    const fs::path work = scratchDirectory() / "work";
    for (std::size_t f = 0; f < files.size(); ++f) {
        std::ofstream out(work / source.names[f], std::ios::binary | std::ios::trunc);
        out.write(files[f].data(), static_cast<std::streamsize>(files[f].size()));
    }
    const std::string name = (work / "Fuzz.mti").string();
    // A run counts as sound only when the edits changed no byte. An edit that writes the byte
    // already there keeps the run sound.
    const bool sound = files == source.contents;

    Model model = source.model;
    {
        // The dataset ends with this scope, before the checker and the readers open the files.
        TableDataset d;
        d.setTableName(name);
        operate(d, in, model, sound);
    }
    if (sound) {
        // On sound files, the table must pass the checker and hold exactly the model.
        const auto violations = checkTable(name);
        if (!violations.empty()) fail("a sound table was damaged by the dataset", violations);
        if (readAll(name) != model) fail("the table does not hold what was done", {});
        return 0;
    }
    try {
        repairTable(name);
    } catch (const TableEngineError&) {
        return 0;  // a damaged header, which nothing may mend
    }
    // After a repair, the table must pass the checker and every field of every record must read
    // back.
    const auto violations = checkTable(name);
    if (!violations.empty()) fail("a repaired table is not sound", violations);
    try {
        readWhole(name);
    } catch (const DatabaseError& e) {
        fail("a repaired table cannot be read", {e.what()});
    }
    return 0;
}
