// Steps that rewrite data with logic beyond one script: completed playback restored from the
// outbox (step to 23) and the start of the mastery cycle (step to 25).
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "learning/mastery_cycle.hpp"
#include "learning/schema/migrations.hpp"
#include "learning/schema/step_runner.hpp"
#include "learning/store_errors.hpp"

namespace korvale::learning::repository {

Status migrate_v23(db::Connection& connection) {
  auto transaction = schema::begin_step(connection, db::Transaction::Mode::Immediate,
                                        "无法开始听力完成记录迁移事务");
  if (!transaction) return fail(std::move(transaction.error()));

  // Sources whose saved progress said "completed" at some point; older builds lost that flag.
  std::set<std::string> completed_sources;
  {
    auto rows = connection.prepare_uncached(
        "SELECT aggregate_id, payload_json FROM sync_outbox "
        "WHERE event_type = 'PLAYBACK_PROGRESS_SAVED'");
    if (!rows.prepared())
      return fail(CoreError::database_operation("准备历史听力完成记录迁移失败"));
    static const nlohmann::json::json_pointer kCompleted("/progress/isCompleted");
    static const nlohmann::json::json_pointer kSourceId("/progress/sourceId");
    auto read = schema::read_rows(
        rows, "查询历史听力完成记录失败", "读取历史听力完成记录失败",
        [&](const db::Statement& row) {
          // Payloads that do not parse, or that describe another source, prove nothing.
          auto payload =
              nlohmann::json::parse(row.column_text(1), nullptr, /*allow_exceptions=*/false);
          if (payload.is_discarded() || !payload.contains(kCompleted) ||
              !payload.contains(kSourceId)) {
            return true;
          }
          const auto& completed = payload.at(kCompleted);
          const auto& source_id = payload.at(kSourceId);
          if (completed.is_boolean() && completed.get<bool>() && source_id.is_string() &&
              source_id.get_ref<const std::string&>() == row.column_text(0)) {
            completed_sources.insert(source_id.get<std::string>());
          }
          return true;
        });
    if (!read) return read;
  }
  for (const auto& source_id : completed_sources) {
    auto update = connection.prepare_uncached(
        "UPDATE playback_progress SET is_completed = 1 WHERE source_id = ?1 AND is_completed = 0");
    update.bind(1, source_id);
    if (!update.execute()) return fail(CoreError::database_operation("恢复历史听力完成状态失败"));
  }
  if (!connection.exec("PRAGMA user_version = 23")) {
    return fail(CoreError::database_operation("升级听力完成记录数据库到 v23 失败"));
  }
  return schema::commit_step(*transaction, "提交听力完成记录 v23 迁移失败");
}

namespace {

// Items still in LEARNING with at least 4 good answers on at least 3 different UTC days; for each,
// the smallest id among its cards that have answers.
constexpr std::string_view kMasteryCandidates = R"sql(
SELECT MIN(card.id)
FROM learning_items AS item
JOIN review_cards AS card ON card.learning_item_id = item.id
JOIN review_events AS event ON event.card_id = card.id
WHERE item.state = 'LEARNING'
GROUP BY item.id
HAVING SUM(event.rating IN ('GOOD', 'EASY')) >= 4
  AND COUNT(DISTINCT CASE WHEN event.rating IN ('GOOD', 'EASY')
                          THEN event.reviewed_at_ms / 86400000 END) >= 3
ORDER BY item.id
)sql";

}  // namespace

Status migrate_v25(db::Connection& connection) {
  auto transaction = schema::begin_step(connection, db::Transaction::Mode::Immediate,
                                        "无法开始新版掌握状态迁移事务");
  if (!transaction) return fail(std::move(transaction.error()));
  auto has_column = schema::column_exists(
      connection, "learning_items", "mastery_cycle_start_event_id", "检查单词重新掌握起点失败");
  if (!has_column) return fail(std::move(has_column.error()));
  if (!*has_column &&
      !connection.exec("ALTER TABLE learning_items ADD COLUMN mastery_cycle_start_event_id TEXT")) {
    return fail(CoreError::database_operation("添加单词重新掌握起点失败"));
  }

  std::vector<std::string> card_ids;
  {
    auto rows = connection.prepare_uncached(kMasteryCandidates);
    if (!rows.prepared()) return fail(CoreError::database_operation("准备新版掌握状态迁移失败"));
    auto read = schema::read_rows(rows, "查询新版掌握状态迁移候选失败",
                                  "读取新版掌握状态迁移候选失败", [&](const db::Statement& row) {
                                    card_ids.emplace_back(row.column_text(0));
                                    return true;
                                  });
    if (!read) return read;
  }
  for (const auto& card_id : card_ids) {
    if (auto recomputed = recompute_mastery_cycle(connection, card_id); !recomputed) {
      return recomputed;
    }
  }
  if (!connection.exec("PRAGMA user_version = 25")) {
    return fail(CoreError::database_operation("升级掌握状态数据库到 v25 失败"));
  }
  return schema::commit_step(*transaction, "提交新版掌握状态迁移事务失败");
}

}  // namespace korvale::learning::repository
