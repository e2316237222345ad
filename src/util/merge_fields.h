// Merge fields: names in braces that a release carries in its subject,
// headline and body, filled in for each recipient. "{FirstName}" is the
// recipient's first name; "{FirstName|there}" gives "there" when the
// record has none. Names are matched without regard to case.
//
// A text is cut into literal runs and field references once
// (MergeTemplate) and filled many times, so a mailing reads the release
// once and pays per recipient only for copying. Only "{" + letters +
// optional "|fallback" + "}" on one line is a reference; any other brace is
// text. A reference to a name that is not a field stays as written and is
// reported, so the user sees it before sending. Plain C++ over UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::util {

enum class MergeField : std::uint8_t {
    // The recipient's, from the record.
    FirstName,
    LastName,
    FullName,
    Title,
    Outlet,
    City,
    State,
    Country,
    // The sender's, from step 1.
    MyName,
    MyCompany,
    MyEmail,
    MyPhone,
    MyWebSite,
};
inline constexpr int kMergeFieldCount = 13;

// The name written between the braces ("FirstName").
std::string_view mergeFieldName(MergeField field);
std::optional<MergeField> mergeFieldNamed(std::string_view name);
// How a user calls it ("First name", "Outlet", "My phone").
std::string_view mergeFieldLabel(MergeField field);
// Whether the field differs from recipient to recipient.
bool isRecipientField(MergeField field);
// "{FirstName}", as the editor inserts it.
std::string mergeFieldReference(MergeField field);

// The values of the fields, UTF-8, indexed by MergeField; empty: none.
using MergeValues = std::array<std::string, kMergeFieldCount>;

enum class MergeEscape { None, Html };

class MergeTemplate {
public:
    MergeTemplate() = default;
    explicit MergeTemplate(std::string_view text);

    // Whether the text holds a reference to a known field.
    bool hasFields() const { return m_fieldCount > 0; }
    // Whether it holds one whose value differs per recipient.
    bool hasRecipientFields() const;
    // Names between braces that are no field, once each, in order of use.
    const std::vector<std::string>& unknownNames() const { return m_unknown; }
    // The fields used somewhere without a fallback, once each.
    std::vector<MergeField> fieldsWithoutFallback() const;

    // The text with each reference replaced by its value, or, when the
    // value is empty, by its fallback. Values (not the text or fallbacks,
    // which belong to the document) are escaped as `escape` says.
    // `out` is appended to.
    void fillInto(std::string& out, const MergeValues& values,
                  MergeEscape escape = MergeEscape::None) const;
    std::string filled(const MergeValues& values, MergeEscape escape = MergeEscape::None) const;

private:
    struct Piece {
        std::string text;  // the literal, or the fallback of a field
        int field = -1;    // a MergeField, or -1 for a literal
        bool hasFallback = false;
    };
    std::vector<Piece> m_pieces;
    std::vector<std::string> m_unknown;
    int m_fieldCount = 0;
};

// A reference to a known field in a text, by byte offsets.
struct MergeReference {
    std::size_t start = 0;
    std::size_t length = 0;  // braces included
    MergeField field = MergeField::FirstName;
    std::optional<std::string_view> fallback;  // into the text searched
};

// The references to known fields in `text`, in order, read as
// MergeTemplate reads them; unknown names and lone braces are left out.
std::vector<MergeReference> findMergeReferences(std::string_view text);

// What a reference stands for with `values`: the value, or the fallback
// when the value is empty.
std::string_view mergeReplacement(const MergeReference& reference, const MergeValues& values);

// The sender's values with the recipient fields taken from a record, as a
// message to that record is filled.
MergeValues withRecipientValues(MergeValues sender, const MergeValues& record);

// "Maria Lopez": first and last name joined by a blank, either may be empty.
std::string fullName(std::string_view first, std::string_view last);

}  // namespace norvale::util
