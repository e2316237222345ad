/*
 * Tests the message builder used for delivery: the Date header, quoted-printable and base64
 * bodies, mailbox parsing, encoded and folded header fields and format=flowed text, then whole
 * messages. A MessageContent, mostly from release(), becomes a PreparedMessage, which wireText
 * writes out for one recipient using WireOptions for date, message id and recipient name.
 * filledFor puts per-recipient values into merge placeholders. Most whole-message checks turn the
 * wire text into its stored form with asStored and pass it to peers::readMime, reading back
 * fields, parts, files and defects as JSON. splitCrlf lets the tests bound the length of every
 * line.
 */
#include "delivery/mail_message.h"
#include "mail_peers.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <string>
#include <vector>

namespace norvale::delivery {
namespace {

// Splits at each CRLF; a last piece with no CRLF is kept only when non-empty, so "a\r\nb" and
// "a\r\nb\r\n" both give {"a", "b"}. A lone LF or CR stays inside its line.
std::vector<std::string> splitCrlf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + 2;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

TEST(MailMessage, DateCarriesTheZone) {
    // A POSIX zone rule, so no time zone database is needed.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    // 9 March 2026 15:04:05 UTC is 11:04:05 EDT.
    EXPECT_EQ(dateHeaderValue(1773068645), "Mon, 9 Mar 2026 11:04:05 -0400");
    // Leaves TZ at UTC for whatever runs next in the process.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(dateHeaderValue(1773068645), "Mon, 9 Mar 2026 15:04:05 +0000");
}

TEST(MailMessage, QuotedPrintable) {
    // Bytes above 127 and '=' become =XX, a blank before a line end becomes =20, any CR, LF or
    // CRLF becomes CRLF, and output always ends in CRLF. 77 a's break after 75 with a soft "="
    // break, and 74 a's plus é break before =E9, since 74 + 3 would pass 76.
    const struct {
        std::string text;
        std::string want;
    } cases[] = {
        {"plain text", "plain text\r\n"},
        {"caf\xc3\xa9 = ok", "caf=C3=A9 =3D ok\r\n"},
        {"trailing blank \r\nnext", "trailing blank=20\r\nnext\r\n"},
        {"a\nb\rc\r\n", "a\r\nb\r\nc\r\n"},
        {std::string(76, 'a'), std::string(76, 'a') + "\r\n"},  // fits as it is
        {std::string(77, 'a'), std::string(75, 'a') + "=\r\naa\r\n"},
        {std::string(74, 'a') + "\xe9", std::string(74, 'a') + "=\r\n=E9\r\n"},
        {".dot", ".dot\r\n"},  // SMTP doubles it, not the encoding
    };
    for (const auto& c : cases) EXPECT_EQ(quotedPrintable(c.text), c.want) << c.text;
    // No line of a long text, whatever it holds, exceeds 76.
    std::string mixed;
    // Every seventh byte is 0xE9, every fifth of the others a blank, the rest 'x', so escapes and
    // blanks fall at many positions relative to the 76-character limit.
    for (int i = 0; i < 3000; ++i) mixed += static_cast<char>(i % 7 == 0 ? 0xE9 : i % 5 == 0 ? ' ' : 'x');
    for (const std::string& line : splitCrlf(quotedPrintable(mixed))) EXPECT_LE(line.size(), 76u);
}

TEST(MailMessage, MailboxesAsTyped) {
    const struct {
        const char* typed;
        const char* name;
        const char* address;
    } cases[] = {
        {"press@acme.test", "", "press@acme.test"},
        {"  press@acme.test ", "", "press@acme.test"},
        {"Jane Press <press@acme.test>", "Jane Press", "press@acme.test"},
        {"\"Press, Acme \\\"Ltd\\\"\" < press@acme.test >", "Press, Acme \"Ltd\"", "press@acme.test"},
        {"<press@acme.test>", "", "press@acme.test"},
    };
    for (const auto& c : cases) {
        const Mailbox m = parseMailbox(c.typed);
        EXPECT_EQ(m.displayName, c.name) << c.typed;
        EXPECT_EQ(m.address, c.address) << c.typed;
    }
}

TEST(MailMessage, HeaderFieldsAreEncodedAndFolded) {
    EXPECT_EQ(headerField("Subject", "Harbour opens"), "Subject: Harbour opens\r\n");
    // Non-ASCII forces a Q encoded word, in which a blank is written "_" and the bytes as =XX.
    EXPECT_EQ(headerField("Subject", "Caf\xc3\xa9 opens"),
              "Subject: =?UTF-8?Q?Caf=C3=A9_opens?=\r\n");
    // "=?" in plain text would be taken for an encoded word.
    EXPECT_EQ(headerField("Subject", "a =?b?= c"), "Subject: =?UTF-8?Q?a_=3D=3Fb=3F=3D_c?=\r\n");
    // CR and LF in a value are dropped rather than kept as a line break, so the value stays one
    // field: "News\r\nBcc: ..." becomes "NewsBcc: ...".
    EXPECT_EQ(headerField("Subject", "News\r\nBcc: victim@example.test"),
              "Subject: NewsBcc: victim@example.test\r\n");
    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "word\xc3\xa9 ";
    // One value of forty encoded words and one with a 200-character word, to test folding in both.
    for (const std::string& value : {longText, std::string(200, 'x') + " " + std::string(10, 'y')}) {
        const std::string field = headerField("Subject", value);
        ASSERT_TRUE(field.ends_with("\r\n"));
        const std::vector<std::string> lines = splitCrlf(field);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].size() <= 78) continue;
            // Only a single word longer than a line may stay longer.
            const std::string rest = lines[i].substr(i == 0 ? 9 : 1);
            EXPECT_EQ(rest.find(' '), std::string::npos) << lines[i];
        }
        // Every continuation line starts with a blank, as folding requires.
        for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i][0], ' ') << field;
    }
}

TEST(MailMessage, FlowedText) {
    const struct {
        std::string text;
        int column;
        std::string want;
    } cases[] = {
        {"short line", 20, "short line\r\n"},
        {"one two three four", 9, "one two \r\nthree \r\nfour\r\n"},
        {"trailing   \r\nnext", 20, "trailing\r\nnext\r\n"},
        {"> quoted\r\n lead\r\nFrom here", 20, " > quoted\r\n  lead\r\n From here\r\n"},
        {std::string(30, 'x') + " y", 10, std::string(30, 'x') + " \r\ny\r\n"},
        {"", 10, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(flowedText(c.text, c.column), c.want) << c.text;
}

// Sample content for most tests: a display name and subject beyond ASCII, a plain text that starts
// with a dot and ends in a 1200-character word, and HTML with a line that starts with a dot.
MessageContent release() {
    MessageContent c;
    c.from = "Jane Pr\u00e9sse <press@acme.test>";
    c.subject = "Caf\u00e9 opens \u20ac today";
    c.plainText = ".leading dot\r\nCaf\u00e9 \u201cquoted\u201d \U0001F6A4\r\n" + std::string(1200, 'w');
    c.html = "<P>Caf\u00e9 &#128676;</P>\r\n<P>.dot</P>";
    return c;
}

TEST(MailMessage, PreparedMessageIsSevenBitMime) {
    const PreparedMessage m(release());
    // envelopeFrom is the bare address taken from the From text.
    EXPECT_EQ(m.envelopeFrom(), "press@acme.test");
    WireOptions options;
    options.date = 0;
    options.messageId = "<1@acme.test>";
    // The recipient holds CRLF and a Bcc line; the To header expected below has the CRLF dropped
    // and the whole text kept inside one address.
    const std::string wire = wireText(m, "jo@example.test\r\nBcc: victim@example.test", options);
    const std::string header = wire.substr(0, wire.find("\r\n\r\n") + 2);
    EXPECT_NE(header.find("From: =?UTF-8?Q?Jane_Pr=C3=A9sse?= <press@acme.test>\r\n"), std::string::npos)
        << header;
    EXPECT_NE(header.find("To: <jo@example.testBcc: victim@example.test>\r\n"), std::string::npos);
    EXPECT_NE(header.find("Subject: =?UTF-8?Q?Caf=C3=A9_opens_=E2=82=AC_today?=\r\n"),
              std::string::npos);
    EXPECT_NE(header.find("List-Unsubscribe: <mailto:press@acme.test?subject=remove>\r\n"),
              std::string::npos);
    EXPECT_NE(header.find("MIME-Version: 1.0\r\n"), std::string::npos);
    EXPECT_NE(header.find("Content-Type: multipart/alternative;"), std::string::npos);
    EXPECT_NE(header.find("Message-ID: <1@acme.test>\r\n"), std::string::npos);
    // Every byte is 7-bit, so all the non-ASCII content must have been encoded.
    for (const char c : wire) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    for (const std::string& line : splitCrlf(wire)) EXPECT_LE(line.size(), 78u) << line;
    // Leading dots doubled on the wire; the end marker last.
    EXPECT_NE(wire.find("\r\n..leading dot\r\n"), std::string::npos);
    // The message ends with the closing boundary's "--" and then the ".\r\n" end marker.
    EXPECT_TRUE(wire.ends_with("--\r\n.\r\n"));
    // body() holds the text without dot doubling; only wireText doubles dots.
    EXPECT_EQ(m.body().find("\r\n..leading"), std::string::npos);

    MessageContent plain = release();
    plain.html.reset();
    plain.from = "press@acme.test";
    const std::string text = wireText(PreparedMessage(plain), "jo@example.test", options);
    EXPECT_NE(text.find("From: <press@acme.test>\r\n"), std::string::npos);
    EXPECT_NE(text.find("Content-Type: text/plain; charset=UTF-8\r\n"
                        "Content-Transfer-Encoding: quoted-printable\r\n"),
              std::string::npos);
    EXPECT_EQ(text.find("multipart"), std::string::npos);
    // A body that starts with a dot, and lines of dots, keep them all.
    plain.plainText = ".first\r\n..second\r\n.";
    const std::string dots = wireText(PreparedMessage(plain), "jo@example.test", options);
    // Each line that starts with a dot gains one more: ".first" becomes "..first", "..second"
    // becomes "...second" and the last "." becomes "..", before the end marker.
    EXPECT_TRUE(dots.ends_with("\r\n\r\n..first\r\n...second\r\n..\r\n.\r\n")) << dots;
    // Two calls with the same domain give different ids.
    EXPECT_NE(makeMessageId("example.com"), makeMessageId("example.com"));
}

// What a strict parser (Python's email package, default policy) reads back
// is what was written, with no defect.
TEST(MailMessage, AStrictParserReadsBackWhatWasWritten) {
    MessageContent content = release();
    content.wrapColumn = 60;
    const PreparedMessage m(content);
    WireOptions options;
    options.date = 1773068645;
    options.messageId = "<1@acme.test>";
    std::string wire = wireText(m, "jo@example.test", options);
    // As a receiver stores it: the dots undone, without the end marker.
    wire.resize(wire.size() - 3);
    std::string stored;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        if (wire[i] == '.' && (i == 0 || wire[i - 1] == '\n')) continue;
        stored += wire[i];
    }
    // fromLatin1 keeps each byte as one character, which is enough since the wire text is 7-bit.
    const QJsonObject got = peers::readMime(QString::fromLatin1(stored.data(), static_cast<qsizetype>(stored.size())));
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(got["defects"].toArray().size(), 0) << QJsonDocument(got).toJson().toStdString();
    EXPECT_EQ(got["subject"].toString(), QString::fromUtf8("Café opens € today"));
    EXPECT_EQ(got["from_name"].toString(), QString::fromUtf8("Jane Présse"));
    EXPECT_EQ(got["from_address"].toString(), "press@acme.test");
    const QJsonArray parts = got["parts"].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].toObject()["type"].toString(), "text/plain");
    // format=flowed undone: the long word and the lines come back whole.
    EXPECT_EQ(parts[0].toObject()["flowed"].toString(),
              QString::fromUtf8(".leading dot\nCafé “quoted” 🚤\n") + QString(1200, 'w') + "\n");
    EXPECT_EQ(parts[1].toObject()["type"].toString(), "text/html");
    const QString html = parts[1].toObject()["text"].toString();
    EXPECT_TRUE(html.startsWith("<!DOCTYPE html>")) << html.toStdString();
    // The HTML's CRLF comes back as LF after parsing.
    EXPECT_TRUE(html.contains(QString::fromUtf8("<P>Café &#128676;</P>\n<P>.dot</P>"))) << html.toStdString();
}

// The stored form of a wire text: dots undone, the end marker dropped.
std::string asStored(std::string wire) {
    // Expects the wire text to end with the three-byte end marker, which is cut off before the
    // dots are undone.
    wire.resize(wire.size() - 3);
    std::string stored;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        if (wire[i] == '.' && (i == 0 || wire[i - 1] == '\n')) continue;
        stored += wire[i];
    }
    return stored;
}

// Hands the stored form to the strict parser and returns its JSON report.
QJsonObject parsed(const std::string& wire) {
    const std::string stored = asStored(wire);
    return peers::readMime(QString::fromLatin1(stored.data(), static_cast<qsizetype>(stored.size())));
}

// Names on the envelope: the sender's from step 1 unless the return
// address has its own, the recipient's beside the address; a strict parser
// reads both back whatever their characters.
TEST(MailMessage, NamesOnTheEnvelope) {
    struct Case {
        const char* from;
        const char* senderName;
        const char* recipientName;
        const char* wantFromName;
    };
    // The From name comes from content.from when that has one, otherwise from senderName, and an
    // empty senderName gives no name; recipient names hold a comma, an apostrophe, quotes and
    // non-ASCII.
    const Case cases[] = {
        {"press@acme.test", "Jane Press", "Maria López", "Jane Press"},
        {"Acme Press Office <press@acme.test>", "Jane Press", "O'Brien, Seán", "Acme Press Office"},
        {"press@acme.test", "", "", ""},
        {"press@acme.test", "Zoë \"the\" Presse", "Dr. A. \"Al\" Smith", "Zoë \"the\" Presse"},
    };
    for (const Case& c : cases) {
        MessageContent content = release();
        content.from = c.from;
        content.senderName = c.senderName;
        WireOptions options;
        options.messageId = "<1@acme.test>";
        options.recipientName = c.recipientName;
        const std::string wire = wireText(PreparedMessage(content), "maria@example.test", options);
        const QJsonObject got = parsed(wire);
        EXPECT_EQ(got["defects"].toArray().size(), 0) << QJsonDocument(got).toJson().toStdString();
        EXPECT_EQ(got["from_name"].toString(), QString::fromUtf8(c.wantFromName)) << c.from;
        EXPECT_EQ(got["from_address"].toString(), "press@acme.test");
        EXPECT_EQ(got["to_name"].toString(), QString::fromUtf8(c.recipientName));
        EXPECT_EQ(got["to_address"].toString(), "maria@example.test");
        // Encoding the names must not push any line past 78.
        for (const std::string& line : splitCrlf(wire)) EXPECT_LE(line.size(), 78u) << line;
    }
}

TEST(MailMessage, APersonalMessageIsFilledPerRecipient) {
    MessageContent content = release();
    // Placeholders take the form {Field} or {Field|fallback}; content with them is personal, while
    // release() has none.
    content.subject = "News for {Outlet|your readers}";
    content.plainText = "Dear {FirstName|colleague},\r\nfrom {MyName}\r\n";
    content.html = "<P>Dear {FirstName|colleague}, at {Outlet}</P>";
    const PreparedMessage m(content);
    ASSERT_TRUE(m.personal());
    EXPECT_FALSE(PreparedMessage(release()).personal());

    util::MergeValues maria;
    maria[static_cast<int>(util::MergeField::FirstName)] = "María";
    maria[static_cast<int>(util::MergeField::Outlet)] = "Smith & Sons";
    maria[static_cast<int>(util::MergeField::MyName)] = "Jane";
    // filledFor returns a new message with the values in place, which is no longer personal.
    const PreparedMessage filled = m.filledFor(maria);
    EXPECT_FALSE(filled.personal());
    QJsonObject got = parsed(wireText(filled, "maria@example.test", {}));
    EXPECT_EQ(got["defects"].toArray().size(), 0);
    EXPECT_EQ(got["subject"].toString(), "News for Smith & Sons");
    QJsonArray parts = got["parts"].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].toObject()["text"].toString(), QString::fromUtf8("Dear María,\nfrom Jane\n"));
    // A value put into the HTML is escaped, so "&" becomes "&amp;".
    EXPECT_TRUE(parts[1].toObject()["text"].toString().contains(
        QString::fromUtf8("<P>Dear María, at Smith &amp; Sons</P>")));

    // Sent without values, the fallbacks stand and no brace is left.
    got = parsed(wireText(m, "jo@example.test", {}));
    EXPECT_EQ(got["subject"].toString(), "News for your readers");
    parts = got["parts"].toArray();
    // MyName has no fallback, so with no values it becomes empty text.
    EXPECT_EQ(parts[0].toObject()["text"].toString(), "Dear colleague,\nfrom \n");
    EXPECT_FALSE(parts[1].toObject()["text"].toString().contains('{'));
}

std::string sha256Hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// A picture shown by the HTML and two attachments, one with a long name
// beyond ASCII: a strict parser finds each whole, named and in its place,
// in a personal message too.
TEST(MailMessage, PicturesAndAttachmentsArriveWhole) {
    // An 8-byte PNG signature, then 3000 bytes of i*7 cut to a char; since 7 and 256 share no
    // factor, every byte value appears, NUL included.
    std::string png("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 3000; ++i) png += static_cast<char>(i * 7);
    std::string pdf = "%PDF-1.4\n";
    // i % 251 gives each value from 0 to 250; with the 9-byte header the data is 100010 bytes.
    for (int i = 0; i < 100001; ++i) pdf += static_cast<char>(i % 251);
    MessageContent content = release();
    content.html = "<P>Dear {FirstName|there}</P><IMG SRC=\"cid:logo.1@acme.test\">";
    // Each file has a name, a type, shared data and a content id; the logo's id matches the cid in
    // the HTML, the notes file's empty type is expected to come out as application/octet-stream,
    // and the long name goes beyond ASCII.
    content.files = {
        {"logo.png", "image/png", std::make_shared<const std::string>(png), "logo.1@acme.test"},
        {"Présentation du produit « Harbour » pour la presse, janvier 2027.pdf", "application/pdf",
         std::make_shared<const std::string>(pdf), ""},
        {"notes \"v2\".txt", "", std::make_shared<const std::string>("plain notes\n"), ""},
    };
    util::MergeValues values;
    values[static_cast<int>(util::MergeField::FirstName)] = "Ann";
    const PreparedMessage m(content);
    const PreparedMessage filled = m.filledFor(values);
    // The same checks run on the message with placeholders and on the filled one, so filling must
    // keep the files and the structure.
    for (const PreparedMessage* message : {&m, &filled}) {
        const std::string wire = wireText(*message, "ann@example.test", {});
        for (const std::string& line : splitCrlf(wire)) ASSERT_LE(line.size(), 78u) << line;
        const QJsonObject got = parsed(wire);
        EXPECT_EQ(got["defects"].toArray().size(), 0) << QJsonDocument(got).toJson().toStdString();
        const QJsonArray files = got["files"].toArray();
        ASSERT_EQ(files.size(), 3) << QJsonDocument(got).toJson().toStdString();
        const QJsonObject logo = files[0].toObject();
        EXPECT_EQ(logo["type"].toString(), "image/png");
        EXPECT_EQ(logo["content_id"].toString(), "<logo.1@acme.test>");
        // The file named by a cid sits in multipart/related beside the HTML, while the attachments
        // sit in multipart/mixed.
        EXPECT_EQ(logo["parent"].toString(), "multipart/related");
        EXPECT_EQ(logo["sha256"].toString().toStdString(), sha256Hex(png));
        const QJsonObject kit = files[1].toObject();
        EXPECT_EQ(kit["filename"].toString(), QString::fromUtf8(content.files[1].fileName.c_str()));
        EXPECT_EQ(kit["disposition"].toString(), "attachment");
        EXPECT_EQ(kit["parent"].toString(), "multipart/mixed");
        EXPECT_EQ(kit["size"].toInt(), static_cast<int>(pdf.size()));
        EXPECT_EQ(kit["sha256"].toString().toStdString(), sha256Hex(pdf));
        const QJsonObject notes = files[2].toObject();
        EXPECT_EQ(notes["filename"].toString(), "notes \"v2\".txt");
        EXPECT_EQ(notes["type"].toString(), "application/octet-stream");
        // The release itself is still there, beside its files.
        const QJsonArray parts = got["parts"].toArray();
        ASSERT_EQ(parts.size(), 2);
        EXPECT_TRUE(parts[1].toObject()["text"].toString().contains("cid:logo.1@acme.test"));
    }
    EXPECT_TRUE(parsed(wireText(filled, "a@x.test", {}))["parts"]
                    .toArray()[1]
                    .toObject()["text"]
                    .toString()
                    .contains("Dear Ann"));
    // Base64 of every length ends its groups right.
    EXPECT_EQ(base64Lines(""), "");
    // One byte gives two characters and "==", two bytes one "=", three bytes no padding; each
    // output line ends in CRLF.
    EXPECT_EQ(base64Lines("f"), "Zg==\r\n");
    EXPECT_EQ(base64Lines("fo"), "Zm8=\r\n");
    EXPECT_EQ(base64Lines("foo"), "Zm9v\r\n");
    // 57 bytes encode to 76 characters, 78 with the CRLF.
    EXPECT_EQ(base64Lines(std::string(57, 'a')).size(), 78u);
}

}  // namespace
}  // namespace norvale::delivery
