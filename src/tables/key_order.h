// The order of records under an index, the 12-byte key prefixes stored in
// keyed index pages, and comparisons of a record with such a prefix.
//
// Records are raw buffers of the table's record length: presence bytes
// first (0 null, 1 value, 2 above every value in search keys), values at
// their fields' offsets. Every index orders by its key fields and then by
// the key fields of index 0, so two records are equal under any index only
// when their primary keys are equal.
#pragma once

#include "tables/schema.h"

namespace norvale::tables {

// Compares one field of two records. `caseInsensitive` folds a-z to A-Z in
// String fields; `partialLength` > 0 limits a String comparison. Throws
// TableError for blob fields, which cannot be compared.
int compareField(const TableSchema& schema, int field, const unsigned char* a,
                 const unsigned char* b, bool caseInsensitive, int partialLength = 0);

// Compares two records under index `index`, with the primary-key tie-break
// unless `tieBreak` is false. Negative, 0 or positive.
int compareRecords(const TableSchema& schema, int index, const unsigned char* a,
                   const unsigned char* b, bool tieBreak = true);

// The key prefix of `record` for index `index`: 12 bytes, zero where no part lies.
void buildKeyPrefix(const TableSchema& schema, int index, const unsigned char* record,
                    unsigned char* prefix);

// Compares `record` with a stored key prefix of index `index`. 0 means the
// prefix does not decide: compare with the record itself.
int compareWithPrefix(const TableSchema& schema, int index, const unsigned char* record,
                      const unsigned char* prefix);

}  // namespace norvale::tables
