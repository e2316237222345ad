#include "delivery/server_sender.h"
#include "mail_peers.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace norvale::delivery {
namespace {

using Sink = peers::SmtpSink;

ServerMailing mailing(quint16 port, int threadLimit) {
    ServerMailing m;
    m.server.host = "127.0.0.1";
    m.server.port = port;
    m.server.signOn = "press.example.com";
    m.server.timeOutMs = 5000;
    m.returnAddress = "press@example.com";
    m.message.subject = "News";
    m.message.body = {"Hello"};
    m.threadLimit = threadLimit;
    return m;
}

util::RecipientList recipients(int count) {
    util::RecipientList list;
    for (int i = 0; i < count; ++i)
        list.push_back({"r" + std::to_string(i) + "@example.test", 100 + i});
    return list;
}

TEST(ServerSender, SendsEveryRecipientWithinTheThreadLimit) {
    Sink sink;
    if (!sink.start()) GTEST_SKIP() << "smtp-sink is not available";
    util::RecipientList list = recipients(8);
    list[3].address = "broken@example.test>\r\nRCPT TO:<x@example.test";
    ServerSender sender;
    std::vector<int> handedOver;
    std::vector<int> sent;
    sender.onHandedOver = [&](int index) { handedOver.push_back(index); };
    sender.onSent = [&](int index, const util::RecipientEntry& entry) {
        sent.push_back(index);
        EXPECT_EQ(entry.treePosition, 100 + index);
    };
    sender.run(list, mailing(sink.port(), 1));
    EXPECT_EQ(sender.runningThreads(), 0);
    EXPECT_LE(sender.peakThreads(), 2);
    EXPECT_EQ(handedOver, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<int>{0, 1, 2, 4, 5, 6, 7}));
    for (int i = 0; i < 300 && sink.stored() < 7; ++i)
        QTest::qWait(10);
    EXPECT_EQ(sink.stored(), 7);
}

TEST(ServerSender, StopEndsTheDispatching) {
    Sink sink;
    if (!sink.start({"-w", "1"})) GTEST_SKIP() << "smtp-sink is not available";
    ServerSender sender;
    std::vector<int> handedOver;
    int sent = 0;
    sender.onHandedOver = [&](int index) {
        handedOver.push_back(index);
        if (index == 2) QTimer::singleShot(100, &sender, [&] { sender.stop(); });
    };
    sender.onSent = [&](int, const util::RecipientEntry&) { ++sent; };
    sender.run(recipients(20), mailing(sink.port(), 2));
    EXPECT_TRUE(sender.stopped());
    // Dispatching ended after the stop: the rest stays pending.
    EXPECT_LT(handedOver.size(), 20u);
    EXPECT_GE(handedOver.size(), 3u);
    // Threads already started go on to their end.
    for (int i = 0; i < 500 && sender.runningThreads() > 0; ++i)
        QTest::qWait(10);
    EXPECT_EQ(sender.runningThreads(), 0);
}

TEST(ServerSender, NoReportAfterTheSenderIsGone) {
    Sink sink;
    if (!sink.start({"-w", "1"})) GTEST_SKIP() << "smtp-sink is not available";
    int sent = 0;
    {
        ServerSender sender;
        sender.onSent = [&](int, const util::RecipientEntry&) { ++sent; };
        sender.onHandedOver = [&](int) { sender.stop(); };
        sender.run(recipients(3), mailing(sink.port(), 5));
    }
    QTest::qWait(1500);  // the started thread finishes its message meanwhile
    EXPECT_EQ(sent, 0);
}

}  // namespace
}  // namespace norvale::delivery
