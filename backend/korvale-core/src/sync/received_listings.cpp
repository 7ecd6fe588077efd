// What the store tells about received segments: which remote objects it already holds, which
// batches may be applied now, and the final mark of an applied batch.
#include "ids/uuid.hpp"
#include "sync/domain/row_records.hpp"
#include "sync/store_checks.hpp"
#include "sync/sync_repository.hpp"

namespace korvale::sync {

using namespace repository;

Result<std::vector<KnownRemoteSyncSegment>> SyncRepository::list_known_remote_sync_segments() {
  auto state = require_unlocked();
  if (!state) return fail(std::move(state.error()));
  auto statement = connection_.prepared(
      "SELECT remote_path, length(envelope), device_id, sequence_number, envelope_hash, NULL"
      " FROM sync_local_segments WHERE workspace_id = ?1 AND upload_state = 'CONFIRMED'"
      " UNION ALL"
      " SELECT r.remote_path, length(r.envelope), r.device_id, r.sequence_number,"
      "   r.envelope_hash, g.missing_hash"
      " FROM sync_received_segments AS r"
      " LEFT JOIN sync_pending_gaps AS g INDEXED BY sync_gap_parent_metadata"
      "   ON g.envelope_hash = r.envelope_hash"
      " WHERE r.workspace_id = ?1"
      " ORDER BY 1");
  if (!statement.prepared()) return fail(database_error("准备已知远端同步段查询失败"));
  statement.bind(1, ids::format_uuid((*state)->workspace_id));
  std::vector<KnownRemoteSyncSegment> segments;
  while (true) {
    auto row = statement.step();
    if (!row) return fail(database_error("查询已知远端同步段失败"));
    if (!*row) break;
    auto segment = domain::read_known_segment_row(statement);
    if (!segment) return fail(database_error("读取已知远端同步段失败"));
    segments.push_back(std::move(*segment));
  }
  return segments;
}

Result<std::vector<DecodedPendingSyncBatch>> SyncRepository::list_pending_sync_event_batches(
    uint32_t limit) {
  if (auto checked = check_limit(limit); !checked) return fail(std::move(checked.error()));
  auto state = require_unlocked();
  if (!state) return fail(std::move(state.error()));
  std::vector<domain::PendingSyncEventBatch> rows;
  {
    auto statement = connection_.prepared(
        "SELECT r.envelope_hash, r.device_id, r.sequence_number, r.event_batch"
        " FROM sync_received_segments AS r"
        " JOIN sync_known_device_heads AS h"
        "   ON h.workspace_id = r.workspace_id AND h.device_id = r.device_id"
        " WHERE r.workspace_id = ?1 AND r.chain_state = 'READY' AND r.domain_state = 'PENDING'"
        "   AND r.sequence_number <= h.contiguous_sequence"
        " ORDER BY r.device_id, r.sequence_number, r.envelope_hash LIMIT ?2");
    if (!statement.prepared()) return fail(database_error("准备待应用同步批次查询失败"));
    statement.bind(1, ids::format_uuid((*state)->workspace_id)).bind(2, limit);
    while (true) {
      auto row = statement.step();
      if (!row) return fail(database_error("读取待应用同步批次失败"));
      if (!*row) break;
      auto batch = domain::read_pending_batch_row(statement);
      if (!batch) return fail(database_error("读取待应用同步批次失败"));
      rows.push_back(std::move(*batch));
    }
  }
  return domain::convert_pending_rows(std::move(rows));
}

namespace {

struct BatchState {
  bool applied = false;
  int64_t received_at_ms = 0;
  int64_t sequence_number = 0;
  int64_t contiguous_sequence = 0;
  int64_t event_count = 0;
};

Result<std::optional<BatchState>> read_batch_state(db::Connection& connection,
                                                   std::string_view workspace_id,
                                                   const digest::Digest32& hash) {
  auto statement = connection.prepared(
      "SELECT r.domain_state, r.received_at_ms, r.sequence_number, h.contiguous_sequence,"
      " r.event_count FROM sync_received_segments AS r"
      " JOIN sync_known_device_heads AS h"
      "   ON h.workspace_id = r.workspace_id AND h.device_id = r.device_id"
      " WHERE r.workspace_id = ?1 AND r.envelope_hash = ?2 AND r.chain_state = 'READY'");
  statement.bind(1, workspace_id).bind_blob(2, hash);
  auto row = statement.step();
  if (!row) return fail(database_error("读取同步批次应用状态失败"));
  if (!*row) return std::optional<BatchState>();
  for (int column = 1; column < 5; ++column) {
    if (statement.column_type(column) != SQLITE_INTEGER) {
      return fail(database_error("读取同步批次应用状态失败"));
    }
  }
  return BatchState{statement.column_text(0) == "APPLIED", statement.column_int64(1),
                    statement.column_int64(2), statement.column_int64(3),
                    statement.column_int64(4)};
}

Result<int64_t> count_final_deliveries(db::Connection& connection, const digest::Digest32& hash) {
  auto statement = connection.prepared(
      "SELECT COUNT(*) FROM sync_domain_event_deliveries"
      " WHERE origin_envelope_hash = ?1 AND state IN ('APPLIED', 'QUARANTINED')");
  statement.bind_blob(1, hash);
  auto row = statement.step();
  if (!row || !*row) return fail(database_error("检查同步领域事件终态失败"));
  return statement.column_int64(0);
}

}  // namespace

Result<bool> SyncRepository::mark_sync_event_batch_applied(std::string_view envelope_hash_hex,
                                                           int64_t applied_at_ms) {
  if (auto checked = refuse_negative_time(applied_at_ms, "appliedAtMs"); !checked) {
    return fail(std::move(checked.error()));
  }
  auto state = require_unlocked();
  if (!state) return fail(std::move(state.error()));
  const auto hash = parse_hash_hex(envelope_hash_hex);
  if (!hash) {
    return fail(field_error("envelopeHashHex", "同步段哈希必须是 64 位小写十六进制"));
  }
  const auto workspace_id = ids::format_uuid((*state)->workspace_id);
  auto transaction = db::Transaction::begin(connection_, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(database_error("无法开始标记同步批次事务"));
  auto batch = read_batch_state(connection_, workspace_id, *hash);
  if (!batch) return fail(std::move(batch.error()));
  if (!*batch) return fail(reason_error("EVENT_BATCH_NOT_READY", "找不到可应用的同步事件批次"));
  if ((*batch)->sequence_number > (*batch)->contiguous_sequence) {
    return fail(reason_error("EVENT_BATCH_NOT_READY", "同步事件批次位于未解决的链缺口或分叉之后"));
  }
  if ((*batch)->applied) {
    if (!transaction->commit()) return fail(database_error("结束批次幂等事务失败"));
    return false;
  }
  auto settled = count_final_deliveries(connection_, *hash);
  if (!settled) return fail(std::move(settled.error()));
  if (*settled != (*batch)->event_count) {
    return fail(
        reason_error("DOMAIN_APPLICATION_REQUIRED", "同步批次必须通过原子领域事件应用器完成"));
  }
  if (applied_at_ms < (*batch)->received_at_ms) {
    return fail(field_error("appliedAtMs", "应用时间不能早于同步段接收时间"));
  }
  auto update = connection_.prepared(
      "UPDATE sync_received_segments SET domain_state = 'APPLIED', domain_applied_at_ms = ?3"
      " WHERE workspace_id = ?1 AND envelope_hash = ?2 AND domain_state = 'PENDING'");
  update.bind(1, workspace_id).bind_blob(2, *hash).bind(3, applied_at_ms);
  auto changed = update.execute();
  if (!changed) return fail(database_error("标记同步批次已应用失败"));
  if (!transaction->commit()) return fail(database_error("提交同步批次应用状态失败"));
  return *changed == 1;
}

}  // namespace korvale::sync
