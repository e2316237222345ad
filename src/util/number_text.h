// Numbers as text in the general format: up to 15 significant digits,
// plain notation for decimal exponents from -4 to 14, else "1E20" or
// "1.5E-5"; "NAN", "INF" and "-INF" for the values that are no numbers.
#pragma once

#include <string>

namespace norvale::util {

std::string formatFloatGeneral(double value, char decimalSeparator = '.');

}  // namespace norvale::util
