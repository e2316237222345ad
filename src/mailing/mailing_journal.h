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
// place, so a journal that exists always lists every recipient.
//
// Plain C++ over POSIX files; one owner, not thread-safe. Errors throw
// JournalError naming the file and what failed.
#pragma once

#include "util/recipient_list.h"

#include <chrono>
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
enum class JournalMark : char { None = 0, Sent = 'S', Deferred = 'D', Failed = 'F' };

// The journal beside `projectFile`.
std::filesystem::path journalPath(const std::filesystem::path& projectFile);

class MailingJournal {
public:
    // Writes the recipients to a new journal at `path`, replacing any there,
    // and makes it durable before returning.
    MailingJournal(std::filesystem::path path, const util::RecipientList& recipients);
    ~MailingJournal();
    MailingJournal(const MailingJournal&) = delete;
    MailingJournal& operator=(const MailingJournal&) = delete;

    // Appends the outcome of recipient `index`, with the server's reply for
    // a deferred or failed one. On the disk within about a second.
    void append(int index, JournalMark mark, std::string_view reply = {});
    // Forces what was appended to the disk, if anything is behind.
    void sync();
    // Closes and deletes the journal: the mailing's outcome is kept elsewhere.
    void remove();

    const std::filesystem::path& path() const { return m_path; }

private:
    void write(const std::string& record);

    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_behind = false;
    std::chrono::steady_clock::time_point m_lastSync;
};

struct JournalReplay {
    util::RecipientList recipients;
    std::vector<JournalMark> marks;  // the last mark of each recipient

    // The recipients neither sent nor refused for good, in list order.
    util::RecipientList unsent() const;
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
