// Turning the checked records of the media tree into the recipients of a
// mailing: the tree is walked once by tree position, each checked record's
// "Email" deciphered and reduced to its bare mailbox (mailboxOf), and one
// message goes to one mailbox: duplicates are found by optOutKey(), so
// "ann@x.test", "ANN@X.TEST" and "Ann <ann@x.test>" are one recipient, and
// the first node keeps it with its own spelling. The addresses of the
// removed-addresses list are struck out by the same key, so an opt-out holds
// whatever the spelling of either side. What was left out, and why, is kept
// for the summary the user sees before sending.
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
#include <vector>

namespace norvale::tables {
class TableDataset;
}

namespace norvale::delivery {

enum class LeftOutReason {
    NoAddress,    // empty or blank "Email", unreadable record, or no record
    SameMailbox,  // an earlier node has the same mailbox
    Removed,      // the mailbox is on the removed-addresses list
};

struct LeftOutRecipient {
    std::string address;  // the mailbox as stored (empty for NoAddress)
    int treePosition = -1;
    LeftOutReason reason = LeftOutReason::NoAddress;

    friend bool operator==(const LeftOutRecipient&, const LeftOutRecipient&) = default;
};

struct PreparedMailing {
    util::RecipientList recipients;  // bare mailboxes; tags are the tree positions
    int removed = 0;                 // distinct recipients struck out as removed
    // Every checked record node that gets no message, in tree order. A node
    // whose mailbox is removed is Removed even when an earlier node has it.
    std::vector<LeftOutRecipient> leftOut;
};

// The bare mailbox an address text stands for: the part inside the last
// "<...>" when there is one ("Jo Smith <Jo@example.com>" gives
// "Jo@example.com"), trimmed of blanks and control characters. Letter case
// and the other bytes of the Windows-1252 text are kept. A stray "<" or ">"
// is left as text; a blank text, or empty brackets, give "".
std::string mailboxOf(std::string_view text);

// The key that tells whether two address texts reach one mailbox:
// mailboxOf() with its ASCII letters lower-cased (large providers ignore
// the case of the local part too). Matches recipients with each other and
// with the removed-addresses list.
std::string optOutKey(std::string_view text);

// `progress` gets the gauge position: every 100 nodes on a media table,
// every node on "My Contacts"; with `serverPath` every unchecked node moves
// it by one more. A record that cannot be read or deciphered gives no
// address.
PreparedMailing prepareMailing(const media::MediaTree& tree, tables::TableDataset& media,
                               bool myContactsMode, tables::TableDataset& removedAddresses,
                               bool serverPath, const std::function<void(int)>& progress = {});

// The first `limit` checked records with an address, in tree order, each
// mailbox once (the first node keeps it): whom the release can be shown
// as, without reading the whole selection. The removed-addresses list is
// not consulted.
util::RecipientList firstRecipients(const media::MediaTree& tree, tables::TableDataset& media,
                                    bool myContactsMode, int limit);

// For a list kept from an earlier mailing (a pending list saved by an older
// version may hold "Name <a@x>" or spellings that differ in case): reduces
// each entry to its mailbox and erases, keeping the order and the tags, the
// blank ones and every later entry with the same optOutKey(). Returns how
// many entries were erased.
int normalizeRecipients(util::RecipientList& recipients);

// For resuming an interrupted mailing: erases, keeping the order, every
// entry whose optOutKey() is on the removed-addresses list as it is now.
// Returns how many entries were erased.
int dropRemovedAddresses(util::RecipientList& recipients, tables::TableDataset& removedAddresses);

// "3 addresses out of 5 chosen by you were found in the deleted addresses
// list. The messages will not be sent to these addresses."
std::string removedAddressesMessage(int removed, int selected);

}  // namespace norvale::delivery
