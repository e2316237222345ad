// norvale-container: inspect and build stream container files (project
// files) and enciphered texts from the command line.
//
//   norvale-container dump FILE [--key KEY] [--all]
//   norvale-container pack DIR FILE [--key KEY] [--no-compress] [--no-encrypt]
//   norvale-container unpack FILE DIR [--key KEY]
//   norvale-container encipher-text KEY HEX
//   norvale-container decipher-text KEY HEX
//
// The key defaults to the project key. Entry names are Windows-1252; file
// names on disk are UTF-8, with "/", "%" and a leading "." written as %XX so
// that every entry name maps to one plain file name and back.

#include "container/errors.h"
#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "util/windows1252.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using norvale::container::StreamContainer;

namespace {

// Printed to standard error after the message on bad use, and to standard output when help is
// asked for.
constexpr const char* kUsage =
    "usage:\n"
    "  norvale-container dump FILE [--key KEY] [--all]\n"
    "  norvale-container pack DIR FILE [--key KEY] [--no-compress] [--no-encrypt]\n"
    "  norvale-container unpack FILE DIR [--key KEY]\n"
    "  norvale-container encipher-text KEY HEX\n"
    "  norvale-container decipher-text KEY HEX\n"
    "The key defaults to the project key.\n";

// Marks a bad command line, so that main prints the usage text after the message and exits with 2
// instead of 1.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // "--key" -> value; flags -> ""

    bool has(const std::string& option) const { return options.count(option) != 0; }
    // Returns kDataKey when --key was not given, and otherwise the given value as typed, even if
    // it is empty.
    std::string key() const {
        auto it = options.find("--key");
        return it == options.end() ? std::string(norvale::container::kDataKey) : it->second;
    }
};

// Scanning starts at argv[2] because argv[1] names the subcommand. --key takes the next argument,
// and a repeated --key keeps the last value. Only the listed flags are accepted, any other word
// starting with "-" is rejected, and a lone "-" counts as positional. The positional count must
// match exactly, so "dump FILE extra" fails.
Arguments parse(int argc, char** argv, std::size_t positionalCount,
                const std::vector<std::string>& flags) {
    Arguments a;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--key") {
            if (i + 1 >= argc) throw UsageError("--key needs a value");
            a.options[arg] = argv[++i];
        } else if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
            a.options[arg] = "";
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            throw UsageError("unknown option " + arg);
        } else {
            a.positional.push_back(arg);
        }
    }
    if (a.positional.size() != positionalCount) throw UsageError("wrong number of arguments");
    return a;
}

// Two lowercase digits per byte, high half first; byte 0xAF becomes "af".
std::string toHex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Spaces, tabs and line breaks are dropped first, so "0a FF" reads as bytes 0x0A and 0xFF. Digits
// of either case are accepted. An odd digit count or a non-digit throws UsageError.
std::string fromHex(std::string_view hex) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string digits;
    for (char c : hex)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') digits += c;
    if (digits.size() % 2 != 0) throw UsageError("hex text has an odd number of digits");
    std::string out;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int hi = value(digits[i]);
        const int lo = value(digits[i + 1]);
        if (hi < 0 || lo < 0) throw UsageError("not a hex digit in \"" + std::string(hex) + "\"");
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// Entry name (Windows-1252) -> file name (UTF-8) and back.
std::string fileNameOf(std::string_view entryName) {
    // Bytes below 0x20 are also written as %XX, so "a/b" becomes "a%2Fb" and ".x" becomes "%2Ex".
    // The empty name becomes a lone "%", which no escape can produce.
    std::string escaped;
    for (std::size_t i = 0; i < entryName.size(); ++i) {
        const auto c = static_cast<unsigned char>(entryName[i]);
        if (c == '/' || c == '%' || c < 0x20 || (i == 0 && c == '.')) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            escaped += buf;
        } else {
            escaped += static_cast<char>(c);
        }
    }
    if (escaped.empty()) escaped = "%";  // the empty name
    return norvale::util::windows1252ToUtf8(escaped);
}

// Converts UTF-8 back to Windows-1252, then turns each "%" that has at least two characters after
// it into one byte. A "%" with fewer characters after it is kept as is, and a bad hex pair throws
// UsageError.
std::string entryNameOf(const std::string& fileName) {
    if (fileName == "%") return {};
    const std::string text = norvale::util::utf8ToWindows1252(fileName);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += fromHex(text.substr(i + 1, 2));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Reads the whole file as raw bytes, with no newline translation.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read \"" + path.string() + "\"");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Any existing file is truncated. A failed open or write shows only in the stream state, which is
// checked after the write.
void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write \"" + path.string() + "\"");
}

// Bytes from 0x20 up count as text, including Windows-1252 letters above 0x7F. Any other byte
// below 0x20 except CR, LF and tab selects the hex view.
bool isPrintableText(std::string_view bytes) {
    for (unsigned char c : bytes)
        if (c < 0x20 && c != '\r' && c != '\n' && c != '\t') return false;
    return true;
}

// At most 512 bytes are shown unless all is set. Text becomes UTF-8 with CR, LF and tab shown as
// escapes, and each LF also starts a new indented line. Other content is dumped as hex, 16 bytes
// per row, with padding that keeps the character column aligned: 20 bytes give a full row and then
// 4 bytes plus 12 blanks.
void printContent(std::string_view bytes, bool all) {
    const std::size_t limit = all ? bytes.size() : std::min<std::size_t>(bytes.size(), 512);
    if (isPrintableText(bytes)) {
        std::string text = norvale::util::windows1252ToUtf8(bytes.substr(0, limit));
        std::string shown;
        for (char c : text) {
            if (c == '\r')
                shown += "\\r";
            else if (c == '\n')
                shown += "\\n\n    ";
            else if (c == '\t')
                shown += "\\t";
            else
                shown += c;
        }
        std::printf("    %s%s\n", shown.c_str(), limit < bytes.size() ? " ..." : "");
        return;
    }
    for (std::size_t row = 0; row < limit; row += 16) {
        std::printf("    %06zx ", row);
        for (std::size_t i = row; i < row + 16; ++i) {
            if (i < limit)
                std::printf(" %02x", static_cast<unsigned char>(bytes[i]));
            else
                std::printf("   ");
        }
        std::printf("  ");
        for (std::size_t i = row; i < row + 16 && i < limit; ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            std::putchar(c >= 0x20 && c < 0x7F ? c : '.');
        }
        std::putchar('\n');
    }
    if (limit < bytes.size())
        std::printf("    ... (%zu bytes more; --all shows them)\n", bytes.size() - limit);
}

// Failures other than FileError are rethrown as runtime_error with the path in front, so every
// load error names the file.
void load(StreamContainer& c, const std::string& path) {
    try {
        c.loadFromFile(path);
    } catch (const norvale::container::FileError&) {
        throw;  // names the file already
    } catch (const std::exception& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

// Prints one header line with the entry count and modes. Then for each entry it prints the name in
// UTF-8 and its size, and the content when there are any bytes.
int dump(int argc, char** argv) {
    const Arguments a = parse(argc, argv, 1, {"--all"});
    StreamContainer c;
    c.setKey(a.key());
    load(c, a.positional[0]);
    std::printf("%s: %zu entries, %s, %s\n", a.positional[0].c_str(), c.count(),
                c.compressed() ? "compressed" : "not compressed",
                c.encrypted() ? "enciphered" : "not enciphered");
    for (const std::string& name : c.names()) {
        const std::string bytes = c.readString(name);
        std::printf("%s (%zu bytes)\n", norvale::util::windows1252ToUtf8(name).c_str(),
                    bytes.size());
        if (!bytes.empty()) printContent(bytes, a.has("--all"));
    }
    return 0;
}

// Compression and encipherment are on unless switched off. Only regular files directly inside DIR
// are packed, with no descent into subdirectories, and each file name is decoded to its entry name
// by entryNameOf.
int pack(int argc, char** argv) {
    const Arguments a = parse(argc, argv, 2, {"--no-compress", "--no-encrypt"});
    StreamContainer c;
    c.setKey(a.key());
    c.setCompressed(!a.has("--no-compress"));
    c.setEncrypted(!a.has("--no-encrypt"));
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(a.positional[0]))
        if (entry.is_regular_file()) files.push_back(entry.path());
    for (const fs::path& file : files)
        c.writeString(entryNameOf(file.filename().string()), readFile(file));
    c.saveToFile(a.positional[1]);
    return 0;
}

// Creates DIR and any missing parents, then writes every entry to the file named by fileNameOf,
// replacing any file already there.
int unpack(int argc, char** argv) {
    const Arguments a = parse(argc, argv, 2, {});
    StreamContainer c;
    c.setKey(a.key());
    load(c, a.positional[0]);
    const fs::path dir = a.positional[1];
    fs::create_directories(dir);
    for (const std::string& name : c.names())
        writeFile(dir / fileNameOf(name), c.readString(name));
    return 0;
}

// The key is the first positional argument, and the bytes are read as hex and printed as hex.
int encipherText(int argc, char** argv) {
    const Arguments a = parse(argc, argv, 2, {});
    std::printf(
        "%s\n",
        toHex(norvale::container::encipherText(a.positional[0], fromHex(a.positional[1]))).c_str());
    return 0;
}

int decipherText(int argc, char** argv) {
    const Arguments a = parse(argc, argv, 2, {});
    std::printf(
        "%s\n",
        toHex(norvale::container::decipherText(a.positional[0], fromHex(a.positional[1]))).c_str());
    return 0;
}

}  // namespace

// The exit status is 0 on success, 2 for bad use (no command, an unknown command or bad arguments)
// and 1 for any other failure.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    try {
        if (command == "dump") return dump(argc, argv);
        if (command == "pack") return pack(argc, argv);
        if (command == "unpack") return unpack(argc, argv);
        if (command == "encipher-text") return encipherText(argc, argv);
        if (command == "decipher-text") return decipherText(argc, argv);
        if (command == "--help" || command == "-h" || command == "help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        throw UsageError("unknown command \"" + command + "\"");
    } catch (const UsageError& e) {
        std::fprintf(stderr, "norvale-container: %s\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "norvale-container: %s\n", e.what());
        return 1;
    }
}
