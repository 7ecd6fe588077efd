#include "sync/device_chain.hpp"

#include <algorithm>

#include "performance/phase_timer.hpp"
#include "sync/domain/row_records.hpp"
#include "sync/row_mapping.hpp"
#include "sync/store_checks.hpp"
#include "sync/sync_repository.hpp"

namespace korvale::sync::repository {

namespace {

constexpr uint64_t kMaxStored = INT64_MAX;
const Hash32 kGenesisParentKey{};  // 32 zero bytes

// Lets every GAP segment of the device that waited for (sequence, parent) stop waiting: it turns
// READY and its gap row goes.
Status promote_waiting_children(db::Connection& connection, std::string_view workspace_id,
                                std::string_view device_id, uint64_t missing_sequence,
                                const Hash32& parent) {
  auto promote = connection.prepared(
      "UPDATE sync_received_segments SET chain_state = 'READY'"
      " WHERE chain_state = 'GAP' AND envelope_hash IN ("
      "   SELECT envelope_hash FROM sync_pending_gaps"
      "   WHERE workspace_id = ?1 AND device_id = ?2 AND missing_sequence = ?3"
      "     AND missing_hash = ?4)");
  promote.bind(1, workspace_id)
      .bind(2, device_id)
      .bind(3, static_cast<int64_t>(missing_sequence))
      .bind_blob(4, parent);
  if (!promote.execute()) return fail(database_error("提升已补齐同步段失败"));
  auto clear = connection.prepared(
      "DELETE FROM sync_pending_gaps WHERE workspace_id = ?1 AND device_id = ?2"
      " AND missing_sequence = ?3 AND missing_hash = ?4");
  clear.bind(1, workspace_id)
      .bind(2, device_id)
      .bind(3, static_cast<int64_t>(missing_sequence))
      .bind_blob(4, parent);
  if (!clear.execute()) return fail(database_error("清理已补齐同步缺口失败"));
  return {};
}

struct Head {
  uint64_t sequence = 0;
  std::optional<Hash32> hash;
};

Result<Head> read_head(db::Connection& connection, std::string_view workspace_id,
                       std::string_view device_id, std::string_view columns,
                       std::string_view failure, std::string_view negative) {
  auto statement = connection.prepared(std::string("SELECT ") + std::string(columns) +
                                       " FROM sync_known_device_heads"
                                       " WHERE workspace_id = ?1 AND device_id = ?2");
  statement.bind(1, workspace_id).bind(2, device_id);
  auto row = statement.step();
  if (!row || !*row || statement.column_type(0) != SQLITE_INTEGER) {
    return fail(database_error(failure));
  }
  const int64_t sequence = statement.column_int64(0);
  if (sequence < 0) return fail(database_error(negative));
  auto hash = row_mapping::optional_hash32_from_blob(statement, 1);
  if (!hash) return fail(database_error(failure));
  return Head{static_cast<uint64_t>(sequence), *hash};
}

}  // namespace

Status raise_high_water(db::Connection& connection, std::string_view workspace_id,
                        std::string_view device_id, uint64_t sequence, const Hash32& hash,
                        int64_t at_ms) {
  auto stored =
      read_head(connection, workspace_id, device_id, "high_water_sequence, high_water_hash",
                "读取同步高水位失败", "同步高水位序号无效");
  if (!stored) return fail(std::move(stored.error()));
  const bool larger = sequence > stored->sequence ||
                      (sequence == stored->sequence && (!stored->hash || *stored->hash < hash));
  if (!larger) return {};
  if (sequence > kMaxStored) return fail(database_error("同步高水位序号过大"));
  auto update = connection.prepared(
      "UPDATE sync_known_device_heads SET high_water_sequence = ?3, high_water_hash = ?4,"
      " updated_at_ms = ?5 WHERE workspace_id = ?1 AND device_id = ?2");
  update.bind(1, workspace_id)
      .bind(2, device_id)
      .bind(3, static_cast<int64_t>(sequence))
      .bind_blob(4, hash)
      .bind(5, at_ms);
  if (!update.execute()) return fail(database_error("更新同步高水位失败"));
  return {};
}

namespace {

Status write_contiguous_head(db::Connection& connection, std::string_view workspace_id,
                             std::string_view device_id, uint64_t sequence, const Hash32& hash,
                             int64_t at_ms, bool forward_only) {
  if (auto raised = raise_high_water(connection, workspace_id, device_id, sequence, hash, at_ms);
      !raised) {
    return raised;
  }
  if (sequence > kMaxStored) return fail(database_error("同步头序号过大"));
  auto update = connection.prepared(
      forward_only
          ? "UPDATE sync_known_device_heads SET contiguous_sequence = ?3, contiguous_hash = ?4,"
            " updated_at_ms = ?5 WHERE workspace_id = ?1 AND device_id = ?2"
            " AND contiguous_sequence < ?3"
          : "UPDATE sync_known_device_heads SET contiguous_sequence = ?3, contiguous_hash = ?4,"
            " updated_at_ms = ?5 WHERE workspace_id = ?1 AND device_id = ?2");
  update.bind(1, workspace_id)
      .bind(2, device_id)
      .bind(3, static_cast<int64_t>(sequence))
      .bind_blob(4, hash)
      .bind(5, at_ms);
  if (!update.execute()) return fail(database_error("更新连续同步头失败"));
  return {};
}

}  // namespace

Status set_contiguous_head(db::Connection& connection, std::string_view workspace_id,
                           std::string_view device_id, uint64_t sequence, const Hash32& hash,
                           int64_t at_ms) {
  return write_contiguous_head(connection, workspace_id, device_id, sequence, hash, at_ms, false);
}

Status raise_contiguous_head(db::Connection& connection, std::string_view workspace_id,
                             std::string_view device_id, uint64_t sequence, const Hash32& hash,
                             int64_t at_ms) {
  return write_contiguous_head(connection, workspace_id, device_id, sequence, hash, at_ms, true);
}

Status advance_contiguous_head(db::Connection& connection, std::string_view workspace_id,
                               std::string_view device_id, int64_t at_ms) {
  while (true) {
    auto head =
        read_head(connection, workspace_id, device_id, "contiguous_sequence, contiguous_hash",
                  "读取连续同步头失败", "读取连续同步头失败");
    if (!head) return fail(std::move(head.error()));
    if (head->sequence == UINT64_MAX) return fail(database_error("连续同步头序号溢出"));
    const uint64_t next = head->sequence + 1;
    if (next > kMaxStored) return fail(database_error("连续同步头序号过大"));
    std::optional<Hash32> child;
    {
      auto find = connection.prepared(
          "SELECT envelope_hash FROM sync_received_segments"
          " WHERE workspace_id = ?1 AND device_id = ?2 AND sequence_number = ?3"
          "   AND chain_state = 'READY' AND previous_hash IS ?4"
          " ORDER BY envelope_hash LIMIT 1");
      find.bind(1, workspace_id).bind(2, device_id).bind(3, static_cast<int64_t>(next));
      if (head->hash) {
        find.bind_blob(4, *head->hash);
      } else {
        find.bind(4, nullptr);
      }
      auto row = find.step();
      if (!row) return fail(database_error("查找连续同步子段失败"));
      if (!*row) return {};
      auto hash = row_mapping::hash32_from_blob(find, 0);
      if (!hash) return fail(database_error("查找连续同步子段失败"));
      child = *hash;
    }
    if (auto set = set_contiguous_head(connection, workspace_id, device_id, next, *child, at_ms);
        !set) {
      return set;
    }
    if (auto promoted = promote_waiting_children(connection, workspace_id, device_id, next, *child);
        !promoted) {
      return promoted;
    }
  }
}

Result<std::vector<Hash32>> find_fork_siblings(db::Connection& connection,
                                               std::string_view workspace_id,
                                               std::string_view device_id, uint64_t sequence,
                                               const std::optional<Hash32>& previous) {
  if (sequence > kMaxStored) return fail(database_error("同步段序号过大"));
  auto statement = connection.prepared(
      "SELECT envelope_hash FROM sync_received_segments"
      " WHERE workspace_id = ?1 AND device_id = ?2 AND sequence_number = ?3"
      "   AND previous_hash IS ?4"
      " UNION SELECT envelope_hash FROM sync_local_segments"
      " WHERE workspace_id = ?1 AND device_id = ?2 AND sequence_number = ?3"
      "   AND previous_hash IS ?4"
      " ORDER BY 1");
  if (!statement.prepared()) return fail(database_error("准备同步分叉检测失败"));
  statement.bind(1, workspace_id).bind(2, device_id).bind(3, static_cast<int64_t>(sequence));
  if (previous) {
    statement.bind_blob(4, *previous);
  } else {
    statement.bind(4, nullptr);
  }
  std::vector<Hash32> siblings;
  while (true) {
    auto row = statement.step();
    if (!row) return fail(database_error("检测同步分叉失败"));
    if (!*row) break;
    auto hash = row_mapping::hash32_from_blob(statement, 0);
    if (!hash) return fail(database_error("读取同步分叉哈希失败"));
    siblings.push_back(*hash);
  }
  std::sort(siblings.begin(), siblings.end());
  siblings.erase(std::unique(siblings.begin(), siblings.end()), siblings.end());
  return siblings;
}

Result<SyncForkConflict> record_fork(db::Connection& connection, std::string_view workspace_id,
                                     std::string_view device_id, uint64_t sequence,
                                     const std::optional<Hash32>& previous,
                                     const std::vector<Hash32>& siblings, int64_t at_ms) {
  if (sequence > kMaxStored) return fail(database_error("同步分叉序号过大"));
  const Hash32& parent_key = previous ? *previous : kGenesisParentKey;
  for (size_t i = 0; i < siblings.size(); ++i) {
    for (size_t j = i + 1; j < siblings.size(); ++j) {
      auto insert = connection.prepared(
          "INSERT INTO sync_conflicts (workspace_id, device_id, sequence_number, parent_hash_key,"
          " parent_is_genesis, left_child_hash, right_child_hash, conflict_kind, state,"
          " detected_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'FORK', 'OPEN', ?8)"
          " ON CONFLICT DO NOTHING");
      insert.bind(1, workspace_id)
          .bind(2, device_id)
          .bind(3, static_cast<int64_t>(sequence))
          .bind_blob(4, parent_key)
          .bind(5, previous ? 0 : 1)
          .bind_blob(6, siblings[i])
          .bind_blob(7, siblings[j])
          .bind(8, at_ms);
      if (!insert.execute()) return fail(database_error("保存对称同步分叉失败"));
    }
  }
  for (const auto& sibling : siblings) {
    auto freeze = connection.prepared(
        "UPDATE sync_received_segments SET chain_state = 'FORK' WHERE envelope_hash = ?1");
    freeze.bind_blob(1, sibling);
    if (!freeze.execute()) return fail(database_error("冻结同步分叉分支失败"));
    auto clear = connection.prepared("DELETE FROM sync_pending_gaps WHERE envelope_hash = ?1");
    clear.bind_blob(1, sibling);
    if (!clear.execute()) return fail(database_error("清理分叉缺口记录失败"));
    // A segment that waited for this sibling has its parent now, on a fork branch.
    if (auto promoted =
            promote_waiting_children(connection, workspace_id, device_id, sequence, sibling);
        !promoted) {
      return fail(std::move(promoted.error()));
    }
  }
  const uint64_t parent_sequence = sequence - 1;
  if (parent_sequence > kMaxStored) return fail(database_error("分叉父序号过大"));
  auto rewind = connection.prepared(
      "UPDATE sync_known_device_heads SET contiguous_sequence = ?3, contiguous_hash = ?4,"
      " updated_at_ms = ?5"
      " WHERE workspace_id = ?1 AND device_id = ?2 AND contiguous_sequence >= ?6");
  rewind.bind(1, workspace_id).bind(2, device_id).bind(3, static_cast<int64_t>(parent_sequence));
  if (previous) {
    rewind.bind_blob(4, *previous);
  } else {
    rewind.bind(4, nullptr);
  }
  rewind.bind(5, at_ms).bind(6, static_cast<int64_t>(sequence));
  if (!rewind.execute()) return fail(database_error("回退同步分叉前连续头失败"));

  SyncForkConflict conflict;
  conflict.device_id = std::string(device_id);
  conflict.sequence_number = sequence;
  if (sequence != 1 && previous) conflict.parent_hash_hex = hash_hex(*previous);
  conflict.left_child_hash_hex = hash_hex(siblings[0]);
  conflict.right_child_hash_hex = hash_hex(siblings[1]);
  return conflict;
}

Result<uint64_t> count_pending_gaps(db::Connection& connection, std::string_view workspace_id) {
  auto statement =
      connection.prepared("SELECT COUNT(*) FROM sync_pending_gaps WHERE workspace_id = ?1");
  statement.bind(1, workspace_id);
  auto row = statement.step();
  if (!row || !*row) return fail(database_error("统计同步缺口失败"));
  const int64_t count = statement.column_int64(0);
  if (count < 0) return fail(database_error("同步缺口数量无效"));
  return static_cast<uint64_t>(count);
}

}  // namespace korvale::sync::repository

namespace korvale::sync {

Result<RetrySyncGapsReport> SyncRepository::retry_sync_gaps(int64_t retried_at_ms) {
  performance::PhaseTimer<5> timer("RetrySyncGaps.replay");
  if (auto checked = repository::refuse_negative_time(retried_at_ms, "retriedAtMs"); !checked) {
    return fail(std::move(checked.error()));
  }
  auto state = require_unlocked();
  if (!state) return fail(std::move(state.error()));
  const auto workspace_id = ids::format_uuid((*state)->workspace_id);
  auto& db = connection_;
  auto transaction = db::Transaction::begin(db, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(repository::database_error("无法开始重试同步缺口事务"));
  timer.mark("begin");
  {
    auto stamp = db.prepared(
        "UPDATE sync_pending_gaps SET last_retried_at_ms = ?2"
        " WHERE workspace_id = ?1");
    stamp.bind(1, workspace_id).bind(2, retried_at_ms);
    if (!stamp.execute()) return fail(repository::database_error("更新同步缺口重试时间失败"));
  }
  auto before = repository::count_pending_gaps(db, workspace_id);
  if (!before) return fail(std::move(before.error()));
  std::vector<std::string> devices;
  {
    auto list = db.prepared(
        "SELECT device_id FROM sync_known_device_heads"
        " WHERE workspace_id = ?1 ORDER BY device_id");
    if (!list.prepared()) return fail(repository::database_error("准备同步设备查询失败"));
    list.bind(1, workspace_id);
    while (true) {
      auto row = list.step();
      if (!row) return fail(repository::database_error("查询同步设备失败"));
      if (!*row) break;
      auto device = row_mapping::uuid_column(list, 0);
      if (!device) return fail(repository::database_error("读取同步设备失败"));
      devices.push_back(std::string(list.column_text(0)));
    }
  }
  timer.mark("gaps");
  for (const auto& device : devices) {
    if (auto walked = repository::advance_contiguous_head(db, workspace_id, device, retried_at_ms);
        !walked) {
      return fail(std::move(walked.error()));
    }
  }
  timer.mark("chain");
  auto after = repository::count_pending_gaps(db, workspace_id);
  if (!after) return fail(std::move(after.error()));
  timer.mark("count");
  if (!transaction->commit()) return fail(repository::database_error("提交同步缺口重试失败"));
  timer.mark("commit");
  const uint64_t resolved = *before > *after ? *before - *after : 0;
  return RetrySyncGapsReport{static_cast<uint32_t>(std::min<uint64_t>(resolved, UINT32_MAX)),
                             *after};
}

Result<std::vector<SyncForkConflict>> SyncRepository::list_sync_conflicts() {
  auto state = require_unlocked();
  if (!state) return fail(std::move(state.error()));
  auto statement = connection_.prepared(
      "SELECT device_id, sequence_number, parent_hash_key, left_child_hash, right_child_hash"
      " FROM sync_conflicts WHERE workspace_id = ?1 AND state = 'OPEN'"
      " ORDER BY device_id, sequence_number, left_child_hash, right_child_hash");
  if (!statement.prepared()) return fail(repository::database_error("准备同步冲突查询失败"));
  statement.bind(1, ids::format_uuid((*state)->workspace_id));
  std::vector<SyncForkConflict> conflicts;
  while (true) {
    auto row = statement.step();
    if (!row) return fail(repository::database_error("查询同步冲突失败"));
    if (!*row) break;
    auto conflict = domain::read_conflict_row(statement);
    if (!conflict) return fail(repository::database_error("读取同步冲突失败"));
    conflicts.push_back(std::move(*conflict));
  }
  return conflicts;
}

}  // namespace korvale::sync
