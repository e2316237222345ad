// The record file: record r at bytes r * L to r * L + L - 1, no header.
// A free record has 255 in byte 0 and the int32 number of the next free
// record in bytes 4 to 7.
//
// Every failure throws RecordFileError "I/O error on mtd file", followed by
// the record number, "/" and the file's size in records where one record is
// concerned.
#pragma once

#include "tables/block_file.h"

#include <cstdint>
#include <filesystem>

namespace norvale::tables {

inline constexpr unsigned char kFreeRecordMark = 255;

class RecordFile {
public:
    // Opens an existing record file. A partial record at the end (left by an
    // interrupted growth) is cut off when the file is writable and ignored
    // otherwise.
    bool open(const std::filesystem::path& path, int recordLength, bool readOnly);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    int recordLength() const { return m_length; }
    std::int32_t recordCount() const { return m_count; }

    // Reads a live record; a free one is an error.
    void read(std::int32_t record, unsigned char* buffer) const;
    // Reads any record, free or live.
    void readAny(std::int32_t record, unsigned char* buffer) const;
    void write(std::int32_t record, const unsigned char* buffer);
    void writeFree(std::int32_t record, std::int32_t nextFree);

    // Appends `count` free records chained in order, the last ending the
    // chain; returns the number of the first. The kept record count must
    // match the file's real size.
    std::int32_t grow(int count);
    void truncate(std::int32_t records);
    bool countMatchesFile() const;
    bool sync() { return m_file.sync(); }

    [[noreturn]] void fail(std::int32_t record) const;
    [[noreturn]] static void fail();

private:
    BlockFile m_file;
    int m_length = 0;
    std::int32_t m_count = 0;
};

}  // namespace norvale::tables
