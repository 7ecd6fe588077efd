// Schema steps of the sync tables: the sync-domain tables (created by the step to 6 and checked
// on every open) and the rebuild of the fork-conflict table (step to 17).
#include <string>

#include "learning/schema/migrations.hpp"
#include "learning/schema/shared_tables.hpp"
#include "learning/schema/step_runner.hpp"

namespace korvale::learning::schema {
namespace {

constexpr std::string_view kSyncDomainTables = R"sql(
CREATE TABLE IF NOT EXISTS sync_domain_batch_priorities (
  envelope_hash BLOB PRIMARY KEY CHECK (length(envelope_hash) = 32),
  priority INTEGER NOT NULL CHECK (priority IN (0, 1))
) STRICT;

CREATE TABLE IF NOT EXISTS learning_sync_checkpoint_exports (
  item_id TEXT PRIMARY KEY,
  local_event_id TEXT NOT NULL
) STRICT;

CREATE TABLE IF NOT EXISTS learning_sync_checkpoints (
  semantic_key TEXT PRIMARY KEY,
  checkpoint_at_ms INTEGER NOT NULL CHECK (checkpoint_at_ms >= 0),
  event_id TEXT NOT NULL,
  snapshot_json TEXT NOT NULL
) STRICT;

CREATE TABLE IF NOT EXISTS sync_domain_events (
  event_id TEXT PRIMARY KEY,
  aggregate_type TEXT NOT NULL,
  aggregate_id TEXT NOT NULL,
  event_type TEXT NOT NULL,
  schema_version INTEGER NOT NULL CHECK (schema_version >= 0),
  logical_operation_id TEXT,
  canonical_payload_json TEXT NOT NULL,
  payload_hash BLOB NOT NULL CHECK (length(payload_hash) = 32),
  first_origin_envelope_hash BLOB NOT NULL CHECK (length(first_origin_envelope_hash) = 32),
  first_origin_ordinal INTEGER NOT NULL CHECK (first_origin_ordinal BETWEEN 0 AND 127),
  state TEXT NOT NULL
    CHECK (state IN ('APPLIED', 'DEPENDENCY_PENDING', 'QUARANTINED', 'UNSUPPORTED')),
  reason_code TEXT,
  first_seen_at_ms INTEGER NOT NULL CHECK (first_seen_at_ms >= 0),
  updated_at_ms INTEGER NOT NULL CHECK (updated_at_ms >= first_seen_at_ms),
  applied_at_ms INTEGER CHECK (applied_at_ms >= first_seen_at_ms),
  CHECK ((state = 'APPLIED') = (applied_at_ms IS NOT NULL)),
  FOREIGN KEY (first_origin_envelope_hash)
    REFERENCES sync_received_segments(envelope_hash) ON DELETE RESTRICT
) STRICT;

CREATE TABLE IF NOT EXISTS sync_domain_event_deliveries (
  origin_envelope_hash BLOB NOT NULL CHECK (length(origin_envelope_hash) = 32),
  origin_ordinal INTEGER NOT NULL CHECK (origin_ordinal BETWEEN 0 AND 127),
  event_id TEXT NOT NULL,
  payload_hash BLOB NOT NULL CHECK (length(payload_hash) = 32),
  state TEXT NOT NULL
    CHECK (state IN ('APPLIED', 'DEPENDENCY_PENDING', 'QUARANTINED', 'UNSUPPORTED')),
  reason_code TEXT,
  first_seen_at_ms INTEGER NOT NULL CHECK (first_seen_at_ms >= 0),
  updated_at_ms INTEGER NOT NULL CHECK (updated_at_ms >= first_seen_at_ms),
  PRIMARY KEY (origin_envelope_hash, origin_ordinal),
  FOREIGN KEY (origin_envelope_hash)
    REFERENCES sync_received_segments(envelope_hash) ON DELETE RESTRICT,
  FOREIGN KEY (event_id) REFERENCES sync_domain_events(event_id) ON DELETE RESTRICT
) STRICT;

CREATE TABLE IF NOT EXISTS sync_domain_logical_operations (
  event_type TEXT NOT NULL,
  logical_operation_id TEXT NOT NULL,
  canonical_event_id TEXT NOT NULL,
  payload_hash BLOB NOT NULL CHECK (length(payload_hash) = 32),
  created_at_ms INTEGER NOT NULL CHECK (created_at_ms >= 0),
  PRIMARY KEY (event_type, logical_operation_id),
  FOREIGN KEY (canonical_event_id) REFERENCES sync_domain_events(event_id) ON DELETE RESTRICT
) STRICT;

CREATE TABLE IF NOT EXISTS sync_domain_batch_attempts (
  origin_envelope_hash BLOB PRIMARY KEY CHECK (length(origin_envelope_hash) = 32),
  last_attempt_order INTEGER NOT NULL CHECK (last_attempt_order > 0),
  last_attempted_at_ms INTEGER NOT NULL CHECK (last_attempted_at_ms >= 0),
  UNIQUE (last_attempt_order),
  FOREIGN KEY (origin_envelope_hash)
    REFERENCES sync_received_segments(envelope_hash) ON DELETE RESTRICT
) STRICT;

CREATE TABLE IF NOT EXISTS sync_domain_scheduler_state (
  singleton_id INTEGER PRIMARY KEY CHECK (singleton_id = 1),
  prefer_unregistered INTEGER NOT NULL CHECK (prefer_unregistered IN (0, 1))
) STRICT;
INSERT OR IGNORE INTO sync_domain_scheduler_state (singleton_id, prefer_unregistered)
  VALUES (1, 1);

CREATE TABLE IF NOT EXISTS sync_domain_event_collisions (
  id INTEGER PRIMARY KEY,
  event_id TEXT NOT NULL,
  canonical_payload_hash BLOB NOT NULL CHECK (length(canonical_payload_hash) = 32),
  colliding_payload_hash BLOB NOT NULL CHECK (length(colliding_payload_hash) = 32),
  origin_envelope_hash BLOB NOT NULL CHECK (length(origin_envelope_hash) = 32),
  origin_ordinal INTEGER NOT NULL CHECK (origin_ordinal BETWEEN 0 AND 127),
  collision_kind TEXT NOT NULL
    CHECK (collision_kind IN ('EVENT_ID_COLLISION', 'LOGICAL_OPERATION_COLLISION')),
  detected_at_ms INTEGER NOT NULL CHECK (detected_at_ms >= 0),
  UNIQUE (event_id, canonical_payload_hash, colliding_payload_hash, origin_envelope_hash,
    origin_ordinal, collision_kind),
  FOREIGN KEY (origin_envelope_hash)
    REFERENCES sync_received_segments(envelope_hash) ON DELETE RESTRICT
) STRICT;

CREATE TABLE IF NOT EXISTS sync_domain_diagnostics (
  id INTEGER PRIMARY KEY,
  event_id TEXT,
  origin_envelope_hash BLOB
    CHECK (origin_envelope_hash IS NULL OR length(origin_envelope_hash) = 32),
  origin_ordinal INTEGER CHECK (origin_ordinal IS NULL OR origin_ordinal BETWEEN 0 AND 127),
  severity TEXT NOT NULL CHECK (severity IN ('WARNING', 'ERROR')),
  code TEXT NOT NULL,
  details_json TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL CHECK (created_at_ms >= 0)
) STRICT;

CREATE TABLE IF NOT EXISTS sync_dirty_aggregates (
  aggregate_type TEXT NOT NULL,
  aggregate_id TEXT NOT NULL,
  reason_code TEXT NOT NULL,
  event_id TEXT NOT NULL,
  marked_at_ms INTEGER NOT NULL CHECK (marked_at_ms >= 0),
  PRIMARY KEY (aggregate_type, aggregate_id)
) STRICT;

CREATE TABLE IF NOT EXISTS playback_progress_sync_projection (
  source_id TEXT PRIMARY KEY,
  winner_updated_at_ms INTEGER NOT NULL CHECK (winner_updated_at_ms >= 0),
  winner_event_id TEXT NOT NULL,
  FOREIGN KEY (source_id) REFERENCES sources(id) ON DELETE CASCADE
) STRICT;

CREATE TABLE IF NOT EXISTS source_import_sync_projection (
  source_id TEXT PRIMARY KEY,
  winner_imported_at_ms INTEGER NOT NULL CHECK (winner_imported_at_ms >= 0),
  winner_event_id TEXT NOT NULL,
  FOREIGN KEY (source_id) REFERENCES sources(id) ON DELETE CASCADE
) STRICT;

CREATE INDEX IF NOT EXISTS sync_domain_events_by_state
  ON sync_domain_events(state, updated_at_ms, event_id);
CREATE INDEX IF NOT EXISTS sync_domain_events_by_reason
  ON sync_domain_events(reason_code, event_id);
CREATE INDEX IF NOT EXISTS sync_domain_events_by_aggregate
  ON sync_domain_events(aggregate_type, aggregate_id, reason_code);
CREATE INDEX IF NOT EXISTS sync_domain_learning_repair
  ON sync_domain_events(state, aggregate_type, first_seen_at_ms,
    CASE event_type WHEN 'LEARNING_ITEM_ARCHIVED' THEN 1 ELSE 0 END, event_id, aggregate_id,
    event_type, schema_version)
  WHERE state = 'APPLIED' AND aggregate_type = 'LEARNING_ITEM';
CREATE INDEX IF NOT EXISTS sync_domain_learning_repair_item
  ON sync_domain_events(aggregate_id, first_seen_at_ms,
    CASE event_type WHEN 'LEARNING_ITEM_ARCHIVED' THEN 1 ELSE 0 END, event_id, event_type)
  WHERE state = 'APPLIED' AND aggregate_type = 'LEARNING_ITEM'
    AND ((event_type IN ('LEARNING_ITEM_COLLECTED', 'LEARNING_ITEM_REENCOUNTERED',
           'LEARNING_ITEM_UPDATED') AND schema_version IN (1, 2, 3))
      OR (event_type = 'LEARNING_ITEM_ARCHIVED' AND schema_version = 1));
CREATE INDEX IF NOT EXISTS sync_domain_pronunciation_recovery
  ON sync_domain_events(first_seen_at_ms, event_id, aggregate_id)
  WHERE state = 'APPLIED' AND event_type = 'PRONUNCIATION_ATTEMPT_SAVED'
    AND reason_code IN ('DEVICE_LOCAL_PRONUNCIATION_SOURCE_MISSING',
      'DEVICE_LOCAL_PRONUNCIATION_TRACK_MISSING', 'DEVICE_LOCAL_PRONUNCIATION_CUE_MISSING');
CREATE INDEX IF NOT EXISTS sync_domain_recording_source
  ON sync_domain_events(event_type, json_extract(canonical_payload_json, '$.attempt.sourceId'),
    json_extract(canonical_payload_json, '$.attempt.createdAtMs'))
  WHERE event_type = 'PRONUNCIATION_ATTEMPT_SAVED';
CREATE INDEX IF NOT EXISTS sync_domain_recording_asset_source
  ON sync_domain_events(event_type, json_extract(canonical_payload_json, '$.binding.kind'),
    json_extract(canonical_payload_json, '$.binding.association.sourceId'),
    json_extract(canonical_payload_json, '$.binding.createdAtMs'))
  WHERE event_type = 'ASSET_MANIFEST_PUBLISHED';
CREATE INDEX IF NOT EXISTS sync_domain_deliveries_by_event
  ON sync_domain_event_deliveries(event_id, state, origin_envelope_hash, origin_ordinal);
CREATE INDEX IF NOT EXISTS sync_domain_deliveries_policy
  ON sync_domain_event_deliveries(event_id, state, reason_code);
CREATE INDEX IF NOT EXISTS sync_domain_collisions_by_event
  ON sync_domain_event_collisions(event_id, detected_at_ms, id);
CREATE INDEX IF NOT EXISTS sync_domain_diagnostics_order
  ON sync_domain_diagnostics(created_at_ms, id);
)sql";

}  // namespace

Status run_sync_domain_table_script(db::Connection& connection, std::string_view message) {
  if (!connection.exec(kSyncDomainTables)) {
    return fail(CoreError::database_operation(std::string(message)));
  }
  return {};
}

}  // namespace korvale::learning::schema

namespace korvale::learning::repository {

using schema::begin_step;
using schema::commit_step;

Status ensure_sync_domain_tables(db::Connection& connection) {
  auto transaction =
      begin_step(connection, db::Transaction::Mode::Immediate, "无法开始同步领域表迁移事务");
  if (!transaction) return fail(std::move(transaction.error()));
  if (auto created = schema::run_sync_domain_table_script(connection, "创建同步领域事件表失败");
      !created) {
    return created;
  }
  return commit_step(*transaction, "提交同步领域表迁移失败");
}

Status migrate_v17(db::Connection& connection) {
  // Rebuilt through a rename so that every stored conflict keeps all ten columns.
  static const std::string script = std::string(R"sql(
DROP INDEX IF EXISTS sync_conflicts_order;
ALTER TABLE sync_conflicts RENAME TO sync_conflicts_old;
CREATE TABLE sync_conflicts )sql") + std::string(schema::kSyncConflictsDefinition) +
                                    R"sql(;
INSERT INTO sync_conflicts (workspace_id, device_id, sequence_number, parent_hash_key,
  parent_is_genesis, left_child_hash, right_child_hash, conflict_kind, state, detected_at_ms)
SELECT workspace_id, device_id, sequence_number, parent_hash_key, parent_is_genesis,
  left_child_hash, right_child_hash, conflict_kind, state, detected_at_ms
FROM sync_conflicts_old;
DROP TABLE sync_conflicts_old;
)sql" + std::string(schema::kSyncConflictsOrderIndex) +
                                    "PRAGMA user_version = 17;\n";
  return schema::run_script_step(
      connection,
      {"无法开始同步冲突自动合并迁移事务", "升级同步冲突自动合并数据库到 v17 失败",
       "提交同步冲突自动合并迁移事务失败"},
      script);
}

}  // namespace korvale::learning::repository
