// The library as the application sees it: loaded with dlopen, bound by name, spoken to only in
// the wire format.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bridge_client.hpp"
#include "reply_mailbox.hpp"

namespace korvale::bridge::testing {
namespace {

constexpr int32_t kInitApp = 35;

class BridgeExportsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(start_bridge()); }
};

TEST_F(BridgeExportsTest, StartUpReportsTheContentHashAndInitAppAnswersSuccess) {
  EXPECT_EQ(bridge().content_hash(), 0x0BF3EBCC);
  EXPECT_EQ(bridge().init_host_api(nullptr), 0);
  // Calling it again only puts one more hook in front.
  EXPECT_EQ(call(kInitApp, WireBytes()), std::vector<uint8_t>{0});
}

TEST_F(BridgeExportsTest, InitAppWithArgumentsIsAFault) {
  const auto reply = call(kInitApp, WireBytes().u8(0));
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply[0], 3);
}

TEST_F(BridgeExportsTest, IdsOutsideTheTablePostNothing) {
  const auto& b = bridge();
  const int64_t port = new_port();
  for (int32_t id : {0, 110, -1}) {
    b.dispatch_primary(id, port, b.byte_buffer_new(8), 8, 0);
  }
  // Refused ids are refused before anything is queued; the init_app call queued after them is
  // the first and only reply on the port.
  b.dispatch_primary(kInitApp, port, b.byte_buffer_new(8), 8, 0);
  EXPECT_EQ(ReplyMailbox::instance().take(port), std::vector<uint8_t>{0});
  EXPECT_EQ(ReplyMailbox::instance().pending(port), 0u);
}

TEST_F(BridgeExportsTest, ByteBuffersAreZeroFilledAndKeepTheirContentWhenResized) {
  const auto& b = bridge();
  uint8_t* buffer = b.byte_buffer_new(8);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), std::vector<uint8_t>(8, 0));
  for (int i = 0; i < 8; ++i) buffer[i] = static_cast<uint8_t>(i + 1);
  buffer = b.byte_buffer_resize(buffer, 8, 20);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 20),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  buffer = b.byte_buffer_resize(buffer, 20, 3);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{1, 2, 3}));
  b.byte_buffer_free(buffer, 3);
  EXPECT_EQ(b.byte_buffer_new(-1), nullptr);
}

TEST_F(BridgeExportsTest, TheSynchronousEntryServesNoFunction) {
  const auto& b = bridge();
  const auto reply = b.dispatch_sync(kInitApp, b.byte_buffer_new(8), 8, 0);
  ASSERT_NE(reply.data, nullptr);
  ASSERT_GT(reply.length, 0);
  EXPECT_EQ(reply.data[0], 3);
  b.free_sync_reply(reply);
}

TEST_F(BridgeExportsTest, NegativeLengthsAndCountsAreFaults) {
  const auto& b = bridge();
  const struct {
    const char* name;
    int32_t function;
    WireBytes arguments;
    int32_t buffer_length;
    int32_t data_length;
  } cases[] = {
      {"negative data length", kInitApp, WireBytes(), 8, -1},
      {"negative buffer length", kInitApp, WireBytes(), -8, 0},
      {"data longer than the buffer", kInitApp, WireBytes(), 8, 9},
      {"negative text length", 71, WireBytes().i32(-3).u8(0).u8(0), 8, 6},
      {"text longer than the data", 71, WireBytes().i32(100).u8(0).u8(0), 8, 6},
  };
  for (const auto& c : cases) {
    const int64_t port = new_port();
    auto* buffer = b.byte_buffer_new(16);
    std::copy(c.arguments.bytes().begin(), c.arguments.bytes().end(), buffer);
    b.dispatch_primary(c.function, port, buffer, c.buffer_length, c.data_length);
    const auto reply = ReplyMailbox::instance().take(port);
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->at(0), 3) << c.name;
    EXPECT_EQ(ReplyMailbox::instance().pending(port), 0u) << c.name;
  }
}

TEST_F(BridgeExportsTest, RepliesAfterTheLastRuntimeShutDownAreDropped) {
  const auto& b = bridge();
  auto second = b.create_shutdown_callback();
  second(nullptr);
  EXPECT_EQ(call(kInitApp, WireBytes()), std::vector<uint8_t>{0}) << "one runtime is still alive";

  const auto attempts = ReplyMailbox::instance().attempts();
  runtime_shutdown_callback()(nullptr);
  const int64_t port = send_call(kInitApp, WireBytes());
  EXPECT_FALSE(ReplyMailbox::instance().take(port, std::chrono::milliseconds(200)));
  EXPECT_EQ(ReplyMailbox::instance().attempts(), attempts) << "dropped inside the library";

  restart_runtime();
  EXPECT_EQ(call(kInitApp, WireBytes()), std::vector<uint8_t>{0});
}

}  // namespace
}  // namespace korvale::bridge::testing
