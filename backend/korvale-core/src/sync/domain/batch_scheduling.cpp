#include "sync/domain/batch_scheduling.hpp"

#include <string>

#include "sync/domain/apply_outcome.hpp"
#include "sync/domain/event_log.hpp"
#include "sync/domain/statement_steps.hpp"

namespace korvale::sync::domain {

namespace {

// The fork branch set of workspace ?1 and the eligible pending batches, as common table
// expressions for the statements below. A parent counts as settled once every one of its
// positions is final (APPLIED or QUARANTINED), the rule of the terminal batches: a branch must
// not stall behind one event that was set aside.
#define KORVALE_ELIGIBLE_BATCHES                                                                 \
  "WITH RECURSIVE fork_branch(hash) AS ("                                                        \
  "  SELECT left_child_hash FROM sync_conflicts"                                                 \
  "   WHERE workspace_id = ?1 AND state IN ('OPEN', 'MERGED')"                                   \
  "  UNION SELECT right_child_hash FROM sync_conflicts"                                          \
  "   WHERE workspace_id = ?1 AND state IN ('OPEN', 'MERGED')"                                   \
  "  UNION SELECT child.envelope_hash FROM fork_branch AS f"                                     \
  "   JOIN sync_received_segments AS child"                                                      \
  "     ON child.workspace_id = ?1 AND child.previous_hash = f.hash"                             \
  "   WHERE EXISTS (SELECT 1 FROM sync_local_segments AS l WHERE l.workspace_id = ?1"            \
  "       AND l.envelope_hash = f.hash AND l.upload_state = 'CONFIRMED')"                        \
  "     OR EXISTS (SELECT 1 FROM sync_received_segments AS p WHERE p.workspace_id = ?1"          \
  "       AND p.envelope_hash = f.hash"                                                          \
  "       AND p.event_count = (SELECT count(*) FROM sync_domain_event_deliveries AS d"           \
  "         WHERE d.origin_envelope_hash = p.envelope_hash"                                      \
  "           AND d.state IN ('APPLIED', 'QUARANTINED'))"                                        \
  "       AND NOT EXISTS (SELECT 1 FROM sync_domain_event_deliveries AS d"                       \
  "         WHERE d.origin_envelope_hash = p.envelope_hash"                                      \
  "           AND d.state NOT IN ('APPLIED', 'QUARANTINED')))"                                   \
  "),"                                                                                           \
  " eligible AS ("                                                                               \
  "  SELECT r.envelope_hash, r.device_id, r.sequence_number, r.received_at_ms, r.event_count,"   \
  "    EXISTS (SELECT 1 FROM sync_domain_event_deliveries AS d"                                  \
  "      WHERE d.origin_envelope_hash = r.envelope_hash) AS registered"                          \
  "  FROM sync_received_segments AS r INDEXED BY sync_received_pending_snapshot"                 \
  "  JOIN sync_known_device_heads AS h"                                                          \
  "    ON h.workspace_id = r.workspace_id AND h.device_id = r.device_id"                         \
  "  WHERE r.workspace_id = ?1 AND r.domain_state = 'PENDING'"                                   \
  "    AND ((r.chain_state = 'READY' AND r.sequence_number <= h.contiguous_sequence)"            \
  "      OR r.envelope_hash IN (SELECT hash FROM fork_branch))"                                  \
  ") "

constexpr uint64_t kCountLimit = UINT32_MAX;

}  // namespace

Result<bool> read_prefer_unregistered(db::Connection& connection) {
  auto statement = connection.prepared(
      "SELECT prefer_unregistered FROM sync_domain_scheduler_state WHERE singleton_id = 1");
  auto value = integer_step(statement, "读取同步批次调度偏好失败");
  if (!value) return fail(std::move(value.error()));
  if (!*value) return fail(domain_db_error("读取同步批次调度偏好失败"));
  return **value != 0;
}

Status rotate_prefer_unregistered(db::Connection& connection, bool prefer_unregistered) {
  auto statement = connection.prepared(
      "UPDATE sync_domain_scheduler_state SET prefer_unregistered = ?1 WHERE singleton_id = 1");
  statement.bind(1, prefer_unregistered ? 0 : 1);
  if (auto done = execute_step(statement, "轮换同步批次调度偏好失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

Result<std::vector<SelectedBatch>> select_pending_batches(db::Connection& connection,
                                                          std::string_view workspace_id,
                                                          uint32_t limit,
                                                          bool prefer_unregistered) {
  struct Row {
    SelectedBatch batch;
    int64_t event_count = 0;
    std::vector<uint8_t> bytes;
  };
  std::vector<Row> rows;
  {
    auto statement = connection.prepared(
        KORVALE_ELIGIBLE_BATCHES
        "SELECT e.envelope_hash, e.received_at_ms, r.event_batch, e.event_count FROM eligible AS e"
        " JOIN sync_received_segments AS r ON r.envelope_hash = e.envelope_hash"
        " LEFT JOIN sync_domain_batch_priorities AS p ON p.envelope_hash = e.envelope_hash"
        " LEFT JOIN sync_domain_batch_attempts AS a ON a.origin_envelope_hash = e.envelope_hash"
        " ORDER BY coalesce(p.priority, 0), CASE WHEN e.registered = ?3 THEN 1 ELSE 0 END,"
        "   coalesce(a.last_attempt_order, 0), e.device_id COLLATE BINARY, e.sequence_number,"
        "   e.envelope_hash"
        " LIMIT ?2");
    if (!statement.prepared()) return fail(domain_db_error("准备同步领域批次查询失败"));
    statement.bind(1, workspace_id).bind(2, limit).bind(3, prefer_unregistered ? 1 : 0);
    bool first = true;
    while (true) {
      auto row = statement.step();
      if (!row) {
        return fail(domain_db_error(first ? "查询同步领域批次失败" : "读取同步领域批次失败"));
      }
      first = false;
      if (!*row) break;
      Row read;
      auto hash = read_hash32(statement, 0);
      if (!hash) return fail(domain_db_error("读取同步领域批次失败"));
      read.batch.envelope_hash = *hash;
      read.batch.received_at_ms = statement.column_int64(1);
      const auto bytes = statement.column_blob(2);
      read.bytes.assign(bytes.begin(), bytes.end());
      read.event_count = statement.column_int64(3);
      rows.push_back(std::move(read));
    }
  }
  std::vector<SelectedBatch> batches;
  batches.reserve(rows.size());
  for (auto& row : rows) {
    auto events = codec::decode_event_batch(row.bytes);
    if (!events) return fail(domain_db_error("本地已认证同步事件批次编码损坏"));
    if (static_cast<int64_t>(events->size()) != row.event_count) {
      return fail(domain_db_error("本地同步事件批次数量不一致"));
    }
    row.batch.events = std::move(*events);
    batches.push_back(std::move(row.batch));
  }
  return batches;
}

Result<bool> backlog_is_mixed(db::Connection& connection, std::string_view workspace_id) {
  auto statement = connection.prepared(KORVALE_ELIGIBLE_BATCHES
                                       "SELECT coalesce(sum(registered), 0), count(*) FROM eligible");
  statement.bind(1, workspace_id);
  auto row = row_step(statement, "统计同步批次调度类别失败");
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(domain_db_error("统计同步批次调度类别失败"));
  const int64_t registered = statement.column_int64(0);
  return registered > 0 && registered < statement.column_int64(1);
}

Status record_batch_attempts(db::Connection& connection, const std::vector<SelectedBatch>& batches,
                             int64_t applied_at_ms) {
  if (batches.empty()) return {};
  int64_t largest = 0;
  {
    auto statement = connection.prepared(
        "SELECT coalesce(max(last_attempt_order), 0) FROM sync_domain_batch_attempts");
    auto value = integer_step(statement, "读取同步批次公平游标失败");
    if (!value) return fail(std::move(value.error()));
    largest = value->value_or(0);
  }
  for (size_t i = 0; i < batches.size(); ++i) {
    const auto step = static_cast<int64_t>(i + 1);
    if (largest > INT64_MAX - step) return fail(domain_db_error("同步批次公平游标耗尽"));
    auto statement = connection.prepared(
        "INSERT INTO sync_domain_batch_attempts (origin_envelope_hash, last_attempt_order,"
        " last_attempted_at_ms) VALUES (?1, ?2, ?3) ON CONFLICT (origin_envelope_hash) DO UPDATE"
        " SET last_attempt_order = excluded.last_attempt_order,"
        " last_attempted_at_ms = excluded.last_attempted_at_ms");
    statement.bind_blob(1, batches[i].envelope_hash).bind(2, largest + step).bind(3, applied_at_ms);
    if (auto done = execute_step(statement, "更新同步批次公平游标失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  return {};
}

Result<uint32_t> mark_terminal_batches(db::Connection& connection, int64_t applied_at_ms) {
  auto statement = connection.prepared(
      "UPDATE sync_received_segments INDEXED BY sync_received_pending_snapshot"
      " SET domain_state = 'APPLIED', domain_applied_at_ms = ?1"
      " WHERE domain_state = 'PENDING' AND chain_state IN ('READY', 'FORK')"
      "   AND received_at_ms <= ?1"
      "   AND event_count = (SELECT count(*) FROM sync_domain_event_deliveries AS d"
      "     WHERE d.origin_envelope_hash = sync_received_segments.envelope_hash)"
      "   AND NOT EXISTS (SELECT 1 FROM sync_domain_event_deliveries AS d"
      "     WHERE d.origin_envelope_hash = sync_received_segments.envelope_hash"
      "       AND d.state NOT IN ('APPLIED', 'QUARANTINED'))");
  statement.bind(1, applied_at_ms);
  auto changed = execute_step(statement, "标记同步领域批次完成失败");
  if (!changed) return fail(std::move(changed.error()));
  return static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(*changed), kCountLimit));
}

Result<uint64_t> count_pending_batches(db::Connection& connection, std::string_view workspace_id) {
  auto statement = connection.prepared(KORVALE_ELIGIBLE_BATCHES "SELECT count(*) FROM eligible");
  statement.bind(1, workspace_id);
  auto value = integer_step(statement, "统计待应用同步领域批次失败");
  if (!value) return fail(std::move(value.error()));
  const int64_t count = value->value_or(0);
  if (count < 0) return fail(domain_db_error("待应用同步领域批次数量无效"));
  return static_cast<uint64_t>(count);
}

#undef KORVALE_ELIGIBLE_BATCHES

}  // namespace korvale::sync::domain
