// Parses any text as a filter expression under every option set: the
// result is a prepared expression or a FilterError, never a crash, a hang
// or another exception. Each prepared expression is evaluated on a few
// fixed records, odd values and mismatched kinds included; evaluation
// reports its errors and must not throw.

#include "tables/filter_expression.h"
#include "tables/value.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace norvale::tables;

namespace {

struct NamedField {
    std::string_view name;
    FilterField field;
};

// Short names, so that the fuzzer finds them, and the names of the
// examples in the corpus.
const NamedField kFields[] = {
    {"A", {0, FieldKind::Integer}},         {"B", {1, FieldKind::Boolean}},
    {"C", {2, FieldKind::Currency}},        {"D", {3, FieldKind::DateTime}},
    {"F", {4, FieldKind::Float}},           {"S", {5, FieldKind::String}},
    {"M", {6, FieldKind::Other}},           {"X", {7, FieldKind::String, false}},
    {"City", {5, FieldKind::String}},       {"Name", {5, FieldKind::String}},
    {"Media Type", {5, FieldKind::String}}, {"State", {5, FieldKind::String}},
    {"Active", {1, FieldKind::Boolean}},    {"Amount", {2, FieldKind::Currency}},
    {"Kind", {5, FieldKind::String}},
};
constexpr int kFieldCount = 8;

std::optional<FilterField> lookup(std::string_view name) {
    for (const NamedField& f : kFields)
        if (f.name == name) return f.field;
    return std::nullopt;
}

std::vector<std::vector<Value>> records() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::vector<Value>> out;
    out.push_back(std::vector<Value>(kFieldCount));  // every field null
    out.push_back({Value::integer(1), Value::boolean(true), Value::currency(12.5),
                   Value::dateTime(45000.25), Value::floating(1e3), Value::text("Boston"),
                   Value::bytes(std::string("m\0emo", 5)), Value::text("calc")});
    out.push_back({Value::integer(-7), Value::boolean(false), Value::currency(-0.0001),
                   Value::dateTime(-1.5), Value::floating(nan), Value::text("bos*"),
                   Value::text(""), Value::null()});
    // Kinds the fields do not declare: texts where numbers belong.
    out.push_back({Value::text("12abc"), Value::text("True"), Value::text(" 3 "),
                   Value::text("1/1/2000"), Value::boolean(true), Value::integer(5),
                   Value::floating(2.5), Value::dateTime(1e300)});
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::vector<Value>> kRecords = records();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int options = 0; options < 4; ++options) {
        std::optional<FilterExpression> e;
        try {
            e = FilterExpression::prepare(
                text, lookup,
                {.caseInsensitive = (options & 1) != 0, .noPartialCompare = (options & 2) != 0});
        } catch (const FilterError&) {
            continue;
        }
        if (!e) {
            if (!text.empty()) std::abort();  // only the empty text means no filter
            continue;
        }
        for (const std::vector<Value>& record : kRecords) {
            const auto valueOf = [&](int field) {
                if (field < 0 || field >= kFieldCount) std::abort();
                return record[static_cast<std::size_t>(field)];
            };
            e->evaluate(valueOf, [](const std::string&) {});
        }
    }
    return 0;
}
