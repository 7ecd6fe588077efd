#include <gtest/gtest.h>

#include <map>
#include <string>

#include "database/connection.hpp"
#include "sync/sync_repository.hpp"
#include "temp_dir.hpp"

namespace korvale::sync {
namespace {

db::Connection open_raw(const std::string& path) {
  auto connection = db::Connection::open(path);
  EXPECT_TRUE(connection.has_value());
  return std::move(*connection);
}

Result<SyncRepository> open_store(const std::string& path) {
  return SyncRepository::open(open_raw(path));
}

// A database with the current schema and segments, received objects and invalid objects stored
// under the legacy remote root, under a look-alike root and under the current root.
class SyncOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_store(path_));
    auto db = open_raw(path_);
    ASSERT_TRUE(db.exec(R"sql(
      INSERT INTO sync_local_segments (envelope_hash, workspace_id, epoch_id, device_id, segment_id,
        sequence_number, previous_hash, remote_path, envelope, event_batch, event_count,
        plaintext_size, upload_state, created_at_ms, confirmed_at_ms) VALUES
        (randomblob(32), 'w', 'e', 'd', 's1', 1, NULL, '/korvale_darurid/v1/workspaces/w/a.kvseg',
         x'00', x'00', 1, 1, 'CONFIRMED', 10, 20),
        (randomblob(32), 'w', 'e', 'd', 's2', 2, randomblob(32), '/korvale_daruridx/b.kvseg',
         x'00', x'00', 1, 1, 'CONFIRMED', 10, 20),
        (randomblob(32), 'w', 'e', 'd', 's3', 3, randomblob(32), '/korvale-darurid/v1/c.kvseg',
         x'00', x'00', 1, 1, 'PREPARED', 10, NULL);
      INSERT INTO sync_received_segments (envelope_hash, workspace_id, epoch_id, device_id,
        segment_id, sequence_number, previous_hash, remote_path, envelope, event_batch, event_count,
        chain_state, domain_state, received_at_ms, domain_applied_at_ms) VALUES
        (randomblob(32), 'w', 'e', 'other', 's1', 1, NULL, '/korvale_darurid/v1/workspaces/w/r.kvseg',
         x'00', x'00', 1, 'READY', 'PENDING', 5, NULL);
      INSERT INTO sync_invalid_objects (remote_path, object_hash, object_size, reason,
        first_observed_at_ms, last_observed_at_ms, observation_count) VALUES
        ('/korvale_darurid/v1/workspaces/w/bad.kvseg', randomblob(32), 3, 'WORKSPACE_MISMATCH', 1, 1, 1);
    )sql"));
  }

  // remote path -> "upload state/confirmed time" of every local segment; received and invalid
  // paths with a marker.
  std::map<std::string, std::string> stored_paths() {
    auto db = open_raw(path_);
    std::map<std::string, std::string> paths;
    auto local = db.prepare_uncached(
        "SELECT remote_path, upload_state, ifnull(confirmed_at_ms, '-') FROM sync_local_segments");
    while (*local.step()) {
      paths[std::string(local.column_text(0))] =
          std::string(local.column_text(1)) + "/" + std::string(local.column_text(2));
    }
    auto received = db.prepare_uncached("SELECT remote_path FROM sync_received_segments");
    while (*received.step()) paths[std::string(received.column_text(0))] = "received";
    auto invalid = db.prepare_uncached("SELECT remote_path FROM sync_invalid_objects");
    while (*invalid.step()) paths[std::string(invalid.column_text(0))] = "invalid";
    return paths;
  }

  korvale::testing::TempDir dir_;
  std::string path_ = dir_.file("korvale.db");
};

const std::map<std::string, std::string> kRewritten = {
    {"/korvale-darurid/v1/workspaces/w/a.kvseg", "PREPARED/-"},
    {"/korvale_daruridx/b.kvseg", "CONFIRMED/20"},
    {"/korvale-darurid/v1/c.kvseg", "PREPARED/-"},
    {"/korvale-darurid/v1/workspaces/w/r.kvseg", "received"},
    {"/korvale-darurid/v1/workspaces/w/bad.kvseg", "invalid"},
};

TEST_F(SyncOpen, MovesLegacyRemotePathsToTheCurrentRootOnce) {
  ASSERT_TRUE(open_store(path_));
  EXPECT_EQ(stored_paths(), kRewritten);
  ASSERT_TRUE(open_store(path_));
  EXPECT_EQ(stored_paths(), kRewritten);
}

TEST_F(SyncOpen, AFailedRewriteLeavesEveryPathAsItWas) {
  const auto before = stored_paths();
  {
    auto db = open_raw(path_);
    ASSERT_TRUE(
        db.exec("CREATE TRIGGER refuse BEFORE UPDATE ON sync_received_segments "
                "BEGIN SELECT RAISE(ABORT, 'injected'); END"));
  }
  auto store = open_store(path_);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error(), CoreError::database_operation("迁移已接收同步段路径失败"));
  EXPECT_EQ(stored_paths(), before);  // the local segments' rewrite was rolled back too
}

TEST_F(SyncOpen, StartsLockedEvenWithAStoredWorkspace) {
  {
    auto db = open_raw(path_);
    ASSERT_TRUE(db.exec(
        "INSERT INTO sync_workspaces VALUES ('w', 'e', 1, randomblob(32), randomblob(32), 'd',"
        " 'CREATED', 1, 1)"));
  }
  auto store = open_store(path_);
  ASSERT_TRUE(store);
  auto guard = store->require_unlocked();
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error().kind, ErrorKind::InvalidArgument);
  EXPECT_EQ(guard.error().message, "同步工作区尚未解锁");
  EXPECT_EQ(guard.error().details, (nlohmann::json{{"reason", "SYNC_LOCKED"}}));
  EXPECT_FALSE(guard.error().retryable);
}

TEST(SyncOpenErrors, TheOpenErrorHasNoDetails) {
  const auto error = repository::open_error();
  EXPECT_EQ(error.kind, ErrorKind::DatabaseOpenFailed);
  EXPECT_EQ(error.message, "无法打开霁岚英语同步数据库");
  EXPECT_EQ(error.details, nlohmann::json::object());
}

}  // namespace
}  // namespace korvale::sync
