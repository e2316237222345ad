// How long an SMTP client waits at each step of a conversation. The waits
// for the server's replies are those RFC 5321 (4.5.3.2) asks of a client;
// above all, the reply to the final dot is waited for long, because a
// server that stores the message before it answers has it already, and a
// message given up on there is sent twice if it is sent again. Only the
// connection attempt follows the user's TimeOut preference.
//
// Values only; any thread.
#pragma once

namespace norvale::delivery {

struct SmtpTimeouts {
    int connectMs = 60000;
    int greetingMs = 5 * 60000;
    int commandMs = 5 * 60000;  // EHLO, STARTTLS, AUTH, RSET, MAIL FROM, RCPT TO
    int dataCommandMs = 2 * 60000;
    int dataBlockMs = 3 * 60000;  // each block of the message that the server takes
    int finalReplyMs = 10 * 60000;
    int quitMs = 60000;
};

// The same wait at every step, as tests on loopback want.
inline SmtpTimeouts uniformTimeouts(int milliseconds) {
    return {milliseconds, milliseconds, milliseconds, milliseconds,
            milliseconds, milliseconds, milliseconds};
}

}  // namespace norvale::delivery
