/*
 * Expands merge references of the form {Name} or {Name|fallback} against a fixed list of field
 * names matched without regard to case. MergeTemplate parses a text once into literal pieces and
 * field pieces; filling then looks up each field's value by its index and, when that value is
 * empty, writes the fallback text instead (empty when none was given). Brace sequences that are
 * not well-formed references, and references to unknown names, stay in the text as written.
 * findMergeReferences and mergeReplacement give the same matching and substitution by position in
 * the text, for callers that edit the text themselves.
 */
#include "util/merge_fields.h"

#include <algorithm>

namespace norvale::util {
namespace {

// Entry i is the name of MergeField i, so mergeFieldNamed and mergeFieldName depend on this order
// matching the enum; isRecipientField also relies on the recipient fields coming before MyName.
constexpr std::array<std::string_view, kMergeFieldCount> kNames = {
    "FirstName", "LastName", "FullName", "Title",   "Outlet",  "City",      "State",
    "Country",   "MyName",   "MyCompany", "MyEmail", "MyPhone", "MyWebSite",
};

constexpr std::array<std::string_view, kMergeFieldCount> kLabels = {
    "First name", "Last name", "Full name", "Title",      "Outlet",   "City",       "State",
    "Country",    "My name",   "My company", "My e-mail", "My phone", "My web site",
};

// Longer names or fallbacks are not meant as references.
constexpr std::size_t kLongestName = 32;
constexpr std::size_t kLongestFallback = 200;

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Folds ASCII case by setting bit 0x20, which is enough here because names from references hold
// only letters.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20);
           });
}

struct Reference {
    std::size_t length = 0;  // of the whole reference, braces included
    std::string_view name;
    std::optional<std::string_view> fallback;
};

// The reference that starts at text[at] == '{', if one does.
std::optional<Reference> referenceAt(std::string_view text, std::size_t at) {
    // The name is at most kLongestName letters; "{City|here}" gives name "City", fallback "here"
    // and length 11, while "{City}" gives length 6 and no fallback.
    std::size_t i = at + 1;
    while (i < text.size() && isLetter(text[i]) && i - at - 1 < kLongestName) ++i;
    Reference reference;
    reference.name = text.substr(at + 1, i - at - 1);
    // An empty name (as in "{{" or "{ ") or text ending right after the name is no reference.
    if (reference.name.empty() || i >= text.size()) return std::nullopt;
    if (text[i] == '|') {
        const std::size_t start = ++i;
        while (i < text.size() && text[i] != '}' && text[i] != '{' && text[i] != '\r' &&
               text[i] != '\n' && i - start <= kLongestFallback)
            ++i;
        // The loop stops one past the limit, so a count of 201 marks a fallback that is too long;
        // "{City|}" is valid with an empty fallback.
        if (i - start > kLongestFallback) return std::nullopt;
        reference.fallback = text.substr(start, i - start);
    }
    if (i >= text.size() || text[i] != '}') return std::nullopt;
    reference.length = i + 1 - at;
    return reference;
}

// Only &, <, >, and the double quote are replaced; every other byte is copied unchanged.
void appendEscaped(std::string& out, std::string_view value, MergeEscape escape) {
    if (escape == MergeEscape::None) {
        out += value;
        return;
    }
    for (const char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
}

}  // namespace

std::string_view mergeFieldName(MergeField field) {
    return kNames[static_cast<std::size_t>(field)];
}

std::string_view mergeFieldLabel(MergeField field) {
    return kLabels[static_cast<std::size_t>(field)];
}

std::optional<MergeField> mergeFieldNamed(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (equalIgnoringCase(kNames[i], name)) return static_cast<MergeField>(i);
    return std::nullopt;
}

bool isRecipientField(MergeField field) {
    return field < MergeField::MyName;
}

std::string mergeFieldReference(MergeField field) {
    return "{" + std::string(mergeFieldName(field)) + "}";
}

// literal gathers text until a known field is found; a brace that starts no reference is kept and
// scanning resumes just after it, and an unknown name is kept verbatim and recorded once in
// m_unknown.
MergeTemplate::MergeTemplate(std::string_view text) {
    std::string literal;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t brace = text.find('{', i);
        if (brace == std::string_view::npos) {
            literal += text.substr(i);
            break;
        }
        literal += text.substr(i, brace - i);
        const std::optional<Reference> reference = referenceAt(text, brace);
        if (!reference) {
            literal += '{';
            i = brace + 1;
            continue;
        }
        i = brace + reference->length;
        const std::optional<MergeField> field = mergeFieldNamed(reference->name);
        if (!field) {
            std::string name(reference->name);
            if (std::find(m_unknown.begin(), m_unknown.end(), name) == m_unknown.end())
                m_unknown.push_back(std::move(name));
            literal += text.substr(brace, reference->length);
            continue;
        }
        // A field piece stores its fallback in text and its field index in field; literal pieces
        // use field -1.
        if (!literal.empty()) m_pieces.push_back({std::move(literal), -1, false});
        literal.clear();
        m_pieces.push_back({std::string(reference->fallback.value_or(std::string_view())),
                            static_cast<int>(*field), reference->fallback.has_value()});
        ++m_fieldCount;
    }
    if (!literal.empty()) m_pieces.push_back({std::move(literal), -1, false});
}

bool MergeTemplate::hasRecipientFields() const {
    return std::any_of(m_pieces.begin(), m_pieces.end(), [](const Piece& piece) {
        return piece.field >= 0 && isRecipientField(static_cast<MergeField>(piece.field));
    });
}

// Fields appear once each, in the order of their first reference.
std::vector<MergeField> MergeTemplate::fieldsWithoutFallback() const {
    std::vector<MergeField> fields;
    for (const Piece& piece : m_pieces) {
        if (piece.field < 0 || piece.hasFallback) continue;
        const auto field = static_cast<MergeField>(piece.field);
        if (std::find(fields.begin(), fields.end(), field) == fields.end()) fields.push_back(field);
    }
    return fields;
}

void MergeTemplate::fillInto(std::string& out, const MergeValues& values,
                             MergeEscape escape) const {
    for (const Piece& piece : m_pieces) {
        if (piece.field < 0) {
            out += piece.text;
            continue;
        }
        // An empty value writes the fallback text, which is appended as written and not escaped.
        const std::string& value = values[static_cast<std::size_t>(piece.field)];
        if (value.empty())
            out += piece.text;
        else
            appendEscaped(out, value, escape);
    }
}

std::string MergeTemplate::filled(const MergeValues& values, MergeEscape escape) const {
    std::string out;
    fillInto(out, values, escape);
    return out;
}

std::vector<MergeReference> findMergeReferences(std::string_view text) {
    std::vector<MergeReference> found;
    for (std::size_t brace = text.find('{'); brace != std::string_view::npos;
         brace = text.find('{', brace)) {
        const std::optional<Reference> reference = referenceAt(text, brace);
        const std::optional<MergeField> field =
            reference ? mergeFieldNamed(reference->name) : std::nullopt;
        if (!field) {
            // Advancing by one lets "{{City}" find the reference that starts at the second brace.
            ++brace;
            continue;
        }
        found.push_back({brace, reference->length, *field, reference->fallback});
        brace += reference->length;
    }
    return found;
}

// Same rule as fillInto, without escaping; the view points into values or into the text the
// reference was found in.
std::string_view mergeReplacement(const MergeReference& reference, const MergeValues& values) {
    const std::string& value = values[static_cast<std::size_t>(reference.field)];
    return value.empty() ? reference.fallback.value_or(std::string_view()) : value;
}

// sender is taken by value and returned with the recipient fields replaced from record, keeping
// its own My… fields.
MergeValues withRecipientValues(MergeValues sender, const MergeValues& record) {
    for (std::size_t f = 0; f < sender.size(); ++f)
        if (isRecipientField(static_cast<MergeField>(f))) sender[f] = record[f];
    return sender;
}

std::string fullName(std::string_view first, std::string_view last) {
    std::string name(first);
    // The space is added only when both parts are present: "a", "b" gives "a b", while "a", ""
    // gives "a".
    if (!name.empty() && !last.empty()) name += ' ';
    name += last;
    return name;
}

}  // namespace norvale::util
