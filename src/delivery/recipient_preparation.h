// Turning the checked records of the media tree into the recipients of a
// mailing: the tree is walked once by tree position, each checked record's
// "Email" deciphered, duplicates dropped (the first node keeps its
// address), and the addresses of the removed-addresses list struck out.
// Duplicates are exact (letter case counts); the removed list is matched by
// optOutKey(), so an opt-out holds whatever the spelling of either side.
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
#include <string_view>

namespace norvale::tables {
class TableDataset;
}

namespace norvale::delivery {

struct PreparedMailing {
    util::RecipientList recipients;  // tags are the tree positions
    int removed = 0;                 // distinct recipients struck out as removed
};

// The address `text` stands for, as the key that matches recipients against
// the removed-addresses list: the part inside the last "<...>" when there is
// one ("Jo Smith <jo@example.com>"), trimmed of blanks and control
// characters, with the ASCII letters of the whole address lower-cased (large
// providers ignore the case of the local part too). Other bytes of the
// Windows-1252 text are kept. A blank text gives "".
std::string optOutKey(std::string_view text);

// `progress` gets the gauge position: every 100 nodes on a media table,
// every node on "My Contacts"; with `serverPath` every unchecked node moves
// it by one more. A record that cannot be read or deciphered gives no
// address.
PreparedMailing prepareMailing(const media::MediaTree& tree, tables::TableDataset& media,
                               bool myContactsMode, tables::TableDataset& removedAddresses,
                               bool serverPath, const std::function<void(int)>& progress = {});

// For resuming an interrupted mailing: erases, keeping the order, every
// entry whose optOutKey() is on the removed-addresses list as it is now.
// Returns how many entries were erased.
int dropRemovedAddresses(util::RecipientList& recipients, tables::TableDataset& removedAddresses);

// "3 adresses out of 5 chosen by you were found in the deleted addresses
// list. The messages will not be sent to these addresses."
std::string removedAddressesMessage(int removed, int selected);

}  // namespace norvale::delivery
