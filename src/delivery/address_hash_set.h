// The address set of one mailing: collects e-mail addresses without
// duplicates, in the order they were first added, each with an integer tag
// (the tree position of the record it came from), and strikes out an
// address that is not to be mailed.
//
// Addresses are Windows-1252 byte strings compared exactly (letter case
// counts). The entries live in words(), in insertion order; a fixed table of
// slots 0 to 100000 with open addressing points into it and is never resized.
// A string's home slot is the low 16 bits of hashOf(); after a collision the
// search steps upward by byte 2 + byte 3 + byte 4 + 1 of the string, bytes
// past its end counting as zero (so one- and two-character strings step by 1
// and by byte 2 + 1), and wraps from slot 100000 to slot 0. Steps that share
// the factor 11 with the 100001 slots cycle through 9091 slots only; when a
// cycle is full the search goes on slot by slot from the home slot, so a
// string finds an empty slot while there is one. Strings added after every
// slot is taken are kept beyond the table (result kBeyondTable) in a plain
// hash index, so a mailing larger than the table loses no address.
//
// remove() strikes an entry out by emptying its string; entry and slot stay,
// so probe chains through it stay intact, and it matches nothing any more.
// The empty string is therefore never a member: add("") stores nothing.
//
// The caller reads words() and may change it once it is done with the set;
// deleting entries (compacting) breaks the link between slots and entries,
// so the set must not be searched afterwards. Plain C++, not thread-safe;
// raises no errors.
#pragma once

#include "util/recipient_list.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace norvale::delivery {

class AddressHashSet {
public:
    static constexpr int kSlotCount = 100001;  // slots 0 to 100000
    // add(): already present (or empty); remove(): found and struck out.
    static constexpr int kFound = -1;
    // The "slot" of strings kept after the table filled up.
    static constexpr int kBeyondTable = kSlotCount;

    AddressHashSet();

    // |a| mod 95000 of a 32-bit wrap-around sum over the bytes: "@" and "."
    // at 1-based position i turn a into a * i * a, bytes from 97 up add
    // byte - 97, the others byte - 33. For the most negative a the result is
    // negative (-8648).
    static std::int32_t hashOf(std::string_view text);

    // kFound when `address` is already a member or empty. Otherwise appends
    // it with `tag` to words() and returns the slot now holding it.
    int add(std::string_view address, int tag);
    // kFound when `address` was a member; its entry's string is emptied and
    // its tag kept. Otherwise the empty slot at which the search stopped.
    int remove(std::string_view address);

    // Every added string with its tag, in insertion order, struck-out ones
    // as empty strings.
    const util::RecipientList& words() const { return m_words; }
    util::RecipientList& words() { return m_words; }

private:
    struct Probe {
        int slot;
        bool found;  // slot holds the string; else slot is empty
    };
    Probe search(std::string_view address) const;
    bool holds(int slot, std::string_view address) const;
    int append(std::string_view address, int tag);
    int findBeyondTable(std::string_view address) const;

    std::vector<std::int32_t> m_slots;  // entry index, or -1 when empty
    int m_usedSlots = 0;
    util::RecipientList m_words;
    // Filled once every slot is taken: each live string's entry index.
    std::unordered_map<std::string, int> m_fullIndex;
};

}  // namespace norvale::delivery
