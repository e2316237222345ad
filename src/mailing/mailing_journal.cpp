#include "mailing/mailing_journal.h"

#include "util/private_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>

// The journal is text, one record per line:
//
//   record " " check "\n"
//
// where check is the CRC-32 (IEEE) of the record's bytes as 8 lower-case
// hex digits. Records:
//
//   "norvale-journal 1 " count   the first line: a mailing to `count` recipients
//   "R " tag " " address         the next `count` lines: the recipients in order
//   "S " index                   recipient `index` (from 0) was sent
//   "D " index " " reply         it was deferred, with the server's reply
//   "F " index " " reply         it was refused for good
//   "U " index " " reply         its final dot got no answer (perhaps delivered)
//
// In addresses and replies the bytes up to 0x20, "%" and 0x7F are written
// as "%" and two hex digits, so every record is one line of printable
// text. The last record of a recipient counts.

namespace norvale::mailing {
namespace {

constexpr std::string_view kMagic = "norvale-journal 1 ";
constexpr auto kSyncInterval = std::chrono::milliseconds(1000);
constexpr std::size_t kShortestRecipientLine = 14;  // "R 0  " + check + "\n"
// Reserved at the start for each recipient: a "sent" line, with room to
// spare for replies; more is reserved as the file grows.
constexpr std::uint64_t kReservePerRecipient = 64;
constexpr std::uint64_t kSmallestReserve = 256 * 1024;
// What must stay reserved ahead of the file's end: the outcomes of every
// conversation that can be under way, with their replies.
constexpr std::uint64_t kHeadroom = 64 * 1024;

std::uint32_t crc32(std::string_view bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes)
        crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

constexpr char kHex[] = "0123456789abcdef";

void appendEscaped(std::string& out, std::string_view text) {
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte <= 0x20 || byte == '%' || byte == 0x7F) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += ch;
        }
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// The line a record is written as.
std::string line(std::string_view record) {
    std::string out(record);
    out += ' ';
    const std::uint32_t crc = crc32(record);
    for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(crc >> shift) & 0x0F];
    out += '\n';
    return out;
}

// The record of a line that was written whole and passes its check.
std::optional<std::string_view> record(std::string_view line) {
    if (line.size() < 9 || line[line.size() - 9] != ' ') return std::nullopt;
    const std::string_view body = line.substr(0, line.size() - 9);
    std::uint32_t check = 0;
    const std::string_view digits = line.substr(line.size() - 8);
    for (const char c : digits) {
        const int v = hexValue(c);
        if (v < 0) return std::nullopt;
        check = check << 4 | static_cast<std::uint32_t>(v);
    }
    if (check != crc32(body)) return std::nullopt;
    return body;
}

template <typename T>
std::optional<T> number(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
    throw JournalError(what + " " + path.string() + ": " + std::strerror(errno));
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write the mailing journal", path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reserves the disk blocks for bytes [0, size) of the file without changing
// its size. True when reserved, or when the file system cannot reserve
// (then appends take their chance, as before); false when the disk is full.
bool reserve(int fd, std::uint64_t size) {
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return true;
    return errno != ENOSPC && errno != EDQUOT && errno != EFBIG;
}

void syncDirectory(const std::filesystem::path& file) {
    const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : ".";
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::filesystem::path journalPath(const std::filesystem::path& projectFile) {
    std::filesystem::path path = projectFile;
    path += "-journal";
    return path;
}

MailingJournal::MailingJournal(std::filesystem::path path, const util::RecipientList& recipients)
    : m_path(std::move(path)) {
    std::string text = line(std::string(kMagic) + std::to_string(recipients.size()));
    std::string record;
    for (const util::RecipientEntry& entry : recipients) {
        record.assign("R ");
        record += std::to_string(entry.treePosition);
        record += ' ';
        appendEscaped(record, entry.address);
        text += line(record);
    }
    std::filesystem::path part = m_path;
    part += ".part";
    // It lists the recipients' addresses: the user's alone, whatever the umask.
    const int fd = util::openPrivateFile(part, O_WRONLY | O_TRUNC);
    if (fd < 0) fail("Cannot create the mailing journal", part);
    try {
        m_reserved = std::max<std::uint64_t>(
            kSmallestReserve, text.size() + kReservePerRecipient * recipients.size());
        if (!reserve(fd, m_reserved)) {
            errno = ENOSPC;
            fail("No room on the disk for the mailing journal", part);
        }
        writeAll(fd, text, part);
        if (::fsync(fd) != 0) fail("Cannot write the mailing journal", part);
        if (::rename(part.c_str(), m_path.c_str()) != 0) fail("Cannot create the mailing journal", m_path);
    } catch (...) {
        ::close(fd);
        ::unlink(part.c_str());
        throw;
    }
    syncDirectory(m_path);
    // Outcomes are appended from here on, through the same descriptor.
    if (::lseek(fd, 0, SEEK_END) < 0) {
        ::close(fd);
        fail("Cannot write the mailing journal", m_path);
    }
    m_fd = fd;
    m_size = text.size();
    m_lastSync = std::chrono::steady_clock::now();
}

MailingJournal::~MailingJournal() {
    if (m_fd < 0) return;
    if (m_behind) ::fsync(m_fd);
    ::close(m_fd);
}

void MailingJournal::reserveAhead() {
    if (m_shortOfSpace || m_size + kHeadroom <= m_reserved) return;
    const std::uint64_t wanted = std::max(m_reserved * 2, m_size + 2 * kHeadroom);
    if (reserve(m_fd, wanted)) m_reserved = wanted;
    else m_shortOfSpace = true;
}

void MailingJournal::write(const std::string& text) {
    if (m_fd < 0) throw JournalError("The mailing journal " + m_path.string() + " is closed");
    writeAll(m_fd, text, m_path);
    m_size += text.size();
    m_behind = true;
    reserveAhead();
    if (std::chrono::steady_clock::now() - m_lastSync >= kSyncInterval) sync();
}

void MailingJournal::append(int index, JournalMark mark, std::string_view reply) {
    std::string record;
    record += static_cast<char>(mark);
    record += ' ';
    record += std::to_string(index);
    if (mark != JournalMark::Sent) {
        record += ' ';
        appendEscaped(record, reply.substr(0, kMaxReply));
    }
    write(line(record));
}

void MailingJournal::sync() {
    if (m_fd < 0 || !m_behind) return;
    if (::fsync(m_fd) != 0) fail("Cannot write the mailing journal", m_path);
    m_behind = false;
    m_lastSync = std::chrono::steady_clock::now();
}

void MailingJournal::remove() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_behind = false;
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
    syncDirectory(m_path);
}

util::RecipientList JournalReplay::unsent() const {
    util::RecipientList list;
    for (std::size_t i = 0; i < recipients.size(); ++i)
        if (marks[i] == JournalMark::None || marks[i] == JournalMark::Deferred)
            list.push_back(recipients[i]);
    return list;
}

util::RecipientList JournalReplay::unconfirmed() const {
    util::RecipientList list;
    for (std::size_t i = 0; i < recipients.size(); ++i)
        if (marks[i] == JournalMark::Unconfirmed) list.push_back(recipients[i]);
    return list;
}

std::optional<JournalReplay> readJournal(const std::filesystem::path& path) {
    std::error_code missing;
    if (!std::filesystem::exists(path, missing)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("Cannot read the mailing journal", path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) fail("Cannot read the mailing journal", path);
    return parseJournal(buffer.str());
}

std::optional<JournalReplay> parseJournal(std::string_view text) {
    JournalReplay replay;
    std::size_t expected = 0;
    bool headed = false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // the last write did not finish
        const auto body = record(text.substr(at, end - at));
        at = end + 1;
        if (!body) break;
        const std::string_view r = *body;
        if (!headed) {
            if (!r.starts_with(kMagic)) return std::nullopt;
            const auto count = number<std::size_t>(r.substr(kMagic.size()));
            // Each recipient takes a line of 14 bytes at least: a count the
            // text cannot hold is no journal of ours.
            if (!count || *count > text.size() / kShortestRecipientLine) return std::nullopt;
            expected = *count;
            headed = true;
            replay.recipients.reserve(expected);
            continue;
        }
        if (replay.recipients.size() < expected) {
            const std::size_t blank = r.find(' ', 2);
            if (!r.starts_with("R ") || blank == std::string_view::npos) return std::nullopt;
            const auto tag = number<int>(r.substr(2, blank - 2));
            auto address = unescaped(r.substr(blank + 1));
            if (!tag || !address) return std::nullopt;
            replay.recipients.push_back({std::move(*address), *tag});
            continue;
        }
        if (replay.marks.empty()) replay.marks.assign(expected, JournalMark::None);
        if (r.size() < 3 || r[1] != ' ') break;
        const JournalMark mark = static_cast<JournalMark>(r[0]);
        if (mark != JournalMark::Sent && mark != JournalMark::Deferred &&
            mark != JournalMark::Failed && mark != JournalMark::Unconfirmed)
            break;
        const std::string_view rest = r.substr(2);
        const auto index = number<std::size_t>(rest.substr(0, rest.find(' ')));
        if (!index || *index >= expected) break;
        replay.marks[*index] = mark;
    }
    if (!headed || replay.recipients.size() < expected) return std::nullopt;
    replay.marks.resize(expected, JournalMark::None);
    return replay;
}

}  // namespace norvale::mailing
