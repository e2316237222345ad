// The list of addresses that asked not to be mailed: the table
// "RemoveEmails.mti" in the data folder, one "Email" text of up to 100
// characters per record, stored trimmed and in the letter case given.
// Blast preparation strikes these addresses out of every mailing.
//
// Owns its open table; errors are the dataset's DatabaseError. Texts are
// Windows-1252. Not thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvale::tables {
class TableDataset;
}

namespace norvale::delivery {

inline constexpr std::string_view kRemoveEmailsTable = "RemoveEmails.mti";

class RemovedAddresses {
public:
    // Opens "RemoveEmails.mti" in `dataDirectory`.
    explicit RemovedAddresses(const std::filesystem::path& dataDirectory);
    ~RemovedAddresses();
    RemovedAddresses(const RemovedAddresses&) = delete;
    RemovedAddresses& operator=(const RemovedAddresses&) = delete;

    // The addresses in table order.
    std::vector<std::string> addresses();
    bool isEmpty();

    // "Add Address": a typed address must hold an e-mail address somewhere
    // ("Incorrect E-mail address" is returned otherwise); it is stored
    // trimmed. An address already on the list is refused with the table's
    // key violation. An empty text is refused as a missing required field.
    std::optional<std::string> add(const std::string& typed);
    // "Insert": every non-blank line, trimmed, without the address check;
    // lines already on the list are left out. Returns how many were added.
    int insert(const std::vector<std::string>& lines);
    // Deletes the address in row `row` of addresses(); failures are ignored.
    void removeAt(int row);
    void removeAll();

private:
    std::unique_ptr<tables::TableDataset> m_table;
};

}  // namespace norvale::delivery
