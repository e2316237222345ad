#include "media/line_splitter.h"

#include <stdexcept>
#include <string_view>

namespace norvale::media {

namespace {

// Where a quoted field that starts at `from` ends: before the first quote
// followed by the whole delimiter or standing last on the line; the line's
// length when there is none.
std::size_t closingQuote(std::string_view line, std::size_t from, std::string_view delimiter) {
    for (std::size_t q = line.find('"', from); q != std::string_view::npos;
         q = line.find('"', q + 1)) {
        if (q + 1 == line.size() || line.substr(q + 1).starts_with(delimiter)) return q;
    }
    return line.size();
}

}  // namespace

void LineSplitter::setDelimitChar(std::string delimiter) {
    if (delimiter.empty())
        throw std::invalid_argument("LineSplitter: the delimiter must not be empty");
    m_delimitChar = std::move(delimiter);
}

void LineSplitter::setSourceString(std::string line) {
    m_sourceString = std::move(line);
    split();
}

void LineSplitter::split() {
    m_fieldList.clear();
    if (m_sourceString.empty()) {
        m_error = true;
        return;
    }
    const std::string_view line = m_sourceString;
    const std::string_view delimiter = m_delimitChar;
    std::size_t p = 0;
    while (p < line.size()) {
        const bool quoted = line[p] == '"';
        if (quoted) ++p;
        std::size_t end = quoted ? closingQuote(line, p, delimiter) : line.find(delimiter[0], p);
        if (end == std::string_view::npos) end = line.size();
        m_fieldList.emplace_back(line.substr(p, end - p));
        // Past the plain field's delimiter or the quoted field's closing
        // quote; a quoted field's delimiter follows that quote.
        p = end + 1;
        if (quoted && p <= line.size() && line.substr(p).starts_with(delimiter))
            p += delimiter.size();
    }
    m_error = false;
}

}  // namespace norvale::media
