/*
 * Byte-level string helpers for trimming, cutting, address blocks, splitting and joining lines,
 * and two checks on addresses. Both address formatters pass a table of part and separator pairs to
 * joinAddressParts. That function relies on trimmed to drop empty parts and the last trailing
 * separator. splitLines accepts any of the three line breaks, while joinLines and the address
 * blocks always write CR LF.
 */
#include "util/text.h"

#include <regex>

namespace norvale::util {

namespace {

bool isBlankOrControl(char c) {
    // Every byte up to the space counts as blank, tab, CR and LF included. Bytes from 0x80 up are
    // kept because the char is read as unsigned.
    return static_cast<unsigned char>(c) <= 0x20;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `text` begins with `prefix`, ASCII letters compared case-blind.
// `prefix` must be lower case.
bool startsWithLower(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (asciiLower(text[i]) != prefix[i]) return false;
    }
    return true;
}

struct AddressPart {
    std::string_view text;
    std::string_view separator;
};

// Each non-empty part is followed by its separator; the final trim drops
// the separator of the last part present.
template <std::size_t N>
std::string joinAddressParts(const AddressPart (&parts)[N]) {
    // Example: line1 "1 Main St", empty line2, city "Springfield", state "IL" and empty zip. This
    // gives "1 Main St", CR LF, then "Springfield, IL  ", and the final trim cuts the two blanks
    // after IL.
    std::string result;
    for (const AddressPart& part : parts) {
        const std::string text = trimmed(part.text);
        if (text.empty()) continue;
        result += text;
        result += part.separator;
    }
    return trimmed(result);
}

constexpr std::string_view kLineBreak = "\r\n";

}  // namespace

std::string trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlankOrControl(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlankOrControl(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string leftChars(std::string_view text, int count) {
    if (count <= 0) return {};
    // substr clamps a count that runs past the end, so leftChars("abc", 10) gives "abc".
    return std::string(text.substr(0, static_cast<std::size_t>(count)));
}

std::string formatAddress(std::string_view line1, std::string_view line2, std::string_view city,
                          std::string_view state, std::string_view zip) {
    const AddressPart parts[] = {
        {line1, kLineBreak}, {line2, kLineBreak}, {city, ", "}, {state, "  "}, {zip, ""},
    };
    return joinAddressParts(parts);
}

std::string formatAddressWithCountry(std::string_view line1, std::string_view line2,
                                     std::string_view country, std::string_view city,
                                     std::string_view state, std::string_view zip) {
    const AddressPart parts[] = {
        {line1, kLineBreak}, {line2, kLineBreak}, {city, ", "},
        {state, "  "},       {zip, " "},          {country, ""},
    };
    return joinAddressParts(parts);
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        lines.emplace_back(text.substr(start, end - start));
        // A CR followed by an LF counts as one break, and a lone CR or LF counts as one too.
        // Example: a CR LF b CR c LF gives a, b and c with no empty line after c, while a LF LF b
        // gives a, an empty line, and b.
        if (end < text.size() && text[end] == '\r') {
            ++end;
            if (end < text.size() && text[end] == '\n') ++end;
        } else if (end < text.size()) {
            ++end;
        }
        start = end;
    }
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += kLineBreak;
    }
    return text;
}

bool containsEmailAddress(std::string_view text) {
    // The pattern is compiled once, on the first call. The domain needs at least one dot after the
    // @, so name@host alone does not match.
    static const std::regex kPattern(R"([_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d\-]+)+)");
    return std::regex_search(text.begin(), text.end(), kPattern);
}

std::string normalizeWebAddress(std::string_view address) {
    // Anything with a scheme contains "//" (an "http://www." prefix included)
    // and is left alone, as is an address that already starts with "www.".
    if (startsWithLower(address, "www.") || address.find("//") != std::string_view::npos) {
        return std::string(address);
    }
    return "http://www." + std::string(address);
}

}  // namespace norvale::util
