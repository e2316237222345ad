/*
 * Checks the table definitions built by the media code. It covers the case-insensitive name test
 * for the user's own contact table, the media table with its record id, enciphered Email memo and
 * first index, the one-field remove-emails table, and the labels table. Each test builds a
 * definition and inspects its schema's field names, types, sizes, required flags and indexes.
 */
#include "media/media_schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/schema.h"

namespace norvale::media {
namespace {

using tables::FieldType;

// Only the exact two words, in any letter case, match. Extra or missing spaces, an extension, an
// underscore, a shortened word or the empty string all fail.
TEST(MediaSchema, MyContactsIsRecognisedInAnyLetterCase) {
    const struct {
        const char* entry;
        bool want;
    } cases[] = {
        {"My Contacts", true},   {"my contacts", true},
        {"MY CONTACTS", true},   {"mY cONTACTS", true},
        {"MyContacts", false},   {"My Contacts ", false},
        {" My Contacts", false}, {"My Contacts.mti", false},
        {"USA Media", false},    {"", false},
        {"My Contact", false},   {"My_Contacts", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isMyContacts(c.entry), c.want) << '"' << c.entry << '"';
}

TEST(MediaSchema, MediaTablesHaveTheSixteenFieldsInOrder) {
    // Both variants are built from the same file name. With autoInc the record id field is AutoInc
    // and is named as the schema's autoIncField. Without it the field is Integer and autoIncField
    // is -1. Index 0 is keyed on that field either way.
    for (const bool autoInc : {false, true}) {
        const auto definition = mediaTableDefinition("USA Media.mti", autoInc);
        const tables::TableSchema& s = definition.schema;
        EXPECT_EQ(definition.fileName, "USA Media.mti");
        ASSERT_EQ(s.fields.size(), kMediaFields.size());
        for (std::size_t i = 0; i < kMediaFields.size(); ++i)
            EXPECT_EQ(s.fields[i].name, kMediaFields[i]) << "field " << i;
        EXPECT_TRUE(s.keyedLayout());
        EXPECT_EQ(s.versionTimesTen, 40);

        const int id = s.fieldNumber(kRecordIdField);
        EXPECT_EQ(s.fields[static_cast<std::size_t>(id)].type,
                  autoInc ? FieldType::AutoInc : FieldType::Integer);
        EXPECT_EQ(s.autoIncField, autoInc ? id : -1);
        ASSERT_FALSE(s.indexes.empty());
        EXPECT_EQ(s.indexes[0].keyFields, std::vector<int>{id});

        // The enciphered address needs every byte kept: a memo field.
        EXPECT_EQ(s.fields[static_cast<std::size_t>(s.fieldNumber(kEmailField))].type,
                  FieldType::Memo);
        // With a memo field in the schema, the definition must carry a positive blob block size.
        EXPECT_GT(definition.blobBlockSize, 0);
        // Every field other than the record id and Email must be a String of at least 16 bytes.
        for (std::string_view name : kMediaFields) {
            if (name == kRecordIdField || name == kEmailField) continue;
            const auto& f = s.fields[static_cast<std::size_t>(s.fieldNumber(name))];
            EXPECT_EQ(f.type, FieldType::String) << name;
            EXPECT_GE(f.size, 16) << name;
        }
    }
}

// The one Email field is a required String, and with no memo field the table has no blobs.
TEST(MediaSchema, RemoveEmailsHoldsOneRequiredAddressOfHundredCharacters) {
    const auto definition = removeEmailsDefinition();
    EXPECT_EQ(definition.fileName, kRemoveEmailsFile);
    const tables::TableSchema& s = definition.schema;
    ASSERT_EQ(s.fields.size(), 1u);
    EXPECT_EQ(s.fields[0].name, "Email");
    EXPECT_EQ(s.fields[0].type, FieldType::String);
    EXPECT_EQ(s.fields[0].size, 101);  // 100 characters and the ending zero byte
    EXPECT_TRUE(s.fields[0].required);
    EXPECT_FALSE(s.hasBlobs());
}

TEST(MediaSchema, LabelsHoldWhatTheLabelWindowReads) {
    const auto definition = labelsDefinition();
    EXPECT_EQ(definition.fileName, kLabelsFile);
    const tables::TableSchema& s = definition.schema;
    const struct {
        const char* name;
        FieldType type;
    } want[] = {
        {"LabelID", FieldType::Integer},      {"LabelName", FieldType::String},
        {"LabelWidth", FieldType::Float},     {"LabelHeight", FieldType::Float},
        {"Columns", FieldType::Integer},      {"Rows", FieldType::Integer},
        {"PageLeftMargin", FieldType::Float}, {"PageTopMargin", FieldType::Float},
        {"HGap", FieldType::Float},           {"VGap", FieldType::Float},
    };
    // Order matters as well as names and types: the ten fields must appear exactly as listed.
    // Index 0 must key on field 0, LabelID.
    ASSERT_EQ(s.fields.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(s.fields[i].name, want[i].name);
        EXPECT_EQ(s.fields[i].type, want[i].type) << want[i].name;
    }
    EXPECT_EQ(s.indexes[0].keyFields, std::vector<int>{0});
}

}  // namespace
}  // namespace norvale::media
