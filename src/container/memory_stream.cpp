/*
 * Keeps a byte string and a cursor. read copies from the cursor and stops at the end. readExact
 * checks the whole count first, so a short read consumes nothing. write overwrites at the cursor,
 * fills a gap past the end with zeros, and appends the rest.
 */
#include "container/memory_stream.h"

#include "container/errors.h"

#include <algorithm>
#include <cstring>

namespace norvale::container {

std::size_t MemoryStream::read(void* destination, std::size_t count) {
    if (m_position >= m_bytes.size()) return 0;
    const std::size_t n = std::min(count, m_bytes.size() - m_position);
    std::memcpy(destination, m_bytes.data() + m_position, n);
    m_position += n;
    return n;
}

void MemoryStream::readExact(void* destination, std::size_t count) {
    if (m_position > m_bytes.size() || m_bytes.size() - m_position < count) throw StreamReadError();
    read(destination, count);
}

void MemoryStream::write(std::string_view bytes) {
    if (bytes.empty()) return;
    if (m_position > m_bytes.size()) m_bytes.resize(m_position);
    // Only bytes up to the old end are replaced; replace then inserts the remainder, which grows
    // the string.
    const std::size_t overlap = std::min(bytes.size(), m_bytes.size() - m_position);
    m_bytes.replace(m_position, overlap, bytes);
    m_position += bytes.size();
}

void MemoryStream::clear() {
    m_bytes.clear();
    m_position = 0;
}

}  // namespace norvale::container
