/*
 * Wraps an engine `Table` in a cursor-style dataset with fields, navigation, editing, ranges,
 * filters, master-detail links, bookmarks and blob streams. `open()` builds the field list from
 * the schema, selects an index and reads the first record. The cursor is an ordinal in the current
 * index, limited to `m_rangeFirst`..`m_rangeLast`. Moves step over ordinals that fail the filter,
 * and the expression result is cached per record number. Edits go into `m_editBuffer` and are
 * copied into the table's record on `post()`, and `settleAfterChange()` then repositions the
 * cursor. Each scroll tells detail datasets to set their range from this dataset's current values,
 * and `BlobStream` buffers blob bytes until `close()` hands them to `setBlob()`.
 */
#include "tables/table_dataset.h"

#include "tables/errors.h"
#include "tables/field_value.h"
#include "tables/filter_expression.h"
#include "tables/key_order.h"
#include "tables/value_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace norvale::tables {

namespace {

// Strips leading and trailing bytes at or below the space character, so "  Name\t" gives "Name"
// and an all-blank name gives "". The unsigned cast keeps bytes of 0x80 and above as part of the
// name.
std::string trimmedName(const std::string& name) {
    std::size_t b = 0;
    std::size_t e = name.size();
    while (b < e && static_cast<unsigned char>(name[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(name[e - 1]) <= ' ')
        --e;
    return name.substr(b, e - b);
}

// Float and Real both become Float, and RichMemo becomes FormattedMemo. Any other type becomes
// Unknown, which `readValue()` reads as null and `writeValue()` refuses.
DatasetFieldKind kindOf(FieldType type) {
    switch (type) {
        case FieldType::String:
            return DatasetFieldKind::String;
        case FieldType::Integer:
            return DatasetFieldKind::Integer;
        case FieldType::AutoInc:
            return DatasetFieldKind::AutoInc;
        case FieldType::Boolean:
            return DatasetFieldKind::Boolean;
        case FieldType::Float:
        case FieldType::Real:
            return DatasetFieldKind::Float;
        case FieldType::Currency:
            return DatasetFieldKind::Currency;
        case FieldType::DateTime:
            return DatasetFieldKind::DateTime;
        case FieldType::Blob:
            return DatasetFieldKind::Blob;
        case FieldType::Memo:
            return DatasetFieldKind::Memo;
        case FieldType::Graphic:
            return DatasetFieldKind::Graphic;
        case FieldType::RichMemo:
            return DatasetFieldKind::FormattedMemo;
        default:
            return DatasetFieldKind::Unknown;
    }
}

// Splits on ';', trims each piece and drops empty ones, so " A ; ;B;" gives {"A", "B"} and ""
// gives an empty list. A piece without a following ';' is taken up to the end, and then the loop
// stops.
std::vector<std::string> splitNames(const std::string& names) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= names.size()) {
        const std::size_t end = names.find(';', start);
        const std::string name = trimmedName(
            names.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!name.empty()) out.push_back(name);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// The match is case-sensitive, so "null" or "nil" in lower case is not treated as null and is
// passed on for conversion.
bool isNullText(const std::string& text) {
    return text.empty() || text == "Nil" || text == "Null" || text == "NIL" || text == "NULL";
}

[[noreturn]] void rethrowAsDatabaseError(const TableEngineError& e) {
    throw DatabaseError(e.what());
}

}  // namespace

TableDataset::TableDataset() = default;

// Unlinks this dataset from its master's detail list and clears every detail's master pointer
// before closing, so neither side keeps a pointer to a destroyed dataset. `close()` still notifies
// the details, and each then finds no master and cancels any range it holds.
TableDataset::~TableDataset() {
    if (m_master) {
        auto& d = m_master->m_details;
        d.erase(std::remove(d.begin(), d.end(), this), d.end());
    }
    for (TableDataset* detail : m_details)
        detail->m_master = nullptr;
    close();
}

void TableDataset::setTableName(const std::string& path) {
    if (active()) throw DatabaseError("Cannot perform this operation on an open dataset");
    // An index name belongs to a table, so a new path forgets it. Setting the same path again
    // keeps it.
    if (path != m_tableName) m_indexName.clear();
    m_tableName = path;
}

void TableDataset::setReadOnly(bool on) {
    if (active()) throw DatabaseError("Cannot perform this operation on an open dataset");
    m_readOnly = on;
}

void TableDataset::open() {
    if (active()) return;
    // A missing file is reported before the engine is asked. From the engine, -1 means the table
    // could not be had for exclusive use, and any other negative result is reported as possible
    // damage.
    if (!std::filesystem::exists(m_tableName))
        throw DatabaseError("File not found: " + m_tableName);
    auto table = std::make_unique<Table>();
    const int result =
        table->open(m_tableName, m_readOnly ? OpenMode::ReadOnly : OpenMode::ReadWrite);
    if (result == -1) throw DatabaseError(m_tableName + " cannot be opened for exclusive use.");
    if (result < 0)
        throw TableDamagedError(m_tableName + " cannot be opened for exclusive use." + " " +
                                " The table may be corrupted. Suggest rebuild");
    // The table is kept only after a successful open, so a failed open leaves no table behind.
    m_table = std::move(table);
    m_state = State::Browse;
    // Whatever fails from here on (an unknown index, a filter that does not
    // parse, a record that cannot be read) leaves the dataset closed and the
    // table's files, and its writer's lock, released.
    int index = 0;
    try {
        buildFields();
        if (!m_indexName.empty()) {
            index = m_table->schema().indexNumber(m_indexName);
            if (index < 0) throw DatabaseError(m_indexName + " is not a valid index name");
        }
        m_bookmarks.clear();
        m_filterStates.clear();
        if (m_filtered) prepareFilter();
    } catch (...) {
        close();
        throw;
    }
    // A TableDamagedError is rethrown unchanged. Any other std::runtime_error from selecting the
    // index and reading the first record is rethrown as a TableDamagedError with the same text.
    // Every path closes the dataset first.
    try {
        selectIndex(index);  // reads the first record
    } catch (const TableDamagedError&) {
        close();
        throw;
    } catch (const std::runtime_error& e) {
        close();
        throw TableDamagedError(e.what());
    } catch (...) {
        close();
        throw;
    }
}

const std::vector<std::string>& TableDataset::repairsAtOpen() const {
    // A static empty list keeps the returned reference valid while the dataset is closed.
    static const std::vector<std::string> none;
    return active() ? m_table->repairsAtOpen() : none;
}

void TableDataset::close() {
    if (!active()) return;
    // Every piece of open state is dropped. The details are notified last, so each sees its master
    // inactive in `masterChanged()` and cancels its range.
    m_state = State::Inactive;
    m_table.reset();
    m_fields.clear();
    m_fieldIndex.clear();
    m_expression.reset();
    m_filterStates.clear();
    m_bookmarks.clear();
    m_ordinal = -1;
    m_bof = m_eof = true;
    for (TableDataset* detail : m_details)
        detail->masterChanged();
}

// Rebuilds `m_fields` in schema order, so each field's position equals its number, and maps each
// trimmed name to that position. When two names are equal, `emplace` keeps the first.
void TableDataset::buildFields() {
    m_fields.clear();
    const TableSchema& s = m_table->schema();
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
        const FieldDescriptor& d = s.fields[i];
        DatasetField f;
        f.name = trimmedName(d.name);
        f.number = static_cast<int>(i);
        f.kind = kindOf(d.type);
        // String fields get one less than the schema's size, and every other kind reports 0.
        // AutoInc fields are read-only because the table assigns their values.
        f.size = d.type == FieldType::String ? d.size - 1 : 0;
        f.required = d.required;
        f.readOnly = d.type == FieldType::AutoInc;
        if (d.hasDefault) f.defaultExpression = d.defaultText;
        const bool numeric = f.kind == DatasetFieldKind::Integer ||
                             f.kind == DatasetFieldKind::Float ||
                             f.kind == DatasetFieldKind::Currency;
        // A bound that does not convert is left off, as the field would be.
        auto bound = [](const std::string& text) -> std::optional<double> {
            try {
                std::size_t used = 0;
                const double v = std::stod(text, &used);
                if (used == text.size()) return v;
            } catch (const std::exception&) {
            }
            return std::nullopt;
        };
        if (numeric && d.hasMinimum) f.minimum = bound(d.minimumText);
        if (numeric && d.hasMaximum) f.maximum = bound(d.maximumText);
        m_fields.push_back(f);
    }
    m_fieldIndex.clear();
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        m_fieldIndex.emplace(m_fields[i].name, i);
}

void TableDataset::requireActive() const {
    if (!active()) throw DatabaseError("Cannot perform this operation on a closed dataset");
}

void TableDataset::endEdit() {
    // An edit or a new record that nothing was written to is cancelled, not
    // posted: a move or an index change must not add an empty record.
    if (m_state == State::Edit || m_state == State::Insert) {
        if (!m_modified)
            cancel();
        else
            post();
    }
}

void TableDataset::requireBrowse() {
    requireActive();
    endEdit();
}

// --- fields -----------------------------------------------------------------

const DatasetField* TableDataset::findField(const std::string& name) const {
    // The map matches exact names only. The scan then compares lengths first and upper-cases each
    // byte, and the first field that matches wins.
    if (auto it = m_fieldIndex.find(name); it != m_fieldIndex.end()) return &m_fields[it->second];
    // Field names compare without regard to letter case, as users type them.
    for (const DatasetField& f : m_fields) {
        if (f.name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(f.name[i])) ==
                   std::toupper(static_cast<unsigned char>(name[i]));
        if (same) return &f;
    }
    return nullptr;
}

const DatasetField& TableDataset::fieldByName(const std::string& name) const {
    requireActive();
    if (const DatasetField* f = findField(name)) return *f;
    throw DatabaseError("Field '" + name + "' not found");
}

int TableDataset::fieldNumber(const std::string& name) const {
    return fieldByName(name).number;
}

// The null flag is checked before the kind. Currency and DateTime are stored as floating values
// like Float. Blob kinds and Unknown read as null here, because their content comes through
// `blob()`.
Value TableDataset::readValue(const DatasetField& f, const unsigned char* record) const {
    const TableSchema& s = m_table->schema();
    if (tables::isNull(record, f.number)) return Value::null();
    switch (f.kind) {
        case DatasetFieldKind::String:
            return Value::text(stringValue(s, record, f.number));
        case DatasetFieldKind::Integer:
        case DatasetFieldKind::AutoInc:
            return Value::integer(integerValue(s, record, f.number));
        case DatasetFieldKind::Boolean:
            return Value::boolean(booleanValue(s, record, f.number));
        case DatasetFieldKind::Float:
            return Value::floating(floatValue(s, record, f.number));
        case DatasetFieldKind::Currency:
            return Value::currency(floatValue(s, record, f.number));
        case DatasetFieldKind::DateTime:
            return Value::dateTime(floatValue(s, record, f.number));
        default:
            return Value::null();
    }
}

// Null clears the field through `setNull`. Text or bytes put into a non-string field are parsed by
// `setFieldFromText`, and its FieldValueError becomes a DatabaseError. Any other value put into a
// string field is first formatted with `variantToText`.
void TableDataset::writeValue(const DatasetField& f, unsigned char* record, const Value& value) {
    const TableSchema& s = m_table->schema();
    if (value.isNull()) {
        setNull(s, record, f.number);
        return;
    }
    // Converts the value for numeric fields. Boolean counts as 1 or 0, and any kind not listed is
    // rejected with the field's name.
    auto numeric = [&]() -> double {
        switch (value.kind()) {
            case Value::Kind::Integer:
                return static_cast<double>(value.asInteger());
            case Value::Kind::Float:
            case Value::Kind::Currency:
            case Value::Kind::DateTime:
                return value.asDouble();
            case Value::Kind::Boolean:
                return value.asBoolean() ? 1 : 0;
            default:
                break;
        }
        throw DatabaseError("'" + value.asString() + "' is not a valid value for field '" + f.name +
                            "'");
    };
    if (value.kind() == Value::Kind::Text || value.kind() == Value::Kind::Bytes) {
        if (f.kind != DatasetFieldKind::String) {
            try {
                setFieldFromText(s, record, f.number, value.asString());
            } catch (const FieldValueError& e) {
                throw DatabaseError(e.what());
            }
            return;
        }
        setString(s, record, f.number, value.asString());
        return;
    }
    switch (f.kind) {
        case DatasetFieldKind::String:
            setString(s, record, f.number, variantToText(value));
            return;
        case DatasetFieldKind::Integer:
        case DatasetFieldKind::AutoInc: {
            const double v = numeric();
            // Integer fields take only whole values within 32-bit range: 3.0 is stored as 3, 3.5
            // is rejected, and 3e10 is rejected as too large.
            if (v != std::floor(v) || v < INT32_MIN || v > INT32_MAX)
                throw DatabaseError(variantToText(value) + " is not a valid value for field '" +
                                    f.name + "'");
            setInteger(s, record, f.number, static_cast<std::int32_t>(v));
            return;
        }
        case DatasetFieldKind::Boolean:
            setBoolean(s, record, f.number, numeric() != 0);
            return;
        case DatasetFieldKind::Float:
        case DatasetFieldKind::Currency:
        case DatasetFieldKind::DateTime:
            setFloat(s, record, f.number, numeric());
            return;
        // Blob kinds and Unknown cannot be set through values.
        default:
            throw DatabaseError("Field '" + f.name + "' cannot be modified");
    }
}

bool TableDataset::isNull(const std::string& field) const {
    return value(field).isNull();
}

// While editing or inserting, values come from the edit buffer, so changes not yet posted are
// visible. With no current record every field reads as null.
Value TableDataset::value(const std::string& field) const {
    const DatasetField& f = fieldByName(field);
    if (m_state == State::Edit || m_state == State::Insert)
        return readValue(f, m_editBuffer.data());
    if (m_ordinal < 0) return Value::null();
    return readValue(f, m_table->record());
}

std::string TableDataset::text(const std::string& field) const {
    return variantToText(value(field));
}

// Only Edit or Insert state allows writes, and AutoInc fields are refused even then.
unsigned char* TableDataset::writableRecord(const DatasetField& f) {
    if (m_state != State::Edit && m_state != State::Insert)
        throw DatabaseError("Dataset not in edit or insert mode");
    if (f.readOnly) throw DatabaseError("Field '" + f.name + "' cannot be modified");
    return m_editBuffer.data();
}

void TableDataset::setValue(const std::string& field, const Value& value) {
    const DatasetField& f = fieldByName(field);
    unsigned char* record = writableRecord(f);
    // Bounds are checked here for non-text values only, and text is converted later without a
    // range check. Integers compare exactly, Boolean and Bytes compare as 0, and other kinds
    // compare through `asDouble()`. In the message, a missing bound is shown as the rejected value
    // itself.
    if (!value.isNull() && (f.minimum || f.maximum) && value.kind() != Value::Kind::Text) {
        double v = 0;
        if (value.kind() == Value::Kind::Integer)
            v = static_cast<double>(value.asInteger());
        else if (value.kind() != Value::Kind::Boolean && value.kind() != Value::Kind::Bytes)
            v = value.asDouble();
        if ((f.minimum && v < *f.minimum) || (f.maximum && v > *f.maximum))
            throw DatabaseError(variantToText(value) + " is not a valid value for field '" +
                                f.name + "'. The allowed range is " +
                                variantToText(Value::floating(f.minimum.value_or(v))) + " to " +
                                variantToText(Value::floating(f.maximum.value_or(v))));
    }
    writeValue(f, record, value);
    m_modified = true;
}

void TableDataset::setText(const std::string& field, const std::string& text) {
    // Empty text writes null, not an empty string.
    setValue(field, text.empty() ? Value::null() : Value::text(text));
}

// --- cursor -------------------------------------------------------------------

void TableDataset::clearCursor() {
    m_ordinal = -1;
    m_bof = m_eof = true;
}

bool TableDataset::moveTo(std::int64_t ordinal) {
    try {
        // An ordinal outside the range is refused without touching the table. `m_ordinal` changes
        // only when the move succeeds, and engine errors become DatabaseError.
        if (ordinal < m_rangeFirst || ordinal > m_rangeLast || !m_table->gotoOrdinal(ordinal))
            return false;
    } catch (const TableEngineError& e) {
        rethrowAsDatabaseError(e);
    }
    m_ordinal = ordinal;
    return true;
}

// Reads fields from the record passed in rather than the table's current one, so `findRecord()`
// can test a buffer it has not moved to. With no expression every record passes.
bool TableDataset::passesExpression(const unsigned char* record) const {
    if (!m_expression) return true;
    return m_expression->evaluate(
        [&](int field) { return readValue(m_fields[static_cast<std::size_t>(field)], record); },
        onFilterError);
}

// The expression result is cached per record number until `post()`, `remove()` or filter
// preparation resets it. The filter handler is not cached and runs on every call. A record with no
// number (r < 0) never passes.
bool TableDataset::passes() {
    if (!m_filtered) return true;
    const std::int32_t r = m_table->currentRecordNumber();
    if (r < 0) return false;
    FilterStateList::State state = m_filterStates.state(r);
    if (state == FilterStateList::NotEvaluated) {
        state =
            passesExpression(m_table->record()) ? FilterStateList::Passes : FilterStateList::Fails;
        m_filterStates.setState(r, state);
    }
    if (state != FilterStateList::Passes) return false;
    if (!m_filterHandler) return true;
    // `m_inFilter` blocks blob access while the handler runs, and the guard's destructor clears it
    // even when the handler throws.
    m_inFilter = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_inFilter};
    return m_filterHandler(*this);
}

bool TableDataset::step(int direction) {
    // From the current record to the next that passes in `direction`;
    // stays put when none does.
    const std::int64_t start = m_ordinal;
    // Adjacent moves use the table's `next()`/`prior()`. Only the first step from no current
    // record (`m_ordinal` < 0) uses `gotoOrdinal`. For example, in range 0..9 at ordinal 3 where
    // only 7 passes, the loop advances 4, 5, 6, 7 and returns true there.
    for (std::int64_t o = m_ordinal + direction; o >= m_rangeFirst && o <= m_rangeLast;
         o += direction) {
        bool moved = false;
        try {
            if (m_ordinal >= 0 && o == m_ordinal + direction)
                moved = direction > 0 ? m_table->next() : m_table->prior();
            else
                moved = m_table->gotoOrdinal(o);
        } catch (const TableEngineError& e) {
            rethrowAsDatabaseError(e);
        }
        if (!moved) break;
        m_ordinal = o;
        if (passes()) return true;
    }
    // When nothing passes in that direction, the cursor goes back to where it started. With no
    // starting record it stays wherever the last step left the table.
    if (start >= 0) moveTo(start);
    return false;
}

bool TableDataset::stepForward() {
    return step(+1);
}
bool TableDataset::stepBackward() {
    return step(-1);
}

void TableDataset::first() {
    requireBrowse();
    // An empty range, or a first entry that fails the filter with nothing passing after it, clears
    // the cursor so bof and eof are both true. The details are notified either way, so they follow
    // an empty master too.
    if (m_rangeLast < m_rangeFirst || !moveTo(m_rangeFirst) || (!passes() && !stepForward())) {
        clearCursor();
    } else {
        m_bof = true;
        m_eof = false;
    }
    notifyScroll();
}

void TableDataset::last() {
    requireBrowse();
    if (m_rangeLast < m_rangeFirst || !moveTo(m_rangeLast) || (!passes() && !stepBackward())) {
        clearCursor();
    } else {
        m_eof = true;
        m_bof = false;
    }
    notifyScroll();
}

void TableDataset::next() {
    // A pending edit is posted or cancelled first. At eof, or with no current record, this does
    // nothing. When no later record passes, the cursor stays on the last one that did and only eof
    // is set, with no scroll notice.
    requireBrowse();
    if (m_eof || m_ordinal < 0) return;
    m_bof = false;
    if (stepForward())
        notifyScroll();
    else
        m_eof = true;
}

void TableDataset::prior() {
    requireBrowse();
    if (m_bof || m_ordinal < 0) return;
    m_eof = false;
    if (stepBackward())
        notifyScroll();
    else
        m_bof = true;
}

// Returns how far the cursor actually moved. With three passing records and the cursor on the
// first, `moveBy(5)` returns 2, because the third `next()` finds nothing and sets eof.
int TableDataset::moveBy(int distance) {
    int moved = 0;
    while (distance > 0 && !m_eof) {
        next();
        if (m_eof) break;
        ++moved;
        --distance;
    }
    while (distance < 0 && !m_bof) {
        prior();
        if (m_bof) break;
        --moved;
        ++distance;
    }
    return moved;
}

bool TableDataset::isEmpty() const {
    // A dataset in Insert state is not empty even when the range holds no records.
    return m_ordinal < 0 && m_state != State::Insert;
}

std::int64_t TableDataset::recNo() const {
    if (!active()) return -1;
    // The number is 1-based within the range, so with range 10..19 at ordinal 12 it is 3. Records
    // failing the filter still count. With no current record the result is 0 if the range has
    // entries and -1 if it is empty; a closed dataset gives -1.
    if (m_ordinal < 0) return m_rangeLast < m_rangeFirst ? -1 : 0;
    return m_ordinal - m_rangeFirst + 1;
}

void TableDataset::setRecNo(std::int64_t recNo) {
    const std::int64_t current = this->recNo();
    // Moves relative to `recNo()` through `moveBy()`. With no current record this does nothing.
    if (current <= 0) return;
    moveBy(static_cast<int>(recNo - current));
}

std::int64_t TableDataset::recordCount() {
    requireActive();
    if (m_rangeLast < m_rangeFirst) return 0;
    // Without a filter the count is just the range size. With one, every entry of the range is
    // visited and `passes()` is called on each, which fills the cache and runs any handler.
    if (!m_filtered) return m_rangeLast - m_rangeFirst + 1;
    // Count along the whole range, then come back.
    const std::int64_t saved = m_ordinal;
    std::int64_t count = 0;
    for (std::int64_t o = m_rangeFirst; o <= m_rangeLast; ++o) {
        if (!(o == m_ordinal + 1 && m_ordinal >= m_rangeFirst ? m_table->next()
                                                              : m_table->gotoOrdinal(o)))
            break;
        m_ordinal = o;
        if (passes()) ++count;
    }
    // Returns to the saved position, or back to no record. A count of 0 then clears the cursor, so
    // bof and eof read true.
    if (saved >= 0) {
        moveTo(saved);
    } else {
        m_ordinal = -1;
    }
    if (count == 0) clearCursor();
    return count;
}

std::int32_t TableDataset::currentRecordNumber() const {
    return m_ordinal < 0 ? -1 : m_table->currentRecordNumber();
}

// --- indexes and ranges -------------------------------------------------------

void TableDataset::selectIndex(int index) {
    // Changing the index always drops the range and moves to the first passing record.
    try {
        m_table->selectIndex(index);
    } catch (const TableEngineError& e) {
        rethrowAsDatabaseError(e);
    }
    resetRange();
    first();
}

void TableDataset::resetRange() {
    // The whole index becomes the range. An index with 0 entries gives 0..-1, which every caller
    // treats as empty.
    m_hasRange = false;
    m_rangeFirst = 0;
    m_rangeLast = m_table->entryCount() - 1;
    m_ordinal = -1;
}

void TableDataset::setIndexName(const std::string& name) {
    // While closed the name is only stored, and `open()` checks it. An empty name means index 0.
    // The stored name is replaced only after the lookup succeeds, so an invalid name leaves the
    // old one in place.
    if (!active()) {
        m_indexName = name;
        return;
    }
    endEdit();
    const int index = name.empty() ? 0 : m_table->schema().indexNumber(name);
    if (index < 0) throw DatabaseError(name + " is not a valid index name");
    m_indexName = name;
    selectIndex(index);
}

std::string TableDataset::indexName() const {
    // While open, the name comes from the schema's current index. It can differ from the stored
    // one, for example when an empty name selected index 0.
    if (!active()) return m_indexName;
    return m_table->schema().indexes[static_cast<std::size_t>(m_table->currentIndex())].name;
}

std::vector<IndexDefinition> TableDataset::indexDefinitions() const {
    requireActive();
    std::vector<IndexDefinition> out;
    for (const IndexDescriptor& x : m_table->schema().indexes) {
        IndexDefinition d;
        d.name = x.name;
        // Key field names are the dataset's trimmed names, joined with ';'.
        for (int f : x.keyFields) {
            if (!d.fields.empty()) d.fields += ';';
            d.fields += m_fields[static_cast<std::size_t>(f)].name;
        }
        d.primary = x.options & kPrimaryIndex;
        d.descending = x.descending();
        d.caseInsensitive = x.caseInsensitive();
        out.push_back(d);
    }
    return out;
}

void TableDataset::setRange(const std::vector<std::string>& startTexts,
                            const std::vector<std::string>& endTexts) {
    // A pending edit is posted first. Both keys are full record buffers of `recordLength` bytes.
    requireBrowse();
    const TableSchema& s = m_table->schema();
    const int k = m_table->currentIndex();
    const IndexDescriptor& x = s.indexes[static_cast<std::size_t>(k)];
    const auto length = static_cast<std::size_t>(s.recordLength);
    m_rangeStart.assign(length, 0);
    m_rangeEnd.assign(length, 0);
    // Key fields without a value: lowest in the start key, highest in the
    // end key (the other way round in a descending index).
    const unsigned char low = x.descending() ? 2 : 0;
    const unsigned char high = x.descending() ? 0 : 2;
    // Index 0's key fields are marked too, after the current index's own fields.
    std::vector<int> keys = x.keyFields;
    for (int f : s.indexes[0].keyFields)
        keys.push_back(f);
    for (int f : keys) {
        m_rangeStart[static_cast<std::size_t>(f)] = low;
        m_rangeEnd[static_cast<std::size_t>(f)] = high;
    }
    auto apply = [&](const std::vector<std::string>& texts, std::vector<unsigned char>& key) {
        // Texts fill the index's leading key fields in order, and texts beyond the key field count
        // are ignored. Null texts set the field null. A text that does not convert becomes a
        // DatabaseError.
        for (std::size_t i = 0; i < texts.size() && i < x.keyFields.size(); ++i) {
            const int f = x.keyFields[i];
            if (isNullText(texts[i])) {
                setNull(s, key.data(), f);
                continue;
            }
            try {
                setFieldFromText(s, key.data(), f, texts[i]);
            } catch (const TableEngineError&) {
                throw DatabaseError("Unable to convert array to field values");
            }
        }
    };
    apply(startTexts, m_rangeStart);
    apply(endTexts, m_rangeEnd);
    bool exact = false;
    m_rangeFirst = m_table->searchOrdinal(m_rangeStart.data(), exact);
    const std::int64_t end = m_table->searchOrdinal(m_rangeEnd.data(), exact);
    // The range ends on the end key's ordinal only for an exact match, otherwise on the entry
    // before it. For example, a search that returns 5 without an exact match makes the last
    // ordinal 4. A start beyond the end leaves the range empty.
    m_rangeLast = exact ? end : end - 1;
    m_hasRange = true;
    m_ordinal = -1;
    first();
}

void TableDataset::cancelRange() {
    requireBrowse();
    // Selecting the current index again resets the range to the whole index and moves first.
    selectIndex(m_table->currentIndex());
}

void TableDataset::setMaster(TableDataset* master, const std::string& masterFields) {
    // Walks the new master's chain of masters, so linking to itself or to any dataset below it is
    // refused before anything changes.
    for (TableDataset* d = master; d; d = d->m_master)
        if (d == this) throw DatabaseError("Circular datalinks are not allowed");
    if (m_master) {
        auto& d = m_master->m_details;
        d.erase(std::remove(d.begin(), d.end(), this), d.end());
    }
    // Moves this dataset from the old master's detail list to the new one and applies the master's
    // current values at once. A null master only unlinks.
    m_master = master;
    m_masterFields = splitNames(masterFields);
    if (m_master) {
        m_master->m_details.push_back(this);
        masterChanged();
    }
}

void TableDataset::masterChanged() {
    if (!active()) return;
    if (!m_master || !m_master->active()) {
        if (m_hasRange) cancelRange();
        return;
    }
    // The master's current texts serve as both start and end key, so the detail shows only records
    // whose leading key fields equal the master's values. The master fields map in order onto this
    // dataset's current index.
    std::vector<std::string> texts;
    for (const std::string& name : m_masterFields)
        texts.push_back(m_master->text(name));
    setRange(texts, texts);
}

void TableDataset::notifyScroll() {
    // The callback runs before the details. Each detail's `setRange()` moves it first, which calls
    // its own `notifyScroll()`, so a change cascades down a chain of details.
    if (afterScroll) afterScroll(*this);
    for (TableDataset* detail : m_details)
        detail->masterChanged();
}

// --- editing ------------------------------------------------------------------

void TableDataset::insert() {
    requireBrowse();
    if (m_readOnly) throw DatabaseError("Cannot modify a read-only dataset");
    const TableSchema& s = m_table->schema();
    // The saved ordinal is where `cancel()` returns. The buffer starts zeroed, and then each
    // default text is applied.
    m_savedOrdinal = m_ordinal;
    m_editBuffer.assign(static_cast<std::size_t>(s.recordLength), 0);
    for (const DatasetField& f : m_fields) {
        if (f.defaultExpression.empty()) continue;
        try {
            setFieldFromText(s, m_editBuffer.data(), f.number, f.defaultExpression);
        } catch (const TableEngineError&) {
            // A default that does not convert is left out.
        }
    }
    // Master field i is written into key field i of the current index, so a new detail record
    // matches its master. More master fields than key fields is an error naming the first extra
    // field.
    if (m_master && m_master->active()) {
        const IndexDescriptor& x = s.indexes[static_cast<std::size_t>(m_table->currentIndex())];
        if (m_masterFields.size() > x.keyFields.size())
            throw DatabaseError("Master-detail error." + m_masterFields[x.keyFields.size()] +
                                " is not a valid index field for this index");
        for (std::size_t i = 0; i < m_masterFields.size(); ++i) {
            const DatasetField& f = m_fields[static_cast<std::size_t>(x.keyFields[i])];
            writeValue(f, m_editBuffer.data(), m_master->value(m_masterFields[i]));
        }
    }
    m_editRecord = -1;
    m_table->startNewRecord();
    // Defaults and the master's values are not the user's: a new record
    // counts as edited only once a field is written.
    m_modified = false;
    m_state = State::Insert;
}

void TableDataset::edit() {
    // Calling this while already editing or inserting does nothing. With no current record it
    // starts an insert instead. The current record is copied into the buffer, and the position is
    // kept for `cancel()`.
    requireActive();
    if (m_state == State::Edit || m_state == State::Insert) return;
    if (m_readOnly) throw DatabaseError("Cannot modify a read-only dataset");
    if (m_ordinal < 0) {
        insert();
        return;
    }
    m_editBuffer.assign(m_table->record(), m_table->record() + m_table->schema().recordLength);
    m_editRecord = m_table->currentRecordNumber();
    m_savedOrdinal = m_ordinal;
    m_modified = false;
    m_state = State::Edit;
}

void TableDataset::post() {
    requireActive();
    if (m_state != State::Edit && m_state != State::Insert) return;
    // Read-only fields, that is AutoInc, are not required to have a value, since the table fills
    // them.
    for (const DatasetField& f : m_fields) {
        if (f.required && !f.readOnly && tables::isNull(m_editBuffer.data(), f.number))
            throw DatabaseError("Field '" + f.name + "' must have a value");
    }
    const bool inserting = m_state == State::Insert;
    // The buffer is copied into the table's record before `addRecord()`/`updateRecord()`. On an
    // engine error the state stays Edit or Insert, so the user can fix the record and post again.
    std::memcpy(m_table->record(), m_editBuffer.data(), m_editBuffer.size());
    try {
        if (inserting)
            m_table->addRecord();
        else
            m_table->updateRecord();
    } catch (const TableEngineError& e) {
        // The table put its cursor back; the edit goes on.
        rethrowAsDatabaseError(e);
    }
    m_state = State::Browse;
    const std::int32_t r = m_table->currentRecordNumber();
    // The record's contents changed, so its cached filter result is cleared.
    if (r >= 0) m_filterStates.setState(r, FilterStateList::NotEvaluated);
    settleAfterChange();
}

void TableDataset::settleAfterChange() {
    // The index changed: bring the range up to date and stay on the record
    // when it lies within it and passes.
    const std::int32_t record = m_table->currentRecordNumber();
    const std::int64_t ordinal = m_table->currentOrdinal();
    if (m_hasRange) {
        bool exact = false;
        m_rangeFirst = m_table->searchOrdinal(m_rangeStart.data(), exact);
        const std::int64_t end = m_table->searchOrdinal(m_rangeEnd.data(), exact);
        m_rangeLast = exact ? end : end - 1;
    } else {
        m_rangeFirst = 0;
        m_rangeLast = m_table->entryCount() - 1;
    }
    if (record >= 0 && ordinal >= m_rangeFirst && ordinal <= m_rangeLast && moveTo(ordinal) &&
        passes()) {
        m_bof = m_eof = false;
        notifyScroll();
        return;
    }
    // When the record left the range or fails the filter, the nearest passing record after its
    // ordinal is used, then the one before. When neither exists, the cursor goes to the first
    // record.
    if (ordinal >= 0 && ordinal <= m_rangeLast && ordinal >= m_rangeFirst && moveTo(ordinal) &&
        (stepForward() || stepBackward())) {
        m_bof = m_eof = false;
        notifyScroll();
        return;
    }
    first();
}

void TableDataset::cancel() {
    if (m_state != State::Edit && m_state != State::Insert) return;
    m_state = State::Browse;
    // Blob changes made by `setBlob()` during the edit are discarded along with the buffer.
    m_table->forgetBlobs();
    // Returns to the saved ordinal and repositions only if that record now fails the filter. With
    // no saved ordinal, or when the move fails, the cursor goes to the first record.
    if (m_savedOrdinal >= 0 && moveTo(m_savedOrdinal)) {
        if (!passes()) settleAfterChange();
    } else {
        first();
    }
}

void TableDataset::remove() {
    requireActive();
    // Removing during an insert just discards the new record. During an edit the edit is
    // cancelled, and then the record it was on is deleted.
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_state == State::Edit) cancel();
    if (m_readOnly) throw DatabaseError("Cannot modify a read-only dataset");
    if (m_ordinal < 0) throw DatabaseError(kRangeEmpty);
    const std::int32_t r = m_table->currentRecordNumber();
    // A DamagedBlobError still means the record was deleted. Its text is held back until the
    // cursor has settled, and then thrown.
    std::string damage;  // the record is gone, but its blobs could not be freed
    try {
        m_table->deleteRecord();
    } catch (const DamagedBlobError& e) {
        damage = e.what();
    } catch (const TableEngineError& e) {
        rethrowAsDatabaseError(e);
    }
    // Bookmarks to the deleted record become -1, so `bookmarkValid()` rejects them. Freed slots
    // keep -2.
    for (std::int32_t& slot : m_bookmarks)
        if (slot == r) slot = -1;
    if (r >= 0) m_filterStates.setState(r, FilterStateList::NotEvaluated);
    if (!m_table->hasCurrent()) {
        resetRange();
        if (m_hasRange)
            settleAfterChange();
        else
            first();
    } else {
        settleAfterChange();
    }
    if (!damage.empty()) throw DatabaseError(damage);
}

void TableDataset::emptyTable() {
    // Bookmarks and filter results refer to records that no longer exist, so both are cleared.
    // Selecting the same index again resets the range and cursor.
    requireBrowse();
    if (m_readOnly) throw DatabaseError("Unable to empty a table in ReadOnly mode");
    const int index = m_table->currentIndex();
    try {
        m_table->emptyTable();
    } catch (const TableEngineError& e) {
        rethrowAsDatabaseError(e);
    }
    m_bookmarks.clear();
    m_filterStates.clear();
    selectIndex(index);
}

// --- locate, lookup, find -------------------------------------------------------

bool TableDataset::fieldsEqual(const std::vector<int>& fields, const unsigned char* a,
                               const unsigned char* b, const LocateOptions& options,
                               int partialLength) const {
    const TableSchema& s = m_table->schema();
    // Two records match when each named field compares equal. Case is ignored only for string
    // fields and only when the options ask for it. A partial length applies to the last field only
    // if it is a string, so "Sm" with length 2 matches "Smith".
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const bool lastField = i + 1 == fields.size();
        const bool text = s.fields[static_cast<std::size_t>(fields[i])].type == FieldType::String;
        if (compareField(s, fields[i], a, b, text && options.caseInsensitive,
                         lastField && text ? partialLength : 0) != 0)
            return false;
    }
    return true;
}

// Searches with a chosen index when one fits, else scans the range. A match must lie within the
// current range, equal the wanted values and pass the filter expression; the filter handler is not
// consulted. Engine errors give no result.
std::optional<std::int32_t> TableDataset::findRecord(const std::string& names,
                                                     const std::vector<Value>& values,
                                                     LocateOptions options) {
    const TableSchema& s = m_table->schema();
    std::vector<int> fields;
    for (const std::string& name : splitNames(names))
        fields.push_back(fieldNumber(name));
    if (fields.empty()) return std::nullopt;
    // The wanted record starts from the field defaults, like `insert()`, so a search key has the
    // same values in its unnamed fields as a new record would.
    std::vector<unsigned char> wanted(static_cast<std::size_t>(s.recordLength), 0);
    for (const DatasetField& f : m_fields) {
        if (f.defaultExpression.empty()) continue;
        try {
            setFieldFromText(s, wanted.data(), f.number, f.defaultExpression);
        } catch (const TableEngineError&) {
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // A single value for a single field is used as is. Otherwise values pair with fields by
        // position, and fields without a value get a default Value.
        const Value v = values.size() == 1 && fields.size() == 1
                            ? values[0]
                            : (i < values.size() ? values[i] : Value());
        writeValue(m_fields[static_cast<std::size_t>(fields[i])], wanted.data(), v);
    }
    int partialLength = 0;
    if (options.partialKey &&
        s.fields[static_cast<std::size_t>(fields.back())].type == FieldType::String)
        partialLength = static_cast<int>(stringValue(s, wanted.data(), fields.back()).size());

    // An index whose first key fields are exactly the named ones.
    int chosen = -1;
    // Scans from the last index down and takes the first one whose case handling matches the
    // options and whose leading key fields are exactly the named fields in any order. Descending
    // indexes are skipped for partial-key searches.
    for (int k = static_cast<int>(s.indexes.size()) - 1; k >= 0 && chosen < 0; --k) {
        const IndexDescriptor& x = s.indexes[static_cast<std::size_t>(k)];
        if (x.caseInsensitive() != options.caseInsensitive || fields.size() > x.keyFields.size())
            continue;
        if (options.partialKey && x.descending()) continue;
        std::vector<int> head(x.keyFields.begin(),
                              x.keyFields.begin() + static_cast<long>(fields.size()));
        std::vector<int> named = fields;
        std::sort(head.begin(), head.end());
        std::sort(named.begin(), named.end());
        if (head == named) chosen = k;
    }

    std::vector<unsigned char> candidate(static_cast<std::size_t>(s.recordLength));
    auto inRange = [&](const unsigned char* record) {
        if (!m_hasRange) return true;
        const int k = m_table->currentIndex();
        return compareRecords(s, k, record, m_rangeStart.data()) >= 0 &&
               compareRecords(s, k, record, m_rangeEnd.data()) <= 0;
    };
    auto accept = [&](const unsigned char* record) {
        if (!inRange(record) || !fieldsEqual(fields, record, wanted.data(), options, partialLength))
            return false;
        return !m_filtered || passesExpression(record);
    };
    try {
        if (chosen >= 0) {
            const IndexDescriptor& x = s.indexes[static_cast<std::size_t>(chosen)];
            if (x.descending()) {
                // In a descending index, unnamed key fields of the chosen index and of index 0 are
                // set to 2 before the search, like the start key of a descending range in
                // `setRange()`.
                std::vector<int> keys = x.keyFields;
                for (int f : s.indexes[0].keyFields)
                    keys.push_back(f);
                for (int f : keys)
                    if (std::find(fields.begin(), fields.end(), f) == fields.end())
                        wanted[static_cast<std::size_t>(f)] = 2;
            }
            bool exact = false;
            const std::int32_t r = m_table->searchIndex(chosen, wanted.data(), exact);
            for (int f : fields)
                wanted[static_cast<std::size_t>(f)] = wanted[static_cast<std::size_t>(f)] == 2
                                                          ? 0
                                                          : wanted[static_cast<std::size_t>(f)];
            // Only the record the index search lands on is read into `candidate` and tested.
            if (r >= 0 && m_table->readRecord(r, candidate.data()) && accept(candidate.data()))
                return r;
            return std::nullopt;
        }
        // No index fits: read the range from its first record.
        const std::int64_t saved = m_ordinal;
        std::optional<std::int32_t> found;
        for (std::int64_t o = m_rangeFirst; o <= m_rangeLast && !found; ++o) {
            // The first ordinal is reached by `gotoOrdinal`, and later ones by `next()`.
            // Afterwards the table goes back to the saved ordinal, while `m_ordinal` is never
            // changed.
            if (!(o == m_rangeFirst ? m_table->gotoOrdinal(o) : m_table->next())) break;
            if (accept(m_table->record())) found = m_table->currentRecordNumber();
        }
        if (saved >= 0) {
            m_table->gotoOrdinal(saved);
        }
        return found;
    } catch (const TableEngineError&) {
        return std::nullopt;
    }
}

bool TableDataset::locate(const std::string& fields, const std::vector<Value>& values,
                          LocateOptions options) {
    requireBrowse();
    const std::optional<std::int32_t> r = findRecord(fields, values, options);
    // When nothing is found, the table is put back on the cursor's ordinal, since the search may
    // have moved it.
    if (!r || !m_table->gotoRecord(*r)) {
        if (m_ordinal >= 0) moveTo(m_ordinal);
        return false;
    }
    // The cursor takes the ordinal the table found, without a range or filter check beyond the one
    // `findRecord()` made.
    m_ordinal = m_table->currentOrdinal();
    m_bof = m_eof = false;
    notifyScroll();
    return true;
}

std::vector<Value> TableDataset::lookup(const std::string& fields, const std::vector<Value>& values,
                                        const std::string& resultFields) {
    requireBrowse();
    // Matches with default options and reads the found record into its own buffer, so the cursor
    // does not move. Unknown result fields throw, and no match gives an empty list.
    const std::optional<std::int32_t> r = findRecord(fields, values, {});
    if (!r) return {};
    std::vector<unsigned char> record(static_cast<std::size_t>(m_table->schema().recordLength));
    if (!m_table->readRecord(*r, record.data())) return {};
    std::vector<Value> out;
    for (const std::string& name : splitNames(resultFields))
        out.push_back(readValue(fieldByName(name), record.data()));
    return out;
}

bool TableDataset::findWith(const std::function<bool()>& move) {
    requireBrowse();
    // The expression filter acts for this call only when it is not on.
    const bool wasFiltered = m_filtered;
    // The expression filter and any handler apply during `move()` only. They are switched off
    // again on both the normal and the exception path, and the cache is cleared so results from
    // this call are not kept.
    if (!wasFiltered) {
        prepareFilter();
        m_filtered = true;
    }
    const std::int64_t saved = m_ordinal;
    bool found = false;
    try {
        found = move();
    } catch (...) {
        if (!wasFiltered) {
            m_filtered = false;
            m_expression.reset();
            m_filterStates.clear();
        }
        throw;
    }
    if (!wasFiltered) {
        m_filtered = false;
        m_expression.reset();
        m_filterStates.clear();
    }
    // When nothing is found, the cursor returns to where it was.
    if (!found) {
        if (saved >= 0) moveTo(saved);
        return false;
    }
    m_bof = m_eof = false;
    notifyScroll();
    return true;
}

bool TableDataset::findFirst() {
    return findWith([this] {
        // Within the range: the first entry if it passes, else the next one that does.
        if (m_rangeLast < m_rangeFirst || !moveTo(m_rangeFirst)) return false;
        return passes() || stepForward();
    });
}

bool TableDataset::findLast() {
    return findWith([this] {
        if (m_rangeLast < m_rangeFirst || !moveTo(m_rangeLast)) return false;
        return passes() || stepBackward();
    });
}

bool TableDataset::findNext() {
    // Needs a current record and moves to the next passing record after it.
    return findWith([this] { return m_ordinal >= 0 && stepForward(); });
}

bool TableDataset::findPrior() {
    return findWith([this] { return m_ordinal >= 0 && stepBackward(); });
}

// --- bookmarks -------------------------------------------------------------------

Bookmark TableDataset::bookmark() {
    requireActive();
    // Stores the current record number, or -1 with no record, in the first free slot (-2) or a new
    // slot at the end. With slots {5, -2, 7}, the new bookmark takes slot 1.
    const std::int32_t r = currentRecordNumber();
    auto free = std::find(m_bookmarks.begin(), m_bookmarks.end(), -2);
    if (free == m_bookmarks.end()) {
        m_bookmarks.push_back(r);
        return {r, static_cast<std::int32_t>(m_bookmarks.size() - 1)};
    }
    *free = r;
    return {r, static_cast<std::int32_t>(free - m_bookmarks.begin())};
}

void TableDataset::freeBookmark(const Bookmark& b) {
    // Unknown slots are ignored. Trailing free slots are trimmed, so freeing slot 2 of {5, -2, 7}
    // leaves {5}.
    if (b.slot < 0 || static_cast<std::size_t>(b.slot) >= m_bookmarks.size()) return;
    m_bookmarks[static_cast<std::size_t>(b.slot)] = -2;
    while (!m_bookmarks.empty() && m_bookmarks.back() == -2)
        m_bookmarks.pop_back();
}

bool TableDataset::bookmarkValid(const Bookmark& b) const {
    if (!active() || b.slot < 0 || static_cast<std::size_t>(b.slot) >= m_bookmarks.size())
        return false;
    const std::int32_t r = m_bookmarks[static_cast<std::size_t>(b.slot)];
    // Free slots (-2), deleted records (-1) and record numbers beyond the record file all fail.
    return r >= 0 && r < m_table->recordFileCount();
}

void TableDataset::gotoBookmark(const Bookmark& b) {
    requireBrowse();
    const char* unavailable = "The bookmarked record is unavailable or deleted";
    if (!bookmarkValid(b)) throw DatabaseError(unavailable);
    const std::int32_t r = m_bookmarks[static_cast<std::size_t>(b.slot)];
    const std::int64_t saved = m_ordinal;
    // The bookmarked record must still lie in the current range and pass the filter. Otherwise the
    // cursor returns to its saved ordinal and the same error is thrown.
    if (!m_table->gotoRecord(r)) {
        if (saved >= 0) moveTo(saved);
        throw DatabaseError(unavailable);
    }
    const std::int64_t ordinal = m_table->currentOrdinal();
    m_ordinal = ordinal;
    if (ordinal < m_rangeFirst || ordinal > m_rangeLast || !passes()) {
        if (saved >= 0) moveTo(saved);
        throw DatabaseError(unavailable);
    }
    m_bof = m_eof = false;
    notifyScroll();
}

int TableDataset::compareBookmarks(const Bookmark& a, const Bookmark& b) {
    // Only tells equal (0) from different (1). Never returns a negative, so it gives no order.
    return a.record == b.record ? 0 : 1;
}

// --- filters ----------------------------------------------------------------------

void TableDataset::prepareFilter() {
    // Starting over always clears the cached results. An empty text means no expression, so every
    // record passes the expression.
    m_filterStates.clear();
    if (m_filterText.empty()) {
        m_expression.reset();
        return;
    }
    // Filter field names resolve through `findField()`, so they too match without regard to case.
    auto lookupField = [this](std::string_view name) -> std::optional<FilterField> {
        const DatasetField* f = findField(std::string(name));
        if (!f) return std::nullopt;
        FilterField out;
        out.number = f->number;
        out.kind =
            filterFieldKind(m_table->schema().fields[static_cast<std::size_t>(f->number)].type);
        return out;
    };
    FilterOptions options;
    options.caseInsensitive = m_filterCaseInsensitive;
    options.noPartialCompare = m_filterNoPartialCompare;
    try {
        std::optional<FilterExpression> prepared =
            FilterExpression::prepare(m_filterText, lookupField, options);
        // `prepare()` can return no expression, which `passesExpression()` treats as passing
        // everything.
        m_expression =
            prepared ? std::make_unique<FilterExpression>(std::move(*prepared)) : nullptr;
    } catch (const TableEngineError& e) {
        throw DatabaseError(e.what());
    }
}

void TableDataset::setFilter(const std::string& text) {
    const std::string previous = m_filterText;
    m_filterText = text;
    // The text is stored even while closed or unfiltered, and it is parsed when the filter is
    // switched on. When it does not parse, the previous text is restored and prepared again before
    // the error is passed on.
    if (!active() || !m_filtered) return;
    endEdit();
    try {
        prepareFilter();
    } catch (...) {
        m_filterText = previous;
        prepareFilter();
        throw;
    }
    first();
}

void TableDataset::setFiltered(bool on) {
    if (on == m_filtered) return;
    if (!active()) {
        m_filtered = on;
        return;
    }
    endEdit();
    // Preparing before `m_filtered` is set means a text that does not parse throws and leaves the
    // filter off.
    if (on) prepareFilter();
    m_filtered = on;
    if (!on) {
        m_expression.reset();
        m_filterStates.clear();
    }
    first();
}

void TableDataset::setFilterOptions(bool caseInsensitive, bool noPartialCompare) {
    m_filterCaseInsensitive = caseInsensitive;
    m_filterNoPartialCompare = noPartialCompare;
    // The options change how the expression is prepared, so it is prepared again and the cursor
    // moves first.
    if (active() && m_filtered) {
        endEdit();
        prepareFilter();
        first();
    }
}

void TableDataset::setFilterHandler(std::function<bool(TableDataset&)> handler) {
    m_filterHandler = std::move(handler);
    // Handler results are not cached, so moving first is enough to apply the new handler.
    if (active() && m_filtered) {
        endEdit();
        first();
    }
}

// --- blobs -------------------------------------------------------------------------

std::string TableDataset::blob(const std::string& field) {
    const DatasetField& f = fieldByName(field);
    // Blobs cannot be read from inside a filter handler. In Browse state with no current record
    // the blob is empty.
    if (m_inFilter) throw DatabaseError("Unable to access blob fields in filter mode");
    if (m_ordinal < 0 && m_state == State::Browse) return {};
    try {
        return m_table->blobContent(f.number);
    } catch (const TableEngineError& e) {
        rethrowAsDatabaseError(e);
    }
}

void TableDataset::setBlob(const std::string& field, const std::string& bytes) {
    const DatasetField& f = fieldByName(field);
    if (m_inFilter) throw DatabaseError("Unable to access blob fields in filter mode");
    // Called only for its checks: the dataset must be editing or inserting, and the field must not
    // be read-only.
    writableRecord(f);
    try {
        m_table->setBlobContent(f.number, bytes);
    } catch (const TableEngineError& e) {
        rethrowAsDatabaseError(e);
    }
    // Marks the record modified, so `endEdit()` posts it instead of cancelling.
    m_modified = true;
}

BlobStream::BlobStream(TableDataset& dataset, const std::string& field, Mode mode)
    : m_dataset(&dataset), m_field(field), m_writable(mode != Mode::Read) {
    const DatasetField& f = dataset.fieldByName(field);
    // Only Blob, Memo, Graphic and FormattedMemo fields open as streams. Writing modes also need a
    // field that is not read-only and a dataset in Edit or Insert state.
    const bool blobKind = f.kind == DatasetFieldKind::Blob || f.kind == DatasetFieldKind::Memo ||
                          f.kind == DatasetFieldKind::Graphic ||
                          f.kind == DatasetFieldKind::FormattedMemo;
    if (!blobKind) throw DatabaseError("Blob data cannot be accessed");
    if (m_writable) {
        if (f.readOnly) throw DatabaseError("Field '" + f.name + "' cannot be modified");
        if (dataset.state() != TableDataset::State::Edit &&
            dataset.state() != TableDataset::State::Insert)
            throw DatabaseError("Dataset not in edit or insert mode");
    }
    if (mode == Mode::Write) {
        // The other modes load the current blob content first.
        m_changed = true;  // writing alone starts from nothing
    } else {
        m_content = dataset.blob(field);
    }
}

BlobStream::~BlobStream() {
    // Errors during the destructor's close are swallowed, so only an explicit `close()` reports a
    // failed write-back.
    try {
        close();
    } catch (const std::exception&) {
        // A stream closed by its destructor cannot report; close() explicitly to see errors.
    }
}

std::size_t BlobStream::read(void* data, std::size_t size) {
    // A position at or past the end reads nothing.
    if (m_position >= m_content.size()) return 0;
    const std::size_t n = std::min(size, m_content.size() - m_position);
    std::memcpy(data, m_content.data() + m_position, n);
    m_position += n;
    return n;
}

void BlobStream::write(const void* data, std::size_t size) {
    if (!m_writable) throw DatabaseError("Blob data cannot be accessed");
    if (size == 0) return;
    // Writing past the end pads with zero bytes first: with 3 bytes and position 5, the content
    // grows to 5 and 2 written bytes make 7. Within the content, writing overwrites up to the end
    // and appends the rest, so "abcdef" at position 2 with "XY" gives "abXYef".
    if (m_position > m_content.size()) m_content.resize(m_position);
    m_content.replace(m_position, std::min(size, m_content.size() - m_position),
                      static_cast<const char*>(data), size);
    m_position += size;
    m_changed = true;
}

std::size_t BlobStream::seek(std::int64_t offset, Origin origin) {
    const std::int64_t base = origin == Origin::Begin ? 0
                              : origin == Origin::Current
                                  ? static_cast<std::int64_t>(m_position)
                                  : static_cast<std::int64_t>(m_content.size());
    // A negative target clamps to 0. Positions past the end are allowed, and a later `write()`
    // pads up to them.
    m_position = static_cast<std::size_t>(std::max<std::int64_t>(0, base + offset));
    return m_position;
}

void BlobStream::truncate() {
    if (!m_writable) throw DatabaseError("Blob data cannot be accessed");
    // Cuts the content at the current position. At or past the end nothing changes and the stream
    // is not marked changed.
    if (m_position < m_content.size()) {
        m_content.resize(m_position);
        m_changed = true;
    }
}

void BlobStream::close() {
    if (!m_changed || !m_dataset) return;
    // The flag is cleared before the write-back, so a later `close()`, including the destructor's,
    // does not write again even when `setBlob()` throws.
    m_changed = false;
    m_dataset->setBlob(m_field, m_content);
}

}  // namespace norvale::tables
