#include "media/target_market.h"

#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "media/media_schema.h"
#include "tables/table_dataset.h"
#include "util/text.h"
#include "util/windows1252.h"

namespace norvale::media {
namespace {

// Paths of table files are cut to this length, as the table list gives
// them.
constexpr std::size_t kMaxPathLength = 255;

std::string asciiUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

QString toQString(const std::string& text) {
    return QString::fromStdString(util::windows1252ToUtf8(text));
}

}  // namespace

std::filesystem::path tableHeaderFile(const std::filesystem::path& directory,
                                      const std::string& entry) {
    const std::string extension(kMediaTableExtension);
    std::filesystem::path exact = directory / (entry + extension);
    std::error_code error;
    if (std::filesystem::exists(exact, error)) return exact;
    // The table list takes "X.MTI" as well as "X.mti"; open the file it saw.
    const std::string wanted = asciiUpper(entry + extension);
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (asciiUpper(name) == wanted && it->is_regular_file(error)) return it->path();
    }
    return exact;
}

TargetMarket::TargetMarket(QObject* parent)
    : QObject(parent), m_table(std::make_unique<tables::TableDataset>()) {}

TargetMarket::~TargetMarket() = default;

void TargetMarket::openTable(const QString& dataDirectory, const QString& entry) {
    m_table->close();
    // Nothing of the table before stays on screen, even when this one
    // does not open.
    m_model.setTree(MediaTree());
    m_states.clear();
    m_entry = entry;
    m_myContactsMode = isMyContacts(util::utf8ToWindows1252(entry.toStdString()));
    std::string path =
        tableHeaderFile(std::filesystem::path(dataDirectory.toStdString()), entry.toStdString())
            .string();
    if (path.size() > kMaxPathLength) path.resize(kMaxPathLength);
    m_table->setTableName(path);
    // Only "My Contacts" is written; the media tables may lie in a folder
    // the user cannot write, such as an installed copy's.
    m_table->setReadOnly(!m_myContactsMode);
    m_table->open();
    m_table->first();
}

std::int64_t TargetMarket::recordCount() {
    return m_table->active() ? m_table->recordCount() : 0;
}

void TargetMarket::buildTree(const GaugeProgress& progress) {
    MediaTree tree;
    try {
        buildMediaTree(*m_table, tree, m_myContactsMode, progress, &m_states);
    } catch (...) {
        m_states.clear();
        // A table that cannot be read to its end is not kept open: its
        // check marks would be saved, and mailed, as an empty selection.
        m_model.setTree(MediaTree());
        m_table->close();
        throw;
    }
    m_model.setTree(std::move(tree));
}

std::vector<std::string> TargetMarket::storedCheckMarks(const std::filesystem::path& projectFile) const {
    const std::string entry =
        selectionEntryForRestore(util::utf8ToWindows1252(m_entry.toStdString()));
    if (entry.empty()) return {};
    container::StreamContainer project;
    project.setCompressed(true);
    project.setEncrypted(true);
    project.setKey(std::string(container::kDataKey));
    project.loadFromFile(projectFile);
    return util::splitLines(project.readString(entry));
}

void TargetMarket::restoreCheckMarks(const std::vector<std::string>& lines,
                                     const GaugeProgress& progress) {
    m_model.restoreCheckMarks(lines, m_myContactsMode, progress);
}

bool TargetMarket::details(int node, MediaDetails& d) {
    const MediaTree& tree = m_model.tree();
    if (node < 0 || node >= tree.size() || tree.data(node) == -1) return false;
    if (!m_table->locate(std::string(kRecordIdField), {tables::Value::integer(tree.data(node))}))
        return false;
    const auto text = [&](std::string_view field) { return m_table->text(std::string(field)); };
    d.mediaType = toQString(text(kMediaTypeField));
    d.company = toQString(text(kMediaNameField));
    d.firstName = toQString(text(kFirstNameField));
    d.lastName = toQString(text(kLastNameField));
    d.phone = toQString(text(kPhoneField));
    d.fax = toQString(text(kFaxField));
    const std::string address =
        m_myContactsMode
            ? util::formatAddressWithCountry(text(kAddress1Field), text(kAddress2Field),
                                             text(kCountryField), text(kCityField),
                                             text(kStateField), text(kZipField))
            : util::formatAddress(text(kAddress1Field), text(kAddress2Field), text(kCityField),
                                  text(kStateField), text(kZipField));
    d.address = toQString(address).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    d.webSite = toQString(text(kWebSiteField));
    d.email.clear();
    d.email = toQString(container::decipherText(container::kDataKey, m_table->blob(std::string(kEmailField))));
    return true;
}

}  // namespace norvale::media
