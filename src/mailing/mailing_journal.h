// The journal of a mailing under way: a file beside the project
// ("release.nvp" has "release.nvp-journal") that holds the mailing's
// recipients and, appended as they come, the outcomes. A mailing that ends
// normally saves its unsent recipients in the project and deletes the
// journal; one that is killed, or whose project cannot be saved, leaves it,
// and the next open of the project replays it, so that no recipient
// confirmed sent is mailed again and none still unsent is lost.
//
// Each outcome is written to the file as it is recorded (a killed process
// loses none) and forced to the disk in batches, at most about a second
// behind. The journal is made whole under a temporary name and renamed into
// place, so a journal that exists always lists every recipient. Room for
// the outcomes is reserved on the disk ahead of them, so that a disk that
// fills up meanwhile does not fail an append; when no more room can be
// reserved, shortOfSpace() says so while what is reserved still takes the
// outcomes of the conversations under way.
//
// Plain C++ over POSIX files; one owner, not thread-safe. Errors throw
// JournalError naming the file and what failed.
#pragma once

#include "util/recipient_list.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::mailing {

class JournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the journal says of one recipient.
enum class JournalMark : char {
    None = 0,
    Sent = 'S',
    Deferred = 'D',
    Failed = 'F',
    Unconfirmed = 'U',  // the final dot got no answer: perhaps delivered
};

// The journal beside `projectFile`.
std::filesystem::path journalPath(const std::filesystem::path& projectFile);

class MailingJournal {
public:
    // Writes the recipients to a new journal at `path`, replacing any there,
    // reserves room for their outcomes and makes it durable before
    // returning. Throws JournalError, also when the disk has no room for
    // the reservation.
    MailingJournal(std::filesystem::path path, const util::RecipientList& recipients);
    ~MailingJournal();
    MailingJournal(const MailingJournal&) = delete;
    MailingJournal& operator=(const MailingJournal&) = delete;

    // Appends the outcome of recipient `index`, with the server's reply for
    // any but a sent one (its first kMaxReply bytes). On the disk within
    // about a second.
    void append(int index, JournalMark mark, std::string_view reply = {});
    // No more room could be reserved: only the outcomes of what is under
    // way should be appended now.
    bool shortOfSpace() const { return m_shortOfSpace; }
    // Forces what was appended to the disk, if anything is behind.
    void sync();
    // Closes and deletes the journal: the mailing's outcome is kept elsewhere.
    void remove();

    const std::filesystem::path& path() const { return m_path; }

    static constexpr std::size_t kMaxReply = 512;

private:
    void write(const std::string& record);
    // Keeps the reserved room ahead of the end of the file.
    void reserveAhead();

    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_behind = false;
    bool m_shortOfSpace = false;
    std::uint64_t m_size = 0;      // bytes in the file
    std::uint64_t m_reserved = 0;  // bytes of the disk reserved for it
    std::chrono::steady_clock::time_point m_lastSync;
};

struct JournalReplay {
    util::RecipientList recipients;
    std::vector<JournalMark> marks;  // the last mark of each recipient

    // The recipients neither sent, refused for good nor unconfirmed, in
    // list order.
    util::RecipientList unsent() const;
    // Those whose final dot got no answer.
    util::RecipientList unconfirmed() const;
};

// Reads the journal at `path`. Nullopt when there is none, or when it does
// not list a whole mailing (then nothing of it was sent). A line that was
// not written whole, or fails its check, ends the journal there. Throws
// JournalError when the file exists but cannot be read.
std::optional<JournalReplay> readJournal(const std::filesystem::path& path);
// The same for a journal's bytes. Time and memory stay within a small
// multiple of the text's size, whatever it holds.
std::optional<JournalReplay> parseJournal(std::string_view text);

}  // namespace norvale::mailing
