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

// ASCII letters only; the other Windows-1252 bytes are kept as stored.
std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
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

// The mailbox of the record a node names. Records of a media table are
// reached by moving from the last one read (`position`, from the first),
// those of "My Contacts" by their "RecordID". Empty when there is none or
// the record cannot be read or deciphered.
std::string recordMailbox(tables::TableDataset& table, bool myContactsMode, std::int32_t data,
                          std::int64_t& position) {
    try {
        bool found = false;
        if (myContactsMode) {
            found = table.locate(kRecordId, {tables::Value::integer(data)});
        } else {
            position += table.moveBy(static_cast<int>(data - position));
            // A position past the table's end names no record.
            found = position == data;
        }
        if (found) return mailboxOf(container::decipherText(container::kDataKey, table.blob(kEmail)));
    } catch (const std::exception&) {
        // A record that cannot be read contributes no address.
    }
    return {};
}

}  // namespace

std::string mailboxOf(std::string_view text) {
    // "Name <address>": the address is in the last pair of brackets. A
    // stray "<" without a closing ">" (or the reverse) is left as text, and
    // so is a ">" that follows the pair: "<<a@x>>" gives "a@x".
    if (const auto last = text.rfind('>'); last != std::string_view::npos) {
        if (const auto open = text.rfind('<', last); open != std::string_view::npos) {
            const auto close = text.find('>', open + 1);
            text = text.substr(open + 1, close - open - 1);
        }
    }
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string optOutKey(std::string_view text) {
    return lowerAscii(mailboxOf(text));
}

PreparedMailing prepareMailing(const media::MediaTree& tree, tables::TableDataset& table,
                               bool myContactsMode, tables::TableDataset& removedAddresses,
                               bool serverPath, const std::function<void(int)>& progress) {
    const std::unordered_set<std::string> removed = removedKeys(removedAddresses);
    PreparedMailing mailing;
    // Holds the key of every mailbox met so far, removed ones included, so
    // that a removed recipient counts once however often it is checked.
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
        std::string mailbox = recordMailbox(table, myContactsMode, data, position);
        if (mailbox.empty()) {
            mailing.leftOut.push_back({{}, node, LeftOutReason::NoAddress});
            continue;
        }
        const std::string key = lowerAscii(mailbox);
        const bool first = set.add(key, node) != AddressHashSet::kFound;
        if (!removed.empty() && removed.contains(key)) {
            if (first) ++mailing.removed;
            mailing.leftOut.push_back({std::move(mailbox), node, LeftOutReason::Removed});
        } else if (!first) {
            mailing.leftOut.push_back({std::move(mailbox), node, LeftOutReason::SameMailbox});
        } else {
            mailing.recipients.push_back({std::move(mailbox), node});
        }
    }
    return mailing;
}

util::RecipientList firstRecipients(const media::MediaTree& tree, tables::TableDataset& table,
                                    bool myContactsMode, int limit) {
    util::RecipientList first;
    std::unordered_set<std::string> seen;
    table.first();
    std::int64_t position = 0;
    for (int node = 0; node < tree.size() && static_cast<int>(first.size()) < limit; ++node) {
        const std::int32_t data = tree.data(node);
        if (data == -1 || tree.checkState(node) != media::CheckState::Checked) continue;
        std::string mailbox = recordMailbox(table, myContactsMode, data, position);
        if (mailbox.empty() || !seen.insert(lowerAscii(mailbox)).second) continue;
        first.push_back({std::move(mailbox), node});
    }
    return first;
}

int normalizeRecipients(util::RecipientList& recipients) {
    std::unordered_set<std::string> seen;
    util::RecipientList kept;
    kept.reserve(recipients.size());
    for (util::RecipientEntry& entry : recipients) {
        std::string mailbox = mailboxOf(entry.address);
        if (mailbox.empty() || !seen.insert(lowerAscii(mailbox)).second) continue;
        kept.push_back({std::move(mailbox), entry.treePosition});
    }
    const int erased = static_cast<int>(recipients.size() - kept.size());
    recipients = std::move(kept);
    return erased;
}

int dropRemovedAddresses(util::RecipientList& recipients, tables::TableDataset& removedAddresses) {
    const std::unordered_set<std::string> removed = removedKeys(removedAddresses);
    if (removed.empty()) return 0;
    return static_cast<int>(std::erase_if(recipients, [&](const util::RecipientEntry& entry) {
        return removed.contains(optOutKey(entry.address));
    }));
}

std::string removedAddressesMessage(int removed, int selected) {
    return std::to_string(removed) + " addresses out of " + std::to_string(selected) +
           " chosen by you were found in the deleted addresses list. The messages will not be "
           "sent to these addresses.";
}

}  // namespace norvale::delivery
