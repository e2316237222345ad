#include "mailing/mailing_lock.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvale::mailing {
namespace {

[[noreturn]] void fail(const std::filesystem::path& path) {
    throw std::runtime_error("Cannot lock the project for its mailing, " + path.string() + ": " +
                             std::strerror(errno));
}

// The process number the holder wrote, or "?" while it has not yet.
std::string holderOf(int fd) {
    char buffer[32] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    std::string pid = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return "?";
    return pid;
}

}  // namespace

std::filesystem::path lockPath(const std::filesystem::path& projectFile) {
    std::filesystem::path path = projectFile;
    path += "-lock";
    return path;
}

MailingLock::MailingLock(const std::filesystem::path& projectFile) : m_path(lockPath(projectFile)) {
    for (;;) {
        const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) fail(m_path);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error != EWOULDBLOCK) {
                ::close(fd);
                errno = error;
                fail(m_path);
            }
            const std::string holder = holderOf(fd);
            ::close(fd);
            throw MailingBusyError("This project is being sent by another Norvale (process " +
                                   holder + ").");
        }
        // The holder before us removes the file as it lets go: a lock on a
        // file that no longer has the name locks nothing anyone else sees.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(m_path.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
            const std::string pid = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
                const int error = errno;
                ::unlink(m_path.c_str());
                ::close(fd);
                errno = error;
                fail(m_path);
            }
            m_fd = fd;
            return;
        }
        ::close(fd);
    }
}

MailingLock::MailingLock(MailingLock&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(other.m_fd) {
    other.m_fd = -1;
}

MailingLock::~MailingLock() {
    if (m_fd < 0) return;
    // Removed while still held, so that no one locks the old file after us.
    ::unlink(m_path.c_str());
    ::close(m_fd);
}

}  // namespace norvale::mailing
