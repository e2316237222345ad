// Blowfish (16 rounds) with the published initial tables and key schedule.
//
// A Blowfish object holds the expanded key; it is immutable after
// construction and may be shared between threads for reading. Blocks are
// handled as two 32-bit halves; how bytes map to halves is the caller's
// business (see buffer_cipher.h for the byte order of project files).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace norvale::container {

class Blowfish {
public:
    // Runs the key schedule on the key's bytes (any length >= 1; only the
    // first 72 bytes have an effect). Throws CipherKeyError for an empty key.
    explicit Blowfish(std::string_view key);

    // False when the schedule left two equal entries in one S-box: such a
    // key is refused and callers leave their data unchanged.
    bool keyAccepted() const { return m_accepted; }

    void encryptBlock(std::uint32_t& left, std::uint32_t& right) const;
    void decryptBlock(std::uint32_t& left, std::uint32_t& right) const;

private:
    std::uint32_t f(std::uint32_t x) const;

    std::array<std::uint32_t, 18> m_p;
    std::array<std::array<std::uint32_t, 256>, 4> m_s;
    bool m_accepted = true;
};

// The published initial P-array and S-boxes: the hexadecimal digits of pi.
extern const std::array<std::uint32_t, 18> kBlowfishInitialP;
extern const std::array<std::array<std::uint32_t, 256>, 4> kBlowfishInitialS;

}  // namespace norvale::container
