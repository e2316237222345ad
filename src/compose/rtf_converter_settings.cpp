/*
 * Builds the two preset configurations. rtf2HtmlSettings() fills in the main window's converter,
 * and mailHtmlSettings() starts from it and changes only the default face and two options.
 */
#include "compose/rtf_converter_settings.h"

#include "compose/web_fonts.h"

namespace norvale::compose {

RtfConverterSettings rtf2HtmlSettings() {
    RtfConverterSettings s;
    s.defaultFontName = "Arial";
    s.defaultFontSize = 10;
    s.metaContentType = "text/html;CHARSET=iso8859-1";
    s.osDetect = OsDetect::AutoDetect;
    s.options = {RtfOption::UseColors,       RtfOption::UseDefaultFont, RtfOption::UseTitle,
                 RtfOption::Optimize,        RtfOption::ReplaceStrings, RtfOption::ProcessFontFace,
                 RtfOption::ProcessFontSize, RtfOption::MoreCompatible, RtfOption::Hyperlinks};
    return s;
}

RtfConverterSettings mailHtmlSettings() {
    RtfConverterSettings s = rtf2HtmlSettings();
    s.defaultFontName = std::string(kWebSansSerif);
    // set() returns the options object, so both switches are added to the copied set and no
    // inherited option is cleared.
    s.options.set(RtfOption::NestedTags).set(RtfOption::WebFonts);
    return s;
}

}  // namespace norvale::compose
