// SMTP replies from a hostile server, fed in pieces of varying size: whole
// replies or a protocol error, never a crash, and never a reply outside the
// reader's bounds.

#include "delivery/smtp_reply.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte sets how the rest is cut into reads.
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    norvale::delivery::SmtpReplyReader reader;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        reader.feed(input.substr(at, piece));
        while (reader.hasReply()) {
            const norvale::delivery::SmtpReply reply = reader.next();
            if (reply.code < 0 || reply.code > 999 || reply.lines.empty() ||
                reply.lines.size() > norvale::delivery::SmtpReplyReader::kMaxLines)
                std::abort();
            for (const std::string& line : reply.lines)
                if (line.size() > norvale::delivery::SmtpReplyReader::kMaxLineLength) std::abort();
        }
        reader.takeLines();
    }
    return 0;
}
