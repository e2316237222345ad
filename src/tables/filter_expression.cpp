/*
 * Compiles a filter text once into a flat, children-first list of nodes and then evaluates that
 * list for each record. parse() tokenizes the text with Lexer and emits fields, constants and
 * operators in postfix order. prepare() walks that list with a stack: it resolves each compared
 * field through the caller's lookup, converts each constant to its field's kind, links every
 * operator to the indices of its operands and records the deepest Boolean stack needed. evaluate()
 * replays the operators in the same order on a stack of Booleans, taking each field's value from
 * the caller. Any exception becomes a false result, reported through the error handler.
 */
#include "tables/filter_expression.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "tables/field_value.h"
#include "tables/schema.h"
#include "tables/value_text.h"

namespace norvale::tables {

namespace {

// Operator codes of the tree.
enum class Op { None = 0, And, Or, Not, Less, LessEqual, Equal, GreaterEqual, Greater, NotEqual };

// Characters of a quoted literal beyond this count are still consumed but are dropped from the
// value.
constexpr std::size_t kMaxLiteralLength = 256;
// A partial-compare length that asks for a whole-text, case-insensitive
// comparison; -1 means a comparison of values.
constexpr int kNoPartial = -1;
// The parser sets no other negative length; a length of 0 or more compares only that many leading
// characters.
constexpr int kWholeTextCaseInsensitive = -2;
// No date-time text is longer; longer texts are refused before they reach
// the pattern matcher, whose work grows with the text.
constexpr std::size_t kMaxDateTimeText = 64;

const char* const kEvaluationError = "Error in filter expression evaluation";
const char* const kNullOrderError =
    "Filter expression error. <> operators not valid for null comparisons";

bool isComparison(Op op) {
    // Relies on the enum's order: every code from Less onward is a comparison.
    return op >= Op::Less;
}

// ---------------------------------------------------------------- tokens

enum class TokenKind { End, Name, BracketedName, Literal, LeftParen, RightParen, Comparison };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;  // the name, the literal's value, or the symbol
    Op op = Op::None;  // of a comparison
};

bool isLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Names may also hold the upper half of the character set (129 to 254)
// anywhere, so that a name of accented letters reads as one name.
bool isNameStart(unsigned char c) {
    return isLetter(c) || c == '_' || (c >= 129 && c <= 254);
}

bool isNameChar(unsigned char c) {
    return isNameStart(c) || isDigit(c);
}

bool isNumberChar(unsigned char c) {
    // A number token also runs over signs and exponent letters, so '1-2' or '1e5' reads as one
    // literal. Whether it is a number is decided only when it meets a field.
    return isDigit(c) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

bool isKeyword(const Token& token, std::string_view keyword) {
    return token.kind == TokenKind::Name && equalsIgnoringCase(token.text, keyword);
}

bool isAnyKeyword(const Token& token) {
    // Keywords are names matched without regard to case. These six cannot be used as bare field
    // names, but a bracketed name may be any of them.
    for (std::string_view k : {"OR", "AND", "NOT", "NULL", "TRUE", "FALSE"})
        if (isKeyword(token, k)) return true;
    return false;
}

// How a message names a token: in quotes, or "nothing" at the end.
std::string describe(const Token& token) {
    if (token.kind == TokenKind::End) return "nothing";
    return "'" + token.text + "'";
}

class Lexer {
public:
    explicit Lexer(std::string_view text) : m_text(text) {}

    const Token& token() const { return m_token; }

    void next() {
        // Every byte up to and including the space, control characters among them, separates
        // tokens.
        while (m_pos < m_text.size() && static_cast<unsigned char>(m_text[m_pos]) <= ' ')
            ++m_pos;
        m_token = Token{};
        // At the end of the text the token stays End with empty text.
        if (m_pos >= m_text.size()) return;
        const auto c = static_cast<unsigned char>(m_text[m_pos]);
        if (isNameStart(c)) {
            const std::size_t start = m_pos;
            while (m_pos < m_text.size() && isNameChar(static_cast<unsigned char>(m_text[m_pos])))
                ++m_pos;
            set(TokenKind::Name, m_text.substr(start, m_pos - start));
        } else if (c == '[') {
            // A bracketed name runs to the first ']' with no escape, so it may hold spaces but
            // never ']' itself.
            const std::size_t close = m_text.find(']', m_pos + 1);
            if (close == std::string_view::npos) throw FilterError("Unterminated field name");
            set(TokenKind::BracketedName, m_text.substr(m_pos + 1, close - m_pos - 1));
            m_pos = close + 1;
        } else if (c == '\'') {
            readQuoted();
        } else if (c == '-' || isDigit(c)) {
            const std::size_t start = m_pos++;
            while (m_pos < m_text.size() && isNumberChar(static_cast<unsigned char>(m_text[m_pos])))
                ++m_pos;
            set(TokenKind::Literal, m_text.substr(start, m_pos - start));
        } else if (c == '(' || c == ')') {
            ++m_pos;
            set(c == '(' ? TokenKind::LeftParen : TokenKind::RightParen, c == '(' ? "(" : ")");
        } else if (c == '=' || c == '<' || c == '>') {
            readComparison();
        } else {
            throw FilterError("Invalid filter expression character: '" + std::string(1, char(c)) +
                              "'");
        }
    }

private:
    void set(TokenKind kind, std::string_view text, Op op = Op::None) {
        m_token.kind = kind;
        m_token.text = std::string(text);
        m_token.op = op;
    }

    void readQuoted() {
        std::string value;
        ++m_pos;
        for (;;) {
            if (m_pos >= m_text.size()) throw FilterError("Unterminated string constant");
            const char c = m_text[m_pos++];
            if (c == '\'') {
                // Two quotes in a row stand for one quote inside the literal: 'O''Brien' gives
                // O'Brien.
                if (m_pos < m_text.size() && m_text[m_pos] == '\'') {
                    ++m_pos;
                } else {
                    break;
                }
            }
            if (value.size() < kMaxLiteralLength) value += c;
        }
        set(TokenKind::Literal, value);
    }

    void readComparison() {
        const char c = m_text[m_pos++];
        const char d = m_pos < m_text.size() ? m_text[m_pos] : '\0';
        // Only '<>', '<=' and '>=' are two-character operators. '==' reads as '=' followed by a
        // second '=' token, which the parser refuses.
        if (c == '<' && d == '>') {
            ++m_pos;
            set(TokenKind::Comparison, "<>", Op::NotEqual);
        } else if (c != '=' && d == '=') {
            ++m_pos;
            set(TokenKind::Comparison,
                c == '<' ? "<=" : ">=", c == '<' ? Op::LessEqual : Op::GreaterEqual);
        } else {
            set(TokenKind::Comparison, std::string_view(&c, 1),
                c == '=' ? Op::Equal : (c == '<' ? Op::Less : Op::Greater));
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    Token m_token;
};

}  // namespace

// ------------------------------------------------------------------ tree

struct FilterExpression::Node {
    enum class Kind { Field, Constant, Operator };

    Kind kind = Kind::Constant;
    Op op = Op::None;
    std::string name;  // of a field
    Value constant;    // a text, a Boolean or null; converted by prepare()
    // Filled in by prepare() through the lookup; evaluate() passes its number to the value source.
    FilterField field;
    // Set by prepareConstant for String fields, either to a prefix length or to
    // kWholeTextCaseInsensitive.
    int partialLength = kNoPartial;  // of a comparison
    // These are indices into the same node list and are set by prepare(); a comparison's left is
    // its field node and its right is its constant node.
    int left = -1;                   // children of an operator; NOT has only the left
    int right = -1;
};

namespace {

using Node = FilterExpression::Node;

Node operatorNode(Op op) {
    Node n;
    n.kind = Node::Kind::Operator;
    n.op = op;
    return n;
}

// Parses the whole text into its nodes, children before their parent.
// Parentheses nest on an explicit stack, so deep nesting cannot exhaust the
// call stack.
//
//   expression := and-term { OR and-term }
//   and-term   := not-term { AND not-term }
//   not-term   := [NOT] comparison
//   comparison := primary [ ("=" | "<>" | "<" | "<=" | ">" | ">=") primary ]
//   primary    := NULL | True | False | field | literal | "(" expression ")"
std::vector<Node> parse(std::string_view text) {
    struct Frame {
        bool inParens = false;
        bool notPending = false;
        Op comparison = Op::None;  // waiting for its right operand
        bool andPending = false;
        bool orPending = false;
    };
    enum class Step { NotTerm, Primary, AfterPrimary };

    Lexer lexer(text);
    lexer.next();
    std::vector<Node> out;
    // Frame 0 is the top level. Each '(' pushes a frame that holds the pending operators of that
    // group, so a group's AND, OR and NOT never mix with those outside it.
    std::vector<Frame> frames(1);
    Step step = Step::NotTerm;
    for (;;) {
        // The frame is taken afresh on each pass because push_back and pop_back may move the
        // frames.
        Frame& frame = frames.back();
        const Token& token = lexer.token();
        switch (step) {
            case Step::NotTerm:
                if (isKeyword(token, "NOT")) {
                    // The NOT is emitted after the comparison or group that follows it, so it
                    // applies to that operand only.
                    frame.notPending = true;
                    lexer.next();
                }
                step = Step::Primary;
                break;
            case Step::Primary: {
                if (token.kind == TokenKind::LeftParen) {
                    lexer.next();
                    frames.push_back(Frame{.inParens = true});
                    step = Step::NotTerm;
                    break;
                }
                Node n;
                if (isKeyword(token, "NULL")) {
                    n.constant = Value::null();
                } else if (isKeyword(token, "TRUE") || isKeyword(token, "FALSE")) {
                    n.constant = Value::boolean(isKeyword(token, "TRUE"));
                } else if ((token.kind == TokenKind::Name && !isAnyKeyword(token)) ||
                           token.kind == TokenKind::BracketedName) {
                    n.kind = Node::Kind::Field;
                    n.name = token.text;
                } else if (token.kind == TokenKind::Literal) {
                    n.constant = Value::text(token.text);
                } else {
                    throw FilterError("Expression expected but " + describe(token) + " found");
                }
                out.push_back(std::move(n));
                lexer.next();
                step = Step::AfterPrimary;
                break;
            }
            case Step::AfterPrimary:
                // Only one comparison is allowed per operand pair; a second comparison symbol
                // falls through and ends in an error.
                if (frame.comparison == Op::None && token.kind == TokenKind::Comparison) {
                    frame.comparison = token.op;
                    lexer.next();
                    step = Step::Primary;
                    break;
                }
                // Operators come out after their operands, so the order of these checks sets
                // precedence: comparison, then NOT, then AND, then OR. Example: 'A=1 OR B=2 AND
                // C=3' gives A 1 = B 2 = C 3 = AND OR.
                if (frame.comparison != Op::None) {
                    out.push_back(operatorNode(frame.comparison));
                    frame.comparison = Op::None;
                }
                if (frame.notPending) {
                    out.push_back(operatorNode(Op::Not));
                    frame.notPending = false;
                }
                if (frame.andPending) {
                    out.push_back(operatorNode(Op::And));
                    frame.andPending = false;
                }
                if (isKeyword(token, "AND")) {
                    frame.andPending = true;
                    lexer.next();
                    step = Step::NotTerm;
                    break;
                }
                // This point is reached only when no AND follows, so every AND is emitted before
                // the OR that came before it, and a chain of ORs groups from the left.
                if (frame.orPending) {
                    out.push_back(operatorNode(Op::Or));
                    frame.orPending = false;
                }
                if (isKeyword(token, "OR")) {
                    frame.orPending = true;
                    lexer.next();
                    step = Step::NotTerm;
                    break;
                }
                if (frame.inParens) {
                    if (token.kind != TokenKind::RightParen)
                        throw FilterError("')' expected but " + describe(token) + " found");
                    lexer.next();
                    // step stays AfterPrimary, so the outer frame next emits its own pending
                    // comparison, NOT, AND or OR around the group.
                    frames.pop_back();  // the group is a primary of the frame below
                    break;
                }
                if (token.kind != TokenKind::End)
                    throw FilterError("Filter expression incorrectly terminated");
                // Only the syntax is checked here; whether the operands suit their operators is
                // left to prepare().
                return out;
        }
    }
}

// ------------------------------------------------------------ preparing

bool containsLetter(std::string_view text, char upper) {
    // Matches the upper-case letter or the lower-case one 32 above it.
    for (char c : text)
        if (c == upper || c == upper + 32) return true;
    return false;
}

// Converts a text by the engine's own rules for a field of `kind`.
Value convertText(const std::string& text, FieldKind kind, const std::string& fieldName) {
    const std::string invalid = "'" + text + "' is not a valid value for field " + fieldName;
    // An empty text is refused here, since setFieldFromText would store it as null.
    if (text.empty() || (kind == FieldKind::DateTime && text.size() > kMaxDateTimeText))
        throw FilterError(invalid);
    // A one-field schema lets setFieldFromText apply the table's own conversion. The presence byte
    // is at 0 and the value at offset 1, with 4 bytes for an Integer and 8 otherwise, which fits
    // the 9-byte record.
    TableSchema schema;
    FieldDescriptor d;
    d.name = fieldName;
    d.offset = 1;
    d.size = kind == FieldKind::Integer ? 4 : 8;
    // Float and Real fields both convert as an 8-byte double.
    d.type = kind == FieldKind::Integer    ? FieldType::Integer
             : kind == FieldKind::Currency ? FieldType::Currency
             : kind == FieldKind::DateTime ? FieldType::DateTime
                                           : FieldType::Float;
    schema.fields.push_back(d);
    schema.recordLength = 1 + d.size;
    std::array<unsigned char, 9> record{};
    try {
        setFieldFromText(schema, record.data(), 0, text);
    } catch (const FieldValueError& e) {
        // The message is passed on unchanged as a FilterError.
        throw FilterError(e.what());
    }
    switch (kind) {
        case FieldKind::Integer:
            return Value::integer(integerValue(schema, record.data(), 0));
        case FieldKind::Currency:
            return Value::currency(floatValue(schema, record.data(), 0));
        case FieldKind::DateTime:
            return Value::dateTime(floatValue(schema, record.data(), 0));
        default:
            return Value::floating(floatValue(schema, record.data(), 0));
    }
}

// Gives the right-hand constant of a comparison with a field its final
// form: partial compare for String fields, the field's kind otherwise.
void prepareConstant(Node& comparison, Node& constantNode, const Node& fieldNode,
                     FilterOptions options) {
    Value& constant = constantNode.constant;
    // A NULL constant stays null; prepare() allows it only with = and <>.
    if (constant.isNull()) return;
    const FieldKind kind = fieldNode.field.kind;
    switch (kind) {
        case FieldKind::String:
            // Example: 'Sm*' becomes 'Sm' with partial length 2, so 'Smith' matches Equal and 'S'
            // compares below. A lone '*' gives length 0, under which every non-null text compares
            // equal.
            if (constant.kind() == Value::Kind::Text && !options.noPartialCompare &&
                !constant.asString().empty() && constant.asString().back() == '*') {
                // A star at the end asks for the texts that begin with the rest.
                std::string rest = constant.asString();
                rest.pop_back();
                comparison.partialLength = static_cast<int>(rest.size());
                constant = Value::text(std::move(rest));
            } else if (options.caseInsensitive) {
                comparison.partialLength = kWholeTextCaseInsensitive;
            }
            return;
        case FieldKind::Other:
            return;
        case FieldKind::Boolean:
            if (constant.kind() == Value::Kind::Boolean) return;
            // A text is true when it holds a T in either case, and otherwise false when it holds
            // an F, checked in that order: 'False' has no T and reads as false.
            if (containsLetter(constant.asString(), 'T')) {
                constant = Value::boolean(true);
            } else if (containsLetter(constant.asString(), 'F')) {
                constant = Value::boolean(false);
            } else {
                throw FilterError(constant.asString() + " is not a valid boolean data value.");
            }
            return;
        case FieldKind::Integer:
        case FieldKind::Float:
        case FieldKind::Currency:
        case FieldKind::DateTime:
            // The keywords TRUE and FALSE arrive here as Booleans and are refused; number literals
            // and quoted texts are both still texts at this point.
            if (constant.kind() != Value::Kind::Text)
                throw FilterError(variantToText(constant) + " is not a valid data value");
            constant = convertText(constant.asString(), kind, fieldNode.name);
            return;
    }
}

// ------------------------------------------------------------ evaluating

bool isNumber(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Integer:
        case Value::Kind::Float:
        case Value::Kind::Currency:
        case Value::Kind::DateTime:
            return true;
        default:
            return false;
    }
}

bool isText(const Value& v) {
    return v.kind() == Value::Kind::Text || v.kind() == Value::Kind::Bytes;
}

double numberOf(const Value& v) {
    return v.kind() == Value::Kind::Integer ? static_cast<double>(v.asInteger()) : v.asDouble();
}

double parseNumber(const std::string& text) {
    std::string_view t(text);
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ')
        t.remove_suffix(1);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // A text that is not a number throws here, and evaluate() turns the throw into a false result
    // and reports this message.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        throw FilterError("'" + text + "' is not a valid floating point value");
    return value;
}

template <typename T>
int threeWay(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Doubles in a total order: NaN below every number and equal to itself.
int compareDoubles(double a, double b) {
    // Example: NaN against 1.0 gives threeWay(false, true) = -1, and two NaNs give 0.
    if (std::isnan(a) || std::isnan(b)) return threeWay(!std::isnan(a), !std::isnan(b));
    return threeWay(a, b);
}

unsigned char foldCase(unsigned char c, bool fold) {
    return fold && c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

// Byte by byte over at most `length` characters of each text.
int compareTexts(std::string_view a, std::string_view b, std::size_t length, bool ignoreCase) {
    // Each side is cut to length first and then compared byte by byte; when one is a prefix of the
    // other, the shorter one is lower.
    a = a.substr(0, std::min(a.size(), length));
    b = b.substr(0, std::min(b.size(), length));
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = foldCase(static_cast<unsigned char>(a[i]), ignoreCase);
        const unsigned char y = foldCase(static_cast<unsigned char>(b[i]), ignoreCase);
        if (x != y) return x < y ? -1 : 1;
    }
    return threeWay(a.size(), b.size());
}

std::string_view textOf(const Value& v, std::string& scratch) {
    if (isText(v)) return v.asString();
    // A non-text value is turned into its text in the caller's scratch string, which must outlive
    // the returned view.
    scratch = variantToText(v);
    return scratch;
}

// Null equals only null and lies below every value; numbers compare as
// numbers (a text against a number as a number); texts byte by byte;
// Booleans false below true; other mixtures as their texts.
int compareValues(const Value& a, const Value& b) {
    // Example: null against 5 gives threeWay(false, true) = -1, and two nulls give 0, so '= NULL'
    // holds only for null values.
    if (a.isNull() || b.isNull()) return threeWay(!a.isNull(), !b.isNull());
    if (a.kind() == Value::Kind::Integer && b.kind() == Value::Kind::Integer)
        return threeWay(a.asInteger(), b.asInteger());
    if (isNumber(a) && isNumber(b)) return compareDoubles(numberOf(a), numberOf(b));
    if (isNumber(a) && isText(b)) return compareDoubles(numberOf(a), parseNumber(b.asString()));
    if (isText(a) && isNumber(b)) return compareDoubles(parseNumber(a.asString()), numberOf(b));
    if (a.kind() == Value::Kind::Boolean && b.kind() == Value::Kind::Boolean)
        return threeWay(a.asBoolean(), b.asBoolean());
    std::string scratchA, scratchB;
    // Other mixtures, such as a Boolean against a text, compare as their texts, in full and
    // case-sensitively.
    return compareTexts(textOf(a, scratchA), textOf(b, scratchB), std::string_view::npos, false);
}

bool holds(Op op, int order) {
    switch (op) {
        case Op::Less:
            return order < 0;
        case Op::LessEqual:
            return order <= 0;
        case Op::Equal:
            return order == 0;
        case Op::GreaterEqual:
            return order >= 0;
        case Op::Greater:
            return order > 0;
        case Op::NotEqual:
            return order != 0;
        default:
            return false;
    }
}

}  // namespace

// Maps storage types to the kinds that filtering distinguishes: AutoInc counts as Integer and Real
// as Float. Blobs and any other type become Other, whose constants are compared without
// conversion.
FieldKind filterFieldKind(FieldType type) {
    switch (type) {
        case FieldType::Integer:
        case FieldType::AutoInc:
            return FieldKind::Integer;
        case FieldType::Float:
        case FieldType::Real:
            return FieldKind::Float;
        case FieldType::Currency:
            return FieldKind::Currency;
        case FieldType::Boolean:
            return FieldKind::Boolean;
        case FieldType::DateTime:
            return FieldKind::DateTime;
        case FieldType::String:
            return FieldKind::String;
        default:
            return FieldKind::Other;
    }
}

FilterExpression::FilterExpression() = default;
FilterExpression::FilterExpression(const FilterExpression&) = default;
FilterExpression::FilterExpression(FilterExpression&&) noexcept = default;
FilterExpression& FilterExpression::operator=(const FilterExpression&) = default;
FilterExpression& FilterExpression::operator=(FilterExpression&&) noexcept = default;
FilterExpression::~FilterExpression() = default;

std::optional<FilterExpression> FilterExpression::prepare(std::string_view text,
                                                          const FilterFieldLookup& lookup,
                                                          FilterOptions options) {
    // An empty text means no filter rather than an error; a text of only spaces reaches the parser
    // and fails there.
    if (text.empty()) return std::nullopt;
    FilterExpression e;
    e.m_options = options;
    e.m_nodes = parse(text);

    // Walk children first, as evaluation will, checking what each operator
    // gets; the stack holds node numbers.
    std::vector<int> stack;
    // Counts the Booleans that the evaluation stack would hold at this point; its highest value
    // becomes m_depth.
    std::size_t results = 0;
    auto isResult = [&](int i) {
        const Node& n = e.m_nodes[static_cast<std::size_t>(i)];
        // Only operator nodes yield a Boolean, so a bare field or constant can be neither an
        // operand of AND, OR or NOT nor the whole result.
        return n.kind == Node::Kind::Operator;
    };
    for (std::size_t i = 0; i < e.m_nodes.size(); ++i) {
        Node& node = e.m_nodes[i];
        if (node.kind != Node::Kind::Operator) {
            stack.push_back(static_cast<int>(i));
            continue;
        }
        const bool unary = node.op == Op::Not;
        if (stack.size() < (unary ? 1u : 2u)) throw FilterError(kEvaluationError);
        int right = stack.back();
        stack.pop_back();
        int left = -1;
        if (!unary) {
            left = stack.back();
            stack.pop_back();
        }
        // A field is resolved when it is the left operand of any binary operator. A field on the
        // right is left unresolved and is then refused by the comparison check below.
        if (!unary && e.m_nodes[static_cast<std::size_t>(left)].kind == Node::Kind::Field) {
            Node& field = e.m_nodes[static_cast<std::size_t>(left)];
            const std::optional<FilterField> found = lookup(field.name);
            if (!found) throw FilterError("Field '" + field.name + "' not found");
            if (!found->isDataField) throw FilterError(field.name + " is not a valid filter type");
            field.field = *found;
            Node& constant = e.m_nodes[static_cast<std::size_t>(right)];
            // prepareConstant is given the operator node so that it can set the partial length
            // there.
            if (constant.kind == Node::Kind::Constant)
                prepareConstant(e.m_nodes[i], constant, field, options);
        }
        // For NOT, the single operand that was popped into right serves as l.
        const Node& l = e.m_nodes[static_cast<std::size_t>(unary ? right : left)];
        const Node& r = e.m_nodes[static_cast<std::size_t>(right)];
        if (isComparison(node.op)) {
            if (l.kind != Node::Kind::Field || r.kind != Node::Kind::Constant)
                throw FilterError(kEvaluationError);
            // Ordered comparisons with NULL, such as 'A < NULL', are refused here.
            if (r.constant.isNull() && node.op != Op::Equal && node.op != Op::NotEqual)
                throw FilterError(kNullOrderError);
            ++results;
        } else {
            if (!isResult(right) || (!unary && !isResult(left)))
                throw FilterError(kEvaluationError);
            // NOT moves its operand to left and leaves right at -1; it takes one Boolean and gives
            // one, so the count does not change.
            if (unary) {
                left = right;
                right = -1;
            } else {
                // AND and OR take two Booleans and leave one, while a comparison adds one.
                // Example: 'A=1 AND B=2 OR C=3' runs the count 1, 2, 1, 2, 1, so m_depth is 2.
                --results;
            }
        }
        e.m_depth = std::max(e.m_depth, results);
        e.m_nodes[i].left = left;
        e.m_nodes[i].right = right;
        stack.push_back(static_cast<int>(i));
    }
    // The list must reduce to exactly one operator node, the root; 'A' alone, for example, leaves
    // a field and fails here.
    if (stack.size() != 1 || !isResult(stack.back())) throw FilterError(kEvaluationError);
    return e;
}

bool FilterExpression::evaluate(const ValueSource& valueOf, const ErrorHandler& onError) const {
    try {
        std::vector<bool> stack;
        // Reserving m_depth means the pushes never reallocate during evaluation.
        stack.reserve(m_depth);
        for (const Node& node : m_nodes) {
            // Fields and constants are skipped, because each comparison reaches its operands
            // through its left and right indices.
            if (node.kind != Node::Kind::Operator) continue;
            if (node.op == Op::Not) {
                // In an expression built by prepare(), each NOT, AND and OR finds its operands
                // already on the stack.
                stack.back() = !stack.back();
            } else if (node.op == Op::And || node.op == Op::Or) {
                const bool b = stack.back();
                stack.pop_back();
                stack.back() = node.op == Op::And ? (stack.back() && b) : (stack.back() || b);
            } else {
                const Node& field = m_nodes[static_cast<std::size_t>(node.left)];
                const Value& constant = m_nodes[static_cast<std::size_t>(node.right)].constant;
                // The caller supplies the current record's value by field number.
                const Value value = valueOf(field.field.number);
                int order;
                // A null on either side skips the text comparison, so null still lies below every
                // text under a partial compare.
                if (node.partialLength != kNoPartial && !value.isNull() && !constant.isNull()) {
                    std::string scratchA, scratchB;
                    // kWholeTextCaseInsensitive becomes an unlimited length, so the texts are
                    // compared in full, with case folded only when the options ask for it.
                    const std::size_t length = node.partialLength >= 0
                                                   ? static_cast<std::size_t>(node.partialLength)
                                                   : std::string_view::npos;
                    order = compareTexts(textOf(value, scratchA), textOf(constant, scratchB),
                                         length, m_options.caseInsensitive);
                } else {
                    order = compareValues(value, constant);
                }
                stack.push_back(holds(node.op, order));
            }
        }
        return stack.back();
    } catch (const std::exception& error) {
        // Any exception, such as a text that does not parse as a number, makes the result false
        // instead of propagating; the handler is optional.
        if (onError) onError(error.what());
        return false;
    }
}

}  // namespace norvale::tables
