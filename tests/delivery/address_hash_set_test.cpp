/*
 * Tests AddressHashSet, an open-addressed table of strings: add() returns the slot it used, and
 * remove() returns kFound or the empty slot where its search stopped. Fixed cases pin hashOf()
 * values, home slots, probe steps, wrap-around past the last slot and the word list. The word list
 * keeps insertion order and shows removed strings as entries with an empty address. ModelRun
 * checks random and overfilling runs against std containers, and AddressSource supplies ordinary
 * addresses and members of two colliding families.
 */
#include "delivery/address_hash_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace norvale::util {

// Readable failures for word lists.
void PrintTo(const RecipientEntry& entry, std::ostream* out) {
    *out << '{' << ::testing::PrintToString(entry.address) << ", " << entry.treePosition << '}';
}

}  // namespace norvale::util

namespace norvale::delivery {
namespace {

using util::RecipientEntry;
using util::RecipientList;

// kFound is what add() returns for a string already present, and what remove() returns for one it
// removed.
constexpr int kFound = AddressHashSet::kFound;

// 13591668 bytes 0xFF add 158 each and 0xC8 adds 103: exactly INT32_MAX.
std::string int32MaxSum() {
    return std::string(13591668, '\xFF') + "\xC8";
}

TEST(AddressHashSetTest, HashAndHomeSlot) {
    struct Case {
        const char* name;
        std::string text;
        std::int32_t hash;
        int home;  // where add() puts it in an empty set
    };
    // The home slot is the hash taken modulo 65536 into 0..65535: 74892 - 65536 = 9356, and -8648
    // + 65536 = 56888.
    const Case cases[] = {
        {"empty string", "", 0, kFound},
        {"a adds nothing", "a", 0, 0},
        {"capital: byte - 33", "A", 32, 32},
        {"blank makes the sum negative", " ", 1, 1},
        {"@ and . multiply by position and sum", "b@c.d", 67, 67},
        {"address", "jo@x.test", 40560, 40560},
        {"letter case changes the sum", "Jo@x.test", 48080, 48080},
        {"e acute, byte 233", "\xE9", 136, 136},
        {"euro sign, byte 128", "\x80", 31, 31},
        {"hash above 65535 folds", "\377a@", 74892, 9356},
        {"hash 65536 has home slot 0", "\341aa.", 65536, 0},
        {"highest home slot", "\341aa. ", 65535, 65535},
        // 50100 * 10 * 50100 = 25100100000 wraps to -669703776.
        {"product wraps", "zzzz.zzzz.", 48776, 48776},
        // 32768 * 6 * 32768 = 3 * 2^31 wraps to the most negative value.
        {"most negative sum stays negative", "\xE1.aaa.", -8648, 56888},
        {"sum of INT32_MAX", int32MaxSum(), 8647, 8647},
        {"sum wraps past INT32_MAX", int32MaxSum() + "\xFF", 8491, 8491},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddressHashSet::hashOf(c.text), c.hash) << c.name;
        // A fresh set for each case makes the returned slot the home slot, yet the empty string
        // still gives kFound in an empty set.
        EXPECT_EQ(AddressHashSet().add(c.text, 0), c.home) << c.name;
    }
}

// Scripted runs on a fresh set: each step's result, then the word list.
TEST(AddressHashSetTest, AddAndRemove) {
    enum class Op { Add, Remove };
    struct Step {
        Op op;
        std::string text;
        int want;
        // Stored with the entry by add(); remove steps ignore it.
        int tag = 0;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Expected words() after all steps; removed strings appear with an empty address and keep
        // their tag.
        RecipientList words;
    };
    const Op add = Op::Add;
    const Op remove = Op::Remove;
    const Case cases[] = {
        {"a duplicate is refused and the first tag kept",
         {{add, "jo@x.test", 40560, 1}, {add, "jo@x.test", kFound, 2}},
         {{"jo@x.test", 1}}},
        // Same hash and same home slot, differing only in letter case.
        {"letter case counts",
         {{add, "ad@y.x", 13028, 1},
          {add, "Ad@y.x", 13028 + 286, 2},
          {add, "Ad@y.x", kFound, 3},
          {remove, "ad@y.x", kFound},
          {remove, "AD@Y.X", 12164},
          {add, "ad@y.x", 13028 + 2 * 286, 4}},
         {{"", 1}, {"Ad@y.x", 2}, {"ad@y.x", 4}}},
        {"a second remove runs past the struck-out entry",
         {{add, "b@c.d", 67, 7}, {remove, "b@c.d", kFound}, {remove, "b@c.d", 67 + 210}},
         {{"", 7}}},
        {"re-adding after a remove appends a new entry",
         {{add, "b@c.d", 67, 1},
          {add, "jo@x.test", 40560, 2},
          {remove, "b@c.d", kFound},
          {add, "b@c.d", 67 + 210, 3},
          {remove, "b@c.d", kFound},
          {remove, "b@c.d", 67 + 2 * 210}},
         {{"", 1}, {"jo@x.test", 2}, {"", 3}}},
        {"hashes 65536 apart share home slot 0",
         {{add, "a", 0, 1},
          {add, "\341aa.", 241, 2},
          {remove, "a", kFound},
          {remove, "\341aa.", kFound},
          {remove, "\341aa.", 2 * 241}},
         {{"", 1}, {"", 2}}},
        // A struck-out entry must not match the empty string either, or
        // removing "" would succeed for ever.
        {"the empty string is never a member",
         {{add, "a", 0, 1},
          {remove, "a", kFound},
          {add, "", kFound, 2},
          {remove, "", 1},
          {remove, "a", 1}},
         {{"", 1}}},
        // Bytes past the end count as zero: one character steps by 1, two
        // by byte 2 + 1, three by byte 2 + byte 3 + 1.
        {"short strings",
         {{add, "b", 1, 1},
          {add, "c", 2, 2},
          {add, "\"", 3, 3},
          {add, "ab", 1 + 99, 4},
          {add, "!b", 1 + 2 * 99, 5},
          {add, "ab!", 1 + 132, 6},
          {add, "ab!!", 1 + 165, 7},
          {remove, "!b", kFound},
          {remove, "\"", kFound}},
         {{"b", 1}, {"c", 2}, {"", 3}, {"ab", 4}, {"", 5}, {"ab!", 6}, {"ab!!", 7}}},
        {"insertion order, not slot order",
         {{add, "jo@x.test", 40560, 1},
          {add, "b@c.d", 67, 2},
          {add, "\377a@", 9356, 3},
          {add, "a", 0, 4}},
         {{"jo@x.test", 1}, {"b@c.d", 2}, {"\377a@", 3}, {"a", 4}}},
    };
    for (const Case& c : cases) {
        AddressHashSet set;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // All steps run on one set, so earlier steps shape the slots that later ones get.
            const int got = s.op == Op::Add ? set.add(s.text, s.tag) : set.remove(s.text);
            EXPECT_EQ(got, s.want) << c.name << ", step " << i + 1;
        }
        EXPECT_EQ(set.words(), c.words) << c.name;
    }
}

// Hash 65535, step 241, whatever the number of trailing "a"s.
std::string highChainMember(int k) {
    // Each k adds k 'a' bytes, which change neither hash nor step, so all members are distinct yet
    // share one chain.
    return "\341aa. " + std::string(static_cast<std::size_t>(k), 'a');
}

TEST(AddressHashSetTest, ProbeChainWrapsPastTheLastSlot) {
    AddressHashSet set;
    // Takes slot 238 first, so that the chain, once it wraps, finds 238 occupied and must step
    // past it.
    ASSERT_EQ(set.add("\xFF\xB1", -1), 238);
    std::vector<int> slots;
    // Members fill the chain from 65535 upward in steps of 241; member 143 lands on 65535 + 143 *
    // 241 = 99998.
    for (int k = 0; k < 146; ++k)
        slots.push_back(set.add(highChainMember(k), k));

    struct Case {
        int member;
        int slot;
    };
    // 100239 - 100001 = 238, so positions past the last slot wrap modulo 100001.
    const Case cases[] = {
        {0, 65535},   {1, 65535 + 241},
        {143, 99998}, {144, 479},  // 100239 wraps to 238, which is taken
        {145, 720},
    };
    for (const Case& c : cases)
        EXPECT_EQ(slots[c.member], c.slot) << "member " << c.member;

    // Every member is found again; add() with a new tag returns kFound.
    for (int k = 0; k < 146; ++k)
        EXPECT_EQ(set.add(highChainMember(k), 1000), kFound) << "member " << k;
    for (int k = 0; k < 146; ++k)
        EXPECT_EQ(set.remove(highChainMember(k)), kFound) << "member " << k;
    // After all members are struck out, a second search for member 0 walks the whole chain through
    // struck-out slots to 720 + 241 = 961.
    EXPECT_EQ(set.remove(highChainMember(0)), 961) << "the chain's next empty slot";
    // The first entry stays at the front of words() with its tag, whatever happened on the chain.
    EXPECT_EQ(set.words().front(), (RecipientEntry{"\xFF\xB1", -1}));
}

// Hash 6 and step 297 = 27 * 11, so the probe cycle holds 100001 / 11 = 9091
// slots; the tail of "a" and "!" (both adding nothing) tells members apart.
std::string cycleMember(int k) {
    std::string text = "baaf";
    for (int bit = 0; bit < 14; ++bit)
        text += (k >> bit & 1) != 0 ? '!' : 'a';
    return text;
}

TEST(AddressHashSetTest, FullProbeCycleGoesOnSlotBySlot) {
    // 9091 * 11 = 100001, so the slots with remainder 6 mod 11 are each visited once before the
    // cycle repeats.
    constexpr int kCycle = 9091;
    AddressHashSet set;
    for (int k = 0; k < kCycle; ++k) {
        const int slot = set.add(cycleMember(k), k);
        ASSERT_EQ(slot % 11, 6) << "member " << k << " left its cycle";
    }
    // With its cycle full, add() goes on slot by slot to 7 and 8, and the search for an absent
    // member stops at the next empty slot, 9.
    EXPECT_EQ(set.add(cycleMember(kCycle), kCycle), 7);
    EXPECT_EQ(set.add(cycleMember(kCycle + 1), kCycle + 1), 8);
    EXPECT_EQ(set.remove(cycleMember(kCycle + 2)), 9);
    // Every member, inside the cycle and past it, is found afterwards.
    for (int k = 0; k < kCycle + 2; ++k)
        EXPECT_EQ(set.add(cycleMember(k), -1), kFound) << "member " << k;
    EXPECT_EQ(set.remove(cycleMember(kCycle + 1)), kFound);
    EXPECT_EQ(set.remove(cycleMember(0)), kFound);
}

// Runs operations on the set and on std containers side by side. add()
// must give a slot no earlier add() gave, remove() of an absent string an
// empty slot, and beyond-the-table results only once every slot is taken.
class ModelRun {
public:
    // Live strings and the empty string must give kFound; any other string is appended to the
    // expected words, and its slot is checked.
    void add(const std::string& text, int tag) {
        const int got = m_set.add(text, tag);
        if (text.empty() || m_live.contains(text)) {
            EXPECT_EQ(got, kFound) << ::testing::PrintToString(text);
            return;
        }
        // The index into m_words lets remove() blank the right expected entry later.
        m_live.emplace(text, m_words.size());
        m_words.push_back({text, tag});
        // kBeyondTable is allowed only once every slot has been given out; such strings still join
        // the word list.
        if (got == AddressHashSet::kBeyondTable) {
            EXPECT_EQ(static_cast<int>(m_taken.size()), AddressHashSet::kSlotCount)
                << "table not full yet";
            ++m_beyondTable;
            return;
        }
        EXPECT_TRUE(got >= 0 && got < AddressHashSet::kSlotCount) << got;
        // m_taken never shrinks, so a slot handed out again after a remove counts as a failure.
        EXPECT_TRUE(m_taken.insert(got).second) << "slot " << got << " given twice";
        m_highestSlot = std::max(m_highestSlot, got);
    }

    void remove(const std::string& text) {
        const int got = m_set.remove(text);
        const auto it = m_live.find(text);
        if (it != m_live.end()) {
            EXPECT_EQ(got, kFound) << ::testing::PrintToString(text);
            // The expected entry keeps its tag and position with an empty address, matching how
            // words() shows a removed string.
            m_words[it->second].address.clear();
            m_live.erase(it);
            return;
        }
        EXPECT_NE(got, kFound) << ::testing::PrintToString(text);
        // An absent string's search must end on a slot that no add() has given.
        if (got != AddressHashSet::kBeyondTable) {
            EXPECT_FALSE(m_taken.contains(got)) << "stopped at taken slot " << got;
        }
    }

    void checkWords() const { EXPECT_EQ(m_set.words(), m_words); }
    int highestSlot() const { return m_highestSlot; }
    int beyondTable() const { return m_beyondTable; }

private:
    AddressHashSet m_set;
    std::unordered_map<std::string, std::size_t> m_live;  // string -> entry
    RecipientList m_words;
    // Every slot add() has returned so far.
    std::unordered_set<int> m_taken;
    // -1 until the first in-table add.
    int m_highestSlot = -1;
    int m_beyondTable = 0;
};

class AddressSource {
public:
    explicit AddressSource(unsigned seed) : m_rng(seed) {}

    // Uniform in 0..n-1; n must be at least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    // A local part of 1 to 10 bytes, three of the choices above 0x7F, then '@' and one of four
    // domains.
    std::string address() {
        static constexpr std::string_view kLocal =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-\xE9\xFC\xDF";
        static constexpr std::string_view kDomains[] = {"example.test", "news.example.test",
                                                        "press.invalid", "mail.example"};
        std::string text;
        for (int n = 1 + below(10); n > 0; --n)
            text += kLocal[static_cast<std::size_t>(below(static_cast<int>(kLocal.size())))];
        return text + '@' + std::string(kDomains[below(4)]);
    }

    // Members of two colliding families whose chains run past slot 100000:
    // hash 65535 with step 241, and hash 475 with step 766.
    std::string colliding() {
        // The prefix picks the family, and a 12-byte tail of 'a' and '!' picks one of 4096
        // members.
        std::string text = below(2) == 0 ? "\341aa. " : "b\xFF\xFF\xFF";
        for (int n = 12; n > 0; --n)
            text += below(2) == 0 ? 'a' : '!';
        return text;
    }

private:
    std::mt19937 m_rng;
};

TEST(AddressHashSetTest, AgreesWithStdContainers) {
    AddressSource source(20240611);
    ModelRun run;
    std::vector<std::string> used;
    // Stops after the first failure, so one fault does not flood the output.
    for (int i = 0; i < 60000 && !::testing::Test::HasFailure(); ++i) {
        const int dice = source.below(100);
        std::string text;
        // About 15% of steps reuse an earlier string, giving duplicate adds and removes of live
        // strings; other steps with dice divisible by 3 use colliding members.
        if (dice < 15 && !used.empty())
            text = used[static_cast<std::size_t>(source.below(static_cast<int>(used.size())))];
        else
            text = dice % 3 == 0 ? source.colliding() : source.address();
        used.push_back(text);
        // Dice below 70 add, so adds outnumber removes and the table keeps growing.
        if (dice < 70)
            run.add(text, i);
        else
            run.remove(text);
    }
    run.checkWords();
    // Colliding chains must pass slot 99000 for the wrap-around paths to be exercised.
    EXPECT_GT(run.highestSlot(), 99000) << "no chain reached the end of the table";
}

TEST(AddressHashSetTest, KeepsWorkingOnceTheTableIsFull) {
    AddressSource source(7);
    ModelRun run;
    auto distinct = [](int i) { return "r" + std::to_string(i) + "@example.test"; };
    // 3000 more distinct strings than slots, so later adds must go beyond the table.
    constexpr int kDistinct = AddressHashSet::kSlotCount + 3000;
    for (int i = 0; i < kDistinct && !::testing::Test::HasFailure(); ++i) {
        run.add(distinct(i), i);
        // Every fifth step removes a random string from 0..i, possibly one already removed; its
        // slot stays taken.
        if (i % 5 == 0) run.remove(distinct(source.below(i + 1)));
    }
    // Duplicates, removals and re-adds of strings inside and beyond the table.
    for (int i = 0; i < 20000 && !::testing::Test::HasFailure(); ++i) {
        // The extra 100 indices name strings that were never added, so removes of absent strings
        // also run with the table full.
        const std::string text = distinct(source.below(kDistinct + 100));
        if (source.below(2) == 0)
            run.add(text, -i);
        else
            run.remove(text);
    }
    run.checkWords();
    // At least one add must have gone beyond the table.
    EXPECT_GT(run.beyondTable(), 0);
}

}  // namespace
}  // namespace norvale::delivery
