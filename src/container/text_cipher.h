// The text cipher: a text stored as the only entry of a compressed,
// enciphered stream container, whose bytes are the enciphered value.
//
// Used for the e-mail addresses of the media tables (with the data key) and
// for the stored SMTP password. The value is binary (any byte, zero
// included); whoever stores it must keep every byte. Same key and text give
// the same bytes. Safe to call from several threads.
#pragma once

#include <string>
#include <string_view>

namespace norvale::container {

// The key of the media tables' "Email" fields and of project files.
inline constexpr std::string_view kDataKey = "KWT904";

std::string encipherText(std::string_view key, std::string_view text);

// An empty value gives an empty text, and so does a value without an entry
// named by the key. Throws CorruptFileError ("File is corrupt.") for bytes
// that are no such container or were enciphered with another key.
std::string decipherText(std::string_view key, std::string_view value);

}  // namespace norvale::container
