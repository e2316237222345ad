/*
 * Orders raw records under an index and compares them with the 12-byte key prefixes kept in index
 * pages. compareField looks at the two presence bytes first and dispatches on the field type only
 * when both values are present. compareRecords runs it over the index's key fields, then over
 * index 0's key fields as a tie-break, and negates the result for descending indexes.
 * buildKeyPrefix packs the index's prefix parts into a zeroed buffer. compareWithPrefix reads
 * those bytes back part by part with the same folding and sign rules, and returns 0 as soon as a
 * part cannot decide.
 */
#include "tables/key_order.h"

#include "tables/errors.h"
#include "tables/real48.h"
#include "util/bytes.h"

#include <cmath>
#include <cstring>

namespace norvale::tables {

namespace {

// Differences below 2^-128 count as equal.
const double kFloatTolerance = std::ldexp(1.0, -128);

// Float-like values are compared through their difference, so 1e-40 and 0 count as equal because
// the difference lies below 2^-128.
int sign(double d) {
    if (std::fabs(d) < kFloatTolerance) return 0;
    return d < 0 ? -1 : 1;
}

int signOf(long long d) {
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

double doubleAt(const unsigned char* p) {
    double v;
    std::memcpy(&v, p, 8);  // stored little-endian, as the host keeps doubles
    return v;
}

// Only ASCII a-z fold, for example 'q' (113) to 'Q' (81); bytes above 127 pass unchanged.
unsigned char fold(unsigned char c, bool caseInsensitive) {
    return caseInsensitive && c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

// String comparison up to the first zero byte and over at most `limit` bytes.
int compareStrings(const unsigned char* a, const unsigned char* b, int limit,
                   bool caseInsensitive) {
    // Bytes compare as unsigned, and a shared zero byte ends both strings. So "AB\0x" equals
    // "AB\0y", and "AB" sorts before "ABC" because its zero meets 'C'.
    for (int i = 0; i < limit; ++i) {
        const unsigned char ca = fold(a[i], caseInsensitive);
        const unsigned char cb = fold(b[i], caseInsensitive);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
    return 0;
}

// Values of two present fields.
int compareValues(const FieldDescriptor& f, const unsigned char* a, const unsigned char* b,
                  bool caseInsensitive, int partialLength) {
    switch (f.type) {
        case FieldType::Integer:
        case FieldType::AutoInc:
            // Widening to long long before subtracting keeps the difference exact: INT32_MAX minus
            // INT32_MIN is 2^32 - 1, which would overflow an int.
            return signOf(static_cast<long long>(util::getI32LE(a)) - util::getI32LE(b));
        case FieldType::Boolean:
            return signOf(static_cast<long long>(a[0]) - b[0]);
        case FieldType::Currency:
        case FieldType::DateTime:
        case FieldType::Float:
            return sign(doubleAt(a) - doubleAt(b));
        case FieldType::Real:
            return sign(real48ToDouble(a) - real48ToDouble(b));
        case FieldType::String: {
            // The field's last byte is never compared. A size of 21 gives a limit of 20, or 5 when
            // partialLength is 5.
            const int limit = partialLength > 0 ? std::min(partialLength, f.size - 1) : f.size - 1;
            return compareStrings(a, b, limit, caseInsensitive);
        }
        default:
            // Only types with no case above, such as Unknown, get here from compareField, which
            // rejects blob types first.
            throw TableError(kInternalTableError);
    }
}

int compareKeyFields(const TableSchema& schema, const IndexDescriptor& x, const unsigned char* a,
                     const unsigned char* b) {
    for (int field : x.keyFields) {
        // The first key field that differs decides; folding follows the index's case flag, and no
        // partial length applies.
        if (int c = compareField(schema, field, a, b, x.caseInsensitive())) return c;
    }
    return 0;
}

// One prefix part against the record's field; 0 when the part does not decide.
int comparePart(const TableSchema& schema, const PrefixPart& part, const unsigned char* record,
                const unsigned char* prefix, bool caseInsensitive, bool& undecidable) {
    const FieldDescriptor& f = schema.fields[part.field];
    const unsigned char presence = record[part.field];
    // A presence byte of 2 in the record lies above every stored value, so it decides at once.
    if (presence == 2) return 1;
    const unsigned char* value = record + f.offset;
    const unsigned char* stored = prefix + part.offset;
    const bool recordNull = presence == 0;
    auto allZero = [&](int n) {
        for (int i = 0; i < n; ++i)
            if (stored[i]) return false;
        return true;
    };
    auto nullOrder = [&](bool partNull) {
        if (recordNull && !partNull) return -1;
        if (partNull && !recordNull) return 1;
        return 0;
    };
    switch (f.type) {
        case FieldType::String:
            // A null record field counts as a leading zero byte. Against an empty or null part it
            // gives 0 and the walk goes on; against a non-empty part it gives -1.
            if (recordNull || stored[0] == 0)
                return signOf(static_cast<int>(recordNull ? 0 : value[0]) - stored[0]);
            return compareStrings(value, stored, std::min(part.length, f.size - 1),
                                  caseInsensitive);
        case FieldType::Currency:
        case FieldType::DateTime:
        case FieldType::Float: {
            // Eight zero bytes mark a null part. A stored zero value has byte 7 set by
            // buildKeyPrefix, so it does not read as null; null sorts below every value.
            const bool partNull = allZero(8);
            if (recordNull || partNull) return nullOrder(partNull);
            return sign(doubleAt(value) - doubleAt(stored));
        }
        case FieldType::Integer:
        case FieldType::AutoInc: {
            // Four zero bytes are a null, or the smallest integer with its
            // top bit flipped: only the record can tell.
            if (allZero(4)) {
                undecidable = true;
                return 0;
            }
            if (recordNull) return -1;
            unsigned char restored[4];
            std::memcpy(restored, stored, 4);
            // Undoes the top-bit flip of buildKeyPrefix, so stored 00 00 00 80 becomes 0.
            restored[3] ^= 0x80;
            return signOf(static_cast<long long>(util::getI32LE(value)) - util::getI32LE(restored));
        }
        default:
            // Boolean and Real parts are stored as zeros: only the record decides.
            undecidable = true;
            return 0;
    }
}

}  // namespace

int compareField(const TableSchema& schema, int field, const unsigned char* a,
                 const unsigned char* b, bool caseInsensitive, int partialLength) {
    const FieldDescriptor& f = schema.fields[field];
    if (isBlobType(f.type)) throw TableError(kInternalTableError);
    const unsigned char pa = a[field];
    const unsigned char pb = b[field];
    // Presence decides before values: null (0) sorts below a value (1), which sorts below 2. For
    // example 0 against 1 gives -1, and two nulls are equal.
    if (pa != 1 || pb != 1) return signOf(static_cast<int>(pa) - pb);
    return compareValues(f, a + f.offset, b + f.offset, caseInsensitive, partialLength);
}

int compareRecords(const TableSchema& schema, int index, const unsigned char* a,
                   const unsigned char* b, bool tieBreak) {
    const IndexDescriptor& x = schema.indexes[index];
    int c = compareKeyFields(schema, x, a, b);
    // Index 0 gets no tie-break with itself. The primary's own direction applies to its part
    // first, then this index's direction applies to the whole, so a descending secondary over an
    // ascending primary turns a tie-break of -1 into 1.
    if (c == 0 && tieBreak && index != 0) {
        const IndexDescriptor& primary = schema.indexes[0];
        c = compareKeyFields(schema, primary, a, b);
        if (primary.descending()) c = -c;
    }
    return x.descending() ? -c : c;
}

void buildKeyPrefix(const TableSchema& schema, int index, const unsigned char* record,
                    unsigned char* prefix) {
    // Zeroing first leaves null fields, Boolean and Real parts, and any room past the last part as
    // zero bytes.
    std::memset(prefix, 0, kKeyPrefixSize);
    for (const PrefixPart& part : schema.indexes[index].prefix.parts) {
        const FieldDescriptor& f = schema.fields[part.field];
        if (record[part.field] != 1) continue;  // null: zero bytes
        unsigned char* out = prefix + part.offset;
        const unsigned char* value = record + f.offset;
        switch (f.type) {
            case FieldType::Integer:
            case FieldType::AutoInc:
                std::memcpy(out, value, 4);
                out[3] ^= 0x80;  // top bit set for 0 and above, so 0 differs from null
                break;
            case FieldType::Currency:
            case FieldType::DateTime:
            case FieldType::Float:
                std::memcpy(out, value, 8);
                // A zero double, +0 or -0, would otherwise be eight zero bytes like a null.
                // Setting byte 7 to 128 stores the -0 pattern, which still reads back as zero.
                if (doubleAt(value) == 0) out[7] = 128;
                break;
            case FieldType::String:
                // The raw slot bytes are copied up to the part's length, including any bytes after
                // the terminator.
                std::memcpy(out, value, part.length);
                break;
            default:
                break;  // Boolean and Real: zeros
        }
    }
}

int compareWithPrefix(const TableSchema& schema, int index, const unsigned char* record,
                      const unsigned char* prefix) {
    const IndexDescriptor& x = schema.indexes[index];
    const IndexDescriptor& primary = schema.indexes[0];
    int own = 0;
    for (const PrefixPart& part : x.prefix.parts) {
        bool undecidable = false;
        // Tie-break parts come from index 0, so they fold by its case flag and, below, take its
        // direction.
        const bool fold = part.tieBreak ? primary.caseInsensitive() : x.caseInsensitive();
        int c = comparePart(schema, part, record, prefix, fold, undecidable);
        // An undecidable part ends the walk with 0, since later parts cannot be judged while this
        // one is unknown.
        if (undecidable) break;
        if (c != 0) {
            if (part.tieBreak && primary.descending()) c = -c;
            own = c;
            break;
        }
    }
    return x.descending() ? -own : own;
}

}  // namespace norvale::tables
