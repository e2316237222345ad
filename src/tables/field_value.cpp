/*
 * Reads and writes typed field values in a record buffer, where byte n is the presence byte of
 * field n and the value bytes sit at the schema's offset for that field. Setters mark the field
 * present and then write its bytes: integers little-endian, Real fields as Real48, the other
 * floating types as the host's 8-byte double, and strings zero-padded. setFieldFromText parses a
 * text by the field's type with the local parsers before it calls a setter. A text that fails to
 * parse therefore throws and leaves the record untouched.
 */
#include "tables/field_value.h"

#include "tables/errors.h"
#include "tables/real48.h"
#include "util/bytes.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <regex>

namespace norvale::tables {

namespace {

unsigned char* valueOf(const TableSchema& schema, unsigned char* record, int field) {
    return record + schema.fields[field].offset;
}

const unsigned char* valueOf(const TableSchema& schema, const unsigned char* record, int field) {
    return record + schema.fields[field].offset;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

// Accepts surrounding spaces and one leading '+', but all of the remaining text must be the
// number, so an empty text or a partly numeric one such as '12abc' fails.
bool parseDouble(std::string_view text, double& value) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Follows the same rules for 32-bit integers; from_chars reports a value outside the int32 range
// as an error, so '3000000000' fails.
bool parseInteger(std::string_view text, std::int32_t& value) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Days from 1 January of year 1 (proleptic Gregorian) to the given date.
long daysFromCivil(int y, int m, int d) {
    // The count uses a March-based year: January and February count with the previous year, so the
    // leap day falls at the year's end. Only differences of two results are used, so the base of
    // the count cancels.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;  // days since 1970-01-01
}

bool validDate(int y, int m, int d) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Years below 100 are refused. Example: 29 February passes for 2000 and fails for 1900, which
    // is divisible by 100 but not by 400.
    if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

bool parseDateTime(std::string_view text, double& value) {
    // No date is longer; the matcher's work grows with the text.
    if (text.size() > 64) return false;
    static const std::regex iso(
        R"(\s*(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2}))?)?\s*)");
    static const std::regex us(
        R"(\s*(\d{1,2})/(\d{1,2})/(\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?(?:\s*([AaPp][Mm]))?)?\s*)");
    std::cmatch m;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    const char* b = text.data();
    const char* e = text.data() + text.size();
    // Missing optional groups, such as the time or the seconds, read as 0. Every group has at most
    // four digits, so stoi cannot overflow.
    auto num = [&](int i) { return m[i].matched ? std::stoi(m[i].str()) : 0; };
    if (std::regex_match(b, e, m, iso)) {
        y = num(1), mo = num(2), d = num(3), h = num(4), mi = num(5), s = num(6);
    } else if (std::regex_match(b, e, m, us)) {
        mo = num(1), d = num(2), y = num(3), h = num(4), mi = num(5), s = num(6);
        if (m[7].matched) {
            // With AM or PM the hour must be 1 to 12; 12 AM becomes 0, 12 PM stays 12 and 1 PM
            // becomes 13.
            if (h < 1 || h > 12) return false;
            const bool pm = m[7].str()[0] == 'P' || m[7].str()[0] == 'p';
            h = h % 12 + (pm ? 12 : 0);
        }
    } else {
        return false;
    }
    // Without AM or PM the hour is taken on the 24-hour clock and checked here.
    if (!validDate(y, mo, d) || h > 23 || mi > 59 || s > 59) return false;
    value = dateTimeValue(y, mo, d, h, mi, s);
    return true;
}

[[noreturn]] void invalidValue(const TableSchema& schema, int field, std::string_view text) {
    throw FieldValueError("'" + std::string(text) + "' is not a valid value for field " +
                          schema.fields[field].name);
}

}  // namespace

double dateTimeValue(int year, int month, int day, int hour, int minute, int second) {
    // Example: 1 January 1900 at 06:00 gives days = 2 and time 0.25, so the value is 2.25. Before
    // the base date the fraction is subtracted, so 29 December 1899 at 06:00 gives -1.25.
    const long days = daysFromCivil(year, month, day) - daysFromCivil(1899, 12, 30);
    const double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    const auto whole = static_cast<double>(days);
    return days >= 0 ? whole + time : whole - time;
}

bool isNull(const unsigned char* record, int field) {
    return record[field] == 0;
}

void setNull(const TableSchema& schema, unsigned char* record, int field) {
    record[field] = 0;
    std::memset(valueOf(schema, record, field), 0,
                static_cast<std::size_t>(schema.fields[field].size));
}

std::int32_t integerValue(const TableSchema& schema, const unsigned char* record, int field) {
    return util::getI32LE(valueOf(schema, record, field));
}

void setInteger(const TableSchema& schema, unsigned char* record, int field, std::int32_t value) {
    record[field] = 1;
    util::putU32LE(valueOf(schema, record, field), static_cast<std::uint32_t>(value));
}

bool booleanValue(const TableSchema& schema, const unsigned char* record, int field) {
    const unsigned char* v = valueOf(schema, record, field);
    // The value reads as true when either of the first two value bytes is nonzero; setBoolean
    // writes only the first.
    return v[0] != 0 || v[1] != 0;
}

void setBoolean(const TableSchema& schema, unsigned char* record, int field, bool value) {
    record[field] = 1;
    unsigned char* v = valueOf(schema, record, field);
    std::memset(v, 0, static_cast<std::size_t>(schema.fields[field].size));
    v[0] = value ? 1 : 0;
}

double floatValue(const TableSchema& schema, const unsigned char* record, int field) {
    const unsigned char* v = valueOf(schema, record, field);
    // A Real field holds a 6-byte Real48, which is converted to double; the other types store the
    // double's 8 bytes as they are in memory.
    if (schema.fields[field].type == FieldType::Real) return real48ToDouble(v);
    double d;
    std::memcpy(&d, v, 8);
    return d;
}

void setFloat(const TableSchema& schema, unsigned char* record, int field, double value) {
    record[field] = 1;
    unsigned char* v = valueOf(schema, record, field);
    if (schema.fields[field].type == FieldType::Real)
        doubleToReal48(value, v);
    else
        std::memcpy(v, &value, 8);
}

std::string stringValue(const TableSchema& schema, const unsigned char* record, int field) {
    const auto* v = reinterpret_cast<const char*>(valueOf(schema, record, field));
    // The last byte of the field is left for a terminator, so at most size - 1 characters are
    // read, stopping at the first zero byte.
    const auto size = static_cast<std::size_t>(schema.fields[field].size - 1);
    return std::string(v, strnlen(v, size));
}

void setString(const TableSchema& schema, unsigned char* record, int field, std::string_view text) {
    // Clearing first zeroes the bytes of any longer earlier text, and it leaves the field null
    // when nothing is copied.
    setNull(schema, record, field);
    const std::size_t length =
        std::min(text.find('\0') == std::string_view::npos ? text.size() : text.find('\0'),
                 static_cast<std::size_t>(schema.fields[field].size - 1));
    if (length == 0) return;
    record[field] = 1;
    std::memcpy(valueOf(schema, record, field), text.data(), length);
}

void setFieldFromText(const TableSchema& schema, unsigned char* record, int field,
                      std::string_view text) {
    const FieldDescriptor& f = schema.fields[field];
    // Blob fields are refused before the empty check, so even an empty text throws for them.
    if (isBlobType(f.type)) throw FieldValueError("Invalid field type for field " + f.name);
    if (text.empty()) {
        setNull(schema, record, field);
        return;
    }
    switch (f.type) {
        case FieldType::AutoInc:
        case FieldType::Integer: {
            std::int32_t v = 0;
            if (!parseInteger(text, v)) invalidValue(schema, field, text);
            setInteger(schema, record, field, v);
            return;
        }
        case FieldType::Boolean: {
            const std::string word = upper(text);
            if (word != "TRUE" && word != "FALSE")
                throw FieldValueError(std::string(text) + " is not a valid data value");
            setBoolean(schema, record, field, word == "TRUE");
            return;
        }
        case FieldType::Currency:
        case FieldType::Float:
        case FieldType::Real: {
            std::string number(text);
            if (f.type == FieldType::Currency) {
                // Only the first '$' is removed: '$-12.50' becomes -12.5, while '$$5' still fails
                // to parse.
                if (const auto dollar = number.find('$'); dollar != std::string::npos)
                    number.erase(dollar, 1);
            }
            double v = 0;
            if (!parseDouble(number, v)) invalidValue(schema, field, text);
            setFloat(schema, record, field, v);
            return;
        }
        case FieldType::DateTime: {
            double v = 0;
            if (!parseDateTime(text, v)) invalidValue(schema, field, text);
            setFloat(schema, record, field, v);
            return;
        }
        case FieldType::String:
            setString(schema, record, field, text);
            return;
        default:
            // Any other field type has no text form, so it throws the invalid-value error.
            invalidValue(schema, field, text);
    }
}

}  // namespace norvale::tables
