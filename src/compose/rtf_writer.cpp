/*
 * Writes a QTextDocument as RTF or as plain text in Windows-1252. RtfBuilder::build passes every
 * block through writeBlock, which emits paragraph controls and then, for each text fragment, the
 * run's changed attributes and its escaped text into m_body. Fonts and colours are numbered by
 * first use along the way, so the font and colour tables can only be written in front of the body
 * once all blocks are done. m_delimit records whether a control word was just written, so that
 * appendText puts a separating space before text that would otherwise join it. plainText renders
 * list marks and link targets as text instead.
 */
#include "compose/rtf_writer.h"

#include "util/windows1252.h"

#include <QColor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>

#include <cmath>
#include <vector>

namespace norvale::compose {
namespace {

constexpr char kCrLf[] = "\r\n";
// Used when neither the format nor the document gives a positive point size.
constexpr double kFallbackPointSize = 12.0;
// Bulleted paragraphs are written as rich-edit writes them: a Symbol-font
// bullet in a \pntext group before each item, the list definition after
// the \pard that starts the list.
constexpr char kBulletFont[] = "Symbol";

// The character attributes that RTF carries.
struct RunFormat {
    // Index into the builder's font list.
    int font = 0;
    // Half-points, the unit of \fs: 24 is 12 pt.
    int halfPoints = 24;
    int colour = 0;  // 0: automatic
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
};

// The format's first family, or the document default when the format names none.
QString familyOf(const QTextCharFormat& format, const QTextDocument& document) {
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.first().isEmpty()) return families.first();
    return document.defaultFont().family();
}

int halfPointsOf(const QTextCharFormat& format, const QTextDocument& document) {
    double points = format.fontPointSize();
    if (points <= 0) points = document.defaultFont().pointSizeF();
    if (points <= 0) points = kFallbackPointSize;
    // Rounds to the nearest half-point: 10.5 pt gives 21 and 11.3 pt gives 23.
    return static_cast<int>(std::lround(points * 2));
}

enum class ListKind { None, Bullet, Number };

// These styles are written as numbered lists; any other list style is written as bullets.
bool isNumbered(QTextListFormat::Style style) {
    return style == QTextListFormat::ListDecimal || style == QTextListFormat::ListLowerAlpha ||
           style == QTextListFormat::ListUpperAlpha || style == QTextListFormat::ListLowerRoman ||
           style == QTextListFormat::ListUpperRoman;
}

// The mark a list item carries in plain text: "* " or "1. ".
QString listMark(const QTextBlock& block) {
    const QTextList* list = block.textList();
    if (!list) return {};
    // Every numbered style gives arabic numbers here, so the third item of a lower-roman list
    // reads "3. ".
    if (isNumbered(list->format().style()))
        return QString::number(list->itemNumber(block) + 1) + QStringLiteral(". ");
    return QStringLiteral("* ");
}

// Whether a link's text already says where it goes ("www.x.org" for
// "http://www.x.org", "a@b.org" for "mailto:a@b.org").
bool textNamesTarget(const QString& text, const QString& href) {
    const QString t = text.trimmed();
    if (t.compare(href, Qt::CaseInsensitive) == 0) return true;
    for (const QString& prefix : {QStringLiteral("http://"), QStringLiteral("https://"),
                                  QStringLiteral("mailto:")})
        if (href.startsWith(prefix, Qt::CaseInsensitive) &&
            t.compare(href.mid(prefix.size()), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Returns the index of value, appending it first when absent, so an index is fixed by first use
// and never changes.
template <typename T>
int indexOf(std::vector<T>& list, const T& value) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == value) return static_cast<int>(i);
    list.push_back(value);
    return static_cast<int>(list.size() - 1);
}

class RtfBuilder {
public:
    explicit RtfBuilder(const QTextDocument& document) : m_document(document) {}

    std::string build() {
        for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next())
            writeBlock(block);
        // \deff0 makes the first collected font the default, the one the reader turns into the
        // document default.
        std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl";
        // A document without text runs still gets one font entry.
        if (m_fonts.empty()) m_fonts.push_back(m_document.defaultFont().family());
        for (std::size_t i = 0; i < m_fonts.size(); ++i) {
            out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset0 ";
            // Font names go through the same escaping; the space before the name is already
            // written.
            appendText(out, m_fonts[i], false);
            out += ";}";
        }
        out += "}";
        out += kCrLf;
        // The colour table is written only when some run has a colour. Its leading ";" is entry 0,
        // the automatic colour, which is why run colour indexes start at 1.
        if (!m_colours.empty()) {
            out += "{\\colortbl ;";
            for (QRgb rgb : m_colours)
                out += "\\red" + std::to_string(qRed(rgb)) + "\\green" +
                       std::to_string(qGreen(rgb)) + "\\blue" + std::to_string(qBlue(rgb)) + ";";
            out += "}";
            out += kCrLf;
        }
        out += "\\viewkind4\\uc1";
        out += m_body;
        out += "}";
        out += kCrLf;
        return out;
    }

    // Text with RTF's specials escaped; `delimit` puts the space that ends a
    // preceding control word in front when needed.
    static void appendText(std::string& out, const QString& text, bool delimit) {
        // True until something has been written, so the delimiter is added at most once, and only
        // before a printable ASCII character.
        bool first = true;
        for (QChar ch : text) {
            const char16_t unit = ch.unicode();
            const auto writeDelimiter = [&] {
                if (first && delimit) out += ' ';
                first = false;
            };
            // Tab, line break and escapes begin with a backslash, so they need no delimiter before
            // them.
            if (unit == u'\t') {
                out += "\\tab ";
                first = false;
                continue;
            }
            if (unit == QChar::LineSeparator) {
                out += "\\line ";
                first = false;
                continue;
            }
            if (unit == u'\\' || unit == u'{' || unit == u'}') {
                first = false;
                out += '\\';
                out += static_cast<char>(unit);
                continue;
            }
            // An embedded object (a pasted picture) is no text; as a
            // character it would only show as a box.
            if (unit == QChar::ObjectReplacementCharacter) continue;
            if (unit >= 0x20 && unit < 0x80) {
                writeDelimiter();
                out += static_cast<char>(unit);
                continue;
            }
            const int byte = ch.isSurrogate() ? -1 : util::codePointToWindows1252(unit);
            first = false;
            if (byte >= 0x80) {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\'";
                out += kHex[byte >> 4];
                out += kHex[byte & 15];
            } else if (byte >= 0) {
                // Other control characters carry nothing in a rich-edit text.
                continue;
            } else {
                out += "\\u" + std::to_string(static_cast<int16_t>(unit)) + "?";
            }
        }
    }

private:
    // Collects the fragment's attributes, registering its family and colour in the tables as it
    // goes.
    RunFormat runFormatOf(const QTextCharFormat& format) {
        RunFormat run;
        run.font = indexOf(m_fonts, familyOf(format, m_document));
        run.halfPoints = halfPointsOf(format, m_document);
        if (format.hasProperty(QTextFormat::ForegroundBrush) &&
            format.foreground().style() != Qt::NoBrush)
            run.colour = indexOf(m_colours, format.foreground().color().rgb() | 0xff000000u) + 1;
        // Demi-bold and anything heavier count as bold.
        run.bold = format.fontWeight() >= QFont::DemiBold;
        run.italic = format.fontItalic();
        run.underline = format.fontUnderline();
        run.strike = format.fontStrikeOut();
        return run;
    }

    // Every control word leaves m_delimit set, so text written next gets a separating space.
    void word(const char* text) {
        m_body += text;
        m_delimit = true;
    }
    void word(const std::string& text) { word(text.c_str()); }

    void writeFull(const RunFormat& run) {
        // \plain resets all attributes, so every one in force is restated after it and attributes
        // that are off need no word.
        word("\\plain");
        word("\\f" + std::to_string(run.font));
        word("\\fs" + std::to_string(run.halfPoints));
        if (run.colour > 0) word("\\cf" + std::to_string(run.colour));
        if (run.bold) word("\\b");
        if (run.italic) word("\\i");
        if (run.underline) word("\\ul");
        if (run.strike) word("\\strike");
    }

    // Attributes switched on are added one by one; any attribute switched
    // off resets all with \plain, as rich-edit controls do.
    void writeChange(const RunFormat& run) {
        // From bold to bold italic writes only "\i"; from bold to plain writes "\plain\f0\fs24".
        // The first run written always takes the full form.
        if (!m_written || (m_current.bold && !run.bold) || (m_current.italic && !run.italic) ||
            (m_current.underline && !run.underline) || (m_current.strike && !run.strike) ||
            (m_current.colour > 0 && run.colour == 0)) {
            writeFull(run);
        } else {
            if (run.font != m_current.font) word("\\f" + std::to_string(run.font));
            if (run.halfPoints != m_current.halfPoints)
                word("\\fs" + std::to_string(run.halfPoints));
            // A drop to colour 0 takes the full form above, so here "\cf" names a table entry.
            if (run.colour != m_current.colour) word("\\cf" + std::to_string(run.colour));
            if (run.bold && !m_current.bold) word("\\b");
            if (run.italic && !m_current.italic) word("\\i");
            if (run.underline && !m_current.underline) word("\\ul");
            if (run.strike && !m_current.strike) word("\\strike");
        }
        m_current = run;
        m_written = true;
    }

    void writeBlock(const QTextBlock& block) {
        const Qt::Alignment alignment =
            block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        // Only centre and right are distinguished; every other horizontal alignment is written as
        // left.
        const int value = (alignment & Qt::AlignHCenter)  ? 2
                          : (alignment & Qt::AlignRight) ? 1
                                                           : 0;
        const QTextList* list = block.textList();
        const ListKind kind = !list ? ListKind::None
                              : isNumbered(list->format().style()) ? ListKind::Number
                                                                   : ListKind::Bullet;
        // The Symbol font enters the font table when the first bulleted item is written, e.g. as
        // "\f1" if it is the second font used.
        const std::string bulletFont =
            kind == ListKind::Bullet
                ? "\\f" + std::to_string(indexOf(m_fonts, QString::fromLatin1(kBulletFont)))
                : std::string();
        const bool heading = block.blockFormat().headingLevel() == 1;
        // A new numbered list starts again at 1.
        const bool newList = list && list != m_list;
        // \pard is written only when a paragraph property changes, because it resets them all and
        // everything in force must be restated after it; other paragraphs inherit the properties
        // across \par.
        if (m_firstBlock || value != m_alignment || kind != m_listKind || newList ||
            heading != m_heading) {
            word("\\pard");
            if (kind == ListKind::Bullet) {
                // bulletFont.substr(2) drops the "\f" to give the bare font number that \pnf
                // takes.
                m_body += "{\\pntext" + bulletFont + "\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf" +
                          bulletFont.substr(2) + "\\pnindent0{\\pntxtb\\'b7}}";
                // Hanging indent: the first line starts 720 twips left of the 720-twip body
                // indent.
                word("\\fi-720\\li720");
            } else if (kind == ListKind::Number) {
                // The definition first and no number of its own in \\pntext:
                // readers number the items from \\pndec.
                m_body += "{\\*\\pn\\pnlvlbody\\pnindent0\\pnstart1\\pndec{\\pntxta.}}{\\pntext\\tab}";
                // The first line starts 360 twips left of the 720-twip body indent, leaving room
                // for the number.
                word("\\fi-360\\li720");
            }
            // Outline level 0 is what the reader turns back into a heading.
            if (heading) word("\\outlinelevel0");
            if (value == 2) word("\\qc");
            if (value == 1) word("\\qr");
            m_alignment = value;
            m_listKind = kind;
            m_heading = heading;
            m_firstBlock = false;
        } else if (kind == ListKind::Bullet) {
            // A continuing bullet item repeats only the bullet group; the group ends in "}", so no
            // delimiter is owed.
            m_body += "{\\pntext" + bulletFont + "\\'b7\\tab}";
            m_delimit = false;
        } else if (kind == ListKind::Number) {
            // A continuing numbered item gets an empty \pntext group; readers supply the number.
            m_body += "{\\pntext\\tab}";
            m_delimit = false;
        }
        // Remembered so that a different list object in the next block writes the definition again
        // and restarts the numbering.
        m_list = list;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Empty fragments and embedded objects such as pictures carry no text.
            if (!fragment.isValid() || fragment.text().isEmpty() ||
                fragment.charFormat().objectType() != QTextFormat::NoObject)
                continue;
            const RunFormat run = runFormatOf(fragment.charFormat());
            writeChange(run);
            const QString href = fragment.charFormat().isAnchor()
                                     ? fragment.charFormat().anchorHref()
                                     : QString();
            if (href.isEmpty()) {
                appendText(m_body, fragment.text(), m_delimit);
            } else {
                // A link as rich-edit writes one; the formatting is set before
                // the field, so that its groups change nothing after it.
                QString target = href;
                // A quote in the URL is percent-encoded so that it cannot end the quoted HYPERLINK
                // argument early.
                target.replace(u'"', QStringLiteral("%22"));
                m_body += "{\\field{\\*\\fldinst{HYPERLINK \"";
                appendText(m_body, target, false);
                m_body += "\"}}{\\fldrslt{";
                appendText(m_body, fragment.text(), false);
                m_body += "}}}";
            }
            // Text or a closing brace came last, so the next text needs no separating space.
            m_delimit = false;
        }
        // Each block ends with \par and CR LF; the line break ends the word, and readers ignore
        // line breaks in the RTF source.
        word("\\par");
        m_body += kCrLf;
        m_delimit = false;
    }

    const QTextDocument& m_document;
    std::vector<QString> m_fonts;
    std::vector<QRgb> m_colours;
    std::string m_body;
    RunFormat m_current;
    bool m_written = false;
    bool m_delimit = false;
    bool m_firstBlock = true;
    ListKind m_listKind = ListKind::None;
    const QTextList* m_list = nullptr;
    bool m_heading = false;
    int m_alignment = 0;
};

}  // namespace

std::string writeRtf(const QTextDocument& document) {
    return RtfBuilder(document).build();
}

QString plainText(const QTextDocument& document) {
    QString out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Blocks are joined by CR LF with none after the last, and each begins with its list mark.
        if (block != document.begin()) out += QStringLiteral("\r\n");
        out += listMark(block);
        // A link reads "text (URL)"; pieces of one link in several formats
        // are one text.
        QString linkText;
        QString linkHref;
        const auto endLink = [&] {
            if (linkHref.isEmpty()) return;
            out += linkText;
            if (!textNamesTarget(linkText, linkHref))
                out += QStringLiteral(" (") + linkHref + QStringLiteral(")");
            linkText.clear();
            linkHref.clear();
        };
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            const QTextCharFormat format = fragment.charFormat();
            const QString href = format.isAnchor() ? format.anchorHref() : QString();
            // A fragment with a different href, or with none, ends the link being gathered.
            if (href != linkHref) endLink();
            if (href.isEmpty()) {
                out += fragment.text();
            } else {
                linkHref = href;
                linkText += fragment.text();
            }
        }
        endLink();
    }
    // Line breaks within a paragraph become CR LF as well, and embedded objects are removed.
    out.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    out.remove(QChar::ObjectReplacementCharacter);
    return out;
}

std::string writePlainText(const QTextDocument& document) {
    // The UTF-8 form of the text is converted to Windows-1252 bytes.
    return util::utf8ToWindows1252(plainText(document).toStdString());
}

std::string writeStream(const QTextDocument& document, StreamMode mode) {
    // Any mode other than RichText writes plain text.
    return mode == StreamMode::RichText ? writeRtf(document) : writePlainText(document);
}

}  // namespace norvale::compose
