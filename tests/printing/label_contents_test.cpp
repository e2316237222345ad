/*
 * Tests how stored media records become label text. labelLines turns one LabelContact into its
 * nonblank lines, and checkedRecordIds collects the record ids of checked leaves in a MediaTree.
 * findLabelContact and collectLabels look records up by id in a table. The last test writes a real
 * table with writeMediaTable and opens it through TableDataset before any lookup.
 */
#include "printing/label_contents.h"

#include "media/media_tree.h"
#include "media/sample_tables.h"
#include "tables/table_dataset.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace norvale::printing {
namespace {

// Judging by the expected lines, the eight strings are the company, first and last name, two
// address lines, city, state and zip. Whitespace-only fields drop out, while a nonblank company
// keeps its own spacing. The names join with one space. The last line is "city, state  zip" with
// two spaces before the zip, so "Boston", "MA", "02110" gives "Boston, MA  02110". A city alone
// keeps its comma, and state and zip without a city get none.
TEST(LabelContents, LinesInOrderWithoutBlankLines) {
    struct Case {
        const char* name;
        LabelContact contact;
        LabelLines want;
    } cases[] = {
        {"company, no person, one address line, city state zip",
         {"Station Alpha", "", "", "12 Main St", "", "Boston", "MA", "02110"},
         {"Station Alpha", "12 Main St", "Boston, MA  02110"}},
        {"only a person", {"", "Ann", "Lee", "", "", "", "", ""}, {"Ann Lee"}},
        {"everything",
         {"Arts Weekly", "Ann", "Lee", "12 Main St", "Suite 4", "Boston", "MA", "02110"},
         {"Arts Weekly", "Ann Lee", "12 Main St", "Suite 4", "Boston, MA  02110"}},
        {"first name only", {"", "Ann", "", "", "", "", "", ""}, {"Ann"}},
        {"last name only", {"", "  ", "Lee", "", "", "", "", ""}, {"Lee"}},
        {"the company keeps its spacing", {"  Acme  ", "", "", "", "", "", "", ""}, {"  Acme  "}},
        {"a blank company is left out", {"   ", "Ann", "Lee", "", "", "", "", ""}, {"Ann Lee"}},
        {"second address line without the first",
         {"", "", "", "", "PO Box 7", "", "", ""},
         {"PO Box 7"}},
        {"only a city keeps its comma", {"", "", "", "", "", "Boston", "", ""}, {"Boston,"}},
        {"state and zip", {"", "", "", "", "", "", "MA", "02110"}, {"MA  02110"}},
        {"nothing at all", {}, {}},
    };
    for (const Case& c : cases) {
        // Names the failing case in the gtest output, since one loop checks every case.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(labelLines(c.contact), c.want);
    }
}

TEST(LabelContents, CheckedRecordsInTreeOrderWithoutGroups) {
    using media::CheckState;
    using media::CheckType;
    media::MediaTree tree;
    // Group nodes carry record id -1 and cascade their check state; leaves carry the record id
    // that checkedRecordIds reports.
    const int radio = tree.append(media::MediaTree::kNoNode, "Radio", -1, CheckType::Cascading);
    const int first = tree.append(radio, "Station Alpha", 7, CheckType::None);
    tree.append(radio, "Station Beta", 3, CheckType::None);
    const int third = tree.append(radio, "Station Gamma", 12, CheckType::None);
    const int magazines =
        tree.append(media::MediaTree::kNoNode, "Magazine", -1, CheckType::Cascading);
    const int arts = tree.append(magazines, "Arts", -1, CheckType::Cascading);
    tree.append(arts, "Arts Weekly", 0, CheckType::None);
    tree.append(arts, "Arts Daily", 1, CheckType::None);

    EXPECT_TRUE(checkedRecordIds(tree).empty());
    // Gamma is checked before Alpha, yet 7 still comes out before 12, so the result follows tree
    // order rather than the order of checking.
    tree.setCheckState(third, CheckState::Checked);
    tree.setCheckState(first, CheckState::Checked);
    tree.setCheckState(arts, CheckState::Checked);  // cascades to both magazines
    // Beta (3) was never checked and is left out; the groups' -1 ids never appear.
    EXPECT_EQ(checkedRecordIds(tree), (std::vector<std::int32_t>{7, 12, 0, 1}));
}

TEST(LabelContents, CollectsTheLabelsOfRecordsFoundByRecordId) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<media::MediaRecord> records(3);
    const char* names[] = {"Station Alpha", "Station Beta", "Station Gamma"};
    for (int i = 0; i < 3; ++i) {
        records[i].recordId = i;
        records[i].mediaType = "Radio";
        records[i].mediaName = names[i];
        records[i].firstName = "Ann";
        records[i].lastName = "Lee";
        records[i].address1 = std::to_string(10 + i) + " Main St";
        records[i].city = "Boston";
        records[i].state = "MA";
        records[i].zip = "02110";
        records[i].email = "ann@example.test";
    }
    // With both names cleared, record 1's label must have no name line at all.
    records[1].firstName.clear();
    records[1].lastName.clear();
    const std::filesystem::path folder = dir.path().toStdString();
    media::writeMediaTable(folder, "USA Media.mti", records);
    tables::TableDataset table;
    table.setTableName((folder / "USA Media.mti").string());
    // The table must be open before findLabelContact or collectLabels can search it.
    table.open();

    const std::optional<LabelContact> gamma = findLabelContact(table, 2);
    ASSERT_TRUE(gamma.has_value());
    EXPECT_EQ(gamma->mediaName, "Station Gamma");
    EXPECT_EQ(gamma->address1, "12 Main St");
    // An id missing from the table gives an empty optional, not a contact.
    EXPECT_FALSE(findLabelContact(table, 99).has_value());

    // A record no longer in the table gets no label, rather than the
    // label of the record the cursor stayed on.
    const std::vector<LabelLines> labels = collectLabels(table, {2, 99, 1});
    // The requested ids are 2, 99 and 1: id 99 is skipped and the rest keep the requested order,
    // so Gamma comes before Beta.
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0],
              (LabelLines{"Station Gamma", "Ann Lee", "12 Main St", "Boston, MA  02110"}));
    // Beta's label goes from the company straight to its address, because its name fields were
    // cleared.
    EXPECT_EQ(labels[1], (LabelLines{"Station Beta", "11 Main St", "Boston, MA  02110"}));
}

}  // namespace
}  // namespace norvale::printing
