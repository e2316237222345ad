#include "delivery/delivery_result.h"

#include <gtest/gtest.h>

namespace norvale::delivery {
namespace {

// Replies to a recipient's command that refuse the sender or this client
// keep the recipient; those about the recipient, or not final, do not.
TEST(DeliveryResult, RefusalsOfTheSenderAreToldFromThoseOfTheRecipient) {
    const struct {
        int code;
        const char* text;
        bool aboutSender;
    } cases[] = {
        {553, "5.7.1 <press@acme.test>: Sender address rejected: not owned by user press", true},
        {550, "5.1.0 <press@acme.test>: sender address rejected: Domain not found", true},
        {554, "5.7.1 Service unavailable; Client host [192.0.2.1] blocked using zen.example", true},
        {550, "5.7.1 Relay access denied", true},
        {550, "550 5.7.1 Relay access denied", true},  // the whole line, code first
        {550, "550-5.7.1 Relay access denied", true},
        {550, "5.7.1 <bo@x.test>: Recipient address rejected: Access denied", false},
        {550, "5.1.1 <bo@x.test>: Recipient address rejected: User unknown", false},
        {550, "No such user", false},
        {550, "550 5.1.1 No such user", false},
        {552, "5.2.2 Mailbox full", false},
        {450, "4.7.1 Sender address rejected: greylisted", false},  // not final
        {554, "", false},
        {554, "5.7", false},  // no enhanced code
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusesSender(c.code, c.text), c.aboutSender) << c.code << " " << c.text;
}

}  // namespace
}  // namespace norvale::delivery
