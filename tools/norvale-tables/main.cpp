// norvale-tables: make and verify table files from the command line.
//
//   norvale-tables create SCHEMA DIR [--force]
//       Writes an empty table described by the schema file SCHEMA into DIR:
//       the header file, an empty record file (.MTD), both files of every
//       index, and with blob fields an empty blob file (.blb). Existing files
//       are left alone unless --force is given.
//   norvale-tables check TABLE
//       Verifies every file of the table whose header file is TABLE and
//       prints one line per violation. Exit status 0: sound; 1: violations;
//       2: usage error or a file that cannot be read.
//   norvale-tables repair TABLE
//       Repairs the table whose header file is TABLE from its record file:
//       rebuilds every index, finds the free records and the counters,
//       keeps each blob whose block chain is whole (a field whose chain is
//       broken is made null), compacts the record and blob files, and prints
//       one line per change, then a summary. Exit status 0: repaired (or
//       found sound); 1: the table cannot be repaired (damaged header,
//       missing record file, open for writing elsewhere); 2: usage error.
//   norvale-tables generate DIR [--seed N] [--usa N] [--canada N] [--keep-user-tables]
//       Writes the data files of the program into DIR: "USA Media.mti"
//       (150 000 sample records unless --usa says otherwise), "Canada
//       Media.mti" (20 000), an empty "My Contacts.mti", an empty
//       "RemoveEmails.mti" and "Labels.mt"; prints each table's record count
//       and time. The same seed and counts give the same bytes.
//       --keep-user-tables leaves an existing "My Contacts" and
//       "RemoveEmails" alone (they hold the user's data).
//   norvale-tables dump TABLE [--csv|--json] [--key KEY]
//       Writes every record of TABLE in the order of index 0, as "Field:
//       value" lines (default), comma-separated values with a header line,
//       or JSON; UTF-8. "Email" is deciphered with KEY (the data key is
//       KWT904), else shown in hex.
//   norvale-tables import-csv TABLE FILE [--key KEY]
//       Appends the records of FILE (comma-separated, a header line naming
//       the fields) to TABLE; "Email" is enciphered with KEY, by default the
//       data key. An AutoInc field ("RecordID" in "My Contacts") numbers
//       the new records.
//
// Schema file: UTF-8 text, one declaration per line; "#" starts a comment;
// words are separated by blanks and may be put in double quotes to hold
// blanks, "#", "," or "=".
//
//   table "Labels.mt"          file name of the header file written into DIR
//   version 4.0                format version; 2.9 and below: early index layout
//   blocksize 512              blob block size, only with blob fields (default 512)
//   field RecordID A           name, type letter, size (required for S)
//   field LastName S 31 required default="x" min="a" max="z"
//   index Primary RecordID     the first index is the primary index
//   index ByName LastName,FirstName nocase descending
//
// Type letters: B Boolean, C Currency, D DateTime, F Float, I Integer,
// R Real, S String (size includes the ending zero byte), A AutoInc, and the
// blob types L (untyped), G Graphic, M Memo, E Rich Memo. Field attributes
// (required, default=, min=, max=) need version 2.0 or later, index options
// (nocase, descending) 4.0 or later. Fields get their numbers in the order
// declared; the record holds one presence byte per field, then the values in
// field order, 4- and 8-byte values starting on a multiple of 4; the record
// length is rounded up to a multiple of 4, at least 8. Errors name the line.

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "media/sample_tables.h"
#include "media/table_transfer.h"
#include "tables/table_check.h"
#include "tables/table_definition.h"
#include "tables/table_repair.h"

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  norvale-tables create SCHEMA DIR [--force]\n"
    "  norvale-tables check TABLE\n"
    "  norvale-tables repair TABLE\n"
    "  norvale-tables generate DIR [--seed N] [--usa N] [--canada N] [--keep-user-tables]\n"
    "  norvale-tables dump TABLE [--csv|--json] [--key KEY]\n"
    "  norvale-tables import-csv TABLE FILE [--key KEY]\n";

constexpr int kExitViolations = 1;
constexpr int kExitUsage = 2;

int usage(const char* problem) {
    std::fprintf(stderr, "norvale-tables: %s\n%s", problem, kUsage);
    return kExitUsage;
}

int create(const std::vector<std::string>& args) {
    bool force = false;
    std::vector<std::string> positional;
    for (const std::string& arg : args) {
        if (arg == "--force")
            force = true;
        else if (arg.starts_with("--"))
            return usage(("unknown option " + arg).c_str());
        else
            positional.push_back(arg);
    }
    if (positional.size() != 2) return usage("create takes a schema file and a directory");
    std::ifstream in(positional[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "norvale-tables: cannot read %s\n", positional[0].c_str());
        return kExitUsage;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        const auto definition = norvale::tables::parseTableDefinition(text);
        norvale::tables::createTable(positional[1], definition, force);
    } catch (const norvale::tables::SchemaTextError& e) {
        std::fprintf(stderr, "norvale-tables: %s: %s\n", positional[0].c_str(), e.what());
        return kExitViolations;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "norvale-tables: %s\n", e.what());
        return kExitViolations;
    }
    return 0;
}

int check(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage("check takes the table's header file");
    try {
        const auto violations = norvale::tables::checkTable(args[0]);
        for (const std::string& line : violations)
            std::printf("%s\n", line.c_str());
        return violations.empty() ? 0 : kExitViolations;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "norvale-tables: %s\n", e.what());
        return kExitUsage;
    }
}

int repair(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage("repair takes the table's header file");
    try {
        const auto started = std::chrono::steady_clock::now();
        const auto report = norvale::tables::repairTable(args[0]);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        for (const std::string& line : report.changes)
            std::printf("%s\n", line.c_str());
        for (const std::string& line : report.compacted)
            std::printf("%s\n", line.c_str());
        std::printf("%s: %lld records, %d indexes rebuilt, %zu repairs, %.2f s\n",
                    args[0].c_str(), static_cast<long long>(report.records), report.indexes,
                    report.changes.size(), took.count());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "norvale-tables: %s: cannot be repaired: %s\n", args[0].c_str(),
                     e.what());
        return kExitViolations;
    }
}

template <typename T>
std::optional<T> numberOf(const std::string& text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

int generate(const std::vector<std::string>& args) {
    norvale::media::SampleDataOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--keep-user-tables") {
            options.keepUserTables = true;
        } else if (arg == "--seed" || arg == "--usa" || arg == "--canada") {
            if (i + 1 >= args.size()) return usage((arg + " needs a number").c_str());
            const std::string& value = args[++i];
            if (arg == "--seed") {
                const auto seed = numberOf<std::uint64_t>(value);
                if (!seed) return usage(("bad seed " + value).c_str());
                options.seed = *seed;
            } else {
                const auto count = numberOf<int>(value);
                if (!count || *count < 0) return usage(("bad record count " + value).c_str());
                (arg == "--usa" ? options.usaRecords : options.canadaRecords) = *count;
            }
        } else if (arg.starts_with("--")) {
            return usage(("unknown option " + arg).c_str());
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 1) return usage("generate takes one directory");
    try {
        double total = 0;
        for (const auto& t : norvale::media::generateSampleData(positional[0], options)) {
            if (t.kept) {
                std::printf("%-20s kept\n", t.headerFile.filename().string().c_str());
                continue;
            }
            std::printf("%-20s %7lld records %7.2f s\n", t.headerFile.filename().string().c_str(),
                        static_cast<long long>(t.records), t.seconds);
            total += t.seconds;
        }
        std::printf("%-20s %23.2f s\n", "all tables", total);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "norvale-tables: %s\n", e.what());
        return kExitViolations;
    }
    return 0;
}

int dump(const std::vector<std::string>& args) {
    norvale::media::DumpOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--csv") {
            options.format = norvale::media::DumpFormat::Csv;
        } else if (arg == "--json") {
            options.format = norvale::media::DumpFormat::Json;
        } else if (arg == "--key") {
            if (i + 1 >= args.size()) return usage("--key needs a key");
            options.key = args[++i];
        } else if (arg.starts_with("--")) {
            return usage(("unknown option " + arg).c_str());
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 1) return usage("dump takes the table's header file");
    try {
        std::ios::sync_with_stdio(false);
        norvale::media::dumpTable(positional[0], options, std::cout);
        std::cout.flush();
    } catch (const std::exception& e) {
        std::cout.flush();
        std::fprintf(stderr, "norvale-tables: %s\n", e.what());
        return kExitViolations;
    }
    return 0;
}

int importCsv(const std::vector<std::string>& args) {
    norvale::media::ImportOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--key") {
            if (i + 1 >= args.size()) return usage("--key needs a key");
            options.key = args[++i];
        } else if (arg.starts_with("--")) {
            return usage(("unknown option " + arg).c_str());
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) return usage("import-csv takes a table and a file");
    std::ifstream in(positional[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "norvale-tables: cannot read %s\n", positional[1].c_str());
        return kExitUsage;
    }
    try {
        const auto added = norvale::media::importCsv(positional[0], in, options);
        std::printf("%lld records added\n", static_cast<long long>(added));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "norvale-tables: %s: %s\n", positional[1].c_str(), e.what());
        return kExitViolations;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage("no command");
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "create") return create(args);
    if (command == "check") return check(args);
    if (command == "repair") return repair(args);
    if (command == "generate") return generate(args);
    if (command == "dump") return dump(args);
    if (command == "import-csv") return importCsv(args);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return usage(("unknown command \"" + command + "\"").c_str());
}
