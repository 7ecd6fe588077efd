#include "sync/domain/fork_merge.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "sync/domain/apply_outcome.hpp"
#include "sync/domain/event_log.hpp"
#include "sync/domain/statement_steps.hpp"

namespace korvale::sync::domain {

namespace {

struct ForkConflictRow {
  std::string device_id;
  int64_t sequence_number = 0;
  digest::Digest32 parent_hash_key{};
  int64_t parent_is_genesis = 0;
  digest::Digest32 left_child_hash{};
  digest::Digest32 right_child_hash{};
};

Result<std::vector<ForkConflictRow>> read_open_conflicts(db::Connection& connection,
                                                         std::string_view workspace_id) {
  auto statement = connection.prepared(
      "SELECT device_id, sequence_number, parent_hash_key, parent_is_genesis, left_child_hash,"
      " right_child_hash FROM sync_conflicts INDEXED BY sync_conflicts_order"
      " WHERE workspace_id = ?1 AND state = 'OPEN'"
      " ORDER BY device_id, sequence_number, left_child_hash, right_child_hash");
  if (!statement.prepared()) return fail(domain_db_error("准备同步分叉自动合并查询失败"));
  statement.bind(1, workspace_id);
  std::vector<ForkConflictRow> rows;
  bool first = true;
  while (true) {
    auto row = statement.step();
    if (!row) {
      return fail(domain_db_error(first ? "查询同步分叉自动合并失败" : "读取同步分叉自动合并失败"));
    }
    first = false;
    if (!*row) break;
    ForkConflictRow conflict;
    conflict.device_id = statement.column_text(0);
    conflict.sequence_number = statement.column_int64(1);
    auto parent = read_hash32(statement, 2);
    conflict.parent_is_genesis = statement.column_int64(3);
    auto left = read_hash32(statement, 4);
    auto right = read_hash32(statement, 5);
    if (!parent || !left || !right) return fail(domain_db_error("读取同步分叉自动合并失败"));
    conflict.parent_hash_key = *parent;
    conflict.left_child_hash = *left;
    conflict.right_child_hash = *right;
    rows.push_back(std::move(conflict));
  }
  return rows;
}

}  // namespace

Result<bool> fork_branch_settled(db::Connection& connection, std::string_view workspace_id,
                                 std::string_view device_id, const digest::Digest32& child_hash) {
  {
    auto statement = connection.prepared(
        "SELECT EXISTS (SELECT 1 FROM sync_received_segments WHERE workspace_id = ?1"
        "   AND device_id = ?2 AND envelope_hash = ?3)"
        " OR EXISTS (SELECT 1 FROM sync_local_segments WHERE workspace_id = ?1"
        "   AND device_id = ?2 AND envelope_hash = ?3 AND upload_state = 'CONFIRMED')");
    statement.bind(1, workspace_id).bind(2, device_id).bind_blob(3, child_hash);
    auto known = integer_step(statement, "检查同步分叉分支是否存在失败");
    if (!known) return fail(std::move(known.error()));
    if (known->value_or(0) == 0) return false;
  }
  auto statement = connection.prepared(
      "WITH RECURSIVE branch(hash) AS (SELECT ?3"
      "  UNION SELECT s.envelope_hash FROM branch AS b JOIN sync_received_segments AS s"
      "    ON s.workspace_id = ?1 AND s.device_id = ?2 AND s.previous_hash = b.hash)"
      " SELECT count(*) FROM sync_received_segments AS s JOIN branch AS b ON b.hash = s.envelope_hash"
      " WHERE s.workspace_id = ?1 AND s.device_id = ?2"
      "   AND (s.event_count <> (SELECT count(*) FROM sync_domain_event_deliveries AS d"
      "       WHERE d.origin_envelope_hash = s.envelope_hash"
      "         AND d.state IN ('APPLIED', 'QUARANTINED'))"
      "     OR EXISTS (SELECT 1 FROM sync_domain_event_deliveries AS d"
      "       WHERE d.origin_envelope_hash = s.envelope_hash"
      "         AND d.state NOT IN ('APPLIED', 'QUARANTINED')))");
  statement.bind(1, workspace_id).bind(2, device_id).bind_blob(3, child_hash);
  auto unfinished = integer_step(statement, "检查同步分叉分支应用状态失败");
  if (!unfinished) return fail(std::move(unfinished.error()));
  return unfinished->value_or(0) == 0;
}

Result<uint32_t> merge_fork_conflicts(db::Connection& connection, std::string_view workspace_id) {
  auto conflicts = read_open_conflicts(connection, workspace_id);
  if (!conflicts) return fail(std::move(conflicts.error()));
  uint64_t merged = 0;
  for (const auto& conflict : *conflicts) {
    auto left = fork_branch_settled(connection, workspace_id, conflict.device_id,
                                    conflict.left_child_hash);
    if (!left) return fail(std::move(left.error()));
    auto right = fork_branch_settled(connection, workspace_id, conflict.device_id,
                                     conflict.right_child_hash);
    if (!right) return fail(std::move(right.error()));
    if (!*left || !*right) continue;
    auto statement = connection.prepared(
        "UPDATE sync_conflicts SET state = 'MERGED' WHERE workspace_id = ?1 AND device_id = ?2"
        " AND sequence_number = ?3 AND parent_hash_key = ?4 AND parent_is_genesis = ?5"
        " AND left_child_hash = ?6 AND right_child_hash = ?7 AND state = 'OPEN'");
    statement.bind(1, workspace_id)
        .bind(2, conflict.device_id)
        .bind(3, conflict.sequence_number)
        .bind_blob(4, conflict.parent_hash_key)
        .bind(5, conflict.parent_is_genesis)
        .bind_blob(6, conflict.left_child_hash)
        .bind_blob(7, conflict.right_child_hash);
    auto changed = execute_step(statement, "标记同步分叉已自动合并失败");
    if (!changed) return fail(std::move(changed.error()));
    merged += static_cast<uint64_t>(*changed);
  }
  return static_cast<uint32_t>(std::min<uint64_t>(merged, UINT32_MAX));
}

}  // namespace korvale::sync::domain
