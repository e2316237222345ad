// The 6-byte real of table files: byte 0 the exponent E (bias 129, E = 0 is
// the value 0), bit 7 of byte 5 the sign, 39 fraction bits in bytes 5 (bits
// 6-0, most significant) and 4, 3, 2, 1.
#pragma once

namespace norvale::tables {

double real48ToDouble(const unsigned char* bytes);

// Rounds to the nearest 6-byte real; values too small become 0, values too
// large the largest finite magnitude.
void doubleToReal48(double value, unsigned char* bytes);

}  // namespace norvale::tables
