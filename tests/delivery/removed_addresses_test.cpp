/*
 * Tests RemovedAddresses against a RemoveEmails table that the fixture creates in a fresh
 * temporary directory before each test. The tests cover adding one address at a time, with a check
 * and trimming, and bulk insert that skips duplicates and cuts long lines. They also cover removal
 * by position and clearing the whole list.
 */
#include "delivery/removed_addresses.h"

#include "media/media_schema.h"
#include "tables/table_check.h"
#include "tables/table_dataset.h"
#include "tables/table_definition.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace norvale::delivery {
namespace {

class RemovedAddressesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Each test gets its own empty table, so the counts below start from zero.
        tables::createTable(path(), media::removeEmailsDefinition(), true);
    }
    std::filesystem::path path() const { return m_dir.path().toStdString(); }

    QTemporaryDir m_dir;
};

TEST_F(RemovedAddressesTest, AddChecksTheAddressAndStoresItTrimmed) {
    RemovedAddresses list(path());
    // add() returns the refusal text on a bad address and an empty optional when the address is
    // stored.
    EXPECT_EQ(list.add("no address here").value_or(""), "Incorrect E-mail address");
    EXPECT_FALSE(list.add("  Jo@Example.com ").has_value());
    EXPECT_FALSE(list.add("Name <ann@example.test>").has_value());
    // Only the surrounding spaces are trimmed; case and the display-name form are kept as given.
    EXPECT_EQ(list.addresses(), (std::vector<std::string>{"Jo@Example.com", "Name <ann@example.test>"}));
    // An empty address is refused as a missing required field.
    EXPECT_THROW(list.add("   "), tables::DatabaseError);
    // The same address a second time is a key violation.
    EXPECT_THROW(list.add("Jo@Example.com"), tables::DatabaseError);
    EXPECT_EQ(list.addresses().size(), 2u);
}

TEST_F(RemovedAddressesTest, InsertRemoveAndDeleteAll) {
    RemovedAddresses list(path());
    const std::string longLine(120, 'x');
    EXPECT_EQ(list.insert({" b@example.test ", "", "not checked", "a@example.test", longLine,
                           "b@example.test"}),
              4);
    // Inserting the same lines again adds nothing.
    EXPECT_EQ(list.insert({"a@example.test", "b@example.test"}), 0);
    const std::vector<std::string> addresses = list.addresses();
    ASSERT_EQ(addresses.size(), 4u);
    // The 120-character line is stored cut to its first 100 characters.
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), std::string(100, 'x')), addresses.end());

    list.removeAt(0);
    EXPECT_EQ(list.addresses().size(), 3u);
    list.removeAt(99);  // nothing there: nothing happens
    EXPECT_EQ(list.addresses().size(), 3u);
    list.removeAll();
    EXPECT_TRUE(list.isEmpty());
    list.removeAll();
    // Clearing an already empty list must still leave a table that checkTable finds nothing wrong
    // with.
    EXPECT_TRUE(tables::checkTable(path() / "RemoveEmails.mti").empty());
}

}  // namespace
}  // namespace norvale::delivery
