// The filter state of each record of a table, 2 bits per record number:
// whether the record passes the expression filter, fails it, or has not
// been evaluated yet. Record r lives in byte r / 4, in bits 2 * (r % 4) and
// the next one. Setting a record beyond the end grows the list to 1.2 times
// the size it needs; reading beyond the end gives NotEvaluated.
//
// A plain value; not safe for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvale::tables {

class FilterStateList {
public:
    enum State : std::uint8_t { NotEvaluated = 0, Passes = 1, Fails = 2 };

    // Forgets every state and makes room for record numbers 0 to count - 1.
    void reset(std::int32_t count);
    // Forgets every state and frees the room.
    void clear();

    // NotEvaluated for record numbers below 0 or beyond the end.
    State state(std::int32_t record) const;
    // Throws std::out_of_range for a record number below 0.
    void setState(std::int32_t record, State state);

    // Bytes in use: four records per byte.
    std::size_t byteSize() const { return m_bytes.size(); }

private:
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace norvale::tables
