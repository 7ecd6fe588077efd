// Two real devices, segments carried between them in memory: what one collects and edits appears
// on the other, and repeating an apply call changes nothing.
#include <gtest/gtest.h>

#include <set>

#include "peer_fixture.hpp"

namespace korvale::sync::testing {
namespace {

class TwoDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = create_workspace(a_);
    ASSERT_TRUE(b_.sync().restore_workspace(keys_.recovery_code, keys_.marker, kNow));
  }

  void carry(Device& from, Device& to, int64_t at) {
    RemoteObjects objects;
    upload_all(from, objects, at);
    for (const auto& [path, envelope] : objects) {
      if (sent_.insert(path).second) ingest(to, path, envelope, at);
    }
  }

  korvale::testing::TempDir dir_;
  Device a_{dir_.file("a.db")};
  Device b_{dir_.file("b.db")};
  WorkspaceKeys keys_;
  std::set<std::string> sent_;
};

TEST_F(TwoDevices, CollectedWordsAppearOnTheOtherDevice) {
  collect(a_, "apple", kNow + 10, {"Fruit", "food"});
  collect(a_, "pear", kNow + 20, {"fruit"});
  carry(a_, b_, kNow + 30);
  const auto reports = apply_until_stable(b_, kNow + 40);
  ASSERT_FALSE(reports.empty());
  const auto& first = reports.front();
  EXPECT_GT(first.applied_events, 0u);
  EXPECT_EQ(first.quarantined_deliveries, 0u);
  EXPECT_EQ(first.dependency_pending_deliveries, 0u);
  for (const auto& detail : first.events) {
    EXPECT_EQ(detail.state, domain::SyncDeliveryState::Applied)
        << detail.event_type << " " << detail.reason_code.value_or("");
  }
  EXPECT_EQ(reports.back().pending_batch_count, 0u);
  EXPECT_EQ(learning_dump(a_), learning_dump(b_));
}

TEST_F(TwoDevices, ASecondCallRightAfterChangesNothing) {
  collect(a_, "apple", kNow + 10, {"fruit"});
  carry(a_, b_, kNow + 30);
  auto first = b_.sync().apply_pending_sync_domain_events(16, kNow + 40);
  ASSERT_TRUE(first) << first.error().message;
  const auto dump = learning_dump(b_);
  const auto changes = sqlite3_total_changes64(b_.sync().connection().raw());
  auto second = b_.sync().apply_pending_sync_domain_events(16, kNow + 41);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_TRUE(second->events.empty());
  EXPECT_EQ(sqlite3_total_changes64(b_.sync().connection().raw()), changes);
  EXPECT_EQ(learning_dump(b_), dump);
}

}  // namespace
}  // namespace korvale::sync::testing
