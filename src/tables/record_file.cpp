/*
 * Reads and writes fixed-length records through a BlockFile, counting records from the file size
 * at open. Reads and writes are bounds-checked against that count, so only grow adds records and
 * only truncate removes them. Free records form a chain through bytes 4 to 7.
 */
#include "tables/record_file.h"

#include "tables/errors.h"
#include "util/bytes.h"

#include <string>
#include <vector>

namespace norvale::tables {

namespace {
// Walks in index 0 order read records mostly in ascending order.
constexpr std::size_t kReadAheadBytes = 4 * 1024 * 1024;
}  // namespace

bool RecordFile::open(const std::filesystem::path& path, int recordLength, bool readOnly) {
    m_length = recordLength;
    if (!m_file.open(path, readOnly ? BlockFile::Mode::ReadOnly : BlockFile::Mode::ReadWrite))
        return false;
    // Only a writer may answer from memory: another process may change the
    // file under a reader.
    if (!readOnly) m_file.setReadAhead(kReadAheadBytes);
    const std::int64_t size = m_file.size();
    if (size < 0) return false;
    // For example 1000 bytes of 96-byte records give 10 records, and a writable file is cut back
    // to 960 bytes.
    const std::int64_t whole = size / recordLength;
    if (whole > INT32_MAX) return false;
    m_count = static_cast<std::int32_t>(whole);
    if (!readOnly && whole * recordLength != size && !m_file.truncate(whole * recordLength))
        return false;
    return true;
}

void RecordFile::close() {
    m_file.close();
    // The record length stays; only the count resets.
    m_count = 0;
}

void RecordFile::fail(std::int32_t record) const {
    throw RecordFileError(std::string(kMtdIoError) + std::to_string(record) + "/" +
                          std::to_string(m_count));
}

void RecordFile::fail() {
    throw RecordFileError(kMtdIoError);
}

void RecordFile::readAny(std::int32_t record, unsigned char* buffer) const {
    if (record < 0 || record >= m_count) fail(record);
    // The offset is computed in 64 bits, because record times length can pass INT32_MAX.
    if (!m_file.readExact(static_cast<std::int64_t>(record) * m_length, buffer, m_length))
        fail(record);
}

void RecordFile::read(std::int32_t record, unsigned char* buffer) const {
    readAny(record, buffer);
    // The buffer already holds the free record when this throws.
    if (buffer[0] == kFreeRecordMark) fail(record);
}

void RecordFile::write(std::int32_t record, const unsigned char* buffer) {
    if (record < 0 || record >= m_count) fail(record);
    if (!m_file.write(static_cast<std::int64_t>(record) * m_length, buffer, m_length)) fail(record);
}

void RecordFile::writeFree(std::int32_t record, std::int32_t nextFree) {
    std::vector<unsigned char> buffer(m_length, 0);
    buffer[0] = kFreeRecordMark;
    util::putU32LE(buffer.data() + 4, static_cast<std::uint32_t>(nextFree));
    write(record, buffer.data());
}

std::int32_t RecordFile::grow(int count) {
    // Appending at m_count * L assumes the file ends exactly there.
    if (!countMatchesFile()) fail();
    const std::int32_t first = m_count;
    std::vector<unsigned char> block(static_cast<std::size_t>(m_length) * count, 0);
    for (int k = 0; k < count; ++k) {
        unsigned char* r = block.data() + static_cast<std::size_t>(k) * m_length;
        r[0] = kFreeRecordMark;
        // With first = 10 and count = 3, the chain runs 10 to 11, 11 to 12, and 12 to -1, stored
        // as 0xFFFFFFFF.
        util::putU32LE(r + 4, static_cast<std::uint32_t>(k + 1 < count ? first + k + 1 : -1));
    }
    if (!m_file.write(static_cast<std::int64_t>(first) * m_length, block.data(), block.size())) {
        // A full disk may have taken part of the records: cut them off, so
        // that the file keeps matching its record count and a later growth
        // can succeed.
        m_file.truncate(static_cast<std::int64_t>(first) * m_length);
        fail(first);
    }
    // The count grows only after the whole block has been written.
    m_count += count;
    return first;
}

void RecordFile::truncate(std::int32_t records) {
    // The kept count changes only when the cut succeeds.
    if (!m_file.truncate(static_cast<std::int64_t>(records) * m_length)) fail();
    m_count = records;
}

bool RecordFile::countMatchesFile() const {
    return m_file.size() == static_cast<std::int64_t>(m_count) * m_length;
}

}  // namespace norvale::tables
