// LineSplitter: cuts one line of a comma- or tab-delimited contact file into
// its fields. Assigning the line splits it at once.
//
// The rules are those of the files users bring from other programs, not
// RFC 4180: a field opening with a double quote ends before the first quote
// followed by the delimiter, or before a quote that ends the line; quotes
// inside stay as they are (a doubled quote is not reduced); a quoted field
// without such an end runs to the end of the line. Only the first character
// of the delimiter ends a plain field, while after a closing quote the whole
// delimiter is expected and skipped. Fields are not trimmed; a delimiter at
// the end of the line adds no empty field; an empty line has no fields.
//
// Texts are 8-bit (Windows-1252) bytes, compared byte by byte. A value
// type; not thread-safe.
#pragma once

#include <string>
#include <vector>

namespace norvale::media {

class LineSplitter {
public:
    LineSplitter() = default;

    // "," initially. Throws std::invalid_argument for an empty delimiter
    // (there would be no character to cut at) and keeps the previous one.
    // Does not split the current line again.
    const std::string& delimitChar() const { return m_delimitChar; }
    void setDelimitChar(std::string delimiter);

    const std::string& sourceString() const { return m_sourceString; }
    void setSourceString(std::string line);

    // The fields of the last line, in order.
    const std::vector<std::string>& fieldList() const { return m_fieldList; }

    // True before the first line and after an empty one; false after a
    // line was split.
    bool error() const { return m_error; }

private:
    void split();

    std::string m_delimitChar = ",";
    std::string m_sourceString;
    std::vector<std::string> m_fieldList;
    bool m_error = true;
};

}  // namespace norvale::media
