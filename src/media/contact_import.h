// ContactImport: what the "Import Contacts" window works with, without the
// window. It holds the lines of a comma- or tab-delimited file, the line
// shown, the largest number of fields of any line and, per field position,
// the user's choice of target field; "Import Now" appends one media record
// per line to an open media table (normally "My Contacts").
//
// Rows are field positions counted from 0 (grid row 1 shows position 0).
// There are max(maxFieldCount(), 1) rows. Changing the format or loading a
// file splits every line again and sets every choice back to
// "<Select Import Field>". Texts are Windows-1252; a file in UTF-8 is
// converted on loading. Errors: ImportError with the text to show. Not
// thread-safe; the model does not keep the dataset it imports into.
#pragma once

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "container/text_cipher.h"
#include "media/media_schema.h"

namespace norvale::tables {
class TableDataset;
}

namespace norvale::media {

inline constexpr std::string_view kImportWindowCaption = "Import Contacts";
inline constexpr std::string_view kImportFieldHeading = "Import Field";
inline constexpr std::string_view kImportAsHeading = "Import As";
inline constexpr std::string_view kImportSuccessMessage = "Data was Successfully Imported!";
inline constexpr std::string_view kUnspecifiedMediaType = "Unspecified Media Type";
inline constexpr std::string_view kUnspecifiedCompanyName = "Unspecified Company Name";

enum class ImportFormat { CommaDelimited, TabDelimited };

inline constexpr std::string_view kCommaDelimitedCaption = "Comma Delimited";
inline constexpr std::string_view kTabDelimitedCaption = "Tab Delimited";
std::string_view importDelimiter(ImportFormat format);  // "," or a tab

// The open dialog: filters as "description|pattern" pairs; the index of
// the filter to preselect counts from 1.
inline constexpr std::string_view kImportFileFilter =
    "Comma Delimited Files (*.csv)|*.csv|Text Files (*.txt)|*.txt|All Files (*.*)|*.*";
struct ImportDialogSettings {
    std::string_view title;
    std::string_view defaultExtension;
    int filterIndex = 1;
};
ImportDialogSettings importDialogSettings(ImportFormat format);

// The drop-down entries in their order, each with its target field (empty
// for none). Entry 0 is every row's initial choice.
struct ImportChoice {
    std::string_view caption;
    std::string_view field;
};
inline constexpr std::array<ImportChoice, 16> kImportChoices = {{
    {"<Select Import Field>", {}},  {"<Don't Import>", {}},
    {"Media Type", kMediaTypeField}, {"Company", kMediaNameField},
    {"First Name", kFirstNameField}, {"Last Name", kLastNameField},
    {"Address Line 1", kAddress1Field}, {"Address Line 2", kAddress2Field},
    {"City", kCityField},           {"State", kStateField},
    {"Zip", kZipField},             {"Country", kCountryField},
    {"Phone", kPhoneField},         {"Fax", kFaxField},
    {"E-Mail", kEmailField},        {"Web Site", kWebSiteField},
}};
// The entry with this caption, or -1.
int importChoiceIndex(std::string_view caption);

// A file that cannot be read (line() -1), or a record that could not be
// appended or posted: what() is the table's message, line() the failing
// line from 0, imported() the records posted before it, which stay.
class ImportError : public std::runtime_error {
public:
    ImportError(const std::string& message, int line, int imported)
        : std::runtime_error(message), m_line(line), m_imported(imported) {}
    int line() const { return m_line; }
    int imported() const { return m_imported; }

private:
    int m_line;
    int m_imported;
};

struct ImportResult {
    int records = 0;  // records appended
    int skipped = 0;  // lines left out as already in the table
    std::string_view message = kImportSuccessMessage;
};

// What the window says after an import that failed at `line` (from 0),
// below the table's message: how many records went in and where it
// stopped.
std::string importStoppedMessage(const ImportError& error);

// The lines of a file's content: CR LF, LF and CR end a line, a last line
// end adds no empty line. Content that is UTF-8 (with a byte-order mark, or
// valid and not plain ASCII) becomes Windows-1252; other bytes stay.
std::vector<std::string> importTextLines(std::string_view content);

class ContactImport {
public:
    ContactImport() { rebuild(); }

    // As the window starts each time: no lines, no choices, same format.
    void reset();

    ImportFormat format() const { return m_format; }
    // Splits every line with the format's delimiter and resets the choices.
    void setFormat(ImportFormat format);

    // Replaces the lines, shows the first one and resets the choices. A file
    // that cannot be read throws ImportError and changes nothing.
    void loadFile(const std::filesystem::path& file);
    void setLines(std::vector<std::string> lines);
    const std::vector<std::string>& lines() const { return m_lines; }

    // --- the line shown
    int currentLine() const { return m_current; }  // -1 without lines
    void back();                                   // stays on the first line
    void next();                                   // stays on the last line
    std::string positionText() const;              // "Record 2 of 7", "Record 0 of 0"
    const std::vector<std::string>& currentFields() const { return m_currentFields; }
    std::string fieldText(int row) const;  // empty past the line's fields

    // --- the mapping grid
    int maxFieldCount() const { return m_maxFieldCount; }
    int rowCount() const { return static_cast<int>(m_choices.size()); }
    int choice(int row) const;  // index into kImportChoices
    std::string_view choiceCaption(int row) const { return kImportChoices[choice(row)].caption; }
    // Throws std::out_of_range for a row or choice that does not exist.
    void setChoice(int row, int choice);

    // Appends and posts one record per line, each with "Unspecified Media
    // Type", "Unspecified Company Name" and the enciphered empty address
    // before the mapped fields. `data` must be open on a media table. Lines
    // marked in `skip` (see linesAlreadyIn()) are left out.
    ImportResult importInto(tables::TableDataset& data,
                            std::string_view key = container::kDataKey,
                            const std::vector<bool>& skip = {}) const;

    // Per line: whether the record it would make, with the present
    // choices, equals a record already in `data` in every field as the
    // table stores it (the e-mail compared deciphered with `key`).
    // Importing a file a second time finds every line of the first import.
    // Moves the cursor of `data`.
    std::vector<bool> linesAlreadyIn(tables::TableDataset& data,
                                     std::string_view key = container::kDataKey) const;

private:
    void rebuild();
    void showCurrentLine();
    // The text of every record field that a line sets, in clear.
    std::vector<std::pair<std::string_view, std::string>> recordOf(std::size_t line) const;

    ImportFormat m_format = ImportFormat::CommaDelimited;
    std::vector<std::string> m_lines;
    int m_current = -1;
    int m_maxFieldCount = 0;
    std::vector<int> m_choices;
    std::vector<std::string> m_currentFields;
};

}  // namespace norvale::media
