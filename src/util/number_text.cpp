/*
 * Formats a double in general notation: snprintf's %.14e gives 15 significant digits, which are
 * split into sign, trimmed digits and exponent, then laid out in plain or E notation with the
 * caller's decimal separator.
 */
#include "util/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace norvale::util {

std::string formatFloatGeneral(double value, char decimalSeparator) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    // Negative zero also compares equal here, so it prints as 0 rather than -0.
    if (value == 0) return "0";

    // 15 significant digits: d.dddddddddddddde[+-]x
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", value);
    std::string_view text(buf);
    std::string sign;
    if (text.front() == '-') {
        sign = "-";
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    std::string digits;
    digits += text[0];
    // Example 1234.5: the text is 1.23450000000000e+03, the digits trim to 12345, the exponent is
    // 3 and point is 4, so the last branch gives 1234.5. For 0.00012, point is -3, which gives
    // 0.00012.
    digits.append(text.substr(2, e - 2));
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    const int point = exponent + 1;  // digits before the decimal point

    std::string out = sign;
    if (point > 15 || point < -3) {
        out += digits[0];
        if (digits.size() > 1) {
            out += decimalSeparator;
            out.append(digits, 1);
        }
        out += 'E';
        out += std::to_string(exponent);
    } else if (point <= 0) {
        out += '0';
        out += decimalSeparator;
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += decimalSeparator;
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace norvale::util
