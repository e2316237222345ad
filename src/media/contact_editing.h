// Editing the records of "My Contacts": the values of the contact window,
// their checks before saving, and deleting every record of a media type.
// The e-mail address is edited in clear and stored enciphered.
//
// Texts are Windows-1252. Errors of the table are the dataset's
// DatabaseError. Plain C++.
#pragma once

#include "media/media_tree.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::tables {
class TableDataset;
}

namespace norvale::media {

// The fields of the contact window.
struct ContactValues {
    std::string mediaType;
    std::string company;
    std::string firstName;
    std::string lastName;
    std::string phone;
    std::string fax;
    std::string address1;
    std::string address2;
    std::string country;
    std::string state;
    std::string zip;
    std::string city;
    std::string email;  // in clear
    std::string webSite;
};

enum class ContactInput { Email, MediaType, Company };

struct ContactProblem {
    std::string message;                // "Please enter EMail", ...
    std::optional<ContactInput> focus;  // the entry to go back to, if any
};

// The first failing check of the window's Save, in order: e-mail given,
// e-mail well formed, media type given, company given.
std::optional<ContactProblem> checkContact(const ContactValues& values);

// The media types offered in the window: the captions of the tree's top
// level, in tree order.
std::vector<std::string> mediaTypeChoices(const MediaTree& tree);

// The current record's values, the e-mail deciphered with `key` (throws the
// container's CorruptFileError when it does not decipher).
ContactValues readContact(tables::TableDataset& table, std::string_view key);
// Writes the values into the record being inserted or edited, the e-mail
// enciphered with `key`; the caller posts.
void writeContact(tables::TableDataset& table, const ContactValues& values, std::string_view key);

// Deletes every record whose media type is `mediaType` exactly (letter case
// included), walking from the last record back; returns how many.
int deleteMediaType(tables::TableDataset& table, const std::string& mediaType);

}  // namespace norvale::media
