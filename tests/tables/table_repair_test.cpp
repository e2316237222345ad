/*
 * Checks that repairTable rebuilds a damaged table from its record file, reports each change it
 * made, and refuses damage it cannot mend without writing to any file. The TableRepair fixture
 * creates a table from kSchema, adds 30 records with notes one to four blob blocks long, deletes
 * eight of them and closes the table. It then records where each RecordID lies and which record
 * places are free. Each damage case uses those places to overwrite bytes of the closed files
 * directly and adjusts the expected Model to what the repair can recover. The repaired table, read
 * through both indexes, is then compared against that Model.
 */
#include "tables/table_repair.h"

#include "tables/errors.h"
#include "tables/table.h"
#include "tables/table_check.h"
#include "tables/table_dataset.h"
#include "tables/table_definition.h"
#include "util/bytes.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace norvale::tables {
namespace {

namespace fs = std::filesystem;

// Tests reach fields by position in schema.fields, so the order here matters: 0 is RecordID, 1 is
// Name and 2 is Notes, whose stored value leads into the blob file.
constexpr const char* kSchema = R"(
table "Notes.mti"
version 4.0
blocksize 512
field RecordID A
field Name S 31
field Notes M
index Primary RecordID
index ByName Name nocase
)";

// The part of a record a test compares; the defaulted == lets whole Models be checked with
// EXPECT_EQ.
struct Row {
    std::string name;
    std::string notes;
    friend bool operator==(const Row&, const Row&) = default;
};
using Model = std::map<std::int64_t, Row>;  // by RecordID

// The table as the dataset shows it, walked in the order of `index`.
Model readTable(const std::string& name, const std::string& index) {
    // The Model is keyed by RecordID whichever index is walked, so reading by ByName and by the
    // default index must give the same map. A record an index misses shows up as a missing entry;
    // the order of the walk itself is not compared.
    TableDataset d;
    d.setTableName(name);
    d.setReadOnly(true);
    d.setIndexName(index);
    d.open();
    Model model;
    for (d.first(); !d.eof(); d.next())
        model[d.value("RecordID").asInteger()] = {d.text("Name"), d.blob("Notes")};
    return model;
}

// Gives record i a reproducible text whose length is picked by i % 3: i = 4 gives 700 bytes, i = 5
// gives 1800 and i = 6 gives 30. The prefix is at most 12 characters, so every text is padded to
// exactly its size.
std::string notesOf(int i) {
    // One, two and four blocks of 488 data bytes.
    const std::size_t sizes[] = {30, 700, 1800};
    std::string notes = "notes of " + std::to_string(i) + ":";
    // Each added letter depends on the current length and on i, so texts of equal length still
    // differ between records, and a blob read from the wrong chain would not match.
    while (notes.size() < sizes[i % 3])
        notes += static_cast<char>('a' + (notes.size() * 7 + i) % 26);
    return notes;
}

// A table of 30 records with notes, 8 of them deleted again, closed.
struct Fixture {
    fs::path dir;
    std::string name;
    Model model;
    TableSchema schema;
    // Filled by learnPlaces from the closed table. Ids deleted in SetUp are absent, so
    // recordOffset throws for them through map::at.
    std::map<std::int64_t, std::int32_t> recordOf;  // RecordID -> record number
    // Record places the table lists as free, in the order freeRecords gives them; the first damage
    // points an index entry at free[0].
    std::vector<std::int32_t> free;                 // free record numbers

    // Every table file shares the stem Notes and differs only in extension, e.g. ".blb" gives
    // dir/Notes.blb.
    fs::path file(const char* extension) const {
        fs::path p = dir / "Notes.mti";
        p.replace_extension(extension);
        return p;
    }
    // Byte position of id's record in the .MTD file: record number times record length, e.g.
    // record 5 with a 60-byte record starts at byte 300.
    std::int64_t recordOffset(std::int64_t id) const {
        return static_cast<std::int64_t>(recordOf.at(id)) * schema.recordLength;
    }
    // Reads the Notes value of id's record straight from the record file; the damages use it as
    // the byte position of the blob's first block in the .blb file.
    std::int32_t blobOf(std::int64_t id) const {
        return readI32(file(".MTD"), recordOffset(id) + schema.fields[2].offset);
    }
    // Reads a little-endian 32-bit value. The buffer starts zeroed, so a short read at the end of
    // the file yields zero bytes rather than stale ones.
    static std::int32_t readI32(const fs::path& path, std::int64_t at) {
        std::ifstream in(path, std::ios::binary);
        in.seekg(at);
        unsigned char bytes[4] = {};
        in.read(reinterpret_cast<char*>(bytes), 4);
        return util::getI32LE(bytes);
    }
    // Opening with both in and out keeps the file's length and its other bytes; an out-only
    // fstream would truncate the file first.
    static void writeBytes(const fs::path& path, std::int64_t at, const std::string& bytes) {
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(at);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static void writeI32(const fs::path& path, std::int64_t at, std::int32_t value) {
        std::string bytes(4, '\0');
        util::putU32LE(reinterpret_cast<unsigned char*>(bytes.data()),
                       static_cast<std::uint32_t>(value));
        writeBytes(path, at, bytes);
    }
};

class TableRepair : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in pattern in place and returns it, giving each test its own
    // directory.
    void SetUp() override {
        char pattern[] = "/tmp/norvale-repair-XXXXXX";
        m_f.dir = mkdtemp(pattern);
        createTable(m_f.dir, parseTableDefinition(kSchema), false);
        m_f.name = (m_f.dir / "Notes.mti").string();
        TableDataset d;
        d.setTableName(m_f.name);
        d.open();
        // The model keeps the RecordID the dataset assigned on post, so no test assumes how ids
        // are numbered.
        for (int i = 0; i < 30; ++i) {
            d.append();
            d.setText("Name", "name " + std::to_string(i % 7) + "-" + std::to_string(i));
            d.setBlob("Notes", notesOf(i));
            d.post();
            m_f.model[d.value("RecordID").asInteger()] = {d.text("Name"), notesOf(i)};
        }
        // These ids must exist after the 30 appends. Deleting them leaves free record places and
        // freed blobs between live records.
        for (std::int64_t id : {3, 8, 11, 12, 19, 20, 21, 27}) {
            ASSERT_TRUE(d.locate("RecordID", {Value::integer(id)}));
            d.remove();
            m_f.model.erase(id);
        }
        // The dataset is closed before learnPlaces and before any test, because the damages edit
        // the files of a closed table.
        d.close();
        learnPlaces();
    }
    void TearDown() override { fs::remove_all(m_f.dir); }

    // Walks the table in its default order and reads RecordID from the raw record bytes at field
    // 0's offset, mapping each id to the record number it currently lies at.
    void learnPlaces() {
        Table t;
        ASSERT_EQ(t.open(m_f.name, OpenMode::ReadOnly), 0);
        m_f.schema = t.schema();
        m_f.recordOf.clear();
        for (bool ok = t.first(); ok; ok = t.next())
            m_f.recordOf[util::getI32LE(t.record() + t.schema().fields[0].offset)] =
                t.currentRecordNumber();
        m_f.free = t.freeRecords();
    }

    Fixture m_f;
};

// Matches by substring, so a Damage can name just the telling part of a report line, such as "free
// record chain".
bool mentions(const RepairReport& report, const std::string& wanted) {
    for (const std::string& line : report.changes)
        if (line.find(wanted) != std::string::npos) return true;
    return false;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// 22 is the 30 added less the 8 deleted. A sound table must come out of a repair with no reported
// change at all.
TEST_F(TableRepair, SoundTableIsLeftAsItIs) {
    const RepairReport report = repairTable(m_f.name);
    EXPECT_EQ(report.changes, std::vector<std::string>{});
    EXPECT_EQ(report.records, 22);
    EXPECT_EQ(report.indexes, 2);
    EXPECT_EQ(checkTable(m_f.name), std::vector<std::string>{});
    EXPECT_EQ(readTable(m_f.name, ""), m_f.model);
}

struct Damage {
    const char* what;
    // Damages the closed table and changes the model to what the repair
    // can give back.
    std::function<void(Fixture&)> apply;
    const char* said;  // in the repair's report
};

// Each damage is applied to a fresh copy of the same closed table. The repaired table must pass
// checkTable, hold exactly the adjusted Model through both indexes, open without a repair of its
// own, take an add and a remove, and leave nothing for a second repair.
TEST_F(TableRepair, RebuildsFromTheRecordsAndSaysWhatItChanged) {
    const std::vector<Damage> damages = {
        {"an index entry names a free record",
         [](Fixture& f) { f.writeI32(f.file(".ma1"), 2 * 4096 + 4, f.free[0]); },
         "index 0 (Primary): it did not match the records"},
        {"a key prefix is wrong",
         [](Fixture& f) { f.writeBytes(f.file(".mb1"), 2 * 4096 + 1024 + 12 * 3, "zz"); },
         "index 1 (ByName): it did not match the records"},
        {"the secondary directory is missing",
         [](Fixture& f) { fs::remove(f.file(".mb2")); },
         "index 1 (ByName): its files were missing"},
        {"the primary page file is cut short",
         [](Fixture& f) { fs::resize_file(f.file(".ma1"), 5000); },
         "index 0 (Primary): its files could not be read"},
        {"the free record chain names a live record",
         [](Fixture& f) { f.writeI32(f.file(".ma1"), 4096 + 4, f.recordOf.begin()->second); },
         "free record chain"},
        {"the AutoInc counter is behind",
         [](Fixture& f) { f.writeI32(f.file(".ma1"), 4096 + 8, 5); },
         "next RecordID value raised from 5 to 30"},
        {"a blob chain runs out of the file",
         [](Fixture& f) {
             // The first 4 bytes of a blob block name the next block, so this sends the chain of
             // record 4 (700 bytes, two blocks) to a position far past the end of the file.
             f.writeI32(f.file(".blb"), f.blobOf(4), 1 << 30);  // 4: two blocks
             // Notes that cannot be followed to their end are lost, so the expected notes become
             // empty while the record itself stays.
             f.model[4].notes.clear();
         },
         "record 4: field Notes: its blob is damaged"},
        {"a blob chain runs into another blob's block",
         [](Fixture& f) {
             // Position of record 7's second block, read from the link in its first block.
             const std::int32_t second = Fixture::readI32(f.file(".blb"), f.blobOf(7));
             // Record 5's first block now links into that block, which record 7's chain still
             // holds.
             f.writeI32(f.file(".blb"), f.blobOf(5), second);
             // Only 5 loses its notes; record 7's chain is left whole and its notes stay in the
             // model.
             f.model[5].notes.clear();
         },
         "record 5: field Notes: its blob is damaged"},
        {"two records name one blob",
         [](Fixture& f) {
             // The blob's owner keeps it, wherever the records lie.
             f.writeI32(f.file(".MTD"), f.recordOffset(25) + f.schema.fields[2].offset,
                        f.blobOf(28));
             // Record 28 owns the blob, so 25 loses its notes and 28 keeps its own; 25's old
             // blocks are left with no record naming them.
             f.model[25].notes.clear();
         },
         "record 25: field Notes: its blob is damaged (block"},
        {"a memo's last block holds bytes after its contents",
         [](Fixture& f) {
             // 4's notes take 700 bytes: 212 of them in the second block.
             const std::int32_t second = Fixture::readI32(f.file(".blb"), f.blobOf(4));
             // With 512-byte blocks of 488 data bytes, each block has 24 bytes before its data.
             // The 212 bytes of 4's second block therefore end at second + 236, and the byte set
             // here lies 5 past that end. The repair clears it and keeps the notes.
             f.writeBytes(f.file(".blb"), second + 24 + 212 + 5, "x");
         },
         "record 4: field Notes: its last block held bytes after its contents; they were cleared"},
        {"a blob names another owner",
         [](Fixture& f) { f.writeI32(f.file(".blb"), f.blobOf(9) + 12, 999); },
         "its blob named record 999 as its owner; corrected"},
        {"a record lost its blob number",
         [](Fixture& f) {
             // Byte 2 is the presence byte of Notes, as byte 1 is Name's below. Zeroing it and the
             // blob number leaves record 10 naming no blob, so its old blocks are orphaned.
             f.writeBytes(f.file(".MTD"), f.recordOffset(10) + 2, std::string(1, '\0'));
             f.writeI32(f.file(".MTD"), f.recordOffset(10) + f.schema.fields[2].offset, 0);
             f.model[10].notes.clear();
         },
         "blocks that no record named were freed"},
        {"two records share a primary key",
         [](Fixture& f) {
             // Record 14's RecordID becomes 13, which record 13 already holds. The repair keeps
             // one of them, and the model expects 14 to be the one dropped.
             f.writeI32(f.file(".MTD"), f.recordOffset(14) + f.schema.fields[0].offset, 13);
             f.model.erase(14);
         },
         "its primary key (13) is that of record"},
        {"a presence byte is 7",
         [](Fixture& f) {
             // The repair answers a presence byte of 7 by making record 16's Name null, which the
             // dataset reads back as an empty name.
             f.writeBytes(f.file(".MTD"), f.recordOffset(16) + 1, std::string(1, '\7'));
             f.model[16].name.clear();
         },
         "field Name: its presence byte was 7; the field was made null"},
        {"a text has no ending zero byte",
         [](Fixture& f) {
             // Name has 31 bytes. Filling all of them with 'q' leaves no room for the ending zero
             // byte, so the repair keeps the first 30 characters.
             const int offset = f.schema.fields[1].offset;
             f.writeBytes(f.file(".MTD"), f.recordOffset(17) + offset, std::string(31, 'q'));
             f.model[17].name = std::string(30, 'q');
         },
         "its text had no ending zero byte; cut to 30 characters"},
        {"the record file ends in a partial record",
         [](Fixture& f) {
             // Four bytes are fewer than one record, so the file length is no longer a whole
             // number of records, and the repair cuts them off.
             std::ofstream(f.file(".MTD"), std::ios::binary | std::ios::app) << "tail";
         },
         "bytes of a partial record at its end were cut off"},
        {"the blob file's block size is gone",
         [](Fixture& f) {
             // The blob file's first 4 bytes hold its block size. With it zeroed no blob can be
             // read, so every record's notes are expected empty.
             f.writeI32(f.file(".blb"), 0, 0);
             for (auto& [id, row] : f.model)
                 row.notes.clear();
         },
         "blob file: its block size 0 is damaged"},
    };
    // A copy of the undamaged directory, restored before each damage so the cases do not pile up
    // on one another.
    const std::string pristine = m_f.dir.string() + ".pristine";
    fs::copy(m_f.dir, pristine);
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        fs::remove_all(m_f.dir);
        fs::copy(pristine, m_f.dir);
        // A copy, so a damage's changes to the model apply to this case alone, while m_f stays as
        // SetUp learned it.
        Fixture f = m_f;
        damage.apply(f);

        const RepairReport report = repairTable(f.name);
        EXPECT_TRUE(mentions(report, damage.said)) << joined(report.changes);
        EXPECT_EQ(checkTable(f.name), std::vector<std::string>{});
        EXPECT_EQ(report.records, static_cast<std::int64_t>(f.model.size()));
        EXPECT_EQ(readTable(f.name, ""), f.model);
        EXPECT_EQ(readTable(f.name, "ByName"), f.model);

        // The repaired table opens without a repair of its own and takes work.
        Table t;
        ASSERT_EQ(t.open(f.name, OpenMode::ReadWrite), 0);
        EXPECT_FALSE(t.repairedAtOpen());
        t.close();
        TableDataset d;
        d.setTableName(f.name);
        d.open();
        // Adds a record with a four-block blob (notesOf(2) is 1800 bytes), then removes the lowest
        // RecordID. This exercises the free record and free block lists the repair rebuilt.
        d.append();
        d.setText("Name", "added");
        d.setBlob("Notes", notesOf(2));
        d.post();
        ASSERT_TRUE(d.locate("RecordID", {Value::integer(f.model.begin()->first)}));
        d.remove();
        d.close();
        EXPECT_EQ(checkTable(f.name), std::vector<std::string>{});
        // And a second repair finds nothing more to mend.
        EXPECT_EQ(repairTable(f.name).changes, std::vector<std::string>{});
    }
    fs::remove_all(pristine);
}

// Frees every live record below RecordID 14, which is 10 of them beside the 8 already free. The 18
// free places then lie mostly at the start, and the 12 live records after them must move down.
TEST_F(TableRepair, CompactsFreeRecordsAndKeepsTheBlobsOfMovedRecords) {
    {
        // Scoped so the dataset is gone before repairTable, which refuses to run beside a writer,
        // as the last test shows.
        TableDataset d;
        d.setTableName(m_f.name);
        d.open();
        // Free places at the start, live records at the end: these move.
        for (std::int64_t id = 0; id < 14; ++id) {
            if (!m_f.model.count(id)) continue;
            ASSERT_TRUE(d.locate("RecordID", {Value::integer(id)}));
            d.remove();
            m_f.model.erase(id);
        }
    }
    const RepairReport report = repairTable(m_f.name);
    EXPECT_EQ(report.changes, std::vector<std::string>{});  // owners of moved blobs follow silently
    ASSERT_FALSE(report.compacted.empty());
    // Of the 30 places 18 are free. The repair keeps 10 free places, 22 in all, and moves 7 live
    // records down into free places to empty the end of the file.
    EXPECT_EQ(report.compacted[0], "record file: 18 free records; compacted to 10, 7 records moved down");
    EXPECT_EQ(checkTable(m_f.name), std::vector<std::string>{});
    EXPECT_EQ(readTable(m_f.name, ""), m_f.model);
    // The record file holds exactly the 12 live records and the 10 free places left.
    EXPECT_EQ(fs::file_size(m_f.file(".MTD")),
              (m_f.model.size() + 10) * static_cast<std::size_t>(m_f.schema.recordLength));
}

// A byte snapshot of every file in dir, by file name, to show that a refused repair wrote nothing.
std::map<std::string, std::string> filesOf(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Each case damages the table so badly that repairTable throws. The message must match exactly and
// every file must be byte for byte as before; undo then restores the table for the next case.
TEST_F(TableRepair, WhatCannotBeRepairedIsRefusedWithItsReasonAndLeftAlone) {
    const struct {
        const char* what;
        std::function<void()> apply;
        std::function<void()> undo;
        std::string said;
    } cases[] = {
        {"a record file that is missing",
         [&] { fs::rename(m_f.file(".MTD"), m_f.dir / "away"); },
         [&] { fs::rename(m_f.dir / "away", m_f.file(".MTD")); },
         "The record file " + m_f.file(".MTD").string() +
             " is missing: there is nothing to repair from"},
        {"a header with a memo field of size 1",
         [&] { Fixture::writeI32(m_f.name, 520 * 3 + 320, 1); },
         [&] { Fixture::writeI32(m_f.name, 520 * 3 + 320, 4); },
         "Table header is damaged: field 2 of type M has size 1, not 4"},
        {"a missing header", [&] { fs::rename(m_f.name, m_f.dir / "away"); },
         [&] { fs::rename(m_f.dir / "away", m_f.name); }, "File not found: " + m_f.name},
    };
    for (const auto& c : cases) {
        c.apply();
        // Taken after the damage, so only writes by the repair itself can make the snapshot
        // differ.
        const auto before = filesOf(m_f.dir);
        try {
            repairTable(m_f.name);
            ADD_FAILURE() << c.what << ": repaired";
        } catch (const TableError& e) {
            EXPECT_EQ(std::string(e.what()), c.said) << c.what;
        }
        EXPECT_EQ(filesOf(m_f.dir), before) << c.what;
        c.undo();
    }

    // Beside a writer: the writer keeps the table to itself.
    TableDataset writer;
    writer.setTableName(m_f.name);
    writer.open();
    try {
        repairTable(m_f.name);
        FAIL() << "repaired beside a writer";
    } catch (const TableError& e) {
        EXPECT_EQ(std::string(e.what()), m_f.name + " cannot be opened for exclusive use.");
    }
}

}  // namespace
}  // namespace norvale::tables
