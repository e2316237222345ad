/*
 * Maps RTF family words and face names to a generic font kind, and each kind to a web-safe family
 * list. Face names are classified by substring tests in a fixed order: monospace, then "sans",
 * then serif. Sans-serif is the fallback.
 */
#include "compose/web_fonts.h"

#include "compose/rtf_html_text.h"

namespace norvale::compose {

namespace {

bool contains(std::string_view text, std::string_view part) {
    return findNoCase(text, part) != std::string_view::npos;
}

}  // namespace

std::string_view webFontFamily(FontKind kind) {
    switch (kind) {
        case FontKind::Serif:
            return kWebSerif;
        case FontKind::Monospace:
            return kWebMonospace;
        case FontKind::SansSerif:
        // Unknown shares the sans-serif list.
        case FontKind::Unknown:
            break;
    }
    return kWebSansSerif;
}

// Only these three exact words map to a kind.
FontKind fontKindOfFamilyWord(std::string_view word) {
    if (word == "fswiss") return FontKind::SansSerif;
    if (word == "froman") return FontKind::Serif;
    if (word == "fmodern") return FontKind::Monospace;
    return FontKind::Unknown;
}

FontKind fontKindOfName(std::string_view face) {
    static constexpr std::string_view kMonospace[] = {
        "mono", "courier", "consol", "typewriter", "fixed", "terminal", "menlo", "monaco", "code"};
    // "Monotype Corsiva" is the foundry's name, not a monospace face.
    const bool foundry = contains(face, "monotype");
    // Monospace is tested first, so "DejaVu Sans Mono" is not taken as sans-serif. In a Monotype
    // face only the "mono" part is skipped, so the other parts still match.
    for (std::string_view part : kMonospace)
        if (contains(face, part) && !(foundry && part == "mono")) return FontKind::Monospace;
    // "Microsoft Sans Serif" is a sans-serif face.
    if (contains(face, "sans")) return FontKind::SansSerif;
    static constexpr std::string_view kSerif[] = {
        "serif",   "times",   "roman",   "georgia",    "garamond",   "palatino",
        "antiqua", "cambria", "bookman", "schoolbook", "baskerville", "bodoni",
        "didot",   "caslon",  "minion",  "charter",    "constantia", "tinos",
        "P052",    "C059"};
    for (std::string_view part : kSerif)
        if (contains(face, part)) return FontKind::Serif;
    return FontKind::SansSerif;
}

}  // namespace norvale::compose
