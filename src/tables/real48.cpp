/*
 * Converts between the 6-byte table real and double. Decoding adds the hidden leading 1 to the 39
 * fraction bits and scales by 2^(E - 129); encoding splits the magnitude with frexp and rounds the
 * fraction to 39 bits.
 */
#include "tables/real48.h"

#include <cmath>
#include <cstdint>

namespace norvale::tables {

namespace {
constexpr int kBias = 129;
constexpr int kFractionBits = 39;
}  // namespace

double real48ToDouble(const unsigned char* b) {
    const int exponent = b[0];
    // For bytes 81 00 00 00 00 00, E is 129 and the fraction 0, giving 1.0.
    if (exponent == 0) return 0.0;
    std::uint64_t fraction = static_cast<std::uint64_t>(b[5] & 0x7F);
    for (int i = 4; i >= 1; --i)
        fraction = (fraction << 8) | b[i];
    const double mantissa = 1.0 + std::ldexp(static_cast<double>(fraction), -kFractionBits);
    const double value = std::ldexp(mantissa, exponent - kBias);
    return (b[5] & 0x80) ? -value : value;
}

void doubleToReal48(double value, unsigned char* b) {
    for (int i = 0; i < 6; ++i)
        b[i] = 0;
    if (value == 0 || std::isnan(value)) return;
    const bool negative = value < 0;
    int exp2 = 0;
    const double m = std::frexp(std::fabs(value), &exp2);  // m in [0.5, 1)
    // value = (2m) * 2^(exp2 - 1), with 2m in [1, 2)
    auto fraction = static_cast<std::uint64_t>(std::llround(std::ldexp(2 * m - 1, kFractionBits)));
    int exponent = exp2 - 1 + kBias;
    if (fraction >> kFractionBits) {  // rounded up to 2.0
        fraction = 0;
        ++exponent;
    }
    // An exponent of 0 or below leaves all six bytes zero, the encoding of 0.
    if (exponent <= 0) return;
    if (exponent > 255) {
        exponent = 255;
        fraction = (std::uint64_t{1} << kFractionBits) - 1;
    }
    b[0] = static_cast<unsigned char>(exponent);
    for (int i = 1; i <= 4; ++i)
        b[i] = static_cast<unsigned char>(fraction >> (8 * (i - 1)));
    b[5] = static_cast<unsigned char>(((fraction >> 32) & 0x7F) | (negative ? 0x80 : 0));
}

}  // namespace norvale::tables
