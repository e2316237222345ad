// Filter expressions: a text such as  City = 'Bos*' AND NOT Active = False
// parsed, checked against the fields of a table, and evaluated on records.
//
// Language: comparisons of a field (a name, or [a name with blanks]) on the
// left with a constant on the right ('text' with '' for a quote, a number,
// True, False, NULL) by =, <>, <, <=, >, >=; combined with NOT (binds to one
// comparison), AND, then OR (lowest), grouping to the left; parentheses.
// Keywords ignore letter case. A String field compared with a text ending in
// "*" compares only the text before the star, unless partial compare is off.
//
// prepare() looks every field up once, converts the constants to the
// fields' kinds and refuses anything that is not a comparison result;
// evaluate() then needs only the fields' values. A prepared expression is a
// plain value (copyable); not safe for concurrent use of one object.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tables/errors.h"
#include "tables/value.h"

namespace norvale::tables {

enum class FieldType : char;

enum class FieldKind { Integer, Float, Currency, Boolean, DateTime, String, Other };

// The kind a table field has in a filter (AutoInc is Integer, Real is Float,
// blob fields are Other).
FieldKind filterFieldKind(FieldType type);

struct FilterField {
    int number = 0;
    FieldKind kind = FieldKind::Other;
    bool isDataField = true;  // false for calculated and lookup fields
};

// Looks a field up by name; nullopt for an unknown name.
using FilterFieldLookup = std::function<std::optional<FilterField>(std::string_view name)>;

struct FilterOptions {
    bool caseInsensitive = false;
    bool noPartialCompare = false;
};

// A text that does not parse, or does not fit the fields; carries the
// message to show.
class FilterError : public TableEngineError {
public:
    using TableEngineError::TableEngineError;
};

class FilterExpression {
public:
    // The value of field `number` on the record being evaluated
    // (Value::null() when the field is null).
    using ValueSource = std::function<Value(int number)>;
    using ErrorHandler = std::function<void(const std::string& message)>;

    // Parses `text` and prepares it. An empty text gives nullopt: no
    // expression filter. Throws FilterError; an unknown field name gives
    // "Field '<name>' not found".
    static std::optional<FilterExpression> prepare(std::string_view text,
                                                   const FilterFieldLookup& lookup,
                                                   FilterOptions options);

    // Whether the record passes. An error while evaluating (a failing
    // `valueOf`, a text that does not compare as a number) goes to `onError`
    // when given, and the record does not pass.
    bool evaluate(const ValueSource& valueOf, const ErrorHandler& onError = {}) const;

    FilterExpression(const FilterExpression&);
    FilterExpression(FilterExpression&&) noexcept;
    FilterExpression& operator=(const FilterExpression&);
    FilterExpression& operator=(FilterExpression&&) noexcept;
    ~FilterExpression();

    struct Node;  // internal: one node of the tree, children first

private:
    FilterExpression();

    std::vector<Node> m_nodes;
    FilterOptions m_options;
    std::size_t m_depth = 0;  // the deepest evaluation stack
};

}  // namespace norvale::tables
