// Enciphering of whole byte buffers in place, as project files store them.
//
// Blowfish in ECB mode over 8-byte blocks whose halves are read
// little-endian (bytes 0-3 the left half, byte 0 least significant).
// Padding: p bytes 0x01 and one byte holding p, with p = 8 - ((n + 1) mod 8),
// so the padded length is a multiple of 8.
//
// A refused key (see Blowfish::keyAccepted) leaves the buffer unchanged in
// both directions. Recently used key schedules are cached per thread, so a
// repeated key costs no new schedule; the functions are safe to call from
// several threads.
#pragma once

#include <string>
#include <string_view>

namespace norvale::container {

// Empty buffer: unchanged. Throws CipherKeyError for an empty key.
void encipherBuffer(std::string& buffer, std::string_view key);

// Empty buffer: unchanged. Throws CipherKeyError for an empty key and
// CorruptFileError when the padding count exceeds the deciphered length.
void decipherBuffer(std::string& buffer, std::string_view key);

}  // namespace norvale::container
