/*
 * Byte-level text helpers for the converter: entity lookup for codes 160–255, ASCII
 * case-insensitive search, restoring escaped anchor and image tags typed as text, name/value
 * replacement, CR LF line normalising and parsing of control-word numbers. Case folding touches
 * only A–Z. The functions share no state.
 */
#include "compose/rtf_html_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace norvale::compose {

namespace {

// Indexed by code minus 160, so the 96 entries cover codes 160 to 255; isoEntity() gives lower
// codes an empty view.
constexpr std::array<std::string_view, 96> kIsoEntities = {
    "&nbsp;",   "&iexcl;",  "&cent;",   "&pound;",  "&curren;", "&yen;",    "&brvbar;", "&sect;",
    "&die;",    "&copy;",   "&ordf;",   "&laquo;",  "&not;",    "&shy;",    "&reg;",    "&macr;",
    "&deg;",    "&plusmn;", "&sup2;",   "&sup3;",   "&acute;",  "&micro;",  "&para;",   "&middot;",
    "&cedil;",  "&sup1;",   "&ordm;",   "&raquo;",  "&frac14;", "&frac12;", "&frac34;", "&iquest;",
    "&Agrave;", "&Aacute;", "&Acirc;",  "&Atilde;", "&Auml;",   "&Aring;",  "&AElig;",  "&Ccedil;",
    "&Egrave;", "&Eacute;", "&Ecirc;",  "&Euml;",   "&Igrave;", "&Iacute;", "&Icirc;",  "&Iuml;",
    "&ETH;",    "&Ntilde;", "&Ograve;", "&Oacute;", "&Ocirc;",  "&Otilde;", "&Ouml;",   "&times;",
    "&Oslash;", "&Ugrave;", "&Uacute;", "&Ucirc;",  "&Uuml;",   "&Yacute;", "&THORN;",  "&szlig;",
    "&agrave;", "&aacute;", "&acirc;",  "&atilde;", "&auml;",   "&aring;",  "&aelig;",  "&ccedil;",
    "&egrave;", "&eacute;", "&ecirc;",  "&euml;",   "&igrave;", "&iacute;", "&icirc;",  "&iuml;",
    "&eth;",    "&ntilde;", "&ograve;", "&oacute;", "&ocirc;",  "&otilde;", "&ouml;",   "&divide;",
    "&oslash;", "&ugrave;", "&uacute;", "&ucirc;",  "&uuml;",   "&yacute;", "&thorn;",  "&yuml;",
};

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The pattern must already be lower case and pos must not exceed text.size(); only the text side
// is folded.
bool matchesNoCaseAt(std::string_view text, std::size_t pos, std::string_view lowerPattern) {
    if (text.size() - pos < lowerPattern.size()) return false;
    for (std::size_t k = 0; k < lowerPattern.size(); ++k)
        if (lowerAscii(text[pos + k]) != lowerPattern[k]) return false;
    return true;
}

constexpr std::string_view kHrefOpen = "&lt;a href=";
constexpr std::string_view kGt = "&gt;";
constexpr std::string_view kAnchorClose = "&lt;/a&gt;";
constexpr std::string_view kImgOpen = "&lt;img src=";

struct Replacement {
    std::size_t pos;
    std::size_t length;
    std::string_view with;
};

}  // namespace

std::string_view isoEntity(unsigned char code) {
    if (code < 160) return {};
    return kIsoEntities[code - 160];
}

// The needle is lowered once, and its first character is checked before the full compare. An empty
// needle matches at from while from is within text.
std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
    std::string lowerNeedle(needle);
    for (char& c : lowerNeedle)
        c = lowerAscii(c);
    for (std::size_t pos = from; pos + needle.size() <= text.size(); ++pos)
        if (lowerAscii(text[pos]) == lowerNeedle[0] && matchesNoCaseAt(text, pos, lowerNeedle))
            return pos;
    return std::string_view::npos;
}

// Example: '&lt;a href=x&gt;y&lt;/a&gt;' has an opening at 0, a '&gt;' at 12 and a closing at 17,
// and becomes '<a href=x>y</a>'.
std::string restoreTypedTags(std::string_view line) {
    // None of the four patterns can overlap another or itself, and replacing
    // one never creates a new occurrence of any of them. So "the first
    // occurrence" of each pattern only moves forward, and the repeated
    // replacements can be planned on the original positions.
    std::vector<std::size_t> hrefs, gts, closes, imgs;
    // At a closing the '&' starts '&lt;', so the closing's own '&gt;' is met at a later '&' and is
    // listed in gts too.
    for (std::size_t pos = line.find('&'); pos != std::string_view::npos;
         pos = line.find('&', pos + 1)) {
        if (matchesNoCaseAt(line, pos, kGt))
            gts.push_back(pos);
        else if (matchesNoCaseAt(line, pos, kHrefOpen))
            hrefs.push_back(pos);
        else if (matchesNoCaseAt(line, pos, kAnchorClose))
            closes.push_back(pos);
        else if (matchesNoCaseAt(line, pos, kImgOpen))
            imgs.push_back(pos);
    }
    if (hrefs.empty() && imgs.empty()) return std::string(line);

    std::vector<char> gtGone(gts.size(), 0);  // replaced, or inside a replaced "&lt;/a&gt;"
    std::vector<Replacement> plan;
    std::size_t g = 0;
    // Index of the first unused '&gt;'. g only moves forward, because every use is at g or beyond
    // it.
    auto firstGt = [&]() {
        while (g < gts.size() && gtGone[g])
            ++g;
        return g;
    };

    // Anchors: while there is an opening, and the first "&gt;" lies before the first closing.
    std::size_t e = 0;
    // The h-th opening pairs with the e-th closing. Pairing ends at the first opening whose first
    // free '&gt;' is missing or does not lie before its closing.
    for (std::size_t h = 0; h < hrefs.size() && e < closes.size(); ++h, ++e) {
        if (firstGt() == gts.size() || gts[g] >= closes[e]) break;
        plan.push_back({hrefs[h], kHrefOpen.size(), "<a href="});
        plan.push_back({gts[g], kGt.size(), ">"});
        gtGone[g] = 1;
        plan.push_back({closes[e], kAnchorClose.size(), "</a>"});
        // This is the '&gt;' that ends the closing itself (17 + 10 - 4 = 23 in the example). It is
        // marked used so no later tag takes it.
        const std::size_t inner = closes[e] + kAnchorClose.size() - kGt.size();
        const auto it = std::lower_bound(gts.begin(), gts.end(), inner);
        if (it != gts.end() && *it == inner) gtGone[it - gts.begin()] = 1;
    }
    // Images: each opening takes the first "&gt;" left, if any.
    for (std::size_t pos : imgs) {
        // The opening is replaced even when no free '&gt;' is left for its end.
        plan.push_back({pos, kImgOpen.size(), "<img src="});
        if (firstGt() < gts.size()) {
            plan.push_back({gts[g], kGt.size(), ">"});
            gtGone[g] = 1;
        }
    }

    // Edits never overlap, so in position order the line is rebuilt by copying the gaps and the
    // replacements in turn.
    std::sort(plan.begin(), plan.end(),
              [](const Replacement& a, const Replacement& b) { return a.pos < b.pos; });
    std::string out;
    out.reserve(line.size());
    std::size_t from = 0;
    for (const Replacement& r : plan) {
        out.append(line, from, r.pos - from);
        out.append(r.with);
        from = r.pos + r.length;
    }
    out.append(line, from);
    return out;
}

// Only the first occurrence is found ignoring case; later ones come from find, with exact case. An
// empty name or no match returns text unchanged.
std::string replaceEvery(std::string_view text, std::string_view name, std::string_view value) {
    if (name.empty()) return std::string(text);
    std::size_t pos = findNoCase(text, name);
    if (pos == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    while (pos != std::string_view::npos) {
        out.append(text, from, pos - from);
        out.append(value);
        from = pos + name.size();
        pos = text.find(name, from);
    }
    out.append(text, from);
    return out;
}

// CR LF, a lone CR and a lone LF each become CR LF, and one is appended when the text does not end
// in a line break, so 'a\nb' gives 'a\r\nb\r\n'. Empty text stays empty.
std::string joinLinesCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    if (!text.empty() && text.back() != '\r' && text.back() != '\n') out += "\r\n";
    return out;
}

// True for empty text, or for text ending in CR LF in which every CR is followed by LF and every
// LF is preceded by CR.
bool isJoinedCrLf(std::string_view text) {
    if (text.empty()) return true;
    if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n") return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return true;
}

// Accepts an optional minus, then one to ten digits. The value is built in 64 bits, where ten
// digits cannot overflow, and must then fit in 32 bits. So '-2147483648' passes, while
// '2147483648', a bare '-' or a non-digit give nullopt.
std::optional<int> parseWordNumber(std::string_view digits) {
    bool negative = false;
    if (!digits.empty() && digits[0] == '-') {
        negative = true;
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace norvale::compose
