// A field value as the dataset hands it out and takes it in: null, or one
// of the kinds that table fields hold. Texts and bytes are 8-bit
// (Windows-1252) strings; bytes may hold any value, zero included.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace norvale::tables {

class Value {
public:
    enum class Kind { Null, Integer, Float, Currency, Boolean, DateTime, Text, Bytes };

    Value() = default;
    static Value null() { return {}; }
    static Value integer(std::int64_t v) { return Value(Kind::Integer, v); }
    static Value floating(double v) { return Value(Kind::Float, v); }
    static Value currency(double v) { return Value(Kind::Currency, v); }
    static Value boolean(bool v) { return Value(Kind::Boolean, v); }
    // Days since 30 December 1899; the fraction is the time of day.
    static Value dateTime(double v) { return Value(Kind::DateTime, v); }
    static Value text(std::string v) { return Value(Kind::Text, std::move(v)); }
    static Value bytes(std::string v) { return Value(Kind::Bytes, std::move(v)); }

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    std::int64_t asInteger() const { return std::get<std::int64_t>(m_data); }
    double asDouble() const { return std::get<double>(m_data); }  // Float, Currency, DateTime
    bool asBoolean() const { return std::get<bool>(m_data); }
    const std::string& asString() const { return std::get<std::string>(m_data); }  // Text, Bytes

    friend bool operator==(const Value&, const Value&) = default;

private:
    template <typename T>
    Value(Kind kind, T data) : m_kind(kind), m_data(std::move(data)) {}

    Kind m_kind = Kind::Null;
    std::variant<std::monostate, std::int64_t, double, bool, std::string> m_data;
};

}  // namespace norvale::tables
