/*
 * Tests recipient preparation against a real media table in a temporary directory. The fixture
 * writes six records, builds a check tree over them and opens an empty removal table. Each test
 * checks tree nodes, edits addresses or adds removals, then runs prepareMailing or
 * firstRecipients. It compares the resulting recipients as (address, tree position) pairs, plus
 * the leftOut entries with their reasons and the removed count. Free-standing tests exercise
 * mailboxOf/optOutKey and normalizeRecipients on plain lists. Expected positions are tree
 * positions, which differ from record ids because group nodes occupy positions 0, 5 and 6.
 */
#include "delivery/recipient_preparation.h"

#include "container/text_cipher.h"
#include "media/media_schema.h"
#include "media/media_tree_builder.h"
#include "media/sample_tables.h"
#include "tables/table_dataset.h"
#include "tables/table_definition.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

namespace norvale::delivery {
namespace {

class PreparationTest : public ::testing::Test {
protected:
    // The rows are arranged to exercise duplicates. Record 2 repeats record 0 and record 3 is the
    // same mailbox in capitals. Record 4 holds the address some tests put on the removal list.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Radio (positions 1-4 hold records 0-3), Magazine > Arts (records 4-5).
        const struct {
            const char* type;
            const char* category;
            const char* email;
        } rows[] = {
            {"Radio", "", "a@example.test"},   {"Radio", "", "b@example.test"},
            {"Radio", "", "a@example.test"},   {"Radio", "", "A@example.test"},
            {"Magazine", "Arts", "gone@example.test"}, {"Magazine", "Arts", "c@example.test"},
        };
        std::vector<media::MediaRecord> records;
        for (const auto& row : rows) {
            media::MediaRecord r;
            // Record ids run 0 to 5 in row order, and each mediaName is "Outlet" with that id.
            r.recordId = static_cast<std::int32_t>(records.size());
            r.mediaType = row.type;
            r.category = row.category;
            r.mediaName = "Outlet " + std::to_string(records.size());
            r.email = row.email;
            records.push_back(r);
        }
        const std::filesystem::path dir = m_dir.path().toStdString();
        // The media table and an empty RemoveEmails table are written into the temporary
        // directory, opened, and the tree is built from the media table, so every test starts from
        // the same data.
        media::writeMediaTable(dir, "USA Media.mti", records);
        tables::createTable(dir, media::removeEmailsDefinition(), true);
        m_media.setTableName((dir / "USA Media.mti").string());
        m_media.open();
        m_removed.setTableName((dir / "RemoveEmails.mti").string());
        m_removed.open();
        media::buildMediaTree(m_media, m_tree, false);
    }
    // Gives media record `record` the address `address`.
    void setEmail(int record, const std::string& address) {
        m_media.first();
        m_media.moveBy(record);
        m_media.edit();
        m_media.setBlob("Email", container::encipherText(container::kDataKey, address));
        m_media.post();
    }
    // Unlike media addresses, removal entries are stored as plain text and in whatever spelling
    // the test gives.
    void removeAddress(const std::string& address) {
        m_removed.append();
        m_removed.setText("Email", address);
        m_removed.post();
    }
    // Keeps the whole result in m_mailing for the removed and leftOut checks and returns only the
    // recipients; when `gauge` is given, every position reported to the callback is appended to
    // it.
    std::vector<std::pair<std::string, int>> prepare(bool serverPath = false,
                                                     std::vector<int>* gauge = nullptr) {
        m_mailing = prepareMailing(m_tree, m_media, false, m_removed, serverPath,
                                   [&](int position) { if (gauge) gauge->push_back(position); });
        std::vector<std::pair<std::string, int>> list;
        for (const auto& entry : m_mailing.recipients)
            list.emplace_back(entry.address, entry.treePosition);
        return list;
    }

    QTemporaryDir m_dir;
    tables::TableDataset m_media;
    tables::TableDataset m_removed;
    media::MediaTree m_tree;
    PreparedMailing m_mailing;
};

using Reason = LeftOutReason;

// Positions: 0 Radio, 1-4 its records, 5 Magazine, 6 Arts, 7-8 its records.
TEST_F(PreparationTest, FirstNodeKeepsADuplicateWhateverTheLetterCase) {
    // Checking Radio selects positions 1 to 4. Position 1 keeps "a@" and position 2 "b@"; position
    // 3 repeats "a@" and position 4's "A@" is the same mailbox in capitals, so both are left out
    // as SameMailbox.
    m_tree.setCheckState(0, media::CheckState::Checked);
    EXPECT_EQ(prepare(), (std::vector<std::pair<std::string, int>>{{"a@example.test", 1},
                                                                   {"b@example.test", 2}}));
    EXPECT_EQ(m_mailing.removed, 0);
    EXPECT_EQ(m_mailing.leftOut,
              (std::vector<LeftOutRecipient>{{"a@example.test", 3, Reason::SameMailbox},
                                             {"A@example.test", 4, Reason::SameMailbox}}));
}

// Positions 1 to 3 hold the same mailbox in three spellings, and only the first is kept. Position
// 4 yields bare "bo@", position 7 has no address, and position 8 matches the removal entry
// regardless of case. The leftOut entries show each address trimmed and without its display name.
TEST_F(PreparationTest, OneMailboxIsOneRecipientAndTheRestIsAccountedFor) {
    setEmail(0, "ann@x.test");
    setEmail(1, "ANN@X.TEST");
    setEmail(2, " ann@x.test\t");
    setEmail(3, "Bo Smith <bo@x.test>");
    setEmail(4, "");
    setEmail(5, "Gone <GONE@x.test>");
    removeAddress("gone@x.test");
    m_tree.setCheckState(0, media::CheckState::Checked);
    m_tree.setCheckState(5, media::CheckState::Checked);
    // Recipients carry the bare mailbox, spelt as the first node has it.
    EXPECT_EQ(prepare(),
              (std::vector<std::pair<std::string, int>>{{"ann@x.test", 1}, {"bo@x.test", 4}}));
    EXPECT_EQ(m_mailing.removed, 1);
    EXPECT_EQ(m_mailing.leftOut,
              (std::vector<LeftOutRecipient>{{"ANN@X.TEST", 2, Reason::SameMailbox},
                                             {"ann@x.test", 3, Reason::SameMailbox},
                                             {"", 7, Reason::NoAddress},
                                             {"GONE@x.test", 8, Reason::Removed}}));
}

// Five records are chosen, four under Radio plus c@. Only "a@" is both chosen and removed, so
// removed is 1; "nobody@" and "GONE@" match nothing chosen and are not counted.
TEST_F(PreparationTest, RemovedAddressesCountOnceAndOnlyWhenChosen) {
    m_tree.setCheckState(0, media::CheckState::Checked);
    m_tree.setCheckState(8, media::CheckState::Checked);  // c@
    removeAddress("a@example.test");
    removeAddress("nobody@example.test");
    // "gone@" is on no checked node.
    removeAddress("GONE@example.test");
    EXPECT_EQ(prepare(), (std::vector<std::pair<std::string, int>>{{"b@example.test", 2},
                                                                   {"c@example.test", 8}}));
    // Three nodes share the removed mailbox: each is left out as removed,
    // the recipient counts once.
    EXPECT_EQ(m_mailing.removed, 1);
    EXPECT_EQ(m_mailing.leftOut,
              (std::vector<LeftOutRecipient>{{"a@example.test", 1, Reason::Removed},
                                             {"a@example.test", 3, Reason::Removed},
                                             {"A@example.test", 4, Reason::Removed}}));
    EXPECT_EQ(removedAddressesMessage(1, 5),
              "1 addresses out of 5 chosen by you were found in the deleted addresses list. The "
              "messages will not be sent to these addresses.");
}

// Whom the preview can show the release as: the first chosen records with
// an address, each mailbox once, without walking past the limit.
TEST_F(PreparationTest, FirstRecipientsStopAtTheLimit) {
    // Position 2 loses its address and position 4 becomes "bo@".
    setEmail(1, "");
    setEmail(3, "Bo <bo@example.test>");
    m_tree.setCheckState(0, media::CheckState::Checked);
    m_tree.setCheckState(5, media::CheckState::Checked);
    const auto first = [&](int limit) {
        std::vector<std::pair<std::string, int>> list;
        for (const auto& entry : firstRecipients(m_tree, m_media, false, limit))
            list.emplace_back(entry.address, entry.treePosition);
        return list;
    };
    // Record 1 has no address; record 2's is record 0's again.
    EXPECT_EQ(first(10), (std::vector<std::pair<std::string, int>>{
                             {"a@example.test", 1}, {"bo@example.test", 4},
                             {"gone@example.test", 7}, {"c@example.test", 8}}));
    // firstRecipients takes no removal table, so gone@ at position 7 appears here; with limit 2
    // the walk ends after a@ at 1 and bo@ at 4.
    EXPECT_EQ(first(2), (std::vector<std::pair<std::string, int>>{{"a@example.test", 1},
                                                                  {"bo@example.test", 4}}));
    EXPECT_TRUE(first(0).empty());
    m_tree.setCheckState(0, media::CheckState::Unchecked);
    // With Radio unchecked only Magazine's records remain, and the first of them is gone@ at
    // position 7.
    EXPECT_EQ(first(1), (std::vector<std::pair<std::string, int>>{{"gone@example.test", 7}}));
}

// Each case lists the raw text, the mailbox extracted from it, and the opt-out key, which is the
// mailbox lower-cased.
TEST(Mailbox, IsTheAddressTheTextStandsForAndTheKeyItsLowerCase) {
    const struct {
        const char* text;
        const char* mailbox;
        const char* key;
    } cases[] = {
        {"jo@example.com", "jo@example.com", "jo@example.com"},
        {"Jo@Example.COM", "Jo@Example.COM", "jo@example.com"},
        {" \tjo@example.com\t ", "jo@example.com", "jo@example.com"},
        {"\r\nJo@example.com\x01", "Jo@example.com", "jo@example.com"},
        {"Jo Smith <JO@example.COM>", "JO@example.COM", "jo@example.com"},
        {"<jo@example.com>", "jo@example.com", "jo@example.com"},
        {"Jo Smith < Jo@Example.com\t>", "Jo@Example.com", "jo@example.com"},
        {"\"Smith <js@example.com>\" <Jo@example.com>", "Jo@example.com", "jo@example.com"},
        {"<jo@example.com> (press office)", "jo@example.com", "jo@example.com"},
        {"Jo <<Jo@example.com>>", "Jo@example.com", "jo@example.com"},
        {"Jo <jo@example.com> <", "jo@example.com", "jo@example.com"},
        // A bracket without its partner is no pair.
        {"<Jo@example.com", "<Jo@example.com", "<jo@example.com"},
        {"Jo@example.com>", "Jo@example.com>", "jo@example.com>"},
        // Windows-1252 letters are kept as they are.
        {"Andr\xC9@Example.com", "Andr\xC9@Example.com", "andr\xC9@example.com"},
        {"", "", ""},
        {" \t ", "", ""},
        {"Jo Smith <>", "", ""},
        {"Jo Smith < >", "", ""},
    };
    // Both functions run on the same text, and the quotes in the failure message show any leading
    // or trailing whitespace in a case.
    for (const auto& c : cases) {
        EXPECT_EQ(mailboxOf(c.text), c.mailbox) << '"' << c.text << '"';
        EXPECT_EQ(optOutKey(c.text), c.key) << '"' << c.text << '"';
    }
}

TEST_F(PreparationTest, RemovedAddressesMatchWhateverTheSpelling) {
    // Positions 1, 3 and 4 still hold a@ in various cases, and position 2 now has Jo@.
    setEmail(1, "Jo@Example.com");  // node 2
    m_tree.setCheckState(0, media::CheckState::Checked);
    // The same address twice on the list, in two forms.
    removeAddress(" jo@example.com ");
    removeAddress("Jo Smith <JO@example.COM>");
    // Two removal entries name one mailbox and still count once, position 2 is dropped, and
    // positions 3 and 4 fall away as duplicates of position 1.
    EXPECT_EQ(prepare(), (std::vector<std::pair<std::string, int>>{{"a@example.test", 1}}));
    EXPECT_EQ(m_mailing.removed, 1);
}

// The removal table is read at each call, so the rows added after the first call take effect on
// the second.
TEST_F(PreparationTest, DropRemovedAddressesUsesTheListAsItIsNow) {
    const util::RecipientList pending = {{"Jo@Example.com", 2}, {"b@example.test", 3},
                                         {"jo@example.com", 5}, {"c@example.test", 8},
                                         {"d@example.test", 9}};
    util::RecipientList recipients = pending;
    // With an empty removal table nothing is dropped and the order stays unchanged.
    EXPECT_EQ(dropRemovedAddresses(recipients, m_removed), 0);
    EXPECT_EQ(recipients, pending);

    removeAddress("JO@example.com");
    removeAddress("Press <C@Example.Test>");
    removeAddress("nobody@example.test");
    // "Jo@" and "jo@" both match the "JO@" entry and c@ matches the named form, giving 3;
    // "nobody@" matches nothing. The survivors keep their order and positions.
    EXPECT_EQ(dropRemovedAddresses(recipients, m_removed), 3);
    EXPECT_EQ(recipients, (util::RecipientList{{"b@example.test", 3}, {"d@example.test", 9}}));
}

TEST(NormalizeRecipients, KeepsOneBareMailboxEachInOrder) {
    util::RecipientList recipients = {
        {"Ann <Ann@x.test>", 2}, {" ann@x.test", 3}, {"", 4},           {" \t", 5},
        {"bo@x.test", 6},        {"ANN@X.TEST", 7},  {"Bo Smith <>", 8}, {"cy@x.test\r\n", 9}};
    // Eight entries in, three out. The five dropped are the two repeats of Ann, the two blank
    // entries and "Bo Smith <>", which has an empty mailbox.
    EXPECT_EQ(normalizeRecipients(recipients), 5);
    // The first spelling is kept without its display name, and the trailing CR LF is trimmed from
    // cy@.
    const util::RecipientList want = {{"Ann@x.test", 2}, {"bo@x.test", 6}, {"cy@x.test", 9}};
    EXPECT_EQ(recipients, want);
    // A list that is already normal stays as it is.
    EXPECT_EQ(normalizeRecipients(recipients), 0);
    EXPECT_EQ(recipients, want);
}

TEST_F(PreparationTest, UnreadableAddressesAndGroupNodesGiveNothing) {
    // Record 1's address is damaged.
    m_media.first();
    m_media.moveBy(1);
    m_media.edit();
    // The blob is not enciphered, so the record's address cannot be read and position 2 ends up as
    // NoAddress.
    m_media.setBlob("Email", "not enciphered at all");
    m_media.post();
    m_tree.setCheckState(2, media::CheckState::Checked);  // record 1
    m_tree.setCheckState(3, media::CheckState::Checked);  // record 2: a@
    // A group node in the Mixed state contributes no recipient of its own.
    m_tree.setCheckState(6, media::CheckState::Mixed);
    // The tree still names record 5 after it was deleted.
    m_media.last();
    // Deletes the last row, which is record 5, so position 8 still points at a record that no
    // longer exists.
    m_media.remove();
    m_tree.setCheckState(8, media::CheckState::Checked);
    EXPECT_EQ(prepare(), (std::vector<std::pair<std::string, int>>{{"a@example.test", 3}}));
    EXPECT_EQ(m_mailing.leftOut, (std::vector<LeftOutRecipient>{{"", 2, Reason::NoAddress},
                                                                {"", 8, Reason::NoAddress}}));
}

TEST_F(PreparationTest, MyContactsRecordThatIsGoneGivesNoAddress) {
    m_tree.setCheckState(1, media::CheckState::Checked);  // record 0
    m_tree.setCheckState(2, media::CheckState::Checked);  // record 1
    m_media.first();
    m_media.remove();
    // Called directly with the third argument true and no gauge; after record 0 is deleted,
    // position 1 gives NoAddress while position 2 still resolves to b@.
    m_mailing = prepareMailing(m_tree, m_media, true, m_removed, false);
    EXPECT_EQ(m_mailing.recipients, (util::RecipientList{{"b@example.test", 2}}));
    EXPECT_EQ(m_mailing.leftOut, (std::vector<LeftOutRecipient>{{"", 1, Reason::NoAddress}}));
}

// The tree has nine nodes (positions 0 to 8). With only node 1 checked, eight nodes are unchecked,
// and the server path adds one per unchecked node to its final value of 108.
TEST_F(PreparationTest, GaugeRules) {
    m_tree.setCheckState(1, media::CheckState::Checked);
    std::vector<int> gauge;
    prepare(false, &gauge);
    EXPECT_EQ(gauge, std::vector<int>(9, 100));  // one step of 100 at node 0
    gauge.clear();
    prepare(true, &gauge);
    // The server path also counts every unchecked node.
    EXPECT_EQ(gauge.back(), 100 + 8);
}

}  // namespace
}  // namespace norvale::delivery
