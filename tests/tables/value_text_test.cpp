/*
 * Checks variantToText against one table that covers every kind a Value can hold: null, integer,
 * floating, currency, boolean, date-time, text and bytes. Each row pairs a value with the exact
 * text expected for it, and a mismatch is reported under the row's name.
 */
#include "tables/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "tables/field_value.h"

namespace norvale::tables {
namespace {

// Floats keep at most 15 significant digits. They switch to E notation once the integer part needs
// 16 digits or the value falls below 0.0001. For example, 123456789012345678.0 rounds to
// 1.23456789012346 and prints as 1.23456789012346E17. Negative zero prints as 0.
TEST(VariantToText, EveryKind) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Value value;
        std::string want;
    };
    // Currency rounds half up to four decimals, so 2.00005 gives 2.0001, while 0.00004 and
    // -0.00004 both give 0 with no sign. Date-times count days from 12/30/1899 and add a 12-hour
    // time only when it is not midnight. For -1.25 the day is 12/29/1899 and the quarter day runs
    // forward to 6:00:00 AM. Values past year 9999 print as the plain number.
    const Case cases[] = {
        {"null", Value::null(), ""},
        {"integer zero", Value::integer(0), "0"},
        {"negative integer", Value::integer(-42), "-42"},
        {"largest integer", Value::integer(std::numeric_limits<std::int64_t>::max()),
         "9223372036854775807"},

        {"float zero", Value::floating(0.0), "0"},
        {"negative float zero", Value::floating(-0.0), "0"},
        {"float with a fraction", Value::floating(45000.5), "45000.5"},
        {"negative float", Value::floating(-2.5), "-2.5"},
        {"float rounded to 15 digits", Value::floating(0.1 + 0.2), "0.3"},
        {"a third", Value::floating(1.0 / 3.0), "0.333333333333333"},
        {"15 digits before the point", Value::floating(999999999999999.0), "999999999999999"},
        {"16 digits before the point", Value::floating(1e15), "1E15"},
        {"large float", Value::floating(1e20), "1E20"},
        {"large float rounded", Value::floating(123456789012345678.0), "1.23456789012346E17"},
        {"smallest plain fraction", Value::floating(0.0001), "0.0001"},
        {"small float", Value::floating(1.5e-5), "1.5E-5"},
        {"float NaN", Value::floating(nan), "NAN"},
        {"float infinity", Value::floating(inf), "INF"},
        {"float minus infinity", Value::floating(-inf), "-INF"},

        {"whole currency", Value::currency(3.0), "3"},
        {"currency with a fraction", Value::currency(12.5), "12.5"},
        {"currency cut to 4 decimals", Value::currency(1.23456), "1.2346"},
        {"currency of 4 decimals", Value::currency(0.0001), "0.0001"},
        {"currency rounded half up", Value::currency(2.00005), "2.0001"},
        {"currency below half a unit", Value::currency(0.00004), "0"},
        {"small negative currency", Value::currency(-0.00004), "0"},
        {"negative currency", Value::currency(-0.5), "-0.5"},
        {"large currency", Value::currency(922337203685477.0), "922337203685477"},
        {"currency beyond the fixed point range", Value::currency(1e16), "10000000000000000"},

        {"true", Value::boolean(true), "True"},
        {"false", Value::boolean(false), "False"},

        {"date only", Value::dateTime(dateTimeValue(2024, 3, 5)), "3/5/2024"},
        {"afternoon", Value::dateTime(dateTimeValue(2024, 3, 5, 14, 7, 9)), "3/5/2024 2:07:09 PM"},
        {"just after midnight", Value::dateTime(dateTimeValue(2024, 12, 31, 0, 0, 1)),
         "12/31/2024 12:00:01 AM"},
        {"noon", Value::dateTime(dateTimeValue(2000, 2, 29, 12, 0, 0)), "2/29/2000 12:00:00 PM"},
        {"day zero", Value::dateTime(0.0), "12/30/1899"},
        {"before day zero, time counts forward", Value::dateTime(-1.25), "12/29/1899 6:00:00 AM"},
        {"time that rounds to the next day", Value::dateTime(1.0 - 1e-10), "12/31/1899"},
        {"first day", Value::dateTime(dateTimeValue(1, 1, 1)), "1/1/1"},
        {"last second", Value::dateTime(dateTimeValue(9999, 12, 31, 23, 59, 59)),
         "12/31/9999 11:59:59 PM"},
        {"beyond the year 9999", Value::dateTime(3e6), "3000000"},
        {"date-time NaN", Value::dateTime(nan), "NAN"},

        {"text", Value::text("O'Brien"), "O'Brien"},
        {"empty text", Value::text(""), ""},
        {"bytes with a zero", Value::bytes(std::string("a\0b", 3)), std::string("a\0b", 3)},
    };
    // EXPECT_EQ is used rather than ASSERT_EQ, so one wrong row does not stop the later rows from
    // being checked.
    for (const Case& c : cases) {
        EXPECT_EQ(variantToText(c.value), c.want) << c.name;
    }
}

}  // namespace
}  // namespace norvale::tables
