// A process killed with SIGKILL in the middle of a sync command leaves the state before the
// command: the child runs the command on a real database file until a trigger on its own
// connection reaches the chosen point, tells the parent, and waits to be killed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "killed_child.hpp"
#include "sync_store_fixture.hpp"
#include "sync_test_bytes.hpp"

namespace korvale::sync {
namespace {

using testing::create_workspace;
using testing::Device;
using testing::kNow;

// The SQL function a trigger calls where the child should die.
void kill_point(sqlite3_context*, int, sqlite3_value**) {
  korvale::testing::reach_kill_point();
}

// Runs `work` in a child process on its own device of `path`; the child is killed with SIGKILL
// once `trigger` (a statement creating a TEMP trigger that calls kill_point()) fires, or right
// after `work` when no trigger is given. Returns whether the child reached that point.
bool run_and_kill(const std::string& path, const std::string& trigger,
                  const std::function<void(Device&)>& work) {
  return korvale::testing::run_until_kill_point([&] {
    Device device(path);
    sqlite3_create_function(device.sync().connection().raw(), "kill_point", 0, SQLITE_UTF8, nullptr,
                            kill_point, nullptr, nullptr);
    if (!trigger.empty() && !device.sync().connection().exec(trigger)) ::_exit(2);
    work(device);
    if (trigger.empty()) korvale::testing::reach_kill_point();
  });
}

class KilledMidway : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = create_workspace(device_);
    device_.collect("apple");
    device_.collect("banana");
  }
  // Closes the parent's connections while the child works, and opens them again afterwards.
  bool crash(const std::string& trigger, const std::function<void(Device&)>& work) {
    const std::string path = device_.path();
    const bool killed = run_and_kill(path, trigger, [&](Device& child) {
      EXPECT_TRUE(child.sync().unlock_workspace(keys_.recovery_code, keys_.marker));
      work(child);
    });
    device_.reopen();
    EXPECT_TRUE(device_.sync().unlock_workspace(keys_.recovery_code, keys_.marker));
    return killed;
  }

  korvale::testing::TempDir dir_;
  Device device_{dir_.file("korvale.db")};
  testing::WorkspaceKeys keys_;
};

TEST_F(KilledMidway, DuringPreparationNothingIsFrozen) {
  const auto pending = device_.count("SELECT COUNT(*) FROM sync_outbox WHERE state = 'PENDING'");
  ASSERT_TRUE(
      crash("CREATE TEMP TRIGGER k AFTER INSERT ON main.sync_segment_events"
            " WHEN NEW.event_ordinal = 1 BEGIN SELECT kill_point(); END",
            [](Device& child) { (void)child.sync().prepare_sync_segment(kNow); }));
  EXPECT_EQ(device_.count("SELECT COUNT(*) FROM sync_local_segments"), 0);
  EXPECT_EQ(device_.count("SELECT COUNT(*) FROM sync_segment_events"), 0);
  EXPECT_EQ(device_.count("SELECT COUNT(*) FROM sync_outbox WHERE state = 'PENDING'"), pending);
  auto prepared = device_.sync().prepare_sync_segment(kNow);
  ASSERT_TRUE(prepared && *prepared);
}

TEST_F(KilledMidway, BetweenPrepareAndConfirmTheSameSegmentComesBack) {
  ASSERT_TRUE(crash("", [](Device& child) {
    auto prepared = child.sync().prepare_sync_segment(kNow);
    EXPECT_TRUE(prepared && *prepared);
  }));
  const auto stored = device_.text("SELECT hex(envelope) FROM sync_local_segments");
  ASSERT_FALSE(stored.empty());
  auto again = device_.sync().prepare_sync_segment(kNow + 100);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(sync::testing::hex((*again)->object.envelope), [&] {
    std::string lower = stored;
    for (auto& c : lower) c = static_cast<char>(std::tolower(c));
    return lower;
  }());
  ASSERT_TRUE(device_.sync().confirm_sync_upload((*again)->object.remote_path,
                                                 (*again)->object.envelope, kNow + 100));
}

TEST_F(KilledMidway, DuringConfirmationTheSegmentStaysPrepared) {
  auto prepared = device_.sync().prepare_sync_segment(kNow);
  ASSERT_TRUE(prepared && *prepared);
  const auto object = (*prepared)->object;
  ASSERT_TRUE(
      crash("CREATE TEMP TRIGGER k AFTER UPDATE ON main.sync_outbox BEGIN"
            " SELECT kill_point(); END",
            [&](Device& child) {
              (void)child.sync().confirm_sync_upload(object.remote_path, object.envelope, kNow);
            }));
  EXPECT_EQ(device_.text("SELECT upload_state FROM sync_local_segments"), "PREPARED");
  EXPECT_EQ(device_.count("SELECT COUNT(*) FROM sync_outbox WHERE state = 'DELIVERED'"), 0);
  EXPECT_EQ(device_.count("SELECT contiguous_sequence FROM sync_known_device_heads"), 0);
  auto confirmed = device_.sync().confirm_sync_upload(object.remote_path, object.envelope, kNow);
  ASSERT_TRUE(confirmed);
  EXPECT_TRUE(confirmed->newly_confirmed);
}

TEST_F(KilledMidway, DuringIngestNothingIsFiled) {
  const auto device = *ids::parse_uuid("0190a000-0000-7000-8000-00000000000c");
  const auto spec = testing::foreign_segment(keys_, device, 1);
  const auto built = testing::build_segment(keys_.root_key, spec);
  const auto path = testing::path_of(spec, built);
  ASSERT_TRUE(crash(
      "CREATE TEMP TRIGGER k AFTER INSERT ON main.sync_domain_batch_priorities BEGIN"
      " SELECT kill_point(); END",
      [&](Device& child) { (void)child.sync().ingest_sync_envelope(path, built.envelope, kNow); }));
  EXPECT_EQ(device_.count("SELECT COUNT(*) FROM sync_received_segments"), 0);
  EXPECT_EQ(device_.count("SELECT COUNT(*) FROM sync_devices"), 1);
  auto result = device_.sync().ingest_sync_envelope(path, built.envelope, kNow);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->disposition, SyncIngestDisposition(ingest::Ready{}));
}

TEST_F(KilledMidway, DuringCreateAndRestoreTheOldWorkspaceStays) {
  auto prepared = device_.sync().prepare_sync_segment(kNow);
  ASSERT_TRUE(prepared && *prepared);
  ASSERT_TRUE(device_.sync().confirm_sync_upload((*prepared)->object.remote_path,
                                                 (*prepared)->object.envelope, kNow));
  Device other(dir_.file("other.db"));
  const auto other_keys = create_workspace(other);
  const std::string trigger =
      "CREATE TEMP TRIGGER k AFTER INSERT ON main.sync_workspaces BEGIN SELECT kill_point(); END";
  const std::function<void(Device&)> operations[] = {
      [](Device& child) { (void)child.sync().create_workspace(kNow); },
      [&](Device& child) {
        (void)child.sync().restore_workspace(other_keys.recovery_code, other_keys.marker, kNow);
      },
  };
  for (const auto& operation : operations) {
    ASSERT_TRUE(crash(trigger, operation));
    EXPECT_EQ(device_.text("SELECT workspace_id FROM sync_workspaces"),
              ids::format_uuid(keys_.workspace_id));
    EXPECT_EQ(device_.count("SELECT COUNT(*) FROM sync_local_segments"), 1);
    EXPECT_GT(device_.count("SELECT COUNT(*) FROM sync_outbox WHERE state = 'DELIVERED'"), 0);
    EXPECT_TRUE(device_.sync().require_unlocked());  // the old code and marker still unlock
  }
}

}  // namespace
}  // namespace korvale::sync
