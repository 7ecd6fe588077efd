#include "single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include "command_line.hpp"
#include "fake_clock.hpp"
#include "hand_over_message.hpp"
#include "test_folders.hpp"

namespace korvale::host {
namespace {

using app::testing::TestFolder;
using Status = HandOverMessageReader::Status;

struct MessageCase {
  const char* name;
  QByteArray bytes;
  Status status;
  const char* link;
};

QByteArray header(uint32_t length, char version = 1) {
  QByteArray bytes("KVLK", 4);
  bytes.append(version);
  for (int shift = 0; shift < 32; shift += 8) bytes.append(char((length >> shift) & 0xFF));
  return bytes;
}

class HandOverMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(HandOverMessages, AreReadWholeOrRefused) {
  const auto& c = GetParam();
  HandOverMessageReader reader;
  // Fed one byte at a time, as a slow peer would send them.
  Status status = Status::incomplete;
  for (char byte : c.bytes) status = reader.feed(QByteArrayView(&byte, 1));
  EXPECT_EQ(status, c.status) << c.name;
  if (c.status == Status::complete) {
    EXPECT_EQ(reader.link(), QString::fromUtf8(c.link));
  }
  // The same bytes in one piece give the same answer.
  HandOverMessageReader whole;
  EXPECT_EQ(whole.feed(c.bytes), c.status) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, HandOverMessages,
    ::testing::Values(
        MessageCase{"link", encodeHandOverMessage(QStringLiteral("korvale://lookup?query=hello")),
                    Status::complete, "korvale://lookup?query=hello"},
        MessageCase{"empty link", encodeHandOverMessage(QString()), Status::complete, ""},
        MessageCase{"chinese", encodeHandOverMessage(QStringLiteral("korvale://lookup?query=你好")),
                    Status::complete, "korvale://lookup?query=你好"},
        MessageCase{"half a header", header(3).left(6), Status::incomplete, ""},
        MessageCase{"short body", header(10) + "abc", Status::incomplete, ""},
        MessageCase{"wrong magic", QByteArray("XXXX", 4) + header(0).mid(4), Status::malformed, ""},
        MessageCase{"wrong version", header(0, 2), Status::malformed, ""},
        MessageCase{"too long", header(4097) + QByteArray(4097, 'a'), Status::malformed, ""},
        MessageCase{"trailing bytes", header(1) + "ab", Status::malformed, ""},
        MessageCase{"not utf-8", header(2) + "\xC3\x28", Status::malformed, ""}),
    [](const auto& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

TEST(CommandLine, ArgumentsThatAreNotUtf8BecomeEmptyInTheirPlace) {
  const char* argv[] = {"korvale-darurid", "a", "\xD0\xB1", "\xED\xA0\x80", "korvale://x"};
  EXPECT_EQ(commandLineArgumentsUtf8(5, argv),
            (QStringList{QStringLiteral("a"), QStringLiteral("б"), QString(),
                         QStringLiteral("korvale://x")}));
}

TEST(PrivateFolders, OnlyRealFoldersClosedToOthersQualify) {
  TestFolder folder;
  const QString open = folder.file("open");
  const QString closed = folder.file("closed");
  QDir().mkpath(open);
  QDir().mkpath(closed);
  ::chmod(QFile::encodeName(open).constData(), 0755);
  ::chmod(QFile::encodeName(closed).constData(), 0700);
  EXPECT_FALSE(isPrivateFolder(open));
  EXPECT_TRUE(isPrivateFolder(closed));
  QFile::link(closed, folder.file("link"));
  EXPECT_FALSE(isPrivateFolder(folder.file("link")));
  EXPECT_FALSE(isPrivateFolder(folder.file("missing")));
}

TEST(SingleInstance, ASecondStartHandsItsLinkToTheFirst) {
  TestFolder folder;
  ::chmod(QFile::encodeName(folder.path()).constData(), 0700);
  const QString path = folder.file("instance");
  SingleInstanceServer server(path);
  ASSERT_TRUE(server.listen());
  QStringList received;
  QObject::connect(&server, &SingleInstanceServer::handedOver,
                   [&](const QString& link) { received << link; });
  // The second start runs on a thread of its own, as another process would.
  bool taken = false;
  QThread* second = QThread::create([&] {
    taken = handOffToRunningInstance(path, QStringLiteral("korvale://lookup?query=hello"));
  });
  second->start();
  app::testing::runEventsUntil([&] { return second->isFinished(); });
  delete second;
  EXPECT_TRUE(taken);
  EXPECT_EQ(received, QStringList{QStringLiteral("korvale://lookup?query=hello")});
  // Nothing listens on another path: no hand-over, the start goes on.
  EXPECT_FALSE(handOffToRunningInstance(folder.file("nobody"), QString(), 300));
}

TEST(SingleInstance, AStaleSocketIsReplaced) {
  TestFolder folder;
  const QString path = folder.file("instance");
  {
    // A server that dies without removing its socket file.
    QLocalServer dead;
    dead.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(dead.listen(path));
    dead.close();
  }
  QFile leftover(path);
  if (!leftover.exists()) {  // recreate a leftover file if close() removed it
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
  }
  SingleInstanceServer server(path);
  EXPECT_TRUE(server.listen());
  // A second server for the same path does not take over a live one.
  SingleInstanceServer rival(path);
  EXPECT_FALSE(rival.listen());
}

TEST(SingleInstance, APeerThatStallsIsDroppedAfterTheTimeOut) {
  TestFolder folder;
  const QString path = folder.file("instance");
  SingleInstanceServer server(path, 200);
  ASSERT_TRUE(server.listen());
  int handedOver = 0;
  QObject::connect(&server, &SingleInstanceServer::handedOver,
                   [&](const QString&) { ++handedOver; });
  QLocalSocket stalled;
  stalled.connectToServer(path);
  ASSERT_TRUE(stalled.waitForConnected(1000));
  stalled.write(encodeHandOverMessage(QStringLiteral("korvale://lookup?query=x")).left(7));
  stalled.flush();
  app::testing::runEventsUntil([&] { return stalled.state() == QLocalSocket::UnconnectedState; },
                               3000);
  EXPECT_EQ(stalled.state(), QLocalSocket::UnconnectedState);
  EXPECT_EQ(handedOver, 0);
}

}  // namespace
}  // namespace korvale::host
