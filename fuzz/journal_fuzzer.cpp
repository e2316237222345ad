// A mailing journal damaged in any way: a replay or nothing, never a
// crash, and never a mark for a recipient the journal does not list.

#include "mailing/mailing_journal.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto replay = norvale::mailing::parseJournal(text);
    if (replay && replay->marks.size() != replay->recipients.size()) std::abort();
    return 0;
}
