// One release as it goes over the wire, the same for both delivery paths.
//
// A PreparedMessage is made once per mailing from the release: the From
// and Subject headers encoded (RFC 2047 for text beyond ASCII), and the
// body as MIME: a text/plain part (wrapped as format=flowed when asked)
// and, for an HTML release, a text/html part holding a whole document,
// as multipart/alternative (with the pictures it shows as
// multipart/related), and the attached files beside them as
// multipart/mixed. Text parts are UTF-8 in quoted-printable and files
// base64, so the message is 7-bit and no line on the wire exceeds 78:
// nothing is cut or merged, and no server needs 8BITMIME. With a DKIM
// signer the body hash is taken once here. writeWireText() then adds what
// differs per recipient (To, Date, Message-ID, the DKIM signature) and
// writes the DATA text, leading dots doubled and ended by ".".
//
// A release with merge fields (util/merge_fields.h) is kept as its
// templates; filledFor() makes each recipient's message from them, on the
// thread that sends it.
//
// Header texts never carry a line break onto the wire: CR and LF are taken
// out of them. Inputs are UTF-8. Plain C++ (OpenSSL through the
// signer); a PreparedMessage is immutable, so threads share one.
#pragma once

#include "util/merge_fields.h"

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::delivery {

class DkimSigner;

// A mailbox as a user types it: "Jane Press <press@acme.test>",
// "\"Press, Acme\" <press@acme.test>" or just "press@acme.test".
struct Mailbox {
    std::string displayName;  // without quotes; empty when none
    std::string address;      // trimmed, without angle brackets
};
Mailbox parseMailbox(std::string_view typed);

// A file that goes with the release: attached, or, with a content ID, a
// picture the HTML shows ("cid:" + contentId), kept beside it as
// multipart/related.
struct MessageFile {
    std::string fileName;  // UTF-8, as the reader sees it
    std::string mimeType;  // "application/pdf", "image/png"
    std::shared_ptr<const std::string> bytes;
    std::string contentId;  // without brackets; empty: an attachment
};

// What every recipient of a mailing gets.
struct MessageContent {
    std::string from;       // the return address as typed
    // The name From shows when `from` holds none (the sender of step 1).
    std::string senderName;
    std::string subject;
    std::string plainText;  // the release as text; lines end in CR LF, LF or CR
    // The release as HTML (the body's markup): sent beside the text when set.
    std::optional<std::string> html;
    // The text part is wrapped at this column, as format=flowed; 0: not.
    int wrapColumn = 0;
    // In base64, encoded once for every recipient. Pictures go only with
    // an HTML release.
    std::vector<MessageFile> files;
};

// Who a message is for, as the message says it: the name To shows, and
// the values of the merge fields (the sender's among them).
struct Addressee {
    std::string name;  // UTF-8; empty: the bare address
    util::MergeValues fields;
};

class PreparedMessage {
public:
    explicit PreparedMessage(const MessageContent& content,
                             std::shared_ptr<const DkimSigner> signer = {});
    ~PreparedMessage();

    // The bare return address, for MAIL FROM.
    const std::string& envelopeFrom() const { return m_envelopeFrom; }
    // The header fields every recipient gets (From, Subject,
    // List-Unsubscribe, MIME-Version, Content-Type), each ending in CR LF.
    const std::string& commonHeader() const { return m_commonHeader; }
    // The MIME body as it follows the header's empty line, before SMTP
    // doubles leading dots.
    const std::string& body() const { return m_body; }
    // The same, as DATA sends it: leading dots doubled, ended by ".".
    const std::string& stuffedBody() const { return m_stuffedBody; }
    const DkimSigner* signer() const { return m_signer.get(); }
    const std::string& bodyHash() const { return m_bodyHash; }

    // Whether the subject or the body holds merge fields: then each
    // recipient's message is filledFor() its values.
    bool personal() const { return m_template != nullptr; }
    // Without values the fields take their fallbacks, so a personal
    // message sent as it is still shows no braces.
    PreparedMessage filledFor(const util::MergeValues& values) const;

private:
    struct Template;
    struct FileParts;
    void build(const MessageContent& content);

    std::shared_ptr<const Template> m_template;
    std::shared_ptr<const FileParts> m_files;
    std::string m_envelopeFrom;
    std::string m_commonHeader;
    std::string m_body;
    std::string m_stuffedBody;
    std::shared_ptr<const DkimSigner> m_signer;
    std::string m_bodyHash;
};

struct WireOptions {
    std::time_t date = 0;
    std::string messageId;  // "<...>"
    // The name To shows beside the address (UTF-8); empty: none.
    std::string recipientName;
    // dateHeaderValue(date) when the caller has it already; empty: made here.
    std::string dateValue;
};

// The DATA text for `recipient`: the header (a DKIM-Signature first when
// the message has a signer), the empty line, the body with its leading
// dots doubled, and ".\r\n". Written into `out`, which is cleared first;
// its memory is kept, so a caller may reuse one buffer for every message.
void writeWireText(std::string& out, const PreparedMessage& message, std::string_view recipient,
                   const WireOptions& options);
std::string wireText(const PreparedMessage& message, std::string_view recipient,
                     const WireOptions& options);

// "Thu, 12 Dec 2026 13:05:00 +0100": English names, the local time and its
// numeric zone.
std::string dateHeaderValue(std::time_t when);

// The text without CR and LF, which would end a header or command early.
std::string withoutLineBreaks(std::string_view text);
// Whether `text` holds a CR or LF; such an address is never sent.
bool holdsLineBreak(std::string_view text);
// The part of an address after its last "@", blanks around it removed.
std::string domainOf(std::string_view address);

// Bytes in base64 (RFC 2045), lines of 76 characters ending in CR LF.
std::string base64Lines(std::string_view bytes);

// "; name=value" for a MIME header, on a line of its own: a quoted string
// for printable ASCII, RFC 2231 percent-encoded UTF-8 otherwise, cut into
// numbered sections so that no line passes 78 characters.
std::string mimeParameter(std::string_view name, std::string_view utf8Value);

// A text in quoted-printable (RFC 2045): lines of at most 76 characters,
// CR LF between them, soft breaks ending in "=".
std::string quotedPrintable(std::string_view text);

// A header field "Name: value" for UTF-8 `value`, folded to lines of at
// most 78 characters; text beyond printable ASCII goes as RFC 2047
// encoded words. Ends in CR LF.
std::string headerField(std::string_view name, std::string_view utf8Value);

// Text wrapped at `column` as format=flowed (RFC 3676): a line broken at a
// blank keeps the blank at its end; lines starting with a blank, ">" or
// "From " get a blank in front. Lines end in CR LF.
std::string flowedText(std::string_view text, int column);

// A Message-ID for `domain` ("<...@domain>") unique in this process.
std::string makeMessageId(std::string_view domain);

// The name this host gives in EHLO: its fully qualified domain name, or,
// when it has none, the address literal of `localAddress` ("[192.0.2.1]").
std::string greetingName(std::string_view localAddress);

}  // namespace norvale::delivery
