// Text helpers of the RTF-to-HTML converter, kept apart so that each can be
// tested on its own: the ISO 8859-1 entities, typed tags, replacements,
// line joining and the number rules of control words.
//
// Pure functions over Windows-1252 bytes; safe from any thread. Each runs in
// time linear in its input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvale::compose {

// The HTML 4 entity of a code 160-255 ("&nbsp;" ... "&yuml;", with 168
// written "&die;"); empty for other codes.
std::string_view isoEntity(unsigned char code);

// Turns anchor and image tags that were typed as text (and so escaped as
// "&lt;a href=...&gt;...&lt;/a&gt;", "&lt;img src=...&gt;") back into real
// tags, ignoring letter case. Gives the same text as repeating "replace the
// first occurrence" until nothing matches, in one pass.
std::string restoreTypedTags(std::string_view line);

// Every occurrence of `name` replaced by `value`: the first one is looked
// for without regard to case, the following ones with regard to case. An
// empty name changes nothing.
std::string replaceEvery(std::string_view text, std::string_view name, std::string_view value);

// Position of the first occurrence of `needle` ignoring ASCII letter case,
// or npos.
std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from = 0);

// Splits a text into lines at CR LF, CR or LF and joins them with CR LF
// after every line (an empty text stays empty).
std::string joinLinesCrLf(std::string_view text);

// True when joinLinesCrLf would give the text back unchanged.
bool isJoinedCrLf(std::string_view text);

// A control word's number: an optional "-" and decimal digits that fit a
// 32-bit integer, nothing else; nullopt when it does not parse.
std::optional<int> parseWordNumber(std::string_view digits);

}  // namespace norvale::compose
