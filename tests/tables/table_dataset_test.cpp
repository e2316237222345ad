/*
 * Exercises TableDataset, a cursor over a table on disk, through opening and its failures, moves
 * in index order, edit and post with field rules, locate and lookup, ranges and master links,
 * bookmarks, filters, and memo blobs under damage and a full disk. The fixture makes a fresh
 * People table in its own temporary directory for each test and opens it only when a test fills
 * it. TearDown closes the dataset and then requires checkTable to report no fault, so every test
 * must leave the files consistent. Tests that need a second process, or a file size limit, fork a
 * child that reports through its exit code.
 */
#include "tables/table_dataset.h"
#include "tables/table_check.h"
#include "tables/table_definition.h"
#include "tables/table_repair.h"
#include "util/bytes.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace norvale::tables {
namespace {

namespace fs = std::filesystem;

// RecordID is of type A, which reads back as AutoInc and numbers posted records from 0. Age
// accepts 0 to 150, so 200 is refused. Country starts as "USA" on each new record. ByName compares
// case-sensitively, so "smith" sorts after "Smith", while ByAge runs from oldest to youngest.
constexpr const char* kPeopleSchema = R"(
table "People.mti"
version 4.0
field RecordID A
field LastName S 31 required
field FirstName S 31
field City S 31
field Age I min="0" max="150"
field Country S 20 default="USA"
index Primary RecordID
index ByName LastName,FirstName
index ByNameNoCase LastName nocase
index ByAge Age descending
)";

class TableDatasetTest : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX of the array in place. The false passed to createTable means an
    // existing table is not overwritten. The records go to People.MTD beside the People.mti
    // header.
    void SetUp() override {
        char pattern[] = "/tmp/norvale-dataset-XXXXXX";
        m_dir = mkdtemp(pattern);
        createTable(m_dir, parseTableDefinition(kPeopleSchema), false);
        m_name = (m_dir / "People.mti").string();
    }
    // The close comes before the check, so checkTable reads what the close wrote. The directory is
    // removed only afterwards.
    void TearDown() override {
        m_data.close();
        if (!m_skipCheck) {
            EXPECT_EQ(checkTable(m_name), std::vector<std::string>{});
        }
        fs::remove_all(m_dir);
    }

    // RecordID is never set, so each posted tuple takes the next counter value, starting at 0. The
    // cursor ends on the first record in the current index.
    void openWith(
        std::initializer_list<std::tuple<const char*, const char*, const char*, int>> people) {
        m_data.setTableName(m_name);
        m_data.open();
        for (const auto& [last, first, city, age] : people) {
            m_data.append();
            m_data.setText("LastName", last);
            m_data.setText("FirstName", first);
            m_data.setText("City", city);
            m_data.setValue("Age", Value::integer(age));
            m_data.post();
        }
        m_data.first();
    }

    // The walk leaves the cursor at eof, so callers that need a position must move again.
    std::vector<std::string> walk(const char* field) {
        std::vector<std::string> out;
        for (m_data.first(); !m_data.eof(); m_data.next())
            out.push_back(m_data.text(field));
        return out;
    }

    // Anna through Eve get RecordIDs 0 to 4 in this order. The two spellings of Smith and Boston
    // feed the case-sensitivity tests.
    void fivePeople() {
        openWith({{"Smith", "Anna", "Boston", 40},
                  {"Jones", "Ben", "Austin", 31},
                  {"smith", "Carl", "Bossier", 22},
                  {"Adams", "Dora", "boston", 58},
                  {"Smith", "Eve", "Denver", 35}});
    }

    fs::path m_dir;
    std::string m_name;
    TableDataset m_data;
    // When true, TearDown skips the consistency check.
    bool m_skipCheck = false;
};

// Each failure has its own type. A missing header is a DatabaseError, and a missing records file
// is a TableDamagedError that suggests a rebuild. An unknown index is a plain DatabaseError,
// because a rebuild cannot fix a wrong name.
TEST_F(TableDatasetTest, OpenFailures) {
    TableDataset d;
    d.setTableName((m_dir / "Missing.mti").string());
    try {
        d.open();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(std::string(e.what()), "File not found: " + (m_dir / "Missing.mti").string());
    }
    // Only the records file is moved away, so the header still opens and the damage shows at the
    // records.
    fs::rename(m_dir / "People.MTD", m_dir / "moved");
    d.setTableName(m_name);
    try {
        d.open();
        FAIL();
    } catch (const TableDamagedError& e) {
        EXPECT_EQ(std::string(e.what()), m_name +
                                             " cannot be opened for exclusive use.  The table may "
                                             "be corrupted. Suggest rebuild");
    }
    // The records file is put back, so that only the index name is wrong for the third open.
    fs::rename(m_dir / "moved", m_dir / "People.MTD");
    d.setIndexName("NoSuchIndex");
    try {
        d.open();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), "NoSuchIndex is not a valid index name");
        EXPECT_EQ(dynamic_cast<const TableDamagedError*>(&e), nullptr);  // no repair helps
    }
}

// The parent's m_data holds the table open for writing while a forked child tries to open it. Exit
// 1 means it opened, 5 means it reported damage, and 2 means the wrong message. Exit 3 means a
// read-only dataset emptied the table, and 4 means the wrong refusal. Exit 0 means every step
// behaved.
TEST_F(TableDatasetTest, SecondWriterElsewhereIsRefusedAndAReaderCannotEmpty) {
    fivePeople();
    const pid_t child = fork();
    if (child == 0) {
        TableDataset other;
        other.setTableName(m_name);
        try {
            other.open();
            _exit(1);
        } catch (const TableDamagedError&) {
            _exit(5);  // a writer elsewhere is no damage
        } catch (const DatabaseError& e) {
            // The message matches the damaged-file one in OpenFailures, minus the rebuild
            // suggestion.
            if (std::string(e.what()) != m_name + " cannot be opened for exclusive use.") _exit(2);
        }
        other.setReadOnly(true);
        other.open();
        try {
            other.emptyTable();
            _exit(3);
        } catch (const DatabaseError& e) {
            _exit(std::string(e.what()) == "Unable to empty a table in ReadOnly mode" ? 0 : 4);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// recNo counts from 1 in the current index order. Moving past either end leaves recNo on the end
// record and sets eof or bof. moveBy returns the distance actually moved: from record 1 of 5, a
// request for 10 stops on the last record and returns 4.
TEST_F(TableDatasetTest, CursorWalksInIndexOrder) {
    fivePeople();
    EXPECT_EQ(m_data.recNo(), 1);
    EXPECT_EQ(m_data.recordCount(), 5);
    EXPECT_EQ(walk("FirstName"), (std::vector<std::string>{"Anna", "Ben", "Carl", "Dora", "Eve"}));
    m_data.first();
    m_data.setRecNo(4);
    EXPECT_EQ(m_data.text("FirstName"), "Dora");
    m_data.last();
    m_data.next();
    EXPECT_EQ(m_data.recNo(), 5);
    EXPECT_TRUE(m_data.eof());
    m_data.first();
    m_data.prior();
    EXPECT_TRUE(m_data.bof());
    EXPECT_EQ(m_data.recNo(), 1);
    EXPECT_EQ(m_data.moveBy(10), 4);

    // Switching the index puts the cursor back on the first record. ByName yields Adams, Jones,
    // Smith/Anna, Smith/Eve, smith/Carl, because the lowercase spelling sorts after every
    // capitalised name.
    m_data.setIndexName("ByName");
    EXPECT_EQ(m_data.recNo(), 1);
    EXPECT_EQ(walk("FirstName"), (std::vector<std::string>{"Dora", "Ben", "Anna", "Eve", "Carl"}));
    m_data.setIndexName("ByAge");  // descending
    EXPECT_EQ(walk("Age"), (std::vector<std::string>{"58", "40", "35", "31", "22"}));
}

// Writes outside an edit are refused. Range and AutoInc violations are refused at setValue, before
// any post. A missing required field is reported only at post.
TEST_F(TableDatasetTest, EditingRules) {
    fivePeople();
    EXPECT_THROW(m_data.setText("City", "Paris"), DatabaseError);  // not editing
    m_data.edit();
    // Setting an empty text stores null, as isNull then shows.
    m_data.setText("FirstName", "");
    m_data.post();
    EXPECT_TRUE(m_data.isNull("FirstName"));

    m_data.append();
    EXPECT_EQ(m_data.text("Country"), "USA");  // default
    try {
        m_data.post();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), "Field 'LastName' must have a value");
    }
    EXPECT_THROW(m_data.setValue("Age", Value::integer(200)), DatabaseError);
    EXPECT_THROW(m_data.setValue("RecordID", Value::integer(7)), DatabaseError);
    m_data.setText("LastName", "Young");
    m_data.post();
    // The appended record takes 5, the next counter value after RecordIDs 0 to 4.
    EXPECT_EQ(m_data.value("RecordID"), Value::integer(5));
    EXPECT_EQ(m_data.recordCount(), 6);

    m_data.edit();
    m_data.setText("City", "Paris");
    // cancel drops the typed City. The record keeps the posted state, in which City was never set
    // and so reads as empty.
    m_data.cancel();
    EXPECT_EQ(m_data.text("City"), "");
    EXPECT_EQ(m_data.text("LastName"), "Young");
}

TEST_F(TableDatasetTest, ImplicitEndsCancelANewRecordNothingWasWrittenTo) {
    // Every operation that ends an edit on its own. A new record is added
    // only when a field was written to it.
    const std::vector<std::pair<const char*, std::function<void(TableDataset&)>>> ends = {
        {"First", [](TableDataset& d) { d.first(); }},
        {"Next", [](TableDataset& d) { d.next(); }},
        {"Last", [](TableDataset& d) { d.last(); }},
        {"Locate", [](TableDataset& d) { d.locate("RecordID", {Value::integer(2)}); }},
        {"Lookup", [](TableDataset& d) { d.lookup("RecordID", {Value::integer(2)}, "City"); }},
        {"IndexName", [](TableDataset& d) { d.setIndexName("ByAge"); }},
        {"SetRange", [](TableDataset& d) { d.setRange({"0"}, {"3"}); }},
        {"Filtered", [](TableDataset& d) { d.setFiltered(true); }},
        {"FindFirst", [](TableDataset& d) { d.findFirst(); }},
    };
    // The filter gives setFiltered and findFirst an expression to apply.
    fivePeople();
    m_data.setFilter("Age > 0");
    for (const auto& [what, end] : ends) {
        for (const bool typed : {false, true}) {
            // The filter and index are reset before each append, so recordCount counts every
            // record in the table.
            m_data.setFiltered(false);
            m_data.setIndexName("");
            const std::int64_t before = m_data.recordCount();
            m_data.append();  // gets the default Country, which is not typing
            if (typed) m_data.setText("LastName", "Typed");
            // Each end operation is tried twice: once on a record holding only the default
            // Country, which must vanish, and once after a typed LastName, which must be posted.
            ASSERT_NO_THROW(end(m_data)) << what;
            EXPECT_EQ(m_data.state(), TableDataset::State::Browse) << what;
            // Some end operations switch on a filter or a range, and both must be undone before
            // the count covers the whole table again.
            m_data.setFiltered(false);
            m_data.cancelRange();
            EXPECT_EQ(m_data.recordCount(), before + (typed ? 1 : 0))
                << what << (typed ? ", after typing" : ", nothing typed");
        }
    }
    // Posting on purpose adds the record as it is.
    m_data.append();
    // edit during an append keeps the pending insert rather than starting a new edit.
    m_data.edit();  // already inserting: no change
    m_data.setText("LastName", "Posted");
    m_data.post();
    // The count is the 5 starting records, plus one typed record for each of the 9 end operations,
    // plus the record posted here.
    EXPECT_EQ(m_data.recordCount(), 5 + 9 + 1);
}

// A damaged index must make every open fail cleanly: the dataset inactive, no writer lock left
// behind, and repairTable able to restore the table.
TEST_F(TableDatasetTest, FailedOpenLeavesTheDatasetClosedAndTheTableFree) {
    fivePeople();
    m_data.first();
    m_data.remove();  // record 0 becomes free
    m_data.close();
    // The first entry of index 0 now names the free record 0 in place of
    // record 1: the entry counts still agree with the records, so only
    // reading that entry shows the damage.
    {
        std::fstream pages(m_dir / "People.ma1", std::ios::in | std::ios::out | std::ios::binary);
        // 4096 is the index page size a version 4.0 table gets, so this writes at byte 4 of page 2
        // of the Primary index file.
        pages.seekp(2 * 4096 + 4);
        const char zero[4] = {0, 0, 0, 0};
        pages.write(zero, 4);
    }
    for (const bool readOnly : {false, true}) {
        m_data.setReadOnly(readOnly);
        try {
            m_data.open();
            FAIL() << "opened";
        } catch (const TableDamagedError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("I/O error on mtd file", 0), 0u) << e.what();
        }
        EXPECT_FALSE(m_data.active());
        // The writer's lock went with it.
        Table t;
        // A raw Table opening read-write, with 0 meaning success, shows that the failed open
        // released its lock.
        EXPECT_EQ(t.open(m_name, OpenMode::ReadWrite), 0);
    }
    // What the window offers then: the repair, after which all is there.
    m_data.setReadOnly(false);
    const RepairReport report = repairTable(m_name);
    EXPECT_EQ(report.changes,
              std::vector<std::string>{"index 0 (Primary): it did not match the records; "
                                       "rebuilt from them"});
    // After the repair the open succeeds, and the walk shows the four records left once Anna was
    // removed.
    m_data.open();
    EXPECT_EQ(walk("FirstName"), (std::vector<std::string>{"Ben", "Carl", "Dora", "Eve"}));
}

// emptyTable resets the AutoInc counter, so the next post gets 0 again. An empty table sets both
// bof and eof and reports recNo -1.
TEST_F(TableDatasetTest, EmptyTableStartsCountingAgain) {
    fivePeople();
    m_data.emptyTable();
    EXPECT_EQ(m_data.recordCount(), 0);
    EXPECT_TRUE(m_data.bof() && m_data.eof());
    EXPECT_EQ(m_data.recNo(), -1);
    m_data.append();
    m_data.setText("LastName", "First");
    m_data.post();
    EXPECT_EQ(m_data.value("RecordID"), Value::integer(0));
}

// Under the Primary index, RecordID 3 is Dora at recNo 4.
TEST_F(TableDatasetTest, LocateAndLookup) {
    fivePeople();
    EXPECT_TRUE(m_data.locate("RecordID", {Value::integer(3)}));
    EXPECT_EQ(m_data.text("FirstName"), "Dora");
    EXPECT_EQ(m_data.recNo(), 4);

    EXPECT_TRUE(m_data.locate("City", {Value::text("Denver")}));  // no index: a scan
    EXPECT_EQ(m_data.text("FirstName"), "Eve");
    EXPECT_FALSE(m_data.locate("City", {Value::text("Paris")}));
    // A failed locate leaves the cursor where it was.
    EXPECT_EQ(m_data.text("FirstName"), "Eve");  // stays

    // Several fields are joined by ';', with one value given for each.
    EXPECT_TRUE(m_data.locate("LastName;FirstName", {Value::text("Jones"), Value::text("Ben")}));
    EXPECT_TRUE(m_data.locate("LastName", {Value::text("SMITH")}, {.caseInsensitive = true}));
    // Only the length is checked, since either spelling of Smith may match the case-insensitive
    // search.
    EXPECT_EQ(m_data.text("LastName").size(), 5u);
    EXPECT_FALSE(m_data.locate("LastName", {Value::text("SMITH")}));
    // partialKey matches on a prefix, so "Jo" finds Jones.
    EXPECT_TRUE(m_data.locate("LastName", {Value::text("Jo")}, {.partialKey = true}));
    EXPECT_EQ(m_data.text("FirstName"), "Ben");

    m_data.first();
    const std::vector<Value> found =
        m_data.lookup("City", {Value::text("Austin")}, "FirstName;Age");
    EXPECT_EQ(found, (std::vector<Value>{Value::text("Ben"), Value::integer(31)}));
    EXPECT_EQ(m_data.recNo(), 1);
    EXPECT_TRUE(m_data.lookup("City", {Value::text("Paris")}, "FirstName").empty());
}

TEST_F(TableDatasetTest, RangesAndMasterLink) {
    fivePeople();
    m_data.setIndexName("ByName");
    // ByName is case-sensitive, so the range holds Anna and Eve Smith but not Carl "smith".
    m_data.setRange({"Smith"}, {"Smith"});
    EXPECT_EQ(m_data.recordCount(), 2);
    EXPECT_EQ(walk("FirstName"), (std::vector<std::string>{"Anna", "Eve"}));
    m_data.cancelRange();
    EXPECT_EQ(m_data.recordCount(), 5);

    // Under ByName the first record is Dora Adams. After the rename she falls inside the Smith
    // range, which now holds 3 records.
    m_data.first();
    m_data.edit();
    m_data.setText("LastName", "Smith");  // Dora Adams becomes a Smith
    m_data.post();
    m_data.setRange({"Smith"}, {"Smith"});
    EXPECT_EQ(m_data.recordCount(), 3);
    // "Null" is searched as a literal last name, and no record has it.
    m_data.setRange({"Null"}, {"Null"});  // no last name is null
    EXPECT_EQ(m_data.recordCount(), 0);
    EXPECT_TRUE(m_data.bof() && m_data.eof());
    m_data.cancelRange();

    m_data.setIndexName("ByAge");
    // ByAge keys on an integer field, so text bounds are refused.
    EXPECT_THROW(m_data.setRange({"old"}, {"older"}), DatabaseError);

    // A detail follows its master's current record.
    TableDataset detail;
    detail.setTableName(m_name);
    // Read-only lets this second dataset open while m_data already holds the table for writing.
    detail.setReadOnly(true);
    detail.setIndexName("ByName");
    detail.open();
    m_data.setIndexName("");
    // The master is on Anna Smith, so the detail, ordered by the case-sensitive ByName, holds the
    // three capitalised Smiths.
    detail.setMaster(&m_data, "LastName");
    EXPECT_EQ(detail.recordCount(), 3);  // the Smiths
    m_data.locate("RecordID", {Value::integer(1)});
    EXPECT_EQ(detail.recordCount(), 1);
    EXPECT_EQ(detail.text("FirstName"), "Ben");
    EXPECT_THROW(m_data.setMaster(&detail, "LastName"), DatabaseError);  // circular
    // The link is cleared before the detail leaves scope.
    detail.setMaster(nullptr, "");
}

TEST_F(TableDatasetTest, BookmarksDieWithTheirRecord) {
    fivePeople();
    // recNo 2 is Ben. After the remove, the bookmark fails both the validity test and
    // gotoBookmark. compareBookmarks still reports a bookmark equal to itself.
    m_data.setRecNo(2);
    const Bookmark b = m_data.bookmark();
    m_data.first();
    m_data.gotoBookmark(b);
    EXPECT_EQ(m_data.text("FirstName"), "Ben");
    m_data.remove();
    EXPECT_FALSE(m_data.bookmarkValid(b));
    try {
        m_data.gotoBookmark(b);
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), "The bookmarked record is unavailable or deleted");
    }
    EXPECT_EQ(TableDataset::compareBookmarks(b, b), 0);
}

TEST_F(TableDatasetTest, FiltersAndFinds) {
    fivePeople();
    // '*' matches any tail. With the default options the match is case-sensitive, so "boston" is
    // left out.
    m_data.setFilter("City = 'Bos*'");
    m_data.setFiltered(true);
    EXPECT_EQ(walk("City"), (std::vector<std::string>{"Boston", "Bossier"}));
    EXPECT_EQ(m_data.recordCount(), 2);
    // With the first option true the match ignores case, and "boston" joins.
    m_data.setFilterOptions(true, false);
    EXPECT_EQ(walk("City"), (std::vector<std::string>{"Boston", "Bossier", "boston"}));
    // The handler applies on top of the expression, so Carl's Bossier drops out.
    m_data.setFilterHandler([](TableDataset& d) { return d.text("FirstName") != "Carl"; });
    EXPECT_EQ(walk("City"), (std::vector<std::string>{"Boston", "boston"}));
    m_data.setFilterHandler(nullptr);
    // A rejected filter text leaves the previous filter in place.
    EXPECT_THROW(m_data.setFilter("City > NULL"), DatabaseError);
    EXPECT_EQ(m_data.filter(), "City = 'Bos*'");
    m_data.setFiltered(false);
    m_data.setFilterOptions(false, false);

    m_data.setFilter("City = 'Boston'");
    // findFirst searches with the filter text even while filtering is off, and it leaves filtering
    // off. findNext finds no second Boston, so the cursor stays on Anna and all 5 records still
    // count.
    m_data.last();
    EXPECT_TRUE(m_data.findFirst());
    EXPECT_EQ(m_data.text("FirstName"), "Anna");
    EXPECT_FALSE(m_data.filtered());
    EXPECT_FALSE(m_data.findNext());
    EXPECT_EQ(m_data.text("FirstName"), "Anna");
    EXPECT_EQ(m_data.recordCount(), 5);
}

// Memo contents must survive every kind of change with blocks of 512 bytes: shrinking, growing
// through a stream, clearing to null, removal, and the compaction on close. Afterwards a read-only
// reopen must still see them.
TEST(TableDatasetBlobs, MemoBytesSurviveEveryChange) {
    char pattern[] = "/tmp/norvale-dataset-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    createTable(dir, parseTableDefinition(R"(
table "Media.mti"
version 4.0
blocksize 512
field RecordID I
field Email M
field Notes M
index Primary RecordID
)"),
                false);
    const std::string name = (dir / "Media.mti").string();
    // The explicit length of 18 keeps the bytes that follow the embedded zero bytes.
    const std::string withZeros("\x26\x2A\x00\x01\xFF\x00 enciphered", 18);
    const std::string long3Blocks(1400, 'x');
    {
        TableDataset d;
        d.setTableName(name);
        d.open();
        for (int i = 0; i < 30; ++i) {
            d.append();
            d.setValue("RecordID", Value::integer(i));
            d.setBlob("Email", withZeros + std::to_string(i));
            // Only RecordIDs divisible by 3 get the long Notes, so record 9 still holds it at the
            // end.
            if (i % 3 == 0) d.setBlob("Notes", long3Blocks);
            d.post();
        }
        EXPECT_TRUE(d.locate("RecordID", {Value::integer(3)}));
        EXPECT_EQ(d.blob("Email"), withZeros + "3");
        EXPECT_EQ(d.blob("Notes"), long3Blocks);
        d.edit();
        d.setBlob("Notes", "short");  // 3 blocks to 1
        d.post();
        EXPECT_EQ(d.blob("Notes"), "short");
        d.edit();
        {
            // The stream's scope ends before post, so the appended bytes are in place when the
            // record is written.
            BlobStream stream(d, "Notes", BlobStream::Mode::ReadWrite);
            stream.seek(0, BlobStream::Origin::End);
            const std::string more(2000, 'y');  // 1 block to 5
            stream.write(more.data(), more.size());
        }
        d.post();
        EXPECT_EQ(d.blob("Notes"), "short" + std::string(2000, 'y'));
        d.edit();
        d.setBlob("Email", "");  // empty content: the field becomes null
        d.post();
        EXPECT_TRUE(d.isNull("Email"));
        EXPECT_TRUE(d.locate("RecordID", {Value::integer(6)}));
        d.remove();
        d.first();
        EXPECT_THROW(BlobStream(d, "Notes", BlobStream::Mode::Write),
                     DatabaseError);  // not editing
        EXPECT_THROW(BlobStream(d, "RecordID", BlobStream::Mode::Read), DatabaseError);
        // Every even RecordID is removed, with 6 skipped because it is already gone. That leaves
        // only odd RecordIDs and many freed blocks.
        for (int i = 0; i < 30; i += 2) {
            if (i == 6) continue;
            ASSERT_TRUE(d.locate("RecordID", {Value::integer(i)}));
            d.remove();  // many free blocks: the close compacts
        }
    }
    EXPECT_EQ(checkTable(name), std::vector<std::string>{});
    TableDataset d;
    d.setTableName(name);
    d.setReadOnly(true);
    d.open();
    ASSERT_TRUE(d.locate("RecordID", {Value::integer(9)}));
    EXPECT_EQ(d.blob("Email"), withZeros + "9");
    EXPECT_EQ(d.blob("Notes"), long3Blocks);
    d.close();
    fs::remove_all(dir);
}

constexpr const char* kNotesSchema = R"(
table "Notes.mti"
version 4.0
blocksize 512
field RecordID I
field Name S 31
field Notes M
index Primary RecordID
index ByName Name
)";

// The note starts "note <id> " and is padded with letters chosen by position modulo 26. For id 3
// it grows from "note 3 " to 40 bytes, well within one 512-byte block.
std::string noteOf(int id, std::size_t size = 40) {
    std::string note = "note " + std::to_string(id) + " ";
    while (note.size() < size)
        note += static_cast<char>('a' + note.size() % 26);
    return note;
}

// A table of `count` records with notes of one block each.
std::string notesTable(const fs::path& dir, int count) {
    createTable(dir, parseTableDefinition(kNotesSchema), false);
    const std::string name = (dir / "Notes.mti").string();
    TableDataset d;
    d.setTableName(name);
    d.open();
    for (int i = 0; i < count; ++i) {
        d.append();
        d.setValue("RecordID", Value::integer(i));
        d.setText("Name", "name " + std::to_string(i));
        d.setBlob("Notes", noteOf(i));
        d.post();
    }
    return name;
}

// The notes of every record, by RecordID, read in the order of `index`.
std::map<std::int64_t, std::string> notesIn(const std::string& name, const std::string& index) {
    TableDataset d;
    d.setTableName(name);
    d.setReadOnly(true);
    d.setIndexName(index);
    d.open();
    std::map<std::int64_t, std::string> notes;
    for (d.first(); !d.eof(); d.next())
        notes[d.value("RecordID").asInteger()] = d.blob("Notes");
    return notes;
}

// Removing the directory in the destructor cleans up even when an ASSERT ends the test early.
class TempDirectory {
public:
    TempDirectory() {
        char pattern[] = "/tmp/norvale-dataset-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~TempDirectory() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

TEST(TableDatasetBlobs, ARecordWithADamagedBlobIsDeletedAndTheDamageSaid) {
    TempDirectory dir;
    const std::string name = notesTable(dir.path(), 4);
    std::int32_t blob = 0;
    {
        Table t;
        ASSERT_EQ(t.open(name, OpenMode::ReadOnly), 0);
        std::vector<unsigned char> record(static_cast<std::size_t>(t.schema().recordLength));
        ASSERT_TRUE(t.readRecord(2, record.data()));
        // The Notes field of the raw record holds a little-endian int32, which the next step uses
        // as a byte offset into Notes.blb.
        blob = util::getI32LE(record.data() + t.schema().fields[2].offset);
    }
    {
        // The blob of record 2 now runs on into something that is no block.
        std::fstream blobs(dir.path() / "Notes.blb", std::ios::in | std::ios::out | std::ios::binary);
        blobs.seekp(blob);
        const char next[4] = {7, 0, 0, 0};
        blobs.write(next, 4);
    }
    TableDataset d;
    d.setTableName(name);
    d.open();
    ASSERT_TRUE(d.locate("RecordID", {Value::integer(2)}));
    // Reading the damaged blob fails. The remove still takes the record out, but it reports the
    // damage by field name, and the cursor moves on to RecordID 3.
    EXPECT_THROW(d.blob("Notes"), DatabaseError);
    try {
        d.remove();
        FAIL() << "the damage was not said";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("Notes"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Internal error in blob access"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(d.value("RecordID"), Value::integer(3));  // on to the record that followed
    EXPECT_EQ(d.recordCount(), 3);
    EXPECT_FALSE(d.locate("RecordID", {Value::integer(2)}));
    // The rest works on: another delete, an add.
    ASSERT_TRUE(d.locate("RecordID", {Value::integer(3)}));
    d.remove();
    d.append();
    d.setValue("RecordID", Value::integer(9));
    d.setBlob("Notes", noteOf(9));
    d.post();
    d.close();
    EXPECT_EQ(notesIn(name, ""), (std::map<std::int64_t, std::string>{
                                     {0, noteOf(0)}, {1, noteOf(1)}, {9, noteOf(9)}}));
    // The ByName index must reach the same records as the default order, so both indexes were kept
    // in step through the failed remove.
    EXPECT_EQ(notesIn(name, "ByName"), notesIn(name, ""));
}

// A post whose blob cannot be written must leave no record, no blocks and no index entry behind,
// and later small adds must still work.
TEST(TableDatasetBlobs, ABlobThatDoesNotFitOnTheDiskLeavesNoTrace) {
    TempDirectory dir;
    const std::string name = notesTable(dir.path(), 5);
    // The child may write no byte past the end of the largest table file:
    // the blob file cannot grow far enough for a large note.
    const pid_t child = fork();
    if (child == 0) {
        // With SIGXFSZ ignored, a write beyond the size limit fails with an error instead of
        // killing the child.
        std::signal(SIGXFSZ, SIG_IGN);
        std::uintmax_t largest = 0;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            largest = std::max(largest, fs::file_size(entry.path()));
        TableDataset d;
        d.setTableName(name);
        d.open();
        // The limit is set after the open, so only the writes made by the adds meet it. Exit codes
        // 10 to 14 mark the step that failed.
        const rlimit limit{largest, largest};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
        d.append();
        d.setValue("RecordID", Value::integer(100));
        d.setText("Name", "too large");
        d.setBlob("Notes", std::string(256 * 1024, 'x'));
        try {
            d.post();
            _exit(11);
        } catch (const DatabaseError&) {
        }
        d.cancel();
        // Nothing of it stays, and the next adds (within the disk) work.
        if (d.locate("RecordID", {Value::integer(100)}) || d.recordCount() != 5) _exit(12);
        try {
            for (int id : {6, 7}) {
                d.append();
                d.setValue("RecordID", Value::integer(id));
                d.setText("Name", "name " + std::to_string(id));
                d.setBlob("Notes", noteOf(id));
                d.post();
            }
        } catch (const DatabaseError&) {
            _exit(13);
        }
        if (d.recordCount() != 7) _exit(14);
        d.close();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The parent checks the files the child left, and expects RecordIDs 0 to 4 plus 6 and 7 with
    // their notes in both index orders.
    EXPECT_EQ(checkTable(name), std::vector<std::string>{});
    std::map<std::int64_t, std::string> expected;
    for (int id : {0, 1, 2, 3, 4, 6, 7})
        expected[id] = noteOf(id);
    EXPECT_EQ(notesIn(name, ""), expected);
    EXPECT_EQ(notesIn(name, "ByName"), expected);
}

}  // namespace
}  // namespace norvale::tables
