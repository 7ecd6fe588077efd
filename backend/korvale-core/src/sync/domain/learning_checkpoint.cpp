#include "sync/domain/learning_checkpoint.hpp"

#include "codec/json_reader.hpp"
#include "codec/json_text.hpp"
#include "codec/record_json.hpp"
#include "learning/item_json.hpp"
#include "learning/mastery_cycle.hpp"
#include "sync/domain/apply_outcome.hpp"
#include "sync/domain/learning_projection.hpp"
#include "sync/domain/statement_steps.hpp"
#include "sync/domain/value_rules.hpp"

namespace korvale::sync::domain::learning_checkpoint {

namespace {

// The "snapshot" member of a stored checkpoint as a view; null when absent.
std::optional<learning::LearningItemView> decode_snapshot(nlohmann::json& document) {
  nlohmann::json snapshot = nullptr;
  if (document.is_object()) {
    if (auto found = document.find("snapshot"); found != document.end()) {
      snapshot = std::move(*found);
    }
  }
  auto view = korvale::codec::from_json_value<learning::LearningItemView>(std::move(snapshot));
  if (!view) return std::nullopt;
  return std::move(*view);
}

}  // namespace

Result<bool> save_learning_checkpoint(db::Connection& connection, std::string_view semantic_key,
                                      int64_t checkpoint_at_ms, std::string_view event_id,
                                      const learning::LearningItemView& snapshot,
                                      const nlohmann::json& payload) {
  nlohmann::json cycle_start = nullptr;
  if (payload.is_object()) {
    if (auto found = payload.find("masteryCycleStartEventId"); found != payload.end()) {
      cycle_start = *found;
    }
  }
  const std::string text =
      korvale::codec::write_json({{"masteryCycleStartEventId", std::move(cycle_start)},
                                  {"snapshot", learning::repository::json_value(snapshot)}});
  auto statement = connection.prepared(
      "INSERT INTO learning_sync_checkpoints (semantic_key, checkpoint_at_ms, event_id,"
      " snapshot_json) VALUES (?1, ?2, ?3, ?4) ON CONFLICT (semantic_key) DO UPDATE SET"
      " checkpoint_at_ms = excluded.checkpoint_at_ms, event_id = excluded.event_id,"
      " snapshot_json = excluded.snapshot_json"
      " WHERE (excluded.checkpoint_at_ms, excluded.event_id)"
      "   > (learning_sync_checkpoints.checkpoint_at_ms, learning_sync_checkpoints.event_id)");
  statement.bind(1, semantic_key).bind(2, checkpoint_at_ms).bind(3, event_id).bind(4, text);
  auto changed = execute_step(statement, "保存学习状态同步基线失败");
  if (!changed) return fail(std::move(changed.error()));
  return *changed > 0;
}

Status restore_mastery_cycle_start(db::Connection& connection, std::string_view item_id,
                                   const nlohmann::json& object) {
  std::optional<std::string> cycle_start;
  if (object.is_object()) {
    if (auto found = object.find("masteryCycleStartEventId");
        found != object.end() && found->is_string()) {
      cycle_start = found->get<std::string>();
      if (!is_uuid_text(*cycle_start)) return fail(domain_db_error("学习状态同步周期无效"));
    }
  }
  auto statement = connection.prepared(
      "UPDATE learning_items SET mastery_cycle_start_event_id = ?2 WHERE id = ?1");
  statement.bind(1, item_id).bind(2, cycle_start);
  if (auto done = execute_step(statement, "恢复学习周期失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

Result<std::optional<int64_t>> checkpoint_at_for_semantic_key(db::Connection& connection,
                                                              std::string_view semantic_key) {
  auto statement = connection.prepared(
      "SELECT checkpoint_at_ms FROM learning_sync_checkpoints WHERE semantic_key = ?1");
  statement.bind(1, semantic_key);
  return integer_step(statement, "读取学习状态同步基线失败");
}

Result<std::optional<int64_t>> checkpoint_at_for_card(db::Connection& connection,
                                                      std::string_view card_id) {
  auto statement = connection.prepared(
      "SELECT c.checkpoint_at_ms FROM review_cards AS r"
      " JOIN learning_items AS i ON i.id = r.learning_item_id"
      " JOIN learning_sync_checkpoints AS c ON c.semantic_key = i.semantic_key"
      " WHERE r.id = ?1 AND i.state <> 'ARCHIVED'");
  statement.bind(1, card_id);
  return integer_step(statement, "读取复习状态同步基线失败");
}

Status recompute_cycle_after_checkpoint(db::Connection& connection, std::string_view item_id) {
  std::optional<std::string> card_id;
  {
    auto statement = connection.prepared(
        "SELECT e.card_id FROM review_events AS e"
        " JOIN review_cards AS r ON r.id = e.card_id"
        " JOIN learning_items AS i ON i.id = r.learning_item_id"
        " JOIN learning_sync_checkpoints AS c ON c.semantic_key = i.semantic_key"
        " WHERE i.id = ?1 AND i.state <> 'ARCHIVED' AND e.reviewed_at_ms > c.checkpoint_at_ms"
        " ORDER BY e.reviewed_at_ms DESC, e.id DESC LIMIT 1");
    statement.bind(1, item_id);
    auto found = text_step(statement, "读取同步基线之后的复习记录失败");
    if (!found) return fail(std::move(found.error()));
    card_id = std::move(*found);
  }
  if (!card_id) return {};
  return learning::repository::recompute_mastery_cycle(connection, *card_id);
}

Status reapply_item_checkpoint(db::Connection& connection, std::string_view item_id) {
  std::string text;
  {
    auto statement = connection.prepared(
        "SELECT c.snapshot_json FROM learning_items AS i"
        " JOIN learning_sync_checkpoints AS c ON c.semantic_key = i.semantic_key WHERE i.id = ?1");
    statement.bind(1, item_id);
    auto found = text_step(statement, "读取规范学习状态基线失败");
    if (!found) return fail(std::move(found.error()));
    if (!*found) return fail(domain_db_error("读取规范学习状态基线失败"));
    text = std::move(**found);
  }
  auto document = korvale::codec::parse_json(text);
  if (!document) return fail(domain_db_error("学习状态基线损坏"));
  auto view = decode_snapshot(*document);
  if (!view) return fail(domain_db_error("学习状态基线内容无效"));
  if (auto edited = apply_learning_item_edit(connection, item_id, *view); !edited) return edited;
  return restore_mastery_cycle_start(connection, item_id, *document);
}

Result<std::optional<std::pair<int64_t, learning::ReviewCardView>>> card_checkpoint_baseline(
    db::Connection& connection, std::string_view card_id) {
  using Baseline = std::optional<std::pair<int64_t, learning::ReviewCardView>>;
  std::string text;
  int64_t at_ms = 0;
  std::string kind;
  {
    auto statement = connection.prepared(
        "SELECT c.snapshot_json, c.checkpoint_at_ms, r.kind FROM review_cards AS r"
        " JOIN learning_items AS i ON i.id = r.learning_item_id"
        " JOIN learning_sync_checkpoints AS c ON c.semantic_key = i.semantic_key"
        " WHERE r.id = ?1 AND i.state <> 'ARCHIVED'"
        // Only a checkpoint that every device holds alike (a state exported for sync, or an
        // import's progress that has no history) starts a card's replay. One kept from a local
        // edit or archive, or from an applied edit or archive, holds card progress that some
        // device computed from the answers it had then: it gates older edits, but the card
        // replays its whole history, as on every other device.
        "   AND NOT EXISTS (SELECT 1 FROM sync_outbox AS o WHERE o.id = c.event_id"
        "       AND o.operation NOT IN ('SYNC_LEARNING_CHECKPOINT_V1', 'IMPORT_LEARNING_ITEM'))"
        "   AND NOT EXISTS (SELECT 1 FROM sync_domain_events AS e WHERE e.event_id = c.event_id"
        "       AND json_type(e.canonical_payload_json, '$.stateCheckpointAtMs') IS NULL)");
    statement.bind(1, card_id);
    auto row = row_step(statement, "读取复习卡同步基线失败");
    if (!row) return fail(std::move(row.error()));
    if (!*row) return Baseline();
    text = statement.column_text(0);
    at_ms = statement.column_int64(1);
    kind = statement.column_text(2);
  }
  auto document = korvale::codec::parse_json(text);
  if (!document) return fail(domain_db_error("学习同步基线损坏"));
  auto view = decode_snapshot(*document);
  if (!view) return fail(domain_db_error("学习同步基线内容无效"));
  for (auto& card : view->reviewCards) {
    if (to_text(card.kind) == kind) return Baseline(std::pair{at_ms, std::move(card)});
  }
  return Baseline();
}

}  // namespace korvale::sync::domain::learning_checkpoint
