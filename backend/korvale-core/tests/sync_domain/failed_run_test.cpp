// An apply run that fails at any statement, at its commit, or whose process is killed midway,
// leaves the database exactly as it was; the next run completes and gives the same data as a run
// that never failed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <set>

#include "killed_child.hpp"
#include "peer_fixture.hpp"

namespace korvale::sync::testing {
namespace {

// Every row of every table, in storage order: two equal dumps are two equal databases.
std::string whole_dump(Device& device) {
  std::vector<std::string> tables;
  {
    auto statement = device.db().prepare_uncached(
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
        " ORDER BY name");
    while (*statement.step()) tables.emplace_back(statement.column_text(0));
  }
  std::string dump;
  for (const auto& table : tables) {
    dump += table + "\n" + dump_query(device, "SELECT * FROM \"" + table + "\"");
  }
  return dump;
}

class FailedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = create_workspace(a_);
    ASSERT_TRUE(b_.sync().restore_workspace(keys_.recovery_code, keys_.marker, kNow));
    collect(a_, "apple", kNow + 10, {"Fruit", "food"});
    collect(a_, "pear", kNow + 20, {"fruit"});
    const auto fig = collect(a_, "fig", kNow + 30, {});
    learning::repository::UpdateLearningItemRequest edit;
    edit.clientRequestId = ids::new_uuid_v7();
    edit.itemId = fig.id;
    edit.expectedRevision = fig.revision;
    edit.userMeaning = "无花果";
    edit.tags = {"fruit", "autumn"};
    edit.state = learning::LearningItemState::Learning;
    edit.enabledReviewKinds = {learning::ReviewKind::MeaningRecall};
    edit.updatedAtMs = kNow + 40;
    ASSERT_TRUE(learning::repository::update_learning_item(a_.learning(), edit));
    RemoteObjects objects;
    upload_all(a_, objects, kNow + 50);
    for (const auto& [path, envelope] : objects) ingest(b_, path, envelope, kNow + 60);
  }

  // The run that succeeds, as the reference the failed runs are compared with.
  void expect_completes_like_the_sender() {
    const auto reports = apply_until_stable(b_, kNow + 100);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().pending_batch_count, 0u);
    EXPECT_EQ(b_.count("SELECT count(*) FROM sync_domain_events WHERE state <> 'APPLIED'"), 0);
    EXPECT_EQ(learning_dump(b_), learning_dump(a_));
  }

  korvale::testing::TempDir dir_;
  Device a_{dir_.file("a.db")};
  Device b_{dir_.file("b.db")};
  WorkspaceKeys keys_;
};

// The statement steps of one whole run, counted on a copy of the receiving database.
uint64_t count_run_steps(Device& device, const WorkspaceKeys& keys, const std::string& copy) {
  device.reopen();
  std::filesystem::copy_file(device.path(), copy);
  if (std::filesystem::exists(device.path() + "-wal")) {
    std::filesystem::copy_file(device.path() + "-wal", copy + "-wal");
  }
  Device twin(copy);
  EXPECT_TRUE(twin.sync().unlock_workspace(keys.recovery_code, keys.marker));
  auto& connection = twin.sync().connection();
  connection.inject_fault_at_step(std::numeric_limits<uint64_t>::max());
  EXPECT_TRUE(twin.sync().apply_pending_sync_domain_events(16, kNow + 100));
  const uint64_t steps = connection.steps_counted();
  connection.inject_fault_at_step(0);
  return steps;
}

TEST_F(FailedRun, AFailedStepAnywhereOrAFailedCommitLeavesNothing) {
  const uint64_t steps = count_run_steps(b_, keys_, dir_.file("twin.db"));
  ASSERT_GT(steps, 20u);
  ASSERT_TRUE(b_.sync().unlock_workspace(keys_.recovery_code, keys_.marker));
  // The first and the last steps (the last one is the commit), and points spread between.
  std::set<uint64_t> points = {1, 2, steps - 2, steps - 1, steps};
  for (uint64_t n = 3; n < steps; n += std::max<uint64_t>(1, steps / 40)) points.insert(n);

  const auto before = whole_dump(b_);
  auto& connection = b_.sync().connection();
  for (const uint64_t n : points) {
    SCOPED_TRACE(n);
    connection.inject_fault_at_step(n);
    auto report = b_.sync().apply_pending_sync_domain_events(16, kNow + 100);
    connection.inject_fault_at_step(0);
    ASSERT_FALSE(report) << "the run ended before its step " << n;
    ASSERT_EQ(whole_dump(b_), before);
  }
  expect_completes_like_the_sender();
}

uint64_t g_callbacks_left = 0;

// Progress callback of the child: dies at the chosen point.
int kill_point(void*) {
  if (--g_callbacks_left > 0) return 0;
  korvale::testing::reach_kill_point();
}

// Runs the apply call in a child process on its own connections to `path`, and kills it with
// SIGKILL after `callbacks` progress callbacks (every 200 virtual machine steps); false when the
// call ended first.
bool apply_and_kill(const std::string& path, const WorkspaceKeys& keys, uint64_t callbacks) {
  return korvale::testing::run_until_kill_point([&] {
    g_callbacks_left = callbacks;
    Device device(path);
    if (!device.sync().unlock_workspace(keys.recovery_code, keys.marker)) ::_exit(2);
    sqlite3_progress_handler(device.sync().connection().raw(), 200, kill_point, nullptr);
    (void)device.sync().apply_pending_sync_domain_events(16, kNow + 100);
  });
}

TEST_F(FailedRun, AKilledProcessLeavesNothing) {
  b_.reopen();
  const auto before = whole_dump(b_);
  int kills = 0;
  for (uint64_t callbacks = 1; callbacks < 1'000'000; callbacks *= 3) {
    SCOPED_TRACE(callbacks);
    if (!apply_and_kill(b_.path(), keys_, callbacks)) break;
    ++kills;
    b_.reopen();
    ASSERT_EQ(whole_dump(b_), before);
  }
  EXPECT_GE(kills, 3);
  ASSERT_TRUE(b_.sync().unlock_workspace(keys_.recovery_code, keys_.marker));
  expect_completes_like_the_sender();
}

}  // namespace
}  // namespace korvale::sync::testing
