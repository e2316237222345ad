// One e-mail as it goes over the wire: the header lines, the body lines
// cut to what SMTP clients carry, the transfer encoding, and the DATA text
// with its leading dots doubled and the final ".".
//
// Header texts never carry a line break onto the wire: CR and LF are taken
// out of them. Texts are Windows-1252 (or the character set named).
// Plain C++.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::delivery {

enum class BodyType { PlainText, Html };

struct MailMessage {
    std::string headerFrom;
    std::string headerTo;
    std::string subject;
    std::string charSet = "iso-8859-1";
    BodyType type = BodyType::PlainText;
    std::vector<std::string> body;  // lines without line ends
};

// Body lines of 1022 characters or more are cut at 1021; the rest goes in
// front of the following line (a last line gets a new empty one after it),
// which is then checked in turn. No line break is added where text was cut.
void splitLongLines(std::vector<std::string>& lines);

// "Thu, 12 Dec 2026 13:05:00 +0100": English names, the local time and its
// numeric zone.
std::string dateHeaderValue(std::time_t when);

// The text without CR and LF, which would end a header or command early.
std::string withoutLineBreaks(std::string_view text);
// Whether `text` holds a CR or LF; such an address is never sent.
bool holdsLineBreak(std::string_view text);
// The part of an address after its last "@", blanks around it removed.
std::string domainOf(std::string_view address);

// Whether `text` holds a byte that 7-bit SMTP cannot carry.
bool needsEncoding(std::string_view text);

// A line in quoted-printable, as lines of at most 76 characters.
std::vector<std::string> quotedPrintable(std::string_view line);

struct WireOptions {
    std::time_t date = 0;
    std::string messageId;  // "<...>"
    bool eightBitMime = false;  // the server takes 8-bit bodies
    // dateHeaderValue(date) when the caller has it already; empty: made here.
    std::string dateValue;
};

// The DATA text: header, empty line, body (dots doubled), ending with
// ".\r\n". Bodies with bytes above 127 go as 8bit when the server offers
// 8BITMIME, else as quoted-printable.
std::string wireText(const MailMessage& message, const WireOptions& options);

// A body put in its wire form once, for a mailing whose messages differ
// only in their headers: what wireText() writes after the empty line, in
// both forms a server may need. Immutable, so threads may share it.
class WireBody {
public:
    explicit WireBody(const std::vector<std::string>& lines);
    // Whether the body holds bytes that 7-bit SMTP cannot carry.
    bool encoded() const { return m_encoded; }
    // The body text, for a server with or without 8BITMIME.
    const std::string& text(bool eightBitMime) const;

private:
    bool m_encoded = false;
    std::string m_text;    // as it stands (7-bit, or 8bit)
    std::string m_quoted;  // quoted-printable, made only when encoded
};

// The same DATA text as wireText() for `message` (whose own body lines are
// not used) with `body`, written into `out`, which is cleared first; its
// memory is kept, so a caller may reuse one buffer for every message.
void writeWireText(std::string& out, const MailMessage& message, const WireBody& body,
                   const WireOptions& options);

// A Message-ID for `domain` ("<...@domain>") unique in this process.
std::string makeMessageId(std::string_view domain);

}  // namespace norvale::delivery
