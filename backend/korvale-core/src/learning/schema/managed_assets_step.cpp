// Step to 7: media, subtitle and recording files move into the content-addressed store. Local
// paths become references ("source-ref/<id>", ...), the paths seen so far are kept as LEGACY
// origins, every file gets an asset sync record, and duplicate subtitle tracks are retired.
#include <string>

#include "learning/schema/migrations.hpp"
#include "learning/schema/step_runner.hpp"
#include "learning/store_errors.hpp"

namespace korvale::learning::repository {
namespace {

// One content hash must name one file: a hash stored with two sizes cannot get one storage key.
constexpr std::string_view kConflictingSizes = R"sql(
SELECT EXISTS (
  SELECT 1 FROM (
    SELECT content_hash AS hash, file_size_bytes AS size FROM sources
    UNION ALL SELECT content_hash, file_size_bytes FROM subtitle_tracks
    UNION ALL SELECT recording_content_hash, recording_size_bytes FROM pronunciation_attempts)
  GROUP BY hash HAVING COUNT(DISTINCT size) > 1)
)sql";

constexpr std::string_view kManagedAssets = R"sql(
ALTER TABLE sources ADD COLUMN media_storage_key TEXT;
ALTER TABLE subtitle_tracks ADD COLUMN storage_key TEXT;
ALTER TABLE subtitle_tracks ADD COLUMN is_active INTEGER NOT NULL DEFAULT 1
  CHECK (is_active IN (0, 1));
ALTER TABLE subtitle_tracks ADD COLUMN retired_at_ms INTEGER
  CHECK (retired_at_ms >= created_at_ms);

CREATE TABLE asset_local_locations (
  content_hash TEXT PRIMARY KEY CHECK (length(content_hash) = 64),
  storage_key TEXT NOT NULL UNIQUE,
  file_size_bytes INTEGER NOT NULL CHECK (file_size_bytes >= 0),
  availability TEXT NOT NULL CHECK (availability IN ('AVAILABLE', 'UNAVAILABLE', 'CORRUPT')),
  verified_at_ms INTEGER CHECK (verified_at_ms >= 0),
  CHECK ((availability = 'AVAILABLE') = (verified_at_ms IS NOT NULL))
) STRICT;

CREATE TABLE source_local_origins (
  origin_path TEXT PRIMARY KEY,
  source_id TEXT NOT NULL,
  origin_kind TEXT NOT NULL CHECK (origin_kind IN ('LEGACY', 'USER_SELECTED')),
  last_seen_at_ms INTEGER NOT NULL CHECK (last_seen_at_ms >= 0),
  FOREIGN KEY (source_id) REFERENCES sources(id) ON DELETE CASCADE
) STRICT;

CREATE TABLE subtitle_local_origins (
  track_id TEXT NOT NULL,
  origin_path TEXT NOT NULL,
  origin_kind TEXT NOT NULL CHECK (origin_kind IN ('LEGACY', 'USER_SELECTED')),
  last_seen_at_ms INTEGER NOT NULL CHECK (last_seen_at_ms >= 0),
  PRIMARY KEY (track_id, origin_path),
  FOREIGN KEY (track_id) REFERENCES subtitle_tracks(id) ON DELETE CASCADE
) STRICT;

INSERT INTO source_local_origins (origin_path, source_id, origin_kind, last_seen_at_ms)
  SELECT media_path, id, 'LEGACY', updated_at_ms FROM sources;
INSERT INTO subtitle_local_origins (track_id, origin_path, origin_kind, last_seen_at_ms)
  SELECT id, path, 'LEGACY', created_at_ms FROM subtitle_tracks;

INSERT INTO asset_local_locations
  (content_hash, storage_key, file_size_bytes, availability, verified_at_ms)
SELECT hash, 'blobs/' || substr(hash, 1, 2) || '/' || hash, MAX(size), 'UNAVAILABLE', NULL
FROM (
  SELECT content_hash AS hash, file_size_bytes AS size FROM sources
  UNION ALL SELECT content_hash, file_size_bytes FROM subtitle_tracks
  UNION ALL SELECT recording_content_hash, recording_size_bytes FROM pronunciation_attempts)
GROUP BY hash;

UPDATE sources SET
  media_storage_key = 'blobs/' || substr(content_hash, 1, 2) || '/' || content_hash,
  media_path = 'source-ref/' || id;
UPDATE subtitle_tracks SET
  storage_key = 'blobs/' || substr(content_hash, 1, 2) || '/' || content_hash,
  path = 'track-ref/' || id;

-- In each slot (source, format, language with NULL as ''), only the newest track stays active.
UPDATE subtitle_tracks SET is_active = 0, retired_at_ms = created_at_ms
WHERE EXISTS (
  SELECT 1 FROM subtitle_tracks AS newer
  WHERE newer.source_id = subtitle_tracks.source_id
    AND newer.format = subtitle_tracks.format
    AND COALESCE(newer.language_tag, '') = COALESCE(subtitle_tracks.language_tag, '')
    AND (newer.created_at_ms > subtitle_tracks.created_at_ms
      OR (newer.created_at_ms = subtitle_tracks.created_at_ms AND newer.id > subtitle_tracks.id)));

ALTER TABLE pronunciation_attempts RENAME TO pronunciation_attempts_v6;
CREATE TABLE pronunciation_attempts (
  id TEXT PRIMARY KEY,
  source_id TEXT NOT NULL,
  learning_item_id TEXT,
  subtitle_track_id TEXT,
  cue_ordinal INTEGER,
  recording_path TEXT NOT NULL,
  recording_storage_key TEXT NOT NULL,
  recording_content_hash TEXT NOT NULL CHECK (length(recording_content_hash) = 64),
  recording_size_bytes INTEGER NOT NULL CHECK (recording_size_bytes >= 0),
  duration_ms INTEGER NOT NULL CHECK (duration_ms > 0),
  transcript TEXT,
  scores_json TEXT,
  created_at_ms INTEGER NOT NULL CHECK (created_at_ms >= 0),
  FOREIGN KEY (source_id) REFERENCES sources(id) ON DELETE CASCADE,
  FOREIGN KEY (learning_item_id) REFERENCES learning_items(id) ON DELETE SET NULL,
  FOREIGN KEY (subtitle_track_id, cue_ordinal)
    REFERENCES subtitle_cues(track_id, ordinal) ON DELETE SET NULL,
  CHECK ((subtitle_track_id IS NULL) = (cue_ordinal IS NULL))
) STRICT;
-- An attempt that names a merged-away item follows the alias; one whose item is gone keeps none.
INSERT INTO pronunciation_attempts (id, source_id, learning_item_id, subtitle_track_id,
  cue_ordinal, recording_path, recording_storage_key, recording_content_hash,
  recording_size_bytes, duration_ms, transcript, scores_json, created_at_ms)
SELECT old.id, old.source_id,
  CASE
    WHEN old.learning_item_id IS NULL
      OR EXISTS (SELECT 1 FROM learning_items WHERE id = old.learning_item_id)
      THEN old.learning_item_id
    ELSE (SELECT canonical_item_id FROM learning_item_aliases
          WHERE alias_item_id = old.learning_item_id)
  END,
  old.subtitle_track_id, old.cue_ordinal, 'attempt-ref/' || old.id,
  'blobs/' || substr(old.recording_content_hash, 1, 2) || '/' || old.recording_content_hash,
  old.recording_content_hash, old.recording_size_bytes, old.duration_ms, old.transcript,
  old.scores_json, old.created_at_ms
FROM pronunciation_attempts_v6 AS old;

CREATE TABLE recording_local_origins (
  attempt_id TEXT NOT NULL,
  origin_path TEXT NOT NULL,
  origin_kind TEXT NOT NULL CHECK (origin_kind IN ('LEGACY', 'USER_SELECTED')),
  last_seen_at_ms INTEGER NOT NULL CHECK (last_seen_at_ms >= 0),
  PRIMARY KEY (attempt_id, origin_path),
  FOREIGN KEY (attempt_id) REFERENCES pronunciation_attempts(id) ON DELETE CASCADE
) STRICT;
INSERT INTO recording_local_origins (attempt_id, origin_path, origin_kind, last_seen_at_ms)
  SELECT id, recording_path, 'LEGACY', created_at_ms FROM pronunciation_attempts_v6;
DROP TABLE pronunciation_attempts_v6;

CREATE TABLE asset_sync_records (
  asset_id TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision > 0),
  kind TEXT NOT NULL CHECK (kind IN ('MEDIA', 'SUBTITLE', 'SELECTED_RECORDING', 'DICTIONARY')),
  display_name TEXT NOT NULL,
  media_type TEXT,
  created_at_ms INTEGER NOT NULL CHECK (created_at_ms >= 0),
  content_hash TEXT NOT NULL CHECK (length(content_hash) = 64),
  file_size_bytes INTEGER NOT NULL CHECK (file_size_bytes >= 0),
  source_id TEXT,
  subtitle_track_id TEXT,
  pronunciation_attempt_id TEXT,
  dictionary_id TEXT,
  manifest_protocol_version INTEGER CHECK (manifest_protocol_version = 1),
  manifest_opaque_object_id TEXT
    CHECK (manifest_opaque_object_id IS NULL OR length(manifest_opaque_object_id) = 64),
  manifest_published_at_ms INTEGER CHECK (manifest_published_at_ms >= created_at_ms),
  PRIMARY KEY (asset_id, revision),
  FOREIGN KEY (source_id) REFERENCES sources(id) ON DELETE CASCADE,
  FOREIGN KEY (subtitle_track_id) REFERENCES subtitle_tracks(id) ON DELETE CASCADE,
  FOREIGN KEY (pronunciation_attempt_id) REFERENCES pronunciation_attempts(id) ON DELETE CASCADE,
  CHECK ((manifest_protocol_version IS NULL) = (manifest_opaque_object_id IS NULL)),
  CHECK ((manifest_opaque_object_id IS NULL) = (manifest_published_at_ms IS NULL)),
  CHECK ((kind = 'MEDIA' AND source_id IS NOT NULL AND subtitle_track_id IS NULL
          AND pronunciation_attempt_id IS NULL AND dictionary_id IS NULL)
      OR (kind = 'SUBTITLE' AND source_id IS NOT NULL AND subtitle_track_id IS NOT NULL
          AND pronunciation_attempt_id IS NULL AND dictionary_id IS NULL)
      OR (kind = 'SELECTED_RECORDING' AND source_id IS NOT NULL AND subtitle_track_id IS NULL
          AND pronunciation_attempt_id IS NOT NULL AND dictionary_id IS NULL)
      OR (kind = 'DICTIONARY' AND source_id IS NULL AND subtitle_track_id IS NULL
          AND pronunciation_attempt_id IS NULL AND dictionary_id IS NOT NULL))
) STRICT;
INSERT INTO asset_sync_records (asset_id, revision, kind, display_name, media_type,
  created_at_ms, content_hash, file_size_bytes, source_id)
SELECT 'source:' || id, revision + 1, 'MEDIA', title, NULL, imported_at_ms, content_hash,
  file_size_bytes, id
FROM sources;
INSERT INTO asset_sync_records (asset_id, revision, kind, display_name, media_type,
  created_at_ms, content_hash, file_size_bytes, source_id, subtitle_track_id)
SELECT 'subtitle:' || track.id, 1, 'SUBTITLE', source.title || ' subtitle',
  CASE track.format
    WHEN 'SRT' THEN 'application/x-subrip'
    WHEN 'WEB_VTT' THEN 'text/vtt'
    WHEN 'LRC' THEN 'text/plain'
  END,
  track.created_at_ms, track.content_hash, track.file_size_bytes, track.source_id, track.id
FROM subtitle_tracks AS track JOIN sources AS source ON source.id = track.source_id;
INSERT INTO asset_sync_records (asset_id, revision, kind, display_name, media_type,
  created_at_ms, content_hash, file_size_bytes, source_id, pronunciation_attempt_id)
SELECT 'recording:' || id, 1, 'SELECTED_RECORDING', 'echo.wav', 'audio/wav', created_at_ms,
  recording_content_hash, recording_size_bytes, source_id, id
FROM pronunciation_attempts;

CREATE UNIQUE INDEX subtitle_tracks_one_active_slot
  ON subtitle_tracks(source_id, format, COALESCE(language_tag, '')) WHERE is_active = 1;
CREATE INDEX subtitle_tracks_active_content
  ON subtitle_tracks(source_id, is_active, content_hash, format, COALESCE(language_tag, ''), id);
CREATE INDEX subtitle_tracks_history
  ON subtitle_tracks(source_id, is_active, retired_at_ms, id);
CREATE INDEX source_local_origins_by_source
  ON source_local_origins(source_id, origin_kind, origin_path);
CREATE INDEX subtitle_local_origins_by_path ON subtitle_local_origins(origin_path, track_id);
CREATE INDEX recording_local_origins_by_path ON recording_local_origins(origin_path, attempt_id);
CREATE INDEX pronunciation_attempts_by_source
  ON pronunciation_attempts(source_id, created_at_ms DESC, id DESC);
CREATE INDEX asset_sync_pending_upload
  ON asset_sync_records(manifest_opaque_object_id, created_at_ms, asset_id, revision);
CREATE INDEX asset_sync_by_content
  ON asset_sync_records(content_hash, file_size_bytes, asset_id, revision);

CREATE TRIGGER sources_storage_key_required_insert
BEFORE INSERT ON sources
WHEN NEW.media_storage_key IS NULL OR NEW.media_storage_key = ''
BEGIN
  SELECT RAISE(ABORT, 'SOURCE_STORAGE_KEY_REQUIRED');
END;
CREATE TRIGGER sources_storage_key_required_update
BEFORE UPDATE OF media_storage_key ON sources
WHEN NEW.media_storage_key IS NULL OR NEW.media_storage_key = ''
BEGIN
  SELECT RAISE(ABORT, 'SOURCE_STORAGE_KEY_REQUIRED');
END;
CREATE TRIGGER subtitle_storage_key_required_insert
BEFORE INSERT ON subtitle_tracks
WHEN NEW.storage_key IS NULL OR NEW.storage_key = ''
BEGIN
  SELECT RAISE(ABORT, 'SUBTITLE_STORAGE_KEY_REQUIRED');
END;
CREATE TRIGGER subtitle_storage_key_required_update
BEFORE UPDATE OF storage_key ON subtitle_tracks
WHEN NEW.storage_key IS NULL OR NEW.storage_key = ''
BEGIN
  SELECT RAISE(ABORT, 'SUBTITLE_STORAGE_KEY_REQUIRED');
END;

-- The sync-domain script at the end of the open recreates it, empty.
DROP TABLE IF EXISTS playback_progress_sync_projection;
PRAGMA user_version = 7;
)sql";

}  // namespace

Status migrate_v7(db::Connection& connection) {
  {
    auto check = connection.prepared(kConflictingSizes);
    auto row = store_result(check.step(), "检查托管资产元数据失败");
    if (!row) return fail(std::move(row.error()));
    if (!*row) return fail(CoreError::database_operation("检查托管资产元数据失败"));
    if (check.column_int64(0) != 0) {
      return fail(CoreError::database_operation("同一内容哈希存在冲突的文件长度"));
    }
  }
  return schema::run_script_step(
      connection,
      {"无法开始托管资产 v7 迁移事务", "升级托管资产数据库到 v7 失败", "提交托管资产 v7 迁移失败"},
      kManagedAssets);
}

}  // namespace korvale::learning::repository
