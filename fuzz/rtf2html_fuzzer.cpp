// The RTF-to-HTML converter over arbitrary bytes: a result or one of the
// converter's own errors, never a crash or a hang, and a result bounded by a
// fixed multiple of the input.

#include "compose/rtf_converter.h"
#include "compose/rtf_errors.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace norvale::compose;

namespace {

// The widest piece per input byte is a font-face tag (at most 31 bytes of
// name) and its closing tag for a three-byte "\f0".
constexpr std::size_t kMaxGrowth = 32;
// With nested tags a word may close and reopen every open tag, at most one
// of each kind.
constexpr std::size_t kMaxNestedGrowth = 64;
constexpr std::size_t kFixedOutput = 1024;

void convert(RtfConverter& converter, std::string_view rtf, std::size_t inputSize,
             std::size_t maxGrowth = kMaxGrowth) {
    try {
        const std::string html = converter.convertRichEdit(rtf);
        if (html.size() > maxGrowth * inputSize + kFixedOutput) std::abort();
    } catch (const RtfConverterError&) {
    } catch (const ConversionError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    RtfConverter mainWindow(rtf2HtmlSettings());
    convert(mainWindow, input, size);
    // Most inputs lack the header; give them one so that the body is reached.
    convert(mainWindow, "{\\rtf1" + std::string(input), size + 6);
    RtfConverter mail(mailHtmlSettings());
    convert(mail, "{\\rtf1" + std::string(input), size + 6, kMaxNestedGrowth);

    // Every other switch (but pictures, which write files), chosen by the first byte.
    if (size == 0) return 0;
    RtfConverterSettings settings = rtf2HtmlSettings();
    const unsigned char selector = data[0];
    settings.options.set(RtfOption::UsePar, selector & 1)
        .set(RtfOption::NoIsoCodes, selector & 2)
        .set(RtfOption::TextOnly, selector & 4)
        .set(RtfOption::EmbeddedHtml, selector & 8)
        .set(RtfOption::NoClosingTags, selector & 16)
        .set(RtfOption::Optimize, selector & 32)
        .set(RtfOption::WrapHtml, selector & 64)
        .set(RtfOption::NestedTags, selector & 1)
        .set(RtfOption::WebFonts, selector & 2);
    settings.osDetect = (selector & 128) ? OsDetect::Windows : OsDetect::Windows2000;
    settings.tabWidth = 4;
    RtfConverter other(settings);
    other.events().progress = [](RtfConverter&, int) { return true; };
    convert(other, "{\\rtf1" + std::string(input.substr(1)), size + 6, kMaxNestedGrowth);
    return 0;
}
