// The data files that come with the program, written into a directory:
// "USA Media.mti" and "Canada Media.mti" filled with sample records, an
// empty "My Contacts.mti", an empty "RemoveEmails.mti", and "Labels.mt"
// with the common label sheets. Each table's other files (records,
// indexes, blobs) lie beside its header file.
//
// The same options give the same bytes in every file. Existing files of
// these tables are replaced, except the user's own tables when asked to
// keep them. Errors: std::runtime_error naming the file, or the table
// engine's exceptions. Not thread-safe for the same directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "media/sample_media.h"

namespace norvale::media {

inline constexpr std::uint64_t kDefaultSampleSeed = 4300;
inline constexpr int kDefaultUsaRecords = 150000;
inline constexpr int kDefaultCanadaRecords = 20000;

struct SampleDataOptions {
    std::uint64_t seed = kDefaultSampleSeed;
    int usaRecords = kDefaultUsaRecords;
    int canadaRecords = kDefaultCanadaRecords;
    // Leave an existing "My Contacts.mti" and "RemoveEmails.mti" alone:
    // they hold what the user typed.
    bool keepUserTables = false;
};

struct WrittenTable {
    std::filesystem::path headerFile;
    std::int64_t records = 0;
    double seconds = 0;  // wall time spent on this table
    bool kept = false;   // an existing user table left as it was
};

std::vector<WrittenTable> generateSampleData(const std::filesystem::path& directory,
                                             const SampleDataOptions& options = {});

// Writes a media table named `fileName` into `directory` holding `records`
// in their order, each "RecordID" as given ("Email" enciphered with the
// data key). The table is made empty first.
void writeMediaTable(const std::filesystem::path& directory, std::string_view fileName,
                     const std::vector<MediaRecord>& records);

struct LabelSheet {
    std::int32_t id = 0;
    std::string name;
    double width = 0;  // inches
    double height = 0;
    int columns = 0;
    int rows = 0;
    double leftMargin = 0;
    double topMargin = 0;
    double horizontalGap = 0;
    double verticalGap = 0;
};

// The sheets of "Labels.mt", in table order.
const std::vector<LabelSheet>& labelSheets();

}  // namespace norvale::media
