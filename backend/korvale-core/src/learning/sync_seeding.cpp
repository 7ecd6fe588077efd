#include "learning/sync_seeding.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include "learning/item_json.hpp"
#include "learning/item_view.hpp"
#include "learning/item_writes.hpp"
#include "learning/request_replays.hpp"
#include "learning/review_preferences.hpp"
#include "performance/phase_timer.hpp"

namespace korvale::learning::repository {
namespace {

constexpr std::string_view kCheckpointOperation = "SYNC_LEARNING_CHECKPOINT_V1";

// The newest local change of each item (its own non-sync events and the reviews of its cards),
// the newest review of the database, and the guards that suspend the export while received
// events are incomplete.
constexpr std::string_view kCheckpointCandidates = R"sql(
WITH local_changes AS (
  SELECT aggregate_id AS item_id, MAX(id) AS event_id FROM sync_outbox
  WHERE aggregate_type = 'LEARNING_ITEM' AND operation NOT LIKE 'SYNC_%'
  GROUP BY aggregate_id
  UNION ALL
  SELECT c.learning_item_id, MAX(o.id) FROM sync_outbox o
  JOIN review_cards c ON c.id = o.aggregate_id
  WHERE o.aggregate_type = 'REVIEW_CARD' AND o.operation = 'SUBMIT_REVIEW'
  GROUP BY c.learning_item_id
),
newest AS (SELECT item_id, MAX(event_id) AS event_id FROM local_changes GROUP BY item_id),
latest_review AS (
  SELECT MAX(id) AS event_id FROM sync_outbox
  WHERE aggregate_type = 'REVIEW_CARD' AND operation = 'SUBMIT_REVIEW'
)
SELECT li.id, COALESCE(n.event_id, 'baseline:' || r.event_id)
FROM learning_items li
CROSS JOIN latest_review r
LEFT JOIN newest n ON n.item_id = li.id
LEFT JOIN learning_sync_checkpoint_exports x ON x.item_id = li.id
WHERE li.state <> 'ARCHIVED'
  AND ((n.event_id IS NOT NULL AND (x.item_id IS NULL OR x.local_event_id <> n.event_id))
    OR (x.item_id IS NULL AND r.event_id IS NOT NULL AND NOT EXISTS (
      SELECT 1 FROM learning_sync_checkpoints k WHERE k.semantic_key = li.semantic_key)))
  AND NOT EXISTS (SELECT 1 FROM sync_pending_gaps)
  AND NOT EXISTS (SELECT 1 FROM sync_domain_events
    WHERE aggregate_type IN ('LEARNING_ITEM', 'REVIEW_CARD', 'REVIEW_PREFERENCES')
      AND state IN ('DEPENDENCY_PENDING', 'UNSUPPORTED'))
ORDER BY COALESCE(n.event_id, r.event_id), li.id
LIMIT 32
)sql";

constexpr std::string_view kEudicRecordTag = "vu学习记录";
constexpr auto kSeedWorkBudget = std::chrono::milliseconds(32);

constexpr std::string_view kEudicSeedCandidates = R"sql(
SELECT li.id FROM learning_items li INDEXED BY learning_items_sync_seed_order
WHERE li.state != 'ARCHIVED'
  AND EXISTS (SELECT 1 FROM learning_item_tags lt JOIN tags t ON t.id = lt.tag_id
              WHERE lt.learning_item_id = li.id AND t.name = ?1)
  AND EXISTS (SELECT 1 FROM sync_outbox o WHERE o.aggregate_type = 'LEARNING_ITEM'
              AND o.aggregate_id = li.id AND o.operation = 'IMPORT_LEARNING_ITEM')
  AND NOT EXISTS (SELECT 1 FROM sync_outbox o WHERE o.aggregate_type = 'LEARNING_ITEM'
              AND o.aggregate_id = li.id AND o.operation = 'SYNC_SEED_EUDIC_LEARNING_ITEM_V3')
ORDER BY li.created_at_ms, li.id LIMIT 32
)sql";

constexpr std::string_view kPlainSeedCandidates = R"sql(
SELECT li.id FROM learning_items li INDEXED BY learning_items_sync_seed_order
WHERE li.state != 'ARCHIVED' AND li.state IN ('LEARNING', 'KNOWN')
  AND NOT EXISTS (SELECT 1 FROM learning_item_tags lt JOIN tags t ON t.id = lt.tag_id
                  WHERE lt.learning_item_id = li.id AND t.name = ?1)
  AND NOT EXISTS (SELECT 1 FROM sync_outbox o INDEXED BY sync_outbox_learning_seeded
                  WHERE o.aggregate_type = 'LEARNING_ITEM' AND o.aggregate_id = li.id
                  AND o.event_type IN ('LEARNING_ITEM_COLLECTED', 'LEARNING_ITEM_REENCOUNTERED',
                                       'LEARNING_ITEM_UPDATED'))
  AND NOT EXISTS (SELECT 1 FROM sync_domain_events d INDEXED BY sync_domain_events_by_aggregate
                  WHERE d.aggregate_type = 'LEARNING_ITEM' AND d.aggregate_id = li.id
                  AND d.state = 'APPLIED')
  AND NOT EXISTS (SELECT 1 FROM learning_item_aliases a
                  JOIN sync_domain_events d INDEXED BY sync_domain_events_by_aggregate
                    ON d.aggregate_type = 'LEARNING_ITEM' AND d.aggregate_id = a.alias_item_id
                  WHERE a.canonical_item_id = li.id AND d.state = 'APPLIED')
ORDER BY li.created_at_ms, li.id LIMIT 32
)sql";

constexpr std::string_view kPreferencesUnseeded = R"sql(
SELECT EXISTS (SELECT 1 FROM review_preferences WHERE singleton_id = 1 AND revision > 0)
  AND NOT EXISTS (SELECT 1 FROM sync_outbox WHERE aggregate_type = 'REVIEW_PREFERENCES'
                  AND aggregate_id = '1' AND event_type = 'REVIEW_PREFERENCES_SAVED')
  AND NOT EXISTS (SELECT 1 FROM sync_domain_events WHERE aggregate_type = 'REVIEW_PREFERENCES'
                  AND aggregate_id = '1' AND event_type = 'REVIEW_PREFERENCES_SAVED'
                  AND state = 'APPLIED')
)sql";

struct QueryMessages {
  const char* prepare;
  const char* run;
  const char* read;
};

Result<std::vector<std::string>> seed_candidates(db::Connection& connection, std::string_view sql,
                                                 QueryMessages messages) {
  auto stmt = connection.prepared(sql);
  if (!stmt.prepared()) return fail(CoreError::database_operation(messages.prepare));
  stmt.bind(1, kEudicRecordTag);
  std::vector<std::string> ids;
  while (true) {
    auto row = stmt.step();
    if (!row)
      return fail(CoreError::database_operation(ids.empty() ? messages.run : messages.read));
    if (!*row) break;
    ids.emplace_back(stmt.column_text(0));
  }
  return ids;
}

// One item seed: form A for a plain item, form B (authoritative, the view as its own previous
// state) for an item imported from Eudic.
Status seed_item(db::Connection& connection, std::string_view item_id, bool eudic) {
  auto view = load_learning_item_view(connection, item_id);
  if (!view) return fail(std::move(view.error()));
  auto key = read_semantic_key(connection, item_id, "读取学习项语义键失败");
  if (!key) return fail(std::move(key.error()));
  const std::string request_id = next_uuid_v7_text();
  const auto payload =
      eudic ? build_learning_payload(request_id, *key,
                                     {.full_lists = true, .authoritative_review_progress = true},
                                     &*view, *view, nullptr)
            : build_learning_payload(request_id, *key, {.item_created = true}, nullptr, *view,
                                     nullptr);
  return enqueue_learning_item_event(
      connection, item_id, eudic ? "LEARNING_ITEM_UPDATED" : "LEARNING_ITEM_COLLECTED",
      eudic ? "SYNC_SEED_EUDIC_LEARNING_ITEM_V3" : "SYNC_SEED_LEARNING_ITEM", request_id, payload,
      *view, eudic ? view->updatedAtMs : view->createdAtMs);
}

std::string snapshot_document(const LearningItemView& view,
                              const std::optional<std::string>& cycle_start) {
  return json_text({{"masteryCycleStartEventId",
                     cycle_start ? nlohmann::json(*cycle_start) : nlohmann::json(nullptr)},
                    {"snapshot", json_value(view)}});
}

// Insert, or replace only with a newer (checkpoint_at_ms, event_id) pair.
Status write_baseline(db::Connection& connection, std::string_view key, int64_t at_ms,
                      std::string_view event_id, std::string_view snapshot, const char* message) {
  auto stmt = connection.prepared(
      "INSERT INTO learning_sync_checkpoints (semantic_key, checkpoint_at_ms, event_id, "
      "snapshot_json) VALUES (?1, ?2, ?3, ?4) ON CONFLICT (semantic_key) DO UPDATE SET "
      "checkpoint_at_ms = excluded.checkpoint_at_ms, event_id = excluded.event_id, "
      "snapshot_json = excluded.snapshot_json "
      "WHERE excluded.checkpoint_at_ms > learning_sync_checkpoints.checkpoint_at_ms "
      "OR (excluded.checkpoint_at_ms = learning_sync_checkpoints.checkpoint_at_ms "
      "AND excluded.event_id > learning_sync_checkpoints.event_id)");
  stmt.bind(1, key).bind(2, at_ms).bind(3, event_id).bind(4, snapshot);
  if (!stmt.execute()) return fail(CoreError::database_operation(message));
  return {};
}

// Exports one item; false when its state time lies after `now_ms`. Such an item (a clock that
// went back, a time received from another device) waits for a later run instead of stopping the
// export of every other item, and its exports row stays, so it remains a candidate.
Result<bool> export_one(db::Connection& connection, std::string_view item_id,
                        std::string_view local_event_id, int64_t now_ms) {
  auto view = load_learning_item_view(connection, item_id);
  if (!view) return fail(std::move(view.error()));
  const int64_t at = state_time(*view);
  if (now_ms < at) return false;
  auto key = read_semantic_key(connection, item_id, "读取学习项语义键失败");
  if (!key) return fail(std::move(key.error()));
  const std::string request_id = next_uuid_v7_text();
  auto payload = build_learning_payload(request_id, *key,
                                        {.full_lists = true, .authoritative_review_progress = true},
                                        &*view, *view, nullptr);
  auto cycle_start = read_mastery_cycle_start(connection, item_id, "读取学习周期失败");
  if (!cycle_start) return fail(std::move(cycle_start.error()));
  payload["stateCheckpointAtMs"] = at;
  payload["masteryCycleStartEventId"] =
      *cycle_start ? nlohmann::json(**cycle_start) : nlohmann::json(nullptr);
  if (auto s = enqueue_learning_item_event(connection, item_id, "LEARNING_ITEM_UPDATED",
                                           kCheckpointOperation, request_id, payload, *view, at);
      !s) {
    return fail(std::move(s.error()));
  }
  std::string event_id;
  {
    auto stmt = connection.prepared(
        "SELECT id FROM sync_outbox WHERE client_request_id = ?1 AND operation = ?2");
    stmt.bind(1, request_id).bind(2, kCheckpointOperation);
    auto row = stmt.step();
    if (!row || !*row) return fail(CoreError::database_operation("读取学习同步事件标识失败"));
    event_id = stmt.column_text(0);
  }
  if (auto s = write_baseline(connection, *key, at, event_id,
                              snapshot_document(*view, *cycle_start), "保存本机学习同步基线失败");
      !s) {
    return fail(std::move(s.error()));
  }
  auto stmt = connection.prepared(
      "INSERT INTO learning_sync_checkpoint_exports (item_id, local_event_id) VALUES (?1, ?2) "
      "ON CONFLICT (item_id) DO UPDATE SET local_event_id = excluded.local_event_id");
  stmt.bind(1, item_id).bind(2, local_event_id);
  if (!stmt.execute()) return fail(CoreError::database_operation("保存学习状态同步回执失败"));
  return true;
}

}  // namespace

int64_t state_time(const LearningItemView& view) {
  int64_t at = view.updatedAtMs;
  for (const auto& card : view.reviewCards) {
    if (card.lastReviewedAtMs) at = std::max(at, *card.lastReviewedAtMs);
  }
  return at;
}

Result<std::string> read_semantic_key(db::Connection& connection, std::string_view item_id,
                                      std::string_view message) {
  auto stmt = connection.prepared("SELECT semantic_key FROM learning_items WHERE id = ?1");
  stmt.bind(1, item_id);
  auto row = stmt.step();
  if (!row || !*row || stmt.is_null(0)) {
    return fail(CoreError::database_operation(std::string(message)));
  }
  return std::string(stmt.column_text(0));
}

Result<std::optional<std::string>> read_mastery_cycle_start(db::Connection& connection,
                                                            std::string_view item_id,
                                                            std::string_view message) {
  auto stmt =
      connection.prepared("SELECT mastery_cycle_start_event_id FROM learning_items WHERE id = ?1");
  stmt.bind(1, item_id);
  auto row = stmt.step();
  if (!row || !*row) return fail(CoreError::database_operation(std::string(message)));
  return stmt.column_optional_text(0);
}

Result<uint32_t> export_learning_checkpoints(db::Connection& connection, int64_t now_ms) {
  if (now_ms < 0) {
    return fail(CoreError::invalid_field("checkpointAtMs", "学习状态同步时间早于记录时间"));
  }
  auto begun = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!begun) return fail(CoreError::database_operation("无法开始学习状态同步事务"));
  db::Transaction transaction = std::move(*begun);
  std::vector<std::pair<std::string, std::string>> candidates;
  {
    auto stmt = connection.prepared(kCheckpointCandidates);
    if (!stmt.prepared()) return fail(CoreError::database_operation("准备学习状态同步查询失败"));
    while (true) {
      auto row = stmt.step();
      if (!row) {
        return fail(CoreError::database_operation(candidates.empty() ? "查询学习状态同步项失败"
                                                                     : "读取学习状态同步项失败"));
      }
      if (!*row) break;
      candidates.emplace_back(stmt.column_text(0), stmt.column_text(1));
    }
  }
  uint32_t exported = 0;
  for (const auto& [item_id, local_event_id] : candidates) {
    auto written = export_one(connection, item_id, local_event_id, now_ms);
    if (!written) return fail(std::move(written.error()));
    if (*written) ++exported;
  }
  if (!transaction.commit()) return fail(CoreError::database_operation("提交学习状态同步失败"));
  return exported;
}

Result<uint32_t> seed_sync_outbox(db::Connection& connection) {
  performance::PhaseTimer<8> timer("PrepareSyncSegment.seed");
  const auto work_started = std::chrono::steady_clock::now();
  auto begun = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!begun) return fail(CoreError::database_operation("无法开始学习记录同步补偿事务"));
  db::Transaction transaction = std::move(*begun);
  timer.mark("begin");

  auto eudic = seed_candidates(connection, kEudicSeedCandidates,
                               {"准备vu学习状态同步补偿查询失败", "查询vu学习状态同步补偿项失败",
                                "读取vu学习状态同步补偿项失败"});
  if (!eudic) return fail(std::move(eudic.error()));
  timer.mark("eudic_candidates");
  auto plain = seed_candidates(
      connection, kPlainSeedCandidates,
      {"准备学习记录同步补偿查询失败", "查询学习记录同步补偿项失败", "读取学习记录同步补偿项失败"});
  if (!plain) return fail(std::move(plain.error()));
  timer.mark("normal_candidates");
  bool seed_preferences = false;
  {
    auto stmt = connection.prepared(kPreferencesUnseeded);
    auto row = stmt.step();
    if (!row || !*row) return fail(CoreError::database_operation("检查复习设置同步补偿状态失败"));
    seed_preferences = stmt.column_int64(0) != 0;
  }
  timer.mark("preferences");

  uint32_t appended = 0;
  std::vector<std::pair<const std::string*, bool>> items;
  for (const auto& id : *plain) items.emplace_back(&id, false);
  for (const auto& id : *eudic) items.emplace_back(&id, true);
  for (const auto& [id, is_eudic] : items) {
    // At least one item per run; after that only while the work budget lasts.
    if (appended > 0 && std::chrono::steady_clock::now() - work_started >= kSeedWorkBudget) break;
    if (auto s = seed_item(connection, *id, is_eudic); !s) return fail(std::move(s.error()));
    ++appended;
  }
  if (seed_preferences) {
    auto preferences = load_review_preferences(connection);
    if (!preferences) return fail(std::move(preferences.error()));
    const std::string request_id = next_uuid_v7_text();
    if (auto s =
            enqueue_review_preferences_saved(connection, "SYNC_SEED_REVIEW_PREFERENCES", request_id,
                                             review_preferences_json(request_id, *preferences),
                                             *preferences, preferences->updatedAtMs);
        !s) {
      return fail(std::move(s.error()));
    }
    ++appended;
  }
  timer.mark("events");
  if (!transaction.commit()) {
    return fail(CoreError::database_operation("提交学习记录同步补偿事务失败"));
  }
  timer.mark("commit");
  return appended;
}

Status upsert_learning_checkpoint(db::Connection& connection, std::string_view item_id) {
  std::string local_id;
  int64_t local_at = 0;
  {
    auto stmt = connection.prepared(
        // Every local change that sets the item's state on the other devices: an import, an
        // edit (by the user or by the review screen) and an archive.
        "SELECT id, created_at_ms FROM sync_outbox WHERE aggregate_type = 'LEARNING_ITEM' "
        "AND aggregate_id = ?1 AND (operation = 'IMPORT_LEARNING_ITEM' "
        "OR event_type IN ('LEARNING_ITEM_UPDATED', 'LEARNING_ITEM_ARCHIVED')) "
        "ORDER BY created_at_ms DESC, id DESC LIMIT 1");
    stmt.bind(1, item_id);
    auto row = stmt.step();
    if (!row) return fail(CoreError::database_operation("读取本机学习变更失败"));
    if (!*row) return {};
    local_id = stmt.column_text(0);
    local_at = stmt.column_int64(1);
  }
  auto key = read_semantic_key(connection, item_id, "读取本机学习语义失败");
  if (!key) return fail(std::move(key.error()));
  {
    auto stmt = connection.prepared(
        "SELECT checkpoint_at_ms, event_id FROM learning_sync_checkpoints WHERE semantic_key = ?1");
    stmt.bind(1, *key);
    auto row = stmt.step();
    if (!row) return fail(CoreError::database_operation("检查本机学习基线失败"));
    if (*row) {
      const int64_t stored_at = stmt.column_int64(0);
      const std::string_view stored_id = stmt.column_text(1);
      if (stored_at > local_at || (stored_at == local_at && stored_id >= local_id)) return {};
    }
  }
  auto view = load_learning_item_view(connection, item_id);
  if (!view) return fail(std::move(view.error()));
  // The time of the local change itself: a later answer on this device must not make another
  // device's edit made in between look older here than it does everywhere else.
  auto cycle_start = read_mastery_cycle_start(connection, item_id, "读取本机学习周期失败");
  if (!cycle_start) return fail(std::move(cycle_start.error()));
  return write_baseline(connection, *key, local_at, local_id,
                        snapshot_document(*view, *cycle_start), "保留本机学习基线失败");
}

}  // namespace korvale::learning::repository
