/*
 * Turns a line-based schema text into a TableDefinition and creates an empty table on disk from
 * one. DefinitionParser reads the text one line at a time: splitWords breaks each line into words,
 * and declaration dispatches on the first word. Fields are checked and stored at once, but indexes
 * stay pending as names until finish, so an index line may name fields declared after it. finish
 * checks the whole schema, lays out the record, resolves the indexes (the first becomes primary)
 * and reads the serialized header back. createTable then writes the files into a directory. Every
 * parse error is a SchemaTextError that starts with "line N" or "schema".
 */
#include "tables/table_definition.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "tables/errors.h"
#include "tables/table_creation.h"
#include "util/bytes.h"
#include "util/windows1252.h"

namespace norvale::tables {

namespace {

// Limits of the header slots (the short strings lose their length byte).
constexpr std::size_t kMaxFieldName = 64;
constexpr std::size_t kMaxIndexName = 255;
// Limit for the texts of default=, min= and max=, counted in Windows-1252 bytes.
constexpr std::size_t kMaxText = 63;
// Offsets and sizes are kept as 16-bit signed values by the engine.
constexpr int kMaxRecordLength = 32767;
constexpr int kMinRecordLength = 8;  // a free record keeps its next number in bytes 4-7
constexpr int kMinBlockSize = 32;    // the 24-byte block header plus some data
constexpr int kMaxBlockSize = 65536;

// The message starts with "line N: ". Being [[noreturn]], it can end a branch that would otherwise
// have to return a value.
[[noreturn]] void fail(int line, const std::string& what) {
    throw SchemaTextError("line " + std::to_string(line) + ": " + what);
}

// For faults that belong to the schema as a whole rather than to one line.
[[noreturn]] void failWhole(const std::string& what) {
    throw SchemaTextError("schema: " + what);
}

// '\r' counts as a blank, so files with CRLF line ends split the same way as files with LF.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Splits a line into words. Quotes stay in the words so that lists and
// key=value words can still be split outside quotes; unquote() drops them.
std::vector<std::string> splitWords(std::string_view line, int lineNumber) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : line) {
        // A '#' outside quotes ends the line's words; inside quotes it is kept as part of the
        // word.
        if (!quoted && c == '#') break;
        if (!quoted && isBlank(c)) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        // The quote character is kept, and blanks between quotes do not split: default="a b" stays
        // the single word default="a b".
        if (c == '"') quoted = !quoted;
        word += c;
        inWord = true;
    }
    // A quote left open at the end of the line is an error, even when the line is otherwise empty.
    if (quoted) fail(lineNumber, "a quote is not closed");
    if (inWord) words.push_back(std::move(word));
    return words;
}

// Always returns at least one part. An empty word gives one empty part, "a,b" gives "a" and "b",
// and a trailing separator gives an empty last part. A separator between quotes does not split, so
// x="1,2" stays whole.
std::vector<std::string_view> splitOutsideQuotes(std::string_view word, char separator) {
    std::vector<std::string_view> parts;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '"') quoted = !quoted;
        if (!quoted && word[i] == separator) {
            parts.push_back(word.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(word.substr(start));
    return parts;
}

// Drops every quote character wherever it stands, so a value can never hold a literal quote.
std::string unquote(std::string_view word) {
    std::string out;
    for (char c : word)
        if (c != '"') out += c;
    return out;
}

// The word without its quotes, converted to Windows-1252.
std::string textOf(std::string_view word, int lineNumber, std::size_t maxLength, const char* what) {
    const std::string utf8 = unquote(word);
    std::string text = util::utf8ToWindows1252(utf8);
    // A character with no Windows-1252 form does not survive the round trip, so comparing the
    // result with the input catches it.
    if (util::windows1252ToUtf8(text) != utf8)
        fail(lineNumber,
             std::string(what) + " \"" + utf8 + "\" holds characters outside Windows-1252");
    // Length is measured after conversion, so a two-byte UTF-8 letter such as é counts as one
    // character.
    if (text.size() > maxLength)
        fail(lineNumber, std::string(what) + " \"" + utf8 + "\" is longer than " +
                             std::to_string(maxLength) + " characters");
    return text;
}

std::optional<int> integerOf(std::string_view word) {
    int value = 0;
    // The whole word must be consumed: "31" gives 31, while "31x" and "" give nullopt. from_chars
    // accepts a leading '-' but not '+' or blanks.
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

std::optional<double> versionOf(std::string_view word) {
    // Digits with at most one point: no signs, exponents or blanks.
    const auto point = word.find('.');
    const auto digits = [](std::string_view s) {
        return !s.empty() &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // "4" and "4.0" pass. "4.", ".5", "-4" and "4e0" fail because each side of the point must be a
    // nonempty run of digits.
    if (point == std::string_view::npos
            ? !digits(word)
            : !digits(word.substr(0, point)) || !digits(word.substr(point + 1)))
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

bool alignedToFour(FieldType type) {
    // Types of width 4 or 8 start on a 4-byte boundary in the record (see finish).
    return requiredWidth(type) == 4 || requiredWidth(type) == 8;
}

// Takes copies so it can lowercase them in place. tolower works byte by byte.
bool sameIgnoringCase(std::string a, std::string b) {
    auto lower = [](std::string& s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    lower(a);
    lower(b);
    return a == b;
}

// An index as written: its key field names are resolved to field numbers only in finish. options
// holds the nocase and descending bits.
struct PendingIndex {
    int line = 0;
    std::string name;
    std::vector<std::string> keyNames;
    unsigned options = 0;
};

// Use each instance once: parse moves m_definition out.
class DefinitionParser {
public:
    TableDefinition parse(std::string_view text);

private:
    void declaration(const std::vector<std::string>& words, int line);
    void field(const std::vector<std::string>& words, int line);
    void index(const std::vector<std::string>& words, int line);
    void finish();
    void resolveIndex(const PendingIndex& pending, bool first);

    TableDefinition m_definition;
    // Each of these is the line of that declaration, or 0 when it has not been seen. Lines count
    // from 1, so 0 can mark "not seen", and the value is reused in error messages.
    int m_tableLine = 0;
    int m_versionLine = 0;
    int m_blockSizeLine = 0;
    int m_firstAttributeLine = 0;  // first field with attributes
    int m_firstOptionLine = 0;     // first index with options
    std::vector<PendingIndex> m_indexes;
    // The declaration line of each field, kept in step with schema.fields for later messages.
    std::vector<int> m_fieldLines;
};

TableDefinition DefinitionParser::parse(std::string_view text) {
    int line = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        ++line;
        const auto words = splitWords(text.substr(start, end - start), line);
        if (!words.empty()) declaration(words, line);
        start = end + 1;
    }
    finish();
    return std::move(m_definition);
}

void DefinitionParser::declaration(const std::vector<std::string>& words, int line) {
    const std::string& keyword = words[0];
    // Rejects a second declaration of the same keyword and requires exactly one value, then
    // records the line.
    auto single = [&](int& seenLine) -> const std::string& {
        if (seenLine)
            fail(line, "\"" + keyword + "\" is already given on line " + std::to_string(seenLine));
        if (words.size() != 2) fail(line, "\"" + keyword + "\" takes one value");
        seenLine = line;
        return words[1];
    };
    if (keyword == "table") {
        // A file name on disk: kept as written (UTF-8).
        std::string name = unquote(single(m_tableLine));
        // Separators, "." and ".." are refused, so the name stays a single file within the
        // directory later passed to createTable.
        if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." ||
            name == "..")
            fail(line, "the table name must be a plain file name");
        m_definition.fileName = std::move(name);
    } else if (keyword == "version") {
        const std::string& word = single(m_versionLine);
        const auto version = versionOf(word);
        // The value must be above 0 and below 100: "0" and "100" both fail.
        if (!version || *version <= 0 || *version >= 100)
            fail(line, "version \"" + word + "\" is not a number such as 4.0");
        m_definition.schema.version = *version;
    } else if (keyword == "blocksize") {
        const std::string& word = single(m_blockSizeLine);
        const auto size = integerOf(word);
        if (!size || *size < kMinBlockSize || *size > kMaxBlockSize)
            fail(line, "block size \"" + word + "\" is not a number from " +
                           std::to_string(kMinBlockSize) + " to " + std::to_string(kMaxBlockSize));
        m_definition.blobBlockSize = *size;
    } else if (keyword == "field") {
        field(words, line);
    } else if (keyword == "index") {
        index(words, line);
    } else {
        fail(line, "unknown declaration \"" + keyword + "\"");
    }
}

// Words: field, name, type letter, an optional size, then attributes.
void DefinitionParser::field(const std::vector<std::string>& words, int line) {
    if (words.size() < 3) fail(line, "a field needs a name and a type letter");
    TableSchema& schema = m_definition.schema;
    // Checked before adding, so the count stops at kMaxFields.
    if (static_cast<int>(schema.fields.size()) == kMaxFields)
        fail(line, "a table has at most " + std::to_string(kMaxFields) + " fields");
    FieldDescriptor f;
    f.name = textOf(words[1], line, kMaxFieldName, "field name");
    if (f.name.empty()) fail(line, "the field name is empty");
    if (schema.fieldNumber(f.name) >= 0)
        fail(line, "field \"" + words[1] + "\" is already declared on line " +
                       std::to_string(m_fieldLines[schema.fieldNumber(f.name)]));
    if (words[2].size() != 1 || !isValidFieldType(words[2][0]))
        fail(line, "\"" + words[2] + "\" is not a type letter (B C D F I R S A L G M E)");
    f.type = static_cast<FieldType>(words[2][0]);
    f.size = requiredWidth(f.type);

    std::size_t next = 3;
    // A word that starts with a digit is taken as the size, and any other word begins the
    // attributes. Only String requires a size. For other types a size is optional but must equal
    // the type's requiredWidth.
    if (next < words.size() && !words[next].empty() &&
        std::isdigit(static_cast<unsigned char>(words[next][0]))) {
        const auto size = integerOf(words[next]);
        if (f.type == FieldType::String) {
            // A String size must lie from 2 to 32767.
            if (!size || *size < 2 || *size > kMaxRecordLength)
                fail(line, "size \"" + words[next] + "\" of a String field must be from 2 to " +
                               std::to_string(kMaxRecordLength));
            f.size = *size;
        } else if (!size || *size != f.size) {
            fail(line, "type " + words[2] + " has the size " + std::to_string(f.size) + ", not " +
                           words[next]);
        }
        ++next;
    } else if (f.type == FieldType::String) {
        fail(line, "a String field needs a size, e.g. \"field Name S 31\"");
    }

    bool attributes = false;
    for (; next < words.size(); ++next) {
        const std::string& word = words[next];
        const auto parts = splitOutsideQuotes(word, '=');
        const std::string_view key = parts[0];
        // "required" is the one attribute written without "=".
        if (parts.size() == 1 && key == "required") {
            if (f.required) fail(line, "\"required\" is given twice");
            f.required = true;
            attributes = true;
            continue;
        }
        if (parts.size() < 2 || (key != "default" && key != "min" && key != "max"))
            fail(line,
                 "\"" + word + "\" is not a field attribute (required, default=, min=, max=)");
        // The value is taken from the word after "key=", so any further '=' stays in it:
        // default=a=b gives "a=b". textOf later drops the quotes.
        const std::string_view value = std::string_view(word).substr(key.size() + 1);
        // has and slot pick the presence flag and text of the same attribute, so a repeated
        // default=, min= or max= is caught.
        bool& has = key == "default" ? f.hasDefault : key == "min" ? f.hasMinimum : f.hasMaximum;
        std::string& slot = key == "default" ? f.defaultText
                            : key == "min"   ? f.minimumText
                                             : f.maximumText;
        if (has) fail(line, "\"" + std::string(key) + "\" is given twice");
        has = true;
        slot = textOf(value, line, kMaxText, "text");
        attributes = true;
    }
    // A blob field may still be required.
    if (isBlobType(f.type) && (f.hasDefault || f.hasMinimum || f.hasMaximum))
        fail(line, "a blob field cannot have a default, minimum or maximum");
    // Kept so that finish can report the first attribute if the version turns out to be too old.
    if (attributes && !m_firstAttributeLine) m_firstAttributeLine = line;
    m_fieldLines.push_back(line);
    schema.fields.push_back(std::move(f));
}

// Words: index, name, comma-separated key fields, then options.
void DefinitionParser::index(const std::vector<std::string>& words, int line) {
    if (words.size() < 3) fail(line, "an index needs a name and its key fields");
    if (static_cast<int>(m_indexes.size()) == kMaxIndexes)
        fail(line, "a table has at most " + std::to_string(kMaxIndexes) + " indexes");
    PendingIndex x;
    x.line = line;
    x.name = textOf(words[1], line, kMaxIndexName, "index name");
    if (x.name.empty()) fail(line, "the index name is empty");
    for (const PendingIndex& other : m_indexes)
        if (other.name == x.name)
            fail(line, "index \"" + words[1] + "\" is already declared on line " +
                           std::to_string(other.line));
    for (std::string_view key : splitOutsideQuotes(words[2], ','))
        x.keyNames.push_back(textOf(key, line, kMaxFieldName, "key field"));
    // The limit is checked only after the whole list is split.
    if (static_cast<int>(x.keyNames.size()) > kMaxKeyFields)
        fail(line, "an index has at most " + std::to_string(kMaxKeyFields) + " key fields");
    for (std::size_t i = 3; i < words.size(); ++i) {
        // An unknown word maps to 0 and is rejected. A repeated word finds its bit already set.
        const unsigned option = words[i] == "nocase"       ? kCaseInsensitiveIndex
                                : words[i] == "descending" ? kDescendingIndex
                                                           : 0u;
        if (!option) fail(line, "\"" + words[i] + "\" is not an index option (nocase, descending)");
        if (x.options & option) fail(line, "\"" + words[i] + "\" is given twice");
        x.options |= option;
    }
    if (x.options && !m_firstOptionLine) m_firstOptionLine = line;
    m_indexes.push_back(std::move(x));
}

// Key fields keep the order written. Only the first index declared gets kPrimaryIndex.
void DefinitionParser::resolveIndex(const PendingIndex& pending, bool first) {
    TableSchema& schema = m_definition.schema;
    IndexDescriptor x;
    x.name = pending.name;
    x.options = pending.options | (first ? kPrimaryIndex : 0u);
    for (const std::string& name : pending.keyNames) {
        const int field = schema.fieldNumber(name);
        // Names are stored in Windows-1252, so they are converted back to UTF-8 for the message.
        if (field < 0) fail(pending.line, "no field \"" + util::windows1252ToUtf8(name) + "\"");
        if (isBlobType(schema.fields[field].type))
            fail(pending.line,
                 "blob field \"" + util::windows1252ToUtf8(name) + "\" cannot be a key field");
        if (std::find(x.keyFields.begin(), x.keyFields.end(), field) != x.keyFields.end())
            fail(pending.line, "field \"" + util::windows1252ToUtf8(name) + "\" is named twice");
        x.keyFields.push_back(field);
    }
    schema.indexes.push_back(std::move(x));
}

void DefinitionParser::finish() {
    TableSchema& schema = m_definition.schema;
    if (!m_tableLine) failWhole("no \"table\" declaration");
    if (!m_versionLine) failWhole("no \"version\" declaration");
    if (schema.fields.empty()) failWhole("no field declared");
    if (m_indexes.empty()) failWhole("no index declared; the first index is the primary index");
    // These checks wait for finish because "version" may come after the fields and indexes.
    if (m_firstAttributeLine && schema.version < 2.0)
        fail(m_firstAttributeLine, "field attributes need version 2.0 or later");
    if (m_firstOptionLine && schema.version < 4.0)
        fail(m_firstOptionLine, "index options need version 4.0 or later");

    // Presence bytes first, then the values in field order.
    const auto fieldCount = static_cast<int>(schema.fields.size());
    // The record opens with one presence byte per field. With 3 fields the values start at offset
    // 3, and a first field whose type width is 4 moves to offset 4 and ends at 8.
    int offset = fieldCount;
    bool blobs = false;
    for (int i = 0; i < fieldCount; ++i) {
        FieldDescriptor& f = schema.fields[i];
        if (alignedToFour(f.type)) offset = (offset + 3) / 4 * 4;
        f.offset = offset;
        offset += f.size;
        if (offset > kMaxRecordLength)
            fail(m_fieldLines[i],
                 "the record would be longer than " + std::to_string(kMaxRecordLength) + " bytes");
        blobs = blobs || isBlobType(f.type);
    }
    // The length is rounded up to a multiple of 4 and is never below 8: an end offset of 13 gives
    // 16, and 5 gives 8.
    schema.recordLength = std::max(kMinRecordLength, (offset + 3) / 4 * 4);
    // Rounding alone can pass the limit even when the last field fits: an end offset of 32766
    // rounds to 32768.
    if (schema.recordLength > kMaxRecordLength)
        fail(m_fieldLines.back(),
             "the record would be longer than " + std::to_string(kMaxRecordLength) + " bytes");
    schema.blobFlag = blobs ? 1 : 0;
    if (blobs && !m_definition.blobBlockSize) m_definition.blobBlockSize = kDefaultBlobBlockSize;
    // A block size is only meaningful for a blob file, so giving one without a blob field is an
    // error.
    if (!blobs && m_blockSizeLine)
        fail(m_blockSizeLine, "a block size needs a blob field (L G M E)");

    // Indexes are resolved only here, after every field line has been read.
    for (std::size_t j = 0; j < m_indexes.size(); ++j)
        resolveIndex(m_indexes[j], j == 0);

    // No other file of the set may take the header file's name.
    const TableFiles files = tableFiles(m_definition.fileName, static_cast<int>(m_indexes.size()));
    // These paths come from the bare file name, so they compare with it by name alone. Letter case
    // is ignored in the comparison.
    std::vector<std::filesystem::path> others = files.indexPages;
    others.insert(others.end(), files.indexDirectories.begin(), files.indexDirectories.end());
    others.push_back(files.records);
    if (blobs) others.push_back(files.blobs);
    for (const auto& other : others)
        if (sameIgnoringCase(other.string(), m_definition.fileName))
            fail(m_tableLine, "the table name \"" + m_definition.fileName +
                                  "\" is also the name of one of its other files");

    // Read the header back as the engine will: this fills in V, the AutoInc
    // field and the key-prefix layouts.
    try {
        // Replaces the schema with the read-back one. An engine TableError becomes a whole-schema
        // error.
        m_definition.schema = parseTableHeader(serializeTableHeader(schema));
    } catch (const TableError& e) {
        failWhole(std::string("the header would not read back: ") + e.what());
    }
}

}  // namespace

// Writes the table named by definition.fileName into directory and returns the paths of its files.
TableFiles createTable(const std::filesystem::path& directory, const TableDefinition& definition,
                       bool overwrite) {
    const TableSchema& schema = definition.schema;
    const std::filesystem::path tableName = directory / definition.fileName;
    TableFiles files = tableFiles(tableName, static_cast<int>(schema.indexes.size()));

    std::error_code error;
    // create_directories reports no error for a directory that already exists.
    std::filesystem::create_directories(directory, error);
    if (error)
        throw std::runtime_error("Cannot create \"" + directory.string() +
                                 "\": " + error.message());
    // Every target is checked before anything is written, so a clash leaves the directory as it
    // was.
    if (!overwrite) {
        std::vector<std::filesystem::path> all = {files.header, files.records};
        all.insert(all.end(), files.indexPages.begin(), files.indexPages.end());
        all.insert(all.end(), files.indexDirectories.begin(), files.indexDirectories.end());
        if (schema.hasBlobs()) all.push_back(files.blobs);
        for (const auto& path : all)
            if (std::filesystem::exists(path))
                throw std::runtime_error("\"" + path.string() + "\" already exists");
    }
    // Everything but the blob file is left to createEmptyTable; the blob file is written here when
    // the schema has blob fields.
    createEmptyTable(schema, tableName);
    if (schema.hasBlobs()) {
        // An emptied blob file: block 0 alone, with B and first free block -1.
        std::string block(static_cast<std::size_t>(definition.blobBlockSize), '\0');
        auto* bytes = reinterpret_cast<unsigned char*>(block.data());
        util::putU32LE(bytes, static_cast<std::uint32_t>(definition.blobBlockSize));
        util::putU32LE(bytes + 4, static_cast<std::uint32_t>(-1));
        // trunc replaces an existing blob file when overwrite is set.
        std::ofstream out(files.blobs, std::ios::binary | std::ios::trunc);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        out.close();
        // A failed open or write leaves the stream in a failed state, so checking after close
        // catches both.
        if (!out) throw std::runtime_error("Cannot write \"" + files.blobs.string() + "\"");
    }
    return files;
}

// A fresh parser for each call, since parse moves its result out.
TableDefinition parseTableDefinition(std::string_view text) {
    return DefinitionParser().parse(text);
}

}  // namespace norvale::tables
