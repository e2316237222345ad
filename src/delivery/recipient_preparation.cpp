#include "delivery/recipient_preparation.h"

#include "container/text_cipher.h"
#include "delivery/address_hash_set.h"
#include "tables/table_dataset.h"

#include <algorithm>
#include <unordered_set>

namespace norvale::delivery {
namespace {

constexpr int kGaugeStep = 100;
const std::string kEmail = "Email";
const std::string kRecordId = "RecordID";

bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// The keys of the removed list; the list is small, so it is read once per
// call and every recipient is then looked up without touching the table.
// A blank entry stands for no address and matches nothing.
std::unordered_set<std::string> removedKeys(tables::TableDataset& removedAddresses) {
    std::unordered_set<std::string> keys;
    for (removedAddresses.first(); !removedAddresses.eof(); removedAddresses.next()) {
        std::string key = optOutKey(removedAddresses.text(kEmail));
        if (!key.empty()) keys.insert(std::move(key));
    }
    return keys;
}

}  // namespace

std::string optOutKey(std::string_view text) {
    // "Name <address>": the address is in the brackets. A stray "<" without
    // a closing ">" is left as text.
    if (const auto close = text.rfind('>'); close != std::string_view::npos) {
        if (const auto open = text.rfind('<', close); open != std::string_view::npos)
            text = text.substr(open + 1, close - open - 1);
    }
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    std::string key(text);
    // ASCII letters only; the other Windows-1252 bytes are kept as stored.
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

PreparedMailing prepareMailing(const media::MediaTree& tree, tables::TableDataset& table,
                               bool myContactsMode, tables::TableDataset& removedAddresses,
                               bool serverPath, const std::function<void(int)>& progress) {
    AddressHashSet set;
    int gauge = 0;
    table.first();
    std::int64_t position = 0;  // the record the cursor is on, from the first
    for (int node = 0; node < tree.size(); ++node) {
        if (myContactsMode) {
            ++gauge;
        } else if (node % kGaugeStep == 0) {
            gauge += kGaugeStep;
        }
        const bool checked = tree.checkState(node) == media::CheckState::Checked;
        if (serverPath && !checked) ++gauge;
        if (progress) progress(gauge);
        const std::int32_t data = tree.data(node);
        if (!checked || data == -1) continue;
        try {
            if (myContactsMode) {
                if (!table.locate(kRecordId, {tables::Value::integer(data)})) continue;
            } else {
                position += table.moveBy(static_cast<int>(data - position));
                // A position past the table's end names no record.
                if (position != data) continue;
            }
            const std::string address =
                container::decipherText(container::kDataKey, table.blob(kEmail));
            set.add(address, node);
        } catch (const std::exception&) {
            // A record that cannot be read contributes no address.
        }
    }

    // The set keeps exact duplicates apart (letter case counts); the removed
    // list is matched by key so that any spelling of an opted-out address is
    // struck out. Each set entry is a distinct recipient and counts once.
    const std::unordered_set<std::string> removed = removedKeys(removedAddresses);
    PreparedMailing mailing;
    for (const util::RecipientEntry& entry : set.words()) {
        if (entry.address.empty()) continue;
        if (!removed.empty() && removed.contains(optOutKey(entry.address))) {
            ++mailing.removed;
            continue;
        }
        mailing.recipients.push_back(entry);
    }
    return mailing;
}

int dropRemovedAddresses(util::RecipientList& recipients, tables::TableDataset& removedAddresses) {
    const std::unordered_set<std::string> removed = removedKeys(removedAddresses);
    if (removed.empty()) return 0;
    return static_cast<int>(std::erase_if(recipients, [&](const util::RecipientEntry& entry) {
        return removed.contains(optOutKey(entry.address));
    }));
}

std::string removedAddressesMessage(int removed, int selected) {
    return std::to_string(removed) + " adresses out of " + std::to_string(selected) +
           " chosen by you were found in the deleted addresses list. The messages will not be "
           "sent to these addresses.";
}

}  // namespace norvale::delivery
