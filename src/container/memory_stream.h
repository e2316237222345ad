// An in-memory byte stream with a read/write position.
//
// The stream container stores every named entry in one of these and lends
// it to callers, who read and write it like a file. The stream owns its
// bytes; it is a value type and may be copied.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norvale::container {

class MemoryStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::string bytes) : m_bytes(std::move(bytes)) {}

    std::size_t size() const { return m_bytes.size(); }
    std::size_t position() const { return m_position; }
    // The position may lie past the end; a write there fills the gap with zeros.
    void setPosition(std::size_t position) { m_position = position; }

    // Copies up to `count` bytes from the position on; returns how many.
    std::size_t read(void* destination, std::size_t count);
    // Reads exactly `count` bytes or throws StreamReadError, consuming nothing.
    void readExact(void* destination, std::size_t count);
    // Writes at the position, growing the stream as needed.
    void write(std::string_view bytes);
    // Cuts or extends (with zeros) the stream; the position stays where it is.
    void resize(std::size_t size) { m_bytes.resize(size); }
    void clear();

    // The whole content, independent of the position.
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
    std::size_t m_position = 0;
};

}  // namespace norvale::container
