// Text utilities shared by the windows: cutting text, postal address blocks
// and the normalisation of web addresses before they are opened.
//
// Texts are 8-bit (Windows-1252) strings; every function is pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norvale::util {

// Removes leading and trailing spaces and control characters (bytes <= 0x20).
std::string trimmed(std::string_view text);

// The first `count` characters when `count` is smaller than the text's length,
// else the whole text. A count of zero or less gives an empty text.
std::string leftChars(std::string_view text, int count);

// Address block: line 1, line 2 (each on its own line, CR LF), then
// "city, state  zip" on one line. Empty parts leave no trace.
std::string formatAddress(std::string_view line1, std::string_view line2, std::string_view city,
                          std::string_view state, std::string_view zip);

// As formatAddress, with "zip country" last. The country is given third.
std::string formatAddressWithCountry(std::string_view line1, std::string_view line2,
                                     std::string_view country, std::string_view city,
                                     std::string_view state, std::string_view zip);

// The lines of a text as a string list reads them: CR LF, LF and CR each
// end a line, and a break after the last line starts no empty line.
std::vector<std::string> splitLines(std::string_view text);

// Lines joined with CR LF after each, as a string list writes them.
std::string joinLines(const std::vector<std::string>& lines);

// Whether an e-mail address ("name@domain.tld") occurs anywhere in `text`;
// text around it does not matter.
bool containsEmailAddress(std::string_view text);

// The address to hand to the desktop: a bare domain gets "http://www." in
// front; an address starting with "www." or containing "//" is kept.
std::string normalizeWebAddress(std::string_view address);

}  // namespace norvale::util
