/*
 * Keeps one two-bit filter state per record number, four records to a byte; both state() and
 * setState() find record r in byte r / 4 at bit shift 2 * (r % 4), and reset() and clear() forget
 * every state at once.
 */
#include "tables/filter_state_list.h"

#include <stdexcept>

namespace norvale::tables {

void FilterStateList::reset(std::int32_t count) {
    // Rounds up to whole bytes: a count of 5 needs (5 + 3) / 4 = 2 bytes; a count of zero or below
    // leaves the list empty.
    m_bytes.assign(count > 0 ? (static_cast<std::size_t>(count) + 3) / 4 : 0, 0);
}

void FilterStateList::clear() {
    m_bytes.clear();
    m_bytes.shrink_to_fit();
}

FilterStateList::State FilterStateList::state(std::int32_t record) const {
    if (record < 0) return NotEvaluated;
    const auto byte = static_cast<std::size_t>(record) / 4;
    if (byte >= m_bytes.size()) return NotEvaluated;
    return static_cast<State>((m_bytes[byte] >> (2 * (record % 4))) & 3);
}

void FilterStateList::setState(std::int32_t record, State state) {
    if (record < 0) throw std::out_of_range("negative record number in the filter states");
    const auto byte = static_cast<std::size_t>(record) / 4;
    if (byte >= m_bytes.size()) {
        // Grow ahead by a fifth so that appending records does not copy the
        // list each time.
        const std::size_t needed = byte + 1;
        m_bytes.resize(needed + needed / 5, 0);
    }
    const int shift = 2 * (record % 4);
    // Clears the record's two bits first, then ors in the low two bits of state, so the other
    // three records in the byte keep their states.
    m_bytes[byte] =
        static_cast<std::uint8_t>((m_bytes[byte] & ~(3 << shift)) | ((state & 3) << shift));
}

}  // namespace norvale::tables
