#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "workspace/lane_channel.hpp"
#include "workspace/reply_channel.hpp"

namespace korvale::workspace {
namespace {

TEST(LaneChannel, OffersUpToItsCapacityThenAnswersFull) {
  auto [sender, receiver] = make_lane<int>(2);
  int values[] = {1, 2, 3};
  EXPECT_EQ(sender.try_send(values[0]), Offer::Accepted);
  EXPECT_EQ(sender.try_send(values[1]), Offer::Accepted);
  EXPECT_EQ(sender.try_send(values[2]), Offer::Full);
  EXPECT_EQ(receiver.receive(), 1);
  EXPECT_EQ(sender.try_send(values[2]), Offer::Accepted);
  EXPECT_EQ(receiver.receive(), 2);
  EXPECT_EQ(receiver.receive(), 3);
}

TEST(LaneChannel, ARefusedOfferLeavesTheValueWithTheCaller) {
  auto [sender, receiver] = make_lane<std::unique_ptr<int>>(1);
  auto first = std::make_unique<int>(1);
  auto second = std::make_unique<int>(2);
  ASSERT_EQ(sender.try_send(first), Offer::Accepted);
  EXPECT_EQ(first, nullptr);
  ASSERT_EQ(sender.try_send(second), Offer::Full);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(*second, 2);
}

TEST(LaneChannel, DeliversEverythingQueuedAfterTheLastSenderGoesThenCloses) {
  auto [sender, receiver] = make_lane<int>(4);
  {
    auto copy = sender;
    int a = 1, b = 2;
    copy.try_send(a);
    sender.try_send(b);
    auto dropped = std::move(sender);
  }
  EXPECT_EQ(receiver.receive(), 1);
  EXPECT_EQ(receiver.receive(), 2);
  EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(LaneChannel, AGoneReceiverDisconnectsSendersAndDropsWhatWasQueued) {
  auto [sender, receiver] = make_lane<ReplySender<int>>(2);
  auto [reply_sender, reply_receiver] = make_reply_channel<int>();
  ASSERT_EQ(sender.try_send(reply_sender), Offer::Accepted);
  { auto gone = std::move(receiver); }
  EXPECT_EQ(reply_receiver.wait(), std::nullopt);  // the queued value was destroyed
  auto [other, unused] = make_reply_channel<int>();
  EXPECT_EQ(sender.try_send(other), Offer::Disconnected);
  EXPECT_FALSE(sender.send(std::move(other)));
}

TEST(LaneChannel, BlockingSendWaitsForRoom) {
  auto [sender, receiver] = make_lane<int>(1);
  int first = 1;
  ASSERT_EQ(sender.try_send(first), Offer::Accepted);
  auto sent = std::async(std::launch::async, [&sender] { return sender.send(2); });
  EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  EXPECT_EQ(receiver.receive(), 1);
  EXPECT_TRUE(sent.get());
  EXPECT_EQ(receiver.receive(), 2);
}

TEST(ReplyChannel, DeliversTheOneAnswerAcrossThreads) {
  auto [sender, receiver] = make_reply_channel<std::string>();
  std::thread server([s = std::move(sender)]() mutable { EXPECT_TRUE(s.send("answer")); });
  EXPECT_EQ(receiver.wait(), "answer");
  server.join();
}

TEST(ReplyChannel, ASenderReleasedWithoutAnswerClosesTheChannel) {
  auto [sender, receiver] = make_reply_channel<int>();
  std::thread server([s = std::move(sender)]() mutable { auto gone = std::move(s); });
  EXPECT_EQ(receiver.wait(), std::nullopt);
  server.join();
}

TEST(ReplyChannel, AnAnswerNobodyWaitsForIsDropped) {
  auto [sender, receiver] = make_reply_channel<int>();
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(1));
}

}  // namespace
}  // namespace korvale::workspace
