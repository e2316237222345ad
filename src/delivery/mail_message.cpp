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
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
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

std::string wireText(const MailMessage& m, const WireOptions& options) {
    bool encode = false;
    for (const std::string& line : m.body)
        encode = encode || needsEncoding(line);
    const bool quoted = encode && !options.eightBitMime;

    std::string out;
    appendLine(out, "From: " + withoutLineBreaks(m.headerFrom));
    appendLine(out, "To: " + withoutLineBreaks(m.headerTo));
    appendLine(out, "Subject: " + withoutLineBreaks(m.subject));
    appendLine(out, "Mime-Version: 1.0");
    appendLine(out, std::string("Content-Type: ") +
                        (m.type == BodyType::Html ? "text/html" : "text/plain") + "; charset=\"" +
                        withoutLineBreaks(m.charSet) + "\"");
    if (encode)
        appendLine(out, std::string("Content-Transfer-Encoding: ") +
                            (quoted ? "quoted-printable" : "8bit"));
    appendLine(out, "Date: " + dateHeaderValue(options.date));
    if (!options.messageId.empty())
        appendLine(out, "Message-ID: " + withoutLineBreaks(options.messageId));
    out += "\r\n";
    const auto bodyLine = [&](const std::string& line) {
        // A leading dot is doubled, so no body line can end the message.
        if (!line.empty() && line.front() == '.') out += '.';
        appendLine(out, line);
    };
    for (const std::string& line : m.body) {
        if (quoted) {
            for (const std::string& encoded : quotedPrintable(line))
                bodyLine(encoded);
        } else {
            bodyLine(withoutLineBreaks(line));
        }
    }
    out += ".\r\n";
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
