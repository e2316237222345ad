/*
 * Maps a state or province to an IANA time zone. The input may be a two-letter postal code or a
 * full name. It is trimmed and compared without regard to case, in a linear scan of one fixed
 * table that checks the code and the name of each row, so the first row matching either one wins.
 * Two extra spellings, Quebec with its accent and Newfoundland without Labrador, are tried only
 * after the scan misses. Empty or unknown text gives an empty byte array.
 */
#include "media/region_time_zones.h"

#include <array>

namespace norvale::media {
namespace {

// One row of the table. All three members point to string literals, so they live for the whole
// program.
struct Region {
    // The two-letter code as written in upper case. The scan's case-insensitive compare also
    // matches "il" or "Il".
    const char* code;
    const char* name;
    // The zone text is copied into the QByteArray that regionTimeZone returns.
    const char* zone;
};

// The one table of states and provinces and their zones.
constexpr std::array kRegions = {
    Region{"AL", "Alabama", "America/Chicago"},
    Region{"AK", "Alaska", "America/Anchorage"},
    Region{"AZ", "Arizona", "America/Phoenix"},
    Region{"AR", "Arkansas", "America/Chicago"},
    Region{"CA", "California", "America/Los_Angeles"},
    Region{"CO", "Colorado", "America/Denver"},
    Region{"CT", "Connecticut", "America/New_York"},
    Region{"DE", "Delaware", "America/New_York"},
    Region{"DC", "District of Columbia", "America/New_York"},
    Region{"FL", "Florida", "America/New_York"},
    Region{"GA", "Georgia", "America/New_York"},
    Region{"HI", "Hawaii", "Pacific/Honolulu"},
    Region{"ID", "Idaho", "America/Boise"},
    Region{"IL", "Illinois", "America/Chicago"},
    Region{"IN", "Indiana", "America/Indiana/Indianapolis"},
    Region{"IA", "Iowa", "America/Chicago"},
    Region{"KS", "Kansas", "America/Chicago"},
    Region{"KY", "Kentucky", "America/New_York"},
    Region{"LA", "Louisiana", "America/Chicago"},
    Region{"ME", "Maine", "America/New_York"},
    Region{"MD", "Maryland", "America/New_York"},
    Region{"MA", "Massachusetts", "America/New_York"},
    Region{"MI", "Michigan", "America/Detroit"},
    Region{"MN", "Minnesota", "America/Chicago"},
    Region{"MS", "Mississippi", "America/Chicago"},
    Region{"MO", "Missouri", "America/Chicago"},
    Region{"MT", "Montana", "America/Denver"},
    Region{"NE", "Nebraska", "America/Chicago"},
    Region{"NV", "Nevada", "America/Los_Angeles"},
    Region{"NH", "New Hampshire", "America/New_York"},
    Region{"NJ", "New Jersey", "America/New_York"},
    Region{"NM", "New Mexico", "America/Denver"},
    Region{"NY", "New York", "America/New_York"},
    Region{"NC", "North Carolina", "America/New_York"},
    Region{"ND", "North Dakota", "America/Chicago"},
    Region{"OH", "Ohio", "America/New_York"},
    Region{"OK", "Oklahoma", "America/Chicago"},
    Region{"OR", "Oregon", "America/Los_Angeles"},
    Region{"PA", "Pennsylvania", "America/New_York"},
    Region{"RI", "Rhode Island", "America/New_York"},
    Region{"SC", "South Carolina", "America/New_York"},
    Region{"SD", "South Dakota", "America/Chicago"},
    Region{"TN", "Tennessee", "America/Chicago"},
    Region{"TX", "Texas", "America/Chicago"},
    Region{"UT", "Utah", "America/Denver"},
    Region{"VT", "Vermont", "America/New_York"},
    Region{"VA", "Virginia", "America/New_York"},
    Region{"WA", "Washington", "America/Los_Angeles"},
    Region{"WV", "West Virginia", "America/New_York"},
    Region{"WI", "Wisconsin", "America/Chicago"},
    Region{"WY", "Wyoming", "America/Denver"},
    Region{"PR", "Puerto Rico", "America/Puerto_Rico"},
    Region{"GU", "Guam", "Pacific/Guam"},
    Region{"VI", "Virgin Islands", "America/St_Thomas"},
    Region{"AB", "Alberta", "America/Edmonton"},
    Region{"BC", "British Columbia", "America/Vancouver"},
    Region{"MB", "Manitoba", "America/Winnipeg"},
    Region{"NB", "New Brunswick", "America/Moncton"},
    Region{"NL", "Newfoundland and Labrador", "America/St_Johns"},
    Region{"NS", "Nova Scotia", "America/Halifax"},
    Region{"NT", "Northwest Territories", "America/Yellowknife"},
    Region{"NU", "Nunavut", "America/Iqaluit"},
    Region{"ON", "Ontario", "America/Toronto"},
    Region{"PE", "Prince Edward Island", "America/Halifax"},
    Region{"QC", "Quebec", "America/Toronto"},
    Region{"SK", "Saskatchewan", "America/Regina"},
    Region{"YT", "Yukon", "America/Whitehorse"},
};

}  // namespace

// QLatin1String fits here because every table entry is plain ASCII.
QByteArray regionTimeZone(const QString& stateOrProvince) {
    // QString::trimmed removes whitespace at both ends, so "  il " is compared as "il" and finds
    // Illinois.
    const QString text = stateOrProvince.trimmed();
    // Empty input returns at once, so blank text cannot match anything.
    if (text.isEmpty()) return {};
    // Each row is tested by code, then by name: "bc" matches the British Columbia code, and
    // "ontario" the Ontario name.
    for (const Region& region : kRegions)
        if (text.compare(QLatin1String(region.code), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String(region.name), Qt::CaseInsensitive) == 0)
            return QByteArray(region.zone);
    // Quebec is often written with its accent, Newfoundland alone.
    if (text.compare(QString::fromUtf8("Qu\u00e9bec"), Qt::CaseInsensitive) == 0)
        return QByteArray("America/Toronto");
    // This runs only after the scan misses, so "Newfoundland and Labrador" and "NL" are already
    // found by the table.
    if (text.compare(QLatin1String("Newfoundland"), Qt::CaseInsensitive) == 0)
        return QByteArray("America/St_Johns");
    // Anything else, such as a country or a misspelling, gives an empty zone.
    return {};
}

}  // namespace norvale::media
