#include "delivery/recipient_preparation.h"

#include "container/text_cipher.h"
#include "delivery/address_hash_set.h"
#include "tables/table_dataset.h"

namespace norvale::delivery {
namespace {

constexpr int kGaugeStep = 100;
const std::string kEmail = "Email";
const std::string kRecordId = "RecordID";

}  // namespace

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

    PreparedMailing mailing;
    for (removedAddresses.first(); !removedAddresses.eof();) {
        // A hit is tested again: a struck-out entry no longer matches, so
        // the second test moves on, and each address counts once.
        if (set.remove(removedAddresses.text(kEmail)) == AddressHashSet::kFound) {
            ++mailing.removed;
            continue;
        }
        removedAddresses.next();
    }
    for (const util::RecipientEntry& entry : set.words())
        if (!entry.address.empty()) mailing.recipients.push_back(entry);
    return mailing;
}

std::string removedAddressesMessage(int removed, int selected) {
    return std::to_string(removed) + " adresses out of " + std::to_string(selected) +
           " chosen by you were found in the deleted addresses list. The messages will not be "
           "sent to these addresses.";
}

}  // namespace norvale::delivery
