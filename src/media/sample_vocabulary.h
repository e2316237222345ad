// The word lists behind the sample media tables: real cities with their
// state or province, ZIP prefix or postal district and area code; people's
// names; streets; and the words that outlet names are made of. Texts are
// UTF-8 here; the generator turns them into Windows-1252. Internal to the
// sample data generator.
#pragma once

#include <span>
#include <string_view>

namespace norvale::media::vocabulary {

struct UsCity {
    std::string_view name;
    std::string_view state;      // two-letter code
    std::string_view zipPrefix;  // the first three digits of its ZIP codes
    std::string_view areaCode;
    int weight;  // relative number of outlets: 1 small town .. 6 largest metros
};

struct CanadianCity {
    std::string_view name;
    std::string_view province;  // two-letter code
    std::string_view district;  // first letter and digit of its postal codes
    std::string_view areaCode;
    int weight;
    bool french;  // names and streets mostly French
};

struct Region {
    std::string_view code;
    std::string_view name;
};

std::span<const UsCity> usCities();
std::span<const CanadianCity> canadianCities();
std::span<const Region> usStates();
std::span<const Region> canadianProvinces();
std::string_view regionName(std::span<const Region> regions, std::string_view code);

std::span<const std::string_view> englishFirstNames();
std::span<const std::string_view> englishLastNames();
std::span<const std::string_view> frenchFirstNames();
std::span<const std::string_view> frenchLastNames();

std::span<const std::string_view> streetNames();
std::span<const std::string_view> canadianStreetNames();
std::span<const std::string_view> frenchStreetNames();  // with their "rue", "boulevard", ...
std::span<const std::string_view> streetTypes();

// Outlet name parts.
std::span<const std::string_view> newspaperNouns();
std::span<const std::string_view> dailyModifiers();         // "Metro", "Morning", ...
std::span<const std::string_view> frenchNewspaperTitles();  // "Le Courrier", ...
std::span<const std::string_view> frenchWeeklyTitles();     // "L'Hebdo", ...
std::span<const std::string_view> frenchDistricts();        // "Rive-Sud", ...
std::span<const std::string_view> weeklyNouns();
std::span<const std::string_view> townPrefixes();
std::span<const std::string_view> townSuffixes();
std::span<const std::string_view> districts();
std::span<const std::string_view> magazineSuffixes();
std::span<const std::string_view> usMagazinePrefixes();
std::span<const std::string_view> canadianMagazinePrefixes();
std::span<const std::string_view> tradeSuffixes();
std::span<const std::string_view> radioSlogans();
std::span<const std::string_view> cableTopics();
std::span<const std::string_view> onlineTopics();
std::span<const std::string_view> usRegions();
std::span<const std::string_view> canadianRegions();
std::span<const std::string_view> genericMailboxes();

// A category of magazines or trade publications with the words of its titles.
struct Category {
    std::string_view name;
    std::span<const std::string_view> words;
};

std::span<const Category> magazineCategories();
std::span<const Category> tradeCategories();
std::span<const std::string_view> radioCategories();
std::span<const std::string_view> televisionCategories();

}  // namespace norvale::media::vocabulary
