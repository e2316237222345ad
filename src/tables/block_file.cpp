/*
 * Wraps one POSIX descriptor for reads and writes at explicit offsets, with an optional read-ahead
 * window that maps part of the file read-only. open() must succeed before the other calls. close()
 * and the destructor unmap the window before they close the descriptor. read() sends small reads
 * that continue the last read, or that fall inside the window, to readAhead(), and sends the rest
 * to readDirect(). Each failing call leaves its errno in m_errno for lastError().
 */
#include "tables/block_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <algorithm>
#include <cstring>

namespace norvale::tables {

BlockFile::~BlockFile() {
    close();
}

bool BlockFile::open(const std::filesystem::path& path, Mode mode, bool create) {
    // Reopening drops any earlier descriptor and window first; a failed open leaves the descriptor
    // at -1 but keeps m_mode and m_path as they were.
    close();
    int flags = (mode == Mode::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    // The file is created only in ReadWrite mode, and the 0644 permissions apply only to a newly
    // created file.
    if (create && mode == Mode::ReadWrite) flags |= O_CREAT;
    m_fd = ::open(path.c_str(), flags, 0644);
    if (m_fd < 0) {
        m_errno = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // When fstat succeeded but the file is not a regular one, errno may hold no error, so
        // EISDIR is reported in that case.
        m_errno = errno ? errno : EISDIR;
        close();
        return false;
    }
    m_mode = mode;
    m_path = path;
    return true;
}

void BlockFile::close() {
    unmapWindow();
    if (m_fd >= 0) ::close(m_fd);  // also releases the writer's lock
    m_fd = -1;
}

void BlockFile::setReadAhead(std::size_t bytes) {
    // A window mapped for the old capacity is dropped, so the next qualifying read maps one of the
    // new size; a capacity of 0 keeps read() off the window altogether.
    unmapWindow();
    m_aheadCapacity = bytes;
}

void BlockFile::unmapWindow() const {
    if (m_window) ::munmap(const_cast<unsigned char*>(m_window), m_windowLength);
    m_window = nullptr;
    m_windowLength = 0;
}

std::size_t BlockFile::readAhead(std::int64_t offset, void* data, std::size_t size) const {
    const std::int64_t end = m_aheadStart + static_cast<std::int64_t>(m_windowLength);
    if (!m_window || offset < m_aheadStart || offset + static_cast<std::int64_t>(size) > end) {
        unmapWindow();
        // The window starts on a page and never reaches past the end of
        // the file, so every byte of it can be read.
        const std::int64_t fileSize = this->size();
        const std::int64_t page = ::sysconf(_SC_PAGESIZE);
        // mmap needs a page-aligned offset. Example with 4096-byte pages: offset 10000, size 100,
        // capacity 65536 and a 20000-byte file give start 8192, wanted max(65536, 1908) = 65536
        // and length min(65536, 11808) = 11808.
        const std::int64_t start = offset - offset % page;
        if (fileSize <= offset) return 0;
        const std::int64_t wanted = std::max<std::int64_t>(
            static_cast<std::int64_t>(m_aheadCapacity), offset - start + static_cast<std::int64_t>(size));
        const auto length = static_cast<std::size_t>(std::min(wanted, fileSize - start));
        void* window = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, m_fd, start);
        // A failed mapping leaves no window, and the bytes come through pread instead.
        if (window == MAP_FAILED) return readDirect(offset, data, size);
        m_window = static_cast<const unsigned char*>(window);
        m_windowLength = length;
        m_aheadStart = start;
    }
    const std::int64_t available = m_aheadStart + static_cast<std::int64_t>(m_windowLength) - offset;
    const std::size_t n = std::min<std::size_t>(size, static_cast<std::size_t>(std::max<std::int64_t>(0, available)));
    std::memcpy(data, m_window + (offset - m_aheadStart), n);
    return n;
}

std::size_t BlockFile::read(std::int64_t offset, void* data, std::size_t size) const {
    // Example: a 64 KiB capacity sends reads of up to 16 KiB here. m_lastReadEnd starts at -1, so
    // the first read goes direct; a following read at its end then maps the window.
    if (m_aheadCapacity > 0 && size <= m_aheadCapacity / 4) {
        // Only reads that go on where the last one ended fill the buffer:
        // scattered reads would each drag a whole buffer in.
        const bool inBuffer = m_window && offset >= m_aheadStart &&
                              offset + static_cast<std::int64_t>(size) <=
                                  m_aheadStart + static_cast<std::int64_t>(m_windowLength);
        const bool sequential = offset == m_lastReadEnd;
        m_lastReadEnd = offset + static_cast<std::int64_t>(size);
        if (inBuffer || sequential) return readAhead(offset, data, size);
    }
    return readDirect(offset, data, size);
}

std::size_t BlockFile::readDirect(std::int64_t offset, void* data, std::size_t size) const {
    auto* out = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(m_fd, out + done, size - done, offset + static_cast<std::int64_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // Zero means end of file: m_errno becomes 0 and the count read so far is returned, which
        // readExact() sees as a short read.
        if (n <= 0) {
            m_errno = n < 0 ? errno : 0;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool BlockFile::write(std::int64_t offset, const void* data, std::size_t size) {
    if (m_mode == Mode::ReadOnly) {
        m_errno = EBADF;
        return false;
    }
    const auto* in = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pwrite(m_fd, in + done, size - done, offset + static_cast<std::int64_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that moves zero bytes for a nonzero request is reported as EIO.
            m_errno = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // The window shares the file's pages, so it shows what was written.
    return true;
}

std::int64_t BlockFile::size() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        m_errno = errno;
        return -1;
    }
    return st.st_size;
}

bool BlockFile::truncate(std::int64_t size) {
    // A window past the new end would fault when read.
    unmapWindow();
    if (::ftruncate(m_fd, size) != 0) {
        m_errno = errno;
        return false;
    }
    return true;
}

bool BlockFile::sync() {
    if (m_mode == Mode::ReadOnly) return true;
    // fdatasync flushes the data, and the metadata needed to read it back, before returning.
    if (::fdatasync(m_fd) != 0) {
        m_errno = errno;
        return false;
    }
    return true;
}

bool BlockFile::lockForWriting() {
    // Open-file-description locks belong to this open, not to the process,
    // so a second open in the same process is refused as well.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // Only byte 0 is locked, as a token for the whole file. F_OFD_SETLK fails at once instead of
    // waiting when another open holds the lock, and a write lock needs a descriptor opened for
    // writing.
    lock.l_len = 1;
    if (::fcntl(m_fd, F_OFD_SETLK, &lock) != 0) {
        m_errno = errno;
        return false;
    }
    return true;
}

std::string BlockFile::lastError() const {
    return std::strerror(m_errno);
}

}  // namespace norvale::tables
