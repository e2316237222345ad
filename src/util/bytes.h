// Little-endian integer helpers and a bounded byte reader.
//
// Every file format of the program stores integers little-endian. They are
// read and written here byte by byte, never by casting a buffer to a struct,
// so the code is independent of the host's byte order and alignment.
//
// ByteReader consumes from a borrowed byte range and never reads past its
// end: each read reports failure instead. It does not own the bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace norvale::util {

inline std::uint16_t getU16LE(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t getU32LE(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::int32_t getI32LE(const unsigned char* p) {
    return static_cast<std::int32_t>(getU32LE(p));
}

// Big-endian (network order) loads, for DNS messages.
inline std::uint16_t getU16BE(const unsigned char* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t getU32BE(const unsigned char* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// Big-endian 64-bit load, for bit readers that take the most significant bit first.
inline std::uint64_t getU64BE(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

inline void putU16LE(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void putU32LE(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline std::uint64_t getU64LE(const unsigned char* p) {
    return static_cast<std::uint64_t>(getU32LE(p)) |
           (static_cast<std::uint64_t>(getU32LE(p + 4)) << 32);
}

inline void putU64LE(unsigned char* p, std::uint64_t v) {
    putU32LE(p, static_cast<std::uint32_t>(v));
    putU32LE(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// IEEE 754 doubles as 8 little-endian bytes (the label dimensions).
inline double getF64LE(const unsigned char* p) {
    return std::bit_cast<double>(getU64LE(p));
}

inline void putF64LE(unsigned char* p, double v) {
    putU64LE(p, std::bit_cast<std::uint64_t>(v));
}

// Appending variants for building byte images in a std::string.
inline void appendU16BE(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xFF));
}

inline void appendU16LE(std::string& out, std::uint16_t v) {
    unsigned char b[2];
    putU16LE(b, v);
    out.append(reinterpret_cast<const char*>(b), 2);
}

inline void appendU32LE(std::string& out, std::uint32_t v) {
    unsigned char b[4];
    putU32LE(b, v);
    out.append(reinterpret_cast<const char*>(b), 4);
}

inline void appendI32LE(std::string& out, std::int32_t v) {
    appendU32LE(out, static_cast<std::uint32_t>(v));
}

// Reads from a byte range front to back. Every read checks the remaining
// length first; a read that does not fit returns false and consumes nothing.
class ByteReader {
public:
    explicit ByteReader(std::string_view data) : m_data(data) {}

    std::size_t position() const { return m_pos; }
    std::size_t remaining() const { return m_data.size() - m_pos; }
    bool atEnd() const { return m_pos == m_data.size(); }

    bool readU16LE(std::uint16_t& v) {
        if (remaining() < 2) return false;
        v = getU16LE(current());
        m_pos += 2;
        return true;
    }
    bool readU32LE(std::uint32_t& v) {
        if (remaining() < 4) return false;
        v = getU32LE(current());
        m_pos += 4;
        return true;
    }
    bool readI32LE(std::int32_t& v) {
        std::uint32_t u;
        if (!readU32LE(u)) return false;
        v = static_cast<std::int32_t>(u);
        return true;
    }
    // Takes `n` bytes as a view into the underlying data.
    bool readBytes(std::size_t n, std::string_view& out) {
        if (remaining() < n) return false;
        out = m_data.substr(m_pos, n);
        m_pos += n;
        return true;
    }

private:
    const unsigned char* current() const {
        return reinterpret_cast<const unsigned char*>(m_data.data()) + m_pos;
    }

    std::string_view m_data;
    std::size_t m_pos = 0;
};

}  // namespace norvale::util
