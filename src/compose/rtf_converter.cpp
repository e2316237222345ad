/*
 * Turns an RTF text into HTML, or into plain text under TextOnly, in one left-to-right pass.
 * RtfConverter holds the settings and events, and each convertRtf builds a fresh Conversion. The
 * Conversion reads the header's font and colour tables, then scans the body and sends each control
 * word through dispatchBodyWord to processNestedToken, processToken or processTextOnlyToken.
 * Output gathers in a pending buffer that moves to the result at each line break. finish closes
 * what is still open and applies replacements, the template and the HTML wrapper.
 */
#include "compose/rtf_converter.h"

#include "compose/rtf_errors.h"
#include "compose/rtf_html_text.h"
#include "util/windows1252.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace norvale::compose {

namespace {

constexpr std::string_view kVersion = "1.10";
// Windows keeps face names to 31 bytes; a longer "name" is junk from the
// font table, and every \fN would write it out again.
constexpr std::size_t kMaxFontNameLength = 31;
// Red, green and blue, two hex digits each.
constexpr std::size_t kMaxColourDigits = 6;
constexpr std::string_view kCrLf = "\r\n";

// The three characters that begin RTF syntax; straight after a backslash each one stands for
// itself.
bool isSpecial(char c) {
    return c == '\\' || c == '{' || c == '}';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// Characters that extend a control word: lowercase letters, digits of its parameter, '-' for a
// negative one and '*'; an uppercase letter or any other character ends the word.
bool isWordChar(char c) {
    return c == '*' || c == '-' || isDigit(c) || (c >= 'a' && c <= 'z');
}
// Text characters that are written as they are, with and without fixed
// pitch (where a space becomes "&nbsp;").
struct PlainText {
    // Indexed by byte value; true for bytes that the body scan may copy to the output in one run,
    // with no handling of their own.
    bool proportional[256] = {};
    bool fixed[256] = {};
    constexpr PlainText() {
        for (int c = 0; c < 256; ++c) {
            // Backslash and braces begin syntax, CR and LF are dropped, and the three markup
            // characters need escaping, so textChar takes each of these.
            proportional[c] = c != '\\' && c != '{' && c != '}' && c != '\r' && c != '\n' &&
                              c != '&' && c != '<' && c != '>';
            // Under fixed pitch a space may turn into &nbsp;, so it leaves the fast run too.
            fixed[c] = proportional[c] && c != ' ';
        }
    }
};
constexpr PlainText kPlainText;

// Picture data is taken in lowercase hex only, while hexValue also reads uppercase for \'hh
// escapes.
bool isLowerHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f');
}
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // -1 marks a character that is no hex digit; hexEscape turns that into an error.
    return -1;
}
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}
// A word made of `prefix` and a numeric parameter ("fs24", "cf-1").
bool hasParameter(std::string_view word, std::string_view prefix) {
    // Example: "fs24" and "cf-1" match their prefixes, "fs" alone does not, and "fs24" does not
    // match "f" because an 's' follows, so a size word is never read as a font number.
    return word.size() > prefix.size() && startsWith(word, prefix) &&
           (isDigit(word[prefix.size()]) || word[prefix.size()] == '-');
}
std::string hexByte(int value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Clamped to 0..255 before splitting into two digits: 300 gives "FF", -5 gives "00", 128 gives
    // "80".
    const int v = value < 0 ? 0 : (value > 255 ? 255 : value);
    return {kDigits[v >> 4], kDigits[v & 15]};
}
std::string fontSizeTag(int size) {
    return "<FONT SIZE=" + std::to_string(size) + ">";
}

void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state is checked after both opening and writing, so either failure throws
    // FileError; an existing file is truncated first.
    if (!out) throw FileError("Cannot create file \"" + file.string() + "\"");
}

}  // namespace

// The scanner and everything it keeps while converting one text.
struct RtfConverter::Conversion {
    // The alignment last set by \qc or \qr; None means no aligned paragraph is open.
    enum class Alignment { None, Right, Centre };

    // NestedTags: the formatting tags that are open, and the blocks.
    enum class Tag : std::uint8_t { Bold, Italic, Underline, Strike, Face, Size, Colour, Sub, Super };
    enum class Block : std::uint8_t { Paragraph, List, NumberedList, Item, Heading };
    // `open` is the exact opening tag as written, kept so that the tag can be written again after
    // an outer tag or a block boundary closed it.
    struct OpenTag {
        Tag tag;
        std::string open;
        std::string value;  // a face's family list
    };

    // `nested` is off under TextOnly even when NestedTags is set, since plain text carries no
    // tags.
    Conversion(RtfConverter& converter, std::string_view rtf)
        : owner(converter),
          settings(converter.m_settings),
          events(converter.m_events),
          options(converter.m_settings.options),
          text(rtf),
          nested(options.has(RtfOption::NestedTags) && !options.has(RtfOption::TextOnly)),
          webFonts(options.has(RtfOption::WebFonts)) {}

    std::string run();

    // Scanner
    void scanHeader();
    void scanBody();
    void advance();
    void controlChar(char c, bool body);
    void hexEscape(bool body);
    void dispatch(bool body);
    void textChar(char c);
    bool reportProgress();

    // Words
    void processHeaderToken(std::string_view word);
    void dispatchBodyWord(std::string_view word);
    bool processToken(std::string_view word);
    bool processTextOnlyToken(std::string_view word);
    bool processNestedToken(std::string_view word);
    void writeUnicode(int value);
    void writeCodePoint(long long codePoint);
    void releaseSurrogate();
    void openList();
    void closeGroup();

    // Output. Text and the table's pieces go through emit(), which first
    // settles a surrogate waiting for its pair and opens again the tags that
    // a block boundary closed; writeTag() writes as it is.
    void writeTag(std::string_view piece) {
        pending.append(piece);
        if (!pendingHasBreak && std::memchr(piece.data(), '\r', piece.size()) != nullptr)
            pendingHasBreak = true;
    }
    void prepareText() {
        if (heldSurrogate != 0) releaseSurrogate();
        if (reopenDue) reopenTags();
    }
    void emit(std::string_view piece) {
        prepareText();
        writeTag(piece);
    }
    void emit(char c) {
        prepareText();
        pending.push_back(c);
    }

    // NestedTags
    bool hasTag(Tag tag) const;
    template <typename Ends>
    void endTags(Ends ends);
    void endTag(Tag tag) {
        endTags([tag](const OpenTag& t) { return t.tag == tag; });
    }
    void startTag(Tag tag, std::string open, std::string value = {});
    void closeTags();
    void reopenTags();
    bool hasBlock(Block block) const;
    void openBlock(Block block, std::string_view tag);
    bool closeBlock(Block block);
    void openNestedList(bool numbered = false);
    bool inNestedList() const { return hasBlock(Block::List) || hasBlock(Block::NumberedList); }
    void startSize(int size);
    std::string faceInEffect() const;
    void closeEverything();
    void flushPending();
    std::string finish();
    std::string head() const;

    void appendFont(char c);
    void cleanFontNames();
    int colourOffset() const;
    std::string rawFontName(int number) const;
    FontKind fontKindOf(int number);

    RtfConverter& owner;
    const RtfConverterSettings& settings;
    RtfConverterEvents& events;
    const RtfOptions options;
    const std::string_view text;
    const bool nested;
    const bool webFonts;

    // The scan position, and whether the character there belongs to a control word rather than to
    // text; `word` collects the control word read so far.
    std::size_t i = 0;
    bool controlWord = true;
    std::string word;

    // Font names by number, starting with an empty entry so that font 0 has a slot; fontsDirty
    // marks names not yet cleaned.
    std::vector<std::string> fonts{std::string()};
    bool fontsDirty = false;
    std::vector<FontKind> fontKinds;  // by the font table's family words
    // Kinds worked out by fontKindOf, cached per font number once the header has ended.
    std::vector<std::optional<FontKind>> resolvedKinds;
    // Colour entries as hex digits; every \blue opens the next entry, so after the last colour the
    // table ends with an empty one.
    std::vector<std::string> colours{std::string()};
    // Set at \colortbl until the first colour word or ';'. A ';' that comes first means the
    // table's entry 0 is empty, which AutoDetect reads as an offset of -1.
    bool awaitingFirstColour = false;
    bool emptyFirstColour = false;

    bool bold = false, italic = false, underline = false, strike = false;
    bool subscript = false, superscript = false, inList = false;
    Alignment alignment = Alignment::None;
    bool inFontTable = true, headerEnded = false, fixedPitch = false;
    bool skipSymbolFont = false, inPicture = false, embedded = false;

    int fontNumber = 0;
    int colourIndex = 0;
    // HTML sizes 1 to 7. currentSize is the size asked for last and lastSize the one last written,
    // so that Optimize can skip repeating a size.
    int defaultSize = 2;
    int currentSize = 2;
    int lastSize = 2;
    // Tags opened and not yet closed, counted per kind when NestedTags is off; finish writes that
    // many end tags.
    int countU = 0, countB = 0, countI = 0, countStrike = 0, countP = 0, countUl = 0, countFont = 0;

    int unicodeSkip = 1;     // \ucN: fallback characters after each \uN
    int fallbackToSkip = 0;  // of the last \uN, still to come
    long long heldSurrogate = 0;  // a high surrogate waiting for its low one

    std::vector<OpenTag> tags;  // outermost first
    // Open blocks, innermost last.
    std::vector<Block> blocks;
    bool reopenDue = false;  // tags closed at a block boundary, opened at the next text

    RtfPicture picture;
    int metafiles = 0;

    std::string result;
    std::size_t prefixLength = 0;  // the default-font wrapper at the front of result
    // The output since the last flush; pendingHasBreak records that it holds a CR, which makes
    // scanBody move it into result.
    std::string pending;
    bool pendingHasBreak = false;

    // The next tenth of the text to report progress for; `stopped` records that the progress event
    // asked to stop.
    int nextTenth = 1;
    bool stopped = false;
};

std::string RtfConverter::Conversion::run() {
    // Anything not starting with {\rtf1 is refused before any output is made.
    if (!startsWith(text, "{\\rtf1")) throw RtfConverterError(kRtfHeaderMissing);
    result.reserve(text.size() + text.size() / 2 + 256);
    // With UseDefaultFont all output sits in one FONT wrapper whose end tag finish adds;
    // prefixLength lets ReplaceStrings leave the wrapper alone.
    if (options.has(RtfOption::UseDefaultFont)) {
        defaultSize = owner.getHtmlFontSize(settings.defaultFontSize);
        result += "<FONT FACE=\"" + settings.defaultFontName +
                  "\" SIZE=" + std::to_string(defaultSize) + ">";
        prefixLength = result.size();
    }
    // Until an \fs word, text counts as being in the default size, so Optimize writes no tag for a
    // size equal to it.
    currentSize = lastSize = defaultSize;
    scanHeader();
    scanBody();
    return finish();
}

// Moves one position on. A backslash or brace switches the control-word
// state on; one that follows a backslash is an escaped character.
void RtfConverter::Conversion::advance() {
    ++i;
    if (i >= text.size() || !isSpecial(text[i])) return;
    controlWord = true;
    if (text[i - 1] != '\\') return;
    if (headerEnded && fallbackToSkip > 0) {
        --fallbackToSkip;
    } else {
        emit(text[i]);
    }
    // The position moves past the escaped character. Example: in "\{\b" the '{' is written, and
    // the following backslash starts the word "b".
    controlWord = false;
    ++i;
    if (i < text.size() && isSpecial(text[i])) controlWord = true;
}

void RtfConverter::Conversion::scanHeader() {
    // The loop ends at the first \pard or \plain, which set headerEnded.
    while (i < text.size() && !headerEnded) {
        const char c = text[i];
        if (controlWord) {
            controlChar(c, false);
        } else if (inFontTable) {
            // Outside control words, while the font table is open, each character joins the
            // current font's name, semicolon included; cleanFontNames cuts it later.
            appendFont(c);
        }
        // Tells whether the colour table begins with an empty entry.
        if (awaitingFirstColour && c == ';') {
            // "{\colortbl;\red0..." has an empty first entry; in "{\colortbl\red0..." the red word
            // clears awaitingFirstColour before any ';'.
            emptyFirstColour = true;
            awaitingFirstColour = false;
        }
        advance();
    }
    // The body scan starts in the control-word state, whatever the header's last character left.
    controlWord = true;
}

void RtfConverter::Conversion::scanBody() {
    // The last two characters (the CR LF convertRichEdit adds) are not read.
    const std::size_t limit = text.size() >= 2 ? text.size() - 2 : 0;
    const bool textOnly = options.has(RtfOption::TextOnly);
    const bool embeddedHtml = options.has(RtfOption::EmbeddedHtml);
    while (i < limit) {
        const char c = text[i];
        if (controlWord) {
            controlChar(c, true);
        } else if (!textOnly && !inPicture && fallbackToSkip == 0 && !embeddedHtml &&
                   (fixedPitch ? kPlainText.fixed
                               : kPlainText.proportional)[static_cast<unsigned char>(c)]) {
            // A run of ordinary text goes to the pending text at once.
            const bool* plain = fixedPitch ? kPlainText.fixed : kPlainText.proportional;
            std::size_t end = i + 1;
            while (end < limit && plain[static_cast<unsigned char>(text[end])])
                ++end;
            // The fast run bypasses emit(), so a held surrogate and tags owed after a block
            // boundary are settled here, before its text.
            if (heldSurrogate != 0 || reopenDue) prepareText();
            pending.append(text.data() + i, end - i);
            // end - 1, because advance() then moves one on and also deals with a backslash or
            // brace at `end`.
            i = end - 1;
        } else {
            textChar(c);
        }
        // Under TextOnly every step flushes; otherwise pending moves into result only once it
        // holds a CR.
        if (textOnly || pendingHasBreak) flushPending();
        // A false answer from the progress event stops the scan, and finish still runs on what was
        // read.
        if (events.progress && !reportProgress()) break;
        advance();
    }
}

bool RtfConverter::Conversion::reportProgress() {
    const std::size_t done = i + 1;
    // Example: with 1000 characters and i at 249, done is 250, so 2500 reaches 1000 and 2000: 10
    // and 20 are reported, and 30 waits for done 300.
    while (nextTenth <= 9 && done * 10 >= static_cast<std::size_t>(nextTenth) * text.size()) {
        if (!events.progress(owner, nextTenth * 10)) {
            stopped = true;
            return false;
        }
        ++nextTenth;
    }
    return true;
}

void RtfConverter::Conversion::controlChar(char c, bool body) {
    // \' opens a hex escape of two digits.
    if (c == '\'') {
        hexEscape(body);
        return;
    }
    if (isWordChar(c)) {
        word.push_back(c);
        return;
    }
    if (c == '~') {
        // Written at its own place rather than at the next dispatch.
        word.push_back(c);
        controlWord = false;
        dispatch(body);
        return;
    }
    // Any other character ends the word being built, and that word is handled before the character
    // is looked at.
    if (!word.empty()) dispatch(body);
    // A space or CR only delimits the word; it is consumed and the scan goes back to text.
    if (c == ' ' || c == '\r') controlWord = false;
    if (c == '}') {
        // A closing brace ends a group; in the body that can end a picture.
        if (body) closeGroup();
        controlWord = false;
    }
    if (!body) return;
    // The character that ended a \uN word may be its fallback character;
    // it is text, so what follows it is text too.
    if (c == '{' || c == '}') {
        fallbackToSkip = 0;
    } else if (fallbackToSkip > 0 && c != ' ' && c != '\r' && c != '\n' && c != '\\') {
        --fallbackToSkip;
        controlWord = false;
    }
}

void RtfConverter::Conversion::hexEscape(bool body) {
    // The two characters after the quote; fewer than two, or one that is not hex, throws
    // ConversionError.
    const std::string_view digits = text.substr(i + 1, 2);
    const int high = digits.size() == 2 ? hexValue(digits[0]) : -1;
    const int low = digits.size() == 2 ? hexValue(digits[1]) : -1;
    if (high < 0 || low < 0)
        throw ConversionError("'$" + std::string(digits) + "' is not a valid integer value");
    // i lands on the second digit, and advance() moves past it.
    i += 2;
    controlWord = false;
    if (body) {
        // The quote and both digits go on as one three-character word, such as "'e9", which
        // processToken and processTextOnlyToken decode.
        dispatchBodyWord(text.substr(i - 2, 3));
    } else if (inFontTable) {
        // In the header a hex escape is one byte of the current font's name.
        appendFont(static_cast<char>(high * 16 + low));
    }
}

void RtfConverter::Conversion::dispatch(bool body) {
    if (body) {
        dispatchBodyWord(word);
    } else {
        processHeaderToken(word);
    }
    word.clear();
}

void RtfConverter::Conversion::textChar(char c) {
    // Line ends in the source are no text; \par and \line make the output's line breaks.
    if (c == '\r' || c == '\n') return;
    if (fallbackToSkip > 0) {
        --fallbackToSkip;
        return;
    }
    // Inside \pict, lowercase hex digits are the picture's data, and closeGroup writes the picture
    // at the group's end.
    if (inPicture && isLowerHexDigit(c)) {
        picture.hexData.push_back(c);
        return;
    }
    if (options.has(RtfOption::EmbeddedHtml)) {
        if (c == '<') {
            // The marker is matched without regard to case and alternates with each match:
            // "<html>" opens a passage, "</html>" ends it, and neither marker is written.
            constexpr std::string_view kOpen = "<html>", kClose = "</html>";
            const std::string_view marker = embedded ? kClose : kOpen;
            if (findNoCase(text.substr(i, marker.size()), marker) == 0) {
                embedded = !embedded;
                // i moves to the marker's last character, and advance() moves past it.
                i += marker.size() - 1;
                return;
            }
        }
        // Inside the passage characters go out unescaped, so its markup stays markup.
        if (embedded) {
            emit(c);
            return;
        }
    }
    // Plain text keeps markup characters as they are.
    const bool escape = !options.has(RtfOption::TextOnly);
    switch (c) {
        case ' ':
            // With web fonts only a space after a space (or at a line's
            // start) is kept from collapsing, so that the line can wrap.
            if (fixedPitch && (!webFonts || pending.empty() || pending.back() == ' ')) {
                emit("&nbsp;");
            } else {
                emit(' ');
            }
            break;
        case '&':
            if (escape)
                emit("&amp;");
            else
                emit(c);
            break;
        case '<':
            if (escape)
                emit("&lt;");
            else
                emit(c);
            break;
        case '>':
            if (escape)
                emit("&gt;");
            else
                emit(c);
            break;
        default:
            emit(c);
    }
}

void RtfConverter::Conversion::appendFont(char c) {
    // A negative font number takes no name.
    if (fontNumber < 0) return;
    const auto number = static_cast<std::size_t>(fontNumber);
    // Names grow in order: the next number starts an entry, a known one is appended to, and a
    // number past the next is ignored. Example: with entries 0 and 1, the text under \f3 is
    // dropped.
    if (number == fonts.size()) {
        fonts.emplace_back(1, c);
    } else if (number < fonts.size()) {
        fonts[number].push_back(c);
    } else {
        return;
    }
    fontsDirty = true;
}

// Cleaning is idempotent and no font text arrives after the first cleaning
// that matters, so entries are cleaned once, not at every \colortbl.
void RtfConverter::Conversion::cleanFontNames() {
    if (!fontsDirty) return;
    fontsDirty = false;
    const bool compatible = options.has(RtfOption::MoreCompatible);
    for (std::string& name : fonts) {
        const std::size_t semicolon = name.find(';');
        if (semicolon != std::string::npos) name.resize(semicolon);
        // Example: a 40-byte name keeps its first 31 bytes.
        if (name.size() > kMaxFontNameLength) name.resize(kMaxFontNameLength);
        if (!compatible) continue;
        // MoreCompatible maps names to common families: "Courier New" becomes "Courier", "Times
        // New Roman" becomes "Times", and only an exact "Arial" gains Helvetica.
        if (name == "Arial") {
            name = "Arial,Helvetica";
        } else if (startsWith(name, "Courier")) {
            name = "Courier";
        } else if (startsWith(name, "Times")) {
            name = "Times";
        }
    }
}

void RtfConverter::Conversion::processHeaderToken(std::string_view w) {
    // \colortbl closes the font table; the names are final from here on, and the colour words that
    // follow fill `colours`.
    if (w == "colortbl") {
        inFontTable = false;
        cleanFontNames();
        awaitingFirstColour = true;
    } else if (w == "pard") {
        cleanFontNames();
        headerEnded = true;
        // Faces are written in the body even without a colour table.
        if (webFonts) inFontTable = false;
    } else if (w == "plain") {
        headerEnded = true;
        if (webFonts) {
            cleanFontNames();
            inFontTable = false;
        }
    } else if (w.size() >= 2 && w[0] == 'f' && isDigit(w[1])) {
        // A font number that does not parse counts as font 0.
        fontNumber = parseWordNumber(w.substr(1)).value_or(0);
    } else if (startsWith(w, "red")) {
        // Red starts an entry, replacing what it held. Example: \red255\green128\blue0 gives
        // "FF8000".
        colours.back() = hexByte(parseWordNumber(w.substr(3)).value_or(0));
        awaitingFirstColour = false;
    } else if (startsWith(w, "green") || startsWith(w, "blue")) {
        const bool blue = w[0] == 'b';
        // An entry holds at most its three components: repeated words would
        // otherwise grow it without bound, and every \cf writes it out.
        if (colours.back().size() < kMaxColourDigits)
            colours.back() += hexByte(parseWordNumber(w.substr(blue ? 4 : 5)).value_or(0));
        if (blue) colours.emplace_back();
        awaitingFirstColour = false;
    } else if (const FontKind kind = fontKindOfFamilyWord(w);
               kind != FontKind::Unknown && inFontTable && fontNumber >= 0 &&
               static_cast<std::size_t>(fontNumber) <= fonts.size()) {
        // Allowing a number equal to fonts.size() covers a family word read before any character
        // of that font's name.
        const auto number = static_cast<std::size_t>(fontNumber);
        if (fontKinds.size() <= number) fontKinds.resize(number + 1, FontKind::Unknown);
        fontKinds[number] = kind;
    }
}

void RtfConverter::Conversion::dispatchBodyWord(std::string_view w) {
    if (w[0] == '\'') {
        if (fallbackToSkip > 0) {  // the fallback of a \uN
            --fallbackToSkip;
            return;
        }
    } else {
        // Any control word other than a hex escape ends the fallback still owed.
        fallbackToSkip = 0;
    }
    // A high surrogate pairs only with the \uN that follows it.
    if (heldSurrogate != 0) {
        const bool low = hasParameter(w, "u") && [&] {
            const auto value = parseWordNumber(w.substr(1));
            const long long unit = value ? (*value < 0 ? *value + 65536LL : *value) : 0;
            return unit >= 0xDC00 && unit <= 0xDFFF;
        }();
        if (!low) releaseSurrogate();
    }
    // An event may take the word over. Its code is written in place of the word, and for \par a CR
    // LF is added so the line still ends and gets flushed.
    if (events.beforeProcessToken) {
        std::string code;
        bool handled = false;
        events.beforeProcessToken(owner, w, code, handled);
        if (handled) {
            if (w == "par") code += kCrLf;
            emit(code);
            return;
        }
    }
    if (hasParameter(w, "uc"))
        unicodeSkip = std::clamp(parseWordNumber(w.substr(2)).value_or(1), 0, 8);
    const bool handled =
        options.has(RtfOption::TextOnly) ? processTextOnlyToken(w) : processToken(w);
    // A word no processor took goes to afterProcessToken, whose code is written in its place.
    if (!handled && events.afterProcessToken) {
        std::string code;
        events.afterProcessToken(owner, w, code);
        emit(code);
    }
}

void RtfConverter::Conversion::openList() {
    // Non-nested list; countUl lets \pard close it and lets finish add the end tags still owed.
    emit("\r\n<UL>\r\n");
    inList = true;
    ++countUl;
}

// ---------------------------------------------------------------------------
// NestedTags. Each kind of formatting has at most one open tag; `tags` holds
// them outermost first. Blocks (aligned paragraphs, lists, items) never sit
// inside a formatting tag: the tags are closed before a block tag and opened
// again at the next text, so every end tag closes the innermost open element.

namespace {

std::string_view tagEnd(RtfConverter::Conversion::Tag tag) {
    using Tag = RtfConverter::Conversion::Tag;
    // Face, size and colour all open a FONT tag, so they share its end tag.
    switch (tag) {
        case Tag::Bold:
            return "</B>";
        case Tag::Italic:
            return "</I>";
        case Tag::Underline:
            return "</U>";
        case Tag::Strike:
            return "</S>";
        case Tag::Sub:
            return "</sub>";
        case Tag::Super:
            return "</sup>";
        case Tag::Face:
        case Tag::Size:
        case Tag::Colour:
            break;
    }
    return "</FONT>";
}

std::string_view blockEnd(RtfConverter::Conversion::Block block) {
    using Block = RtfConverter::Conversion::Block;
    // Paragraph blocks are the aligned paragraphs opened by \qc and \qr.
    switch (block) {
        case Block::List:
            return "</UL>";
        case Block::NumberedList:
            return "</OL>";
        case Block::Item:
            return "</LI>";
        case Block::Heading:
            return "</H1>";
        case Block::Paragraph:
            break;
    }
    return "</P>";
}

}  // namespace

bool RtfConverter::Conversion::hasTag(Tag tag) const {
    return std::any_of(tags.begin(), tags.end(), [tag](const OpenTag& t) { return t.tag == tag; });
}

// Closes the tags that `ends` picks, and those inside them, then opens the
// inner ones again.
template <typename Ends>
void RtfConverter::Conversion::endTags(Ends ends) {
    const auto first = std::find_if(tags.begin(), tags.end(), ends);
    if (first == tags.end()) return;
    const auto from = static_cast<std::size_t>(first - tags.begin());
    // While reopenDue is set these tags are already closed in the output, so only the list
    // changes.
    if (!reopenDue)
        for (std::size_t k = tags.size(); k-- > from;)
            writeTag(tagEnd(tags[k].tag));
    // Only the picked tags leave the list; the inner ones stay and are written again below.
    tags.erase(std::remove_if(tags.begin() + static_cast<std::ptrdiff_t>(from), tags.end(), ends),
               tags.end());
    if (!reopenDue)
        for (std::size_t k = from; k < tags.size(); ++k)
            writeTag(tags[k].open);
}

// A new tag replaces the open one of its kind.
void RtfConverter::Conversion::startTag(Tag tag, std::string open, std::string value) {
    // Example: a new colour ends the colour tag that is open, and reopens the tags inside it,
    // before it opens.
    endTag(tag);
    tags.push_back({tag, std::move(open), std::move(value)});
    // After a block boundary the new tag is only recorded; reopenTags writes it with the others at
    // the next text.
    if (!reopenDue) writeTag(tags.back().open);
}

void RtfConverter::Conversion::closeTags() {
    // End tags are written innermost first, and only once per boundary: a second closeTags before
    // any text writes nothing.
    if (!reopenDue)
        for (auto t = tags.rbegin(); t != tags.rend(); ++t)
            writeTag(tagEnd(t->tag));
    reopenDue = true;
}

void RtfConverter::Conversion::reopenTags() {
    // Opening tags are written outermost first, the reverse of closeTags, so the nesting comes
    // back as it was.
    reopenDue = false;
    for (const OpenTag& t : tags)
        writeTag(t.open);
}

bool RtfConverter::Conversion::hasBlock(Block block) const {
    return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}

void RtfConverter::Conversion::openBlock(Block block, std::string_view tag) {
    // Formatting closes first, so no block tag ever sits inside a formatting tag.
    closeTags();
    writeTag(tag);
    blocks.push_back(block);
}

// Closes the innermost block of that kind and the blocks inside it.
bool RtfConverter::Conversion::closeBlock(Block block) {
    const auto at = std::find(blocks.rbegin(), blocks.rend(), block);
    // false when no block of that kind is open, which lets callers fall back to other handling.
    if (at == blocks.rend()) return false;
    closeTags();
    // keep is the index of the found block; it and every block after it close, innermost first.
    // Example: with List then Item open, closing List writes </LI></UL>.
    const auto keep = static_cast<std::size_t>(blocks.rend() - at) - 1;
    while (blocks.size() > keep) {
        writeTag(blockEnd(blocks.back()));
        blocks.pop_back();
    }
    return true;
}

void RtfConverter::Conversion::openNestedList(bool numbered) {
    // A list cannot stand inside a paragraph.
    closeBlock(Block::Paragraph);
    if (numbered) {
        openBlock(Block::NumberedList, "\r\n<OL>\r\n");
    } else {
        openBlock(Block::List, "\r\n<UL>\r\n");
    }
    // inList makes \par close items and makes \pard close the list.
    inList = true;
}

void RtfConverter::Conversion::startSize(int size) {
    // The wrapper's own size needs no tag.
    if (options.has(RtfOption::UseDefaultFont) && size == defaultSize) {
        endTag(Tag::Size);
    } else {
        startTag(Tag::Size, fontSizeTag(size));
    }
}

// The family list of the open face tag, else the wrapper's face under UseDefaultFont; \fN compares
// against it so that the face already in effect gets no tag.
std::string RtfConverter::Conversion::faceInEffect() const {
    for (const OpenTag& t : tags)
        if (t.tag == Tag::Face) return t.value;
    return options.has(RtfOption::UseDefaultFont) ? settings.defaultFontName : std::string();
}

// At the end of the text every tag and block closes, and nothing is opened again.
void RtfConverter::Conversion::closeEverything() {
    closeTags();
    tags.clear();
    reopenDue = false;
    while (!blocks.empty()) {
        writeTag(blockEnd(blocks.back()));
        blocks.pop_back();
    }
}

// The words whose tags NestedTags keeps in order; false for the others.
bool RtfConverter::Conversion::processNestedToken(std::string_view w) {
    // on and off words for one style; offToo is a second off word, such as ulnone. isOn points at
    // the flag that the style keeps up to date.
    struct Style {
        std::string_view on;
        std::string_view off;
        std::string_view offToo;
        Tag tag;
        std::string_view open;
        bool Conversion::*isOn;
    };
    static constexpr Style kStyles[] = {
        {"b", "b0", "", Tag::Bold, "<B>", &Conversion::bold},
        {"i", "i0", "", Tag::Italic, "<I>", &Conversion::italic},
        {"ul", "ul0", "ulnone", Tag::Underline, "<U>", &Conversion::underline},
        // HTML 5 keeps S, not STRIKE, and Qt's rich text reads only S.
        {"strike", "strike0", "", Tag::Strike, "<S>", &Conversion::strike},
        {"sub", "", "", Tag::Sub, "<sub>", &Conversion::subscript},
        {"super", "", "", Tag::Super, "<sup>", &Conversion::superscript},
    };
    for (const Style& style : kStyles) {
        if (w == style.on) {
            // An on word for a style that is already open sets its flag but opens no second tag.
            // \sub and \super have no off word in the table, so only \nosupersub and \plain end
            // them.
            if (!hasTag(style.tag)) startTag(style.tag, std::string(style.open));
            this->*style.isOn = true;
            return true;
        }
        if (w == style.off || (!style.offToo.empty() && w == style.offToo)) {
            endTag(style.tag);
            this->*style.isOn = false;
            return true;
        }
    }
    if (w == "nosupersub") {
        // With neither open the word is left unhandled, and so it reaches afterProcessToken.
        if (!subscript && !superscript) return false;
        // Subscript is ended first when both flags are set, and only its flag is cleared.
        endTag(subscript ? Tag::Sub : Tag::Super);
        (subscript ? subscript : superscript) = false;
        return true;
    }
    if (w == "plain") {
        // Everything but the face and the size ends here, the colour too.
        endTags([](const OpenTag& t) { return t.tag != Tag::Face && t.tag != Tag::Size; });
        bold = italic = underline = strike = subscript = superscript = false;
        colourIndex = 0;
        // The size goes back to the wrapper's size under UseDefaultFont, else to the HTML size for
        // 10 points.
        if (options.has(RtfOption::ProcessFontSize) &&
            !(options.has(RtfOption::Optimize) && currentSize == lastSize)) {
            const int size =
                options.has(RtfOption::UseDefaultFont) ? defaultSize : owner.getHtmlFontSize(10);
            currentSize = lastSize = size;
            startSize(size);
        }
        return true;
    }
    if (options.has(RtfOption::ProcessFontSize) && hasParameter(w, "fs")) {
        const auto halfPoints = parseWordNumber(w.substr(2));
        // Half-points to points, then to an HTML size: \fs24 is 12 points, which is size 3; a
        // parameter that does not parse counts as 10 points.
        const int size = owner.getHtmlFontSize(halfPoints ? *halfPoints / 2 : 10);
        currentSize = size;
        // Optimize skips a size equal to the one last written, while currentSize still records the
        // size asked for.
        if (!(options.has(RtfOption::Optimize) && size == lastSize)) {
            lastSize = size;
            startSize(size);
        }
        return true;
    }
    if (options.has(RtfOption::UseColors) && hasParameter(w, "cf")) {
        // Example: for "{\colortbl;\red255\green0\blue0;}" colours holds "FF0000" and an empty
        // entry, and AutoDetect's offset is -1. \cf1 then gives index 0, red, and \cf0 gives -1,
        // the automatic colour.
        const long long index =
            static_cast<long long>(parseWordNumber(w.substr(2)).value_or(0)) + colourOffset();
        // Below the table's first colour, or an empty entry: the automatic
        // colour, which is no colour tag at all.
        if (index < 0 || (static_cast<std::size_t>(index) < colours.size() &&
                          colours[static_cast<std::size_t>(index)].empty())) {
            endTag(Tag::Colour);
            colourIndex = 0;
        } else {
            const bool beyond = static_cast<std::size_t>(index) >= colours.size();
            colourIndex = beyond ? static_cast<int>(colours.size()) : static_cast<int>(index);
            startTag(Tag::Colour, beyond ? std::string("<FONT COLOR=#FFFFFFFF>")
                                         : "<FONT COLOR=\"#" + colours[colourIndex] + "\">");
        }
        return true;
    }
    if (w == "qc" || w == "qr") {
        // A new alignment ends the aligned paragraph before it, so aligned paragraphs never nest.
        closeBlock(Block::Paragraph);
        openBlock(Block::Paragraph,
                  w == "qc" ? "\r\n<P ALIGN=CENTER>\r\n" : "\r\n<P ALIGN=RIGHT>\r\n");
        alignment = w == "qc" ? Alignment::Centre : Alignment::Right;
        return true;
    }
    if (w == "pnlvlblt" || w == "pnlvlbody") {
        // Only the first list word opens a list: pnlvlbody gives a numbered list, pnlvlblt a
        // bulleted one.
        if (!inNestedList()) openNestedList(w == "pnlvlbody");
        return true;
    }
    if (w == "outlinelevel0") {
        // The headline: a heading of its own, no paragraph around it.
        closeBlock(Block::Paragraph);
        alignment = Alignment::None;
        // A later \par ends the heading.
        if (!hasBlock(Block::Heading)) openBlock(Block::Heading, "\r\n<H1>");
        return true;
    }
    // A \par with a heading open closes the heading and is taken; with no heading it falls through
    // to the checks below.
    if (w == "par" && closeBlock(Block::Heading)) {
        writeTag(kCrLf);
        return true;
    }
    if (w == "pntext") {
        if (!inNestedList()) openNestedList();
        closeBlock(Block::Item);
        // Each \pntext starts an item and closes the one before it. skipSymbolFont lets the next
        // switch to a font named Symbol, which carries the list mark, go unwritten.
        openBlock(Block::Item, "<LI>");
        skipSymbolFont = true;
        return true;
    }
    if (w == "par" && inList) {
        // With no item open, a \par inside a list is a line break.
        if (closeBlock(Block::Item)) {
            writeTag(kCrLf);
        } else {
            emit("<BR>\r\n");
        }
        return true;
    }
    if (w == "pard") {
        // \pard goes back to font 0 and ends the heading, the list and the aligned paragraph, but
        // writes no face tag itself.
        fontNumber = 0;
        closeBlock(Block::Heading);
        if (inList) {
            // No white space after the list: Qt's rich text would take the
            // text that follows into the last item.
            closeBlock(Block::List);
            closeBlock(Block::NumberedList);
            inList = false;
        }
        if (alignment != Alignment::None) {
            closeBlock(Block::Paragraph);
            alignment = Alignment::None;
        }
        return true;
    }
    return false;
}

bool RtfConverter::Conversion::processToken(std::string_view w) {
    // With NestedTags the nested processor sees the word first; whatever it leaves is handled
    // below, where tags are written in place and counted.
    if (nested && processNestedToken(w)) return true;
    if (w == "par") {
        // In a list \par ends the item; otherwise UsePar chooses a paragraph tag over a line
        // break.
        emit(inList ? "</LI>\r\n" : options.has(RtfOption::UsePar) ? "<P>\r\n" : "<BR>\r\n");
    } else if (w == "line") {
        emit("<BR>\r\n");
    } else if (w == "ul") {
        emit("<U>");
        underline = true;
        ++countU;
    } else if (w == "ul0" || w == "ulnone") {
        emit("</U>");
        underline = false;
        --countU;
    } else if (w == "b") {
        emit("<B>");
        bold = true;
        ++countB;
    } else if (w == "b0") {
        emit("</B>");
        bold = false;
        --countB;
    } else if (w == "i") {
        emit("<I>");
        italic = true;
        ++countI;
    } else if (w == "i0") {
        emit("</I>");
        italic = false;
        --countI;
    } else if (w == "strike") {
        emit("<STRIKE>");
        strike = true;
        ++countStrike;
    } else if (w == "strike0") {
        emit("</STRIKE>");
        strike = false;
        --countStrike;
    } else if (w == "tab") {
        // tabWidth 0 keeps a real tab character; otherwise the tab becomes that many &nbsp;, so 4
        // gives four.
        if (settings.tabWidth == 0) emit('\t');
        for (int k = 0; k < settings.tabWidth; ++k)
            emit("&nbsp;");
    } else if (w == "ldblquote" || w == "rdblquote") {
        emit('"');
    } else if (w == "lquote" || w == "rquote") {
        emit('\'');
    } else if (w == "qr") {
        emit("\r\n<P ALIGN=RIGHT>\r\n");
        alignment = Alignment::Right;
        ++countP;
    } else if (w.size() == 3 && w[0] == '\'') {
        // The word's two digits make the byte: 'e9 gives 233, which charToHtml turns into markup
        // or writes as it is.
        const auto code = static_cast<unsigned char>(hexValue(w[1]) * 16 + hexValue(w[2]));
        emit(owner.charToHtml(code, inList));
    } else if (w == "qc") {
        emit("\r\n<P ALIGN=CENTER>\r\n");
        alignment = Alignment::Centre;
        ++countP;
    } else if (w == "pnlvlblt" && countUl == 0) {
        openList();
    } else if (w == "pntext") {
        if (countUl == 0) openList();
        emit("<LI>");
        skipSymbolFont = true;
    } else if (w == "page") {
        emit("<HR>\r\n");
    } else if (w == "pard") {
        fontNumber = 0;
        if (inList) {
            emit("</UL>\r\n\r\n");
            inList = false;
            --countUl;
        }
        if (alignment != Alignment::None) {
            emit("</P>");
            alignment = Alignment::None;
            --countP;
        }
    } else if (w == "plain") {
        // \plain ends each style that is open and the colour, then resets the size under
        // ProcessFontSize.
        if (strike) {
            emit("</STRIKE>");
            strike = false;
            --countStrike;
        }
        if (underline) {
            emit("</U>");
            underline = false;
            --countU;
        }
        if (italic) {
            emit("</I>");
            italic = false;
            --countI;
        }
        if (bold) {
            emit("</B>");
            bold = false;
            --countB;
        }
        if (colourIndex > 0) {
            emit("</FONT>");
            colourIndex = 0;
            --countFont;
        }
        if (options.has(RtfOption::ProcessFontSize) &&
            !(options.has(RtfOption::Optimize) && currentSize == lastSize)) {
            const int size =
                options.has(RtfOption::UseDefaultFont) ? defaultSize : owner.getHtmlFontSize(10);
            currentSize = lastSize = size;
            emit(fontSizeTag(size));
            ++countFont;
        }
    } else if (w == "~") {
        // \~ is the RTF non-breaking space.
        emit("&nbsp;");
    } else if (options.has(RtfOption::ProcessFontSize) && hasParameter(w, "fs")) {
        const auto halfPoints = parseWordNumber(w.substr(2));
        const int size = owner.getHtmlFontSize(halfPoints ? *halfPoints / 2 : 10);
        currentSize = size;
        if (!(options.has(RtfOption::Optimize) && size == lastSize)) {
            lastSize = size;
            emit(fontSizeTag(size));
            ++countFont;
        }
    } else if (options.has(RtfOption::ProcessFontFace) && hasParameter(w, "f")) {
        // A number past the font table falls back to font 0; a negative one stays, and getFontName
        // gives its default name for it.
        fontNumber = parseWordNumber(w.substr(1)).value_or(0);
        // While the font table is still open, the word only changes fontNumber.
        if (!inFontTable) {
            if (fontNumber >= 0 && static_cast<std::size_t>(fontNumber) >= fonts.size())
                fontNumber = 0;
            const std::string name = owner.getFontName(fontNumber);
            // A list mark's Symbol font is known by its own name, not its family.
            const bool symbol = (webFonts ? rawFontName(fontNumber) : name) == "Symbol";
            // Fixed pitch decides how spaces are written: by the font's kind with web fonts, else
            // by a name starting with "Courier".
            fixedPitch = webFonts ? fontKindOf(fontNumber) == FontKind::Monospace
                                  : startsWith(name, "Courier");
            // The switch to Symbol right after \pntext carries the list mark; that one switch is
            // dropped.
            if (symbol && skipSymbolFont) {
                skipSymbolFont = false;
            } else if (nested) {
                // The face already in effect needs no tag, and the wrapper's own face ends the
                // face tag instead of opening another.
                if (name == faceInEffect()) {
                } else if (options.has(RtfOption::UseDefaultFont) &&
                           name == settings.defaultFontName) {
                    endTag(Tag::Face);  // back to the wrapper's face
                } else {
                    startTag(Tag::Face, "<FONT FACE=\"" + name + "\">", name);
                }
            } else {
                emit("<FONT FACE=\"" + name + "\">");
                ++countFont;
            }
        }
    } else if (options.has(RtfOption::UseColors) && hasParameter(w, "cf")) {
        // Here an earlier colour is not ended; each \cf opens a further FONT tag, counted for
        // finish.
        const long long index =
            static_cast<long long>(parseWordNumber(w.substr(2)).value_or(0)) + colourOffset();
        colourIndex = index < 0 ? 0 : static_cast<int>(index);
        ++countFont;
        if (static_cast<std::size_t>(colourIndex) >= colours.size()) {
            emit("<FONT COLOR=#FFFFFFFF>");
        } else {
            emit("<FONT COLOR=\"#" + colours[colourIndex] + "\">");
        }
    } else if (w == "sub") {
        emit("<sub>");
        subscript = true;
    } else if (w == "super") {
        emit("<sup>");
        superscript = true;
    } else if (w == "nosupersub" && (subscript || superscript)) {
        if (subscript) {
            emit("</sub>");
            subscript = false;
        } else {
            emit("</sup>");
            superscript = false;
        }
    } else if (options.has(RtfOption::Pictures) &&
               (w == "pict" || w == "wbitmap0" || startsWith(w, "wmetafile") ||
                startsWith(w, "picw") || startsWith(w, "pich"))) {
        // \pict starts a picture: textChar gathers its hex data until closeGroup writes it.
        if (w == "pict") {
            inPicture = true;
            picture = RtfPicture{};
        } else if (w == "wbitmap0") {
            picture.kind = RtfPicture::Kind::Bitmap;
        } else if (w[0] == 'w') {
            // Any other word starting with w in this branch is a \wmetafile word.
            picture.kind = RtfPicture::Kind::Metafile;
        } else if (startsWith(w, "picwgoal") || startsWith(w, "pichgoal")) {
            // Goal sizes are in twips, 15 to a pixel here, so 1440 twips give 96 pixels; \picw and
            // \pich without the goal change nothing.
            const int twips = parseWordNumber(w.substr(8)).value_or(0);
            const int pixels = static_cast<int>(std::lround(twips / 15.0));
            (w[3] == 'w' ? picture.width : picture.height) = pixels;
        }
    } else if (hasParameter(w, "u")) {
        const auto value = parseWordNumber(w.substr(1));
        if (!value) return false;
        writeUnicode(*value);
    } else {
        // Unknown words go back to dispatchBodyWord, which passes them to afterProcessToken.
        return false;
    }
    return true;
}

// Plain text: line and tab breaks, list marks and the characters themselves.
bool RtfConverter::Conversion::processTextOnlyToken(std::string_view w) {
    if (w == "par" || w == "line") {
        emit(kCrLf);
    } else if (w == "tab") {
        // A tab becomes one space in plain text.
        emit(' ');
    } else if (w == "pntext") {
        emit("* ");
        inList = true;  // so that the bullet character after it is dropped
    } else if (w.size() == 3 && w[0] == '\'') {
        const auto code = static_cast<unsigned char>(hexValue(w[1]) * 16 + hexValue(w[2]));
        // Other bytes are written as they are, with no entity.
        if (!(code == 183 && inList)) emit(static_cast<char>(code));
    } else if (hasParameter(w, "u") && parseWordNumber(w.substr(1))) {
        writeUnicode(*parseWordNumber(w.substr(1)));
    } else {
        // \pard ends the list, yet the word still counts as unhandled, so afterProcessToken sees
        // it.
        if (w == "pard") inList = false;
        return false;
    }
    return true;
}

// \uN: a character outside the code page, followed by its fallback. A
// character beyond the BMP comes as two \uN, its UTF-16 surrogates; they
// make one character.
void RtfConverter::Conversion::writeUnicode(int value) {
    const long long unit = value < 0 ? value + 65536LL : value;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (heldSurrogate != 0) releaseSurrogate();
        // A high surrogate waits for the next word; a second high one first releases the first as
        // U+FFFD.
        heldSurrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (heldSurrogate != 0) {
            const long long high = heldSurrogate;
            heldSurrogate = 0;
            // Example: 0xD800 followed by 0xDC00 gives 0x10000.
            writeCodePoint(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
        } else {
            // A low surrogate with nothing held stands for no character.
            writeCodePoint(0xFFFD);
        }
    } else {
        writeCodePoint(unit);
    }
    fallbackToSkip = unicodeSkip;
}

void RtfConverter::Conversion::writeCodePoint(long long codePoint) {
    if (options.has(RtfOption::TextOnly)) {
        // Code points past 0x10FFFF, and those with no Windows-1252 byte, are written as '?'.
        const int byte = codePoint <= 0x10FFFF
                             ? util::codePointToWindows1252(static_cast<char32_t>(codePoint))
                             : -1;
        emit(byte < 0 ? '?' : static_cast<char>(byte));
    } else {
        // Example: 8364 becomes "&#8364;".
        emit("&#" + std::to_string(codePoint) + ";");
    }
}

// A surrogate without its pair is no character: the replacement character
// stands for it.
void RtfConverter::Conversion::releaseSurrogate() {
    heldSurrogate = 0;
    writeCodePoint(0xFFFD);
}

void RtfConverter::Conversion::closeGroup() {
    // Only the end of a picture group does anything here; other groups leave the formatting as it
    // was.
    if (!inPicture) return;
    inPicture = false;
    // The pictureData event, when set, makes the tag in place of writePicture, which may write a
    // file.
    const std::string tag =
        events.pictureData ? events.pictureData(owner, picture) : owner.writePicture(picture);
    emit(tag);
    emit(kCrLf);
}

int RtfConverter::Conversion::colourOffset() const {
    // Windows counts from entry 0 and Windows2000 from -1; AutoDetect chooses by whether the
    // colour table began with an empty entry.
    switch (settings.osDetect) {
        case OsDetect::Windows:
            return 0;
        case OsDetect::Windows2000:
            return -1;
        case OsDetect::AutoDetect:
            break;
    }
    return emptyFirstColour ? -1 : 0;
}

// The table's own name, before getFontName maps it; empty for a number outside the table.
std::string RtfConverter::Conversion::rawFontName(int number) const {
    if (number < 0 || static_cast<std::size_t>(number) >= fonts.size()) return {};
    return fonts[static_cast<std::size_t>(number)];
}

// The font table's family word, else the fontKind event, else the name.
FontKind RtfConverter::Conversion::fontKindOf(int number) {
    if (number < 0 || static_cast<std::size_t>(number) >= fonts.size()) return FontKind::Unknown;
    const auto n = static_cast<std::size_t>(number);
    // Names are final once the header has ended; until then nothing is kept.
    if (headerEnded && n < resolvedKinds.size() && resolvedKinds[n]) return *resolvedKinds[n];
    FontKind kind = n < fontKinds.size() ? fontKinds[n] : FontKind::Unknown;
    if (kind == FontKind::Unknown && events.fontKind) kind = events.fontKind(fonts[n]);
    if (kind == FontKind::Unknown) kind = fontKindOfName(fonts[n]);
    if (headerEnded) {
        if (resolvedKinds.size() < fonts.size()) resolvedKinds.resize(fonts.size());
        resolvedKinds[n] = kind;
    }
    return kind;
}

void RtfConverter::Conversion::flushPending() {
    // Every typed tag begins with "&lt;"; most lines hold none.
    if (options.has(RtfOption::Hyperlinks) && pendingHasBreak &&
        findNoCase(pending, "&lt;") != std::string::npos) {
        result += restoreTypedTags(pending);
    } else {
        result += pending;
    }
    pending.clear();
    pendingHasBreak = false;
}

std::string RtfConverter::Conversion::head() const {
    std::string h = "<HTML>\r\n<HEAD>\r\n";
    // The title is escaped with textToHtml, while head tags and meta values go in as they are.
    if (options.has(RtfOption::UseTitle))
        h += "<TITLE>" + owner.textToHtml(settings.title) + "</TITLE>\r\n";
    for (const std::string& line : settings.headTags)
        h += line + "\r\n";
    const auto meta = [&h](std::string_view name, const std::string& value) {
        if (!value.empty())
            h += "<meta name=\"" + std::string(name) + "\" content=\"" + value + "\">\r\n";
    };
    meta("author", settings.metaAuthor);
    if (!settings.metaContentType.empty())
        h += "<meta http-equiv=\"content-type\" content=\"" + settings.metaContentType + "\">\r\n";
    meta("description", settings.metaDescription);
    meta("generator", settings.metaGenerator);
    meta("keywords", settings.metaKeywords);
    // Body options are written into the BODY tag, each after a space.
    h += "</HEAD>\r\n<BODY";
    if (!settings.bodyOptions.empty()) {
        for (const std::string& option : settings.bodyOptions)
            h += " " + option;
    }
    h += ">\r\n";
    return h;
}

std::string RtfConverter::Conversion::finish() {
    // A high surrogate still held at the end becomes U+FFFD.
    if (heldSurrogate != 0) releaseSurrogate();
    if (nested && !options.has(RtfOption::NoClosingTags)) closeEverything();
    // Text after the last line break.
    result += pending;
    pending.clear();

    if (options.has(RtfOption::ReplaceStrings) && !settings.replaceStrings.empty()) {
        // Replacements apply to the text after the UseDefaultFont wrapper, never to the wrapper.
        std::string body = result.substr(prefixLength);
        for (const std::string& line : settings.replaceStrings) {
            // Each line is name=value, and a line without '=' or with an empty name is skipped.
            // Example: "TM=&trade;" replaces every TM.
            const std::size_t equals = line.find('=');
            if (equals == std::string::npos || equals == 0) continue;
            const std::string_view name = std::string_view(line).substr(0, equals);
            const std::string_view value = std::string_view(line).substr(equals + 1);
            // A value that contains its own name throws kRecursiveReplace, so "Co=Company" is
            // refused.
            if (value.find(name) != std::string_view::npos)
                throw RtfConverterError(kRecursiveReplace);
            body = replaceEvery(body, name, value);
        }
        result.resize(prefixLength);
        result += body;
    }
    // The wrapper's end tag comes after the replacements and before the template.
    if (options.has(RtfOption::UseDefaultFont)) result += "</FONT>";
    if (options.has(RtfOption::UseTemplate)) {
        constexpr std::string_view kPlaceholder = "%HTML%";
        const std::string& tmpl = settings.templateText;
        // The placeholder is found without regard to case; a template without one leaves the
        // result alone.
        const std::size_t at = findNoCase(tmpl, kPlaceholder);
        if (at != std::string::npos) {
            // A result that itself contains %HTML% is refused.
            if (result.find(kPlaceholder) != std::string::npos)
                throw RtfConverterError(kRecursiveReplace);
            result = tmpl.substr(0, at) + result + tmpl.substr(at + kPlaceholder.size());
        }
    }
    std::string tail;
    if (options.has(RtfOption::WrapHtml)) {
        // The head goes in front of the template's text as well.
        result.insert(0, head());
        tail = "</BODY>\r\n</HTML>";
    }
    // Counting mode: each kind still open is closed here, in this fixed order; a count at or below
    // zero writes nothing.
    if (!options.has(RtfOption::NoClosingTags) && !nested) {
        const auto close = [this](int count, std::string_view tag) {
            for (int k = 0; k < count; ++k)
                result += tag;
        };
        close(countU, "</U>");
        close(countB, "</B>");
        close(countI, "</I>");
        close(countStrike, "</STRIKE>");
        close(countP, "</P>");
        close(countUl, "</UL>");
        close(countFont, "</FONT>");
    }
    result += kCrLf;
    result += tail;
    // 100 is reported last, unless the event stopped the scan.
    if (events.progress && !stopped) events.progress(owner, 100);
    return std::move(result);
}

// ---------------------------------------------------------------------------

RtfConverter::RtfConverter(RtfConverterSettings settings) : m_settings(std::move(settings)) {}

// Defined here, where Conversion is a complete type, so that m_conversion can destroy it.
RtfConverter::~RtfConverter() = default;

std::string RtfConverter::convertRtf(std::string_view rtf) {
    const auto start = std::chrono::steady_clock::now();
    // Each call replaces the previous Conversion and keeps it after the call; getFontName and
    // writePicture, called during the run, read its tables.
    m_conversion = std::make_unique<Conversion>(*this, rtf);
    std::string html = m_conversion->run();
    // The duration is stored only when run() returns; a throw leaves the earlier value.
    m_lastDuration = std::chrono::steady_clock::now() - start;
    return html;
}

std::string RtfConverter::convertRichEdit(std::string_view rtf) {
    // Text already joined with CR LF goes straight through; anything else goes through
    // joinLinesCrLf first.
    if (isJoinedCrLf(rtf)) return convertRtf(rtf);
    return convertRtf(joinLinesCrLf(rtf));
}

std::string RtfConverter::convertStrings(std::string_view rtf) {
    return convertRtf(rtf);
}

bool RtfConverter::saveAsHtml(std::string_view rtf, const std::filesystem::path& file,
                              bool richEdit) {
    std::error_code ignored;
    // If the existence check fails, the file counts as absent and the write goes ahead.
    if (m_settings.failIfFileExists && std::filesystem::exists(file, ignored))
        throw FileExistsError();
    writeFile(file, richEdit ? convertRichEdit(rtf) : convertStrings(rtf));
    return true;
}

bool RtfConverter::saveRichEditAsHtml(std::string_view rtf, const std::filesystem::path& file) {
    return saveAsHtml(rtf, file, true);
}

bool RtfConverter::saveStringsAsHtml(std::string_view rtf, const std::filesystem::path& file) {
    return saveAsHtml(rtf, file, false);
}

std::string RtfConverter::versionText() {
    return "RTF converter " + std::string(kVersion);
}

int RtfConverter::getHtmlFontSize(int points) {
    // Points to HTML sizes: up to 8 gives 1, 11 or 12 give 3, 19 to 27 give 6, and anything larger
    // or negative gives 7. The getFontSize event may then change the result.
    int size = 7;
    if (points >= 0) {
        if (points <= 8)
            size = 1;
        else if (points <= 10)
            size = 2;
        else if (points <= 12)
            size = 3;
        else if (points <= 14)
            size = 4;
        else if (points <= 18)
            size = 5;
        else if (points <= 27)
            size = 6;
    }
    if (m_events.getFontSize) m_events.getFontSize(points, size);
    return size;
}

std::string RtfConverter::getFontName(int number) {
    // Without web fonts, a number outside the table keeps this default.
    std::string name = "Arial,Helvetica";
    if (m_settings.options.has(RtfOption::WebFonts)) {
        // With web fonts the face is a family list chosen by the font's kind, whatever its name.
        name = webFontFamily(m_conversion ? m_conversion->fontKindOf(number) : FontKind::Unknown);
    } else if (m_conversion && number >= 0 &&
               static_cast<std::size_t>(number) < m_conversion->fonts.size()) {
        name = m_conversion->fonts[number];
    }
    // The getFontName event may rewrite the name on either path.
    if (m_events.getFontName) m_events.getFontName(name);
    return name;
}

std::string RtfConverter::charToHtml(unsigned char code, bool inList) const {
    // Byte 183 is dropped inside a list.
    if (code == 183 && inList) return {};
    // Markup characters are escaped as in text: a hex escape must not open a tag.
    switch (code) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        default:
            break;
    }
    // Bytes 160 and up become isoEntity's text unless NoIsoCodes is set; other bytes are written
    // as they are.
    if (code >= 160 && !m_settings.options.has(RtfOption::NoIsoCodes))
        return std::string(isoEntity(code));
    return std::string(1, static_cast<char>(code));
}

std::string RtfConverter::textToHtml(std::string_view text) const {
    std::string out;
    for (char c : text)
        out += charToHtml(static_cast<unsigned char>(c), false);
    return out;
}

std::string RtfConverter::writePicture(const RtfPicture& picture) {
    // Only metafiles are written to disk; any other picture is referred to as unknown.gif, and no
    // file is made for it.
    std::string name = "unknown.gif";
    if (picture.kind == RtfPicture::Kind::Metafile) {
        // Numbered so that a second picture does not overwrite the first.
        const int number = m_conversion ? ++m_conversion->metafiles : 1;
        name = number == 1 ? "test.wmf" : "test" + std::to_string(number) + ".wmf";
    }
    const std::filesystem::path path = m_settings.pictureFolder.empty()
                                           ? std::filesystem::path(name)
                                           : std::filesystem::path(m_settings.pictureFolder) / name;
    if (picture.kind == RtfPicture::Kind::Metafile) {
        std::string bytes;
        bytes.reserve(picture.hexData.size() / 2);
        // Two hex digits make one byte, and an odd last digit is ignored.
        for (std::size_t k = 0; k + 1 < picture.hexData.size(); k += 2)
            bytes.push_back(static_cast<char>(hexValue(picture.hexData[k]) * 16 +
                                              hexValue(picture.hexData[k + 1])));
        writeFile(path, bytes);
    }
    // The size attributes come from \picwgoal and \pichgoal.
    return "<img src=\"" + path.string() + "\" HEIGHT=" + std::to_string(picture.height) +
           " WIDTH=" + std::to_string(picture.width) + " >";
}

}  // namespace norvale::compose
