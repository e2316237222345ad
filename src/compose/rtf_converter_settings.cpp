#include "compose/rtf_converter_settings.h"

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

}  // namespace norvale::compose
