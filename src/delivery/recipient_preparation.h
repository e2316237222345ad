// Turning the checked records of the media tree into the recipients of a
// mailing: the tree is walked once by tree position, each checked record's
// "Email" deciphered, duplicates dropped (the first node keeps its
// address), and the addresses of the removed-addresses list struck out.
//
// Records of a media table are reached by moving from the record before
// (their "RecordID" is their position), records of "My Contacts" by
// locating their "RecordID". Plain C++ over the table datasets; one caller
// at a time.
#pragma once

#include "media/media_tree.h"
#include "util/recipient_list.h"

#include <functional>
#include <string>

namespace norvale::tables {
class TableDataset;
}

namespace norvale::delivery {

struct PreparedMailing {
    util::RecipientList recipients;  // tags are the tree positions
    int removed = 0;                 // distinct recipients on the removed list
};

// `progress` gets the gauge position: every 100 nodes on a media table,
// every node on "My Contacts"; with `serverPath` every unchecked node moves
// it by one more. A record that cannot be read or deciphered gives no
// address.
PreparedMailing prepareMailing(const media::MediaTree& tree, tables::TableDataset& media,
                               bool myContactsMode, tables::TableDataset& removedAddresses,
                               bool serverPath, const std::function<void(int)>& progress = {});

// "3 adresses out of 5 chosen by you were found in the deleted addresses
// list. The messages will not be sent to these addresses."
std::string removedAddressesMessage(int removed, int selected);

}  // namespace norvale::delivery
