#include "delivery/mail_message.h"

#include <atomic>
#include <chrono>
#include <cstdio>

namespace norvale::delivery {
namespace {

constexpr std::size_t kMaxLine = 1021;
constexpr std::size_t kQuotedPrintableWidth = 76;
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void appendLine(std::string& out, std::string_view line) {
    out += line;
    out += "\r\n";
}

// Copies the runs between line breaks whole: a text is mostly such runs.
void appendWithoutLineBreaks(std::string& out, std::string_view text) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        out.append(text, run, i - run);
        run = i + 1;
    }
    out.append(text, run);
}

void appendHeader(std::string& out, std::string_view name, std::string_view value) {
    out += name;
    appendWithoutLineBreaks(out, value);
    out += "\r\n";
}

void appendBodyLine(std::string& out, std::string_view line) {
    const std::size_t start = out.size();
    appendWithoutLineBreaks(out, line);
    // A leading dot is doubled, so no body line can end the message; it is
    // looked for after the line breaks are gone, which could have hidden it.
    if (out.size() > start && out[start] == '.') out.insert(start, 1, '.');
    out += "\r\n";
}

}  // namespace

void splitLongLines(std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].size() <= kMaxLine) continue;
        if (i + 1 == lines.size()) lines.emplace_back();
        lines[i + 1].insert(0, lines[i], kMaxLine, std::string::npos);
        lines[i].resize(kMaxLine);
    }
}

std::string dateHeaderValue(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    const long offset = local.tm_gmtoff / 60;  // minutes east of UTC
    const long absolute = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday],
                  local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour,
                  local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', absolute / 60, absolute % 60);
    return text;
}

std::string withoutLineBreaks(std::string_view text) {
    std::string out;
    appendWithoutLineBreaks(out, text);
    return out;
}

bool holdsLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string domainOf(std::string_view address) {
    const auto at = address.rfind('@');
    if (at == std::string_view::npos) return {};
    std::string_view domain = address.substr(at + 1);
    while (!domain.empty() && (domain.front() == ' ' || domain.front() == '\t')) domain.remove_prefix(1);
    while (!domain.empty() && (domain.back() == ' ' || domain.back() == '\t')) domain.remove_suffix(1);
    return std::string(domain);
}

bool needsEncoding(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

std::vector<std::string> quotedPrintable(std::string_view line) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        const bool last = i + 1 == line.size();
        // Blanks at the end of a line would be lost in transit.
        const bool plain = (byte >= 33 && byte <= 126 && byte != '=') ||
                           ((byte == ' ' || byte == '\t') && !last);
        std::string piece = plain ? std::string(1, static_cast<char>(byte))
                                  : std::string{'=', kHex[byte >> 4], kHex[byte & 15]};
        // A soft break "=" keeps every encoded line within 76 characters.
        if (out.back().size() + piece.size() > kQuotedPrintableWidth - 1) {
            out.back() += '=';
            out.emplace_back();
        }
        out.back() += piece;
    }
    return out;
}

WireBody::WireBody(const std::vector<std::string>& lines) {
    std::size_t size = 3;
    for (const std::string& line : lines) {
        m_encoded = m_encoded || needsEncoding(line);
        size += line.size() + 3;
    }
    m_text.reserve(size);
    for (const std::string& line : lines)
        appendBodyLine(m_text, line);
    m_text += ".\r\n";
    if (!m_encoded) return;
    for (const std::string& line : lines)
        for (const std::string& encoded : quotedPrintable(line))
            appendBodyLine(m_quoted, encoded);
    m_quoted += ".\r\n";
}

const std::string& WireBody::text(bool eightBitMime) const {
    return m_encoded && !eightBitMime ? m_quoted : m_text;
}

void writeWireText(std::string& out, const MailMessage& m, const WireBody& body,
                   const WireOptions& options) {
    const bool quoted = body.encoded() && !options.eightBitMime;
    const std::string& text = body.text(options.eightBitMime);
    out.clear();
    out.reserve(512 + m.headerFrom.size() + m.headerTo.size() + m.subject.size() + text.size());
    appendHeader(out, "From: ", m.headerFrom);
    appendHeader(out, "To: ", m.headerTo);
    appendHeader(out, "Subject: ", m.subject);
    appendLine(out, "Mime-Version: 1.0");
    out += "Content-Type: ";
    out += m.type == BodyType::Html ? "text/html" : "text/plain";
    out += "; charset=\"";
    appendWithoutLineBreaks(out, m.charSet);
    out += "\"\r\n";
    if (body.encoded())
        appendHeader(out, "Content-Transfer-Encoding: ", quoted ? "quoted-printable" : "8bit");
    if (options.dateValue.empty())
        appendHeader(out, "Date: ", dateHeaderValue(options.date));
    else
        appendHeader(out, "Date: ", options.dateValue);
    if (!options.messageId.empty()) appendHeader(out, "Message-ID: ", options.messageId);
    out += "\r\n";
    out += text;
}

std::string wireText(const MailMessage& m, const WireOptions& options) {
    std::string out;
    writeWireText(out, m, WireBody(m.body), options);
    return out;
}

std::string makeMessageId(std::string_view domain) {
    static std::atomic<unsigned long long> counter{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    return "<" + std::to_string(micros) + "." + std::to_string(++counter) + ".norvale@" +
           std::string(domain.empty() ? "localhost" : domain) + ">";
}

}  // namespace norvale::delivery
