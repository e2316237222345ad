// Reading SMTP replies from the bytes a server sends: lines end in CR LF
// (a bare LF is taken too), a reply is one or more lines of a three-digit
// code, "-" on every line but the last, and text. Replies may arrive split
// across reads or several in one read.
//
// The peer is not trusted: a line longer than kMaxLineLength or a reply of
// more than kMaxLines lines, a line without a code, or a code that changes
// within a reply is a protocol error, after which the reader stays failed.
// Plain C++; one reader per connection.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::delivery {

struct SmtpReply {
    int code = 0;
    std::vector<std::string> lines;  // the text after each code, printable only
    friend bool operator==(const SmtpReply&, const SmtpReply&) = default;
};

class SmtpReplyReader {
public:
    static constexpr std::size_t kMaxLineLength = 2048;
    static constexpr std::size_t kMaxLines = 200;

    // Adds received bytes; complete replies become available to next().
    void feed(std::string_view bytes);
    bool hasReply() const { return !m_replies.empty(); }
    SmtpReply next();
    // Each complete line as received (made printable), for the log.
    std::vector<std::string> takeLines();

    bool failed() const { return !m_error.empty(); }
    const std::string& error() const { return m_error; }
    void reset();

private:
    void line(std::string_view text);
    void fail(std::string message);

    std::string m_partial;
    SmtpReply m_current;
    bool m_inReply = false;
    std::deque<SmtpReply> m_replies;
    std::vector<std::string> m_lines;
    std::string m_error;
};

// The text with control characters and bytes that are not printable ASCII
// replaced by "?", so a peer's text can be shown or logged safely.
std::string printable(std::string_view text);

}  // namespace norvale::delivery
