// A direct-mapped cache of record buffers: record r always uses slot
// r AND (S - 1). It gives a record a stable buffer while it is in use
// (pinned); it never answers a read from memory alone. S starts at 32 and
// halves until the buffers take at most 65 534 bytes.
#pragma once

#include "tables/record_file.h"

#include <cstdint>
#include <vector>

namespace norvale::tables {

class RecordCache {
public:
    // Sizes the cache for records of `recordLength` bytes. Throws
    // RecordFileError "Internal error - record cache is invalid" when not
    // even one slot fits.
    void reset(int recordLength);
    int slotCount() const { return static_cast<int>(m_slots.size()); }

    // Reads record r into its slot and pins it.
    unsigned char* pinAndRead(RecordFile& file, std::int32_t record);
    // Copies `data` into the slot of r, pins it, and writes record r at once.
    void putAndWrite(RecordFile& file, std::int32_t record, const unsigned char* data);
    void unpin(std::int32_t record);
    void drop(std::int32_t record);
    void clear();

private:
    struct Slot {
        int pins = 0;
        std::int32_t record = -1;
        std::vector<unsigned char> buffer;
    };
    Slot& slotOf(std::int32_t record);

    std::vector<Slot> m_slots;
};

}  // namespace norvale::tables
