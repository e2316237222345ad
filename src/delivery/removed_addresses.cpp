/*
 * Keeps the removed-addresses table open for the object's life, and every method works through the
 * dataset's one cursor, so each call moves it. add() and insert() append a record, set its "Email"
 * text and post it; if either step throws, the pending append is cancelled before the error goes
 * on, so the table is not left holding an unposted record.
 */
#include "delivery/removed_addresses.h"

#include "tables/table_dataset.h"
#include "util/text.h"

namespace norvale::delivery {
namespace {

const std::string kEmailField = "Email";
// The field's width; longer lines are stored cut to it.
constexpr std::size_t kEmailLength = 100;

}  // namespace

RemovedAddresses::RemovedAddresses(const std::filesystem::path& dataDirectory)
    : m_table(std::make_unique<tables::TableDataset>()) {
    m_table->setTableName((dataDirectory / std::string(kRemoveEmailsTable)).string());
    m_table->open();
}

RemovedAddresses::~RemovedAddresses() = default;

std::vector<std::string> RemovedAddresses::addresses() {
    std::vector<std::string> list;
    for (m_table->first(); !m_table->eof(); m_table->next())
        list.push_back(m_table->text(kEmailField));
    return list;
}

bool RemovedAddresses::isEmpty() {
    return m_table->isEmpty();
}

std::optional<std::string> RemovedAddresses::add(const std::string& typed) {
    const std::string address = util::trimmed(typed);
    // Only a non-blank text is checked; a blank one is appended as it is and the table decides.
    if (!address.empty() && !util::containsEmailAddress(typed)) return "Incorrect E-mail address";
    m_table->append();
    try {
        m_table->setText(kEmailField, address);
        m_table->post();
    } catch (...) {
        m_table->cancel();
        throw;
    }
    return std::nullopt;
}

int RemovedAddresses::insert(const std::vector<std::string>& lines) {
    int added = 0;
    for (const std::string& line : lines) {
        std::string address = util::trimmed(line);
        if (address.empty()) continue;
        // Cut before the lookup so that a line longer than the field finds its stored copy: a
        // 120-character line is stored as its first 100, and the same line later locates those
        // 100.
        if (address.size() > kEmailLength) address.resize(kEmailLength);
        // The list holds each address once; a second copy adds nothing.
        if (m_table->locate(kEmailField, {tables::Value::text(address)})) continue;
        m_table->append();
        try {
            m_table->setText(kEmailField, address);
            m_table->post();
            ++added;
        } catch (...) {
            m_table->cancel();
            throw;
        }
    }
    return added;
}

void RemovedAddresses::removeAt(int row) {
    try {
        if (m_table->isEmpty()) return;
        m_table->first();
        // moveBy() returns how far it moved, so a row past the last record, say row 5 of 3, moves
        // less and nothing is deleted.
        if (m_table->moveBy(row) != row || m_table->eof()) return;
        m_table->remove();
    } catch (const tables::DatabaseError&) {
        // A record that cannot be deleted stays; there is nothing to report.
    }
}

void RemovedAddresses::removeAll() {
    // emptyTable() is called only when there is a record to remove.
    if (!m_table->isEmpty()) m_table->emptyTable();
}

}  // namespace norvale::delivery
