/*
 * Opens files and sets their mode to owner-only after the open, because the umask applies only
 * when a file is created.
 */
#include "util/private_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvale::util {

int openPrivateFile(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0) return -1;
    // Only a regular file: a device such as /dev/null keeps its mode.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) return fd;
    if (::fchmod(fd, kPrivateFileMode) != 0) {
        // errno is kept across close, which may overwrite it, so the caller sees why fchmod
        // failed.
        const int reason = errno;
        ::close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

bool makeFilePrivate(const std::filesystem::path& path) {
    return ::chmod(path.c_str(), kPrivateFileMode) == 0;
}

}  // namespace norvale::util
