/*
 * Converts between Windows-1252 bytes and Unicode. Bytes outside 80-9F map to the same code point,
 * and that range goes through a 32-entry table. A copy of the table sorted by code point is built
 * at compile time, so codePointToWindows1252 can find the byte by binary search. utf8ToWindows1252
 * decodes one sequence at a time with decodeUtf8 and writes ? for anything invalid or unmappable.
 * windows1252ToUtf8 encodes each byte's code point with appendUtf8.
 */
#include "util/windows1252.h"

#include <algorithm>
#include <array>

namespace norvale::util {

namespace {

// Bytes 80-9F. The five bytes Windows leaves undefined keep their own value.
constexpr std::array<char16_t, 32> kHighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// The same 32 assignments ordered by code point, for the way back.
struct ReverseEntry {
    char32_t codePoint;
    int byte;
};

// std::sort is constexpr in C++20, so the table is sorted at compile time. Each entry keeps the
// byte its code point came from: 0x80 plus its index in the forward table.
constexpr std::array<ReverseEntry, 32> makeReverseTable() {
    std::array<ReverseEntry, 32> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = {kHighControlRange[i], static_cast<int>(0x80 + i)};
    }
    std::sort(table.begin(), table.end(), [](const ReverseEntry& a, const ReverseEntry& b) {
        return a.codePoint < b.codePoint;
    });
    return table;
}

constexpr std::array<ReverseEntry, 32> kFromHighRange = makeReverseTable();

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char kReplacement = '?';

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// This lies above kMaxCodePoint, and every decoded value above that limit is rejected, so a real
// code point can never equal it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the UTF-8 sequence at `pos` and advances past it. An invalid
// sequence gives kInvalid and is consumed as a whole (its lead byte and the
// continuation bytes that follow, up to the length the lead byte announces),
// so that each bad sequence costs one replacement character.

char32_t decodeUtf8(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) return lead;

    std::size_t length;
    char32_t cp;
    char32_t minimum;
    if (lead >= 0xC0 && lead <= 0xDF) {
        length = 2;
        // Each branch keeps the payload bits of the lead byte and the smallest value its length
        // may encode, so a longer form than needed is caught below.
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        length = 4;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        return kInvalid;  // a stray continuation byte or F8-FF
    }

    for (std::size_t i = 1; i < length; ++i) {
        if (pos >= text.size() || !isContinuation(static_cast<unsigned char>(text[pos]))) {
            // The offending byte is not consumed. pos still points at it, so the loop in
            // utf8ToWindows1252 reads it as the start of the next sequence.
            return kInvalid;  // truncated; the next byte starts afresh
        }
        // Example C3 A9: cp starts as 0x03, then (0x03 << 6) | 0x29 gives 0xE9, which is at least
        // the two-byte minimum of 0x80, so it is returned. C0 80 decodes to 0, below 0x80, and is
        // rejected.
        cp = (cp << 6) | (static_cast<unsigned char>(text[pos++]) & 0x3F);
    }

    const bool overlong = cp < minimum;
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (overlong || surrogate || cp > kMaxCodePoint) return kInvalid;
    return cp;
}

}  // namespace

char32_t windows1252ToCodePoint(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHighControlRange[byte - 0x80];
    return byte;
}

int codePointToWindows1252(char32_t codePoint) {
    // ASCII and A0-FF map to themselves, so only the remaining code points need the search, and
    // one not in the table gives -1. The C1 values of the five undefined bytes are in the table,
    // so they round-trip.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
        return static_cast<int>(codePoint);
    }
    const auto* entry =
        std::lower_bound(kFromHighRange.begin(), kFromHighRange.end(), codePoint,
                         [](const ReverseEntry& e, char32_t cp) { return e.codePoint < cp; });
    if (entry != kFromHighRange.end() && entry->codePoint == codePoint) return entry->byte;
    return -1;
}

std::string windows1252ToUtf8(std::string_view text) {
    std::string out;
    // The input size is the least the output needs, since every byte yields at least one UTF-8
    // byte.
    out.reserve(text.size());
    for (char c : text) {
        appendUtf8(out, windows1252ToCodePoint(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string utf8ToWindows1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t cp = decodeUtf8(utf8, pos);
        const int byte = cp == kInvalid ? -1 : codePointToWindows1252(cp);
        out += byte < 0 ? kReplacement : static_cast<char>(byte);
    }
    return out;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t more = 0;
        if (b < 0x80) {
            more = 0;
        } else if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
        } else {
            return false;
        }
        // A lead byte whose continuation bytes would run past the end is rejected. C0, C1 and
        // F5-FF are never accepted as lead bytes.
        if (i + more >= text.size()) return false;
        for (std::size_t k = 1; k <= more; ++k)
            if (!isContinuation(static_cast<unsigned char>(text[i + k]))) return false;
        i += more + 1;
    }
    return true;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // Example 0xE9: 0xC0 | 0x03 and 0x80 | 0x29 give C3 A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace norvale::util
