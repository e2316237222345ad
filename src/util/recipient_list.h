// Recipient entries: an e-mail address with the tree position of the media
// record it came from. The pending list of an unfinished mailing and the
// lists the senders work through hold such entries.
#pragma once

#include <string>
#include <vector>

namespace norvale::util {

struct RecipientEntry {
    std::string address;  // Windows-1252, as stored
    int treePosition = -1;

    friend bool operator==(const RecipientEntry&, const RecipientEntry&) = default;
};

using RecipientList = std::vector<RecipientEntry>;

}  // namespace norvale::util
