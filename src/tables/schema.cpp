// Table header file: blocks of 520 bytes, little-endian.
//
// Header block
//   320  int32        field count (at most 76)
//   324  int32        index count (at most 26)
//   328  int32        record length
//   332  int32        blob flag
//   418  6-byte real  format version
// Field block
//   0    short string field name (65-byte slot)
//   65   char         type letter
//   128  short string default text  (64-byte slot)    from version 2.0
//   192  short string minimum text  (64-byte slot)    from version 2.0
//   256  short string maximum text  (64-byte slot)    from version 2.0
//   320  int32        stored size
//   324  int32        offset in the record
//   328  int32        flag                             from version 2.0
//   332  int32 x 4    required, has default, has minimum, has maximum (from 2.0)
// Index block
//   0    short string index name (256-byte slot)
//   320  int32        key field count n (at most 10)
//   324  int32 x n    key field numbers
//   400  6-byte real  options (read from version 4.0)
// Every other byte is not interpreted.

#include "tables/schema.h"

#include "tables/errors.h"
#include "tables/real48.h"
#include "util/bytes.h"

#include <algorithm>
#include <cmath>

namespace norvale::tables {

namespace {

constexpr int kFieldCountOffset = 320;
constexpr int kIndexCountOffset = 324;
constexpr int kRecordLengthOffset = 328;
constexpr int kBlobFlagOffset = 332;
constexpr int kVersionOffset = 418;

constexpr int kFieldNameSlot = 65;
constexpr int kFieldTypeOffset = 65;
constexpr int kDefaultOffset = 128;
constexpr int kMinimumOffset = 192;
constexpr int kMaximumOffset = 256;
constexpr int kTextSlot = 64;
constexpr int kSizeOffset = 320;
constexpr int kOffsetOffset = 324;
constexpr int kFlagOffset = 328;
constexpr int kRequiredOffset = 332;

constexpr int kIndexNameSlot = 256;
constexpr int kKeyCountOffset = 320;
constexpr int kKeyFieldsOffset = 324;
constexpr int kOptionsOffset = 400;

// The largest record the cache can hold: one slot of L + 7 bytes in 65 534.
constexpr int kMaxRecordLength = 65534 - 7;
// A free record keeps its next-free number in bytes 4 to 7.
constexpr int kMinRecordLength = 8;
// Field sizes and offsets are 16-bit signed values in the descriptors.
constexpr int kMaxFieldPlace = 32767;

// Callers keep the offset plus the width they read inside the 520-byte block.
const unsigned char* at(std::string_view block, int offset) {
    return reinterpret_cast<const unsigned char*>(block.data()) + offset;
}

std::int32_t int32At(std::string_view block, int offset) {
    return util::getI32LE(at(block, offset));
}

// The first byte is the length, capped at slot - 1 so the text stays in its slot. A length byte of
// 200 in the 65-byte name slot gives 64 characters.
std::string shortString(std::string_view block, int offset, int slot) {
    const int length = std::min<int>(static_cast<unsigned char>(block[offset]), slot - 1);
    return std::string(block.substr(offset + 1, length));
}

// Longer text is cut to slot - 1 bytes, for example a 70-character name to 64. replace swaps equal
// lengths, so the block keeps its size.
void putShortString(std::string& block, int offset, int slot, std::string_view text) {
    const auto length = static_cast<int>(std::min<std::size_t>(text.size(), slot - 1));
    block[offset] = static_cast<char>(length);
    block.replace(offset + 1, length, text.substr(0, length));
}

void putInt32(std::string& block, int offset, std::int32_t value) {
    util::putU32LE(reinterpret_cast<unsigned char*>(block.data()) + offset,
                   static_cast<std::uint32_t>(value));
}

// Every damage message shares this prefix; the maximum-count errors in parseTableHeader use their
// own texts.
[[noreturn]] void damaged(const std::string& what) {
    throw TableError("Table header is damaged: " + what);
}

// Walks the index's key fields, then, for any index but 0, index 0's key fields marked as
// tie-break parts, and packs them into kKeyPrefixSize bytes. A String part may be cut to the room
// left; any other field must fit whole or it ends the walk. A secondary key of an Integer and a
// 21-byte String gives the Integer at 0 (4 bytes) and the String cut to 8 bytes at 4, filling all
// 12 bytes, with complete false.
PrefixLayout computePrefixLayout(const TableSchema& schema, int indexNumber) {
    PrefixLayout layout;
    std::vector<std::pair<int, bool>> walk;  // field, from the tie-break
    for (int f : schema.indexes[indexNumber].keyFields)
        walk.emplace_back(f, false);
    if (indexNumber != 0)
        for (int f : schema.indexes[0].keyFields)
            walk.emplace_back(f, true);

    int used = 0;
    bool lastWasWholePrimaryEnd = false;
    for (std::size_t i = 0; i < walk.size(); ++i) {
        const auto [field, tieBreak] = walk[i];
        const FieldDescriptor& d = schema.fields[field];
        // Boolean and Real parts take their full width here, although buildKeyPrefix leaves them
        // zero.
        int length = d.size;
        if (d.type == FieldType::String) {
            length = std::min(length, kKeyPrefixSize - used);
        } else if (length > kKeyPrefixSize - used) {
            break;
        }
        if (length <= 0) break;
        layout.parts.push_back({field, length, used, tieBreak});
        used += length;
        // The walk ends with the last key field of index 0; taken whole, it
        // completes the prefix.
        lastWasWholePrimaryEnd = i + 1 == walk.size() && length == d.size;
        // At most three parts are kept, and the walk stops once all 12 bytes are used.
        if (layout.parts.size() == 3 || used == kKeyPrefixSize) break;
    }
    // An index 0 keyed on one Integer gives one 4-byte part taken whole at the walk's end, so
    // complete is true.
    layout.complete = lastWasWholePrimaryEnd;
    return layout;
}

}  // namespace

bool isBlobType(FieldType type) {
    return type == FieldType::Blob || type == FieldType::Graphic || type == FieldType::Memo ||
           type == FieldType::RichMemo;
}

// The cast in parseTableHeader relies on these twelve letters being FieldType's values.
bool isValidFieldType(char letter) {
    return std::string_view("BCDFIRSALGME").find(letter) != std::string_view::npos;
}

// 0 means no fixed width: String fields may take any size from 1.
int requiredWidth(FieldType type) {
    switch (type) {
        case FieldType::Boolean:
            return 2;
        case FieldType::Currency:
        case FieldType::DateTime:
        case FieldType::Float:
            return 8;
        case FieldType::Real:
            return 6;
        case FieldType::String:
        case FieldType::Unknown:
            return 0;
        default:
            return 4;  // Integer, AutoInc and the blob numbers
    }
}

// Lets versions be compared in tenths; a decoded 3.9999999 gives 40.
int versionTimesTen(double version) {
    // nearbyint rounds halves to even in the default rounding mode.
    return static_cast<int>(std::nearbyint(version * 10));
}

// Matches exactly and case-sensitively; the first field of that name wins, and -1 means none.
int TableSchema::fieldNumber(std::string_view name) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == name) return static_cast<int>(i);
    return -1;
}

// Same rule as fieldNumber, over the index names.
int TableSchema::indexNumber(std::string_view name) const {
    for (std::size_t i = 0; i < indexes.size(); ++i)
        if (indexes[i].name == name) return static_cast<int>(i);
    return -1;
}

// Checks the header block, then reads and checks each field block, rejects overlapping fields, and
// reads the index blocks. Only then does it build the prefix layouts, which need index 0 and every
// field descriptor. Each failure throws TableError.
TableSchema parseTableHeader(std::string_view bytes) {
    if (bytes.size() < static_cast<std::size_t>(kHeaderBlockSize))
        damaged("file shorter than one block");
    const std::string_view head = bytes.substr(0, kHeaderBlockSize);
    const std::int32_t fieldCount = int32At(head, kFieldCountOffset);
    const std::int32_t indexCount = int32At(head, kIndexCountOffset);
    // A negative count passes these checks and is caught on the next line.
    if (fieldCount > kMaxFields) throw TableError("Number of fields in table exceeds maximum");
    if (indexCount > kMaxIndexes) throw TableError("Number of indexes in table exceeds maximum");
    if (fieldCount < 1 || indexCount < 0) damaged("field or index count below its minimum");
    // Both counts are bounded by now, so the product cannot overflow; 5 fields and 2 indexes need
    // 520 * 8 = 4160 bytes.
    const std::size_t needed =
        static_cast<std::size_t>(kHeaderBlockSize) * (1 + fieldCount + indexCount);
    if (bytes.size() < needed) damaged("file shorter than its declared blocks");

    TableSchema schema;
    schema.recordLength = int32At(head, kRecordLengthOffset);
    schema.blobFlag = int32At(head, kBlobFlagOffset);
    schema.version = real48ToDouble(at(head, kVersionOffset));
    schema.versionTimesTen = versionTimesTen(schema.version);
    // Each field has a presence byte at its own number, so the length must cover one byte per
    // field and at least the 8 bytes of a free record. The upper bound lets one cache slot of L +
    // 7 bytes fit.
    if (schema.recordLength < std::max(kMinRecordLength, static_cast<int>(fieldCount)) ||
        schema.recordLength > kMaxRecordLength)
        damaged("record length " + std::to_string(schema.recordLength) + " out of range");
    // Older headers keep field attributes and index options at the values their descriptors start
    // with.
    const bool withAttributes = schema.version >= 2.0;
    const bool withOptions = schema.version >= 4.0;

    for (int i = 0; i < fieldCount; ++i) {
        const std::string_view block = bytes.substr(kHeaderBlockSize * (1 + i), kHeaderBlockSize);
        FieldDescriptor f;
        f.name = shortString(block, 0, kFieldNameSlot);
        const char letter = block[kFieldTypeOffset];
        if (!isValidFieldType(letter)) damaged("field " + std::to_string(i) + " has no valid type");
        f.type = static_cast<FieldType>(letter);
        const std::int32_t size = int32At(block, kSizeOffset);
        const std::int32_t offset = int32At(block, kOffsetOffset);
        // Every reader and writer of a value takes its type's width: a
        // narrower field would have them run past it, and past the record.
        const int width = requiredWidth(f.type);
        // A Float field of size 4, for example, is rejected with a message ending "has size 4, not
        // 8".
        if (width != 0 && size != width)
            damaged("field " + std::to_string(i) + " of type " + std::string(1, letter) +
                    " has size " + std::to_string(size) + ", not " + std::to_string(width));
        if (size < 1 || size > kMaxFieldPlace)
            damaged("field " + std::to_string(i) + " has size " + std::to_string(size));
        // Values start after the presence bytes and end inside the record; with a record length of
        // 100, an 8-byte field may start at 92 at most. Both sizes are bounded, so the arithmetic
        // cannot overflow.
        if (offset < fieldCount || offset > kMaxFieldPlace || offset > schema.recordLength - size)
            damaged("field " + std::to_string(i) + " lies outside the record");
        f.size = size;
        f.offset = offset;
        if (withAttributes) {
            f.flag = int32At(block, kFlagOffset);
            f.required = int32At(block, kRequiredOffset) != 0;
            f.hasDefault = int32At(block, kRequiredOffset + 4) != 0;
            f.hasMinimum = int32At(block, kRequiredOffset + 8) != 0;
            f.hasMaximum = int32At(block, kRequiredOffset + 12) != 0;
            f.defaultText = shortString(block, kDefaultOffset, kTextSlot);
            f.minimumText = shortString(block, kMinimumOffset, kTextSlot);
            f.maximumText = shortString(block, kMaximumOffset, kTextSlot);
        }
        // With several AutoInc fields, the last one is kept.
        if (f.type == FieldType::AutoInc) schema.autoIncField = i;
        schema.fields.push_back(std::move(f));
    }

    // Two fields sharing bytes would overwrite each other's values.
    std::vector<int> byOffset(schema.fields.size());
    for (std::size_t i = 0; i < byOffset.size(); ++i)
        byOffset[i] = static_cast<int>(i);
    std::sort(byOffset.begin(), byOffset.end(),
              [&](int a, int b) { return schema.fields[a].offset < schema.fields[b].offset; });
    for (std::size_t k = 1; k < byOffset.size(); ++k) {
        const FieldDescriptor& before = schema.fields[byOffset[k - 1]];
        // Sorting by offset makes checking neighbours enough. Fields at equal offsets always
        // overlap, since every size is at least 1; 8 bytes at 10, for example, overlap a field at
        // 16.
        if (before.offset + before.size > schema.fields[byOffset[k]].offset)
            damaged("fields " + std::to_string(byOffset[k - 1]) + " and " +
                    std::to_string(byOffset[k]) + " overlap");
    }

    for (int j = 0; j < indexCount; ++j) {
        const std::string_view block =
            bytes.substr(kHeaderBlockSize * (1 + fieldCount + j), kHeaderBlockSize);
        IndexDescriptor x;
        x.name = shortString(block, 0, kIndexNameSlot);
        const std::int32_t keyCount = int32At(block, kKeyCountOffset);
        if (keyCount < 1 || keyCount > kMaxKeyFields)
            damaged("index " + std::to_string(j) + " has " + std::to_string(keyCount) +
                    " key fields");
        for (int k = 0; k < keyCount; ++k) {
            const std::int32_t field = int32At(block, kKeyFieldsOffset + 4 * k);
            // Field numbers are checked against the parsed fields before their type is read.
            if (field < 0 || field >= fieldCount)
                damaged("index " + std::to_string(j) + " names field " + std::to_string(field));
            // Blob contents live in the blob file: they have no key order.
            if (isBlobType(schema.fields[field].type))
                damaged("index " + std::to_string(j) + " has blob field " +
                        std::to_string(field) + " as a key field");
            x.keyFields.push_back(field);
        }
        if (withOptions) {
            const double options = real48ToDouble(at(block, kOptionsOffset));
            // Only values strictly between 0 and 8 count, rounded and masked to three bits: 2.6
            // gives 3, 7.6 rounds to 8 and gives 0, and NaN fails both tests and gives 0.
            x.options =
                options > 0 && options < 8 ? static_cast<unsigned>(std::lround(options)) & 7u : 0u;
        }
        // Index 0 always carries the primary flag, whatever its stored options say.
        if (j == 0) x.options |= kPrimaryIndex;
        schema.indexes.push_back(std::move(x));
    }
    // Layouts are built last, once every descriptor they read is complete.
    for (int j = 0; j < indexCount; ++j)
        schema.indexes[j].prefix = computePrefixLayout(schema, j);
    return schema;
}

std::string serializeTableHeader(const TableSchema& schema) {
    const auto fieldCount = static_cast<int>(schema.fields.size());
    const auto indexCount = static_cast<int>(schema.indexes.size());
    // Bytes the format does not interpret are written as zeros.
    std::string out(static_cast<std::size_t>(kHeaderBlockSize) * (1 + fieldCount + indexCount),
                    '\0');
    std::string block(kHeaderBlockSize, '\0');
    putInt32(block, kFieldCountOffset, fieldCount);
    putInt32(block, kIndexCountOffset, indexCount);
    putInt32(block, kRecordLengthOffset, schema.recordLength);
    putInt32(block, kBlobFlagOffset, schema.blobFlag);
    doubleToReal48(schema.version, reinterpret_cast<unsigned char*>(block.data()) + kVersionOffset);
    out.replace(0, kHeaderBlockSize, block);

    // The same version thresholds as in parsing decide which attribute and option bytes are
    // written.
    const bool withAttributes = schema.version >= 2.0;
    const bool withOptions = schema.version >= 4.0;
    for (int i = 0; i < fieldCount; ++i) {
        const FieldDescriptor& f = schema.fields[i];
        block.assign(kHeaderBlockSize, '\0');
        putShortString(block, 0, kFieldNameSlot, f.name);
        block[kFieldTypeOffset] = static_cast<char>(f.type);
        putInt32(block, kSizeOffset, f.size);
        putInt32(block, kOffsetOffset, f.offset);
        if (withAttributes) {
            putShortString(block, kDefaultOffset, kTextSlot, f.defaultText);
            putShortString(block, kMinimumOffset, kTextSlot, f.minimumText);
            putShortString(block, kMaximumOffset, kTextSlot, f.maximumText);
            putInt32(block, kFlagOffset, f.flag);
            putInt32(block, kRequiredOffset, f.required ? 1 : 0);
            putInt32(block, kRequiredOffset + 4, f.hasDefault ? 1 : 0);
            putInt32(block, kRequiredOffset + 8, f.hasMinimum ? 1 : 0);
            putInt32(block, kRequiredOffset + 12, f.hasMaximum ? 1 : 0);
        }
        out.replace(static_cast<std::size_t>(kHeaderBlockSize) * (1 + i), kHeaderBlockSize, block);
    }
    for (int j = 0; j < indexCount; ++j) {
        const IndexDescriptor& x = schema.indexes[j];
        block.assign(kHeaderBlockSize, '\0');
        putShortString(block, 0, kIndexNameSlot, x.name);
        putInt32(block, kKeyCountOffset, static_cast<std::int32_t>(x.keyFields.size()));
        // At most kMaxKeyFields numbers are written, so they end at byte 364, before the options
        // at 400.
        for (std::size_t k = 0; k < x.keyFields.size() && k < kMaxKeyFields; ++k)
            putInt32(block, kKeyFieldsOffset + 4 * static_cast<int>(k), x.keyFields[k]);
        if (withOptions)
            doubleToReal48(x.options,
                           reinterpret_cast<unsigned char*>(block.data()) + kOptionsOffset);
        out.replace(static_cast<std::size_t>(kHeaderBlockSize) * (1 + fieldCount + j),
                    kHeaderBlockSize, block);
    }
    return out;
}

// Every path but the header's derives from the table name by replacing its extension; the header
// keeps the name itself.
TableFiles tableFiles(const std::filesystem::path& tableName, int indexCount) {
    auto withExtension = [&](const std::string& extension) {
        std::filesystem::path p = tableName;
        p.replace_extension(extension);
        return p;
    };
    TableFiles files;
    files.header = tableName;
    files.records = withExtension(".MTD");
    files.blobs = withExtension(".blb");
    for (int j = 0; j < indexCount; ++j) {
        // Index j takes the letter 'a' + j: index 0 uses .ma1 and .ma2, index 1 uses .mb1 and
        // .mb2, up to 'z' for 26 indexes.
        const char letter = static_cast<char>('a' + j);
        files.indexPages.push_back(withExtension(std::string(".m") + letter + "1"));
        files.indexDirectories.push_back(withExtension(std::string(".m") + letter + "2"));
    }
    return files;
}

}  // namespace norvale::tables
