#include "sync/sync_repository.hpp"

#include <string>

#include "learning/core_database.hpp"
#include "sync/crypto/os_random.hpp"
#include "sync/crypto/secret_memory.hpp"
#include "sync/row_mapping.hpp"
#include "sync/store_checks.hpp"

namespace korvale::sync {

namespace {
constexpr int kBusyTimeoutMs = 5000;
}  // namespace

using repository::database_error;

UnlockedWorkspaceState::~UnlockedWorkspaceState() {
  crypto::wipe(root_key.data(), root_key.size());
}

CreatedSyncWorkspace::~CreatedSyncWorkspace() {
  crypto::wipe_and_release(recovery_code);
}

Result<SyncRepository> SyncRepository::open(db::Connection connection) {
  auto learning = learning::repository::open_database(std::move(connection));
  if (!learning) return fail(std::move(learning.error()));
  auto bare = learning::repository::release_wordbook_projections(std::move(*learning));
  if (!bare) return fail(std::move(bare.error()));
  if (auto moved = repository::rewrite_remote_path_prefix(*bare); !moved) {
    return fail(std::move(moved.error()));
  }
  if (!bare->set_busy_timeout(kBusyTimeoutMs)) {
    return fail(database_error("配置同步数据库等待时间失败"));
  }
  return SyncRepository(std::move(*bare));
}

Result<const UnlockedWorkspaceState*> SyncRepository::require_unlocked() const {
  if (!unlocked_) return fail(repository::locked_error());
  return unlocked_.get();
}

void SyncRepository::set_unlocked(std::unique_ptr<UnlockedWorkspaceState> state) {
  unlocked_ = std::move(state);  // the old state's destructor wipes its key
}

void SyncRepository::lock() {
  unlocked_.reset();
}

Result<std::pair<int64_t, int64_t>> SyncRepository::read_data_version() {
  auto statement = connection_.prepared("PRAGMA data_version");
  auto row = statement.step();
  if (!row || !*row) return fail(database_error("读取本地同步维护版本失败"));
  return std::pair{statement.column_int64(0), sqlite3_total_changes64(connection_.raw())};
}

Result<domain::ApplySyncDomainEventsReport> SyncRepository::apply_pending_sync_domain_events(
    uint32_t limit, int64_t applied_at_ms) {
  return domain::apply_sync_domain_events(*this, limit, applied_at_ms);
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

CodeResult<crypto::RootKey> random_32_bytes() {
  crypto::RootKey key{};
  if (!crypto::os_random_bytes(key)) return refuse("RANDOM_GENERATION_FAILED");
  return key;
}

Status register_remote_device(db::Connection& connection, std::string_view workspace_id,
                              std::string_view device_id, const digest::Digest32& proof_hash,
                              int64_t seen_at_ms) {
  auto device = connection.prepared(
      "INSERT INTO sync_devices (workspace_id, device_id, is_local, verification_state,"
      " workspace_key_proof_hash, first_seen_at_ms, last_seen_at_ms)"
      " VALUES (?1, ?2, 0, 'WORKSPACE_KEY_VERIFIED', ?3, ?4, ?4)"
      " ON CONFLICT (workspace_id, device_id)"
      " DO UPDATE SET last_seen_at_ms = max(last_seen_at_ms, excluded.last_seen_at_ms)");
  device.bind(1, workspace_id).bind(2, device_id).bind_blob(3, proof_hash).bind(4, seen_at_ms);
  if (!device.execute()) return fail(database_error("登记工作区密钥验证设备失败"));
  auto head = connection.prepared(
      "INSERT INTO sync_known_device_heads (workspace_id, device_id, contiguous_sequence,"
      " contiguous_hash, high_water_sequence, high_water_hash, updated_at_ms)"
      " VALUES (?1, ?2, 0, NULL, 0, NULL, ?3) ON CONFLICT (workspace_id, device_id) DO NOTHING");
  head.bind(1, workspace_id).bind(2, device_id).bind(3, seen_at_ms);
  if (!head.execute()) return fail(database_error("初始化远端设备同步头失败"));
  return {};
}

std::string segment_remote_path(const ids::UuidBytes& workspace_id, const ids::UuidBytes& epoch_id,
                                const ids::UuidBytes& device_id,
                                const digest::Digest32& envelope_hash) {
  std::string path;
  path.reserve(220);
  path.append(kRemoteRoot)
      .append("/v1/workspaces/")
      .append(ids::format_uuid(workspace_id))
      .append("/epochs/")
      .append(ids::format_uuid(epoch_id))
      .append("/segments/")
      .append(ids::format_uuid(device_id))
      .append("/")
      .append(hash_hex(envelope_hash))
      .append(".kvseg");
  return path;
}

std::string marker_remote_path(const ids::UuidBytes& workspace_id) {
  return std::string(kRemoteRoot) + "/v1/workspaces/" + ids::format_uuid(workspace_id) +
         "/workspace.marker";
}

}  // namespace korvale::sync::repository
