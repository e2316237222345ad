/*
 * Builds mail messages as their SMTP DATA text, from a MessageContent through to one text per
 * recipient. The PreparedMessage constructor encodes the attached files once and keeps a merge
 * Template when any text holds fields. build() then assembles the common header, the MIME tree
 * (text, alternative, related, mixed), the dot-stuffed body and the DKIM body hash. filledFor()
 * rebuilds a copy for one recipient's merge values. writeWireText() adds that recipient's To, Date
 * and Message-ID, prepends the signature and appends the stuffed body. The helpers below handle
 * quoted-printable, base64, RFC 2047 words, RFC 2231 parameters, header folding, flowed text,
 * dates, message ids and the greeting name.
 */
#include "delivery/mail_message.h"

#include "delivery/dkim_signer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>

#include <netdb.h>
#include <unistd.h>

namespace norvale::delivery {
namespace {

// The longest quoted-printable line, counting the "=" of a soft break.
constexpr std::size_t kQuotedPrintableWidth = 76;
// The longest header line folded() aims for; mimeParameter() also uses it to decide whether a
// plain quoted value fits.
constexpr std::size_t kHeaderWidth = 78;
// An encoded word may be 75 characters long (RFC 2047).
constexpr std::size_t kEncodedWordWidth = 75;
// kDays is indexed by tm_wday (0 is Sunday) and kMonths by tm_mon (0 is January); the names are
// fixed, so the Date field does not depend on the locale.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Upper-case hex digits, shared by Q words, quoted-printable and RFC 2231 percent codes.
constexpr char kHex[] = "0123456789ABCDEF";

// Copies the runs between line breaks whole: a text is mostly such runs.
void appendWithoutLineBreaks(std::string& out, std::string_view text) {
    // run is where the current stretch without breaks begins; each CR or LF appends the stretch
    // before it and skips itself, so "a\r\nb" gives "ab".
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        out.append(text, run, i - run);
        run = i + 1;
    }
    out.append(text, run);
}

// Trims only spaces and tabs, not other white space.
std::string_view trimmedView(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The lines of a text; CR LF, LF and CR each end one, and a break after
// the last line starts no empty line.
std::vector<std::string_view> lines(std::string_view text) {
    // Example: "a\r\nb\n" gives {"a", "b"}, while "a\n\nb" gives {"a", "", "b"}, since an empty
    // line between two breaks is kept.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        out.push_back(text.substr(start, i - start));
        // CR followed by LF is one break: the LF is skipped so it does not end a second, empty
        // line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // The text after the last break becomes a line only when it is not empty.
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

// True only for bytes 0x20 to 0x7E with no "=?" in them; text holding "=?" could be read as an
// encoded word, so callers encode it instead. An empty text counts as printable.
bool printableAscii(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) return false;
    }
    return text.find("=?") == std::string_view::npos;
}

// The length of the UTF-8 sequence that starts with `lead`.
std::size_t sequenceLength(unsigned char lead) {
    // Continuation bytes (0x80 to 0xBF) and plain ASCII both count as 1, so a stray byte is
    // encoded on its own.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// RFC 2047 "Q" words for `utf8`, none longer than 75 characters and none
// splitting a character; only the characters a phrase allows go as
// themselves, so the words fit a Subject and a display name alike.
std::vector<std::string> encodedWords(std::string_view utf8) {
    static constexpr std::string_view kOpen = "=?UTF-8?Q?";
    static constexpr std::string_view kClose = "?=";
    std::vector<std::string> words;
    std::string word(kOpen);
    for (std::size_t i = 0; i < utf8.size();) {
        // The min keeps a sequence that is cut short at the end of the text from reading past it.
        const std::size_t length = std::min(sequenceLength(static_cast<unsigned char>(utf8[i])),
                                            utf8.size() - i);
        std::string piece;
        for (std::size_t k = 0; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(utf8[i + k]);
            // Only the characters a phrase allows go as themselves; a space becomes "_" and every
            // other byte becomes "=XX".
            const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                               (byte >= '0' && byte <= '9') || byte == '!' || byte == '*' ||
                               byte == '+' || byte == '-' || byte == '/';
            if (byte == ' ') piece += '_';
            else if (plain) piece += static_cast<char>(byte);
            else piece += {'=', kHex[byte >> 4], kHex[byte & 15]};
        }
        // A word holds 63 encoded characters between the 10-character "=?UTF-8?Q?" and "?=". A
        // three-byte character encodes to 9 characters, so at most 7 of them fit one word (10 + 63
        // + 2 = 75).
        if (word.size() + piece.size() + kClose.size() > kEncodedWordWidth) {
            words.push_back(word + std::string(kClose));
            word.assign(kOpen);
        }
        word += piece;
        i += length;
    }
    words.push_back(word + std::string(kClose));
    return words;
}

// "Name: " followed by `parts`, folded before a part that would make the
// line longer than 78 characters; `separator` joins parts on one line.
std::string folded(std::string_view name, const std::vector<std::string>& parts,
                   std::string_view separator) {
    std::string out(name);
    out += ": ";
    // lineStart marks where the current physical line begins, so the length test at 317 measures
    // only that line.
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            // The first part is never moved to a new line, so a part longer than 78 characters
            // stays beside the name.
            if (out.size() - lineStart + separator.size() + parts[i].size() > kHeaderWidth) {
                out += "\r\n ";
                // lineStart points at the leading blank of the continuation, so that blank counts
                // toward the new line's width.
                lineStart = out.size() - 1;
            } else {
                out += separator;
            }
        }
        out += parts[i];
    }
    out += "\r\n";
    return out;
}

std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    // Splits on single spaces, so runs of spaces give empty words. When folded() joins them with "
    // ", or with a fold that unfolds to one blank, the original spacing comes back; a trailing
    // space yields a final empty word.
    while (start <= text.size()) {
        const std::size_t blank = text.find(' ', start);
        words.emplace_back(text.substr(start, blank == std::string_view::npos ? blank : blank - start));
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    return words;
}

std::string quotedString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// "From: "Jane Press" <press@acme.test>": a name beyond ASCII as encoded
// words, the whole folded to 78 characters.
std::string mailboxField(std::string_view field, const Mailbox& mailbox) {
    // Line breaks are removed from both address and name, so neither can start a header line of
    // its own.
    const std::string address = "<" + withoutLineBreaks(mailbox.address) + ">";
    const std::string name = withoutLineBreaks(trimmedView(mailbox.displayName));
    // With no name the field is a bare "<address>" and is never folded.
    if (name.empty()) return std::string(field) + ": " + address + "\r\n";
    if (printableAscii(name)) return folded(field, {quotedString(name), address}, " ");
    std::vector<std::string> parts = encodedWords(name);
    parts.push_back(address);
    return folded(field, parts, " ");
}

// Each call gives a new boundary, so nested multiparts never share one. The counter keeps two
// boundaries apart even if the random bits repeated.
std::string boundary() {
    // "=_" cannot occur in quoted-printable text, so no part can hold it.
    static std::atomic<unsigned> counter{0};
    // Seeded once per thread: a personal message makes one per recipient.
    thread_local std::mt19937 random{std::random_device{}()};
    // 64 bytes hold the 10-character prefix, 16 hex digits, "_" and any unsigned counter.
    char text[64];
    const auto high = static_cast<unsigned>(random());
    const auto low = static_cast<unsigned>(random());
    std::snprintf(text, sizeof text, "=_norvale_%08x%08x_%u", high, low, ++counter);
    return text;
}

// The subject becomes the HTML title with <, > and & escaped; the body is inserted as given,
// already HTML.
std::string htmlDocument(std::string_view subjectUtf8, std::string_view bodyUtf8) {
    std::string title;
    for (const char c : subjectUtf8) {
        if (c == '<') title += "&lt;";
        else if (c == '>') title += "&gt;";
        else if (c == '&') title += "&amp;";
        else title += c;
    }
    std::string out = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>";
    out += withoutLineBreaks(title);
    out += "</title>\r\n</head>\r\n<body>\r\n";
    out += bodyUtf8;
    out += "\r\n</body>\r\n</html>\r\n";
    return out;
}

// A MIME entity: its header lines (each ending in CR LF) and its body.
struct Part {
    std::string header;
    std::string body;
};

// Every text part goes as quoted-printable, whatever the characters of its text.
Part textPart(std::string_view contentType, std::string_view text) {
    return {"Content-Type: " + std::string(contentType) +
                "\r\nContent-Transfer-Encoding: quoted-printable\r\n",
            quotedPrintable(text)};
}

// `parts` inside one multipart entity of `subtype` ("alternative; ...").
Part multipart(std::string_view subtype, const std::vector<const Part*>& parts) {
    const std::string mark = boundary();
    Part out;
    out.header = "Content-Type: multipart/" + std::string(subtype) + ";\r\n boundary=\"" + mark +
                 "\"\r\n";
    // The reserve is an estimate: 64 bytes per part for its delimiter and breaks, plus 64 for the
    // preamble and the closing delimiter.
    std::size_t size = 64;
    for (const Part* part : parts) size += part->header.size() + part->body.size() + 64;
    out.body.reserve(size);
    // A preamble before the first delimiter, which MIME readers skip.
    out.body = "This is a message in MIME format.\r\n\r\n";
    for (const Part* part : parts) {
        out.body += "--" + mark + "\r\n";
        out.body += part->header;
        out.body += "\r\n";
        out.body += part->body;
        // The CR LF before each delimiter belongs to that delimiter (RFC 2046), so a child body's
        // own final line break stays part of the body.
        out.body += "\r\n";
    }
    out.body += "--" + mark + "--\r\n";
    return out;
}

// A file with a Content-ID is an inline picture the HTML refers to; any other file is an
// attachment. Both carry the name as name and filename parameters.
Part filePart(const MessageFile& file) {
    const std::string name = withoutLineBreaks(file.fileName);
    std::string type = withoutLineBreaks(file.mimeType);
    // A missing type, or one without "/", falls back to application/octet-stream.
    if (type.empty() || type.find('/') == std::string::npos) type = "application/octet-stream";
    Part part;
    part.header = "Content-Type: " + type + mimeParameter("name", name) + "\r\n";
    part.header += "Content-Transfer-Encoding: base64\r\n";
    if (!file.contentId.empty())
        part.header += "Content-ID: <" + withoutLineBreaks(file.contentId) + ">\r\n";
    part.header += std::string("Content-Disposition: ") +
                   (file.contentId.empty() ? "attachment" : "inline") +
                   mimeParameter("filename", name) + "\r\n";
    // A file without bytes gives an empty body, since base64Lines() of no bytes is empty.
    part.body = base64Lines(file.bytes ? std::string_view(*file.bytes) : std::string_view());
    return part;
}

// SMTP dot-stuffing: each line that starts with "." gets a second dot, and the text ends with CR
// LF and the ".\r\n" terminator. For example "a\r\n.b" becomes "a\r\n..b\r\n.\r\n"; an empty body
// gives just ".\r\n".
std::string stuffed(std::string_view body) {
    std::string out;
    out.reserve(body.size() + body.size() / 64 + 8);
    // Copied in runs up to each line that starts with a dot.
    std::size_t run = 0;
    if (body.starts_with('.')) out += '.';
    for (std::size_t dot = body.find("\n."); dot != std::string_view::npos;
         dot = body.find("\n.", dot + 1)) {
        // Copies up to and including the LF, then adds the extra dot before the line's own.
        out.append(body, run, dot + 1 - run);
        out += '.';
        run = dot + 1;
    }
    out.append(body, run);
    // A body that does not end in CR LF gets one, so the terminator stands on a line of its own.
    if (!out.empty() && !out.ends_with("\r\n")) out += "\r\n";
    out += ".\r\n";
    return out;
}

}  // namespace

Mailbox parseMailbox(std::string_view typed) {
    Mailbox mailbox;
    const std::string_view text = trimmedView(typed);
    const std::size_t close = text.rfind('>');
    const std::size_t open = close == std::string_view::npos ? close : text.rfind('<', close);
    if (open == std::string_view::npos) {
        mailbox.address = std::string(text);
        return mailbox;
    }
    mailbox.address = std::string(trimmedView(text.substr(open + 1, close - open - 1)));
    std::string_view name = trimmedView(text.substr(0, open));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
        for (std::size_t i = 0; i < name.size(); ++i) {
            // A backslash inside a quoted name keeps the character after it; a trailing lone
            // backslash is kept as itself.
            if (name[i] == '\\' && i + 1 < name.size()) ++i;
            mailbox.displayName += name[i];
        }
    } else {
        // An unquoted name is kept as typed, apart from trimming.
        mailbox.displayName = std::string(name);
    }
    return mailbox;
}

// Held through a shared pointer, so copies made by filledFor() share the encoded files instead of
// encoding them again.
struct PreparedMessage::FileParts {
    std::vector<Part> pictures;     // shown by the HTML part
    std::vector<Part> attachments;  // beside the release
    bool empty() const { return pictures.empty() && attachments.empty(); }
};

// The three merge texts of a content, kept so each recipient's copy can be filled; filled()
// escapes values placed into the HTML for HTML.
struct PreparedMessage::Template {
    MessageContent content;
    util::MergeTemplate subject;
    util::MergeTemplate plainText;
    std::optional<util::MergeTemplate> html;

    explicit Template(const MessageContent& c)
        : content(c), subject(c.subject), plainText(c.plainText) {
        if (c.html) html.emplace(*c.html);
    }
    bool hasFields() const {
        return subject.hasFields() || plainText.hasFields() || (html && html->hasFields());
    }
    MessageContent filled(const util::MergeValues& values) const {
        MessageContent out = content;
        out.subject = subject.filled(values);
        out.plainText = plainText.filled(values);
        if (html) out.html = html->filled(values, util::MergeEscape::Html);
        return out;
    }
};

// Files are encoded here once, for every later build().
PreparedMessage::PreparedMessage(const MessageContent& content,
                                 std::shared_ptr<const DkimSigner> signer)
    : m_signer(std::move(signer)) {
    if (!content.files.empty()) {
        auto files = std::make_shared<FileParts>();
        for (const MessageFile& file : content.files) {
            // A picture is dropped when there is no HTML, since nothing would show it.
            if (!file.contentId.empty() && !content.html) continue;
            (file.contentId.empty() ? files->attachments : files->pictures).push_back(filePart(file));
        }
        m_files = std::move(files);
    }
    auto merge = std::make_shared<const Template>(content);
    // Without fields the message is built once and keeps no template, so filledFor() returns plain
    // copies.
    if (!merge->hasFields()) {
        build(content);
        return;
    }
    // Built from the template filled with no values, so the message can be sent as it stands; the
    // template is kept for filledFor().
    build(merge->filled({}));
    m_template = std::move(merge);
}

PreparedMessage PreparedMessage::filledFor(const util::MergeValues& values) const {
    // Copies share the signer and the file parts.
    if (!m_template) return *this;
    PreparedMessage message(*this);
    // The copy drops the template, so filling it again returns it unchanged.
    message.m_template.reset();
    message.build(m_template->filled(values));
    return message;
}

void PreparedMessage::build(const MessageContent& content) {
    Mailbox from = parseMailbox(content.from);
    // A From without a display name takes senderName.
    if (from.displayName.empty()) from.displayName = content.senderName;
    m_envelopeFrom = from.address;
    const std::string subject = withoutLineBreaks(content.subject);
    m_commonHeader = mailboxField("From", from);
    m_commonHeader += headerField("Subject", subject);
    // Where the removal notice of the release asks readers to write.
    if (!from.address.empty())
        m_commonHeader += "List-Unsubscribe: <mailto:" + withoutLineBreaks(from.address) +
                          "?subject=remove>\r\n";
    m_commonHeader += "MIME-Version: 1.0\r\n";

    // A positive wrapColumn sends the text as format=flowed (RFC 3676), rewrapped at that column.
    const std::string text = content.wrapColumn > 0
                                 ? flowedText(content.plainText, content.wrapColumn)
                                 : content.plainText;
    const std::string textType = content.wrapColumn > 0
                                     ? "text/plain; charset=UTF-8; format=flowed"
                                     : "text/plain; charset=UTF-8";
    // text, or alternative(text, html), or alternative(text,
    // related(html, pictures)); inside mixed when files are attached.
    Part release = textPart(textType, text);
    if (content.html) {
        Part html = textPart("text/html; charset=UTF-8", htmlDocument(subject, *content.html));
        if (m_files && !m_files->pictures.empty()) {
            std::vector<const Part*> related{&html};
            for (const Part& picture : m_files->pictures) related.push_back(&picture);
            html = multipart("related; type=\"text/html\"", related);
        }
        // Plain text comes first and HTML last, since readers prefer the last alternative they can
        // show.
        release = multipart("alternative", {&release, &html});
    }
    if (m_files && !m_files->attachments.empty()) {
        std::vector<const Part*> mixed{&release};
        for (const Part& attachment : m_files->attachments) mixed.push_back(&attachment);
        release = multipart("mixed", mixed);
    }
    // The outermost part's Content-Type goes into the common header; its body becomes the message
    // body.
    m_commonHeader += release.header;
    m_body = std::move(release.body);
    // Stuffing and the body hash are computed once per build and reused for every recipient.
    m_stuffedBody = stuffed(m_body);
    // The hash is taken over the body before dot-stuffing.
    if (m_signer) m_bodyHash = m_signer->bodyHash(m_body);
}

PreparedMessage::~PreparedMessage() = default;

// out is cleared, not reallocated, so one buffer can serve a whole mailing. The order is signature
// field, header, blank line, stuffed body.
void writeWireText(std::string& out, const PreparedMessage& m, std::string_view recipient,
                   const WireOptions& options) {
    std::string header;
    header.reserve(m.commonHeader().size() + recipient.size() + 128);
    header += m.commonHeader();
    if (options.recipientName.empty()) {
        header += "To: <";
        appendWithoutLineBreaks(header, recipient);
        header += ">\r\n";
    } else {
        // A recipient name makes a folded, possibly encoded mailbox field; without one, To is a
        // bare address.
        header += mailboxField("To", {options.recipientName, std::string(recipient)});
    }
    header += "Date: ";
    // A preset dateValue is used verbatim instead of formatting date.
    if (options.dateValue.empty())
        header += dateHeaderValue(options.date);
    else
        header += options.dateValue;
    header += "\r\n";
    if (!options.messageId.empty()) {
        header += "Message-ID: ";
        appendWithoutLineBreaks(header, options.messageId);
        header += "\r\n";
    }
    out.clear();
    out.reserve(header.size() + m.stuffedBody().size() + 600);
    // The signer is given the full per-recipient header and the stored body hash.
    if (m.signer()) out += m.signer()->signatureField(header, m.bodyHash());
    out += header;
    out += "\r\n";
    out += m.stuffedBody();
}

std::string wireText(const PreparedMessage& message, std::string_view recipient,
                     const WireOptions& options) {
    std::string out;
    writeWireText(out, message, recipient, options);
    return out;
}

// An RFC 5322 date in local time. tm_gmtoff is seconds east of UTC; an offset of -330 minutes
// gives absolute 330, so 330 / 60 = 5 and 330 % 60 = 30, written as "-0530".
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

// Whatever follows the last "@", trimmed; empty when there is no "@".
std::string domainOf(std::string_view address) {
    const auto at = address.rfind('@');
    if (at == std::string_view::npos) return {};
    return std::string(trimmedView(address.substr(at + 1)));
}

std::string quotedPrintable(std::string_view text) {
    // Each line is encoded on its own, so any mix of CR LF, LF and CR comes out as CR LF.
    const std::vector<std::string_view> textLines = lines(text);
    // Written through a pointer into room for the worst case (every byte
    // as "=XX", a soft break per 25 bytes), then cut to size: appending
    // byte by byte costs more than the encoding.
    std::string out(text.size() * 4 + textLines.size() * 2 + 8, '\0');
    char* to = out.data();
    for (const std::string_view line : textLines) {
        std::size_t width = 0;  // of the encoded line so far
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto byte = static_cast<unsigned char>(line[i]);
            // Spaces and tabs go plain except as the last byte of a line, where they become =20 or
            // =09.
            const bool last = i + 1 == line.size();
            // Blanks at the end of a line would be lost in transit.
            const bool plain = (byte >= 33 && byte <= 126 && byte != '=') ||
                               ((byte == ' ' || byte == '\t') && !last);
            const std::size_t size = plain ? 1 : 3;
            // A soft break keeps every line within 76 characters, its "="
            // included; the last piece of a line needs no room for one.
            const std::size_t limit = last ? kQuotedPrintableWidth : kQuotedPrintableWidth - 1;
            if (width + size > limit) {
                *to++ = '=';
                *to++ = '\r';
                *to++ = '\n';
                width = 0;
            }
            if (plain) {
                *to++ = static_cast<char>(byte);
            } else {
                *to++ = '=';
                *to++ = kHex[byte >> 4];
                *to++ = kHex[byte & 15];
            }
            width += size;
        }
        *to++ = '\r';
        *to++ = '\n';
    }
    // A line ending is written after every line, so a text without a final break still ends in CR
    // LF; an empty text gives an empty result.
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

std::string base64Lines(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr std::size_t kGroupsPerLine = 19;  // 76 characters
    // Every three bytes make a group of four characters; a short last group is padded with "=", so
    // "M" gives "TQ==".
    const std::size_t groups = (bytes.size() + 2) / 3;
    // Room for the characters plus one CR LF per full line and one for the last line.
    std::string out(groups * 4 + (groups / kGroupsPerLine + 1) * 2, '\0');
    char* to = out.data();
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t left = bytes.size() - g * 3;
        const unsigned a = from[0];
        // Missing bytes of the last group read as 0; their characters are replaced by "=".
        const unsigned b = left > 1 ? from[1] : 0;
        const unsigned c = left > 2 ? from[2] : 0;
        *to++ = kDigits[a >> 2];
        *to++ = kDigits[((a & 3) << 4) | (b >> 4)];
        *to++ = left > 1 ? kDigits[((b & 15) << 2) | (c >> 6)] : '=';
        *to++ = left > 2 ? kDigits[c & 63] : '=';
        from += 3;
        // Every line ends in CR LF, the last one included, so the body fits straight into a
        // multipart.
        if ((g + 1) % kGroupsPerLine == 0 || g + 1 == groups) {
            *to++ = '\r';
            *to++ = '\n';
        }
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

// Returns one or more parameters, each starting ";\r\n " so it folds onto its own line after the
// value it is appended to.
std::string mimeParameter(std::string_view name, std::string_view utf8Value) {
    const std::string value = withoutLineBreaks(utf8Value);
    bool plain = printableAscii(value);
    // A printable value still goes encoded when the quoted parameter would not fit the width.
    if (plain && name.size() + value.size() + 6 > kHeaderWidth) plain = false;
    if (plain) {
        std::string out = ";\r\n " + std::string(name) + "=\"";
        for (const char c : value) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    }
    // RFC 2231: name*0*=UTF-8''..., name*1*=..., each piece within a line.
    constexpr std::size_t kPiece = 60;
    // The first piece starts with the charset and an empty language, as RFC 2231 writes them.
    std::vector<std::string> pieces{"UTF-8''"};
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        const bool safe = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                          (byte >= '0' && byte <= '9') || byte == '.' || byte == '-' ||
                          byte == '_' || byte == '!' || byte == '~';
        // Unreserved bytes stay as themselves; all others become %XX, so "é" (C3 A9) becomes
        // "%C3%A9".
        std::string code = safe ? std::string(1, c)
                                : std::string{'%', kHex[byte >> 4], kHex[byte & 15]};
        // A character's bytes stay in one piece, so each decodes alone.
        if (pieces.back().size() + code.size() > kPiece && (byte < 0x80 || byte >= 0xC0))
            pieces.emplace_back();
        pieces.back() += code;
    }
    std::string out;
    // A single piece is written "name*=", and several are numbered "name*0*=", "name*1*=" and so
    // on.
    for (std::size_t i = 0; i < pieces.size(); ++i)
        out += ";\r\n " + std::string(name) + "*" +
               (pieces.size() > 1 ? std::to_string(i) + "*" : std::string()) + "=" + pieces[i];
    return out;
}

std::string headerField(std::string_view name, std::string_view utf8Value) {
    const std::string value = withoutLineBreaks(utf8Value);
    // Printable ASCII folds between its words; anything else is folded between encoded words, as a
    // word cannot be split.
    if (printableAscii(value)) return folded(name, wordsOf(value), " ");
    return folded(name, encodedWords(value), " ");
}

std::string flowedText(std::string_view text, int column) {
    // A column of zero or less is treated as 1.
    const std::size_t width = column > 0 ? static_cast<std::size_t>(column) : 1;
    std::string out;
    out.reserve(text.size() + text.size() / 32 + 8);
    // A soft break ends in a blank before CR LF, which a flowed reader joins to the next line; a
    // hard break does not.
    const auto emit = [&out](std::string_view piece, bool soft) {
        // Stuffed, so a reader takes none of these for a quote or a flow mark.
        if (!piece.empty() && (piece.front() == ' ' || piece.front() == '>' || piece.starts_with("From ")))
            out += ' ';
        out += piece;
        if (soft) out += ' ';
        out += "\r\n";
    };
    for (std::string_view line : lines(text)) {
        // A hard break ends in no blank: one there would make it soft.
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        while (line.size() > width) {
            // Break at the last blank within the width, else at the first after it.
            std::size_t blank = line.rfind(' ', width);
            // A blank at index 0 would give an empty piece, so the search then moves past the
            // width.
            if (blank == std::string_view::npos || blank == 0) blank = line.find(' ', width);
            // A line with no blank to break at stays whole, however long.
            if (blank == std::string_view::npos) break;
            emit(line.substr(0, blank), true);
            line.remove_prefix(blank + 1);
        }
        emit(line, false);
    }
    return out;
}

// Microseconds since the epoch plus a process-wide counter, so two ids made in the same
// microsecond still differ. An empty domain gives localhost.
std::string makeMessageId(std::string_view domain) {
    static std::atomic<unsigned long long> counter{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    return "<" + std::to_string(micros) + "." + std::to_string(++counter) + ".norvale@" +
           std::string(domain.empty() ? "localhost" : domain) + ">";
}

// The name given in the SMTP greeting: the host's canonical name when it holds a dot and does not
// start with localhost, else the local address as a literal.
std::string greetingName(std::string_view localAddress) {
    // Asked once: the name does not change while the program runs.
    static const std::string fullName = [] {
        char host[256] = {};
        // The buffer is zero-filled and one byte shorter is passed, so the name always ends in a
        // NUL.
        if (gethostname(host, sizeof host - 1) != 0) return std::string();
        addrinfo hints{};
        hints.ai_flags = AI_CANONNAME;
        addrinfo* found = nullptr;
        std::string name = host;
        if (getaddrinfo(host, nullptr, &hints, &found) == 0 && found) {
            if (found->ai_canonname) name = found->ai_canonname;
            freeaddrinfo(found);
        }
        // A name without a dot is no domain name (RFC 5321 4.1.4).
        if (name.find('.') == std::string::npos || name.starts_with("localhost")) return std::string();
        return name;
    }();
    if (!fullName.empty()) return fullName;
    // An address with a colon is IPv6 and takes the "IPv6:" tag; no address falls back to
    // 127.0.0.1.
    if (localAddress.find(':') != std::string_view::npos)
        return "[IPv6:" + std::string(localAddress) + "]";
    return "[" + std::string(localAddress.empty() ? "127.0.0.1" : localAddress) + "]";
}

}  // namespace norvale::delivery
