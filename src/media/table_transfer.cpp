/*
 * Moves table records between the table engine and text in both directions. dumpTable opens a
 * table read-only, walks it from first() through next(), and renders each field in Text, CSV or
 * JSON form. importCsv reads a whole CSV stream and appends one record per data line: it matches
 * the header cells to fields, applies defaults, fills in the cells, checks required fields and
 * then calls addRecord. Blob fields go through three paths: the Email blob is enciphered or
 * deciphered with a key, memo blobs are plain text, and any other blob is hex. csvField and
 * readCsvRecord are the CSV writer and reader used by both directions.
 */
#include "media/table_transfer.h"

#include <cstdio>
#include <istream>
#include <iterator>
#include <ostream>

#include "container/text_cipher.h"
#include "media/media_schema.h"
#include "tables/errors.h"
#include "tables/field_value.h"
#include "tables/table.h"
#include "tables/value.h"
#include "tables/value_text.h"
#include "util/windows1252.h"

namespace norvale::media {

namespace fs = std::filesystem;
using tables::FieldType;
using tables::Table;
using tables::TableSchema;
using tables::Value;

namespace {

// The existence check comes first, so a missing file gets its own message; any nonzero result from
// open is reported together with its code.
void openTable(Table& table, const fs::path& header, tables::OpenMode mode) {
    if (!fs::exists(header)) throw TransferError(header.string() + ": no such table");
    const int result = table.open(header, mode);
    if (result != 0)
        throw TransferError(header.string() + ": cannot be opened (result " +
                            std::to_string(result) + ")");
}

// Only a blob field named exactly kEmailField counts as enciphered; a non-blob field with that
// name is handled as an ordinary value.
bool isEnciphered(const tables::FieldDescriptor& f) {
    return tables::isBlobType(f.type) && f.name == kEmailField;
}

bool isTextBlob(FieldType type) {
    return type == FieldType::Memo || type == FieldType::RichMemo;
}

// Each byte becomes two lowercase digits, for example byte 0xA3 gives high nibble 10 ('a') and low
// nibble 3, so "a3". Empty input gives an empty string.
std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Digits of either case are accepted. Odd length or any non-hex character gives nullopt, and empty
// text gives empty bytes. For example, "4A" gives 4*16+10 = 74.
std::optional<std::string> fromHex(std::string_view text) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

// The null flag is checked before the type. Types not listed here, blobs among them, come back as
// null, so callers must read blobs separately.
Value fieldValue(const TableSchema& s, const unsigned char* record, int field) {
    if (tables::isNull(record, field)) return Value::null();
    switch (s.fields[static_cast<std::size_t>(field)].type) {
        case FieldType::String:
            return Value::text(tables::stringValue(s, record, field));
        case FieldType::Integer:
        case FieldType::AutoInc:
            return Value::integer(tables::integerValue(s, record, field));
        case FieldType::Boolean:
            return Value::boolean(tables::booleanValue(s, record, field));
        case FieldType::Float:
        case FieldType::Real:
            return Value::floating(tables::floatValue(s, record, field));
        case FieldType::Currency:
            return Value::currency(tables::floatValue(s, record, field));
        case FieldType::DateTime:
            return Value::dateTime(tables::floatValue(s, record, field));
        default:
            return Value::null();
    }
}

std::string jsonString(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", b);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A number JSON can hold, or the value's text as a JSON string.
std::string jsonValue(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null:
            return "null";
        case Value::Kind::Integer:
            return std::to_string(value.asInteger());
        case Value::Kind::Boolean:
            return value.asBoolean() ? "true" : "false";
        case Value::Kind::Float:
        case Value::Kind::Currency: {
            const std::string text = tables::variantToText(value);
            const bool finite = text.find_first_of("NI") == std::string::npos;
            return finite ? text : jsonString(text);
        }
        default:
            // Strings, dates and other kinds are converted from Windows-1252 to UTF-8 and then
            // quoted.
            return jsonString(util::windows1252ToUtf8(tables::variantToText(value)));
    }
}

// Only ASCII A to Z are folded; every other byte, including accented letters, must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// Empty text is returned unquoted, so an empty value and a null value look the same in the output.
// For example, a"b becomes "a""b".
std::string csvField(std::string_view text) {
    const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// A quote switches to quoted mode anywhere in a field, not only at its start. Inside quotes, line
// breaks are kept in the value, and only LF bytes are counted, so a quoted CR LF counts once. An
// unquoted CR, LF or CR LF ends the record.
bool readCsvRecord(std::string_view text, std::size_t& position, std::vector<std::string>& fields,
                   int& lines) {
    fields.clear();
    // False comes only when no text is left; a last line without a line end still yields a record.
    if (position >= text.size()) return false;
    std::string current;
    bool quoted = false;
    while (position < text.size()) {
        const char c = text[position++];
        if (quoted) {
            if (c == '"') {
                if (position < text.size() && text[position] == '"') {
                    current += '"';
                    ++position;
                } else {
                    quoted = false;
                }
            } else {
                if (c == '\n') ++lines;
                current += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(std::move(current));
            current.clear();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && position < text.size() && text[position] == '\n') ++position;
            ++lines;
            break;
        } else {
            current += c;
        }
    }
    // The last field is pushed after the loop, so "a,b" gives two fields, "a," gives "a" and "",
    // and an empty line gives one empty field.
    fields.push_back(std::move(current));
    return true;
}

std::int64_t dumpTable(const fs::path& headerFile, const DumpOptions& options, std::ostream& out) {
    Table table;
    openTable(table, headerFile, tables::OpenMode::ReadOnly);
    const TableSchema& s = table.schema();
    const int fieldCount = static_cast<int>(s.fields.size());

    // The ordinal is used only in the message when deciphering fails. Without a key, the Email
    // blob fails the text-blob test below and is shown as the hex of its enciphered bytes.
    const auto fieldText = [&](int f, std::int64_t ordinal) -> std::string {
        const tables::FieldDescriptor& d = s.fields[static_cast<std::size_t>(f)];
        if (!tables::isBlobType(d.type))
            return util::windows1252ToUtf8(tables::variantToText(fieldValue(s, table.record(), f)));
        const std::string& bytes = table.blobContent(f);
        if (isEnciphered(d) && options.key) {
            try {
                return util::windows1252ToUtf8(container::decipherText(*options.key, bytes));
            } catch (const std::exception& e) {
                throw TransferError("record " + std::to_string(ordinal) + ", field " + d.name +
                                    ": " + e.what());
            }
        }
        if (isTextBlob(d.type) && !isEnciphered(d)) return util::windows1252ToUtf8(bytes);
        return hex(bytes);
    };
    const auto name = [&](int f) {
        return util::windows1252ToUtf8(s.fields[static_cast<std::size_t>(f)].name);
    };

    // CSV begins with a header row of field names; JSON opens the array before the first record.
    if (options.format == DumpFormat::Csv) {
        for (int f = 0; f < fieldCount; ++f)
            out << (f ? "," : "") << csvField(name(f));
        out << '\n';
    } else if (options.format == DumpFormat::Json) {
        out << "[";
    }

    std::int64_t count = 0;
    // count is incremented only after a record has been written, so inside the loop it is the
    // zero-based ordinal. After the loop it is the number written.
    for (bool more = table.first(); more; more = table.next(), ++count) {
        switch (options.format) {
            case DumpFormat::Csv:
                for (int f = 0; f < fieldCount; ++f)
                    out << (f ? "," : "") << csvField(fieldText(f, count));
                out << '\n';
                break;
            case DumpFormat::Json:
                // Every object except the first is preceded by a comma.
                out << (count ? ",\n{" : "\n{");
                for (int f = 0; f < fieldCount; ++f) {
                    out << (f ? ", " : "") << jsonString(name(f)) << ": ";
                    const bool blob =
                        tables::isBlobType(s.fields[static_cast<std::size_t>(f)].type);
                    // Non-blob values go through jsonValue, so numbers and booleans stay unquoted.
                    // A null blob becomes null, and any other blob becomes a string holding text
                    // or hex.
                    if (blob && tables::isNull(table.record(), f))
                        out << "null";
                    else if (blob)
                        out << jsonString(fieldText(f, count));
                    else
                        out << jsonValue(fieldValue(s, table.record(), f));
                }
                out << "}";
                break;
            case DumpFormat::Text:
                // In Text format, records are separated by a blank line.
                if (count) out << '\n';
                for (int f = 0; f < fieldCount; ++f)
                    out << name(f) << ": " << fieldText(f, count) << '\n';
                break;
        }
    }
    // An empty table gives "[]"; otherwise the closing bracket sits on its own line.
    if (options.format == DumpFormat::Json) out << (count ? "\n]\n" : "]\n");
    return count;
}

std::int64_t importCsv(const fs::path& headerFile, std::istream& in, const ImportOptions& options) {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The UTF-8 byte order mark is removed before the validity test so that it does not affect the
    // choice.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    // The encoding is decided once for the whole file. Only when all of the text is valid UTF-8
    // are names and cells converted to Windows-1252; otherwise they are stored byte for byte.
    const bool utf8 = util::isValidUtf8(text);
    const auto stored = [utf8](const std::string& value) {
        return utf8 ? util::utf8ToWindows1252(value) : value;
    };
    const std::string key = options.key.empty() ? std::string(container::kDataKey) : options.key;

    Table table;
    openTable(table, headerFile, tables::OpenMode::ReadWrite);
    const TableSchema& s = table.schema();

    std::size_t position = 0;
    int line = 1;
    std::vector<std::string> cells;
    int lines = 0;
    if (!readCsvRecord(text, position, cells, lines))
        throw TransferError("line 1: no header line naming the fields");
    std::vector<int> columns;  // field number per column
    // An exact name match is tried first, then the first field that matches ignoring case. An
    // unknown or repeated name throws before any record is added.
    for (const std::string& cell : cells) {
        const std::string wanted = stored(cell);
        int number = s.fieldNumber(wanted);
        for (int f = 0; number < 0 && f < static_cast<int>(s.fields.size()); ++f)
            if (equalsIgnoringCase(s.fields[static_cast<std::size_t>(f)].name, wanted)) number = f;
        if (number < 0) throw TransferError("line 1: the table has no field \"" + cell + "\"");
        for (int seen : columns)
            if (seen == number) throw TransferError("line 1: field \"" + cell + "\" named twice");
        columns.push_back(number);
    }
    // A header that holds quoted line breaks moves the line number of the first record down
    // accordingly.
    line += lines;

    int emailField = -1;
    for (std::size_t f = 0; f < s.fields.size(); ++f)
        if (isEnciphered(s.fields[f])) emailField = static_cast<int>(f);

    std::int64_t added = 0;
    for (;;) {
        const int recordLine = line;
        // Only an empty line at the start of a record is skipped, and it still counts toward line
        // numbers.
        if (position < text.size() && (text[position] == '\n' || text[position] == '\r')) {
            // A blank line; a quoted empty value ("") is a value.
            position += text.compare(position, 2, "\r\n") == 0 ? 2 : 1;
            ++line;
            continue;
        }
        lines = 0;
        if (!readCsvRecord(text, position, cells, lines)) break;
        line += lines;
        const auto fail = [recordLine](const std::string& message) {
            return TransferError("line " + std::to_string(recordLine) + ": " + message);
        };
        // Fewer cells than header columns is allowed; the missing fields keep their defaults or
        // stay null.
        if (cells.size() > columns.size()) throw fail("more values than the header names fields");

        // The record is cleared each time so that values from the previous line do not carry over.
        table.clearRecord();
        table.startNewRecord();
        unsigned char* r = table.record();
        try {
            for (std::size_t f = 0; f < s.fields.size(); ++f) {
                const tables::FieldDescriptor& d = s.fields[f];
                // Defaults are set before the cells so that cells override them; blob and AutoInc
                // fields get no default here.
                if (d.hasDefault && !tables::isBlobType(d.type) && d.type != FieldType::AutoInc) {
                    try {
                        tables::setFieldFromText(s, r, static_cast<int>(f), d.defaultText);
                    } catch (const tables::FieldValueError&) {
                        // A default that does not convert is left out, as on insert.
                    }
                }
            }
            // Every record gets an enciphered Email value, the empty text, even when the file has
            // no Email column; a cell for it replaces this.
            if (emailField >= 0) table.setBlobContent(emailField, container::encipherText(key, ""));
            for (std::size_t c = 0; c < cells.size(); ++c) {
                const int f = columns[c];
                const tables::FieldDescriptor& d = s.fields[static_cast<std::size_t>(f)];
                if (d.type == FieldType::AutoInc) continue;
                if (isEnciphered(d)) {
                    table.setBlobContent(f, container::encipherText(key, stored(cells[c])));
                } else if (isTextBlob(d.type)) {
                    table.setBlobContent(f, stored(cells[c]));
                } else if (tables::isBlobType(d.type)) {
                    const auto bytes = fromHex(cells[c]);
                    if (!bytes) throw fail("field " + d.name + ": not hexadecimal bytes");
                    table.setBlobContent(f, *bytes);
                } else {
                    tables::setFieldFromText(s, r, f, stored(cells[c]));
                }
            }
            // Required fields are checked after both defaults and cells have been applied; blobs
            // and AutoInc are exempt.
            for (std::size_t f = 0; f < s.fields.size(); ++f) {
                const tables::FieldDescriptor& d = s.fields[f];
                if (d.required && d.type != FieldType::AutoInc && !tables::isBlobType(d.type) &&
                    tables::isNull(r, static_cast<int>(f)))
                    throw fail("Field '" + d.name + "' must have a value");
            }
            table.addRecord();
        } catch (const tables::TableEngineError& e) {
            // Blob contents set for the failed record are discarded before rethrowing; records
            // added on earlier lines remain in the table.
            table.forgetBlobs();
            throw fail(e.what());
        } catch (const TransferError&) {
            table.forgetBlobs();
            throw;
        }
        ++added;
    }
    // The table is closed only when every line has been added; the return value counts the records
    // added.
    table.close();
    return added;
}

}  // namespace norvale::media
