// A set of named byte streams kept in memory and stored as one file: the
// format of project files and of enciphered texts.
//
// The container owns every stored stream; streamByName() lends one out.
// Names are 8-bit texts compared without regard to letter case; the
// directory is kept sorted in that order. Typed entries (strings, Booleans,
// numbers) are ordinary streams with a fixed encoding.
//
// Not thread-safe: one caller at a time per container. The codecs it uses
// keep per-thread state, so containers on different threads do not meet.
#pragma once

#include "container/memory_stream.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::container {

// The order of entry names: letter case is ignored; punctuation sorts before
// digits and digits before letters; accented letters follow their base
// letter. Returns <0, 0 or >0.
int compareEntryNames(std::string_view a, std::string_view b);

class StreamContainer {
public:
    StreamContainer();
    ~StreamContainer();
    StreamContainer(const StreamContainer&) = delete;
    StreamContainer& operator=(const StreamContainer&) = delete;

    // Compress the directory image when saving (default true).
    bool compressed() const { return m_compressed; }
    void setCompressed(bool on) { m_compressed = on; }
    // Encipher when saving, if the key is not empty (default false).
    bool encrypted() const { return m_encrypted; }
    void setEncrypted(bool on) { m_encrypted = on; }
    const std::string& key() const { return m_key; }
    void setKey(std::string key) { m_key = std::move(key); }

    // Asked for the key when an enciphered container is read.
    std::function<std::string()> onAskForKey;
    // Called just before a CorruptFileError is thrown.
    std::function<void()> onCorrupt;

    // The decimal separator of writeFloat; by default the one of the C
    // library's current locale.
    char decimalSeparator() const { return m_decimalSeparator; }
    void setDecimalSeparator(char separator) { m_decimalSeparator = separator; }

    // Replaces the directory with the container stored in `bytes`. Throws
    // CorruptFileError ("File is corrupt.") for damaged or wrongly keyed data,
    // leaving the directory and properties unchanged, and StreamReadError when
    // the directory runs past the end of the data, leaving the entries read
    // before the damage. On success compressed(), encrypted() and key()
    // describe the data read. Compressed data that claims more than
    // kMaxDecompressionRatio bytes per byte, or whose first 8 bytes out are
    // not the mark, counts as damaged, so a file costs at most a few times
    // that bound in memory.
    void loadFromBytes(std::string_view bytes);
    // As loadFromBytes; throws FileError when the file cannot be read.
    void loadFromFile(const std::filesystem::path& path);

    std::string saveToBytes() const;
    // Writes a new file beside the old one and renames it over the old one,
    // so a failed save leaves the previous file intact. Throws FileError.
    void saveToFile(const std::filesystem::path& path) const;

    void clear();
    std::size_t count() const { return m_entries.size(); }
    bool contains(std::string_view name) const;
    // Entry names in directory order.
    std::vector<std::string> names() const;

    // Stores a copy of `source`'s whole content. Ignored for an empty name; a
    // name already present keeps its content.
    void addStream(std::string_view name, const MemoryStream& source);
    void addEmptyStream(std::string_view name);
    // Appends the entry's content to `destination` at its position (nothing
    // when absent), then sets the destination's position to 0.
    void copyStreamTo(std::string_view name, MemoryStream& destination) const;
    // The stored stream itself. Throws std::out_of_range when absent.
    MemoryStream& streamByName(std::string_view name);

    // Typed entries. Readers return "", false or 0 for an absent name and
    // never add it; writers add it and replace its content.
    std::string readString(std::string_view name) const;
    void writeString(std::string_view name, std::string_view value);
    // Stored as a signed 32-bit -1 for true and 0 for false.
    bool readBoolean(std::string_view name) const;
    void writeBoolean(std::string_view name, bool value);
    // Stored as decimal text with up to 15 significant digits. Reading takes
    // "." and "," alike as the decimal separator; other text throws
    // ConversionError.
    double readFloat(std::string_view name) const;
    void writeFloat(std::string_view name, double value);

private:
    struct Entry {
        std::string name;
        std::unique_ptr<MemoryStream> stream;
    };

    const Entry* find(std::string_view name) const;
    // Inserts in name order unless present; returns the entry of that name.
    Entry& insert(std::string_view name, std::unique_ptr<MemoryStream> stream);
    MemoryStream& streamForWriting(std::string_view name);
    [[noreturn]] void fail() const;
    void parseImage(std::string_view image);

    std::vector<Entry> m_entries;
    bool m_compressed = true;
    bool m_encrypted = false;
    std::string m_key;
    char m_decimalSeparator = '.';
};

// Parses such text with "." or "," as separator; throws ConversionError.
double parseFloat(std::string_view text);

}  // namespace norvale::container
