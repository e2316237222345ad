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

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tables/table_check.h"
#include "tables/table_definition.h"

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  norvale-tables create SCHEMA DIR [--force]\n"
    "  norvale-tables check TABLE\n";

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage("no command");
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "create") return create(args);
    if (command == "check") return check(args);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return usage(("unknown command \"" + command + "\"").c_str());
}
