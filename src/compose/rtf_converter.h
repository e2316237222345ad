// The RTF-to-HTML converter: turns the rich text of the release editor into
// the HTML fragment (or text) that is e-mailed.
//
// A single-pass scanner over the RTF bytes. It builds no document tree and
// tracks no groups: each control word maps to a fixed piece of HTML, and the
// tags it opens are counted so that they can be closed at the end. Texts are
// Windows-1252 bytes in and out.
//
// One conversion at a time per converter (it is not re-entrant; events must
// not start another conversion on the same object). Separate converters are
// independent. Settings are read at the start of each conversion; the state
// of the last conversion stays until the next one.
#pragma once

#include "compose/rtf_converter_settings.h"
#include "compose/web_fonts.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace norvale::compose {

class RtfConverter;

struct RtfPicture {
    enum class Kind { Unknown, Bitmap, Metafile };
    Kind kind = Kind::Unknown;
    int width = 0;   // pixels (\picwgoal twips / 15, rounded)
    int height = 0;  // pixels
    std::string hexData;
};

// Hooks of a conversion; any may be left empty.
struct RtfConverterEvents {
    // Before the table, for every body word; setting `handled` makes
    // `htmlCode` the output (CR LF is added for "par").
    std::function<void(RtfConverter&, std::string_view token, std::string& htmlCode, bool& handled)>
        beforeProcessToken;
    // For body words the table does not handle; may set their output.
    std::function<void(RtfConverter&, std::string_view token, std::string& htmlCode)>
        afterProcessToken;
    std::function<void(std::string& fontName)> getFontName;
    // With WebFonts: the kind of a face whose font-table entry has no
    // family word that tells it (\fnil); unset or Unknown, the name decides.
    std::function<FontKind(std::string_view face)> fontKind;
    std::function<void(int rtfFontSize, int& htmlFontSize)> getFontSize;
    // Returns the HTML for a picture; unset, writePicture() is used.
    std::function<std::string(RtfConverter&, const RtfPicture&)> pictureData;
    // Called with 10, 20, ... 90 as the scanner passes each tenth of the
    // text, and with 100 at the end; returning false stops the conversion
    // (what was converted so far is finished and returned).
    std::function<bool(RtfConverter&, int position)> progress;
};

class RtfConverter {
public:
    explicit RtfConverter(RtfConverterSettings settings = {});
    ~RtfConverter();
    RtfConverter(const RtfConverter&) = delete;
    RtfConverter& operator=(const RtfConverter&) = delete;

    RtfConverterSettings& settings() { return m_settings; }
    const RtfConverterSettings& settings() const { return m_settings; }
    RtfConverterEvents& events() { return m_events; }

    // The conversion. Throws RtfConverterError when the text does not begin
    // with "{\rtf1" or a replacement is recursive, ConversionError for a hex
    // escape that is no number, and whatever an event throws.
    std::string convertRtf(std::string_view rtf);
    // The editor's RTF: split into lines and joined with CR LF after every
    // line, then converted. The scanner leaves the final CR LF unread.
    std::string convertRichEdit(std::string_view rtf);
    // Text taken as RTF as it is.
    std::string convertStrings(std::string_view rtf);
    // As above, saving the result to `file`; with failIfFileExists an
    // existing file raises FileExistsError first. FileError when writing fails.
    bool saveRichEditAsHtml(std::string_view rtf, const std::filesystem::path& file);
    bool saveStringsAsHtml(std::string_view rtf, const std::filesystem::path& file);

    static std::string versionText();  // "RTF converter 1.10"
    std::chrono::nanoseconds lastDuration() const { return m_lastDuration; }

    // Points to HTML size 1-7, then the getFontSize event.
    int getHtmlFontSize(int points);
    // The font list's entry of the last conversion ("Arial,Helvetica" when
    // out of range), with WebFonts its family list, then the getFontName
    // event.
    std::string getFontName(int number);
    // One character of a hex escape: entities for 160-255, "&amp;", "&lt;",
    // "&gt;" for the markup characters, the bullet (183) dropped in a list.
    std::string charToHtml(unsigned char code, bool inList) const;
    std::string textToHtml(std::string_view text) const;
    // The default picture writer: a metafile is saved as "test.wmf" (then
    // "test2.wmf", ... within one conversion) in pictureFolder, other kinds
    // are only named "unknown.gif"; returns the image tag.
    std::string writePicture(const RtfPicture& picture);

    struct Conversion;  // the state of one conversion (internal)

private:
    bool saveAsHtml(std::string_view rtf, const std::filesystem::path& file, bool richEdit);

    RtfConverterSettings m_settings;
    RtfConverterEvents m_events;
    std::unique_ptr<Conversion> m_conversion;
    std::chrono::nanoseconds m_lastDuration{0};
};

}  // namespace norvale::compose
