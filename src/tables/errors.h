// Error families of the table engine. Each carries the engine's fixed
// message; callers show the text as it is.
#pragma once

#include <stdexcept>
#include <string>

namespace norvale::tables {

class TableEngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Table and index structure errors.
class TableError : public TableEngineError {
public:
    using TableEngineError::TableEngineError;
};

// Record file errors ("I/O error on mtd file...").
class RecordFileError : public TableEngineError {
public:
    using TableEngineError::TableEngineError;
};

// "Key violation due to duplicate record."
class DuplicateKeyError : public TableEngineError {
public:
    DuplicateKeyError() : TableEngineError("Key violation due to duplicate record.") {}
};

class BlobError : public TableEngineError {
public:
    using TableEngineError::TableEngineError;
};

// A change that was made in full, with damaged blob contents met on the
// way and left where they were (a repair of the table reclaims them). The
// table is consistent; the message says what was left.
class DamagedBlobError : public BlobError {
public:
    using BlobError::BlobError;
};

// A text that does not convert to a field's value.
class FieldValueError : public TableEngineError {
public:
    using TableEngineError::TableEngineError;
};

inline constexpr const char* kInternalTableError = "Internal error in table operations";
inline constexpr const char* kTableCorrupted = "Internal error in table - table may be corrupted";
inline constexpr const char* kCacheInvalid = "Internal error - record cache is invalid";
inline constexpr const char* kIndexCorrupted = "Index structure may be corrupted. Suggest rebuild";
inline constexpr const char* kRangeEmpty = "Current range is empty";
inline constexpr const char* kMtdIoError = "I/O error on mtd file";

}  // namespace norvale::tables
