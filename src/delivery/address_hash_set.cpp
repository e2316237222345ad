#include "delivery/address_hash_set.h"

#include <cstdlib>
#include <numeric>

namespace norvale::delivery {
namespace {

constexpr std::int32_t kEmpty = -1;
constexpr std::int32_t kHashModulus = 95000;

int homeSlot(std::int32_t hash) {
    return static_cast<std::uint16_t>(hash);
}

int probeStep(std::string_view text) {
    int step = 1;
    for (std::size_t i = 1; i < 4 && i < text.size(); ++i)
        step += static_cast<unsigned char>(text[i]);
    return step;
}

int nextSlot(int slot, int step) {
    slot += step;
    return slot >= AddressHashSet::kSlotCount ? slot - AddressHashSet::kSlotCount : slot;
}

}  // namespace

AddressHashSet::AddressHashSet() : m_slots(kSlotCount, kEmpty) {}

std::int32_t AddressHashSet::hashOf(std::string_view text) {
    // Unsigned arithmetic wraps like the 32-bit signed sum it stands for.
    std::uint32_t a = 0;
    std::uint32_t position = 0;
    for (char ch : text) {
        ++position;
        const auto c = static_cast<unsigned char>(ch);
        if (c == '@' || c == '.')
            a = a * position * a;
        else if (c >= 97)
            a += c - 97u;
        else
            a += c - 33u;
    }
    const auto value = static_cast<std::int32_t>(a);
    if (value == INT32_MIN) return value % kHashModulus;  // has no absolute value; stays negative
    return std::abs(value) % kHashModulus;
}

int AddressHashSet::add(std::string_view address, int tag) {
    if (address.empty()) return kFound;
    if (m_usedSlots == kSlotCount) {
        if (findBeyondTable(address) >= 0) return kFound;
        m_fullIndex[std::string(address)] = append(address, tag);
        return kBeyondTable;
    }
    const Probe probe = search(address);
    if (probe.found) return kFound;
    m_slots[probe.slot] = append(address, tag);
    if (++m_usedSlots == kSlotCount) {
        // From now on no search can stop at an empty slot; index everything
        // instead of walking the whole table for every string.
        for (std::size_t i = 0; i < m_words.size(); ++i) {
            if (!m_words[i].address.empty()) m_fullIndex[m_words[i].address] = static_cast<int>(i);
        }
    }
    return probe.slot;
}

int AddressHashSet::remove(std::string_view address) {
    if (m_usedSlots == kSlotCount) {
        const int entry = findBeyondTable(address);
        if (entry < 0) return kBeyondTable;
        m_words[entry].address.clear();
        return kFound;
    }
    const Probe probe = search(address);
    if (!probe.found) return probe.slot;
    m_words[m_slots[probe.slot]].address.clear();
    return kFound;
}

// Walks the string's probe cycle, then, when the cycle is full, the slots
// after its home slot one by one. Needs an empty slot somewhere.
AddressHashSet::Probe AddressHashSet::search(std::string_view address) const {
    const int home = homeSlot(hashOf(address));
    const int step = probeStep(address);
    const int cycleLength = kSlotCount / std::gcd(step, kSlotCount);
    int slot = home;
    for (int i = 0; i < cycleLength; ++i, slot = nextSlot(slot, step)) {
        if (m_slots[slot] == kEmpty) return {slot, false};
        if (holds(slot, address)) return {slot, true};
    }
    slot = home;
    for (int i = 1; i < kSlotCount; ++i) {
        slot = nextSlot(slot, 1);
        if (m_slots[slot] == kEmpty) return {slot, false};
        if (holds(slot, address)) return {slot, true};
    }
    return {kBeyondTable, false};  // not reached while a slot is empty
}

bool AddressHashSet::holds(int slot, std::string_view address) const {
    const auto entry = static_cast<std::size_t>(m_slots[slot]);
    // Struck-out (empty) entries match nothing; the size check guards
    // against a caller that shortened words() too early.
    return entry < m_words.size() && !m_words[entry].address.empty() &&
           m_words[entry].address == address;
}

int AddressHashSet::append(std::string_view address, int tag) {
    m_words.push_back({std::string(address), tag});
    return static_cast<int>(m_words.size()) - 1;
}

int AddressHashSet::findBeyondTable(std::string_view address) const {
    const auto it = m_fullIndex.find(std::string(address));
    if (it == m_fullIndex.end()) return -1;
    const auto entry = static_cast<std::size_t>(it->second);
    if (entry >= m_words.size() || address.empty() || m_words[entry].address != address)
        return -1;  // struck out (or changed by the caller)
    return it->second;
}

}  // namespace norvale::delivery
