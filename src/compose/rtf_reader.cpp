/*
 * Reads RTF in two stages. RtfParser::parse walks the bytes once, keeping a stack of group states
 * that is copied on each "{" and dropped on "}", and gathers paragraphs of formatted runs, a font
 * map and a colour list; fill then clears the document and rebuilds it block by block from them.
 * Text reaches a run only through text(), which buffers characters of one format and flushes them
 * on a format change or a paragraph end. Parser-wide state such as the list kind, the heading flag
 * and the pending Unicode fallback is not scoped to groups, so "}" does not restore it. Plain text
 * is instead split into blocks at any line ending.
 */
#include "compose/rtf_reader.h"

#include "util/windows1252.h"

#include <QColor>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace norvale::compose {
namespace {

// Deeper nesting is read as if flat, so hostile input cannot grow the stack.
constexpr std::size_t kMaxDepth = 200;
// 24 half-points is 12 points, the size used when no \fs, or a non-positive one, is given.
constexpr int kDefaultHalfPoints = 24;
// Digits beyond the tenth are consumed but not added, so a long parameter cannot overflow the
// 64-bit accumulator before it is clamped.
constexpr int kMaxParameterDigits = 10;

// Where a character or control word in the current group goes: into the text, a font name, the
// colour table, a field's instruction, or nowhere.
enum class Destination { Body, FontTable, ColourTable, FieldInstruction, Skip };

// The character format in force; it is compared whole, href included, to decide whether pending
// text continues the same run.
struct CharState {
    int font = 0;
    int halfPoints = kDefaultHalfPoints;
    // Index into the colour table; 0, an index past the table and an entry without components all
    // leave the document's default colour.
    int colour = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    QString href;  // inside a HYPERLINK field's result
    friend bool operator==(const CharState&, const CharState&) = default;
};

// What "{" copies and "}" restores. Alignment is scoped to the group as well, and it is read when
// \par ends a paragraph.
struct GroupState {
    Destination destination = Destination::Body;
    CharState chars;
    int alignment = 0;  // 0 left, 1 right, 2 centre, 3 justified
    int unicodeSkip = 1;
    // The \fN number that the font name now being read in the font table belongs to.
    int fontTableEntry = 0;
};

struct Run {
    CharState format;
    QString text;
};

enum class ListKind { None, Bullet, Number };

// List kind and heading are stamped from parser-wide state at the \par that ends the paragraph.
struct Paragraph {
    int alignment = 0;
    ListKind list = ListKind::None;
    bool heading = false;
    std::vector<Run> runs;
};

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// -1 marks a non-hex character, which makes \' take no bytes.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Destinations whose content is never shown; applyWord recognises them only as the first control
// word of a group.
bool isSkippedDestination(std::string_view word) {
    static constexpr std::string_view kSkipped[] = {
        "stylesheet", "info",     "pict",    "object",    "header",   "headerl", "headerr",
        "headerf",    "footer",   "footerl", "footerr",   "footerf",  "footnote", "fldinst",
        "listtable",  "listoverridetable",   "rsidtbl",   "generator", "themedata",
        "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "filetbl", "revtbl",
        "nonshppict", "bkmkstart", "bkmkend"};
    for (std::string_view skipped : kSkipped)
        if (word == skipped) return true;
    return false;
}

class RtfParser {
public:
    // One empty paragraph exists from the start, so text before any \par has somewhere to go and
    // back() is always valid.
    explicit RtfParser(std::string_view rtf) : m_rtf(rtf) { m_paragraphs.emplace_back(); }

    void parse() {
        // The outermost state, Body with default format, is never popped by closeGroup; a missing
        // "}" therefore just leaves groups open until the end.
        m_stack.emplace_back();
        while (m_pos < m_rtf.size()) {
            const char c = m_rtf[m_pos++];
            if (c == '{') {
                openGroup();
            } else if (c == '}') {
                closeGroup();
            } else if (c == '\\') {
                controlWord();
            } else if (c == '\r' || c == '\n') {
                // Line breaks in RTF source carry nothing.
            } else {
                // Any other byte is a Windows-1252 character; its raw byte is passed too, so that
                // separators such as ";" in the tables can be recognised.
                character(util::windows1252ToCodePoint(static_cast<unsigned char>(c)), c);
            }
        }
        // A high surrogate still waiting at the end becomes U+FFFD, and the last buffered text is
        // added to the last paragraph.
        settleSurrogate();
        flush();
        // The \par that ends the last paragraph opens no new one.
        if (m_paragraphs.size() > 1 && m_endedByPar && m_paragraphs.back().runs.empty())
            m_paragraphs.pop_back();
    }

    // Must follow parse(). document.clear() leaves one empty block, which the first paragraph
    // reuses through setBlockFormat; every later paragraph inserts a block.
    void fill(QTextDocument& document) const {
        document.clear();
        // A font number missing from the table, or one with an empty name, falls back to the
        // document's own default family.
        const auto fontName = [&](int number) -> QString {
            const auto found = m_fonts.find(number);
            if (found != m_fonts.end() && !found->second.isEmpty()) return found->second;
            return document.defaultFont().family();
        };
        // The \f0 font becomes the document default, whatever \deff said.
        QFont defaultFont = document.defaultFont();
        defaultFont.setFamilies({fontName(0)});
        document.setDefaultFont(defaultFont);
        QTextCursor cursor(&document);
        bool first = true;
        QTextList* list = nullptr;
        for (const Paragraph& paragraph : m_paragraphs) {
            QTextBlockFormat blockFormat;
            blockFormat.setAlignment(paragraph.alignment == 2   ? Qt::AlignHCenter
                                     : paragraph.alignment == 1 ? Qt::AlignRight
                                     : paragraph.alignment == 3 ? Qt::AlignJustify
                                                                : Qt::AlignLeft);
            if (first) {
                cursor.setBlockFormat(blockFormat);
                first = false;
            } else {
                cursor.insertBlock(blockFormat, QTextCharFormat());
            }
            if (paragraph.heading) {
                blockFormat.setHeadingLevel(1);
                cursor.setBlockFormat(blockFormat);
            }
            // Consecutive list paragraphs of the same style join one QTextList; a style change
            // starts a new list and a non-list paragraph ends it. Bullet, Bullet, Number, None,
            // Number gives three lists, of two, one and one items.
            const auto style = paragraph.list == ListKind::Number ? QTextListFormat::ListDecimal
                                                                  : QTextListFormat::ListDisc;
            if (paragraph.list == ListKind::None) {
                list = nullptr;
            } else if (list && list->format().style() == style) {
                list->add(cursor.block());
            } else {
                list = cursor.createList(style);
            }
            for (const Run& run : paragraph.runs) {
                QTextCharFormat format;
                format.setFontFamilies(QStringList{fontName(run.format.font)});
                // Half-points become points: \fs21 gives 10.5 pt.
                format.setFontPointSize(run.format.halfPoints / 2.0);
                format.setFontWeight(run.format.bold ? QFont::Bold : QFont::Normal);
                format.setFontItalic(run.format.italic);
                format.setFontUnderline(run.format.underline);
                format.setFontStrikeOut(run.format.strike);
                // Index 0 is the table's automatic entry and is never applied; an index past the
                // table, or one at an entry with no \red, \green or \blue, leaves the foreground
                // unset.
                const std::size_t colour = static_cast<std::size_t>(run.format.colour);
                if (colour > 0 && colour < m_colours.size() && m_colours[colour])
                    format.setForeground(QColor::fromRgb(*m_colours[colour]));
                if (!run.format.href.isEmpty()) {
                    format.setAnchor(true);
                    format.setAnchorHref(run.format.href);
                }
                cursor.insertText(run.text, format);
            }
        }
    }

private:
    // The innermost group's state; the stack is not empty once parse() has pushed the outer state.
    GroupState& state() { return m_stack.back(); }

    void openGroup() {
        // Past the limit no state is pushed; the count lets the matching "}" be swallowed instead
        // of popping a real group, so deeper groups share the state of the deepest real one.
        if (m_stack.size() >= kMaxDepth) {
            ++m_flattened;
            return;
        }
        m_stack.push_back(m_stack.back());
        // Lets applyWord know that the next control word is the first in this group, which is the
        // only place a destination word counts.
        m_groupStart = true;
    }

    void closeGroup() {
        if (m_flattened > 0) {
            --m_flattened;
            return;
        }
        // The outermost state is never popped, so a surplus "}" is ignored.
        if (m_stack.size() <= 1) return;  // a surplus "}"
        // A font name ended by "}" rather than ";" is still stored.
        if (state().destination == Destination::FontTable) finishFontName();
        m_stack.pop_back();
    }

    // Reads "\word[-]digits[ ]", "\'hh" or "\symbol".
    void controlWord() {
        // A backslash at the very end of the input is dropped.
        if (m_pos >= m_rtf.size()) return;
        const char c = m_rtf[m_pos];
        // A non-letter after the backslash is a one-character control symbol, such as "\{" or
        // "\'hh".
        if (!isLetter(c)) {
            ++m_pos;
            controlSymbol(c);
            m_groupStart = false;
            return;
        }
        const std::size_t start = m_pos;
        while (m_pos < m_rtf.size() && isLetter(m_rtf[m_pos]))
            ++m_pos;
        const std::string_view word = m_rtf.substr(start, m_pos - start);
        std::optional<int> parameter;
        bool negative = false;
        // "-" counts as a sign only when a digit follows; otherwise it is left as the next
        // character, so "\b-" gives \b and a "-" in the text.
        if (m_pos < m_rtf.size() && m_rtf[m_pos] == '-' && m_pos + 1 < m_rtf.size() &&
            isDigit(m_rtf[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        if (m_pos < m_rtf.size() && isDigit(m_rtf[m_pos])) {
            long long value = 0;
            int digits = 0;
            while (m_pos < m_rtf.size() && isDigit(m_rtf[m_pos])) {
                if (digits++ < kMaxParameterDigits) value = value * 10 + (m_rtf[m_pos] - '0');
                ++m_pos;
            }
            if (value > 2147483647LL) value = 2147483647LL;
            parameter = static_cast<int>(negative ? -value : value);
        }
        // One space after the word is its delimiter and not text; a second space would be text.
        if (m_pos < m_rtf.size() && m_rtf[m_pos] == ' ') ++m_pos;
        // Only the first word after "{" sees true; every later word in the group sees false.
        const bool groupStart = m_groupStart;
        m_groupStart = false;
        applyWord(word, parameter, groupStart);
    }

    void controlSymbol(char c) {
        switch (c) {
        // "\'hh" gives one Windows-1252 byte. With fewer than two hex digits following, nothing
        // more is consumed and those characters read as text.
        case '\'': {
            if (m_pos + 1 < m_rtf.size() && hexValue(m_rtf[m_pos]) >= 0 &&
                hexValue(m_rtf[m_pos + 1]) >= 0) {
                const auto byte =
                    static_cast<unsigned char>(hexValue(m_rtf[m_pos]) * 16 + hexValue(m_rtf[m_pos + 1]));
                m_pos += 2;
                character(util::windows1252ToCodePoint(byte), static_cast<char>(byte));
            }
            break;
        }
        // "\*" makes the rest of the group ignorable, but the list, fldinst and table words are
        // tested before the Skip check in applyWord, so they still act inside it.
        case '*':
            state().destination = Destination::Skip;
            break;
        case '~':
            character(0xa0, '\xa0');
            break;
        case '_':
            character(U'-', '-');
            break;
        case '-':  // optional hyphen
            break;
        // A backslash followed by a line break is read as \par.
        case '\r':
        case '\n':
            paragraphEnd();
            break;
        default:  // "\\", "\{", "\}" and anything else stand for themselves
            character(static_cast<unsigned char>(c), c);
            break;
        }
    }

    // The order of the tests matters: table, list and field words come before the Skip test, so
    // they act even inside "{\*...}", and destination words act only as the first word of a group.
    // A missing parameter counts as 1, so "\b" is on and "\b0" is off.
    void applyWord(std::string_view w, std::optional<int> parameter, bool groupStart) {
        GroupState& s = state();
        const int value = parameter.value_or(1);
        if (w == "fonttbl") {
            s.destination = Destination::FontTable;
        } else if (w == "colortbl") {
            s.destination = Destination::ColourTable;
            // A new colour table replaces any earlier one and starts with an empty pending colour.
            m_colours.clear();
            m_colour = QColor(0, 0, 0);
            m_colourHasValue = false;
        } else if (w == "pntext" || w == "pnlvlblt") {
            // A bullet's own text is skipped; the paragraph becomes an item.
            if (m_list == ListKind::None) m_list = ListKind::Bullet;
            if (w == "pntext") s.destination = Destination::Skip;
        } else if (w == "pnlvlbody" || w == "pndec") {
            // Numbering takes precedence over bullets: these words set it unconditionally, while
            // \pntext and \pnlvlblt set Bullet only when no kind is set yet.
            m_list = ListKind::Number;
        } else if (w == "fldinst" && m_stack.size() >= 2 &&
                   m_stack[m_stack.size() - 2].destination == Destination::Body) {
            // A link's target: HYPERLINK "url" in the group that follows.
            s.destination = Destination::FieldInstruction;
            // Instruction text accumulates across the nested groups of this field until \fldrslt
            // reads it.
            m_fieldInstruction.clear();
        } else if (w == "fldrslt" && s.destination == Destination::Body) {
            s.destination = Destination::Body;
            // The result group, and every group inside it, carries the link in its copied
            // CharState, so the link ends with the group's "}". An instruction without HYPERLINK
            // gives an empty href, which is no link.
            s.chars.href = hyperlinkTarget(m_fieldInstruction);
        } else if (groupStart && isSkippedDestination(w)) {
            s.destination = Destination::Skip;
        } else if (s.destination == Destination::Skip) {
        } else if (s.destination == Destination::FontTable) {
            if (w == "f") {
                finishFontName();
                // Starting a new \fN entry first stores any name collected for the previous one.
                s.fontTableEntry = value;
            }
        } else if (s.destination == Destination::ColourTable) {
            // Components are clamped, so \red300 counts as 255 and a bare \red as 1.
            const int component = std::clamp(value, 0, 255);
            if (w == "red") m_colour.setRed(component);
            if (w == "green") m_colour.setGreen(component);
            if (w == "blue") m_colour.setBlue(component);
            // Marks the entry as given; an entry with no component word is stored empty and means
            // the default colour.
            if (w == "red" || w == "green" || w == "blue") m_colourHasValue = true;
        } else if (w == "u" && parameter) {
            const int unit = *parameter < 0 ? *parameter + 65536 : *parameter;
            unicodeUnit(static_cast<char16_t>(unit));
            // The next unicodeSkip characters are the fallback for readers without Unicode;
            // character() drops them.
            m_fallbackToSkip = s.unicodeSkip;
        } else {
            bodyWord(w, parameter, value);
        }
    }

    // Body formatting words. value is the parameter or 1, so a toggle is switched off only by an
    // explicit 0.
    void bodyWord(std::string_view w, std::optional<int> parameter, int value) {
        GroupState& s = state();
        CharState& ch = s.chars;
        const bool on = value != 0;
        if (w == "par") {
            paragraphEnd();
        } else if (w == "line") {
            // A break within the paragraph, the same character the writer turns back into \line.
            text(QString(QChar::LineSeparator));
        } else if (w == "tab") {
            text(QStringLiteral("\t"));
        } else if (w == "pard") {
            // \pard resets the paragraph properties, including the parser-wide list and heading
            // flags that "}" does not restore.
            s.alignment = 0;
            m_list = ListKind::None;
            m_heading = false;
        } else if (w == "outlinelevel") {
            // Only outline level 0 is a heading; "\outlinelevel" alone means 1 and is not one.
            m_heading = value == 0;
        } else if (w == "ql") {
            s.alignment = 0;
        } else if (w == "qr") {
            s.alignment = 1;
        } else if (w == "qc") {
            s.alignment = 2;
        } else if (w == "qj") {
            s.alignment = 3;
        } else if (w == "plain") {
            // \plain resets every character attribute but takes the font from \deff rather than 0.
            ch = CharState{};
            ch.font = m_defaultFont;
        } else if (w == "deff") {
            m_defaultFont = value;
        } else if (w == "f") {
            ch.font = value;
        } else if (w == "fs") {
            // A missing, zero or negative size falls back to 12 pt.
            ch.halfPoints = parameter && *parameter > 0 ? *parameter : kDefaultHalfPoints;
        } else if (w == "cf") {
            // Negative colour indexes become 0, the default colour.
            ch.colour = std::max(0, value);
        } else if (w == "b") {
            ch.bold = on;
        } else if (w == "i") {
            ch.italic = on;
        } else if (w == "ul") {
            ch.underline = on;
        } else if (w == "ulnone") {
            ch.underline = false;
        } else if (w == "strike") {
            ch.strike = on;
        } else if (w == "uc") {
            // The fallback count is limited to 0 to 8 characters.
            s.unicodeSkip = std::clamp(value, 0, 8);
        } else if (w == "lquote") {
            // Each symbol word yields its Unicode character together with the Windows-1252 byte
            // for the same character.
            character(U'\u2018', '\x91');
        } else if (w == "rquote") {
            character(U'\u2019', '\x92');
        } else if (w == "ldblquote") {
            character(U'\u201c', '\x93');
        } else if (w == "rdblquote") {
            character(U'\u201d', '\x94');
        } else if (w == "bullet") {
            character(U'\u2022', '\x95');
        } else if (w == "endash") {
            character(U'\u2013', '\x96');
        } else if (w == "emdash") {
            character(U'\u2014', '\x97');
        }
        // Any other word is skipped.
    }

    // One character of text (code point and its source byte).
    void character(char32_t codePoint, char byte) {
        if (m_fallbackToSkip > 0) {
            --m_fallbackToSkip;
            return;
        }
        GroupState& s = state();
        // In the font table each character extends the current name until ";" stores it.
        if (s.destination == Destination::FontTable) {
            if (byte == ';') {
                finishFontName();
            } else {
                m_fontName += QString::fromUcs4(&codePoint, 1);
            }
        } else if (s.destination == Destination::ColourTable) {
            // Each ";" closes one colour entry, given or not; a table that begins with ";" thus
            // gets an empty entry 0.
            if (byte == ';') {
                m_colours.push_back(m_colourHasValue ? std::optional<QRgb>(m_colour.rgb())
                                                     : std::nullopt);
                m_colour = QColor(0, 0, 0);
                m_colourHasValue = false;
            }
        } else if (s.destination == Destination::FieldInstruction) {
            // The instruction is kept raw; hyperlinkTarget extracts the URL from it when \fldrslt
            // arrives.
            m_fieldInstruction += QString::fromUcs4(&codePoint, 1);
        } else if (s.destination == Destination::Body) {
            text(QString::fromUcs4(&codePoint, 1));
        }
    }

    // The quoted target of `HYPERLINK "url"`; empty for other fields.
    static QString hyperlinkTarget(const QString& instruction) {
        const QString trimmed = instruction.trimmed();
        // Only HYPERLINK fields become links.
        if (!trimmed.startsWith(QStringLiteral("HYPERLINK"), Qt::CaseInsensitive)) return {};
        const qsizetype open = trimmed.indexOf(u'"');
        const qsizetype close = open < 0 ? -1 : trimmed.indexOf(u'"', open + 1);
        if (close < 0) return trimmed.mid(9).trimmed();
        return trimmed.mid(open + 1, close - open - 1);
    }

    // A character beyond the BMP comes as two \uN, its surrogates; one
    // without the other is no character and reads as U+FFFD.
    void unicodeUnit(char16_t unit) {
        // Units outside the body, such as in a font name, are dropped.
        if (state().destination != Destination::Body) return;
        if (QChar::isHighSurrogate(unit)) {
            // An earlier high surrogate with no low one after it becomes U+FFFD before this one is
            // held.
            settleSurrogate();
            m_highSurrogate = unit;
        } else if (QChar::isLowSurrogate(unit) && m_highSurrogate != 0) {
            const QChar pair[] = {QChar(m_highSurrogate), QChar(unit)};
            m_highSurrogate = 0;
            text(QString(pair, 2));
        } else if (QChar::isLowSurrogate(unit)) {
            text(QString(QChar(QChar::ReplacementCharacter)));
        } else {
            text(QString(QChar(unit)));
        }
    }

    // Emits U+FFFD for a high surrogate still waiting. It is called before any other text, at
    // paragraph ends and at the end of the input.
    void settleSurrogate() {
        if (m_highSurrogate == 0) return;
        m_highSurrogate = 0;
        text(QString(QChar(QChar::ReplacementCharacter)));
    }

    void finishFontName() {
        // Names are trimmed; an empty name leaves the map untouched, so "{\f0;}" stores nothing
        // and the default family is used.
        const QString name = m_fontName.trimmed();
        if (!name.isEmpty()) m_fonts[state().fontTableEntry] = name;
        m_fontName.clear();
    }

    void text(const QString& piece) {
        if (state().destination != Destination::Body) return;
        settleSurrogate();
        // Consecutive text with an equal CharState grows one run; a change flushes the pending run
        // first.
        if (!m_pending.isEmpty() && !(m_pendingFormat == state().chars)) flush();
        m_pendingFormat = state().chars;
        m_pending += piece;
        // Text after the last \par means the paragraph it opened is kept at the end.
        m_endedByPar = false;
    }

    void flush() {
        if (m_pending.isEmpty()) return;
        m_paragraphs.back().runs.push_back({m_pendingFormat, m_pending});
        m_pending.clear();
    }

    void paragraphEnd() {
        // A \par inside a skipped or table group ends nothing.
        if (state().destination != Destination::Body) return;
        settleSurrogate();
        flush();
        // The ending paragraph takes the alignment, list kind and heading in force at its \par,
        // not those at its start.
        m_paragraphs.back().alignment = state().alignment;
        m_paragraphs.back().list = m_list;
        m_paragraphs.back().heading = m_heading;
        m_paragraphs.emplace_back();
        // The new paragraph's alignment is preset from the current state, which it keeps if the
        // input ends without another \par.
        m_paragraphs.back().alignment = state().alignment;
        m_endedByPar = true;
    }

    std::string_view m_rtf;
    std::size_t m_pos = 0;
    std::vector<GroupState> m_stack;
    // Number of "{" beyond kMaxDepth not yet matched by a "}".
    std::size_t m_flattened = 0;
    bool m_groupStart = false;
    int m_fallbackToSkip = 0;
    char16_t m_highSurrogate = 0;  // waiting for its low surrogate
    // Font number from \deff, used by \plain.
    int m_defaultFont = 0;
    std::map<int, QString> m_fonts;
    QString m_fontName;
    // Colours indexed by \cfN; nullopt for an entry with no component words.
    std::vector<std::optional<QRgb>> m_colours;
    QColor m_colour{0, 0, 0};
    bool m_colourHasValue = false;
    std::vector<Paragraph> m_paragraphs;
    QString m_pending;
    CharState m_pendingFormat;
    // Whether the last paragraph was opened by \par with no text since; parse() then drops it.
    bool m_endedByPar = false;
    // List kind and heading flag for the paragraph being read; list and outline words set them,
    // and only \pard clears them.
    ListKind m_list = ListKind::None;
    bool m_heading = false;
    QString m_fieldInstruction;
};

}  // namespace

void readRtf(QTextDocument& document, std::string_view rtf) {
    RtfParser parser(rtf);
    parser.parse();
    parser.fill(document);
}

void readPlainText(QTextDocument& document, std::string_view text) {
    // Bytes are decoded as Windows-1252, then every CR LF and every lone CR becomes LF, so
    // "a\r\nb\rc" gives three blocks. A trailing line ending leaves a final empty block, and empty
    // input leaves one empty block.
    QString content = QString::fromStdString(util::windows1252ToUtf8(text));
    content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    content.replace(u'\r', u'\n');
    document.clear();
    QTextCursor cursor(&document);
    const QStringList lines = content.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) cursor.insertBlock();
        cursor.insertText(lines[i]);
    }
}

// Any mode other than RichText is read as plain text.
void readStream(QTextDocument& document, std::string_view data, StreamMode mode) {
    if (mode == StreamMode::RichText) {
        readRtf(document, data);
    } else {
        readPlainText(document, data);
    }
}

}  // namespace norvale::compose
