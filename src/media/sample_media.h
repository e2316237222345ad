// Sample media records for the shipped tables, made up from built-in word
// lists: outlets of every media type (magazines and trade publications in
// categories, radio and television by kind), the people who work there,
// street addresses in real cities with matching state or province, ZIP
// prefix or postal district and area code, fictional 555-01xx telephone
// numbers, and web sites and e-mail addresses only under domains reserved
// for testing (".test", "example.com", "example.org").
//
// The same country, count and seed always give the same records. Pure;
// safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::media {

enum class SampleCountry { Usa, Canada };

// One media record; texts in Windows-1252.
struct MediaRecord {
    std::int32_t recordId = 0;
    std::string mediaType;
    std::string category;
    std::string mediaName;
    std::string firstName;
    std::string lastName;
    std::string address1;
    std::string address2;
    std::string city;
    std::string state;
    std::string zip;
    std::string country;
    std::string phone;
    std::string fax;
    std::string email;  // the plain address; empty when the record has none
    // False: the "Email" field holds nothing. True with an empty address:
    // it holds the enciphered empty text, as an import leaves it.
    bool emailStored = true;
    std::string webSite;
};

// The media types in the order in which the tables list them.
std::span<const std::string_view> sampleMediaTypes();

// `count` records sorted by media type (in the order above) and category,
// then by outlet name, the contacts of an outlet together; each record's
// recordId is its position.
std::vector<MediaRecord> generateMediaRecords(SampleCountry country, int count, std::uint64_t seed);

}  // namespace norvale::media
