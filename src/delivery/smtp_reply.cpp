/*
 * Splits received bytes into lines, checks each line's three-digit code and separator, and gathers
 * lines that share a code into queued replies, while keeping a bounded, printable copy of every
 * line for the log. A line may span several feeds through m_partial. The first protocol error
 * sticks: feed() then ignores input until reset().
 */
#include "delivery/smtp_reply.h"

namespace norvale::delivery {

// Every byte below 0x20 or from 0x7F up becomes '?', tab included: "a\tb" gives "a?b".
std::string printable(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) c = '?';
    }
    return out;
}

void SmtpReplyReader::reset() {
    m_partial.clear();
    m_current = {};
    m_inReply = false;
    m_replies.clear();
    m_lines.clear();
    m_error.clear();
}

// Only the first error is kept, so error() names the cause rather than a later symptom.
void SmtpReplyReader::fail(std::string message) {
    if (m_error.empty()) m_error = std::move(message);
    m_partial.clear();
}

void SmtpReplyReader::feed(std::string_view bytes) {
    if (failed()) return;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\n', start);
        const std::string_view piece =
            bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // The LF is not counted and the CR is, so a 2048-byte line with its CR passes and a
        // 2049-byte one fails.
        if (m_partial.size() + piece.size() > kMaxLineLength) {
            fail("SMTP reply line longer than " + std::to_string(kMaxLineLength) + " bytes");
            return;
        }
        if (end == std::string_view::npos) {
            m_partial.append(piece);
            return;
        }
        // A line that came whole is read where it lies; m_partial keeps its
        // memory for the lines that come in pieces.
        std::string_view text = piece;
        if (!m_partial.empty()) {
            m_partial.append(piece);
            text = m_partial;
        }
        // One trailing CR is dropped, so a bare LF also ends a line.
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        line(text);
        m_partial.clear();
        if (failed()) return;
        start = end + 1;
    }
}

void SmtpReplyReader::line(std::string_view text) {
    // Lines nobody takes are not kept without end.
    if (m_lines.size() >= kMaxLines) m_lines.erase(m_lines.begin());
    m_lines.push_back(printable(text));
    const auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    // A bare code such as "250" is a valid last line; "250x" fails.
    if (!digit(0) || !digit(1) || !digit(2) || (text.size() > 3 && text[3] != ' ' && text[3] != '-')) {
        fail("SMTP reply without a code: \"" + printable(text.substr(0, 40)) + "\"");
        return;
    }
    // For "354-...", 3*100 + 5*10 + 4 gives 354.
    const int code = (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
    if (m_inReply && code != m_current.code) {
        fail("SMTP reply code changed within a reply: " + std::to_string(m_current.code) + " then " +
             std::to_string(code));
        return;
    }
    // Checked before the push, so the 201st line of one reply fails.
    if (m_current.lines.size() >= kMaxLines) {
        fail("SMTP reply of more than " + std::to_string(kMaxLines) + " lines");
        return;
    }
    m_current.code = code;
    m_current.lines.push_back(text.size() > 4 ? printable(text.substr(4)) : std::string());
    const bool more = text.size() > 3 && text[3] == '-';
    if (more) {
        m_inReply = true;
        return;
    }
    m_replies.push_back(std::move(m_current));
    m_current = {};
    m_inReply = false;
}

// Callers must check hasReply() first, since front() of an empty deque is undefined.
SmtpReply SmtpReplyReader::next() {
    SmtpReply reply = std::move(m_replies.front());
    m_replies.pop_front();
    return reply;
}

std::vector<std::string> SmtpReplyReader::takeLines() {
    std::vector<std::string> lines;
    lines.swap(m_lines);
    return lines;
}

}  // namespace norvale::delivery
