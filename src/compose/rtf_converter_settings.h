// Switches and published properties of the RTF-to-HTML converter, and the
// configuration the main window gives its converter (rtf2HtmlSettings()).
//
// Plain values, copied freely. Texts are Windows-1252 bytes. A converter
// reads its settings at the start of every conversion.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace norvale::compose {

// In declaration order.
enum class RtfOption : std::uint8_t {
    UseColors,        // \cfN writes a colour font tag
    UseDefaultFont,   // the result is wrapped in a font tag of the default face and size
    UseTitle,         // title line in the document head (with WrapHtml)
    WrapHtml,         // document head, body tag and end tags around the result
    Optimize,         // a size tag equal to the last written size is not written again
    ReplaceStrings,   // replaceStrings are applied to the result
    ProcessFontFace,  // \fN writes a font-face tag
    ProcessFontSize,  // \fsN and \plain write size tags
    MoreCompatible,   // font names are mapped to web names
    Hyperlinks,       // anchor and image tags typed as text become real tags
    NoClosingTags,    // open tags are not closed at the end
    NoIsoCodes,       // characters 160-255 are written as they are
    TextOnly,         // plain-text output
    UseCss,           // no effect
    UsePar,           // \par outside lists writes <P> instead of <BR>
    UseTemplate,      // the result replaces "%HTML%" in templateText
    EmbeddedHtml,     // text between typed <HTML> and </HTML> is copied unescaped
    Pictures,         // pictures are written to files and referenced by image tags
    // Tags nest as HTML readers expect: a colour ends at \plain, at \cf0
    // (automatic) and at the next colour; a new face or size replaces the
    // open one; a closing word closes its own tag; formatting is closed
    // before a paragraph, list or item begins or ends and opened again at its
    // next text. So a colour ends where the writer ended it, and every reader
    // (browsers, mail clients, Qt's rich text) renders the same; for that,
    // strike-through is written <S>.
    NestedTags,
    // Faces become the web-safe family list of their kind (sans-serif,
    // serif, monospace; from the font table's family word, else the name),
    // and are written also when the text has no colour table.
    WebFonts,
};

class RtfOptions {
public:
    constexpr RtfOptions() = default;
    constexpr RtfOptions(std::initializer_list<RtfOption> options) {
        for (RtfOption option : options)
            set(option);
    }
    constexpr bool has(RtfOption option) const { return (m_bits & bit(option)) != 0; }
    constexpr RtfOptions& set(RtfOption option, bool on = true) {
        m_bits = on ? (m_bits | bit(option)) : (m_bits & ~bit(option));
        return *this;
    }
    friend constexpr bool operator==(RtfOptions, RtfOptions) = default;

private:
    static constexpr std::uint32_t bit(RtfOption option) {
        return std::uint32_t{1} << static_cast<unsigned>(option);
    }
    std::uint32_t m_bits = 0;
};

// How the colour-index offset is chosen: Windows 0, Windows2000 -1.
// AutoDetect looks at the document: -1 when its colour table begins with an
// empty (automatic) entry, as rich-edit controls write it, else 0.
enum class OsDetect : std::uint8_t { Windows, Windows2000, AutoDetect };

struct RtfConverterSettings {
    std::string defaultFontName;
    int defaultFontSize = 0;  // points
    bool failIfFileExists = false;
    std::string metaContentType;
    std::string metaAuthor;
    std::string metaDescription;
    std::string metaGenerator;
    std::string metaKeywords;
    std::string title;
    std::vector<std::string> headTags;
    std::vector<std::string> bodyOptions;
    std::string templateText;                 // holds "%HTML%"
    std::vector<std::string> replaceStrings;  // "name=value" lines
    std::string pictureFolder;
    int tabWidth = 0;  // "&nbsp;" per \tab; 0 writes one tab character
    OsDetect osDetect = OsDetect::Windows;
    RtfOptions options;
};

// The main window's converter: Arial 10 pt, content type
// "text/html;CHARSET=iso8859-1", AutoDetect, and the options UseColors,
// UseDefaultFont, UseTitle, Optimize, ReplaceStrings, ProcessFontFace,
// ProcessFontSize, MoreCompatible and Hyperlinks.
RtfConverterSettings rtf2HtmlSettings();

// What e-mail bodies are made with: the main window's converter with
// NestedTags and WebFonts, wrapped in the sans-serif family list.
RtfConverterSettings mailHtmlSettings();

}  // namespace norvale::compose
