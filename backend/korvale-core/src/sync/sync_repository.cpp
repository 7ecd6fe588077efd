#include "sync/sync_repository.hpp"

#include <sodium.h>

#include <string>

#include "learning/core_database.hpp"

namespace korvale::sync {

namespace {

constexpr int kBusyTimeoutMs = 5000;

CoreError database_error(std::string message) {
  return CoreError::database_operation(std::move(message));
}

}  // namespace

UnlockedSyncWorkspace::~UnlockedSyncWorkspace() {
  sodium_memzero(root_key.data(), root_key.size());
}

Result<SyncRepository> SyncRepository::open(db::Connection connection) {
  auto learning = learning::repository::open_database(std::move(connection));
  if (!learning) return fail(std::move(learning.error()));
  auto bare = learning::repository::release_wordbook_projections(std::move(*learning));
  if (!bare) return fail(std::move(bare.error()));
  if (auto moved = repository::rewrite_remote_path_prefix(*bare); !moved) {
    return fail(std::move(moved.error()));
  }
  if (!bare->set_busy_timeout(kBusyTimeoutMs))
    return fail(database_error("配置同步数据库等待时间失败"));
  return SyncRepository(std::move(*bare));
}

Result<const UnlockedSyncWorkspace*> SyncRepository::require_unlocked() const {
  if (!unlocked_) {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "同步工作区尚未解锁")
                    .with_details({{"reason", "SYNC_LOCKED"}}));
  }
  return unlocked_.get();
}

}  // namespace korvale::sync

namespace korvale::sync::repository {

CoreError open_error() {
  return CoreError::make(ErrorKind::DatabaseOpenFailed, "无法打开霁岚英语同步数据库");
}

Status rewrite_remote_path_prefix(db::Connection& connection) {
  // ?1 the legacy root, ?2 the legacy root and "/", ?3 the current root. The prefix test and the
  // replacement count characters, as SQLite's substr and length do on text.
  struct Step {
    const char* sql;
    const char* failure;
  };
  static constexpr Step kSteps[] = {
      {"UPDATE sync_local_segments"
       " SET remote_path = ?3 || substr(remote_path, length(?1) + 1),"
       " upload_state = 'PREPARED', confirmed_at_ms = NULL"
       " WHERE substr(remote_path, 1, length(?2)) = ?2",
       "迁移本地同步段路径失败"},
      {"UPDATE sync_received_segments SET remote_path = ?3 || substr(remote_path, length(?1) + 1)"
       " WHERE substr(remote_path, 1, length(?2)) = ?2",
       "迁移已接收同步段路径失败"},
      {"UPDATE sync_invalid_objects SET remote_path = ?3 || substr(remote_path, length(?1) + 1)"
       " WHERE substr(remote_path, 1, length(?2)) = ?2",
       "迁移无效远端对象路径失败"},
  };
  const std::string legacy_prefix = std::string(kLegacyRemoteRoot) + "/";

  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(database_error("无法开始同步路径迁移事务"));
  for (const auto& step : kSteps) {
    auto statement = connection.prepared(step.sql);
    statement.bind(1, kLegacyRemoteRoot).bind(2, legacy_prefix).bind(3, kRemoteRoot);
    if (!statement.execute()) return fail(database_error(step.failure));  // rolls back
  }
  if (!transaction->commit()) return fail(database_error("提交同步路径迁移失败"));
  return {};
}

}  // namespace korvale::sync::repository
