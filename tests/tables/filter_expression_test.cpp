/*
 * Tests that filter texts are parsed against a table of named, numbered fields and then evaluated
 * against records. The helpers resolve names through a fixed map, prepare a text with that lookup,
 * and evaluate it with a reader that treats any missing field as null. A handler keeps the last
 * error message. The cases cover a trailing star as a prefix match under each option set, and
 * comparisons for texts, nulls, Booleans, numbers and dates. They also cover the precedence of
 * AND, OR and NOT, very deep nesting, and the exact message for each refused text. The remaining
 * cases check errors raised while evaluating, copying a prepared expression, one lookup per field,
 * and the filter kind chosen for each table field type.
 */
#include "tables/filter_expression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tables/field_value.h"
#include "tables/schema.h"

namespace norvale::tables {
namespace {

// The fields the expressions below may name.
enum FieldNumber {
    // The enumerators count up from 0 in this order and serve as the field numbers that records
    // are keyed on, so FieldsAreLookedUpOnceWhenPrepared can compare the read order with A, B, C.
    City,
    Name,
    MediaType,
    State,
    Active,
    Amount,
    Count,
    Score,
    Born,
    Notes,
    Calc,
    Kind,
    A,
    B,
    C,
    Annee,
    // Backs the field literally named NULL, which a filter can reach only in brackets, as in
    // "[NULL] = 'x'"; bare NULL is the null constant.
    Null
};

// Built once on the first call as a function-local static; std::less<> lets find take a
// string_view without building a std::string.
const std::map<std::string, FilterField, std::less<>>& fields() {
    // The third initializer, false, on Calc makes prepare refuse that field with "Calc is not a
    // valid filter type". The accented name is split into two literals so that the hex escape does
    // not swallow the following 'e', which is itself a hex digit.
    static const std::map<std::string, FilterField, std::less<>> map = {
        {"City", {City, FieldKind::String}},
        {"Name", {Name, FieldKind::String}},
        {"Media Type", {MediaType, FieldKind::String}},
        {"State", {State, FieldKind::String}},
        {"Active", {Active, FieldKind::Boolean}},
        {"Amount", {Amount, FieldKind::Currency}},
        {"Count", {Count, FieldKind::Integer}},
        {"Score", {Score, FieldKind::Float}},
        {"Born", {Born, FieldKind::DateTime}},
        {"Notes", {Notes, FieldKind::Other}},
        {"Calc", {Calc, FieldKind::String, false}},
        {"Kind", {Kind, FieldKind::String}},
        {"A", {A, FieldKind::Integer}},
        {"B", {B, FieldKind::Integer}},
        {"C", {C, FieldKind::Integer}},
        {"Ann\xe9"
         "e",
         {Annee, FieldKind::Integer}},
        {"NULL", {Null, FieldKind::String}},
    };
    return map;
}

// An unknown name yields nullopt, which prepare reports as "Field 'Nowhere' not found".
std::optional<FilterField> lookup(std::string_view name) {
    const auto it = fields().find(name);
    if (it == fields().end()) return std::nullopt;
    return it->second;
}

using Record = std::map<int, Value>;

// Parse errors escape as FilterError. The logic_error only covers prepare returning no expression,
// which EmptyTextIsNoFilter shows happens for empty text.
FilterExpression prepared(std::string_view text, FilterOptions options = {}) {
    std::optional<FilterExpression> e = FilterExpression::prepare(text, lookup, options);
    if (!e) throw std::logic_error("no expression");
    return *e;
}

// The error string is written only when evaluate calls the handler, so a caller that starts with
// an empty string can tell that no message was raised.
bool passes(const FilterExpression& e, const Record& record, std::string* error = nullptr) {
    return e.evaluate(
        [&](int field) {
            const auto it = record.find(field);
            // An absent key reads as null, so an empty Record stands for a record whose fields are
            // all null.
            return it == record.end() ? Value::null() : it->second;
        },
        [&](const std::string& message) {
            if (error) *error = message;
        });
}

// Returns the FilterError message, or "(no error)" when prepare returns normally, whether or not
// it yields an expression.
std::string prepareError(std::string_view text, FilterOptions options = {}) {
    try {
        FilterExpression::prepare(text, lookup, options);
    } catch (const FilterError& e) {
        return e.what();
    }
    return "(no error)";
}

Value text(const char* s) {
    return Value::text(s);
}

// A single prepared text "City = 'Bos*'" is checked against every city under all four combinations
// of caseInsensitive and noPartialCompare.
TEST(FilterExpression, StarComparesTheBeginningUnlessPartialCompareIsOff) {
    // By default a trailing star makes the rest a prefix, so "Bos" and "Bos*" pass as well as
    // "Boston". With noPartialCompare the star is an ordinary character, and only the exact text
    // "Bos*" (or "bos*" when folded) passes.
    const FilterOptions standard{};
    const FilterOptions ignoreCase{.caseInsensitive = true};
    const FilterOptions whole{.noPartialCompare = true};
    const FilterOptions wholeIgnoreCase{.caseInsensitive = true, .noPartialCompare = true};
    struct Case {
        const char* name;
        FilterOptions options;
        std::vector<const char*> passing;
    };
    // The cities each option set lets through City = 'Bos*'.
    const Case cases[] = {
        {"default", standard, {"Boston", "Bossier", "Bos*", "Bos"}},
        {"case-insensitive",
         ignoreCase,
         {"Boston", "Bossier", "Bos*", "Bos", "boston", "BOS", "bos*"}},
        {"no partial compare", whole, {"Bos*"}},
        {"no partial compare, case-insensitive", wholeIgnoreCase, {"Bos*", "bos*"}},
    };
    // "Bo", "Austin", "Bo*" and "Boise" fail under every option set; "Bo" is shorter than the
    // prefix "Bos".
    const std::vector<const char*> cities = {"Boston", "Bossier", "Bos*",   "Bos", "boston", "BOS",
                                             "bos*",   "Bo",      "Austin", "Bo*", "Boise"};
    for (const Case& c : cases) {
        const FilterExpression e = prepared("City = 'Bos*'", c.options);
        for (const char* city : cities) {
            // Compares the contents as string_view rather than the pointers, so a city is expected
            // to pass exactly when its text appears in the case's passing list.
            const bool want = std::find_if(c.passing.begin(), c.passing.end(), [&](const char* p) {
                                  return std::string_view(p) == city;
                              }) != c.passing.end();
            EXPECT_EQ(passes(e, {{City, text(city)}}), want) << c.name << ": " << city;
        }
        // A null city fails even the prefix match, under every option set.
        EXPECT_FALSE(passes(e, {})) << c.name << ": null city";
    }
}

// Each case is prepared with its own options and evaluated once, and none of them may raise an
// evaluation message.
TEST(FilterExpression, Evaluation) {
    const FilterOptions ignoreCase{.caseInsensitive = true};
    struct Case {
        const char* name;
        std::string filter;
        FilterOptions options;
        Record record;
        bool want;
    };
    // Length cases: the 258-character literal of 256 x then "yz" is cut to 256 x and matches 256
    // x. The literal of 255 x then "y" is exactly 256 long, stays whole, and so misses 255 x.
    // Order cases: folding goes toward upper case, so under caseInsensitive 'a' becomes 'A' (65),
    // which is below '_' (95); without folding 'a' (97) is above '_'. Boolean cases: keywords
    // match in any case, and the text 'Trusted' reads as true while 'off' reads as false.
    const Case cases[] = {
        // Texts
        {"doubled quote", "Name = 'O''Brien'", {}, {{Name, text("O'Brien")}}, true},
        {"doubled quote, other name", "Name = 'O''Brien'", {}, {{Name, text("OBrien")}}, false},
        {"bracketed name with a blank", "[Media Type] = 'TV'", {}, {{MediaType, text("TV")}}, true},
        {"bracketed keyword is a field", "[NULL] = 'x'", {}, {{Null, text("x")}}, true},
        {"name of accented letters",
         "Ann\xe9"
         "e = 3",
         {},
         {{Annee, Value::integer(3)}},
         true},
        {"case matters by default", "City = 'boston'", {}, {{City, text("Boston")}}, false},
        {"whole text, case-insensitive",
         "City = 'boston'",
         ignoreCase,
         {{City, text("Boston")}},
         true},
        {"case-insensitive is not a prefix match",
         "City = 'bost'",
         ignoreCase,
         {{City, text("Boston")}},
         false},
        {"case folds only a to z", "City = '\xe9'", ignoreCase, {{City, text("\xc9")}}, false},
        {"texts compare byte by byte", "City > 'Z'", {}, {{City, text("a")}}, true},
        {"upper half above ASCII", "City > 'z'", {}, {{City, text("\xe9")}}, true},
        {"folded order puts letters above _", "City > '_'", ignoreCase, {{City, text("a")}}, false},
        {"unfolded order puts lower case above _", "City > '_'", {}, {{City, text("a")}}, true},
        {"star alone matches any text", "City = '*'", {}, {{City, text("Anywhere")}}, true},
        {"prefix with <>", "City <> 'Bos*'", {}, {{City, text("Boston")}}, false},
        {"prefix ordering", "City < 'C*'", {}, {{City, text("Boston")}}, true},
        {"star inside the text is plain", "City = 'B*n'", {}, {{City, text("Boston")}}, false},
        {"number literal on a text field", "Name = 123", {}, {{Name, text("123")}}, true},
        {"memo field keeps the text", "Notes = 'memo'", {}, {{Notes, Value::bytes("memo")}}, true},
        {"literal cut to 256 characters",
         "Name = '" + std::string(256, 'x') + "yz'",
         {},
         {{Name, Value::text(std::string(256, 'x'))}},
         true},
        {"literal of 256 characters kept whole",
         "Name = '" + std::string(255, 'x') + "y'",
         {},
         {{Name, Value::text(std::string(255, 'x'))}},
         false},

        // Null
        {"= NULL passes null", "State = NULL", {}, {}, true},
        {"= NULL fails a value", "State = NULL", {}, {{State, text("MA")}}, false},
        {"<> NULL passes a value", "State <> NULL", {}, {{State, text("MA")}}, true},
        {"<> NULL fails null", "State <> null", {}, {}, false},
        {"null lies below numbers", "Amount < 100", {}, {}, true},
        {"null is not above", "Amount > 100", {}, {}, false},
        {"null is not a text prefix", "City = 'Bos*'", ignoreCase, {}, false},

        // Booleans
        {"= True", "Active = True", {}, {{Active, Value::boolean(true)}}, true},
        {"= true, any case", "Active = tRUE", {}, {{Active, Value::boolean(false)}}, false},
        {"<> False", "Active <> False", {}, {{Active, Value::boolean(true)}}, true},
        {"text with a T is true", "Active = 'Trusted'", {}, {{Active, Value::boolean(true)}}, true},
        {"text with an F is false", "Active = 'off'", {}, {{Active, Value::boolean(false)}}, true},
        {"false below true", "Active < True", {}, {{Active, Value::boolean(false)}}, true},

        // Numbers and dates
        {"integer", "Count = 42", {}, {{Count, Value::integer(42)}}, true},
        {"negative integer", "Count > -5", {}, {{Count, Value::integer(-4)}}, true},
        {"quoted integer", "Count = '42'", {}, {{Count, Value::integer(42)}}, true},
        {"integer against the text of a number", "Count = 42", {}, {{Count, text("42.0")}}, true},
        {"currency", "Amount = 12.5", {}, {{Amount, Value::currency(12.5)}}, true},
        {"currency with a dollar", "Amount >= '$12.50'", {}, {{Amount, Value::currency(13)}}, true},
        {"float exponent", "Score >= 1E3", {}, {{Score, Value::floating(1000)}}, true},
        {"float small exponent", "Score < 1.5e-2", {}, {{Score, Value::floating(0.01)}}, true},
        {"integer field against a float", "Count < 2", {}, {{Count, Value::floating(1.5)}}, true},
        {"ISO date",
         "Born = '2024-03-05'",
         {},
         {{Born, Value::dateTime(dateTimeValue(2024, 3, 5))}},
         true},
        {"US date and time",
         "Born = '3/5/2024 2:07:09 PM'",
         {},
         {{Born, Value::dateTime(dateTimeValue(2024, 3, 5, 14, 7, 9))}},
         true},
        {"date order",
         "Born > '1/1/2000'",
         {},
         {{Born, Value::dateTime(dateTimeValue(1999, 12, 31, 23, 59, 59))}},
         false},

        // Blanks and control characters between tokens
        {"blanks and control characters",
         std::string("\tCity\r\n=\x01'Boston'\0 ", 19),
         {},
         {{City, text("Boston")}},
         true},
    };
    // A fresh error string per case keeps one case's message from leaking into the next check.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(passes(prepared(c.filter, c.options), c.record, &error), c.want)
            << c.name << ": " << c.filter;
        EXPECT_EQ(error, "") << c.name;
    }
}

// A, B and C hold 1, 2 and 3 when their bit of `bits` is set, else 0.
Record abc(int bits) {
    // For example, abc(5) sets bits 1 and 4, giving A = 1, B = 0 and C = 3.
    return {{A, Value::integer(bits & 1 ? 1 : 0)},
            {B, Value::integer(bits & 2 ? 2 : 0)},
            {C, Value::integer(bits & 4 ? 3 : 0)}};
}

// Each text is checked against a truth table over all eight settings of A, B and C. The last case
// shows that a parenthesised field such as "(A)" still works as the left side of a comparison.
TEST(FilterExpression, AndBindsTighterThanOrAndNotBindsToOneComparison) {
    struct Case {
        const char* filter;
        bool (*want)(bool a, bool b, bool c);
    };
    const Case cases[] = {
        {"A = 1 OR B = 2 AND C = 3", [](bool a, bool b, bool c) { return a || (b && c); }},
        {"A = 1 AND B = 2 OR C = 3", [](bool a, bool b, bool c) { return (a && b) || c; }},
        {"(A = 1 OR B = 2) AND C = 3", [](bool a, bool b, bool c) { return (a || b) && c; }},
        {"NOT A = 1 AND B = 2", [](bool a, bool b, bool) { return !a && b; }},
        {"NOT (A = 1 AND B = 2)", [](bool a, bool b, bool) { return !(a && b); }},
        {"not A = 1 or not B = 2 and C = 3",
         [](bool a, bool b, bool c) { return !a || (!b && c); }},
        {"((A = 1)) OR (B = 2 OR C = 3)", [](bool a, bool b, bool c) { return a || b || c; }},
        {"(A) = 1 AND (C = 3)", [](bool a, bool, bool c) { return a && c; }},
    };
    for (const Case& c : cases) {
        const FilterExpression e = prepared(c.filter);
        // Bits 0 to 7 cover every combination. In the call, bits & 2 and bits & 4 are nonzero ints
        // that convert to true.
        for (int bits = 0; bits < 8; ++bits) {
            EXPECT_EQ(passes(e, abc(bits)), c.want(bits & 1, bits & 2, bits & 4))
                << c.filter << " with A, B, C set as " << bits;
        }
    }
}

// The test passes only if prepare and evaluate cope with 200000 nested groups and with a
// 20000-link chain of AND NOT groups.
TEST(FilterExpression, DeepParenthesesDoNotExhaustTheStack) {
    constexpr int kDepth = 200000;
    const std::string open(kDepth, '(');
    const std::string close(kDepth, ')');
    EXPECT_TRUE(passes(prepared(open + "A = 1" + close), abc(1)));
    // The missing closers are reported only after the whole text has been read.
    EXPECT_EQ(prepareError(open + "A = 1"), "')' expected but nothing found");
    // With abc(1) (A = 1, B = 0, C = 0), every NOT (B = 2 AND C = 3) is true, so the chain passes.
    // With abc(7) (A = 1, B = 2, C = 3), every NOT is false, so the chain fails.
    std::string chain = "A = 1";
    for (int i = 0; i < 20000; ++i)
        chain += " AND NOT (B = 2 AND C = 3)";
    EXPECT_TRUE(passes(prepared(chain), abc(1)));
    EXPECT_FALSE(passes(prepared(chain), abc(7)));
}

TEST(FilterExpression, EmptyTextIsNoFilter) {
    // Empty text means no filter at all, while text of blanks alone is refused as a missing
    // expression.
    EXPECT_FALSE(FilterExpression::prepare("", lookup, {}).has_value());
    EXPECT_EQ(prepareError("  "), "Expression expected but nothing found");
}

// Every refused text must raise FilterError from prepare with exactly the given message.
TEST(FilterExpression, RefusedTexts) {
    // A shared message for texts that parse but have the wrong shape: a bare field or constant, a
    // constant on the left, two fields, two constants, or a comparison compared again.
    const char* const kKinds = "Error in filter expression evaluation";
    const char* const kNullOrder =
        "Filter expression error. <> operators not valid for null comparisons";
    struct Case {
        const char* name;
        std::string filter;
        std::string want;
    };
    // The messages quote the token that was found. A bracketed name is shown without its brackets
    // and a literal without its quotes, as in "')' expected but 'y' found". A number followed
    // directly by letters, as in 12abc, ends the expression early rather than being refused as a
    // bad character.
    const Case cases[] = {
        {"open quote", "City = 'Bos", "Unterminated string constant"},
        {"open quote after a doubled one", "Name = 'O''", "Unterminated string constant"},
        {"open bracket", "[Media Type = 'TV'", "Unterminated field name"},
        {"stray character", "City = 'x' & Name = 'y'", "Invalid filter expression character: '&'"},
        {"double quotes", "City = \"Boston\"", "Invalid filter expression character: '\"'"},
        {"leading point", "Score = .5", "Invalid filter expression character: '.'"},
        {"exclamation mark", "City != 'x'", "Invalid filter expression character: '!'"},
        {"character 255", "\xff = 1", "Invalid filter expression character: '\xff'"},
        {"character 128", "City = 1 \x80", "Invalid filter expression character: '\x80'"},

        {"operand missing at the end", "City = ", "Expression expected but nothing found"},
        {"operand missing before )", "City = )", "Expression expected but ')' found"},
        {"keyword for an operand", "City = 'x' AND OR", "Expression expected but 'OR' found"},
        {"NOT twice", "NOT NOT Active = True", "Expression expected but 'NOT' found"},
        {"NOT after the operator", "Active = NOT True", "Expression expected but 'NOT' found"},
        {"operator first", "= 'x'", "Expression expected but '=' found"},
        {"AND first", "and City = 'x'", "Expression expected but 'and' found"},
        {"empty group", "()", "Expression expected but ')' found"},

        {"group left open", "(City = 'x'", "')' expected but nothing found"},
        {"name in an open group", "(City = 'x' Name", "')' expected but 'Name' found"},
        {"literal in an open group", "(City = 'x' 'y'", "')' expected but 'y' found"},
        {"bracketed name in an open group", "(City = 'x' [Media Type]",
         "')' expected but 'Media Type' found"},
        {"chained comparison in a group", "(Count = 1 = 2)", "')' expected but '=' found"},
        {"operator in an open group", "(Count = 1 <= 2", "')' expected but '<=' found"},

        {"closing parenthesis too many", "City = 'x')", "Filter expression incorrectly terminated"},
        {"two comparisons without AND", "City = 'x' Name = 'y'",
         "Filter expression incorrectly terminated"},
        {"chained comparison", "Count = 1 = 2", "Filter expression incorrectly terminated"},
        {"number then name", "Count = 12abc", "Filter expression incorrectly terminated"},

        {"unknown field", "Nowhere = 1", "Field 'Nowhere' not found"},
        {"unknown field on the left of AND", "Nowhere AND Count = 1", "Field 'Nowhere' not found"},
        {"calculated field", "Calc = 'x'", "Calc is not a valid filter type"},
        {"text for a Boolean", "Active = 'yes'", "yes is not a valid boolean data value."},
        {"Boolean for an integer", "Count = True", "True is not a valid data value"},
        {"Boolean for a date", "Born = False", "False is not a valid data value"},
        {"text for an integer", "Count = 'abc'", "'abc' is not a valid value for field Count"},
        {"fraction for an integer", "Count = 1.5", "'1.5' is not a valid value for field Count"},
        {"integer out of range", "Count = 99999999999",
         "'99999999999' is not a valid value for field Count"},
        {"malformed number", "Score = 1.2.3", "'1.2.3' is not a valid value for field Score"},
        {"minus alone", "Amount = -", "'-' is not a valid value for field Amount"},
        {"empty text for a number", "Amount = ''", "'' is not a valid value for field Amount"},
        {"impossible date", "Born = '2/30/2024'",
         "'2/30/2024' is not a valid value for field Born"},
        {"long text for a date", "Born = '" + std::string(70, '1') + "'",
         "'" + std::string(70, '1') + "' is not a valid value for field Born"},

        {"NULL with <", "State < NULL", kNullOrder},
        {"NULL with <=", "State <= NULL", kNullOrder},
        {"NULL with >", "State > NULL", kNullOrder},
        {"NULL with >=", "State >= NULL", kNullOrder},

        {"bare Boolean field", "Active", kKinds},
        {"bare field with NOT", "NOT Active", kKinds},
        {"bare field beside a comparison", "Active AND Count = 1", kKinds},
        {"constant on the left", "'TV' = Kind", kKinds},
        {"two fields", "Kind = Name", kKinds},
        {"two constants", "1 = 1", kKinds},
        {"NULL on both sides", "NULL = NULL", kKinds},
        {"constant beside a comparison", "Count = 1 AND 2", kKinds},
        {"comparison of a comparison", "(Count = 1) = True", kKinds},
        {"bare constant", "'x'", kKinds},
        {"bare NULL", "NULL", kKinds},
    };
    // A case whose text unexpectedly prepares without error reports "(no error)" in place of the
    // wanted message.
    for (const Case& c : cases) {
        EXPECT_EQ(prepareError(c.filter), c.want) << c.name << ": " << c.filter;
    }
}

// A value that cannot be read as a number for a numeric comparison is reported through the
// handler, and the record fails. In the OR case, "A = 1" alone would pass, yet the record still
// fails.
TEST(FilterExpression, EvaluationErrorsAreReportedAndTheRecordFails) {
    struct Case {
        const char* name;
        const char* filter;
        Record record;
        std::string want;
    };
    const Case cases[] = {
        {"text that is no number",
         "Count = 1",
         {{Count, text("one")}},
         "'one' is not a valid floating point value"},
        {"empty text against a number",
         "Count <> 1",
         {{Count, text("")}},
         "'' is not a valid floating point value"},
        {"error on one side of OR",
         "A = 1 OR Count = 1",
         {{A, Value::integer(1)}, {Count, text("x")}},
         "'x' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(passes(prepared(c.filter), c.record, &error)) << c.name;
        EXPECT_EQ(error, c.want) << c.name;
    }

    const FilterExpression e = prepared("Count = 1");
    std::string error;
    // A FilterError thrown by the reader is caught by evaluate, its message goes to the handler,
    // and the result is false.
    const bool passed = e.evaluate([](int) -> Value { throw FilterError("read failed"); },
                                   [&](const std::string& message) { error = message; });
    EXPECT_FALSE(passed);
    EXPECT_EQ(error, "read failed");
    // Without a handler, the same kind of bad value just makes the record fail.
    EXPECT_FALSE(e.evaluate([](int) { return Value::text("x"); }));  // no handler: just fails
}

// The copy kept outside the block must still evaluate correctly after the original has been
// destroyed.
TEST(FilterExpression, PreparedExpressionIsAValue) {
    std::optional<FilterExpression> kept;
    {
        const FilterExpression e = prepared("City = 'Bos*' AND Count > 2");
        kept = e;
    }
    EXPECT_TRUE(passes(*kept, {{City, text("Boston")}, {Count, Value::integer(3)}}));
    EXPECT_FALSE(passes(*kept, {{City, text("Boston")}, {Count, Value::integer(2)}}));
}

// Checks that prepare asks for each named field once, in the order it appears, and that the
// bracketed [B] is passed as the bare name.
TEST(FilterExpression, FieldsAreLookedUpOnceWhenPrepared) {
    std::vector<std::string> asked;
    const auto counting = [&](std::string_view name) {
        asked.emplace_back(name);
        return lookup(name);
    };
    const std::optional<FilterExpression> e =
        FilterExpression::prepare("A = 1 AND [B] = 2 OR C = 3", counting, {});
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(asked, (std::vector<std::string>{"A", "B", "C"}));
    std::vector<int> read;
    // Every field holds 0, so "A = 1" fails and the expression cannot pass, yet B and C are still
    // read once each in order. Evaluation is called here with a reader alone, since the handler is
    // optional.
    e->evaluate([&](int field) {
        read.push_back(field);
        return Value::integer(0);
    });
    EXPECT_EQ(read, (std::vector<int>{A, B, C}));
}

// Integer and AutoInc share the Integer kind, and Float and Real share Float; Memo and Blob both
// fall to Other, the kind the Notes field uses.
TEST(FilterFieldKind, TableTypes) {
    struct Case {
        FieldType type;
        FieldKind want;
    };
    const Case cases[] = {
        {FieldType::Integer, FieldKind::Integer},   {FieldType::AutoInc, FieldKind::Integer},
        {FieldType::Float, FieldKind::Float},       {FieldType::Real, FieldKind::Float},
        {FieldType::Currency, FieldKind::Currency}, {FieldType::Boolean, FieldKind::Boolean},
        {FieldType::DateTime, FieldKind::DateTime}, {FieldType::String, FieldKind::String},
        {FieldType::Memo, FieldKind::Other},        {FieldType::Blob, FieldKind::Other},
    };
    for (const Case& c : cases) {
        // The failure message prints the field type as a character.
        EXPECT_EQ(filterFieldKind(c.type), c.want) << static_cast<char>(c.type);
    }
}

}  // namespace
}  // namespace norvale::tables
