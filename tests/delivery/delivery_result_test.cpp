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

// A server that limits the pace is answered by slowing down; other
// "try later" replies, greylisting above all, are plain deferrals.
TEST(DeliveryResult, ThrottlingIsToldFromOtherDeferrals) {
    const struct {
        int code;
        const char* text;
        bool throttling;
    } cases[] = {
        {421, "4.7.0 Too many messages, slow down", true},
        {421, "Service not available, closing transmission channel", true},
        {454, "Throttling failure: Maximum sending rate exceeded.", true},
        {451, "4.7.500 Server busy. Please try again later", true},
        {450, "4.2.1 The user you are trying to contact is receiving mail at a rate that", true},
        {452, "Too many recipients received this hour", true},
        {451, "451 4.7.1 Please try again later (greylisted)", false},
        {450, "4.7.1 <bo@x.test>: Recipient address rejected: Greylisted", false},
        {450, "4.2.0 Mailbox busy", false},
        {452, "4.3.1 Insufficient system storage", false},
        {550, "5.7.1 Rate limit exceeded", false},  // a refusal, not a pace
        {250, "2.0.0 Ok", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isThrottling(c.code, c.text), c.throttling) << c.code << " " << c.text;
}

}  // namespace
}  // namespace norvale::delivery
