// One mailing of a project at a time. Whoever sends a project, or replays
// the journal a mailing left beside it, holds the project's mailing lock:
// an advisory lock (flock) on "<project>-lock", which the kernel releases
// when the process ends, however it ends. The file holds the holder's
// process number, so that the one turned away can say who holds it.
//
// POSIX; the lock belongs to the object (not copyable, movable).
#pragma once

#include <filesystem>
#include <stdexcept>

namespace norvale::mailing {

// Someone else holds the lock: "This project is being sent by another
// Norvale (process N)."
class MailingBusyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::filesystem::path lockPath(const std::filesystem::path& projectFile);

class MailingLock {
public:
    // Takes the lock of `projectFile` without waiting. Throws
    // MailingBusyError when another holds it, std::runtime_error naming the
    // file when it cannot be made.
    explicit MailingLock(const std::filesystem::path& projectFile);
    ~MailingLock();
    MailingLock(MailingLock&& other) noexcept;
    MailingLock& operator=(MailingLock&&) = delete;
    MailingLock(const MailingLock&) = delete;
    MailingLock& operator=(const MailingLock&) = delete;

private:
    std::filesystem::path m_path;
    int m_fd = -1;
};

}  // namespace norvale::mailing
