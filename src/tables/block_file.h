// A file read and written at explicit offsets (POSIX pread/pwrite). Owns its
// descriptor; not copyable. Reports failures as return values; the table
// layers turn them into their own errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace norvale::tables {

class BlockFile {
public:
    enum class Mode { ReadOnly, ReadWrite };

    BlockFile() = default;
    ~BlockFile();
    BlockFile(const BlockFile&) = delete;
    BlockFile& operator=(const BlockFile&) = delete;

    // Opens an existing file; `create` makes it when missing (read-write).
    bool open(const std::filesystem::path& path, Mode mode, bool create = false);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    bool readOnly() const { return m_mode == Mode::ReadOnly; }
    const std::filesystem::path& path() const { return m_path; }

    // Reads up to `size` bytes at `offset`; returns the number read.
    std::size_t read(std::int64_t offset, void* data, std::size_t size) const;
    bool readExact(std::int64_t offset, void* data, std::size_t size) const {
        return read(offset, data, size) == size;
    }
    bool write(std::int64_t offset, const void* data, std::size_t size);
    std::int64_t size() const;  // -1 on failure
    bool truncate(std::int64_t size);
    // Waits until what was written is on the disk.
    bool sync();

    // Maps `bytes` of the file at a time and answers later reads that run on
    // in order from that window, so no read copies through the kernel;
    // writes through this object show in it at once. For files that only
    // this process writes, or shortens, while it has them open (0 switches
    // it off).
    void setReadAhead(std::size_t bytes);

    // Takes the writer's lock of this file: one holder at a time, between
    // processes and between two opens in one process. Readers take none.
    bool lockForWriting();

    // The last error of a failed call, as text.
    std::string lastError() const;

private:
    std::size_t readAhead(std::int64_t offset, void* data, std::size_t size) const;
    std::size_t readDirect(std::int64_t offset, void* data, std::size_t size) const;
    void unmapWindow() const;

    int m_fd = -1;
    mutable const unsigned char* m_window = nullptr;  // mapped bytes from m_aheadStart
    mutable std::size_t m_windowLength = 0;
    mutable std::int64_t m_aheadStart = 0;
    std::size_t m_aheadCapacity = 0;
    mutable std::int64_t m_lastReadEnd = -1;
    Mode m_mode = Mode::ReadOnly;
    std::filesystem::path m_path;
    mutable int m_errno = 0;
};

}  // namespace norvale::tables
