// A field value as text, the way the "%s" format shows it; used wherever a
// table field is shown or compared as text.
//
//   null               ""
//   integer            decimal: "-42"
//   float              general format, up to 15 significant digits, "." as
//                      the decimal separator: "45000.5", "1E20", "1.5E-5",
//                      "NAN", "INF", "-INF"
//   currency           fixed point with at most 4 decimals: "12.5", "3"
//   Boolean            "True" or "False"
//   date-time          US short format "M/D/YYYY", followed by
//                      " h:mm:ss AM" or " h:mm:ss PM" unless the time is
//                      exactly midnight; a value outside the years 1 to 9999
//                      is shown as its number
//   text, bytes        as they are
#pragma once

#include <string>

#include "tables/value.h"

namespace norvale::tables {

std::string variantToText(const Value& value);

}  // namespace norvale::tables
