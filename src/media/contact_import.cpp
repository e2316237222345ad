/*
 * Turns a delimited text file into contact records, one per line: the text is converted to
 * Windows-1252 when it is UTF-8, then cut into lines. A window steps through the lines with back()
 * and next(), sees the current line's fields, and gives each column an entry of kImportChoices
 * through setChoice(). rebuild() runs whenever the lines or the format change and sets every
 * column's choice back to 0, so choices must be made after loading. linesAlreadyIn() marks the
 * lines equal to records already in the table, and importInto() appends the others, taking those
 * marks as its skip list.
 */
#include "media/contact_import.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <system_error>

#include "media/line_splitter.h"
#include "tables/table_dataset.h"
#include "util/windows1252.h"

namespace norvale::media {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Only well-formed UTF-8 with at least one non-ASCII character is taken
// for UTF-8 rather than Windows-1252.
bool looksLikeUtf8(std::string_view text) {
    // ASCII text is left as it is, since it reads the same in both encodings; text with high bytes
    // that is not valid UTF-8 is kept as Windows-1252.
    const bool wide = std::any_of(text.begin(), text.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    return wide && util::isValidUtf8(text);
}

// A new splitter for each call, so splitting one line never depends on another.
std::vector<std::string> splitFields(std::string_view line, ImportFormat format) {
    LineSplitter splitter;
    splitter.setDelimitChar(std::string(importDelimiter(format)));
    splitter.setSourceString(std::string(line));
    return splitter.fieldList();
}

// Only spaces count: "  " and "" are blank, while a tab is content.
bool blankOrEmpty(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

std::string_view importDelimiter(ImportFormat format) {
    return format == ImportFormat::TabDelimited ? "\t" : ",";
}

ImportDialogSettings importDialogSettings(ImportFormat format) {
    if (format == ImportFormat::TabDelimited) return {"Import Tab Delimited File", "txt", 2};
    return {"Import Comma Delimited File", "csv", 1};
}

// Gives the first entry with this exact caption, or -1 when none has it.
int importChoiceIndex(std::string_view caption) {
    for (std::size_t i = 0; i < kImportChoices.size(); ++i)
        if (kImportChoices[i].caption == caption) return static_cast<int>(i);
    return -1;
}

std::vector<std::string> importTextLines(std::string_view content) {
    std::string converted;
    // With the mark, the rest is converted without the UTF-8 test.
    if (content.starts_with(kByteOrderMark)) {
        converted = util::utf8ToWindows1252(content.substr(kByteOrderMark.size()));
        content = converted;
    } else if (looksLikeUtf8(content)) {
        converted = util::utf8ToWindows1252(content);
        content = converted;
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    // CR LF is one break and a lone CR or LF is one each, so "a\r\n\r\nb" gives "a", "" and "b"; a
    // break at the very end adds no empty last line.
    while (start < content.size()) {
        std::size_t end = content.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = content.size();
        lines.emplace_back(content.substr(start, end - start));
        start = content.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    }
    return lines;
}

// With no lines, m_current is -1 and rebuild() leaves a single column choice.
void ContactImport::reset() {
    m_lines.clear();
    m_current = -1;
    rebuild();
}

void ContactImport::setFormat(ImportFormat format) {
    m_format = format;
    rebuild();
}

void ContactImport::loadFile(const std::filesystem::path& file) {
    const auto fail = [&file](int error) {
        return ImportError("Cannot open file \"" + file.string() + "\". " + std::strerror(error),
                           -1, 0);
    };
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    // The stream need not set errno, hence the fallback; line -1 and zero records mark a failure
    // before any line.
    if (!in) throw fail(errno ? errno : ENOENT);
    // A directory opens like a file and then reads as nothing.
    std::error_code ignored;
    if (std::filesystem::is_directory(file, ignored)) throw fail(EISDIR);
    std::string content;
    char buffer[1 << 16];
    // A short final read fails but still sets gcount(), so that tail is appended; the loop ends on
    // a read of nothing.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        content.append(buffer, static_cast<std::size_t>(in.gcount()));
    // bad() tells a read error apart from the end of the file, which also sets failbit.
    if (in.bad()) throw fail(errno ? errno : EIO);
    setLines(importTextLines(content));
}

void ContactImport::setLines(std::vector<std::string> lines) {
    m_lines = std::move(lines);
    m_current = m_lines.empty() ? -1 : 0;
    rebuild();
}

void ContactImport::back() {
    if (m_current > 0) {
        --m_current;
        showCurrentLine();
    }
}

void ContactImport::next() {
    if (m_current + 1 < static_cast<int>(m_lines.size())) {
        ++m_current;
        showCurrentLine();
    }
}

// Counts from 1, so with no lines it reads "Record 0 of 0".
std::string ContactImport::positionText() const {
    return "Record " + std::to_string(m_current + 1) + " of " + std::to_string(m_lines.size());
}

// Lines can be shorter than the widest one; a row past this line's fields shows empty.
std::string ContactImport::fieldText(int row) const {
    if (row < 0 || row >= static_cast<int>(m_currentFields.size())) return {};
    return m_currentFields[static_cast<std::size_t>(row)];
}

int ContactImport::choice(int row) const {
    if (row < 0 || row >= rowCount())
        throw std::out_of_range("ContactImport: no row " + std::to_string(row) + " of " +
                                std::to_string(rowCount()));
    return m_choices[static_cast<std::size_t>(row)];
}

void ContactImport::setChoice(int row, int choice) {
    if (row < 0 || row >= rowCount())
        throw std::out_of_range("ContactImport: no row " + std::to_string(row) + " of " +
                                std::to_string(rowCount()));
    if (choice < 0 || choice >= static_cast<int>(kImportChoices.size()))
        throw std::out_of_range("ContactImport: no choice " + std::to_string(choice));
    m_choices[static_cast<std::size_t>(row)] = choice;
}

// Sizes the choices to the widest line, at least 1: lines of 3 and 5 fields give 5 columns, all
// reset to the first choice.
void ContactImport::rebuild() {
    m_maxFieldCount = 0;
    for (const std::string& line : m_lines)
        m_maxFieldCount =
            std::max(m_maxFieldCount, static_cast<int>(splitFields(line, m_format).size()));
    m_choices.assign(static_cast<std::size_t>(std::max(m_maxFieldCount, 1)), 0);
    showCurrentLine();
}

void ContactImport::showCurrentLine() {
    m_currentFields.clear();
    if (m_current >= 0)
        m_currentFields = splitFields(m_lines[static_cast<std::size_t>(m_current)], m_format);
}

std::string importStoppedMessage(const ImportError& error) {
    const int records = error.imported();
    return std::string(error.what()) + "\n\n" + std::to_string(records) +
           (records == 1 ? " record was" : " records were") +
           " imported; the import stopped at line " + std::to_string(error.line() + 1) +
           " of the file.";
}

// Gives the record a line would become: media type, category and media name with their defaults
// first, then each other field a choice names, in kImportChoices order. Every line yields the same
// names in the same order, and when two columns choose one field the later column wins.
std::vector<std::pair<std::string_view, std::string>> ContactImport::recordOf(
    std::size_t line) const {
    // Every field an import may set, in one order, with the defaults first.
    std::vector<std::pair<std::string_view, std::string>> record = {
        {kMediaTypeField, std::string(kUnspecifiedMediaType)},
        {kCategoryField, {}},
        {kMediaNameField, std::string(kUnspecifiedCompanyName)},
    };
    for (const ImportChoice& c : kImportChoices)
        if (!c.field.empty() && c.field != kMediaTypeField && c.field != kMediaNameField)
            record.emplace_back(c.field, std::string());
    // Columns past the choices are ignored, as in importInto.
    const std::vector<std::string> fields = splitFields(m_lines[line], m_format);
    for (std::size_t i = 0; i < fields.size() && i < m_choices.size(); ++i) {
        const std::string_view field = kImportChoices[static_cast<std::size_t>(m_choices[i])].field;
        if (field.empty()) continue;
        std::string text = fields[i];
        if (field == kMediaTypeField && blankOrEmpty(text)) text = kUnspecifiedMediaType;
        if (field == kMediaNameField && blankOrEmpty(text)) text = kUnspecifiedCompanyName;
        for (auto& [name, value] : record)
            if (name == field) value = text;
    }
    return record;
}

std::vector<bool> ContactImport::linesAlreadyIn(tables::TableDataset& data,
                                                std::string_view key) const {
    const std::vector<std::pair<std::string_view, std::string>> shape =
        m_lines.empty() ? decltype(shape){} : recordOf(0);
    // A text field keeps its text up to a zero byte and its size.
    const auto stored = [&data](std::string_view name, std::string text) {
        // Makes a line's text compare as it would read back once stored: with field size 10,
        // "Abcdefghijkl" becomes "Abcdefghij". The e-mail is a blob, so it is compared in full.
        if (const auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
        const tables::DatasetField* f = data.findField(std::string(name));
        if (f && f->kind == tables::DatasetFieldKind::String &&
            text.size() > static_cast<std::size_t>(f->size))
            text.resize(static_cast<std::size_t>(f->size));
        return text;
    };
    // Exact matches only, and only against records present before the import, so two equal new
    // lines both stay unmarked.
    std::set<std::vector<std::string>> existing;
    if (!m_lines.empty()) {
        for (data.first(); !data.eof(); data.next()) {
            std::vector<std::string> values;
            try {
                for (const auto& [name, unused] : shape)
                    values.push_back(name == kEmailField
                                         ? container::decipherText(key, data.blob(std::string(name)))
                                         : data.text(std::string(name)));
            } catch (const std::exception&) {
                continue;  // a record that cannot be read equals no line
            }
            existing.insert(std::move(values));
        }
    }
    std::vector<bool> found(m_lines.size(), false);
    for (std::size_t line = 0; line < m_lines.size(); ++line) {
        std::vector<std::string> values;
        for (auto& [name, text] : recordOf(line))
            values.push_back(name == kEmailField ? text : stored(name, text));
        found[line] = existing.count(values) > 0;
    }
    return found;
}

// Each line not marked in skip (a shorter skip list leaves the rest unmarked) is appended with the
// defaults set first, then overwritten by its chosen columns. On an error the new record is
// cancelled and ImportError carries the line index and the count already posted; those records
// stay in the table.
ImportResult ContactImport::importInto(tables::TableDataset& data, std::string_view key,
                                       const std::vector<bool>& skip) const {
    const std::string mediaType(kMediaTypeField);
    const std::string mediaName(kMediaNameField);
    const std::string email(kEmailField);
    ImportResult result;
    for (std::size_t line = 0; line < m_lines.size(); ++line) {
        if (line < skip.size() && skip[line]) {
            ++result.skipped;
            continue;
        }
        const std::vector<std::string> fields = splitFields(m_lines[line], m_format);
        try {
            data.append();
            data.setText(mediaType, std::string(kUnspecifiedMediaType));
            data.setText(mediaName, std::string(kUnspecifiedCompanyName));
            // Every record gets an e-mail blob, an enciphered empty text when no column supplies
            // one, so readContact can decipher it.
            data.setBlob(email, container::encipherText(key, ""));
            for (std::size_t i = 0; i < fields.size() && i < m_choices.size(); ++i) {
                const std::string field(kImportChoices[static_cast<std::size_t>(m_choices[i])].field);
                const std::string& text = fields[i];
                if (field.empty()) continue;
                if (field == email)
                    data.setBlob(email, container::encipherText(key, text));
                else if (field == mediaType && blankOrEmpty(text))
                    data.setText(field, std::string(kUnspecifiedMediaType));
                else if (field == mediaName && blankOrEmpty(text))
                    data.setText(field, std::string(kUnspecifiedCompanyName));
                else
                    data.setText(field, text);
            }
            data.post();
        } catch (const std::exception& e) {
            // Leave the table as it was before this line: a record left in
            // insert state would be posted by the dataset's next move.
            try {
                // The cancel runs before the throw, so the record is not left in insert state.
                data.cancel();
            } catch (const std::exception&) {
                // The first error is the one to report.
            }
            throw ImportError(e.what(), static_cast<int>(line), result.records);
        }
        ++result.records;
    }
    return result;
}

}  // namespace norvale::media
