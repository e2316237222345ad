#include "container/blowfish.h"

#include <algorithm>

#include "container/errors.h"

namespace norvale::container {

namespace {

constexpr int kRounds = 16;
// P has 18 words of 4 bytes; key bytes beyond these 72 cannot reach the state.
constexpr std::size_t kKeyBytesUsed = 72;

// A key whose schedule leaves two equal entries in one S-box is a weak key;
// such keys are refused. A hash set rather than a sort keeps this check cheap
// next to the schedule itself.
bool hasRepeatedEntry(const std::array<std::uint32_t, 256>& box) {
    // Open addressing at half load; a slot holds an entry's index + 1, 0 is free.
    constexpr std::size_t kSlots = 512;
    std::array<std::uint16_t, kSlots> slots{};
    for (std::size_t i = 0; i < box.size(); ++i) {
        std::size_t slot = (box[i] * 0x9E3779B1u) >> 23;  // top 9 bits of a Fibonacci hash
        while (slots[slot] != 0) {
            if (box[slots[slot] - 1] == box[i]) return true;
            slot = (slot + 1) % kSlots;
        }
        slots[slot] = static_cast<std::uint16_t>(i + 1);
    }
    return false;
}

}  // namespace

Blowfish::Blowfish(std::string_view key) : m_p(kBlowfishInitialP), m_s(kBlowfishInitialS) {
    if (key.empty()) throw CipherKeyError("Blowfish key must not be empty");

    // The key cycles over P four bytes at a time, first byte most significant.
    for (std::size_t i = 0; i < kKeyBytesUsed; ++i) {
        const auto byte = static_cast<unsigned char>(key[i % key.size()]);
        m_p[i / 4] ^= static_cast<std::uint32_t>(byte) << (24 - 8 * (i % 4));
    }

    std::uint32_t left = 0;
    std::uint32_t right = 0;
    for (std::size_t i = 0; i < m_p.size(); i += 2) {
        encryptBlock(left, right);
        m_p[i] = left;
        m_p[i + 1] = right;
    }
    for (auto& box : m_s) {
        for (std::size_t i = 0; i < box.size(); i += 2) {
            encryptBlock(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }

    m_accepted = std::none_of(m_s.begin(), m_s.end(), hasRepeatedEntry);
}

std::uint32_t Blowfish::f(std::uint32_t x) const {
    const auto a = (x >> 24) & 0xFF;
    const auto b = (x >> 16) & 0xFF;
    const auto c = (x >> 8) & 0xFF;
    const auto d = x & 0xFF;
    return ((m_s[0][a] + m_s[1][b]) ^ m_s[2][c]) + m_s[3][d];
}

void Blowfish::encryptBlock(std::uint32_t& left, std::uint32_t& right) const {
    std::uint32_t l = left;
    std::uint32_t r = right;
    for (int i = 0; i < kRounds; ++i) {
        l ^= m_p[i];
        r ^= f(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= m_p[kRounds];
    l ^= m_p[kRounds + 1];
    left = l;
    right = r;
}

void Blowfish::decryptBlock(std::uint32_t& left, std::uint32_t& right) const {
    std::uint32_t l = left;
    std::uint32_t r = right;
    for (int i = kRounds + 1; i > 1; --i) {
        l ^= m_p[i];
        r ^= f(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= m_p[1];
    l ^= m_p[0];
    left = l;
    right = r;
}

}  // namespace norvale::container
