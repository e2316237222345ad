/*
 * Checks the SMTP reply reader against byte streams cut up in different ways. Each case feeds its
 * reads one at a time, drains every complete reply, and compares both the replies and the error
 * text. A second test shows that going over the line limit sets a failure that ignores later input
 * until reset().
 */
#include "delivery/smtp_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvale::delivery {
namespace {

// One table row: `reads` are fed in order, `want` lists the complete replies expected afterwards
// (a code plus the text of each line), and `wantError` is the expected error() text.
struct ReplyCase {
    const char* name;
    std::vector<std::string> reads;  // the bytes as they arrive
    std::vector<SmtpReply> want;
    const char* wantError;  // empty: none
};

TEST(SmtpReplyReader, ReadsRepliesHoweverTheyArrive) {
    const std::vector<ReplyCase> cases = {
        {"one line", {"220 mx.example.test ESMTP\r\n"}, {{220, {"mx.example.test ESMTP"}}}, ""},
        {"multi-line",
         {"250-mx.example.test\r\n250-SIZE 1000\r\n250 8BITMIME\r\n"},
         {{250, {"mx.example.test", "SIZE 1000", "8BITMIME"}}},
         ""},
        {"split across reads", {"25", "0-a\r", "\n250 b", "\r\n"}, {{250, {"a", "b"}}}, ""},
        {"two in one read", {"250 ok\r\n354 go on\r\n"}, {{250, {"ok"}}, {354, {"go on"}}}, ""},
        {"bare LF and no text", {"221\n"}, {{221, {""}}}, ""},
        {"incomplete reply waits", {"250-first\r\n"}, {}, ""},
        {"control bytes made printable", {"550 bad\x01\xff text\r\n"}, {{550, {"bad?? text"}}}, ""},
        {"no code", {"hello\r\n"}, {}, "SMTP reply without a code: \"hello\""},
        {"code changes", {"250-a\r\n251 b\r\n"}, {}, "SMTP reply code changed within a reply: 250 then 251"},
        {"line too long", {std::string(3000, '2')}, {}, "SMTP reply line longer than 2048 bytes"},
    };
    // Each case gets a fresh reader so no state carries over; "incomplete reply waits" relies on
    // this to show that "250-first" alone yields no reply and no error.
    for (const ReplyCase& c : cases) {
        SmtpReplyReader reader;
        for (const std::string& read : c.reads)
            reader.feed(read);
        std::vector<SmtpReply> got;
        while (reader.hasReply())
            got.push_back(reader.next());
        EXPECT_EQ(got, c.want) << c.name;
        // The failing rows expect no reply at all alongside their error text.
        EXPECT_EQ(reader.error(), c.wantError) << c.name;
    }
}

TEST(SmtpReplyReader, TooManyLinesFailAndFailureSticks) {
    SmtpReplyReader reader;
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "250-line\r\n";
    reader.feed(many);
    // That is 300 continuation lines with no final line, and failed() is expected right after this
    // single feed.
    EXPECT_TRUE(reader.failed());
    reader.feed("250 ok\r\n");
    // A valid reply fed after the failure is still not delivered; only reset() clears the failure,
    // as the next lines show.
    EXPECT_FALSE(reader.hasReply());
    reader.reset();
    reader.feed("250 ok\r\n");
    EXPECT_TRUE(reader.hasReply());
}

}  // namespace
}  // namespace norvale::delivery
