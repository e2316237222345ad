/*
 * Tests FilterStateList, which records one of three filter states per record number, four records
 * to a byte. reset sizes the storage for a record count and forgets all states. setState beyond
 * the end grows the storage, and clear empties it. Reads outside the storage, including negative
 * record numbers, give NotEvaluated.
 */
#include "tables/filter_state_list.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace norvale::tables {
namespace {

using State = FilterStateList::State;

// Eight records fit in two bytes; the pattern mixes all three states across both bytes.
TEST(FilterStateList, FourRecordsShareAByteWithoutDisturbingEachOther) {
    FilterStateList list;
    list.reset(8);
    EXPECT_EQ(list.byteSize(), 2u);
    const State states[] = {FilterStateList::Passes,       FilterStateList::Fails,
                            FilterStateList::NotEvaluated, FilterStateList::Fails,
                            FilterStateList::Passes,       FilterStateList::Passes,
                            FilterStateList::Fails,        FilterStateList::NotEvaluated};
    for (int r = 0; r < 8; ++r)
        list.setState(r, states[r]);
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(list.state(r), states[r]) << "record " << r;
    list.setState(1, FilterStateList::Passes);  // overwrite keeps the neighbours
    EXPECT_EQ(list.state(0), FilterStateList::Passes);
    EXPECT_EQ(list.state(1), FilterStateList::Passes);
    EXPECT_EQ(list.state(2), FilterStateList::NotEvaluated);
    EXPECT_EQ(list.state(3), FilterStateList::Fails);
}

// The size is the record count divided by four, rounded up: 5 records take 2 bytes. Growing past
// the end agrees with the bytes needed times 1.2, rounded down: record 99 needs 25 bytes and gets
// 30, record 40 needs 11 and gets 13, and record 4 needs 2 and stays at 2.
TEST(FilterStateList, SizesAndGrowth) {
    struct Case {
        const char* name;
        int resetTo;
        int setRecord;  // -1: none
        std::size_t want;
    };
    const Case cases[] = {
        {"empty", 0, -1, 0},
        {"one record", 1, -1, 1},
        {"four records", 4, -1, 1},
        {"five records", 5, -1, 2},
        {"set inside keeps the size", 8, 7, 2},
        {"set beyond grows to 1.2 times the need", 0, 99, 30},
        {"set just beyond", 4, 4, 2},
        {"small growth", 40, 40, 13},
    };
    for (const Case& c : cases) {
        FilterStateList list;
        list.reset(c.resetTo);
        if (c.setRecord >= 0) {
            list.setState(c.setRecord, FilterStateList::Fails);
            EXPECT_EQ(list.state(c.setRecord), FilterStateList::Fails) << c.name;
        }
        EXPECT_EQ(list.byteSize(), c.want) << c.name;
    }
}

// A list that has never been reset still accepts a write at record 3, but a negative record number
// throws out_of_range on write, while on read it just gives NotEvaluated.
TEST(FilterStateList, ResetAndClearForgetAndReadsOutsideGiveNotEvaluated) {
    FilterStateList list;
    EXPECT_EQ(list.state(0), FilterStateList::NotEvaluated);
    EXPECT_EQ(list.state(-1), FilterStateList::NotEvaluated);
    list.setState(3, FilterStateList::Passes);
    EXPECT_EQ(list.state(1000000), FilterStateList::NotEvaluated);
    list.reset(4);
    EXPECT_EQ(list.state(3), FilterStateList::NotEvaluated);
    list.setState(3, FilterStateList::Passes);
    list.clear();
    EXPECT_EQ(list.byteSize(), 0u);
    EXPECT_EQ(list.state(3), FilterStateList::NotEvaluated);
    EXPECT_THROW(list.setState(-1, FilterStateList::Passes), std::out_of_range);
}

}  // namespace
}  // namespace norvale::tables
