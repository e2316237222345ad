// Compressed streams written by hand: the 4-byte stored size, then bits,
// most significant first, the last byte filled with zero bits.
#pragma once

#include <cstdint>
#include <string>

namespace norvale::container {

class StreamBuilder {
public:
    explicit StreamBuilder(std::int32_t size) {
        auto u = static_cast<std::uint32_t>(size);
        for (int i = 0; i < 4; ++i)
            m_bytes += static_cast<char>(u >> (8 * i));
    }
    StreamBuilder& bits(int n, unsigned value) {
        for (int i = n - 1; i >= 0; --i) {
            m_acc = static_cast<unsigned char>((m_acc << 1) | ((value >> i) & 1));
            if (++m_count == 8) {
                m_bytes += static_cast<char>(m_acc);
                m_count = 0;
                m_acc = 0;
            }
        }
        return *this;
    }
    // A block of `n` codes that all decode to C symbol `c` without using a
    // bit: single-symbol T, C and P tables (P class 0 is distance 1), 52 bits.
    StreamBuilder& constantBlock(unsigned n, unsigned c) {
        return bits(16, n).bits(5, 0).bits(5, 0).bits(9, 0).bits(9, c).bits(4, 0).bits(4, 0);
    }
    // Bits written after the stored size.
    std::size_t bitCount() const {
        return (m_bytes.size() - 4) * 8 + static_cast<std::size_t>(m_count);
    }
    std::string done() {
        if (m_count) bits(8 - m_count, 0);
        return m_bytes;
    }

private:
    std::string m_bytes;
    unsigned char m_acc = 0;
    int m_count = 0;
};

}  // namespace norvale::container
