// Steps the open runs itself: the wordbook column repair, the steps to 26, 27 and 28, the
// hot-path indexes and the local file observations.
#include <string>

#include "learning/schema/migrations.hpp"
#include "learning/schema/shared_tables.hpp"
#include "learning/schema/step_runner.hpp"

namespace korvale::learning::schema {

Status ensure_wordbook_column(db::Connection& connection) {
  auto exists = column_exists(connection, "learning_items", "wordbook_id", "检查单词本结构失败");
  if (!exists) return fail(std::move(exists.error()));
  if (*exists) return {};
  if (!connection.exec(
          "ALTER TABLE learning_items ADD COLUMN wordbook_id TEXT NOT NULL DEFAULT ''")) {
    return fail(CoreError::database_operation("迁移单词本字段失败"));
  }
  return {};
}

Status migrate_recording_revision(db::Connection& connection) {
  auto transaction =
      begin_step(connection, db::Transaction::Mode::Deferred, "无法开始录音版本迁移");
  if (!transaction) return fail(std::move(transaction.error()));
  auto exists = column_exists(connection, "pronunciation_attempts", "recording_revision",
                              "读取录音版本结构失败");
  if (!exists) return fail(std::move(exists.error()));
  if (!*exists && !connection.exec("ALTER TABLE pronunciation_attempts ADD COLUMN "
                                   "recording_revision INTEGER NOT NULL DEFAULT 1 "
                                   "CHECK (recording_revision > 0)")) {
    return fail(CoreError::database_operation("迁移录音版本失败"));
  }
  if (!connection.exec(R"sql(
CREATE INDEX IF NOT EXISTS pronunciation_attempts_cue_revision
  ON pronunciation_attempts(source_id, subtitle_track_id, cue_ordinal, recording_revision DESC,
    created_at_ms DESC, id DESC);
PRAGMA user_version = 26;
)sql")) {
    return fail(CoreError::database_operation("迁移录音版本失败"));
  }
  return commit_step(*transaction, "提交录音版本迁移失败");
}

Status migrate_wordbook_index(db::Connection& connection) {
  return run_self_contained_script(connection, R"sql(
BEGIN IMMEDIATE;
CREATE INDEX IF NOT EXISTS learning_items_wordbook
  ON learning_items(wordbook_id, state, updated_at_ms, id);
PRAGMA user_version = 27;
COMMIT;
)sql",
                                   "迁移单词本范围失败");
}

Status migrate_study_day(db::Connection& connection) {
  auto exists =
      column_exists(connection, "review_events", "study_day_start_ms", "检查补卡日期列失败");
  if (!exists) return fail(std::move(exists.error()));
  auto transaction =
      begin_step(connection, db::Transaction::Mode::Immediate, "开始补卡计划迁移失败");
  if (!transaction) return fail(std::move(transaction.error()));
  if (!*exists &&
      !connection.exec("ALTER TABLE review_events ADD COLUMN study_day_start_ms INTEGER")) {
    return fail(CoreError::database_operation("迁移补卡日期列失败"));
  }
  if (!connection.exec(R"sql(
CREATE INDEX IF NOT EXISTS review_events_study_day
  ON review_events(COALESCE(study_day_start_ms, reviewed_at_ms), rating, card_id);
CREATE TABLE IF NOT EXISTS review_day_plans (
  wordbook_id TEXT NOT NULL,
  day_start_ms INTEGER NOT NULL,
  expires_at_ms INTEGER NOT NULL,
  state_json TEXT NOT NULL,
  completed_count INTEGER NOT NULL,
  total_count INTEGER NOT NULL,
  is_complete INTEGER NOT NULL DEFAULT 0,
  revision INTEGER NOT NULL,
  PRIMARY KEY(wordbook_id, day_start_ms)
);
CREATE TABLE IF NOT EXISTS review_day_plan_items (
  wordbook_id TEXT NOT NULL,
  day_start_ms INTEGER NOT NULL,
  learning_item_id TEXT NOT NULL,
  normalized_surface TEXT NOT NULL,
  PRIMARY KEY(wordbook_id, day_start_ms, normalized_surface),
  FOREIGN KEY(wordbook_id, day_start_ms)
    REFERENCES review_day_plans(wordbook_id, day_start_ms) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS review_day_plan_reservations
  ON review_day_plan_items(wordbook_id, normalized_surface, day_start_ms);
PRAGMA user_version = 28;
)sql")) {
    return fail(CoreError::database_operation("迁移七日补卡计划失败"));
  }
  return commit_step(*transaction, "提交补卡计划迁移失败");
}

Status run_hot_path_indexes(db::Connection& connection) {
  static const std::string script = std::string(kChoiceNeighborRefreshTable) + R"sql(
CREATE INDEX IF NOT EXISTS learning_item_choice_neighbors_reverse
  ON learning_item_choice_neighbors(neighbor_item_id, learning_item_id);
CREATE INDEX IF NOT EXISTS review_cards_today_summary
  ON review_cards(due_at_ms, last_reviewed_at_ms, stability) WHERE is_enabled = 1;
CREATE INDEX IF NOT EXISTS review_cards_study_new
  ON review_cards(due_at_ms, learning_item_id, kind, id)
  WHERE is_enabled = 1 AND last_reviewed_at_ms IS NULL;
CREATE INDEX IF NOT EXISTS review_cards_study_review
  ON review_cards(due_at_ms, kind, learning_item_id, id)
  WHERE is_enabled = 1 AND last_reviewed_at_ms IS NOT NULL;
CREATE INDEX IF NOT EXISTS learning_items_wordbook_seed_identity
  ON learning_items(semantic_key);
CREATE INDEX IF NOT EXISTS learning_items_learning_priority
  ON learning_items(state, importance DESC, id);
CREATE INDEX IF NOT EXISTS learning_items_sync_seed_order
  ON learning_items(created_at_ms, id, state) WHERE state != 'ARCHIVED';
CREATE INDEX IF NOT EXISTS review_events_today_card
  ON review_events(reviewed_at_ms, card_id, id);
CREATE INDEX IF NOT EXISTS review_events_card_introduction
  ON review_events(card_id, base_card_revision, rating, reviewed_at_ms);
CREATE INDEX IF NOT EXISTS review_events_daily_usage
  ON review_events(reviewed_at_ms, card_id, rating);
CREATE INDEX IF NOT EXISTS review_cards_book_snapshot
  ON review_cards(learning_item_id, is_enabled, due_at_ms, id, kind, last_reviewed_at_ms);
CREATE INDEX IF NOT EXISTS learning_items_wordbook_page
  ON learning_items(wordbook_id, updated_at_ms DESC, id DESC);
CREATE INDEX IF NOT EXISTS learning_items_known_sampling
  ON learning_items(wordbook_id) WHERE state = 'KNOWN' AND kind IN ('WORD', 'PHRASE');
CREATE INDEX IF NOT EXISTS learning_items_book_snapshot
  ON learning_items(wordbook_id, state, id, importance);
CREATE INDEX IF NOT EXISTS learning_items_wordbook_management
  ON learning_items(wordbook_id, normalized_surface, id, surface, revision, kind, state)
  WHERE kind IN ('WORD', 'PHRASE') AND state != 'ARCHIVED';
CREATE INDEX IF NOT EXISTS learning_items_training_texts
  ON learning_items(wordbook_id, id, surface, kind, state)
  WHERE kind IN ('WORD', 'PHRASE') AND state != 'ARCHIVED';
CREATE INDEX IF NOT EXISTS sync_received_fork_child
  ON sync_received_segments(previous_hash, workspace_id, envelope_hash);
CREATE INDEX IF NOT EXISTS sync_received_pending_snapshot
  ON sync_received_segments(workspace_id, domain_state, device_id, sequence_number,
    envelope_hash, chain_state, received_at_ms, event_count)
  WHERE domain_state = 'PENDING';
CREATE INDEX IF NOT EXISTS user_preferences_prefix_live
  ON user_preferences(key COLLATE NOCASE) WHERE value_json IS NOT NULL;
CREATE INDEX IF NOT EXISTS learning_examples_source_cleanup
  ON learning_item_study_examples(dictionary_title, created_at_ms);
CREATE INDEX IF NOT EXISTS sync_outbox_aggregate_operation
  ON sync_outbox(aggregate_type, aggregate_id, operation);
CREATE INDEX IF NOT EXISTS sync_outbox_aggregate_event
  ON sync_outbox(aggregate_type, aggregate_id, event_type);
CREATE INDEX IF NOT EXISTS sync_outbox_learning_seeded
  ON sync_outbox(aggregate_id)
  WHERE aggregate_type = 'LEARNING_ITEM' AND event_type IN ('LEARNING_ITEM_COLLECTED',
    'LEARNING_ITEM_REENCOUNTERED', 'LEARNING_ITEM_UPDATED');
CREATE INDEX IF NOT EXISTS sync_outbox_pending_state_compaction
  ON sync_outbox(event_type, aggregate_type, aggregate_id, created_at_ms, id)
  WHERE state = 'PENDING';
CREATE INDEX IF NOT EXISTS sync_outbox_learning_checkpoint_owner
  ON sync_outbox(aggregate_type, aggregate_id, operation, id, created_at_ms);
CREATE INDEX IF NOT EXISTS sync_outbox_pending_priority
  ON sync_outbox(
    CASE
      WHEN aggregate_type IN ('LEARNING_ITEM', 'REVIEW_CARD', 'REVIEW_PREFERENCES') THEN 0
      WHEN aggregate_type = 'USER_PREFERENCE'
        AND aggregate_id NOT LIKE 'korvale.reading.%'
        AND aggregate_id NOT LIKE 'korvale.listening.%'
        AND aggregate_id NOT LIKE 'korvale.podcast.%' THEN 0
      ELSE 1
    END, created_at_ms, id)
  WHERE state = 'PENDING';
CREATE INDEX IF NOT EXISTS sync_received_domain_pending
  ON sync_received_segments(domain_state, workspace_id, device_id, sequence_number);
CREATE INDEX IF NOT EXISTS sync_received_ready_child
  ON sync_received_segments(workspace_id, device_id, sequence_number, previous_hash,
    envelope_hash)
  WHERE chain_state = 'READY';
CREATE INDEX IF NOT EXISTS sync_local_prepared_retry
  ON sync_local_segments(workspace_id, epoch_id, device_id, sequence_number, envelope_hash)
  WHERE upload_state = 'PREPARED';
CREATE INDEX IF NOT EXISTS sync_local_known_metadata
  ON sync_local_segments(workspace_id, remote_path, length(envelope), device_id,
    sequence_number, envelope_hash)
  WHERE upload_state = 'CONFIRMED';
CREATE INDEX IF NOT EXISTS sync_received_known_metadata
  ON sync_received_segments(workspace_id, remote_path, length(envelope), device_id,
    sequence_number, envelope_hash);
CREATE INDEX IF NOT EXISTS sync_gap_parent_metadata
  ON sync_pending_gaps(envelope_hash, missing_hash);
)sql";
  if (!connection.exec(script))
    return fail(CoreError::database_operation("创建学习热路径索引失败"));
  return {};
}

Status ensure_library_file_observations(db::Connection& connection) {
  if (!connection.exec(R"sql(
CREATE TABLE IF NOT EXISTS library_file_observations (
  storage_key TEXT PRIMARY KEY,
  content_hash TEXT NOT NULL CHECK (length(content_hash) = 64),
  file_size_bytes INTEGER NOT NULL CHECK (file_size_bytes >= 0),
  availability TEXT NOT NULL CHECK (availability IN ('AVAILABLE', 'UNAVAILABLE', 'CORRUPT'))
) STRICT;
)sql")) {
    return fail(CoreError::database_operation("初始化本机资料状态失败"));
  }
  return {};
}

}  // namespace korvale::learning::schema
