/*
 * Generates fictional media contact records for the USA or Canada, reproducible from a seed. Every
 * choice draws from one Random, so the same country, count and seed give the same records.
 * generate() splits the count over the media types by their weights, then over each type's
 * categories by random weights, and fills each category with outlets of one or more contacts.
 * addOutlet() picks a place, a unique name and a domain, then writes one record per contact, all
 * sharing the outlet's address. Finally the records are ordered by type, category and outlet name,
 * numbered from 0, and texts with non-ASCII bytes are converted to Windows-1252.
 */
#include "media/sample_media.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <unordered_set>

#include "media/sample_vocabulary.h"
#include "util/windows1252.h"

namespace norvale::media {

namespace voc = vocabulary;

namespace {

// SplitMix64: small, fast, and the same sequence on every platform, unlike
// the distributions of <random>.
class Random {
public:
    // The whole generator state is this one word, so the output depends only on the seed and on
    // how many numbers have been drawn.
    explicit Random(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1 for n >= 1.
    int below(int n) {
        // Scales the upper 32 bits by n with a multiply and a shift instead of a modulo. For n =
        // 100, a high half of 2^31 gives (2^31 * 100) >> 32 = 50.
        return static_cast<int>(((next() >> 32) * static_cast<std::uint64_t>(n)) >> 32);
    }
    // Both ends are included: between(1, 98) gives 1 to 98.
    int between(int low, int high) { return low + below(high - low + 1); }
    // True for 30 of the 100 outcomes when chance is 30. percent(0) is never true, but it still
    // draws a number.
    bool percent(int chance) { return below(100) < chance; }
    template <typename T>
    const T& pick(std::span<const T> items) {
        return items[static_cast<std::size_t>(below(static_cast<int>(items.size())))];
    }

private:
    std::uint64_t m_state;
};

// Selects the naming rules, the fax rate and the mailbox rules of an outlet.
enum class Kind {
    Daily,
    Weekly,
    Magazine,
    Trade,
    Radio,
    Television,
    Online,
    NewsService,
    Freelance
};

struct TypePlan {
    std::string_view type;
    int weight;  // share of the records, in percent
    Kind kind;
    // Upper bound on the contacts drawn for one outlet of this type; the draw is also clamped to
    // the records left.
    int maxContacts;
};

// The weights add up to 100, and the order here is the order of the media types in the sorted
// output.
constexpr TypePlan kTypePlans[] = {
    {"Daily Newspapers", 22, Kind::Daily, 8},
    {"Weekly Newspapers", 16, Kind::Weekly, 3},
    {"Magazines", 20, Kind::Magazine, 4},
    {"Trade Publications", 12, Kind::Trade, 3},
    {"Radio Stations", 10, Kind::Radio, 3},
    {"Television Stations", 9, Kind::Television, 5},
    {"Online Publications", 5, Kind::Online, 3},
    {"News Services", 3, Kind::NewsService, 8},
    {"Freelance Journalists", 3, Kind::Freelance, 1},
};

// The type names in kTypePlans order, collected at compile time so that sampleMediaTypes() can
// return a span of them.
constexpr std::array<std::string_view, std::size(kTypePlans)> kTypeNames = [] {
    std::array<std::string_view, std::size(kTypePlans)> names{};
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = kTypePlans[i].type;
    return names;
}();

// Letters drawn for the two letter positions after the district in a Canadian postal code.
constexpr std::string_view kPostalLetters = "ABCEGHJKLMNPRSTVWXYZ";
// States whose broadcasters' call signs start with K; the others' with W.
constexpr std::string_view kKStates[] = {"AK", "AZ", "AR", "CA", "CO", "HI", "ID", "IA",
                                         "KS", "LA", "MN", "MO", "MT", "NE", "NV", "NM",
                                         "ND", "OK", "OR", "SD", "TX", "UT", "WA", "WY"};

// Splits `total` into parts proportional to `weights` (largest remainder
// first, earlier parts on ties).
std::vector<int> apportion(int total, const std::vector<int>& weights) {
    // Example: total 7 with weights {1, 1, 1} gives shares of 7, so each part gets 2 and 6 are
    // given out. All remainders are 1, the stable sort keeps the original order, and the first
    // part gets the last one: {3, 2, 2}.
    const long long sum = std::accumulate(weights.begin(), weights.end(), 0LL);
    std::vector<int> parts(weights.size(), 0);
    std::vector<std::pair<long long, std::size_t>> remainders;
    int given = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const long long share = static_cast<long long>(total) * weights[i];
        parts[i] = static_cast<int>(share / sum);
        given += parts[i];
        remainders.emplace_back(share % sum, i);
    }
    std::stable_sort(remainders.begin(), remainders.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t k = 0; given < total; ++k, ++given)
        ++parts[remainders[k % remainders.size()].second];
    return parts;
}

// Lower-case letters and digits of a UTF-8 text, accented Latin letters
// without their accents: the stuff of host names and mailbox names.
std::string slug(std::string_view text, std::size_t limit) {
    // U+00C0 .. U+00FF by their base letter; '-' for the signs in between.
    static constexpr std::string_view kBase =
        "aaaaaaaceeeeiiii-nooooo-ouuuuy--aaaaaaaceeeeiiii-nooooo-ouuuuy-y";
    std::string out;
    for (std::size_t i = 0; i < text.size() && out.size() < limit; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else if (c == 0xC3 && i + 1 < text.size()) {
            const auto d = static_cast<unsigned char>(text[++i]);
            const int code = 0xC0 + (d & 0x3F);
            if (d >= 0x80 && d <= 0xBF && kBase[static_cast<std::size_t>(code - 0xC0)] != '-')
                out += kBase[static_cast<std::size_t>(code - 0xC0)];
        }
    }
    return out;
}

// A name written as one word: "Salt Lake City" gives "SaltLakeCity".
std::string joined(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '.' && c != '\'' && c != '-') out += c;
    return out;
}

// Only one article is removed, and only at the start of the name. "L'" has no space after it, so
// "L'Echo" gives "Echo".
std::string withoutArticle(std::string_view name) {
    for (std::string_view article : {"The ", "Le ", "La ", "Les ", "L'"})
        if (name.starts_with(article)) return std::string(name.substr(article.size()));
    return std::string(name);
}

// Meant for 0 to 99: 7 gives "07".
std::string twoDigits(int n) {
    return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

// 11, 12 and 13 take "th" whatever the last digit, so 112 gives "112th". Others follow the last
// digit: 21 gives "21st", 102 gives "102nd".
std::string ordinal(int n) {
    const int lastTwo = n % 100;
    const char* suffix = "th";
    if (lastTwo < 11 || lastTwo > 13) {
        if (n % 10 == 1) suffix = "st";
        if (n % 10 == 2) suffix = "nd";
        if (n % 10 == 3) suffix = "rd";
    }
    return std::to_string(n) + suffix;
}

// Where an outlet is: the parts of an address that its contacts share.
struct Place {
    std::string city;
    std::string stateCode;
    std::string stateName;
    std::string postalPrefix;  // ZIP prefix or postal district
    std::string areaCode;
    // french comes from the Canadian city data, and kCallSign only from the US list of K states;
    // both stay false otherwise.
    bool french = false;
    bool kCallSign = false;
};

// Built once in addOutlet(); every record of the outlet copies these texts.
struct Outlet {
    std::string name;
    Place place;
    std::string address1;
    std::string address2;
    std::string zip;
    std::string phoneArea;
    std::string domain;   // of its mailboxes; empty for freelancers
    std::string webSite;  // may be empty
    // 0 to 4, choosing how mailbox names are made from a person's name.
    int mailPattern = 0;
    bool hasFax = true;
};

class Generator {
public:
    // Each country gets its own constant mixed into the seed, so one seed gives different
    // sequences for the USA and Canada. The total city weight is summed once here for pickPlace().
    Generator(SampleCountry country, std::uint64_t seed)
        : m_country(country),
          m_random(seed ^ (country == SampleCountry::Usa ? 0x5553ull : 0x4341ull)) {
        if (usa()) {
            for (const auto& c : voc::usCities())
                m_cityWeightTotal += c.weight;
        } else {
            for (const auto& c : voc::canadianCities())
                m_cityWeightTotal += c.weight;
        }
    }

    std::vector<MediaRecord> generate(int count);

private:
    bool usa() const { return m_country == SampleCountry::Usa; }
    Place pickPlace();
    std::string postalCode(const Place& place);
    std::string phone(const std::string& area);
    std::string streetAddress(const Place& place);
    std::string secondLine(const Place& place);
    std::string callSign(const Place& place, bool television);
    std::string outletName(Kind kind, std::string_view category, const Place& place,
                           std::string_view freelancer);
    std::string uniqueOutletName(Kind kind, std::string_view category, const Place& place,
                                 std::string_view freelancer);
    std::string uniqueDomain(const std::string& name, const Place& place);
    void addOutlet(const TypePlan& plan, std::string_view category, int contacts,
                   std::vector<MediaRecord>& out);

    SampleCountry m_country;
    Random m_random;
    int m_cityWeightTotal = 0;
    // Cleared for each category in generate(), so outlet names are unique only within a category.
    // Domains are unique across the whole table.
    std::unordered_set<std::string> m_names;    // outlet names of the current category
    std::unordered_set<std::string> m_domains;  // every domain of the table
    // Freelance mail addresses, kept unique across the table.
    std::unordered_set<std::string> m_freelanceMail;
};

Place Generator::pickPlace() {
    // Weighted pick. With city weights 5, 3, 2 and ticket 6: 6 - 5 = 1 is still not negative, then
    // 1 - 3 = -2 selects the second city.
    int ticket = m_random.below(m_cityWeightTotal);
    Place p;
    if (usa()) {
        for (const auto& c : voc::usCities()) {
            if ((ticket -= c.weight) >= 0) continue;
            p.city = c.name;
            p.stateCode = c.state;
            p.stateName = voc::regionName(voc::usStates(), c.state);
            p.postalPrefix = c.zipPrefix;
            p.areaCode = c.areaCode;
            // US broadcasters in the listed states get K call signs; all others get W.
            p.kCallSign =
                std::find(std::begin(kKStates), std::end(kKStates), c.state) != std::end(kKStates);
            break;
        }
    } else {
        for (const auto& c : voc::canadianCities()) {
            if ((ticket -= c.weight) >= 0) continue;
            p.city = c.name;
            p.stateCode = c.province;
            p.stateName = voc::regionName(voc::canadianProvinces(), c.province);
            p.postalPrefix = c.district;
            p.areaCode = c.areaCode;
            p.french = c.french;
            break;
        }
    }
    return p;
}

std::string Generator::postalCode(const Place& place) {
    // US codes are the city's ZIP prefix plus two digits from 01 to 98.
    if (usa()) return place.postalPrefix + twoDigits(m_random.between(1, 98));
    const auto letter = [this] {
        return kPostalLetters[static_cast<std::size_t>(
            m_random.below(static_cast<int>(kPostalLetters.size())))];
    };
    // Canadian codes are the district, a letter, a space, a digit, a letter and a digit, the
    // letters drawn from kPostalLetters.
    std::string code = place.postalPrefix;
    code += letter();
    code += ' ';
    code += static_cast<char>('0' + m_random.below(10));
    code += letter();
    code += static_cast<char>('0' + m_random.below(10));
    return code;
}

std::string Generator::phone(const std::string& area) {
    // Every number lies in 555-0100 to 555-0199 under the city's area code.
    return "(" + area + ") 555-01" + twoDigits(m_random.below(100));
}

std::string Generator::streetAddress(const Place& place) {
    // 30% of addresses get a small number from 1 to 199, the rest 100 to 9899.
    const std::string number = std::to_string(m_random.percent(30) ? m_random.between(1, 199)
                                                                   : m_random.between(100, 9899));
    // French places put the number first with a comma in 80% of addresses.
    if (place.french && m_random.percent(80))
        return number + ", " + std::string(m_random.pick(voc::frenchStreetNames()));
    // In 15% of US addresses the street is numbered, such as "1200 N 42nd Street".
    if (usa() && m_random.percent(15)) {
        static constexpr std::string_view kDirections[] = {"N", "S", "E", "W"};
        return number + " " +
               std::string(m_random.pick(std::span<const std::string_view>(kDirections))) + " " +
               ordinal(m_random.between(1, 99)) + " Street";
    }
    const auto names = usa() ? voc::streetNames() : voc::canadianStreetNames();
    return number + " " + std::string(m_random.pick(names)) + " " +
           std::string(m_random.pick(voc::streetTypes()));
}

std::string Generator::secondLine(const Place& place) {
    // The roll gives a suite for 0 to 29, a floor for 30 to 37, a box for 38 to 42, and no second
    // line for the remaining 57 of 100.
    const int roll = m_random.below(100);
    if (roll < 30)
        return (place.french ? "Bureau " : "Suite ") +
               std::to_string(m_random.between(1, 24) * 100 + m_random.below(4) * 10);
    if (roll < 38)
        return place.french ? std::to_string(m_random.between(2, 30)) + "e étage"
                            : ordinal(m_random.between(2, 30)) + " Floor";
    if (roll < 43)
        return (place.french ? "C.P. " : "P.O. Box ") + std::to_string(m_random.between(10, 9999));
    return {};
}

// US signs are K or W plus three letters. Canadian signs are C, one of F, H, J or K, and two
// letters. Television adds "-TV".
std::string Generator::callSign(const Place& place, bool television) {
    std::string sign;
    int letters = 3;
    if (usa()) {
        sign = place.kCallSign ? "K" : "W";
    } else {
        static constexpr std::string_view kSecond = "FHJK";
        sign = "C";
        sign += kSecond[static_cast<std::size_t>(m_random.below(4))];
        letters = 2;
    }
    for (int i = 0; i < letters; ++i)
        sign += static_cast<char>('A' + m_random.below(26));
    return sign + (television ? "-TV" : "");
}

std::string Generator::outletName(Kind kind, std::string_view category, const Place& place,
                                  std::string_view freelancer) {
    Random& r = m_random;
    const std::string city = place.city;
    const auto word = [&r](std::span<const std::string_view> list) {
        return std::string(r.pick(list));
    };
    const auto town = [&] {
        const std::string prefix = word(voc::townPrefixes());
        std::string suffix = word(voc::townSuffixes());
        // When the suffix is joined without a space and starts with the prefix's last letter, "
        // Hills" is used instead, so no doubled letter shows at the joint.
        if (!suffix.empty() && suffix[0] != ' ' && prefix.back() == suffix[0]) suffix = " Hills";
        return prefix + suffix;
    };
    // A category missing from the list falls back to the words of the first category.
    const auto categoryWords = [&](std::span<const voc::Category> categories) {
        for (const auto& c : categories)
            if (c.name == category) return c.words;
        return categories[0].words;
    };
    const auto prefixes = usa() ? voc::usMagazinePrefixes() : voc::canadianMagazinePrefixes();
    const auto fmFrequency = [&r] {
        // FM frequencies run from 88.1 to 107.9 in steps of 0.2: 881 + 2 * 99 = 1079.
        const int tenths = 881 + 2 * r.below(100);
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    };
    // AM frequencies run from 540 to 1710 in steps of 10.
    const auto amFrequency = [&r] { return std::to_string(540 + 10 * r.below(118)); };
    const auto regions = usa() ? voc::usRegions() : voc::canadianRegions();

    switch (kind) {
        case Kind::Daily: {
            if (place.french) {
                const std::string title = word(voc::frenchNewspaperTitles());
                // French dailies name only the city 30% of the time; otherwise they add a district
                // after a hyphen.
                return r.percent(30) ? title + " de " + city
                                     : title + " de " + city + "-" + word(voc::frenchDistricts());
            }
            // A modifier between city and title keeps clear of the names of
            // real papers, which are mostly city and title alone.
            const std::string noun = word(voc::newspaperNouns());
            const std::string modifier = word(voc::dailyModifiers());
            switch (r.below(3)) {
                case 0:
                    return "The " + city + " " + modifier + " " + noun;
                case 1:
                    return city + " " + modifier + " " + noun;
                default:
                    return modifier + " " + noun + " of " + city;
            }
        }
        case Kind::Weekly:
            if (place.french)
                return word(voc::frenchWeeklyTitles()) + " de " + city + "-" +
                       word(voc::frenchDistricts());
            if (r.percent(50)) return town() + " " + word(voc::weeklyNouns());
            return city + " " + word(voc::districts()) + " " + word(voc::weeklyNouns());
        case Kind::Magazine: {
            const auto words = categoryWords(voc::magazineCategories());
            switch (r.below(4)) {
                case 0:
                    return word(prefixes) + " " + word(words);
                case 1:
                    return word(words) + " " + word(voc::magazineSuffixes());
                case 2:
                    return word(prefixes) + " " + word(words) + " " + word(voc::magazineSuffixes());
                default:
                    return city + " " + word(words) + " " + word(voc::magazineSuffixes());
            }
        }
        case Kind::Trade: {
            const auto words = categoryWords(voc::tradeCategories());
            switch (r.below(4)) {
                case 0:
                    return word(words) + " " + word(voc::tradeSuffixes());
                case 1:
                    return word(prefixes) + " " + word(words) + " " + word(voc::tradeSuffixes());
                case 2:
                    return place.stateName + " " + word(words) + " " + word(voc::tradeSuffixes());
                default:
                    return word(regions) + " " + word(words) + " " + word(voc::tradeSuffixes());
            }
        }
        case Kind::Radio: {
            const std::string sign = callSign(place, false);
            // Radio names depend on the category text. Any category not named here gets an FM name
            // with a slogan.
            if (category == "News/Talk")
                return r.percent(50) ? sign + " " + amFrequency() + " AM News Talk"
                                     : "NewsRadio " + amFrequency() + " " + sign;
            if (category == "Public Radio")
                return r.percent(50) ? sign + " " + city + " Public Radio"
                                     : place.stateName + " Public Radio " + sign;
            if (category == "Sports")
                return r.percent(50) ? sign + " Sports " + amFrequency()
                                     : "The Fan " + fmFrequency() + " " + sign;
            if (category == "College Radio") return sign + "-FM " + fmFrequency() + " Campus Radio";
            return sign + "-FM " + fmFrequency() + " " + word(voc::radioSlogans());
        }
        case Kind::Television: {
            // Cable networks take no call sign, so callSign() draws nothing for them.
            if (category == "Cable Networks") {
                const std::string topic = word(voc::cableTopics());
                switch (r.below(5)) {
                    case 0:
                        return "The " + topic + " Channel";
                    case 1:
                        return topic + " Network";
                    case 2:
                        return topic + " TV";
                    case 3:
                        return word(regions) + " " + topic + " Network";
                    default:
                        return place.stateName + " " + topic + " Channel";
                }
            }
            const std::string sign = callSign(place, true);
            if (category == "Network Affiliates")
                return sign + " Channel " + std::to_string(r.between(2, 69));
            if (category == "Public Television")
                return r.percent(50) ? place.stateName + " Public Television " + sign
                                     : sign + " " + city + " Public Television";
            // Television categories other than the three named above get the call sign and the
            // city.
            return sign + " " + city;
        }
        case Kind::Online: {
            const std::string topic = word(voc::onlineTopics());
            switch (r.below(8)) {
                case 0:
                    return joined(city) + "Now";
                case 1:
                    return city + " Daily Online";
                case 2:
                    return "The " + topic + " Wire";
                case 3:
                    return topic + "Beat " + place.stateName;
                case 4:
                    return "The " + topic + " Insider";
                case 5:
                    return city + " " + topic + " Report";
                case 6:
                    return place.stateName + " " + topic + " Daily";
                default:
                    return town() + " Online";
            }
        }
        case Kind::NewsService: {
            switch (r.below(7)) {
                case 0:
                    return place.stateName + " News Service";
                case 1:
                    return city + " News Bureau";
                case 2:
                    return word(regions) + " Press Association";
                case 3:
                    return word(voc::onlineTopics()) + " Newswire";
                case 4:
                    return word(regions) + " " + word(voc::onlineTopics()) + " Syndicate";
                case 5:
                    return place.stateName + " " + word(voc::onlineTopics()) + " Wire Service";
                default:
                    return city + " Press Bureau";
            }
        }
        case Kind::Freelance: {
            switch (r.below(4)) {
                case 0:
                    return std::string(freelancer) + ", Freelance Writer";
                case 1:
                    return std::string(freelancer) + " Communications";
                case 2:
                    return std::string(freelancer) + " Media Services";
                default:
                    return std::string(freelancer) + " Editorial";
            }
        }
    }
    // Reached only if kind holds none of the listed values.
    return city;
}

std::string Generator::uniqueOutletName(Kind kind, std::string_view category, const Place& place,
                                        std::string_view freelancer) {
    std::string name;
    // Up to 12 fresh names are tried. Failed tries still consume random numbers, so they shift
    // everything drawn after them.
    for (int attempt = 0; attempt < 12; ++attempt) {
        name = outletName(kind, category, place, freelancer);
        if (m_names.insert(name).second) return name;
    }
    // Word lists run short in a large category: the city tells them apart.
    const std::string base = name;
    // The last try gets the city in brackets, then a counter: "Valley Gazette (Springfield)", then
    // "Valley Gazette (Springfield 2)".
    name = base + " (" + place.city + ")";
    for (int n = 2; !m_names.insert(name).second; ++n)
        name = base + " (" + place.city + " " + std::to_string(n) + ")";
    return name;
}

std::string Generator::uniqueDomain(const std::string& name, const Place& place) {
    // The host is the slug of the name without its article, at most 40 bytes.
    std::string host = slug(withoutArticle(name), 40);
    // A name with no letters or digits left still gets a host.
    if (host.empty()) host = "media";
    const int roll = m_random.below(100);
    // The top-level part is ".test" for 85 of 100 rolls, ".example.com" for 10 and ".example.org"
    // for 5.
    const std::string tld = roll < 85 ? ".test" : roll < 95 ? ".example.com" : ".example.org";
    std::string domain = host + tld;
    if (!m_domains.insert(domain).second) {
        // On a collision the city is appended, then a counter: "valleygazette-springfield.test",
        // then "valleygazette-springfield2.test".
        const std::string longer = host + "-" + slug(place.city, 20);
        domain = longer + tld;
        for (int n = 2; !m_domains.insert(domain).second; ++n)
            domain = longer + std::to_string(n) + tld;
    }
    return domain;
}

void Generator::addOutlet(const TypePlan& plan, std::string_view category, int contacts,
                          std::vector<MediaRecord>& out) {
    Random& r = m_random;
    Outlet o;
    o.place = pickPlace();
    const Place& place = o.place;
    // French names are used 80% of the time in French places and 10% elsewhere in Canada. In the
    // USA percent(0) is never true.
    const bool frenchNames = place.french ? r.percent(80) : r.percent(usa() ? 0 : 10);
    const auto firstNames = frenchNames ? voc::frenchFirstNames() : voc::englishFirstNames();
    const auto lastNames = frenchNames ? voc::frenchLastNames() : voc::englishLastNames();

    std::string freelanceFirst;
    std::string freelanceLast;
    if (plan.kind == Kind::Freelance) {
        // A freelancer's name is drawn once, and every contact of that outlet reuses it.
        freelanceFirst = r.pick(firstNames);
        freelanceLast = r.pick(lastNames);
    }
    // Other kinds get " " here, but only the freelance names use the text.
    o.name = uniqueOutletName(plan.kind, category, place, freelanceFirst + " " + freelanceLast);
    o.address1 = streetAddress(place);
    o.address2 = secondLine(place);
    o.zip = postalCode(place);
    // Freelance and online outlets have a fax 10% of the time, all others 60%.
    o.hasFax =
        plan.kind != Kind::Freelance && plan.kind != Kind::Online ? r.percent(60) : r.percent(10);
    o.mailPattern = r.below(5);
    if (plan.kind != Kind::Freelance) {
        o.domain = uniqueDomain(o.name, place);
        // 92% of outlets with a domain publish its www host.
        if (r.percent(92)) o.webSite = "www." + o.domain;
    } else if (r.percent(30)) {
        // 30% of freelancers get a web site built from their name.
        o.webSite = "www." + slug(freelanceFirst + freelanceLast, 40) + ".example.org";
    }

    // Mailbox names stay unique within this outlet only, because every contact shares its domain.
    std::unordered_set<std::string> mailboxes;
    for (int k = 0; k < contacts; ++k) {
        MediaRecord m;
        m.mediaType = plan.type;
        m.category = category;
        m.mediaName = o.name;
        m.address1 = o.address1;
        m.address2 = o.address2;
        m.city = place.city;
        m.state = place.stateCode;
        m.zip = o.zip;
        m.country = usa() ? "USA" : "Canada";
        m.phone = phone(place.areaCode);
        if (o.hasFax) {
            // The fax is drawn again until it differs from this record's phone number.
            do {
                m.fax = phone(place.areaCode);
            } while (m.fax == m.phone);
        }
        m.webSite = o.webSite;

        // 4% of non-freelance contacts are nameless and get a desk mailbox.
        const bool generic = plan.kind != Kind::Freelance && r.percent(4);
        if (plan.kind == Kind::Freelance) {
            m.firstName = freelanceFirst;
            m.lastName = freelanceLast;
        } else if (!generic) {
            m.firstName = r.pick(firstNames);
            m.lastName = r.pick(lastNames);
        }

        // Mailbox: from the person's name by the outlet's pattern, or a desk.
        std::string local;
        const std::string first = slug(m.firstName, 20);
        const std::string last = slug(m.lastName, 20);
        if (generic) {
            local = std::string(r.pick(voc::genericMailboxes()));
        } else {
            // Freelancers always use the first.last form.
            switch (plan.kind == Kind::Freelance ? 0 : o.mailPattern) {
                case 0:
                    local = first + "." + last;
                    break;
                case 1:
                    // substr(0, 1) of an empty slug is empty, so a name with no usable letters
                    // gives just the last name.
                    local = first.substr(0, 1) + last;
                    break;
                case 2:
                    local = first + last.substr(0, 1);
                    break;
                case 3:
                    local = first + "_" + last;
                    break;
                default:
                    local = first;
                    break;
            }
        }
        if (plan.kind == Kind::Freelance) {
            const std::string domain = r.percent(50) ? "example.com" : "example.org";
            std::string address = local + "@" + domain;
            // Freelance addresses share public domains, so they are kept unique across the table
            // by a counter on the local part.
            for (int n = 2; !m_freelanceMail.insert(address).second; ++n)
                address = local + std::to_string(n) + "@" + domain;
            m.email = address;
        } else {
            std::string box = local;
            // A repeated name in the same outlet gets a counter: a second "jsmith" becomes
            // "jsmith2".
            for (int n = 2; !mailboxes.insert(box).second; ++n)
                box = local + std::to_string(n);
            m.email = box + "@" + o.domain;
        }
        // 3 in 200 records lose their email, and one of those three outcomes also sets
        // emailStored.
        const int missing = r.below(200);
        if (missing < 3) {
            m.email.clear();
            m.emailStored = missing < 1;
        }
        out.push_back(std::move(m));
    }
}

std::vector<MediaRecord> Generator::generate(int count) {
    std::vector<MediaRecord> records;
    // Negative counts reserve nothing and return an empty vector.
    records.reserve(static_cast<std::size_t>(std::max(count, 0)));
    if (count <= 0) return records;

    std::vector<int> typeWeights;
    for (const TypePlan& plan : kTypePlans)
        typeWeights.push_back(plan.weight);
    const std::vector<int> perType = apportion(count, typeWeights);

    // Sort keys: media type and category in table order, then outlet name.
    std::vector<std::pair<int, int>> ranks;
    for (std::size_t t = 0; t < std::size(kTypePlans); ++t) {
        const TypePlan& plan = kTypePlans[t];
        std::vector<std::string_view> categories;
        // Only magazines, trade publications, radio and television have categories. The other
        // kinds use one empty category.
        if (plan.kind == Kind::Magazine)
            for (const auto& c : voc::magazineCategories())
                categories.push_back(c.name);
        else if (plan.kind == Kind::Trade)
            for (const auto& c : voc::tradeCategories())
                categories.push_back(c.name);
        else if (plan.kind == Kind::Radio)
            categories.assign(voc::radioCategories().begin(), voc::radioCategories().end());
        else if (plan.kind == Kind::Television)
            categories.assign(voc::televisionCategories().begin(),
                              voc::televisionCategories().end());
        else
            categories.push_back({});

        std::vector<int> categoryWeights;
        for (std::size_t c = 0; c < categories.size(); ++c)
            categoryWeights.push_back(m_random.between(3, 8));
        const std::vector<int> perCategory = apportion(perType[t], categoryWeights);
        for (std::size_t c = 0; c < categories.size(); ++c) {
            // Outlet names need to be unique only within the category being filled.
            m_names.clear();
            int left = perCategory[c];
            while (left > 0) {
                // Each outlet gets 1 to maxContacts contacts, clamped so the category ends exactly
                // at its share.
                const int contacts = std::min(left, m_random.between(1, plan.maxContacts));
                addOutlet(plan, categories[c], contacts, records);
                for (int k = 0; k < contacts; ++k)
                    ranks.emplace_back(static_cast<int>(t), static_cast<int>(c));
                left -= contacts;
            }
        }
    }

    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Case folding covers ASCII letters only; other bytes compare by their unsigned value.
    const auto lessName = [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                const auto lower = [](char c) {
                    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                };
                return static_cast<unsigned char>(lower(x)) < static_cast<unsigned char>(lower(y));
            });
    };
    // The stable sort keeps generation order among records of the same outlet name.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (ranks[a] != ranks[b]) return ranks[a] < ranks[b];
        return lessName(records[a].mediaName, records[b].mediaName);
    });

    std::vector<MediaRecord> sorted;
    sorted.reserve(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        MediaRecord& m = records[order[i]];
        // Record ids are positions in the sorted order, starting at 0.
        m.recordId = static_cast<std::int32_t>(i);
        for (std::string* text :
             {&m.mediaType, &m.category, &m.mediaName, &m.firstName, &m.lastName, &m.address1,
              &m.address2, &m.city, &m.state, &m.zip, &m.country, &m.phone, &m.fax, &m.webSite}) {
            // Only texts with a byte of 0x80 or above are converted. The email field is not in
            // this list.
            if (std::any_of(text->begin(), text->end(),
                            [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
                *text = util::utf8ToWindows1252(*text);
        }
        sorted.push_back(std::move(m));
    }
    return sorted;
}

}  // namespace

// The span views a static array, so it stays valid for the whole program.
std::span<const std::string_view> sampleMediaTypes() {
    return kTypeNames;
}

std::vector<MediaRecord> generateMediaRecords(SampleCountry country, int count,
                                              std::uint64_t seed) {
    // A new Generator for each call, so the result depends only on the arguments.
    return Generator(country, seed).generate(count);
}

}  // namespace norvale::media
