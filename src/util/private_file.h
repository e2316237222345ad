// Files that hold a password or contact data (settings, projects, mailing
// journals, the sending log, exports) belong to the user alone: they are
// made with mode 0600 whatever the process's umask, and an older file
// found readable by others is tightened when it is written again.
#pragma once

#include <filesystem>

namespace norvale::util {

inline constexpr unsigned kPrivateFileMode = 0600;

// open(2) of `path` with `flags` | O_CREAT | O_CLOEXEC, the file then set
// to mode 0600 (a umask can only take bits away, never give the mode
// wanted); a device or pipe keeps its mode. Returns the descriptor, or -1
// with errno set.
int openPrivateFile(const std::filesystem::path& path, int flags);

// Sets mode 0600 on an existing file. False, with errno set, when it cannot.
bool makeFilePrivate(const std::filesystem::path& path);

}  // namespace norvale::util
