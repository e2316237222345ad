// The generic kind of a font face and the web-safe family list that stands
// for it in e-mail: a reader's mail client seldom has the writer's fonts, but
// every one has a sans-serif, a serif and a monospace face.
//
// Pure functions; safe from any thread.
#pragma once

#include <string_view>

namespace norvale::compose {

enum class FontKind { Unknown, SansSerif, Serif, Monospace };

inline constexpr std::string_view kWebSansSerif = "Arial, Helvetica, sans-serif";
inline constexpr std::string_view kWebSerif = "Times New Roman, Times, serif";
inline constexpr std::string_view kWebMonospace = "Courier New, Courier, monospace";

// The family list of a kind; Unknown counts as sans-serif.
std::string_view webFontFamily(FontKind kind);

// The kind of an RTF font-table family word ("fswiss", "froman", "fmodern");
// Unknown for the others ("fnil", "fscript", "fdecor", "ftech", "fbidi").
FontKind fontKindOfFamilyWord(std::string_view word);

// The kind a face's name tells ("Courier New", "DejaVu Sans Mono",
// "Times New Roman", "Liberation Serif", "Georgia"); sans-serif when it
// tells nothing.
FontKind fontKindOfName(std::string_view face);

}  // namespace norvale::compose
