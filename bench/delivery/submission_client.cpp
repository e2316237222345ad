// The server route against a submission server with STARTTLS and a login,
// for submission_bench.sh:
//
//   submission_client PORT CA_CERT ACCOUNT PASSWORD MESSAGES CONNECTIONS PER_SESSION [WIRE_FILE]
//
// Sends MESSAGES releases of about 4 KB to r<i>@d<i % 20>.test through
// 127.0.0.1:PORT with CONNECTIONS threads, each session carrying up to
// PER_SESSION messages, the server's certificate checked against CA_CERT.
// Prints messages per second and the sessions opened. With WIRE_FILE, the
// message as one recipient gets it (before dot-stuffing) is written there
// first, so that the anchor sends the same bytes.

#include "delivery/mail_message.h"
#include "delivery/server_sender.h"
#include "util/text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace norvale;
using namespace norvale::delivery;

namespace {

constexpr int kBodyLines = 64;  // about 4 KB, like a release
constexpr int kDomains = 20;

std::shared_ptr<const PreparedMessage> message() {
    std::vector<std::string> lines;
    for (int i = 0; i < kBodyLines; ++i)
        lines.push_back("Line " + std::to_string(i) +
                        " of the release, with enough words to look like one.");
    MessageContent content;
    content.from = "Press <press@example.com>";
    content.subject = "Benchmark release";
    content.plainText = util::joinLines(lines);
    return std::make_shared<const PreparedMessage>(content);
}

std::string address(int i) {
    return "r" + std::to_string(i) + "@d" + std::to_string(i % kDomains) + ".test";
}

// The DATA text without its final "." line; no body line starts with a
// dot, so there is nothing to undo of the stuffing.
bool writeWire(const char* path, const PreparedMessage& m) {
    WireOptions options;
    options.date = std::time(nullptr);
    options.messageId = makeMessageId("example.com");
    std::string text = wireText(m, address(0), options);
    text.resize(text.size() - 3);
    QFile out(QString::fromLocal8Bit(path));
    return out.open(QIODevice::WriteOnly) &&
           out.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 8) {
        std::fprintf(stderr,
                     "usage: submission_client PORT CA_CERT ACCOUNT PASSWORD MESSAGES CONNECTIONS "
                     "PER_SESSION [WIRE_FILE]\n");
        return 2;
    }
    ServerMailing mailing;
    mailing.server.host = "127.0.0.1";
    mailing.server.port = static_cast<quint16>(std::atoi(argv[1]));
    mailing.server.extraAuthorities = QSslCertificate::fromPath(QString::fromLocal8Bit(argv[2]));
    if (mailing.server.extraAuthorities.isEmpty()) {
        std::fprintf(stderr, "submission_client: no certificate in %s\n", argv[2]);
        return 2;
    }
    mailing.server.authenticate = true;
    mailing.server.account = QString::fromLocal8Bit(argv[3]);
    mailing.server.password = QString::fromLocal8Bit(argv[4]);
    mailing.server.signOn = "press.example.com";
    mailing.message = message();
    const int count = std::atoi(argv[5]);
    mailing.threadLimit = std::atoi(argv[6]);
    mailing.messagesPerSession = std::atoi(argv[7]);
    if (argc > 8 && !writeWire(argv[8], *mailing.message)) {
        std::fprintf(stderr, "submission_client: could not write %s\n", argv[8]);
        return 1;
    }

    util::RecipientList list;
    for (int i = 0; i < count; ++i)
        list.push_back({address(i), i});
    int sent = 0;
    std::string lastFailure;
    ServerSender sender;
    sender.onResult = [&](int, const util::RecipientEntry&, const DeliveryResult& r) {
        if (r.outcome == DeliveryOutcome::Sent)
            ++sent;
        else
            lastFailure = r.reply;
    };
    QElapsedTimer timer;
    timer.start();
    sender.run(list, mailing);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    std::printf("norvale %d messages in %.2f s: %.0f msg/s  sessions %d  sent=%d\n", count, seconds,
                count / seconds, sender.sessionsOpened(), sent);
    if (sent != count)
        std::fprintf(stderr, "submission_client: last failure: %s\n", lastFailure.c_str());
    return sent == count ? 0 : 1;
}
