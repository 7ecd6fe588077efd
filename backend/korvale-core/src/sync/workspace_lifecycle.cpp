// Creating, unlocking, restoring and locking the sync workspace, and reading a recovery code.
//
// The root key is stored nowhere: it reaches another device only inside the recovery code, while
// the drive holds a sealed workspace marker that proves which workspace and epoch belong to the
// key. Create and restore clear a previous workspace and store the new one in one transaction, so
// a failure at any step leaves the old workspace, its rows and its key in memory as they were.
#include <memory>

#include "sync/codec/sync_objects.hpp"
#include "sync/crypto/os_random.hpp"
#include "sync/crypto/recovery_code.hpp"
#include "sync/crypto/secret_memory.hpp"
#include "sync/store_checks.hpp"
#include "sync/sync_repository.hpp"
#include "sync/workspace_marker.hpp"

namespace korvale::sync {

namespace {

using namespace repository;

constexpr std::string_view kInvalidRecoveryCode = "INVALID_RECOVERY_CODE";
constexpr std::string_view kInvalidWorkspaceMarker = "INVALID_WORKSPACE_MARKER";
constexpr std::string_view kCredentialMismatch = "WORKSPACE_CREDENTIAL_MISMATCH";

Result<recovery_code::RecoveryCodeContents> parse_recovery_code(std::string_view text) {
  auto contents = recovery_code::parse(text);
  if (!contents) return fail(reason_error(kInvalidRecoveryCode, "恢复码格式或校验和无效"));
  if (ids::uuid_version(contents->workspace_id) != 7) {
    return fail(reason_error(kInvalidRecoveryCode, "恢复码中的工作区标识无效"));
  }
  return std::move(*contents);
}

// Clears every row of a previous workspace and queues every delivered local change again; inside
// the caller's transaction.
Status reset_previous_workspace(db::Connection& connection) {
  auto count = connection.prepared("SELECT COUNT(*) FROM sync_workspaces");
  auto row = count.step();
  if (!row || !*row) return fail(database_error("检查同步工作区失败"));
  if (count.column_int64(0) == 0) return {};
  // In foreign-key order; the batch priorities and the scheduler state stay.
  static constexpr const char* kTables[] = {
      "sync_dirty_aggregates",
      "source_import_sync_projection",
      "playback_progress_sync_projection",
      "sync_domain_diagnostics",
      "sync_domain_event_collisions",
      "sync_domain_logical_operations",
      "sync_domain_batch_attempts",
      "sync_domain_event_deliveries",
      "sync_domain_events",
      "sync_pending_gaps",
      "sync_conflicts",
      "sync_invalid_objects",
      "sync_known_device_heads",
      "sync_segment_events",
      "sync_local_segments",
      "sync_received_segments",
      "sync_devices",
      "sync_workspaces",
  };
  for (const char* table : kTables) {
    auto statement = connection.prepared(std::string("DELETE FROM ") + table);
    if (!statement.execute()) return fail(database_error("清理旧同步工作区失败"));
  }
  auto requeue = connection.prepared(
      "UPDATE sync_outbox SET state = 'PENDING', attempt_count = 0, delivered_at_ms = NULL"
      " WHERE state = 'DELIVERED'");
  if (!requeue.execute()) return fail(database_error("重排本地同步事件失败"));
  return {};
}

struct WorkspaceRows {
  std::string workspace_id;
  std::string epoch_id;
  std::string device_id;
  digest::Digest32 commitment{};
  digest::Digest32 marker_hash{};
  std::string_view restore_mode;
  int64_t at_ms = 0;
};

Status insert_workspace_rows(db::Connection& connection, const WorkspaceRows& rows) {
  auto workspace = connection.prepared(
      "INSERT INTO sync_workspaces (workspace_id, epoch_id, protocol_version, root_key_commitment,"
      " marker_hash, active_device_id, restore_mode, created_at_ms, updated_at_ms)"
      " VALUES (?1, ?2, 1, ?3, ?4, ?5, ?6, ?7, ?7)");
  workspace.bind(1, rows.workspace_id)
      .bind(2, rows.epoch_id)
      .bind_blob(3, rows.commitment)
      .bind_blob(4, rows.marker_hash)
      .bind(5, rows.device_id)
      .bind(6, rows.restore_mode)
      .bind(7, rows.at_ms);
  if (!workspace.execute()) return fail(database_error("保存同步工作区元数据失败"));
  auto device = connection.prepared(
      "INSERT INTO sync_devices (workspace_id, device_id, is_local, verification_state,"
      " workspace_key_proof_hash, first_seen_at_ms, last_seen_at_ms)"
      " VALUES (?1, ?2, 1, 'WORKSPACE_KEY_VERIFIED', ?3, ?4, ?4)");
  device.bind(1, rows.workspace_id)
      .bind(2, rows.device_id)
      .bind_blob(3, rows.marker_hash)
      .bind(4, rows.at_ms);
  if (!device.execute()) return fail(database_error("保存本地同步设备失败"));
  auto head = connection.prepared(
      "INSERT INTO sync_known_device_heads (workspace_id, device_id, contiguous_sequence,"
      " contiguous_hash, high_water_sequence, high_water_hash, updated_at_ms)"
      " VALUES (?1, ?2, 0, NULL, 0, NULL, ?3)");
  head.bind(1, rows.workspace_id).bind(2, rows.device_id).bind(3, rows.at_ms);
  if (!head.execute()) return fail(database_error("初始化本地设备同步头失败"));
  return {};
}

// Clears the previous workspace and stores the new one in one immediate transaction.
Status replace_workspace(db::Connection& connection, const WorkspaceRows& rows,
                         std::string_view begin_failure, std::string_view commit_failure) {
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(database_error(begin_failure));
  if (auto reset = reset_previous_workspace(connection); !reset) return reset;
  if (auto inserted = insert_workspace_rows(connection, rows); !inserted) return inserted;
  if (!transaction->commit()) return fail(database_error(commit_failure));
  return {};
}

Status check_local_device(db::Connection& connection, std::string_view workspace_id,
                          std::string_view device_id) {
  auto statement = connection.prepared(
      "SELECT COUNT(*) FROM sync_devices WHERE workspace_id = ?1 AND device_id = ?2"
      " AND is_local = 1 AND verification_state = 'WORKSPACE_KEY_VERIFIED'");
  statement.bind(1, workspace_id).bind(2, device_id);
  auto row = statement.step();
  if (!row || !*row) return fail(database_error("验证本地同步设备失败"));
  if (statement.column_int64(0) != 1) {
    return fail(reason_error("LOCAL_DEVICE_METADATA_INVALID", "本地同步设备元数据无效"));
  }
  return {};
}

struct StoredWorkspace {
  ids::UuidBytes workspace_id{};
  ids::UuidBytes epoch_id{};
  ids::UuidBytes device_id{};
  digest::Digest32 commitment{};
  digest::Digest32 marker_hash{};
  std::string restore_mode;
};

// The one workspace row; WORKSPACE_METADATA_MISSING unless there is exactly one.
Result<StoredWorkspace> read_single_workspace(db::Connection& connection) {
  {
    auto count = connection.prepared("SELECT COUNT(*) FROM sync_workspaces");
    auto counted = count.step();
    if (!counted || !*counted) return fail(database_error("检查本地同步工作区失败"));
    if (count.column_int64(0) != 1) {
      return fail(reason_error("WORKSPACE_METADATA_MISSING", "本地同步工作区元数据缺失或冲突"));
    }
  }
  auto row = connection.prepared(
      "SELECT workspace_id, epoch_id, active_device_id, root_key_commitment, marker_hash,"
      " restore_mode FROM sync_workspaces");
  auto read = row.step();
  if (!read || !*read) return fail(database_error("读取本地同步工作区失败"));
  auto workspace = row_mapping::uuid_column(row, 0);
  auto epoch = row_mapping::uuid_column(row, 1);
  auto device = row_mapping::uuid_column(row, 2);
  auto commitment = row_mapping::hash32_from_blob(row, 3);
  auto marker_hash = row_mapping::hash32_from_blob(row, 4);
  auto restore_mode = row_mapping::text_column(row, 5);
  if (!workspace || !epoch || !device || !commitment || !marker_hash || !restore_mode) {
    return fail(database_error("读取本地同步工作区失败"));
  }
  return StoredWorkspace{*workspace,  *epoch,       *device,
                         *commitment, *marker_hash, std::move(*restore_mode)};
}

UnlockedSyncWorkspace answer_of(const UnlockedWorkspaceState& state) {
  return UnlockedSyncWorkspace{ids::format_uuid(state.workspace_id),
                               ids::format_uuid(state.epoch_id), ids::format_uuid(state.device_id),
                               state.assurance};
}

Result<ids::UuidBytes> new_id() {
  auto id = crypto::random_uuid_v7_now();
  if (!id) return fail(crypto_error("RANDOM_GENERATION_FAILED"));
  return *id;
}

}  // namespace

Result<CreatedSyncWorkspace> SyncRepository::create_workspace(int64_t created_at_ms) {
  if (auto checked = refuse_negative_time(created_at_ms, "createdAtMs"); !checked) {
    return fail(std::move(checked.error()));
  }
  auto state = std::make_unique<UnlockedWorkspaceState>();  // wipes the key on every way out
  state->assurance = SyncCompletenessAssurance::ExistingDeviceHighWaterProtected;
  for (auto* id : {&state->workspace_id, &state->epoch_id, &state->device_id}) {
    auto drawn = new_id();
    if (!drawn) return fail(std::move(drawn.error()));
    *id = *drawn;
  }
  auto key = random_32_bytes();
  if (!key) return fail(crypto_error(key.error()));
  state->root_key = *key;
  crypto::wipe(key->data(), key->size());
  const auto commitment = crypto::root_key_commitment(state->root_key);

  auto header = codec::encode_marker_header(state->workspace_id);
  if (!header) return fail(crypto_error(header.error()));
  auto plaintext =
      codec::encode_workspace_marker({state->workspace_id, state->epoch_id, commitment});
  if (!plaintext) return fail(crypto_error(plaintext.error()));
  codec::SyncEnvelope envelope;
  if (!crypto::os_random_bytes(envelope.nonce)) {
    return fail(crypto_error("RANDOM_GENERATION_FAILED"));
  }
  envelope.header = std::move(*header);
  if (auto sealed = crypto::seal_with_derived_key(
          state->root_key, state->workspace_id, crypto::kWorkspaceMarkerKeyLabel,
          state->workspace_id, state->workspace_id, envelope.nonce, envelope.header, *plaintext,
          envelope.ciphertext);
      !sealed) {
    return fail(crypto_error(sealed.error()));
  }
  auto marker = codec::encode_envelope(envelope);
  if (!marker) return fail(crypto_error(marker.error()));
  const auto marker_hash = digest::blake3(*marker);
  auto code = recovery_code::encode(state->workspace_id, state->root_key);
  if (!code) return fail(crypto_error(code.error()));

  CreatedSyncWorkspace created;
  created.recovery_code = std::move(*code);  // wiped by the record on every way out
  created.workspace_id = ids::format_uuid(state->workspace_id);
  created.epoch_id = ids::format_uuid(state->epoch_id);
  created.device_id = ids::format_uuid(state->device_id);
  created.assurance = state->assurance;
  const WorkspaceRows rows{created.workspace_id, created.epoch_id, created.device_id, commitment,
                           marker_hash,          "CREATED",        created_at_ms};
  if (auto stored =
          replace_workspace(connection_, rows, "无法开始创建同步工作区事务", "提交同步工作区失败");
      !stored) {
    return fail(std::move(stored.error()));
  }
  created.marker = FrozenSyncObject{repository::marker_remote_path(state->workspace_id),
                                    hash_hex(marker_hash), std::move(*marker)};
  set_unlocked(std::move(state));
  return created;
}

Result<UnlockedSyncWorkspace> SyncRepository::unlock_workspace(std::string_view recovery_code,
                                                               std::span<const uint8_t> marker) {
  auto contents = parse_recovery_code(recovery_code);
  if (!contents) return fail(std::move(contents.error()));
  auto checked = check_workspace_marker(contents->root_key, contents->workspace_id, marker);
  if (!checked) return fail(std::move(checked.error()));
  const auto marker_hash = digest::blake3(marker);

  auto stored = read_single_workspace(connection_);
  if (!stored) return fail(std::move(stored.error()));
  const auto offered_commitment = crypto::root_key_commitment(contents->root_key);
  // Both comparisons always run, each in constant time.
  const int commitments_match =
      static_cast<int>(crypto::constant_time_equal(checked->commitment, stored->commitment)) &
      static_cast<int>(crypto::constant_time_equal(checked->commitment, offered_commitment));
  if (stored->workspace_id != contents->workspace_id || stored->epoch_id != checked->epoch_id ||
      !commitments_match || stored->marker_hash != marker_hash) {
    return fail(reason_error(kCredentialMismatch, "恢复码或工作区标记与本机数据不匹配"));
  }
  if (auto local = check_local_device(connection_, ids::format_uuid(stored->workspace_id),
                                      ids::format_uuid(stored->device_id));
      !local) {
    return fail(std::move(local.error()));
  }
  auto assurance = assurance_from_restore_mode(stored->restore_mode);
  if (!assurance) return fail(std::move(assurance.error()));

  auto state = std::make_unique<UnlockedWorkspaceState>();
  state->assurance = *assurance;
  state->workspace_id = stored->workspace_id;
  state->epoch_id = stored->epoch_id;
  state->device_id = stored->device_id;
  state->root_key = contents->root_key;
  auto answer = answer_of(*state);
  set_unlocked(std::move(state));
  return answer;
}

Result<UnlockedSyncWorkspace> SyncRepository::restore_workspace(std::string_view recovery_code,
                                                                std::span<const uint8_t> marker,
                                                                int64_t restored_at_ms) {
  if (auto checked = refuse_negative_time(restored_at_ms, "restoredAtMs"); !checked) {
    return fail(std::move(checked.error()));
  }
  auto contents = parse_recovery_code(recovery_code);
  if (!contents) return fail(std::move(contents.error()));
  auto checked = check_workspace_marker(contents->root_key, contents->workspace_id, marker);
  if (!checked) return fail(std::move(checked.error()));
  if (!crypto::constant_time_equal(crypto::root_key_commitment(contents->root_key),
                                   checked->commitment)) {
    return fail(reason_error(kCredentialMismatch, "恢复码与工作区标记不匹配"));
  }
  if (ids::uuid_version(checked->epoch_id) != 7) {
    return fail(reason_error(kInvalidWorkspaceMarker, "工作区标记中的同步时期无效"));
  }
  auto device = new_id();
  if (!device) return fail(std::move(device.error()));

  auto state = std::make_unique<UnlockedWorkspaceState>();
  state->assurance = SyncCompletenessAssurance::FreshRecoveryCannotVerifyRemoteCompleteness;
  state->workspace_id = contents->workspace_id;
  state->epoch_id = checked->epoch_id;
  state->device_id = *device;
  state->root_key = contents->root_key;
  auto answer = answer_of(*state);
  const WorkspaceRows rows{answer.workspace_id, answer.epoch_id,        answer.device_id,
                           checked->commitment, digest::blake3(marker), "FRESH_RECOVERY",
                           restored_at_ms};
  if (auto stored = replace_workspace(connection_, rows, "无法开始恢复同步工作区事务",
                                      "提交恢复同步工作区失败");
      !stored) {
    return fail(std::move(stored.error()));
  }
  set_unlocked(std::move(state));
  return answer;
}

Result<std::string> SyncRepository::inspect_recovery_code(std::string_view recovery_code) {
  auto contents = parse_recovery_code(recovery_code);
  if (!contents) return fail(std::move(contents.error()));
  return ids::format_uuid(contents->workspace_id);
}

}  // namespace korvale::sync
