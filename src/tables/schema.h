// The schema of a table, as its header file declares it, and the names of
// the files that make up a table.
//
// Header file: blocks of 520 bytes, one header block, one block per field,
// one per index (layout in schema.cpp). The engine never writes it; tools
// that make tables use serializeTableHeader().
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::tables {

enum class FieldType : char {
    Unknown = 'X',
    Boolean = 'B',
    Currency = 'C',
    DateTime = 'D',
    Float = 'F',
    Integer = 'I',
    Real = 'R',
    String = 'S',
    AutoInc = 'A',
    Blob = 'L',
    Graphic = 'G',
    Memo = 'M',
    RichMemo = 'E',
};

bool isBlobType(FieldType type);
bool isValidFieldType(char letter);
// The stored width a type requires; 0 for String (declared per field).
int requiredWidth(FieldType type);

struct FieldDescriptor {
    std::string name;
    FieldType type = FieldType::Unknown;
    int size = 0;    // stored size in bytes
    int offset = 0;  // of the value within the record
    std::int32_t flag = 0;
    bool required = false;
    bool hasDefault = false;
    bool hasMinimum = false;
    bool hasMaximum = false;
    std::string defaultText;
    std::string minimumText;
    std::string maximumText;
};

enum IndexOption : unsigned {
    kPrimaryIndex = 1,
    kDescendingIndex = 2,
    kCaseInsensitiveIndex = 4,
};

// One part of the 12-byte key prefix: a key field's first `length` bytes at
// `offset` in the prefix. Parts of a secondary index that come from the
// primary key (the tie-break) are marked.
struct PrefixPart {
    int field = 0;
    int length = 0;
    int offset = 0;
    bool tieBreak = false;
};

struct PrefixLayout {
    std::vector<PrefixPart> parts;  // at most 3, within 12 bytes
    bool complete = false;          // the whole primary key is in the prefix
};

struct IndexDescriptor {
    std::string name;
    std::vector<int> keyFields;  // field numbers, most significant first
    unsigned options = 0;
    PrefixLayout prefix;

    bool descending() const { return options & kDescendingIndex; }
    bool caseInsensitive() const { return options & kCaseInsensitiveIndex; }
};

inline constexpr int kMaxFields = 76;
inline constexpr int kMaxIndexes = 26;
inline constexpr int kMaxKeyFields = 10;
inline constexpr int kHeaderBlockSize = 520;
inline constexpr int kKeyPrefixSize = 12;

struct TableSchema {
    std::vector<FieldDescriptor> fields;
    std::vector<IndexDescriptor> indexes;
    int recordLength = 0;
    std::int32_t blobFlag = 0;
    double version = 0;
    int versionTimesTen = 0;  // V: the version times ten, rounded half to even
    int autoIncField = -1;    // the maintained AutoInc field, or -1

    bool hasBlobs() const { return blobFlag != 0; }
    // V above 29: 4 KB pages with key prefixes; otherwise 32-byte pages.
    bool keyedLayout() const { return versionTimesTen > 29; }
    int fieldNumber(std::string_view name) const;  // exact match, or -1
    int indexNumber(std::string_view name) const;  // exact match, or -1
};

// Reads a header file image. Throws TableError with "Number of fields in
// table exceeds maximum", "Number of indexes in table exceeds maximum", or a
// message naming what is damaged (short file, unknown type, a size other
// than the type's width, a field outside the record or over another, a key
// field out of range or of a blob type). Computes V, the AutoInc field and
// every index's prefix layout.
TableSchema parseTableHeader(std::string_view bytes);

// The header file image of `schema`: areas the engine does not read are
// zero; attributes are written from version 2.0, index options from 4.0.
std::string serializeTableHeader(const TableSchema& schema);

// V of a version: version times ten, rounded to the nearest integer, halves
// to even.
int versionTimesTen(double version);

struct TableFiles {
    std::filesystem::path header;
    std::filesystem::path records;
    std::filesystem::path blobs;
    std::vector<std::filesystem::path> indexPages;        // ".ma1", ".mb1", ...
    std::vector<std::filesystem::path> indexDirectories;  // ".ma2", ".mb2", ...
};

// The files of the table named by `tableName` (its header file) with
// `indexCount` indexes: the extension replaced by ".MTD", ".blb", ".m" +
// index letter + "1" or "2".
TableFiles tableFiles(const std::filesystem::path& tableName, int indexCount);

}  // namespace norvale::tables
