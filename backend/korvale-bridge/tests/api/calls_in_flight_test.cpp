// Every call gets exactly one reply: with more calls in flight than the pool has workers, and when
// the host runtime refuses replies.
#include <gtest/gtest.h>

#include <thread>

#include "reply_mailbox.hpp"
#include "workspace_fixture.hpp"

namespace korvale::bridge::testing {
namespace {

using CallsInFlight = OpenWorkspace;

TEST_F(CallsInFlight, ManyMoreCallsThanWorkersEachGetOneReply) {
  const int calls = 4 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) + 8;
  std::vector<int64_t> ports;
  for (int i = 0; i < calls; ++i) {
    bridge().handle_retain(handle_);
    ports.push_back(send_call(fn::kGetReviewPreferences, WireBytes().u64(handle_)));
  }
  auto& mailbox = ReplyMailbox::instance();
  for (const auto port : ports) {
    const auto reply = mailbox.take(port);
    ASSERT_TRUE(reply) << "port " << port;
    WireCursor cursor(*reply);
    const auto action = cursor.u8();
    // A lane holds 64 commands; on a machine with more workers than that a call may be told the
    // workspace is busy, which is a reply as well.
    if (action == 1) {
      EXPECT_EQ(read_api_error(cursor).code, "WORKSPACE_BUSY");
    } else {
      EXPECT_EQ(action, 0);
      EXPECT_EQ(reply->size(), 1u + 4 + 4 + 8 + 4 + 4 + 1 + 4 + 8 + 8);
    }
    EXPECT_EQ(mailbox.pending(port), 0u) << "exactly one reply";
  }
}

TEST_F(CallsInFlight, RepliesTheHostRefusesAreFreedAndLaterCallsStillAnswer) {
  auto& mailbox = ReplyMailbox::instance();
  const auto before = mailbox.attempts();
  mailbox.set_accepting(false);
  std::vector<int64_t> ports;
  for (int i = 0; i < 6; ++i) {
    bridge().handle_retain(handle_);
    ports.push_back(send_call(fn::kListUserPreferences, WireBytes().u64(handle_)));
  }
  EXPECT_TRUE(mailbox.wait_for_attempts(before + ports.size()));
  mailbox.set_accepting(true);
  for (const auto port : ports) EXPECT_EQ(mailbox.pending(port), 0u);
  EXPECT_EQ(call_on(handle_, fn::kListUserPreferences, WireBytes()),
            (std::vector<uint8_t>{0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace korvale::bridge::testing
