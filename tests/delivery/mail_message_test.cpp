#include "delivery/mail_message.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace norvale::delivery {
namespace {

TEST(MailMessage, LongLinesAreCutAt1021) {
    std::vector<std::string> lines = {std::string(2500, 'a'), "b"};
    splitLongLines(lines);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 1021u);
    EXPECT_EQ(lines[1].size(), 1021u);
    EXPECT_EQ(lines[2], std::string(458, 'a') + "b");

    std::vector<std::string> last = {std::string(1022, 'x')};
    splitLongLines(last);
    EXPECT_EQ(last, (std::vector<std::string>{std::string(1021, 'x'), "x"}));
    std::vector<std::string> fits = {std::string(1021, 'y')};
    splitLongLines(fits);
    EXPECT_EQ(fits.size(), 1u);
}

TEST(MailMessage, DateCarriesTheZone) {
    // A POSIX zone rule, so no time zone database is needed.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    // 9 March 2026 15:04:05 UTC is 11:04:05 EDT.
    EXPECT_EQ(dateHeaderValue(1773068645), "Mon, 9 Mar 2026 11:04:05 -0400");
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(dateHeaderValue(1773068645), "Mon, 9 Mar 2026 15:04:05 +0000");
}

TEST(MailMessage, QuotedPrintableLines) {
    const struct {
        std::string line;
        std::vector<std::string> want;
    } cases[] = {
        {"plain text", {"plain text"}},
        {"caf\xe9 = ok", {"caf=E9 =3D ok"}},
        {"trailing blank ", {"trailing blank=20"}},
        {std::string(80, 'a'), {std::string(75, 'a') + "=", std::string(5, 'a')}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quotedPrintable(c.line), c.want) << c.line;
}

TEST(MailMessage, WireTextHeadersBodyAndDots) {
    MailMessage m;
    m.headerFrom = "Press <press@example.com>";
    m.headerTo = "jo@example.test\r\nBcc: victim@example.test";
    m.subject = "News\nX-Injected: yes";
    m.type = BodyType::Html;
    m.body = {".starts with a dot", "caf\xe9", ""};
    WireOptions options;
    options.date = 0;
    options.messageId = "<1@example.com>";
    const std::string quoted = wireText(m, options);
    EXPECT_NE(quoted.find("To: jo@example.testBcc: victim@example.test\r\n"), std::string::npos);
    EXPECT_NE(quoted.find("Subject: NewsX-Injected: yes\r\n"), std::string::npos);
    EXPECT_NE(quoted.find("Content-Type: text/html; charset=\"iso-8859-1\"\r\n"), std::string::npos);
    EXPECT_NE(quoted.find("Content-Transfer-Encoding: quoted-printable\r\n"), std::string::npos);
    EXPECT_NE(quoted.find("Message-ID: <1@example.com>\r\n"), std::string::npos);
    EXPECT_NE(quoted.find("\r\n\r\n..starts with a dot\r\ncaf=E9\r\n\r\n.\r\n"), std::string::npos);

    options.eightBitMime = true;
    const std::string eightBit = wireText(m, options);
    EXPECT_NE(eightBit.find("Content-Transfer-Encoding: 8bit\r\n"), std::string::npos);
    EXPECT_NE(eightBit.find("\r\ncaf\xe9\r\n"), std::string::npos);

    // A dot behind a line break that is taken out is doubled too: else
    // the line would end the message.
    m.body = {"\r\n.", "after"};
    EXPECT_NE(wireText(m, options).find("\r\n\r\n..\r\nafter\r\n.\r\n"), std::string::npos);

    m.body = {"ascii only"};
    EXPECT_EQ(wireText(m, options).find("Content-Transfer-Encoding"), std::string::npos);
    EXPECT_NE(makeMessageId("example.com"), makeMessageId("example.com"));
}

}  // namespace
}  // namespace norvale::delivery
