// How big each message of a mailing is once its files are encoded, and
// what that means for the receivers: above 5 MB many hold a message back
// or refuse it, and above 20 MB (about 25 MB after encoding, the common
// limit) nearly all do, so such a mailing is not started.
#pragma once

#include "delivery/mail_message.h"

#include <QString>

#include <cstddef>

namespace norvale::mailing {

inline constexpr std::size_t kMessageSizeWarning = 5u << 20;
inline constexpr std::size_t kMessageSizeLimit = 20u << 20;

struct MessageSize {
    std::size_t bytes = 0;  // header and body as sent
    QString largestFile;    // empty without files
    std::size_t largestFileBytes = 0;

    // "48 KB", "6.1 MB".
    QString text() const;
    // A warning line for the summary, or empty.
    QString finding() const;
    // Why the mailing cannot start, or empty.
    QString refusal() const;
};

MessageSize messageSize(const delivery::PreparedMessage& message,
                        const std::vector<delivery::MessageFile>& files);

// "512 bytes", "48 KB", "6.1 MB".
QString sizeText(std::size_t bytes);

}  // namespace norvale::mailing
