#include "media/media_schema.h"

namespace norvale::media {

namespace {

// One memo block holds a typical enciphered address (about 90 bytes) after
// the 24-byte block header; longer ones take a second block.
constexpr int kEmailBlockSize = 128;

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

}  // namespace

bool isMyContacts(std::string_view tableEntry) {
    // ASCII upper case: the name has no other letters, and no other byte
    // becomes one of them.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (tableEntry.size() != kMyContactsTable.size()) return false;
    for (std::size_t i = 0; i < tableEntry.size(); ++i)
        if (upper(tableEntry[i]) != upper(kMyContactsTable[i])) return false;
    return true;
}

std::string mediaTableSchema(std::string_view fileName, bool autoIncId) {
    // String sizes count the ending zero byte. They leave room for what
    // users import into "My Contacts", not only for the sample data.
    std::string text = "table " + quoted(fileName) + "\nversion 4.0\nblocksize " +
                       std::to_string(kEmailBlockSize) + "\n";
    text += autoIncId ? "field RecordID A\n" : "field RecordID I\n";
    text +=
        "field MediaType S 41\n"
        "field Magazine_category S 41\n"
        "field MediaName S 81\n"
        "field FirstName S 31\n"
        "field LastName S 41\n"
        "field Address1 S 61\n"
        "field Address2 S 61\n"
        "field City S 41\n"
        "field State S 31\n"
        "field Zip S 16\n"
        "field Country S 31\n"
        "field Phone S 26\n"
        "field Fax S 26\n"
        "field Email M\n"
        "field WebSite S 81\n"
        "index Primary RecordID\n"
        "index ByMediaName MediaName nocase\n";
    return text;
}

tables::TableDefinition mediaTableDefinition(std::string_view fileName, bool autoIncId) {
    return tables::parseTableDefinition(mediaTableSchema(fileName, autoIncId));
}

std::string removeEmailsSchema() {
    return "table " + quoted(kRemoveEmailsFile) +
           "\nversion 4.0\n"
           "field Email S 101 required\n"
           "index Primary Email\n";
}

tables::TableDefinition removeEmailsDefinition() {
    return tables::parseTableDefinition(removeEmailsSchema());
}

std::string labelsSchema() {
    return "table " + quoted(kLabelsFile) +
           "\nversion 4.0\n"
           "field LabelID I required\n"
           "field LabelName S 51 required\n"
           "field LabelWidth F\n"
           "field LabelHeight F\n"
           "field Columns I\n"
           "field Rows I\n"
           "field PageLeftMargin F\n"
           "field PageTopMargin F\n"
           "field HGap F\n"
           "field VGap F\n"
           "index Primary LabelID\n";
}

tables::TableDefinition labelsDefinition() {
    return tables::parseTableDefinition(labelsSchema());
}

}  // namespace norvale::media
