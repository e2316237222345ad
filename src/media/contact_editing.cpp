/*
 * Moves a contact between the current record of a table and the contact window's values, and
 * checks and deletes such records. A fixed list pairs each text column with a member of
 * ContactValues, so readContact and writeContact walk the same fields in the same way. The e-mail
 * is held as a cipher blob and is handled apart from that list, with the same key on both sides.
 * checkContact runs its tests in a fixed order and returns at the first that fails.
 */
#include "media/contact_editing.h"

#include "container/text_cipher.h"
#include "media/media_schema.h"
#include "tables/table_dataset.h"
#include "util/text.h"


namespace norvale::media {
namespace {

struct Binding {
    std::string_view field;
    std::string ContactValues::*member;
};

// Holds every member of ContactValues except email, which is stored as a blob and not as text; a
// field added to both the struct and the table needs an entry here to be read and written.
constexpr Binding kBindings[] = {
    {kMediaTypeField, &ContactValues::mediaType}, {kMediaNameField, &ContactValues::company},
    {kFirstNameField, &ContactValues::firstName}, {kLastNameField, &ContactValues::lastName},
    {kPhoneField, &ContactValues::phone},         {kFaxField, &ContactValues::fax},
    {kAddress1Field, &ContactValues::address1},   {kAddress2Field, &ContactValues::address2},
    {kCountryField, &ContactValues::country},     {kStateField, &ContactValues::state},
    {kZipField, &ContactValues::zip},             {kCityField, &ContactValues::city},
    {kWebSiteField, &ContactValues::webSite},
};

// Text made only of what util::trimmed removes counts as not entered.
bool blank(const std::string& text) {
    return util::trimmed(text).empty();
}

}  // namespace

std::optional<ContactProblem> checkContact(const ContactValues& v) {
    if (blank(v.email)) return ContactProblem{"Please enter EMail", ContactInput::Email};
    // Reached only with a non-blank address; no entry is named for focus.
    if (!util::containsEmailAddress(v.email))
        return ContactProblem{"Incorrect Email address", std::nullopt};
    if (blank(v.mediaType)) return ContactProblem{"Please enter a media type!", ContactInput::MediaType};
    if (blank(v.company)) return ContactProblem{"Please enter company name!", ContactInput::Company};
    return std::nullopt;
}

std::vector<std::string> mediaTypeChoices(const MediaTree& tree) {
    std::vector<std::string> types;
    for (int node : tree.children(MediaTree::kNoNode))
        types.push_back(tree.caption(node));
    return types;
}

ContactValues readContact(tables::TableDataset& table, std::string_view key) {
    ContactValues values;
    for (const Binding& b : kBindings)
        values.*b.member = table.text(std::string(b.field));
    values.email = container::decipherText(key, table.blob(std::string(kEmailField)));
    return values;
}

void writeContact(tables::TableDataset& table, const ContactValues& values, std::string_view key) {
    for (const Binding& b : kBindings)
        table.setText(std::string(b.field), values.*b.member);
    table.setBlob(std::string(kEmailField), container::encipherText(key, values.email));
}

int deleteMediaType(tables::TableDataset& table, const std::string& mediaType) {
    const std::string field(kMediaTypeField);
    int deleted = 0;
    table.last();
    // After a removal the loop does not call prior() but tests whichever record the table's cursor
    // is then on; once the table is empty it stops.
    while (!table.bof()) {
        if (table.text(field) == mediaType) {
            table.remove();
            ++deleted;
            if (table.isEmpty()) break;
        } else {
            table.prior();
        }
    }
    return deleted;
}

}  // namespace norvale::media
