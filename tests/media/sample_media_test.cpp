/*
 * Checks the sample media generator. Records must depend only on country, count and seed, counts
 * must be exact, and records must come grouped by media type and then category, each carrying its
 * position as id. Cities, postal codes, phones, e-mail addresses and web sites must agree with the
 * vocabulary tables and stay under reserved domains. Canadian text must be Windows-1252 bytes
 * rather than UTF-8. It also tests the reserved-domain helpers these checks rely on.
 */
#include "media/sample_media.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "media/sample_vocabulary.h"
#include "reserved_domains.h"
#include "util/windows1252.h"

namespace norvale::media {
namespace {

using testing::isReservedAddress;
using testing::isReservedHost;

// The mailbox must be lower case, and the host must equal or end in a dot-separated example.com or
// example.org, or end in .test with something before it. "ann@.test" fails because its host is
// exactly five characters. "notexample.com" fails because no dot precedes "example.com".
TEST(ReservedDomains, TellReservedFromRealOnes) {
    const struct {
        const char* address;
        bool want;
    } cases[] = {
        {"ann@daily.test", true},
        {"ann@example.com", true},
        {"ann.lee@news.example.org", true},
        {"ann@example.net", false},
        {"ann@notexample.com", false},
        {"ann@daily.test.com", false},
        {"ann@.test", false},
        {"@daily.test", false},
        {"ann@b@daily.test", false},
        {"Ann@daily.test", false},
        {"ann@gmail.com", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isReservedAddress(c.address), c.want) << c.address;
}

// For each country there are three runs of 500 records. The two runs with seed 7 must match field
// by field, and the run with seed 8 must differ from them in at least one media name.
TEST(SampleMedia, SameSeedSameRecordsOtherSeedOthers) {
    for (const SampleCountry country : {SampleCountry::Usa, SampleCountry::Canada}) {
        const auto a = generateMediaRecords(country, 500, 7);
        const auto b = generateMediaRecords(country, 500, 7);
        const auto c = generateMediaRecords(country, 500, 8);
        ASSERT_EQ(a.size(), 500u);
        bool allSame = true;
        bool anyOther = false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            allSame = allSame && a[i].mediaName == b[i].mediaName && a[i].email == b[i].email &&
                      a[i].address1 == b[i].address1 && a[i].zip == b[i].zip &&
                      a[i].phone == b[i].phone && a[i].emailStored == b[i].emailStored;
            anyOther = anyOther || a[i].mediaName != c[i].mediaName;
        }
        EXPECT_TRUE(allSame);
        EXPECT_TRUE(anyOther);
    }
}

// The generator must return exactly the requested number of records for both countries, from zero
// upward.
TEST(SampleMedia, CountsAreExactDownToNone) {
    for (const int count : {0, 1, 2, 9, 10, 137}) {
        EXPECT_EQ(generateMediaRecords(SampleCountry::Usa, count, 1).size(),
                  static_cast<std::size_t>(count));
        EXPECT_EQ(generateMediaRecords(SampleCountry::Canada, count, 1).size(),
                  static_cast<std::size_t>(count));
    }
}

// The tree groups consecutive records: every media type must be one run in
// the table order of the types, every category one run within its type.
TEST(SampleMedia, RecordsRunByMediaTypeThenCategoryAndCarryTheirPosition) {
    // One large run per country gives every media type a chance to appear. Each record's recordId
    // must equal its index.
    for (const SampleCountry country : {SampleCountry::Usa, SampleCountry::Canada}) {
        const auto records = generateMediaRecords(country, 3000, 11);
        const auto types = sampleMediaTypes();
        std::size_t typeRank = 0;
        std::set<std::pair<std::string, std::string>> closed;
        std::set<std::string> typesSeen;
        std::pair<std::string, std::string> current;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const MediaRecord& m = records[i];
            ASSERT_EQ(m.recordId, static_cast<std::int32_t>(i));
            // typeRank only moves forward through the type table. A record whose type lies earlier
            // than one already seen therefore pushes typeRank past the end and fails.
            while (typeRank < types.size() && types[typeRank] != m.mediaType)
                ++typeRank;
            ASSERT_LT(typeRank, types.size())
                << "record " << i << " type " << m.mediaType << " out of order";
            const std::pair<std::string, std::string> group{m.mediaType, m.category};
            // A change of group closes the previous one. Meeting a closed group again means its
            // records were split into two runs.
            if (group != current) {
                ASSERT_FALSE(closed.count(group)) << "group " << m.mediaType << "/" << m.category
                                                  << " comes back at record " << i;
                // The empty pair that current starts with is never recorded as closed.
                if (!current.first.empty()) closed.insert(current);
                current = group;
            }
            typesSeen.insert(m.mediaType);
        }
        // Every type in the table must appear at least once in 3000 records.
        EXPECT_EQ(typesSeen.size(), types.size());
    }
}

TEST(SampleMedia, MagazinesAndTradePublicationsAlwaysHaveACategory) {
    const auto records = generateMediaRecords(SampleCountry::Usa, 2000, 3);
    // Per media type, first counts records with a category and second counts records without one.
    std::map<std::string, std::pair<int, int>> withAndWithout;
    for (const MediaRecord& m : records)
        (m.category.empty() ? withAndWithout[m.mediaType].second
                            : withAndWithout[m.mediaType].first)++;
    // A type is either wholly in categories or not at all: the tree makes
    // the group node cascading by its first record alone.
    for (const auto& [type, counts] : withAndWithout)
        EXPECT_TRUE(counts.first == 0 || counts.second == 0) << type;
    EXPECT_GT(withAndWithout["Magazines"].first, 0);
    EXPECT_GT(withAndWithout["Trade Publications"].first, 0);
    EXPECT_EQ(withAndWithout["Daily Newspapers"].first, 0);
}

// Cities are looked up by name and state. A US record's ZIP must be five digits beginning with the
// city's prefix. Its phone, and its fax when present, must use the city's area code, which the
// regex captures as group 1.
TEST(SampleMedia, UsAddressesBelongTogether) {
    std::map<std::pair<std::string, std::string>, const vocabulary::UsCity*> cities;
    for (const auto& c : vocabulary::usCities())
        cities[{std::string(c.name), std::string(c.state)}] = &c;
    const std::regex zip(R"(\d{5})");
    const std::regex phone(R"(\((\d{3})\) 555-01\d\d)");
    std::set<std::string> states;
    for (const MediaRecord& m : generateMediaRecords(SampleCountry::Usa, 4000, 5)) {
        const auto found = cities.find({m.city, m.state});
        ASSERT_NE(found, cities.end()) << m.city << ", " << m.state;
        const vocabulary::UsCity& c = *found->second;
        EXPECT_TRUE(std::regex_match(m.zip, zip)) << m.zip;
        EXPECT_EQ(m.zip.substr(0, 3), c.zipPrefix) << m.city << " " << m.zip;
        std::smatch match;
        ASSERT_TRUE(std::regex_match(m.phone, match, phone)) << m.phone;
        EXPECT_EQ(match[1].str(), c.areaCode) << m.city;
        if (!m.fax.empty()) {
            ASSERT_TRUE(std::regex_match(m.fax, match, phone)) << m.fax;
            EXPECT_EQ(match[1].str(), c.areaCode);
        }
        EXPECT_EQ(m.country, "USA");
        EXPECT_FALSE(m.address1.empty());
        EXPECT_FALSE(m.mediaName.empty());
        states.insert(m.state);
    }
    EXPECT_EQ(states.size(), 51u);  // every state and the District of Columbia
}

// Vocabulary city names are converted to Windows-1252 before keying because generated records hold
// Windows-1252 text. The postal code's first two characters must equal the city's district.
TEST(SampleMedia, CanadianAddressesBelongTogether) {
    std::map<std::string, const vocabulary::CanadianCity*> cities;
    for (const auto& c : vocabulary::canadianCities())
        cities[util::utf8ToWindows1252(c.name) + "|" + std::string(c.province)] = &c;
    // Letters D, F, I, O, Q and U never appear; W and Z never first.
    const std::regex postal(R"([ABCEGHJKLMNPRSTVXY]\d[ABCEGHJ-NPRSTV-Z] \d[ABCEGHJ-NPRSTV-Z]\d)");
    const std::regex phone(R"(\((\d{3})\) 555-01\d\d)");
    std::set<std::string> provinces;
    for (const MediaRecord& m : generateMediaRecords(SampleCountry::Canada, 3000, 5)) {
        const auto found = cities.find(m.city + "|" + m.state);
        ASSERT_NE(found, cities.end()) << m.city << ", " << m.state;
        const vocabulary::CanadianCity& c = *found->second;
        EXPECT_TRUE(std::regex_match(m.zip, postal)) << m.zip;
        EXPECT_EQ(m.zip.substr(0, 2), c.district) << m.city << " " << m.zip;
        std::smatch match;
        ASSERT_TRUE(std::regex_match(m.phone, match, phone)) << m.phone;
        EXPECT_EQ(match[1].str(), c.areaCode) << m.city;
        EXPECT_EQ(m.country, "Canada");
        provinces.insert(m.state);
    }
    // Every province in the vocabulary must occur among the 3000 records.
    EXPECT_EQ(provinces.size(), vocabulary::canadianProvinces().size());
}

TEST(SampleMedia, AddressesAndWebSitesOnlyUnderReservedDomains) {
    for (const SampleCountry country : {SampleCountry::Usa, SampleCountry::Canada}) {
        int none = 0;
        int emptyEnciphered = 0;
        for (const MediaRecord& m : generateMediaRecords(country, 4000, 9)) {
            if (m.email.empty()) {
                (m.emailStored ? emptyEnciphered : none)++;
            } else {
                EXPECT_TRUE(isReservedAddress(m.email)) << m.email;
            }
            if (!m.webSite.empty()) {
                ASSERT_TRUE(m.webSite.starts_with("www.")) << m.webSite;
                EXPECT_TRUE(isReservedHost(m.webSite.substr(4))) << m.webSite;
            }
        }
        // Both ways of having no address occur, and rarely.
        EXPECT_GT(none, 0);
        EXPECT_GT(emptyEnciphered, 0);
        // The two kinds together must stay below 200 of 4000 records, that is under five percent.
        EXPECT_LT(none + emptyEnciphered, 200);
    }
}

TEST(SampleMedia, TextsFitTheirFields) {
    // Sizes of the media table's String fields less the ending zero byte.
    for (const SampleCountry country : {SampleCountry::Usa, SampleCountry::Canada}) {
        for (const MediaRecord& m : generateMediaRecords(country, 4000, 13)) {
            EXPECT_LE(m.mediaType.size(), 40u);
            EXPECT_LE(m.category.size(), 40u);
            EXPECT_LE(m.mediaName.size(), 80u) << m.mediaName;
            EXPECT_LE(m.firstName.size(), 30u);
            EXPECT_LE(m.lastName.size(), 40u);
            EXPECT_LE(m.address1.size(), 60u);
            EXPECT_LE(m.address2.size(), 60u);
            EXPECT_LE(m.city.size(), 40u);
            EXPECT_LE(m.webSite.size(), 80u) << m.webSite;
        }
    }
}

// Round-tripping each media name through UTF-8 and back must give the same bytes. A city holding
// the byte \xC3 would mean UTF-8 had been left in.
TEST(SampleMedia, CanadianTextsAreWindows1252) {
    bool accented = false;
    // At least one record must be in the accented city, so the checks really cover a non-ASCII
    // byte.
    for (const MediaRecord& m : generateMediaRecords(SampleCountry::Canada, 3000, 2)) {
        if (m.city ==
            "Montr\xE9"
            "al")
            accented = true;
        EXPECT_EQ(util::utf8ToWindows1252(util::windows1252ToUtf8(m.mediaName)), m.mediaName);
        EXPECT_EQ(m.city.find("\xC3"), std::string::npos) << "UTF-8 left in " << m.city;
    }
    EXPECT_TRUE(accented);
}

}  // namespace
}  // namespace norvale::media
