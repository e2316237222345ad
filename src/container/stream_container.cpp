// Stored layout (all integers little-endian):
//
//   offset  size  field
//   0       1     "&" when the payload is compressed, else " "
//   1       1     "*" when the payload is enciphered, else " "
//   2       ...   payload: the directory image, compressed first, then enciphered
//
// Directory image:
//
//   0       8     mark 01 02 03 04 05 06 07 08
//   8       4     entry count (signed)
//   12      ...   per entry: u16 name length, name bytes, i32 data size, data
//
// On reading, a flag counts only when it is exactly "&" or "*".

#include "container/stream_container.h"

#include <fcntl.h>
#include <unistd.h>

#include "container/buffer_cipher.h"
#include "container/compression.h"
#include "container/errors.h"
#include "util/bytes.h"
#include "util/number_text.h"
#include "util/private_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>

namespace norvale::container {
namespace {

// Every directory image starts with these eight bytes; loading checks for them after deciphering
// and decompressing, and that check is what refuses damaged data.
constexpr std::string_view kStreamMark{"\x01\x02\x03\x04\x05\x06\x07\x08", 8};
constexpr char kCompressedFlag = '&';
constexpr char kEncipheredFlag = '*';
constexpr char kFlagNotSet = ' ';
// Two flag bytes plus the eight-byte mark, 2 + 8 = 10: the smallest input that can hold an
// uncompressed image's mark.
constexpr std::size_t kMinimumSize = 10;

bool startsWithMark(std::string_view data) {
    return data.substr(0, kStreamMark.size()) == kStreamMark;
}

// Sort weights of Windows-1252 bytes for entry names: case folded, then
// controls < punctuation and symbols < digits < letters, each accented
// letter right after its base letter.
class NameCollation {
public:
    // Gives weights in rising order: controls, then unfolded non-letters and non-digits, then
    // digits, then each letter a to z followed by its accented forms. Every byte then takes the
    // weight of its folded form. Example: 0xC0 folds to 0xE0, whose base is 'a', so 0xC0 sorts
    // right after 'a' and equal to 0xE0.
    NameCollation() {
        // Base letter of each accented Windows-1252 letter, lower case.
        std::array<unsigned char, 256> base{};
        auto setBase = [&](std::string_view letters, char b) {
            for (unsigned char c : letters)
                base[c] = static_cast<unsigned char>(b);
        };
        setBase("\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xC0\xC1\xC2\xC3\xC4\xC5\xC6", 'a');
        setBase("\xE7\xC7", 'c');
        setBase("\xF0\xD0", 'd');
        setBase("\xE8\xE9\xEA\xEB\xC8\xC9\xCA\xCB", 'e');
        setBase("\xEC\xED\xEE\xEF\xCC\xCD\xCE\xCF", 'i');
        setBase("\xF1\xD1", 'n');
        setBase("\xF2\xF3\xF4\xF5\xF6\xF8\x9C\xD2\xD3\xD4\xD5\xD6\xD8\x8C", 'o');
        setBase("\x9A\xDF\x8A", 's');
        setBase("\xFE\xDE", 't');
        setBase("\xF9\xFA\xFB\xFC\xD9\xDA\xDB\xDC", 'u');
        setBase("\xFD\xFF\xDD\x9F", 'y');
        setBase("\x9E\x8E", 'z');

        std::array<unsigned char, 256> folded{};
        for (int c = 0; c < 256; ++c)
            folded[c] = static_cast<unsigned char>(c);
        for (int c = 'A'; c <= 'Z'; ++c)
            folded[c] = static_cast<unsigned char>(c + 32);
        for (int c = 0xC0; c <= 0xDE; ++c)
            if (c != 0xD7) folded[c] = static_cast<unsigned char>(c + 32);
        folded[0x8A] = 0x9A;
        folded[0x8C] = 0x9C;
        folded[0x8E] = 0x9E;
        folded[0x9F] = 0xFF;

        std::uint16_t w = 0;
        std::array<bool, 256> done{};
        // 0x7F is met by both the control loop and the symbol loop; done keeps its first, lower
        // weight, and w stays within 256.
        auto assign = [&](int c) {
            if (done[c]) return;
            done[c] = true;
            m_weight[c] = ++w;
        };
        for (int c = 0; c < 256; ++c)
            if (c < 0x20 || c == 0x7F) assign(c);
        auto isLetter = [&](int c) { return (c >= 'a' && c <= 'z') || base[c] != 0; };
        for (int c = 0x20; c < 256; ++c) {
            const int f = folded[c];
            if (f == c && !isLetter(c) && !(c >= '0' && c <= '9')) assign(c);
        }
        for (int c = '0'; c <= '9'; ++c)
            assign(c);
        for (int letter = 'a'; letter <= 'z'; ++letter) {
            assign(letter);
            for (int c = 0x80; c < 256; ++c)
                if (folded[c] == c && base[c] == letter) assign(c);
        }
        // The loop order does not matter here, because every target of folded folds to itself and
        // already holds its final weight.
        for (int c = 0; c < 256; ++c)
            m_weight[c] = m_weight[folded[c]];
    }

    std::uint16_t weight(unsigned char c) const { return m_weight[c]; }

private:
    std::array<std::uint16_t, 256> m_weight{};
};

// Built once, on first use; the language runs that construction only once, even with concurrent
// first callers.
const NameCollation& collation() {
    static const NameCollation instance;
    return instance;
}

char currentLocaleDecimalSeparator() {
    const std::lconv* conv = std::localeconv();
    // Falls back to '.' when the locale gives no separator or an empty one.
    return conv && conv->decimal_point && conv->decimal_point[0] ? conv->decimal_point[0] : '.';
}

std::string systemReason() {
    return std::strerror(errno);
}

}  // namespace

// Compares weights byte by byte, and a shorter common prefix sorts first. Example: "Abc" against
// "abd": A and a weigh the same, as do b and b, and c is below d, so the result is -1. "ab"
// against "AB1" gives -1 by length.
int compareEntryNames(std::string_view a, std::string_view b) {
    const NameCollation& c = collation();
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int wa = c.weight(static_cast<unsigned char>(a[i]));
        const int wb = c.weight(static_cast<unsigned char>(b[i]));
        if (wa != wb) return wa < wb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

StreamContainer::StreamContainer() : m_decimalSeparator(currentLocaleDecimalSeparator()) {}

StreamContainer::~StreamContainer() = default;

// onCorrupt runs before the throw, so a handler sees the failure even if the exception is caught
// far away.
void StreamContainer::fail() const {
    if (onCorrupt) onCorrupt();
    throw CorruptFileError(kFileIsCorrupt);
}

// Works on copies of the key and payload and stores the key and flags only after parseImage
// returns, so a CorruptFileError leaves them as they were. A flag byte other than '&' or '*'
// counts as not set.
void StreamContainer::loadFromBytes(std::string_view bytes) {
    std::string workingKey = m_key;
    if (bytes.size() < kMinimumSize) fail();
    const char compressionFlag = bytes[0];
    const char cipherFlag = bytes[1];
    // A copy, because deciphering changes the buffer in place.
    std::string payload(bytes.substr(2));

    if (cipherFlag == kEncipheredFlag) {
        // Without a handler, the key already set is used.
        if (onAskForKey) workingKey = onAskForKey();
        try {
            decipherBuffer(payload, workingKey);
        } catch (const std::exception&) {
            // Anything deciphering throws as a std::exception is reported through fail().
            fail();
        }
    }

    std::string image;
    if (compressionFlag == kCompressedFlag) {
        try {
            // Passing the mark lets the decompressor refuse bad data before building large output.
            // Allocation and length errors from oversized output also count as damage; other
            // exceptions pass through.
            image = decompressBuffer(payload, kStreamMark);
        } catch (const CorruptFileError&) {
            fail();
        } catch (const std::bad_alloc&) {
            fail();
        } catch (const std::length_error&) {
            fail();
        }
    } else {
        if (!startsWithMark(payload)) fail();
        image = std::move(payload);
    }
    // Also catches a decompressed image shorter than the mark, which never reaches the length at
    // which the decompressor compares.
    if (!startsWithMark(image)) fail();

    // A StreamReadError from here leaves the partly read entries but not the new key or flags.
    parseImage(image);
    m_key = std::move(workingKey);
    m_compressed = compressionFlag == kCompressedFlag;
    m_encrypted = cipherFlag == kEncipheredFlag;
}

void StreamContainer::parseImage(std::string_view image) {
    // Old entries go first. A negative entry count reads as zero entries, because the loop does
    // not run.
    clear();
    util::ByteReader in(image.substr(kStreamMark.size()));
    std::int32_t entryCount = 0;
    if (!in.readI32LE(entryCount)) throw StreamReadError();

    // Entries are gathered and sorted, not inserted in place one by one,
    // which costs time growing with the square of the count when they come
    // in reverse order. A name already present keeps its first stream; the
    // list is sorted and rid of repeated names whenever it has doubled, so
    // a directory of one name repeated costs next to no memory.
    struct Found {
        // Views into image; they are copied into owned strings before parseImage returns.
        std::string_view name;
        std::string_view data;
    };
    std::vector<Found> found;
    // Example: at 1024 entries the list is compacted. If 1024 distinct names remain, the next
    // compaction comes at 2048; if they shrink to 10, it stays at 1024.
    std::size_t compactAt = 1024;
    const auto compact = [&found] {
        // Finds the first pair that is not strictly rising; if there is none, the list is already
        // sorted and free of repeats.
        const auto firstOutOfOrder = std::adjacent_find(
            found.begin(), found.end(),
            [](const Found& a, const Found& b) { return compareEntryNames(a.name, b.name) >= 0; });
        if (firstOutOfOrder == found.end()) return;  // as saveToBytes writes them
        // stable_sort keeps repeats in file order, and unique keeps the first of each run, so a
        // repeated name keeps the stream from its first appearance.
        std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            return compareEntryNames(a.name, b.name) < 0;
        });
        found.erase(std::unique(found.begin(), found.end(),
                                [](const Found& a, const Found& b) {
                                    return compareEntryNames(a.name, b.name) == 0;
                                }),
                    found.end());
    };
    bool complete = true;
    for (std::int32_t i = 0; i < entryCount; ++i) {
        std::uint16_t nameLength = 0;
        std::int32_t size = 0;
        Found f;
        // A short name, a short data field or a negative size ends the reading; the entries
        // gathered so far are still stored.
        if (!in.readU16LE(nameLength) || !in.readBytes(nameLength, f.name) || !in.readI32LE(size) ||
            size < 0 || !in.readBytes(static_cast<std::size_t>(size), f.data)) {
            complete = false;
            break;
        }
        found.push_back(f);
        if (found.size() >= compactAt) {
            compact();
            compactAt = std::max(compactAt, 2 * found.size());
        }
    }
    // find and insert use binary search, so m_entries must end up sorted and without repeated
    // names.
    compact();
    m_entries.reserve(found.size());
    for (const Found& f : found)
        m_entries.push_back(
            Entry{std::string(f.name), std::make_unique<MemoryStream>(std::string(f.data))});
    // Thrown only after the good entries are stored.
    if (!complete) throw StreamReadError();
}

void StreamContainer::loadFromFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw FileError("Cannot open file \"" + path.string() + "\": " + systemReason());
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // bad() marks a read error; reaching the end of the file is not one.
    if (file.bad())
        throw FileError("Cannot read file \"" + path.string() + "\": " + systemReason());
    loadFromBytes(bytes);
}

// Entries are written in sorted directory order, so reloading finds no out-of-order pair and skips
// sorting.
std::string StreamContainer::saveToBytes() const {
    std::string image(kStreamMark);
    util::appendI32LE(image, static_cast<std::int32_t>(m_entries.size()));
    for (const Entry& e : m_entries) {
        util::appendU16LE(image, static_cast<std::uint16_t>(e.name.size()));
        image += e.name;
        util::appendI32LE(image, static_cast<std::int32_t>(e.stream->size()));
        image += e.stream->bytes();
    }

    // The cipher flag records what was really done: with encryption on but an empty key, the
    // payload is saved plain, with a space as its flag.
    const bool encipher = m_encrypted && !m_key.empty();
    // Compressing comes first and enciphering second; loadFromBytes undoes them in reverse order.
    std::string payload = m_compressed ? compressBuffer(image) : std::move(image);
    if (encipher) encipherBuffer(payload, m_key);

    std::string out;
    out.reserve(payload.size() + 2);
    out += m_compressed ? kCompressedFlag : kFlagNotSet;
    out += encipher ? kEncipheredFlag : kFlagNotSet;
    out += payload;
    return out;
}

void StreamContainer::saveToFile(const std::filesystem::path& path) const {
    const std::string bytes = saveToBytes();
    std::filesystem::path temporary = path;
    temporary += ".saving";
    // Takes errno's text before close and remove can change errno, deletes the partial temporary
    // file, and throws, so it never returns.
    const auto failWrite = [&](const std::string& what, int fd) {
        const std::string reason = systemReason();
        if (fd >= 0) ::close(fd);
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw FileError(what + " \"" + path.string() + "\": " + reason);
    };
    // A project holds the sender's contact data and the recipients: the
    // user's alone.
    const int fd = util::openPrivateFile(temporary, O_WRONLY | O_TRUNC);
    if (fd < 0) throw FileError("Cannot create file \"" + path.string() + "\": " + systemReason());
    // write may take fewer bytes than asked, so the loop continues from done. EINTR retries, and a
    // return of 0 counts as failure rather than looping forever.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failWrite("Cannot write file", fd);
        done += static_cast<std::size_t>(n);
    }
    // The new content is on the disk before it takes the old file's name,
    // so a crash leaves one whole file or the other.
    if (::fsync(fd) != 0) failWrite("Cannot write file", fd);
    // Passes -1 so that failWrite does not close the descriptor a second time.
    if (::close(fd) != 0) failWrite("Cannot write file", -1);
    std::error_code ec;
    // std::filesystem::rename replaces an existing file of that name, so the old file is swapped
    // for the new one in one step.
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw FileError("Cannot create file \"" + path.string() + "\": " + ec.message());
    }
    // And the rename itself is made to last.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // Neither this open nor the fsync is checked; by this point the file already has its name.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void StreamContainer::clear() {
    m_entries.clear();
}

// Binary search over the sorted entries. The returned pointer points into m_entries and may move
// on the next insertion.
const StreamContainer::Entry* StreamContainer::find(std::string_view name) const {
    auto it = std::lower_bound(
        m_entries.begin(), m_entries.end(), name,
        [](const Entry& e, std::string_view n) { return compareEntryNames(e.name, n) < 0; });
    if (it == m_entries.end() || compareEntryNames(it->name, name) != 0) return nullptr;
    return &*it;
}

// When the name is already present, the given stream is discarded and the existing entry is
// returned. Otherwise the new entry goes in at the lower bound, which keeps the order.
StreamContainer::Entry& StreamContainer::insert(std::string_view name,
                                                std::unique_ptr<MemoryStream> stream) {
    auto it = std::lower_bound(
        m_entries.begin(), m_entries.end(), name,
        [](const Entry& e, std::string_view n) { return compareEntryNames(e.name, n) < 0; });
    if (it != m_entries.end() && compareEntryNames(it->name, name) == 0) return *it;
    return *m_entries.insert(it, Entry{std::string(name), std::move(stream)});
}

bool StreamContainer::contains(std::string_view name) const {
    return find(name) != nullptr;
}

std::vector<std::string> StreamContainer::names() const {
    std::vector<std::string> result;
    result.reserve(m_entries.size());
    for (const Entry& e : m_entries)
        result.push_back(e.name);
    return result;
}

// Copies the whole content whatever source's position is; the new stream starts at position 0.
void StreamContainer::addStream(std::string_view name, const MemoryStream& source) {
    if (name.empty()) return;
    if (find(name)) return;
    insert(name, std::make_unique<MemoryStream>(source.bytes()));
}

void StreamContainer::addEmptyStream(std::string_view name) {
    if (name.empty()) return;
    if (find(name)) return;
    insert(name, std::make_unique<MemoryStream>());
}

// Writes at destination's current position, overwriting or extending it. An empty name returns
// before the position is reset; an absent name still resets it to 0.
void StreamContainer::copyStreamTo(std::string_view name, MemoryStream& destination) const {
    if (name.empty()) return;
    if (const Entry* e = find(name)) destination.write(e->stream->bytes());
    destination.setPosition(0);
}

// Never adds the name; the message names index -1.
MemoryStream& StreamContainer::streamByName(std::string_view name) {
    const Entry* e = find(name);
    if (!e) throw std::out_of_range("List index out of bounds (-1)");
    return *e->stream;
}

MemoryStream& StreamContainer::streamForWriting(std::string_view name) {
    const Entry* e = find(name);
    MemoryStream& stream = e ? *e->stream : *insert(name, std::make_unique<MemoryStream>()).stream;
    // Clearing also sets the position to 0, so each writer replaces the content instead of
    // appending to it.
    stream.clear();
    return stream;
}

std::string StreamContainer::readString(std::string_view name) const {
    const Entry* e = find(name);
    return e ? e->stream->bytes() : std::string();
}

void StreamContainer::writeString(std::string_view name, std::string_view value) {
    streamForWriting(name).write(value);
}

// Only exactly -1 in the first four bytes is true. Example: a stored 1, or a stream of three
// bytes, reads as false.
bool StreamContainer::readBoolean(std::string_view name) const {
    const Entry* e = find(name);
    if (!e || e->stream->size() < 4) return false;
    return util::getI32LE(reinterpret_cast<const unsigned char*>(e->stream->bytes().data())) == -1;
}

void StreamContainer::writeBoolean(std::string_view name, bool value) {
    std::string bytes;
    util::appendI32LE(bytes, value ? -1 : 0);
    streamForWriting(name).write(bytes);
}

// An absent name gives 0.0, but a present entry that is empty or holds no number throws
// ConversionError.
double StreamContainer::readFloat(std::string_view name) const {
    const Entry* e = find(name);
    return e ? parseFloat(e->stream->bytes()) : 0.0;
}

void StreamContainer::writeFloat(std::string_view name, double value) {
    // readFloat accepts '.' and ',' as separators.
    writeString(name, util::formatFloatGeneral(value, m_decimalSeparator));
}

// Trims spaces only, then rebuilds the number in the form from_chars takes, which ignores the
// locale. Example: " -1,5E3 " becomes "-1.5e3", which is -1500.
double parseFloat(std::string_view text) {
    auto invalid = [&]() -> ConversionError {
        return ConversionError("'" + std::string(text) + "' is not a valid floating point value");
    };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] == ' ')
        ++begin;
    while (end > begin && text[end - 1] == ' ')
        --end;

    // sign, digits, optional separator and digits, optional exponent
    std::string normal;
    std::size_t i = begin;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        // A leading '+' is dropped, because from_chars does not accept one before the mantissa.
        if (text[i] == '-') normal += '-';
        ++i;
    }
    int mantissaDigits = 0;
    while (i < end && text[i] >= '0' && text[i] <= '9') {
        normal += text[i++];
        ++mantissaDigits;
    }
    if (i < end && (text[i] == '.' || text[i] == ',')) {
        normal += '.';
        ++i;
        while (i < end && text[i] >= '0' && text[i] <= '9') {
            normal += text[i++];
            ++mantissaDigits;
        }
    }
    // ".5" and "5." pass, but "." or an empty text has no mantissa digit and is refused.
    if (mantissaDigits == 0) throw invalid();
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-')) normal += text[i++];
        int exponentDigits = 0;
        while (i < end && text[i] >= '0' && text[i] <= '9') {
            normal += text[i++];
            ++exponentDigits;
        }
        // "1e" and "1e+" are refused.
        if (exponentDigits == 0) throw invalid();
    }
    if (i != end) throw invalid();

    double value = 0;
    auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    // Also refuses values out of range, such as "1e999".
    if (ec != std::errc() || ptr != normal.data() + normal.size()) throw invalid();
    return value;
}

}  // namespace norvale::container
