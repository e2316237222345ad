// Reading and writing field values in a record buffer, and turning texts
// into stored values (defaults from the header, range bounds).
//
// A field with presence byte 0 is null and its value bytes are zero. An
// empty String is never stored: it makes the field null.
#pragma once

#include "tables/schema.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace norvale::tables {

bool isNull(const unsigned char* record, int field);
void setNull(const TableSchema& schema, unsigned char* record, int field);

std::int32_t integerValue(const TableSchema& schema, const unsigned char* record, int field);
void setInteger(const TableSchema& schema, unsigned char* record, int field, std::int32_t value);
bool booleanValue(const TableSchema& schema, const unsigned char* record, int field);
void setBoolean(const TableSchema& schema, unsigned char* record, int field, bool value);
// Currency, DateTime, Float and Real.
double floatValue(const TableSchema& schema, const unsigned char* record, int field);
void setFloat(const TableSchema& schema, unsigned char* record, int field, double value);
std::string stringValue(const TableSchema& schema, const unsigned char* record, int field);
// Keeps at most size - 1 characters; an empty text makes the field null.
void setString(const TableSchema& schema, unsigned char* record, int field, std::string_view text);

// Converts `text` by the field's type and stores it: AutoInc and Integer as
// decimal integers; Boolean "TRUE"/"FALSE" in any case; Currency without its
// first "$"; DateTime as "YYYY-MM-DD[ hh:mm[:ss]]" or "M/D/YYYY[ h:mm[:ss]
// [AM|PM]]"; Float and Real as decimal numbers; String cut to size - 1. An
// empty text makes the field null. Throws FieldValueError: for a Boolean
// "<text> is not a valid data value", for a blob field "Invalid field type
// for field ", otherwise "'<text>' is not a valid value for field <name>".
void setFieldFromText(const TableSchema& schema, unsigned char* record, int field,
                      std::string_view text);

// Day count from 30 December 1899 of a date; the fraction is the time.
double dateTimeValue(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace norvale::tables
