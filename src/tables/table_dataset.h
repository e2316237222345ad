// TableDataset: the one class through which the program reads and writes
// tables. It opens a table by the path of its header file, shows one record
// at a time as named fields, moves a cursor in the order of the current
// index (within an optional key range and filter), and inserts, edits,
// posts, cancels and deletes records. Locate, Lookup, ranges, the master
// link, the find operations and bookmarks work as the dataset users expect.
//
// Errors are DatabaseError with the engine's or the dataset's message.
// Not thread-safe; one dataset per table object.
#pragma once

#include "tables/filter_state_list.h"
#include "tables/table.h"
#include "tables/value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace norvale::tables {

class FilterExpression;

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An open that failed on the table's files themselves (not on a writer
// elsewhere, an index name or a filter): a repair (tables/table_repair.h)
// may mend them.
class TableDamagedError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

enum class DatasetFieldKind {
    String,
    Integer,
    AutoInc,
    Boolean,
    Float,
    Currency,
    DateTime,
    Blob,
    Memo,
    Graphic,
    FormattedMemo,
    Unknown
};

struct DatasetField {
    std::string name;  // the table's field name without surrounding blanks
    int number = 0;    // field number in the table
    DatasetFieldKind kind = DatasetFieldKind::Unknown;
    int size = 0;  // characters for strings
    bool required = false;
    bool readOnly = false;
    std::string defaultExpression;
    std::optional<double> minimum;
    std::optional<double> maximum;
};

struct IndexDefinition {
    std::string name;
    std::string fields;  // key field names joined by ";"
    bool primary = false;
    bool descending = false;
    bool caseInsensitive = false;
};

struct Bookmark {
    std::int32_t record = -1;
    std::int32_t slot = -1;
    friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;
};

class TableDataset {
public:
    enum class State { Inactive, Browse, Edit, Insert };

    TableDataset();
    ~TableDataset();
    TableDataset(const TableDataset&) = delete;
    TableDataset& operator=(const TableDataset&) = delete;

    // --- set while closed
    void setTableName(const std::string& path);
    const std::string& tableName() const { return m_tableName; }
    void setReadOnly(bool on);
    bool readOnly() const { return m_readOnly; }

    // A failed open leaves the dataset closed and the table released; damage
    // of the table's files is a TableDamagedError.
    void open();
    void close();
    // What an automatic repair at the last open changed (a table whose last
    // writer did not close it), one line per change; empty when nothing was
    // repaired or the dataset is closed.
    const std::vector<std::string>& repairsAtOpen() const;
    bool active() const { return m_state != State::Inactive; }
    State state() const { return m_state; }

    // --- fields
    const std::vector<DatasetField>& fields() const { return m_fields; }
    const DatasetField& fieldByName(const std::string& name) const;  // throws when missing
    const DatasetField* findField(const std::string& name) const;
    Value value(const std::string& field) const;
    void setValue(const std::string& field, const Value& value);
    // The value as text (empty for null), as shown to the user.
    std::string text(const std::string& field) const;
    // Converts `text` by the field's type (empty: null) and stores it.
    void setText(const std::string& field, const std::string& text);
    bool isNull(const std::string& field) const;

    // --- cursor
    void first();
    void last();
    void next();
    void prior();
    int moveBy(int distance);  // returns the distance moved
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    bool isEmpty() const;
    // Position in the range, from 1; 0 without a current record, -1 when empty.
    std::int64_t recNo() const;
    void setRecNo(std::int64_t recNo);
    std::int64_t recordCount();
    std::int32_t currentRecordNumber() const;

    // --- editing
    // Moves, Locate, ranges and index changes end an edit: they post a
    // changed record and cancel one (new or not) that nothing was written to.
    void insert();
    void append() { insert(); }
    void edit();
    void post();
    void cancel();
    // A record whose blob contents are damaged is deleted all the same; the
    // damage is then reported as a DatabaseError after the delete.
    void remove();
    void emptyTable();

    // --- indexes
    void setIndexName(const std::string& name);
    std::string indexName() const;
    std::vector<IndexDefinition> indexDefinitions() const;

    // --- search, ranges and bookmarks
    bool locate(const std::string& fields, const std::vector<Value>& values,
                LocateOptions options = {});
    // The values of `resultFields` (";"-separated) of the record found; an
    // empty vector when none. The cursor does not move.
    std::vector<Value> lookup(const std::string& fields, const std::vector<Value>& values,
                              const std::string& resultFields);
    void setRange(const std::vector<std::string>& startTexts,
                  const std::vector<std::string>& endTexts);
    void cancelRange();
    void setMaster(TableDataset* master, const std::string& masterFields);
    bool findFirst();
    bool findNext();
    bool findPrior();
    bool findLast();
    Bookmark bookmark();
    void gotoBookmark(const Bookmark& bookmark);
    void freeBookmark(const Bookmark& bookmark);
    bool bookmarkValid(const Bookmark& bookmark) const;
    static int compareBookmarks(const Bookmark& a, const Bookmark& b);

    // --- filters
    void setFilter(const std::string& text);
    const std::string& filter() const { return m_filterText; }
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }
    // Options of the expression filter: letter case ignored; "Bos*" taken
    // literally instead of as a prefix.
    void setFilterOptions(bool caseInsensitive, bool noPartialCompare);
    // Asked per record while filtering; return false to hide the record.
    void setFilterHandler(std::function<bool(TableDataset&)> handler);

    // Called after the current record changed (moves, posts, deletes).
    std::function<void(TableDataset&)> afterScroll;
    // Told about an error while a record is evaluated against the filter
    // expression (the record then does not pass).
    std::function<void(const std::string& message)> onFilterError;

    // --- blob and memo fields of the current record
    // The content (bytes of any value) of a blob field; empty when null.
    std::string blob(const std::string& field);
    // Replaces it while editing or inserting; stored at post. Empty content
    // makes the field null.
    void setBlob(const std::string& field, const std::string& bytes);

    Table& table() { return *m_table; }

private:
    struct Range;
    void requireActive() const;
    void requireBrowse();
    void endEdit();
    void buildFields();
    void selectIndex(int index);
    void resetRange();
    void clearCursor();
    bool moveTo(std::int64_t ordinal);
    bool passes();
    bool step(int direction);
    bool stepForward();
    bool stepBackward();
    void settleAfterChange();
    void notifyScroll();
    void masterChanged();
    int fieldNumber(const std::string& name) const;
    unsigned char* writableRecord(const DatasetField& f);
    Value readValue(const DatasetField& f, const unsigned char* record) const;
    void writeValue(const DatasetField& f, unsigned char* record, const Value& value);
    bool fieldsEqual(const std::vector<int>& fields, const unsigned char* a, const unsigned char* b,
                     const LocateOptions& options, int partialLength) const;
    std::optional<std::int32_t> findRecord(const std::string& fields,
                                           const std::vector<Value>& values, LocateOptions options);
    void prepareFilter();
    bool findWith(const std::function<bool()>& move);
    bool passesExpression(const unsigned char* record) const;

    std::unique_ptr<Table> m_table;
    std::string m_tableName;
    bool m_readOnly = false;
    std::string m_indexName;
    State m_state = State::Inactive;
    std::vector<DatasetField> m_fields;
    std::unordered_map<std::string, std::size_t> m_fieldIndex;  // exact names

    // The range of the current index, as ordinals from 0; empty when last < first.
    std::vector<unsigned char> m_rangeStart;
    std::vector<unsigned char> m_rangeEnd;
    bool m_hasRange = false;
    std::int64_t m_rangeFirst = 0;
    std::int64_t m_rangeLast = -1;
    std::int64_t m_ordinal = -1;  // of the current record, -1 for none
    bool m_bof = true;
    bool m_eof = true;
    bool m_modified = false;  // a field or blob was written during the edit
    bool m_inFilter = false;  // the filter handler is running

    // Editing: the record being edited or inserted, and where to return.
    std::vector<unsigned char> m_editBuffer;
    std::int32_t m_editRecord = -1;
    std::int64_t m_savedOrdinal = -1;

    std::vector<std::int32_t> m_bookmarks;  // -2 free, -1 invalid

    std::string m_filterText;
    bool m_filtered = false;
    bool m_filterCaseInsensitive = false;
    bool m_filterNoPartialCompare = false;
    std::function<bool(TableDataset&)> m_filterHandler;
    std::unique_ptr<FilterExpression> m_expression;
    FilterStateList m_filterStates;

    TableDataset* m_master = nullptr;
    std::vector<std::string> m_masterFields;
    std::vector<TableDataset*> m_details;
};

// A stream over a blob field of the dataset's current record: read, write,
// seek and truncate as on a file; the content goes back to the dataset when
// the stream is closed (or destroyed) after a change.
class BlobStream {
public:
    enum class Mode { Read, Write, ReadWrite };
    enum class Origin { Begin, Current, End };

    // Throws DatabaseError: "Blob data cannot be accessed" for a field that
    // is no blob field, and for writing "Field '<name>' cannot be modified"
    // or "Dataset not in edit or insert mode". Opening for writing alone
    // empties the content.
    BlobStream(TableDataset& dataset, const std::string& field, Mode mode);
    ~BlobStream();
    BlobStream(const BlobStream&) = delete;
    BlobStream& operator=(const BlobStream&) = delete;

    std::size_t read(void* data, std::size_t size);
    void write(const void* data, std::size_t size);
    std::size_t seek(std::int64_t offset, Origin origin);
    void truncate();  // cuts the content at the position
    std::size_t size() const { return m_content.size(); }
    void close();

private:
    TableDataset* m_dataset;
    std::string m_field;
    std::string m_content;
    std::size_t m_position = 0;
    bool m_writable = false;
    bool m_changed = false;
};

}  // namespace norvale::tables
