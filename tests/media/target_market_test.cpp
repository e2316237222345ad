/*
 * Tests for building a media tree from a media table, the check rules of MediaTreeModel, restoring
 * and saving check marks, single-field and combined searches, report pages, delivery rows and
 * contact editing. Most tests write records to a table file in a fresh temporary directory, open
 * it through TestTable, and build a MediaTree from it. They then compare the tree, a search result
 * or a report against that table. Tree positions are node indexes in build order, so each search
 * or report row can be checked against the node at its position. shape and states turn a tree into
 * text, so one EXPECT_EQ compares a whole tree.
 */
#include "media/contact_editing.h"
#include "media/media_report.h"
#include "media/media_search.h"
#include "media/media_tree.h"
#include "media/media_tree_builder.h"
#include "media/media_tree_model.h"
#include "media/sample_tables.h"
#include "tables/table_dataset.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractItemModelTester>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace norvale::media {
namespace {

namespace fs = std::filesystem;

using S = CheckState;

// The tree as text, one node a line: depth dots, caption, data and check
// type letter (N none, P plain, C cascading).
std::vector<std::string> shape(const MediaTree& tree) {
    std::vector<std::string> lines;
    for (int node = 0; node < tree.size(); ++node) {
        int depth = 0;
        // Depth is the number of parent steps up to kNoNode, so a root has depth 0 and gets no
        // dots.
        for (int p = tree.parent(node); p != MediaTree::kNoNode; p = tree.parent(p)) ++depth;
        // The letter is picked by the enum's value, so None, Plain and Cascading must stay at 0, 1
        // and 2 for the letters to match.
        const char type = "NPC"[static_cast<int>(tree.checkType(node))];
        lines.push_back(std::string(static_cast<std::size_t>(depth), '.') + tree.caption(node) + " " +
                        std::to_string(tree.data(node)) + " " + type);
    }
    return lines;
}

// One letter per node in tree order, picked by the CheckState value: u unchecked, c checked, m
// mixed.
std::string states(const MediaTree& tree) {
    std::string s;
    for (int node = 0; node < tree.size(); ++node)
        s += "ucm"[static_cast<int>(tree.checkState(node))];
    return s;
}

// Each instance gets its own directory under the system temp directory, named by process id and a
// running counter so no two instances share a path; the directory and everything in it are removed
// on destruction.
class TempDir {
public:
    TempDir() {
        m_path = fs::temp_directory_path() /
                 ("norvale-media-tree-" + std::to_string(::getpid()) + "-" + std::to_string(s_next++));
        fs::create_directories(m_path);
    }
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    // Shared by all instances and only ever incremented, so each TempDir made in the process gets
    // a new suffix.
    static inline int s_next = 0;
    fs::path m_path;
};

struct Row {
    const char* type;
    const char* category;
    const char* name;
};

// Records of the rows, numbered by position.
std::vector<MediaRecord> recordsOf(const std::vector<Row>& rows) {
    std::vector<MediaRecord> records;
    for (const Row& row : rows) {
        MediaRecord r;
        // The id is the row's index, so record data in the tree equals row position; the fourth
        // row gets id 3.
        r.recordId = static_cast<std::int32_t>(records.size());
        r.mediaType = row.type;
        r.category = row.category;
        r.mediaName = row.name;
        records.push_back(r);
    }
    return records;
}

// A media table of `records` in a directory of its own, open.
class TestTable {
public:
    // m_dir is declared before m_table, so the directory exists before the file is written and
    // opened, and the reverse order of member destruction closes the table before the directory is
    // removed.
    explicit TestTable(const std::vector<MediaRecord>& records) {
        writeMediaTable(m_dir.path(), "Test.mti", records);
        m_table.setTableName((m_dir.path() / "Test.mti").string());
        m_table.open();
    }
    // Hands the open dataset to the functions under test; the TestTable must outlive every use of
    // it.
    tables::TableDataset& operator*() { return m_table; }

private:
    TempDir m_dir;
    tables::TableDataset m_table;
};

// The table lives only during this call, so the returned tree is used without its table; gauge,
// when given, collects every position the builder reports.
MediaTree buildFrom(const std::vector<Row>& rows, bool myContacts = false,
                    std::vector<int>* gauge = nullptr) {
    TestTable table(recordsOf(rows));
    MediaTree tree;
    buildMediaTree(*table, tree, myContacts, [&](int position) {
        if (gauge) gauge->push_back(position);
    });
    return tree;
}

struct GroupingCase {
    const char* name;
    std::vector<Row> rows;
    std::vector<std::string> want;
};

class GroupingTest : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(GroupingTest, BuildsTheGroups) {
    EXPECT_EQ(shape(buildFrom(GetParam().rows)), GetParam().want);
}

// In these cases a type node is cascading when its first record has a category and plain
// otherwise, categories are plain, and group nodes carry -1. A type that comes back after another
// type starts a new group. A record whose category equals the last one, even under a new type,
// goes straight under the type. An empty category keeps a record in the last category group.
INSTANTIATE_TEST_SUITE_P(
    Tables, GroupingTest,
    ::testing::Values(
        GroupingCase{"types_and_categories",
                     {{"Magazine", "Arts", "A"}, {"Magazine", "Arts", "B"},
                      {"Magazine", "Cars", "C"}, {"Radio", "", "D"}},
                     {"Magazine -1 C", ".Arts -1 P", "..A 0 N", "..B 1 N", ".Cars -1 P",
                      "..C 2 N", "Radio -1 P", ".D 3 N"}},
        GroupingCase{"type_reappears",
                     {{"Radio", "", "A"}, {"TV", "", "B"}, {"Radio", "", "C"}},
                     {"Radio -1 P", ".A 0 N", "TV -1 P", ".B 1 N", "Radio -1 P", ".C 2 N"}},
        GroupingCase{"same_category_carries_over_a_new_type",
                     {{"Magazine", "Arts", "A"}, {"Trade", "Arts", "B"}, {"Trade", "Law", "C"}},
                     {"Magazine -1 C", ".Arts -1 P", "..A 0 N", "Trade -1 C", ".B 1 N",
                      ".Law -1 P", "..C 2 N"}},
        GroupingCase{"empty_category_stays_in_the_last_group",
                     {{"Magazine", "Arts", "A"}, {"Magazine", "", "B"}},
                     {"Magazine -1 C", ".Arts -1 P", "..A 0 N", "..B 1 N"}},
        GroupingCase{"plain_type_with_later_categories",
                     {{"Trade", "", "A"}, {"Trade", "Law", "B"}},
                     {"Trade -1 P", ".A 0 N", ".Law -1 P", "..B 1 N"}},
        GroupingCase{"empty_table", {}, {}}),
    [](const auto& row) { return std::string(row.param.name); });

// With myContacts false the builder reports only at each hundredth record, so 250 records give 100
// and 200 and nothing for the last 50; with myContacts true it reports after every record: 1, 2,
// 3.
TEST(MediaTreeBuild, GaugeMovesByHundredsOrByRecords) {
    std::vector<Row> rows(250, Row{"Radio", "", "x"});
    std::vector<int> gauge;
    buildFrom(rows, false, &gauge);
    EXPECT_EQ(gauge, (std::vector<int>{100, 200}));
    gauge.clear();
    buildFrom(std::vector<Row>(3, Row{"Radio", "", "x"}), true, &gauge);
    EXPECT_EQ(gauge, (std::vector<int>{1, 2, 3}));
}

// Magazine (cascading) > Arts (plain) > A, B; Magazine > Cars > C;
// Trade (plain) > D, Law (plain) > E; Radio (cascading) > F.
MediaTree sampleTree() {
    MediaTree t;
    // Nodes are appended parents first, so positions follow the order of the calls, as listed
    // above the click cases.
    const int magazine = t.append(MediaTree::kNoNode, "Magazine", -1, CheckType::Cascading);
    const int arts = t.append(magazine, "Arts", -1, CheckType::Plain);
    t.append(arts, "A", 0, CheckType::None);
    t.append(arts, "B", 1, CheckType::None);
    const int cars = t.append(magazine, "Cars", -1, CheckType::Plain);
    t.append(cars, "C", 2, CheckType::None);
    const int trade = t.append(MediaTree::kNoNode, "Trade", -1, CheckType::Plain);
    t.append(trade, "D", 3, CheckType::None);
    const int law = t.append(trade, "Law", -1, CheckType::Plain);
    t.append(law, "E", 4, CheckType::None);
    const int radio = t.append(MediaTree::kNoNode, "Radio", -1, CheckType::Cascading);
    t.append(radio, "F", 5, CheckType::None);
    return t;
}

struct ClickCase {
    const char* name;
    std::vector<int> clicks;
    std::string want;  // states in tree order
    // Number of checked record nodes after the clicks; group nodes are never counted in these
    // cases.
    int wantCount;
};

class ClickTest : public ::testing::TestWithParam<ClickCase> {};

// Each click acts on the states the previous one left, so a sequence tests the rules in order.
TEST_P(ClickTest, FollowsTheCheckRules) {
    MediaTreeModel model;
    // Clicking Arts (1) checks A and B, while Cars stays unchecked, which makes Magazine mixed:
    // count 2. Clicking the plain type Trade (6) checks D and Law but not E: count 1, since Law is
    // a group. Clicking F (11) under cascading Radio first makes both mixed; only a second click
    // checks them.
    model.setTree(sampleTree());
    for (int node : GetParam().clicks)
        model.click(node);
    EXPECT_EQ(states(model.tree()), GetParam().want);
    EXPECT_EQ(model.updateSelectedCount(), GetParam().wantCount);
}

// Positions: 0 Magazine 1 Arts 2 A 3 B 4 Cars 5 C 6 Trade 7 D 8 Law 9 E 10 Radio 11 F
INSTANTIATE_TEST_SUITE_P(
    Sequences, ClickTest,
    ::testing::Values(
        ClickCase{"cascading_type_checks_everything", {0}, "cccccc" "uuuu" "uu", 3},
        ClickCase{"second_click_unchecks", {0, 0}, "uuuuuu" "uuuu" "uu", 0},
        ClickCase{"category_checks_its_records_and_mixes_the_type", {1},
                  "mccc" "uu" "uuuu" "uu", 2},
        ClickCase{"record_under_plain_category_toggles", {2}, "mmcu" "uu" "uuuu" "uu", 1},
        ClickCase{"last_record_completes_the_groups", {2, 3, 5}, "cccccc" "uuuu" "uu", 3},
        ClickCase{"plain_type_cascades_one_level", {6}, "uuuuuu" "cccu" "uu", 1},
        ClickCase{"plain_category_under_plain_type_does_not_cascade", {8}, "uuuuuu" "mucu" "uu", 0},
        ClickCase{"record_under_cascading_type_goes_mixed_first", {11}, "uuuuuu" "uuuu" "mm", 0},
        ClickCase{"record_under_cascading_type_counts_after_second_click", {11, 11},
                  "uuuuuu" "uuuu" "cc", 1},
        ClickCase{"mixed_type_click_checks_it_fully", {2, 0}, "cccccc" "uuuu" "uu", 3}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(MediaTreeModelTest, ChecksEventsAndClearing) {
    MediaTreeModel model;
    model.setTree(sampleTree());
    // Fatal mode stops the test at the first breach of the item model rules during any change made
    // below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // busy goes up on busyStarted and down on busyFinished, so it ends at 0 only if every start
    // has its end.
    int busy = 0;
    QObject::connect(&model, &MediaTreeModel::busyStarted, [&] { ++busy; });
    QObject::connect(&model, &MediaTreeModel::busyFinished, [&] { --busy; });
    // setData with CheckStateRole follows the same check rules as a click: checking Magazine also
    // checks its record A at position 2.
    model.setData(model.indexOf(0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(model.data(model.indexOf(2), Qt::CheckStateRole).toInt(), Qt::Checked);
    // Every start of the busy display has its end, also when the model
    // checks the clicked group fully itself.
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(model.data(model.indexOf(1), Qt::DisplayRole).toString(), "Arts");
    // Magazine has two children, Arts and Cars, and C at 5 has Cars at 4 as its parent.
    EXPECT_EQ(model.rowCount(model.indexOf(0)), 2);
    EXPECT_EQ(model.parent(model.indexOf(5)), model.indexOf(4));

    // clearSelection returns true when it unchecked something.
    EXPECT_TRUE(model.clearSelection());
    EXPECT_EQ(states(model.tree()), "uuuuuuuuuuuu");
    // Only mixed nodes and none checked: nothing to clear.
    model.click(11);
    // It returns false when no node is checked, and it leaves the mixed states of Radio and F as
    // they were.
    EXPECT_FALSE(model.clearSelection());
    EXPECT_EQ(states(model.tree()), "uuuuuuuuuumm");
}

TEST(MediaTreeRestore, MediaTablePositionsAndContactIds) {
    MediaTree tree = sampleTree();
    // With myContacts false each line is a tree position. Position 2 checks A and makes Arts and
    // Magazine mixed. Position 11 checks F and also Radio fully, unlike a first click on F.
    restoreCheckMarks(tree, {"2", "11"}, false);
    EXPECT_EQ(states(tree), "mmcuuuuuuucc");
    // Only record positions are written back, in tree order; Radio at 10 is checked but not
    // listed.
    EXPECT_EQ(checkMarkLines(tree, false), (std::vector<std::string>{"2", "11"}));

    MediaTree bad = sampleTree();
    // Lines are applied in order and nothing is undone on failure: 3 has already checked B when x7
    // throws.
    EXPECT_THROW(restoreCheckMarks(bad, {"3", "x7"}, false), std::invalid_argument);
    EXPECT_EQ(bad.checkState(3), S::Checked);
    try {
        // The tree has twelve nodes, 0 to 11, so 12 is one past the last.
        restoreCheckMarks(bad, {"12"}, false);
        FAIL() << "no error for a position past the last node";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (12)");
    }

    MediaTree contacts = sampleTree();
    // With myContacts true, lines are record ids matched against node data: 4 is E and 1 is B.
    // Lines that are unreadable or match no node are skipped without an error, and the output
    // follows tree order, B before E.
    restoreCheckMarks(contacts, {"4", "007", "junk", "1"}, true);
    EXPECT_EQ(checkMarkLines(contacts, true), (std::vector<std::string>{"1", "4"}));
}

struct SearchCase {
    const char* name;
    SearchMode mode;
    const char* text;
    std::vector<std::string> wantCompanies;
    const char* wantMessage;
};

class SearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchTest, FindsByModeWithTreePositions) {
    const std::vector<Row> rows = {{"Magazine", "Arts", "Art Monthly"}, {"Magazine", "Arts", "Boston Arts"},
                                   {"Magazine", "Cars", "Car Weekly"},  {"Radio", "", "WBOS Boston"},
                                   {"Radio", "", "KART"}};
    std::vector<MediaRecord> records = recordsOf(rows);
    // Aligned with the rows: a whole-field City search for Boston matches rows 0, 2 and 4, and a
    // Zip prefix 0211 matches rows 0, 1 and 4.
    const char* cities[] = {"Boston", "Bost", "boston", "Austin", "Boston"};
    const char* zips[] = {"02110", "02111", "10001", "73301", "0211"};
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].city = cities[i];
        records[i].zip = zips[i];
        // Each record gets its own address, so fields[4] can be matched to the record found by
        // name.
        records[i].email = "desk" + std::to_string(i) + "@example.test";
    }
    TestTable table(records);
    MediaTree tree;
    // Built from the same table, so each row's treePosition can be checked against this tree's
    // nodes.
    buildMediaTree(*table, tree, false);

    const auto result = searchMedia(*table, GetParam().mode, GetParam().text, false);
    ASSERT_TRUE(result);
    std::vector<std::string> companies;
    for (const SearchRow& row : result->rows) {
        // fields[1] holds the company name in a search row.
        companies.push_back(row.fields[1]);
        // The address beside the name, deciphered: the record's own.
        const auto at = std::find_if(records.begin(), records.end(),
                                     [&](const MediaRecord& r) { return r.mediaName == row.fields[1]; });
        ASSERT_NE(at, records.end());
        EXPECT_EQ(row.fields[4], at->email);
        // The position names the record's own node in the tree.
        EXPECT_EQ(tree.caption(row.treePosition), row.fields[1]);
        // A position must name a record node, never a group.
        EXPECT_FALSE(tree.hasChildren(row.treePosition));
    }
    EXPECT_EQ(companies, GetParam().wantCompanies);
    EXPECT_EQ(result->message, GetParam().wantMessage);
}

// The text is trimmed and lower-cased, both for matching and in the message, so " ART " finds
// every name containing art in any case. Company needs the whole name in any case, City the whole
// field in any case, and Zip a prefix: 0211 matches 02110, 02111 and 0211.
INSTANTIATE_TEST_SUITE_P(
    Modes, SearchTest,
    ::testing::Values(
        SearchCase{"keyword_anywhere_any_case", SearchMode::KeyWord, " ART ",
                   {"Art Monthly", "Boston Arts", "KART"},
                   "There are 3 records with the Key Word \"art\""},
        SearchCase{"company_whole_name", SearchMode::Company, "boston arts", {"Boston Arts"},
                   "There are 1 records with the Company \"boston arts\""},
        SearchCase{"company_part_finds_nothing", SearchMode::Company, "boston", {},
                   "There are 0 records with the Company \"boston\""},
        SearchCase{"city_whole_field", SearchMode::City, "Boston",
                   {"Art Monthly", "Car Weekly", "KART"},
                   "There are 3 records with the City \"boston\""},
        SearchCase{"zip_prefix", SearchMode::Zip, "0211", {"Art Monthly", "Boston Arts", "KART"},
                   "There are 3 records with the Zip \"0211\""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(MediaSearch, ShortTextsAndModeIndexes) {
    TestTable table({});
    // After trimming, a text shorter than two characters gives no result at all, not an empty one;
    // "ab" gives a result even on an empty table.
    EXPECT_FALSE(searchMedia(*table, SearchMode::KeyWord, " a ", false));
    EXPECT_FALSE(searchMedia(*table, SearchMode::KeyWord, "", false));
    EXPECT_TRUE(searchMedia(*table, SearchMode::KeyWord, "ab", false));
    EXPECT_EQ(searchModeOf(4), SearchMode::Zip);
    // An index out of range, like -1, falls back to KeyWord.
    EXPECT_EQ(searchModeOf(-1), SearchMode::KeyWord);
    EXPECT_EQ(lowerCase1252("\xC9T\xC9 \x8A\x9F\xD7"), "\xE9t\xE9 \x9A\xFF\xD7");
}

// Records of a press office's view, numbered by position: outlets with
// their people, cities and states.
struct Person {
    const char* type;
    const char* category;
    const char* outlet;
    const char* first;
    const char* last;
    const char* city;
    const char* state;
};

// As in recordsOf, ids follow the positions.
std::vector<MediaRecord> peopleOf(const std::vector<Person>& people) {
    std::vector<MediaRecord> records;
    for (const Person& p : people) {
        MediaRecord r;
        r.recordId = static_cast<std::int32_t>(records.size());
        r.mediaType = p.type;
        r.category = p.category;
        r.mediaName = p.outlet;
        r.firstName = p.first;
        r.lastName = p.last;
        r.city = p.city;
        r.state = p.state;
        records.push_back(r);
    }
    return records;
}

TEST(MediaTreeBuild, RecordsShowTheirPersonBesideTheOutlet) {
    TestTable table(peopleOf({
        {"Daily Newspapers", "", "Boston Globe", "Maria", "Lopez", "Boston", "MA"},
        {"Daily Newspapers", "", "Boston Globe", "", "", "Boston", " MA "},
        {"Daily Newspapers", "", "Hartford Courant", " Joe ", "", "Hartford", "CT"},
        {"Magazines", "Health", "Vita", "", "Park", "Boston", ""},
        {"Magazines", "Health", "Vita", "\xC9ric", "Roy", "Qu\xE9" "bec", "QC"},
    }));
    MediaTree tree;
    std::vector<std::string> states;
    // The fifth argument collects the states found in the table.
    buildMediaTree(*table, tree, false, {}, &states);
    std::vector<std::string> shown;
    for (int node = 0; node < tree.size(); ++node) shown.push_back(tree.displayText(node));
    // A record shows its outlet, then a separator and the trimmed first and last name when either
    // is present. With both names empty it shows the outlet alone, and with only a last name it
    // shows just that name.
    EXPECT_EQ(shown, (std::vector<std::string>{"Daily Newspapers", "Boston Globe \x97 Maria Lopez",
                                               "Boston Globe", "Hartford Courant \x97 Joe",
                                               "Magazines", "Health", "Vita \x97 Park",
                                               "Vita \x97 \xC9ric Roy"}));
    // Only what is shown changes: the captions, data and positions that
    // projects and searches rely on stay the outlet's.
    EXPECT_EQ(shape(tree), (std::vector<std::string>{
                               "Daily Newspapers -1 P", ".Boston Globe 0 N", ".Boston Globe 1 N",
                               ".Hartford Courant 2 N", "Magazines -1 C", ".Health -1 P",
                               "..Vita 3 N", "..Vita 4 N"}));
    // States come trimmed, without blanks, each once and sorted: MA, MA with blanks, CT, empty and
    // QC give CT, MA, QC.
    EXPECT_EQ(states, (std::vector<std::string>{"CT", "MA", "QC"}));

    MediaTreeModel model;
    model.setTree(std::move(tree));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // With no role given, data returns the node's display text as a QString, the same text
    // displayText gives.
    EXPECT_EQ(model.data(model.indexOf(1)).toString(), QString::fromUtf8("Boston Globe \u2014 Maria Lopez"));
    EXPECT_EQ(model.data(model.indexOf(7)).toString(), QString::fromUtf8("Vita \u2014 \u00C9ric Roy"));
}

struct CombinedCase {
    const char* name;
    SearchCriteria criteria;
    std::vector<int> wantRecords;  // "RecordID"s, in table order
    const char* wantMessage;
};

class CombinedSearchTest : public ::testing::TestWithParam<CombinedCase> {};

TEST_P(CombinedSearchTest, AllGivenCriteriaHold) {
    TestTable table(peopleOf({
        {"Daily Newspapers", "", "Boston Globe", "Maria", "Lopez", "Boston", "MA"},
        {"Daily Newspapers", "", "Boston Globe", "Tom", "Reed", "Boston", "MA"},
        {"Daily Newspapers", "", "Worcester Telegram", "Ann", "Healy", "Worcester", "MA"},
        {"Daily Newspapers", "", "Hartford Courant", "Joe", "Lopez", "Hartford", "CT"},
        {"Magazines", "Health", "Vita", "Sue", "Park", "Boston", "MA"},
        {"Magazines", "Travel", "Yankee Trips", "Lee", "Ford", "Dublin", "NH"},
        {"Radio", "", "WBUR", "Kim", "Lopez", "Boston", "ma"},
        // The media type again, after another: a group of its own.
        {"Daily Newspapers", "", "Le Matin", "\xC9ric", "Roy", "Qu\xE9" "bec", "QC"},
    }));
    MediaTree tree;
    buildMediaTree(*table, tree, false);

    const auto result = searchMedia(*table, GetParam().criteria, false);
    ASSERT_TRUE(result);
    std::vector<int> found;
    for (const SearchRow& row : result->rows) {
        // The position names the record's own node in the tree.
        ASSERT_LT(row.treePosition, tree.size());
        EXPECT_FALSE(tree.hasChildren(row.treePosition));
        EXPECT_EQ(tree.caption(row.treePosition), row.fields[1]);
        // Node data is the record id, so found lists ids in tree order.
        found.push_back(tree.data(row.treePosition));
    }
    EXPECT_EQ(found, GetParam().wantRecords);
    EXPECT_EQ(result->message, GetParam().wantMessage);
}

// Every given criterion must hold. Media Type, State and City compare the whole field in any
// letter case, and Text looks for a part of the outlet, category or name, so heal finds Healy (2)
// and the Health category (4). Criteria are trimmed and blank ones are left out. The message names
// only the given criteria, in the order type, state, city, text, joined by commas and a final and.
// The type criterion also matches record 7, in the second Daily Newspapers group after Radio.
INSTANTIATE_TEST_SUITE_P(
    Criteria, CombinedSearchTest,
    ::testing::Values(
        CombinedCase{"type_and_state", {"Daily Newspapers", "MA", "", ""}, {0, 1, 2},
                     "There are 3 records with the Media Type \"Daily Newspapers\" and the State \"MA\""},
        CombinedCase{"type_state_city_and_text", {"Daily Newspapers", "MA", "Boston", "lopez"}, {0},
                     "There are 1 records with the Media Type \"Daily Newspapers\", the State \"MA\", "
                     "the City \"Boston\" and the Text \"lopez\""},
        CombinedCase{"every_criterion_in_other_letter_case",
                     {"DAILY newspapers", "ma", "bOSTON", "LOPEZ"}, {0},
                     "There are 1 records with the Media Type \"DAILY newspapers\", the State \"ma\", "
                     "the City \"bOSTON\" and the Text \"LOPEZ\""},
        CombinedCase{"state_in_any_letter_case", {"", "Ma", "", ""}, {0, 1, 2, 4, 6},
                     "There are 5 records with the State \"Ma\""},
        CombinedCase{"accented_letters_in_any_case", {"", "", "QU\xC9" "BEC", ""}, {7},
                     "There are 1 records with the City \"QU\xC9" "BEC\""},
        CombinedCase{"type_found_in_both_of_its_groups", {"daily newspapers", "", "", "\xE9ric"}, {7},
                     "There are 1 records with the Media Type \"daily newspapers\" and the Text "
                     "\"\xE9ric\""},
        CombinedCase{"text_in_outlet_category_or_name", {"", "", "", "heal"}, {2, 4},
                     "There are 2 records with the Text \"heal\""},
        CombinedCase{"city_is_the_whole_field", {"", "", "Bost", ""}, {},
                     "There are 0 records with the City \"Bost\""},
        CombinedCase{"blank_criteria_are_left_out", {"  ", "", " boston ", " "}, {0, 1, 4, 6},
                     "There are 4 records with the City \"boston\""},
        CombinedCase{"nothing_matches_all", {"Radio", "CT", "", ""}, {},
                     "There are 0 records with the Media Type \"Radio\" and the State \"CT\""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(MediaSearch, CombinedNeedsACriterionAndOffersEachTypeOnce) {
    TestTable table(peopleOf({{"Radio", "", "WBUR", "Kim", "Lopez", "Boston", "MA"}}));
    // Empty criteria, or criteria that are all blanks, give no result.
    EXPECT_FALSE(searchMedia(*table, SearchCriteria{}, false));
    EXPECT_FALSE(searchMedia(*table, SearchCriteria{" ", "  ", "", " "}, false));
    EXPECT_TRUE(SearchCriteria({"", "", "", "  "}).empty());
    EXPECT_FALSE(SearchCriteria({"", "", "", "k"}).empty());
    // A one-letter text is a criterion here.
    const auto found = searchMedia(*table, SearchCriteria{"", "", "", "k"}, false);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->rows.size(), 1u);

    const MediaTree tree = buildFrom({{"Radio", "", "A"}, {"TV", "", "B"}, {"Radio", "", "C"}});
    // Each type comes once, although Radio has two groups in the tree.
    EXPECT_EQ(searchMediaTypes(tree), (std::vector<std::string>{"Radio", "TV"}));
}

// A table of `count` radio stations, one per record, named by position.
class ReportTest : public ::testing::Test {
protected:
    // The first count/2 records are Radio and the rest TV, so a type node sits before each half: a
    // record's position is its index plus one in the first half and its index plus two in the
    // second.
    void make(int count) {
        std::vector<MediaRecord> records;
        for (int i = 0; i < count; ++i) {
            MediaRecord r;
            r.recordId = i;
            r.mediaType = i < count / 2 ? "Radio" : "TV";
            r.mediaName = "Station " + std::to_string(i);
            r.country = "USA";
            // The address as typed, blanks around it; the last record has none.
            if (i + 1 < count) r.email = " desk" + std::to_string(i) + "@example.test ";
            records.push_back(r);
        }
        m_table = std::make_unique<TestTable>(records);
        buildMediaTree(**m_table, m_tree, false);
    }
    void checkRecords(int count) {
        int checked = 0;
        // Checks the first count record nodes in tree order and skips the two type nodes.
        for (int node = 0; node < m_tree.size() && checked < count; ++node)
            if (!m_tree.hasChildren(node)) {
                m_tree.setCheckState(node, CheckState::Checked);
                ++checked;
            }
    }
    ReportPage page(int start) {
        // The clock is fixed, so the date column is predictable.
        return generateReportPage(**m_table, m_tree, false, start,
                                  [] { return std::array<std::string, 2>{"3/9/26", "10:00 AM"}; });
    }

    std::unique_ptr<TestTable> m_table;
    MediaTree m_tree;
};

TEST_F(ReportTest, PagesOfFiveThousandRows) {
    make(5002);
    // 5001 of 5002 records are checked, so the first page fills at 5000 rows and one is left for
    // the next page.
    checkRecords(5001);
    const ReportPage first = page(0);
    ASSERT_EQ(first.rows.size(), 5000u);
    // stoppedAt is the tree position of the page's last row, and the next page starts one past it.
    ASSERT_TRUE(first.stoppedAt);
    EXPECT_EQ(first.rows.front()[1], "Station 0");
    EXPECT_EQ(first.rows.front()[kEmailColumn], "desk0@example.test");
    EXPECT_EQ(first.rows.back()[1], "Station 4999");
    EXPECT_EQ(first.rows.back()[kDateColumn], "3/9/26");
    EXPECT_EQ(first.rows.back()[kCountryColumn], "USA");
    // Page rows leave the status column empty.
    EXPECT_EQ(first.rows.back()[kStatusColumn], "");
    // The second page starts late in the tree, past more positions than the
    // table has records before them; it still finds its record.
    const ReportPage second = page(*first.stoppedAt + 1);
    // Station 5000 sits at position 5002, two past its index, because both type nodes come before
    // it.
    ASSERT_EQ(second.rows.size(), 1u);
    EXPECT_EQ(second.rows.front()[1], "Station 5000");
    EXPECT_FALSE(second.stoppedAt);
}

TEST_F(ReportTest, ExactlyFiveThousandLeavesAnEmptyNextPage) {
    make(5000);
    checkRecords(5000);
    const ReportPage first = page(0);
    EXPECT_EQ(first.rows.size(), 5000u);
    ASSERT_TRUE(first.stoppedAt);
    // stoppedAt is set even when the page ends on the last checked record; the page after it has
    // no rows and is not an error.
    EXPECT_TRUE(page(*first.stoppedAt + 1).rows.empty());
}

TEST_F(ReportTest, NothingCheckedGivesNoRows) {
    make(3);
    // The table has records but none is checked, so the page is empty.
    EXPECT_TRUE(page(0).rows.empty());
}

TEST_F(ReportTest, DeliveryRowsNameTheRecordOfATreePosition) {
    make(4);  // 0 Radio, 1-2 stations 0-1, 3 TV, 4-5 stations 2-3
    const ReportClock clock = [] { return std::array<std::string, 2>{"3/9/26", "10:00:00 AM"}; };
    // Position 5 is station 3, the last record, which has no address.
    const auto row = deliveryReportRow(**m_table, m_tree, 5, "Successfully Sent!", false, clock);
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)[0], "TV");
    EXPECT_EQ((*row)[1], "Station 3");
    EXPECT_EQ((*row)[kEmailColumn], "");  // a record without an address
    EXPECT_EQ((*row)[kStatusColumn], "Successfully Sent!");
    EXPECT_EQ((*row)[kTimeColumn], "10:00:00 AM");
    EXPECT_EQ((*row)[kCountryColumn], "");  // a media table's report leaves it out
    // With myContacts true the country column is filled and the address is trimmed.
    const auto mine = deliveryReportRow(**m_table, m_tree, 1, "Failed: Invalid DNS", true, clock);
    ASSERT_TRUE(mine);
    EXPECT_EQ((*mine)[1], "Station 0");
    EXPECT_EQ((*mine)[kEmailColumn], "desk0@example.test");
    EXPECT_EQ((*mine)[kCountryColumn], "USA");
    // Group nodes and positions outside the tree name no record.
    EXPECT_FALSE(deliveryReportRow(**m_table, m_tree, 3, "x", false, clock));
    EXPECT_FALSE(deliveryReportRow(**m_table, m_tree, 99, "x", false, clock));
}

TEST(ContactEditing, ChecksInOrder) {
    struct Case {
        const char* email;
        const char* type;
        const char* company;
        const char* want;  // empty: passes
    };
    // The checks run in order and the first failure is reported: a blank email first, then its
    // form (both malformed addresses shown are refused), then a blank type, then an empty company.
    // A padded address in angle brackets passes.
    const Case cases[] = {
        {"  ", "Radio", "X", "Please enter EMail"},
        {"jo@example", "Radio", "X", "Incorrect Email address"},
        {"jo at example.com", "Radio", "X", "Incorrect Email address"},
        {" jo@example.com ", " ", "X", "Please enter a media type!"},
        {"jo@example.com", "Radio", "", "Please enter company name!"},
        {" <jo.smith-1@mail.example.com> ", "Radio", "X", ""},
    };
    for (const Case& c : cases) {
        ContactValues v;
        v.email = c.email;
        v.mediaType = c.type;
        v.company = c.company;
        const auto problem = checkContact(v);
        // Streams the email, so a failure shows which case broke.
        EXPECT_EQ(problem ? problem->message : "", c.want) << c.email;
    }
}

TEST(ContactEditing, WritesReadsAndDeletesByMediaType) {
    TestTable file(recordsOf({{"Radio", "", "Outlet 0"}, {"TV", "", "Outlet 1"},
                              {"Radio", "", "Outlet 2"}, {"radio", "", "Outlet 3"},
                              {"Radio", "", "Outlet 4"}}));
    tables::TableDataset& table = *file;

    // readContact and writeContact work on the current record, so the test moves to the first
    // record and puts it in edit mode before, and posts after.
    table.first();
    table.edit();
    ContactValues v = readContact(table, "KWT904");
    EXPECT_EQ(v.company, "Outlet 0");
    v.email = " jo@example.com ";
    v.city = "Boston";
    writeContact(table, v, "KWT904");
    table.post();
    table.first();
    // The email is stored as given, blanks kept.
    EXPECT_EQ(readContact(table, "KWT904").email, " jo@example.com ");
    EXPECT_EQ(table.text("City"), "Boston");

    // Deletion matches the type exactly here: three Radio records go, radio at Outlet 3 stays, and
    // the number deleted is returned.
    EXPECT_EQ(deleteMediaType(table, "Radio"), 3);
    std::vector<std::string> left;
    for (table.first(); !table.eof(); table.next())
        left.push_back(table.text("MediaName"));
    EXPECT_EQ(left, (std::vector<std::string>{"Outlet 1", "Outlet 3"}));
    EXPECT_EQ(deleteMediaType(table, "TV"), 1);
    EXPECT_EQ(deleteMediaType(table, "radio"), 1);
    // After all three deletions no record is left.
    EXPECT_TRUE(table.isEmpty());
}

TEST(MediaTreeRestore, EntryNamesByTable) {
    // Table names match in any letter case. For restore an unknown table name gives an empty
    // entry, while save uses CanadaContacts for it.
    EXPECT_EQ(selectionEntryForRestore("usa media"), "USAContacts");
    EXPECT_EQ(selectionEntryForRestore("My Contacts"), "MyContacts");
    EXPECT_EQ(selectionEntryForRestore("CANADA MEDIA"), "CanadaContacts");
    EXPECT_EQ(selectionEntryForRestore("Europe Media"), "");
    EXPECT_EQ(selectionEntryForSave("Europe Media"), "CanadaContacts");
}

}  // namespace
}  // namespace norvale::media
