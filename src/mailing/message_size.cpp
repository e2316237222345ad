/*
 * Estimates each message's size from its prepared header and body, finds the largest attached
 * file, and words the result. A summary warning is given between 5 MB and 20 MB, and a refusal
 * above 20 MB.
 */
#include "mailing/message_size.h"

namespace norvale::mailing {

QString sizeText(std::size_t bytes) {
    if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);
    // Kilobytes round up: 1500 bytes gives 2 KB. Megabytes show one decimal: 6,400,000 bytes gives
    // "6.1 MB".
    if (bytes < (1u << 20)) return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1u << 20), 0, 'f', 1);
}

QString MessageSize::text() const {
    return sizeText(bytes);
}

QString MessageSize::finding() const {
    // Above the limit refusal() speaks instead, so at most one of the two is non-empty; exactly
    // the warning size gives neither.
    if (bytes <= kMessageSizeWarning || bytes > kMessageSizeLimit) return {};
    QString line = QStringLiteral("warning: each message is %1 with its files; many receiving "
                                  "servers hold back or refuse messages over 5 MB")
                       .arg(text());
    if (!largestFile.isEmpty())
        line += QStringLiteral(" (the largest file is \"%1\", %2)")
                    .arg(largestFile, sizeText(largestFileBytes));
    return line;
}

QString MessageSize::refusal() const {
    if (bytes <= kMessageSizeLimit) return {};
    QString text = QStringLiteral("Each message would be %1 with its files, more than the 20 MB "
                                  "that receiving servers take, so nothing was sent.")
                       .arg(this->text());
    if (!largestFile.isEmpty())
        text += QStringLiteral(" The largest file is \"%1\" (%2): leave it out or make it "
                               "smaller.")
                    .arg(largestFile, sizeText(largestFileBytes));
    return text;
}

MessageSize messageSize(const delivery::PreparedMessage& message,
                        const std::vector<delivery::MessageFile>& files) {
    MessageSize size;
    // The per-recipient header lines (To, Date, Message-ID, a signature)
    // add well under a kilobyte.
    size.bytes = message.commonHeader().size() + message.stuffedBody().size() + 512;
    for (const delivery::MessageFile& file : files) {
        // A file without bytes counts as 0.
        const std::size_t bytes = file.bytes ? file.bytes->size() : 0;
        // A file of equal size replaces the earlier one, so the last of the largest is named. A
        // 0-byte file is taken only while largestFile is still empty.
        if (bytes < size.largestFileBytes || (bytes == 0 && !size.largestFile.isEmpty())) continue;
        size.largestFileBytes = bytes;
        size.largestFile = QString::fromStdString(file.fileName);
    }
    return size;
}

}  // namespace norvale::mailing
