// The version-5 schema every database starts from. Tables have their final form except for the
// columns that later steps append (they must come last, in step order, so that old and new
// databases agree on column positions); the pronunciation attempts are rebuilt by the step to 7.
#include <string>

#include "learning/schema/migrations.hpp"
#include "learning/schema/shared_tables.hpp"
#include "learning/schema/step_runner.hpp"

namespace korvale::learning::schema {
namespace {

constexpr std::string_view kBaseTables = R"sql(
BEGIN IMMEDIATE;

CREATE TABLE IF NOT EXISTS learning_items (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('WORD', 'PHRASE', 'SENTENCE')),
  surface TEXT NOT NULL,
  normalized_surface TEXT NOT NULL,
  language_tag TEXT NOT NULL,
  user_meaning TEXT,
  importance INTEGER NOT NULL DEFAULT 1 CHECK (importance BETWEEN 1 AND 5),
  state TEXT NOT NULL CHECK (state IN ('LEARNING', 'KNOWN', 'SUSPENDED', 'ARCHIVED')),
  revision INTEGER NOT NULL CHECK (revision >= 0),
  dictionary_id TEXT,
  dictionary_entry_ordinal INTEGER CHECK (dictionary_entry_ordinal >= 0),
  created_at_ms INTEGER NOT NULL CHECK (created_at_ms >= 0),
  updated_at_ms INTEGER NOT NULL CHECK (updated_at_ms >= created_at_ms),
  CHECK ((dictionary_id IS NULL) = (dictionary_entry_ordinal IS NULL))
) STRICT;

CREATE TABLE IF NOT EXISTS occurrences (
  id TEXT PRIMARY KEY,
  learning_item_id TEXT NOT NULL,
  source_id TEXT,
  sentence TEXT NOT NULL,
  context_before TEXT,
  context_after TEXT,
  start_ms INTEGER CHECK (start_ms >= 0),
  end_ms INTEGER CHECK (end_ms >= 0),
  cue_id TEXT,
  created_at_ms INTEGER NOT NULL CHECK (created_at_ms >= 0),
  FOREIGN KEY (learning_item_id) REFERENCES learning_items(id) ON DELETE CASCADE,
  CHECK ((start_ms IS NULL) = (end_ms IS NULL)),
  CHECK (start_ms IS NULL OR end_ms > start_ms)
) STRICT;

CREATE TABLE IF NOT EXISTS tags (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  normalized_name TEXT NOT NULL UNIQUE,
  created_at_ms INTEGER NOT NULL CHECK (created_at_ms >= 0)
) STRICT;

CREATE TABLE IF NOT EXISTS learning_item_tags (
  learning_item_id TEXT NOT NULL,
  tag_id TEXT NOT NULL,
  added_at_ms INTEGER NOT NULL CHECK (added_at_ms >= 0),
  PRIMARY KEY (learning_item_id, tag_id),
  FOREIGN KEY (learning_item_id) REFERENCES learning_items(id) ON DELETE CASCADE,
  FOREIGN KEY (tag_id) REFERENCES tags(id) ON DELETE RESTRICT
) STRICT;

CREATE TABLE IF NOT EXISTS review_cards (
  id TEXT PRIMARY KEY,
  learning_item_id TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('MEANING_RECALL', 'REVERSE_PRODUCTION', 'CONTEXT_CLOZE',
    'SPELLING', 'AUDIO_RECOGNITION', 'DICTATION', 'ECHO_REPETITION', 'SPOKEN_RESPONSE')),
  fsrs_version TEXT NOT NULL,
  due_at_ms INTEGER NOT NULL CHECK (due_at_ms >= 0),
  stability REAL,
  difficulty REAL,
  last_reviewed_at_ms INTEGER CHECK (last_reviewed_at_ms >= 0),
  revision INTEGER NOT NULL CHECK (revision >= 0),
  is_enabled INTEGER NOT NULL CHECK (is_enabled IN (0, 1)),
  created_at_ms INTEGER NOT NULL CHECK (created_at_ms >= 0),
  updated_at_ms INTEGER NOT NULL CHECK (updated_at_ms >= created_at_ms),
  FOREIGN KEY (learning_item_id) REFERENCES learning_items(id) ON DELETE CASCADE,
  UNIQUE (learning_item_id, kind),
  CHECK ((stability IS NULL) = (difficulty IS NULL)),
  CHECK (stability IS NULL OR stability > 0.0),
  CHECK (difficulty IS NULL OR difficulty > 0.0)
) STRICT;

CREATE TABLE IF NOT EXISTS review_events (
  id TEXT PRIMARY KEY,
  card_id TEXT NOT NULL,
  rating TEXT NOT NULL CHECK (rating IN ('AGAIN', 'HARD', 'GOOD', 'EASY')),
  reviewed_at_ms INTEGER NOT NULL CHECK (reviewed_at_ms >= 0),
  elapsed_ms INTEGER NOT NULL CHECK (elapsed_ms >= 0),
  base_card_revision INTEGER NOT NULL CHECK (base_card_revision >= 0),
  result_card_revision INTEGER NOT NULL CHECK (result_card_revision > base_card_revision),
  previous_due_at_ms INTEGER NOT NULL CHECK (previous_due_at_ms >= 0),
  scheduled_due_at_ms INTEGER NOT NULL CHECK (scheduled_due_at_ms >= reviewed_at_ms),
  stability REAL NOT NULL CHECK (stability > 0.0),
  difficulty REAL NOT NULL CHECK (difficulty > 0.0),
  interval_days REAL NOT NULL CHECK (interval_days > 0.0),
  algorithm_revision TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL CHECK (created_at_ms >= 0),
  FOREIGN KEY (card_id) REFERENCES review_cards(id) ON DELETE CASCADE
) STRICT;

CREATE TABLE IF NOT EXISTS sync_outbox (
  id TEXT PRIMARY KEY,
  aggregate_type TEXT NOT NULL,
  aggregate_id TEXT NOT NULL,
  event_type TEXT NOT NULL,
  operation TEXT NOT NULL,
  client_request_id TEXT NOT NULL UNIQUE,
  payload_json TEXT NOT NULL,
  response_json TEXT NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('PENDING', 'DELIVERED')),
  attempt_count INTEGER NOT NULL CHECK (attempt_count >= 0),
  created_at_ms INTEGER NOT NULL CHECK (created_at_ms >= 0),
  delivered_at_ms INTEGER CHECK (delivered_at_ms >= created_at_ms)
) STRICT;

CREATE TABLE IF NOT EXISTS sources (
  id TEXT PRIMARY KEY,
  media_kind TEXT NOT NULL CHECK (media_kind IN ('AUDIO', 'VIDEO')),
  title TEXT NOT NULL,
  media_path TEXT NOT NULL UNIQUE,
  content_hash TEXT NOT NULL CHECK (length(content_hash) = 64),
  file_size_bytes INTEGER NOT NULL CHECK (file_size_bytes >= 0),
  revision INTEGER NOT NULL CHECK (revision >= 0),
  imported_at_ms INTEGER NOT NULL CHECK (imported_at_ms >= 0),
  updated_at_ms INTEGER NOT NULL CHECK (updated_at_ms >= imported_at_ms)
) STRICT;

CREATE TABLE IF NOT EXISTS subtitle_tracks (
  id TEXT PRIMARY KEY,
  source_id TEXT NOT NULL,
  path TEXT NOT NULL,
  format TEXT NOT NULL CHECK (format IN ('SRT', 'WEB_VTT', 'LRC')),
  language_tag TEXT,
  content_hash TEXT NOT NULL CHECK (length(content_hash) = 64),
  file_size_bytes INTEGER NOT NULL CHECK (file_size_bytes >= 0),
  warnings_json TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL CHECK (created_at_ms >= 0),
  FOREIGN KEY (source_id) REFERENCES sources(id) ON DELETE CASCADE,
  UNIQUE (source_id, path)
) STRICT;

CREATE TABLE IF NOT EXISTS subtitle_cues (
  track_id TEXT NOT NULL,
  ordinal INTEGER NOT NULL CHECK (ordinal > 0),
  start_ms INTEGER NOT NULL CHECK (start_ms >= 0),
  end_ms INTEGER NOT NULL CHECK (end_ms > start_ms),
  text TEXT NOT NULL CHECK (length(text) > 0),
  PRIMARY KEY (track_id, ordinal),
  FOREIGN KEY (track_id) REFERENCES subtitle_tracks(id) ON DELETE CASCADE
) STRICT;

CREATE TABLE IF NOT EXISTS playback_progress (
  source_id TEXT PRIMARY KEY,
  position_ms INTEGER NOT NULL CHECK (position_ms >= 0),
  duration_ms INTEGER CHECK (duration_ms > 0),
  is_completed INTEGER NOT NULL CHECK (is_completed IN (0, 1)),
  revision INTEGER NOT NULL CHECK (revision > 0),
  updated_at_ms INTEGER NOT NULL CHECK (updated_at_ms >= 0),
  FOREIGN KEY (source_id) REFERENCES sources(id) ON DELETE CASCADE,
  CHECK (duration_ms IS NULL OR position_ms <= duration_ms)
) STRICT;

CREATE TABLE IF NOT EXISTS pronunciation_attempts (
  id TEXT PRIMARY KEY,
  source_id TEXT NOT NULL,
  learning_item_id TEXT,
  subtitle_track_id TEXT,
  cue_ordinal INTEGER,
  recording_path TEXT NOT NULL,
  recording_content_hash TEXT NOT NULL CHECK (length(recording_content_hash) = 64),
  recording_size_bytes INTEGER NOT NULL CHECK (recording_size_bytes >= 0),
  duration_ms INTEGER NOT NULL CHECK (duration_ms > 0),
  transcript TEXT,
  scores_json TEXT,
  created_at_ms INTEGER NOT NULL CHECK (created_at_ms >= 0),
  FOREIGN KEY (source_id) REFERENCES sources(id) ON DELETE CASCADE,
  FOREIGN KEY (subtitle_track_id, cue_ordinal)
    REFERENCES subtitle_cues(track_id, ordinal) ON DELETE SET NULL,
  CHECK ((subtitle_track_id IS NULL) = (cue_ordinal IS NULL))
) STRICT;

CREATE TABLE IF NOT EXISTS sync_workspaces (
  workspace_id TEXT PRIMARY KEY,
  epoch_id TEXT NOT NULL,
  protocol_version INTEGER NOT NULL CHECK (protocol_version = 1),
  root_key_commitment BLOB NOT NULL CHECK (length(root_key_commitment) = 32),
  marker_hash BLOB NOT NULL CHECK (length(marker_hash) = 32),
  active_device_id TEXT NOT NULL,
  restore_mode TEXT NOT NULL CHECK (restore_mode IN ('CREATED', 'EXISTING', 'FRESH_RECOVERY')),
  created_at_ms INTEGER NOT NULL CHECK (created_at_ms >= 0),
  updated_at_ms INTEGER NOT NULL CHECK (updated_at_ms >= created_at_ms)
) STRICT;

CREATE TABLE IF NOT EXISTS sync_devices (
  workspace_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  is_local INTEGER NOT NULL CHECK (is_local IN (0, 1)),
  verification_state TEXT NOT NULL CHECK (verification_state = 'WORKSPACE_KEY_VERIFIED'),
  workspace_key_proof_hash BLOB
    CHECK (workspace_key_proof_hash IS NULL OR length(workspace_key_proof_hash) = 32),
  first_seen_at_ms INTEGER NOT NULL CHECK (first_seen_at_ms >= 0),
  last_seen_at_ms INTEGER NOT NULL CHECK (last_seen_at_ms >= first_seen_at_ms),
  PRIMARY KEY (workspace_id, device_id),
  FOREIGN KEY (workspace_id) REFERENCES sync_workspaces(workspace_id) ON DELETE RESTRICT
) STRICT;

CREATE TABLE IF NOT EXISTS sync_local_segments (
  envelope_hash BLOB PRIMARY KEY CHECK (length(envelope_hash) = 32),
  workspace_id TEXT NOT NULL,
  epoch_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  segment_id TEXT NOT NULL UNIQUE,
  sequence_number INTEGER NOT NULL CHECK (sequence_number > 0),
  previous_hash BLOB CHECK (previous_hash IS NULL OR length(previous_hash) = 32),
  remote_path TEXT NOT NULL UNIQUE,
  envelope BLOB NOT NULL,
  event_batch BLOB NOT NULL,
  event_count INTEGER NOT NULL CHECK (event_count BETWEEN 1 AND 128),
  plaintext_size INTEGER NOT NULL CHECK (plaintext_size > 0),
  upload_state TEXT NOT NULL CHECK (upload_state IN ('PREPARED', 'CONFIRMED')),
  created_at_ms INTEGER NOT NULL CHECK (created_at_ms >= 0),
  confirmed_at_ms INTEGER CHECK (confirmed_at_ms >= created_at_ms),
  UNIQUE (workspace_id, device_id, sequence_number),
  FOREIGN KEY (workspace_id, device_id)
    REFERENCES sync_devices(workspace_id, device_id) ON DELETE RESTRICT,
  CHECK ((sequence_number = 1) = (previous_hash IS NULL)),
  CHECK ((upload_state = 'CONFIRMED') = (confirmed_at_ms IS NOT NULL))
) STRICT;

CREATE TABLE IF NOT EXISTS sync_segment_events (
  envelope_hash BLOB NOT NULL CHECK (length(envelope_hash) = 32),
  outbox_event_id TEXT NOT NULL UNIQUE,
  event_ordinal INTEGER NOT NULL CHECK (event_ordinal BETWEEN 0 AND 127),
  PRIMARY KEY (envelope_hash, event_ordinal),
  FOREIGN KEY (envelope_hash) REFERENCES sync_local_segments(envelope_hash) ON DELETE RESTRICT,
  FOREIGN KEY (outbox_event_id) REFERENCES sync_outbox(id) ON DELETE RESTRICT
) STRICT;

CREATE TABLE IF NOT EXISTS sync_received_segments (
  envelope_hash BLOB PRIMARY KEY CHECK (length(envelope_hash) = 32),
  workspace_id TEXT NOT NULL,
  epoch_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  segment_id TEXT NOT NULL,
  sequence_number INTEGER NOT NULL CHECK (sequence_number > 0),
  previous_hash BLOB CHECK (previous_hash IS NULL OR length(previous_hash) = 32),
  remote_path TEXT NOT NULL,
  envelope BLOB NOT NULL,
  event_batch BLOB NOT NULL,
  event_count INTEGER NOT NULL CHECK (event_count BETWEEN 1 AND 128),
  chain_state TEXT NOT NULL CHECK (chain_state IN ('GAP', 'READY', 'FORK')),
  domain_state TEXT NOT NULL CHECK (domain_state IN ('PENDING', 'APPLIED')),
  received_at_ms INTEGER NOT NULL CHECK (received_at_ms >= 0),
  domain_applied_at_ms INTEGER CHECK (domain_applied_at_ms >= received_at_ms),
  UNIQUE (workspace_id, device_id, segment_id),
  FOREIGN KEY (workspace_id) REFERENCES sync_workspaces(workspace_id) ON DELETE RESTRICT,
  CHECK ((sequence_number = 1) = (previous_hash IS NULL)),
  CHECK ((domain_state = 'APPLIED') = (domain_applied_at_ms IS NOT NULL))
) STRICT;

CREATE TABLE IF NOT EXISTS sync_known_device_heads (
  workspace_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  contiguous_sequence INTEGER NOT NULL CHECK (contiguous_sequence >= 0),
  contiguous_hash BLOB CHECK (contiguous_hash IS NULL OR length(contiguous_hash) = 32),
  high_water_sequence INTEGER NOT NULL CHECK (high_water_sequence >= contiguous_sequence),
  high_water_hash BLOB CHECK (high_water_hash IS NULL OR length(high_water_hash) = 32),
  updated_at_ms INTEGER NOT NULL CHECK (updated_at_ms >= 0),
  PRIMARY KEY (workspace_id, device_id),
  FOREIGN KEY (workspace_id, device_id)
    REFERENCES sync_devices(workspace_id, device_id) ON DELETE RESTRICT,
  CHECK ((contiguous_sequence = 0) = (contiguous_hash IS NULL)),
  CHECK ((high_water_sequence = 0) = (high_water_hash IS NULL))
) STRICT;

CREATE TABLE IF NOT EXISTS sync_pending_gaps (
  envelope_hash BLOB PRIMARY KEY CHECK (length(envelope_hash) = 32),
  workspace_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  missing_sequence INTEGER NOT NULL CHECK (missing_sequence > 0),
  missing_hash BLOB NOT NULL CHECK (length(missing_hash) = 32),
  first_observed_at_ms INTEGER NOT NULL CHECK (first_observed_at_ms >= 0),
  last_retried_at_ms INTEGER CHECK (last_retried_at_ms >= first_observed_at_ms),
  FOREIGN KEY (envelope_hash)
    REFERENCES sync_received_segments(envelope_hash) ON DELETE RESTRICT
) STRICT;

CREATE TABLE IF NOT EXISTS sync_invalid_objects (
  remote_path TEXT NOT NULL,
  object_hash BLOB NOT NULL CHECK (length(object_hash) = 32),
  object_size INTEGER NOT NULL CHECK (object_size >= 0),
  reason TEXT NOT NULL,
  first_observed_at_ms INTEGER NOT NULL CHECK (first_observed_at_ms >= 0),
  last_observed_at_ms INTEGER NOT NULL CHECK (last_observed_at_ms >= first_observed_at_ms),
  observation_count INTEGER NOT NULL CHECK (observation_count > 0),
  PRIMARY KEY (remote_path, object_hash)
) STRICT;
)sql";

constexpr std::string_view kBaseIndexes = R"sql(
CREATE INDEX IF NOT EXISTS learning_items_page
  ON learning_items(state, updated_at_ms DESC, id DESC);
CREATE INDEX IF NOT EXISTS occurrences_by_item
  ON occurrences(learning_item_id, created_at_ms, id);
CREATE INDEX IF NOT EXISTS review_cards_due ON review_cards(is_enabled, due_at_ms, id);
CREATE INDEX IF NOT EXISTS review_events_by_card
  ON review_events(card_id, reviewed_at_ms, id);
CREATE INDEX IF NOT EXISTS sync_outbox_pending ON sync_outbox(state, created_at_ms, id);
CREATE INDEX IF NOT EXISTS sources_page ON sources(updated_at_ms DESC, id DESC);
CREATE INDEX IF NOT EXISTS subtitle_tracks_by_source ON subtitle_tracks(source_id, path, id);
CREATE INDEX IF NOT EXISTS subtitle_cues_timeline ON subtitle_cues(track_id, start_ms, ordinal);
CREATE INDEX IF NOT EXISTS pronunciation_attempts_by_source
  ON pronunciation_attempts(source_id, created_at_ms DESC, id DESC);
CREATE INDEX IF NOT EXISTS sync_local_upload_candidates
  ON sync_local_segments(workspace_id, upload_state, sequence_number, envelope_hash);
CREATE INDEX IF NOT EXISTS sync_received_pending_batches
  ON sync_received_segments(workspace_id, chain_state, domain_state, device_id, sequence_number,
    envelope_hash);
CREATE INDEX IF NOT EXISTS sync_received_parent
  ON sync_received_segments(workspace_id, device_id, previous_hash, sequence_number,
    envelope_hash);
CREATE INDEX IF NOT EXISTS sync_pending_gaps_order
  ON sync_pending_gaps(workspace_id, device_id, missing_sequence, missing_hash, envelope_hash);
CREATE INDEX IF NOT EXISTS sync_invalid_objects_order
  ON sync_invalid_objects(last_observed_at_ms, remote_path, object_hash);

PRAGMA user_version = 5;
COMMIT;
)sql";

}  // namespace

Status run_base_schema(db::Connection& connection) {
  static const std::string script =
      std::string(kBaseTables) + "CREATE TABLE IF NOT EXISTS sync_conflicts " +
      std::string(kSyncConflictsDefinition) + ";\n" + std::string(kSyncConflictsOrderIndex) +
      std::string(kBaseIndexes);
  return run_self_contained_script(connection, script, "升级学习数据库到 v5 失败");
}

}  // namespace korvale::learning::schema
