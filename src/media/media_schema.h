// The layout of the media tables and of the other data files beside the
// program: field names as the rest of the program addresses them, the file
// names, and the table definitions that the sample data and the tools
// create. Also how a table is recognised by its list entry.
//
// Every media table ("USA Media", "Canada Media", "My Contacts", ...) has
// the same sixteen fields. "RecordID" is the key of index 0: an Integer in
// a shipped table (its 0-based position in index 0), the AutoInc field in
// "My Contacts". "Email" is a memo field holding the address as
// container::encipherText(kDataKey, address) gives it, every byte kept.
// Pure functions; safe from any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "tables/table_definition.h"

namespace norvale::media {

inline constexpr std::string_view kRecordIdField = "RecordID";
inline constexpr std::string_view kMediaTypeField = "MediaType";
inline constexpr std::string_view kCategoryField = "Magazine_category";
inline constexpr std::string_view kMediaNameField = "MediaName";
inline constexpr std::string_view kFirstNameField = "FirstName";
inline constexpr std::string_view kLastNameField = "LastName";
inline constexpr std::string_view kAddress1Field = "Address1";
inline constexpr std::string_view kAddress2Field = "Address2";
inline constexpr std::string_view kCityField = "City";
inline constexpr std::string_view kStateField = "State";
inline constexpr std::string_view kZipField = "Zip";
inline constexpr std::string_view kCountryField = "Country";
inline constexpr std::string_view kPhoneField = "Phone";
inline constexpr std::string_view kFaxField = "Fax";
inline constexpr std::string_view kEmailField = "Email";
inline constexpr std::string_view kWebSiteField = "WebSite";

// In field order: the field numbers of every media table.
inline constexpr std::array<std::string_view, 16> kMediaFields = {
    kRecordIdField,  kMediaTypeField, kCategoryField, kMediaNameField,
    kFirstNameField, kLastNameField,  kAddress1Field, kAddress2Field,
    kCityField,      kStateField,     kZipField,      kCountryField,
    kPhoneField,     kFaxField,       kEmailField,    kWebSiteField,
};

// List entries (file names without ".mti") and file names.
inline constexpr std::string_view kUsaMediaTable = "USA Media";
inline constexpr std::string_view kCanadaMediaTable = "Canada Media";
inline constexpr std::string_view kMyContactsTable = "My Contacts";
inline constexpr std::string_view kMediaTableExtension = ".mti";
inline constexpr std::string_view kRemoveEmailsFile = "RemoveEmails.mti";
inline constexpr std::string_view kLabelsFile = "Labels.mt";

// Label table fields.
inline constexpr std::string_view kLabelIdField = "LabelID";
inline constexpr std::string_view kLabelNameField = "LabelName";

// Whether a table list entry names the user's own table: compared with
// "My Contacts" in upper case, so "my contacts" is it and "MyContacts" is not.
bool isMyContacts(std::string_view tableEntry);

// The schema text of a media table whose header file is `fileName`
// (for example "USA Media.mti"); with `autoIncId`, "RecordID" is AutoInc.
std::string mediaTableSchema(std::string_view fileName, bool autoIncId);
tables::TableDefinition mediaTableDefinition(std::string_view fileName, bool autoIncId);

// "RemoveEmails.mti": one required String field "Email" of 100 characters,
// which is also the key of index 0.
std::string removeEmailsSchema();
tables::TableDefinition removeEmailsDefinition();

// "Labels.mt": LabelID (key), LabelName, LabelWidth, LabelHeight, Columns,
// Rows, PageLeftMargin, PageTopMargin, HGap, VGap; sizes in inches.
std::string labelsSchema();
tables::TableDefinition labelsDefinition();

}  // namespace norvale::media
