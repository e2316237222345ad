/*
 * Turns a field Value into the text the "%s" format shows. variantToText picks a path by kind:
 * currency goes to a fixed-point formatter, date-times inside the year range go to a calendar
 * formatter, and floats, out-of-range date-times and non-finite currencies fall back to
 * util::formatFloatGeneral. A date-time is split into a day count and rounded milliseconds, the
 * days are moved to a 1970 base and turned into year, month and day, and the time of day is
 * appended in 12-hour form only when it is not midnight.
 */
#include "tables/value_text.h"

#include "util/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace norvale::tables {

namespace {

// Day numbers (days since 30 December 1899) of 1 January 0001 and
// 31 December 9999: the dates that the short format can show.
constexpr double kFirstDay = -693593;
// The range test adds one to this, so every time of day on the last day still counts as a date.
constexpr double kLastDay = 2958465;
constexpr std::int64_t kMillisecondsPerDay = 86400000;
// Below this a currency scaled by 10 000 still fits a 64-bit integer.
constexpr double kCurrencyLimit = 9.0e14;

struct CivilDate {
    int year;
    int month;
    int day;
};

// Proleptic Gregorian date of a day count from 1 January 1970.
CivilDate civilFromDays(std::int64_t z) {
    z += 719468;
    // Years start on 1 March and are grouped in eras of 146097 days; subtracting 146096 first
    // makes the division round down for negative counts instead of toward zero.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so 10 and 11 are January and February, which belong to the next
    // calendar year; hence the year adds one when month is 1 or 2.
    const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const auto year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

std::string formatDateTime(double value) {
    // The whole part counts days and the fraction is the time of day, also
    // below zero: -1.25 is 29 December 1899, 6:00 AM.
    auto days = static_cast<std::int64_t>(std::trunc(value));
    // fabs keeps the time of day positive for negative values too, and llround rounds to whole
    // milliseconds.
    std::int64_t ms = std::llround(std::fabs(value - static_cast<double>(days)) *
                                   static_cast<double>(kMillisecondsPerDay));
    // Rounding can reach a full day: 0.9999999999 gives 86400000 ms, so the time becomes midnight
    // and the day moves one step away from zero.
    if (ms >= kMillisecondsPerDay) {
        ms = 0;
        days += value < 0 ? -1 : 1;
    }
    constexpr std::int64_t kDaysFrom1970 = 25569;  // 30 December 1899 to 1 January 1970
    const CivilDate date = civilFromDays(days - kDaysFrom1970);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%d/%d/%d", date.month, date.day, date.year);
    if (ms != 0) {
        const auto seconds = ms / 1000;
        const auto hour = static_cast<int>(seconds / 3600);
        const auto minute = static_cast<int>(seconds / 60 % 60);
        const auto second = static_cast<int>(seconds % 60);
        // Hour 0 shows as "12 … AM" and hour 13 as "1 … PM".
        std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), " %d:%02d:%02d %s",
                      hour % 12 == 0 ? 12 : hour % 12, minute, second, hour < 12 ? "AM" : "PM");
    }
    return buf;
}

std::string formatCurrency(double value) {
    if (!std::isfinite(value)) return util::formatFloatGeneral(value);
    // Above the limit the ×10 000 scaling would overflow, so "%.4f" is used and trailing zeros are
    // cut: 1e15 prints "1000000000000000.0000" and ends as "1000000000000000".
    if (std::fabs(value) >= kCurrencyLimit) {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.4f", value);
        std::string text = buf;
        if (text.find('.') != std::string::npos) {
            while (text.back() == '0')
                text.pop_back();
            if (text.back() == '.') text.pop_back();
        }
        return text;
    }
    // Currency is fixed point with 4 decimals: round once, then print digits.
    const std::int64_t scaled = std::llround(value * 10000.0);
    const std::int64_t whole = std::llabs(scaled) / 10000;
    std::int64_t fraction = std::llabs(scaled) % 10000;
    std::string text = scaled < 0 ? "-" : "";
    text += std::to_string(whole);
    // Trailing zeros are stripped and the rest left-padded to the remaining decimals: 0.05 scales
    // to 500, fraction 500 becomes 5 with 2 decimals, giving "0.05"; 12.5 gives whole 12, fraction
    // 5, "12.5".
    if (fraction != 0) {
        int decimals = 4;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --decimals;
        }
        const std::string digits = std::to_string(fraction);
        text += '.';
        text.append(static_cast<std::size_t>(decimals) - digits.size(), '0');
        text += digits;
    }
    return text;
}

}  // namespace

std::string variantToText(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null:
            return {};
        case Value::Kind::Integer:
            return std::to_string(value.asInteger());
        case Value::Kind::Float:
            return util::formatFloatGeneral(value.asDouble());
        case Value::Kind::Currency:
            return formatCurrency(value.asDouble());
        case Value::Kind::Boolean:
            return value.asBoolean() ? "True" : "False";
        case Value::Kind::DateTime: {
            const double v = value.asDouble();
            // Written as a negated range test so NaN also fails it and is shown as its number.
            if (!(v >= kFirstDay && v < kLastDay + 1)) return util::formatFloatGeneral(v);
            return formatDateTime(v);
        }
        case Value::Kind::Text:
        case Value::Kind::Bytes:
            return value.asString();
    }
    return {};
}

}  // namespace norvale::tables
