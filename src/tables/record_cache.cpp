/*
 * Keeps one buffer per slot. pinAndRead and putAndWrite claim a record's slot and raise its pin
 * count, unpin lowers it, and drop or clear forget the record. A slot held by another pinned
 * record cannot be taken, so callers must unpin before a conflicting record is used.
 */
#include "tables/record_cache.h"

#include "tables/errors.h"

#include <cstring>

namespace norvale::tables {

namespace {
constexpr int kInitialSlots = 32;
constexpr long kMaxCacheBytes = 65534;

[[noreturn]] void invalid() {
    throw RecordFileError(kCacheInvalid);
}
}  // namespace

void RecordCache::reset(int recordLength) {
    int slots = kInitialSlots;
    long bytes = static_cast<long>(recordLength + 7) * slots;
    // Halving keeps the slot count a power of two for the mask in slotOf. For example L = 4093
    // needs 4100 bytes a slot: 32 slots take 131200 bytes, then 16 slots, then 8 slots at 32800
    // bytes.
    while (bytes > kMaxCacheBytes && slots > 1) {
        bytes /= 2;
        slots /= 2;
    }
    // With one slot left, L = 65528 still needs 65535 bytes and throws.
    if (static_cast<long>(recordLength + 7) * slots > kMaxCacheBytes) invalid();
    m_slots.assign(static_cast<std::size_t>(slots), Slot{});
    for (Slot& s : m_slots)
        s.buffer.assign(static_cast<std::size_t>(recordLength), 0);
}

RecordCache::Slot& RecordCache::slotOf(std::int32_t record) {
    if (m_slots.empty() || record < 0) invalid();
    return m_slots[static_cast<std::size_t>(record) & (m_slots.size() - 1)];
}

unsigned char* RecordCache::pinAndRead(RecordFile& file, std::int32_t record) {
    Slot& s = slotOf(record);
    if (s.record != record && s.pins > 0) invalid();
    file.read(record, s.buffer.data());
    if (s.record == record) {
        ++s.pins;
    } else {
        s.record = record;
        s.pins = 1;
    }
    return s.buffer.data();
}

void RecordCache::putAndWrite(RecordFile& file, std::int32_t record, const unsigned char* data) {
    Slot& s = slotOf(record);
    if (s.record != record && s.pins > 0) invalid();
    if (s.record != record) s.pins = 0;
    s.record = record;
    ++s.pins;
    // Skips the copy when data already is the slot's buffer, as returned by pinAndRead.
    if (data != s.buffer.data()) std::memcpy(s.buffer.data(), data, s.buffer.size());
    file.write(record, s.buffer.data());
}

void RecordCache::unpin(std::int32_t record) {
    Slot& s = slotOf(record);
    if (s.record != record || s.pins <= 0) invalid();
    --s.pins;
}

void RecordCache::drop(std::int32_t record) {
    Slot& s = slotOf(record);
    if (s.record != record || s.pins != 0) invalid();
    s.record = -1;
}

void RecordCache::clear() {
    for (Slot& s : m_slots) {
        s.record = -1;
        s.pins = 0;
    }
}

}  // namespace norvale::tables
