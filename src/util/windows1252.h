// Windows-1252 <-> Unicode.
//
// Texts in the program's files are Windows-1252; they become Unicode only at
// the boundary to the GUI and the network. All 256 bytes map to a code point:
// the five bytes Windows leaves undefined (81, 8D, 8F, 90, 9D) map to the C1
// control code points of the same value, and back. A code point Windows-1252
// cannot hold becomes "?".
#pragma once

#include <string>
#include <string_view>

namespace norvale::util {

char32_t windows1252ToCodePoint(unsigned char byte);

// The Windows-1252 byte of a code point, or -1 when it has none.
int codePointToWindows1252(char32_t codePoint);

std::string windows1252ToUtf8(std::string_view text);

// Invalid UTF-8 sequences and unrepresentable characters each become "?".
std::string utf8ToWindows1252(std::string_view utf8);

// Whether `text` reads as UTF-8: every lead byte C2 to F4 followed by its
// continuation bytes, no stray ones. Plain ASCII does.
bool isValidUtf8(std::string_view text);

// Appends the UTF-8 form of a code point up to U+10FFFF.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace norvale::util
