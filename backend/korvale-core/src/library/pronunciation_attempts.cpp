#include "library/pronunciation_attempts.hpp"

#include <limits>

#include "codec/json_reader.hpp"
#include "codec/json_text.hpp"
#include "codec/library_payload_json.hpp"
#include "codec/record_json.hpp"
#include "ids/uuid.hpp"
#include "learning/store_errors.hpp"
#include "library/asset_bindings.hpp"
#include "library/library_errors.hpp"
#include "library/library_outbox.hpp"
#include "library/row_readers.hpp"
#include "library/source_listing.hpp"
#include "text/unicode.hpp"

namespace korvale::library::repository {
namespace {

namespace fs = std::filesystem;
using learning::repository::checked_i64;

constexpr int64_t kSignedMax = std::numeric_limits<int64_t>::max();

// The checks made before any file or row is touched; returns the scores' JSON text.
Result<std::optional<std::string>> validate(const SavePronunciationAttemptRequest& request) {
  if (auto id = require_client_request_id(request.clientRequestId); !id) {
    return fail(std::move(id.error()));
  }
  if (auto id = require_uuid(request.sourceId, "sourceId"); !id) return fail(std::move(id.error()));
  if (request.learningItemId) {
    if (auto id = require_uuid(*request.learningItemId, "learningItemId"); !id) {
      return fail(std::move(id.error()));
    }
  }
  if (request.subtitleTrackId.has_value() != request.cueOrdinal.has_value()) {
    return fail(invalid_field("subtitleTrackId", "字幕轨和字幕序号必须同时提供"));
  }
  if (request.subtitleTrackId) {
    if (auto id = require_uuid(*request.subtitleTrackId, "subtitleTrackId"); !id) {
      return fail(std::move(id.error()));
    }
  }
  if (text::trim(request.recordingPath).empty()) {
    return fail(invalid_field("recordingPath", "录音路径不能为空"));
  }
  if (request.durationMs == 0) return fail(invalid_field("durationMs", "录音时长必须大于零"));
  if (request.durationMs > static_cast<uint64_t>(kSignedMax)) {
    return fail(CoreError::database_operation("recording duration"));
  }
  if (request.createdAtMs < 0) return fail(invalid_field("createdAtMs", "跟读时间不能为负数"));
  if (request.transcript && request.transcript->size() > kMaxAttemptTextBytes) {
    return fail(invalid_field("transcript", "跟读文本超过允许长度"));
  }
  if (!request.scores) return std::optional<std::string>();
  std::string scores;
  try {
    scores = codec::write_json(*request.scores);
  } catch (const std::exception&) {
    return fail(invalid_field("scores", "跟读评分无法序列化"));
  }
  if (scores.size() > kMaxAttemptTextBytes) {
    return fail(invalid_field("scores", "跟读评分超过允许长度"));
  }
  return std::optional(std::move(scores));
}

// The canonical item an id names (one alias step), which must exist.
Result<std::string> resolve_learning_item(db::Connection& connection, std::string_view item_id) {
  std::string canonical(item_id);
  {
    auto alias = connection.prepared(
        "SELECT canonical_item_id FROM learning_item_aliases WHERE alias_item_id = ?1");
    alias.bind(1, item_id);
    auto row = alias.step();
    if (!row || (*row && alias.column_type(0) != SQLITE_TEXT)) {
      return fail(CoreError::database_operation("解析跟读学习项别名失败"));
    }
    if (*row) canonical = alias.column_text(0);
  }
  auto exists = connection.prepared("SELECT EXISTS(SELECT 1 FROM learning_items WHERE id = ?1)");
  exists.bind(1, canonical);
  auto row = exists.step();
  if (!row || !*row) return fail(CoreError::database_operation("检查跟读学习项失败"));
  if (exists.column_int64(0) == 0) return fail(entity_not_found("LEARNING_ITEM", item_id));
  return canonical;
}

Status check_attempt_anchor(db::Connection& connection,
                            const SavePronunciationAttemptRequest& request) {
  if (auto source = require_source(connection, request.sourceId); !source) return source;
  if (request.subtitleTrackId) {
    auto stmt = connection.prepared(R"sql(
SELECT EXISTS (SELECT 1 FROM subtitle_cues c JOIN subtitle_tracks t ON t.id = c.track_id
  WHERE c.track_id = ?1 AND c.ordinal = ?2 AND t.source_id = ?3 AND t.is_active = 1))sql");
    stmt.bind(1, *request.subtitleTrackId).bind(2, *request.cueOrdinal).bind(3, request.sourceId);
    auto row = stmt.step();
    if (!row || !*row) return fail(CoreError::database_operation("检查跟读字幕位置失败"));
    if (stmt.column_int64(0) == 0) {
      return fail(entity_not_found(
          "SUBTITLE_CUE", *request.subtitleTrackId + ":" + std::to_string(*request.cueOrdinal)));
    }
  }
  if (request.learningItemId) {
    if (auto item = resolve_learning_item(connection, *request.learningItemId); !item) {
      return fail(std::move(item.error()));
    }
  }
  return {};
}

// The recording as taken into the store.
struct StoredRecording {
  std::string content_hash;
  uint64_t size = 0;
  std::string storage_key;
  std::string origin_path;
  std::string display_path;
};

Result<StoredRecording> store_recording(const std::optional<fs::path>& managed_root,
                                        const managed::CapacityCheck& capacity_check,
                                        const std::string& recording_path) {
  auto file = managed::resolve_regular_file(recording_path);
  if (!file) return fail(std::move(file.error()));
  // With a managed store the recording is hashed while it is copied in; without one only hashed.
  auto digest =
      managed_root ? managed::store_new_blob(*file, *managed_root, capacity_check, "RECORDING_SAVE")
                   : managed::hash_file(*file);
  if (!digest) return fail(std::move(digest.error()));
  auto key = managed::storage_key_for_digest(digest->sha256);
  if (!key) return fail(std::move(key.error()));
  auto display = managed::storage_key_display_path(managed_root, *key);
  if (!display) return fail(std::move(display.error()));
  return StoredRecording{std::move(digest->sha256), digest->size, std::move(*key), path_text(*file),
                         std::move(*display)};
}

Result<uint64_t> next_recording_revision(db::Connection& connection,
                                         const SavePronunciationAttemptRequest& request) {
  if (!request.subtitleTrackId) return 1;
  auto stmt = connection.prepared(R"sql(
SELECT COALESCE(MAX(recording_revision), 0) FROM pronunciation_attempts
WHERE source_id = ?1 AND subtitle_track_id IS ?2 AND cue_ordinal IS ?3)sql");
  stmt.bind(1, request.sourceId).bind(2, request.subtitleTrackId).bind(3, request.cueOrdinal);
  auto row = stmt.step();
  if (!row || !*row || stmt.column_type(0) != SQLITE_INTEGER) {
    return fail(CoreError::database_operation("读取逐句录音版本失败"));
  }
  const int64_t latest = stmt.column_int64(0);
  if (latest == kSignedMax) return fail(CoreError::database_operation("录音版本已超过支持范围"));
  return static_cast<uint64_t>(std::max<int64_t>(latest, 0) + 1);
}

Result<PronunciationAttemptView> insert_attempt(db::Connection& connection,
                                                const SavePronunciationAttemptRequest& request,
                                                const std::optional<std::string>& scores_json,
                                                const StoredRecording& recording) {
  auto revision = next_recording_revision(connection, request);
  if (!revision) return fail(std::move(revision.error()));
  std::optional<std::string> item;
  if (request.learningItemId) {
    auto canonical = resolve_learning_item(connection, *request.learningItemId);
    if (!canonical) return fail(std::move(canonical.error()));
    item = std::move(*canonical);
  }
  const std::string id = ids::new_uuid_v7();
  auto size = checked_i64(recording.size, "recording size");
  if (!size) return fail(std::move(size.error()));
  auto duration = checked_i64(request.durationMs, "recording duration");
  if (!duration) return fail(std::move(duration.error()));
  {
    auto insert = connection.prepared(R"sql(
INSERT INTO pronunciation_attempts (id, source_id, learning_item_id, subtitle_track_id,
  cue_ordinal, recording_path, recording_storage_key, recording_content_hash,
  recording_size_bytes, duration_ms, transcript, scores_json, created_at_ms, recording_revision)
VALUES (?1, ?2, ?3, ?4, ?5, 'attempt-ref/' || ?1, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13))sql");
    insert.bind(1, id)
        .bind(2, request.sourceId)
        .bind(3, item)
        .bind(4, request.subtitleTrackId)
        .bind(5, request.cueOrdinal)
        .bind(6, recording.storage_key)
        .bind(7, recording.content_hash)
        .bind(8, *size)
        .bind(9, *duration)
        .bind(10, request.transcript)
        .bind(11, scores_json)
        .bind(12, request.createdAtMs)
        .bind(13, *revision);
    if (!insert.execute()) return fail(CoreError::database_operation("写入跟读录音元数据失败"));
  }
  if (auto located =
          assets::record_local_location(connection, recording.content_hash, recording.storage_key,
                                        recording.size, request.createdAtMs);
      !located) {
    return fail(std::move(located.error()));
  }
  {
    auto origin = connection.prepared(R"sql(
INSERT INTO recording_local_origins (attempt_id, origin_path, origin_kind, last_seen_at_ms)
VALUES (?1, ?2, 'USER_SELECTED', ?3)
ON CONFLICT (attempt_id, origin_path) DO UPDATE SET origin_kind = 'USER_SELECTED',
  last_seen_at_ms = max(recording_local_origins.last_seen_at_ms, excluded.last_seen_at_ms))sql");
    origin.bind(1, id).bind(2, recording.origin_path).bind(3, request.createdAtMs);
    if (!origin.execute()) return fail(CoreError::database_operation("记录跟读录音本地来源失败"));
  }
  {
    auto asset = connection.prepared(R"sql(
INSERT INTO asset_sync_records (asset_id, revision, kind, display_name, media_type, created_at_ms,
  content_hash, file_size_bytes, source_id, subtitle_track_id, pronunciation_attempt_id,
  dictionary_id, manifest_protocol_version, manifest_opaque_object_id, manifest_published_at_ms)
SELECT 'recording:' || id, recording_revision, 'SELECTED_RECORDING', 'echo.wav', 'audio/wav',
  created_at_ms, recording_content_hash, recording_size_bytes, source_id, NULL, id, NULL, NULL,
  NULL, NULL
FROM pronunciation_attempts WHERE id = ?1)sql");
    asset.bind(1, id);
    auto inserted = asset.execute();
    if (!inserted || *inserted != 1)
      return fail(CoreError::database_operation("登记跟读录音云资产失败"));
  }
  PronunciationAttemptView view;
  view.id = id;
  view.sourceId = request.sourceId;
  view.learningItemId = std::move(item);
  view.subtitleTrackId = request.subtitleTrackId;
  view.cueOrdinal = request.cueOrdinal;
  view.recordingPath = recording.display_path;
  view.recordingContentHash = recording.content_hash;
  view.recordingSizeBytes = recording.size;
  view.recordingRevision = *revision;
  view.durationMs = request.durationMs;
  view.transcript = request.transcript;
  view.scores = request.scores;
  view.createdAtMs = request.createdAtMs;
  view.localAvailability = LocalAssetAvailability::Available;
  return view;
}

Status enqueue_attempt_saved(db::Connection& connection,
                             const SavePronunciationAttemptRequest& request,
                             const PronunciationAttemptView& view) {
  auto payload =
      event_payload_text(codec::pronunciation_saved_value(request.clientRequestId, view));
  if (!payload) return fail(std::move(payload.error()));
  auto response = stored_answer_text(view);
  if (!response) return fail(std::move(response.error()));
  auto event = insert_outbox_event(
      connection,
      {"PRONUNCIATION_ATTEMPT", view.id, "PRONUNCIATION_ATTEMPT_SAVED", kSaveAttemptOperation,
       request.clientRequestId, *payload, *response, request.createdAtMs});
  if (!event) return fail(std::move(event.error()));
  return {};
}

std::optional<PronunciationAttemptView> map_attempt_row(const db::Statement& stmt,
                                                        std::string_view source_id) {
  const auto text = [&](int column) { return stmt.column_type(column) == SQLITE_TEXT; };
  const auto integer = [&](int column) { return stmt.column_type(column) == SQLITE_INTEGER; };
  const auto optional_text = [&](int column) { return stmt.is_null(column) || text(column); };
  if (!text(0) || !optional_text(1) || !optional_text(2) || !text(4) || !text(5) || !integer(6) ||
      !integer(7) || !optional_text(8) || !optional_text(9) || !integer(10) || !integer(11) ||
      !text(12) || (!stmt.is_null(3) && !integer(3))) {
    return std::nullopt;
  }
  const auto ordinal = stmt.column_optional_int64(3);
  const int64_t size = stmt.column_int64(6);
  const int64_t duration = stmt.column_int64(7);
  const int64_t revision = stmt.column_int64(11);
  const auto availability = parse_enum<LocalAssetAvailability>(stmt.column_text(12));
  if ((ordinal && (*ordinal < 0 || *ordinal > std::numeric_limits<uint32_t>::max())) || size < 0 ||
      duration < 0 || revision < 0 || !availability) {
    return std::nullopt;
  }
  PronunciationAttemptView view;
  view.id = stmt.column_text(0);
  view.sourceId = std::string(source_id);
  view.learningItemId = stmt.column_optional_text(1);
  view.subtitleTrackId = stmt.column_optional_text(2);
  if (ordinal) view.cueOrdinal = static_cast<uint32_t>(*ordinal);
  view.recordingPath = stmt.column_text(4);
  view.recordingContentHash = stmt.column_text(5);
  view.recordingSizeBytes = static_cast<uint64_t>(size);
  view.durationMs = static_cast<uint64_t>(duration);
  view.transcript = stmt.column_optional_text(8);
  if (!stmt.is_null(9)) {
    auto scores = codec::parse_json(stmt.column_text(9));
    if (!scores) return std::nullopt;
    view.scores = std::move(*scores);
  }
  view.createdAtMs = stmt.column_int64(10);
  view.recordingRevision = static_cast<uint64_t>(revision);
  view.localAvailability = *availability;
  return view;
}

}  // namespace

Result<std::optional<PronunciationAttemptView>> find_attempt_replay(
    db::Connection& connection, std::string_view client_request_id) {
  auto stored = find_outbox_replay(connection, client_request_id, kSaveAttemptOperation);
  if (!stored) return fail(std::move(stored.error()));
  if (!*stored) return std::optional<PronunciationAttemptView>();
  auto view = codec::from_json_text<PronunciationAttemptView>(**stored);
  if (!view) return fail(stored_response_error());
  return std::optional(std::move(*view));
}

Result<PronunciationAttemptView> save_pronunciation_attempt(
    db::Connection& connection, const std::optional<fs::path>& managed_root,
    const managed::CapacityCheck& capacity_check, const SavePronunciationAttemptRequest& request) {
  auto scores_json = validate(request);
  if (!scores_json) return fail(std::move(scores_json.error()));
  auto replay = find_attempt_replay(connection, request.clientRequestId);
  if (!replay) return fail(std::move(replay.error()));
  if (*replay) return std::move(**replay);
  if (auto anchored = check_attempt_anchor(connection, request); !anchored) {
    return fail(std::move(anchored.error()));
  }
  auto recording = store_recording(managed_root, capacity_check, request.recordingPath);
  if (!recording) return fail(std::move(recording.error()));

  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(CoreError::database_operation("无法开始跟读记录事务"));
  // The file work ran outside the transaction: look again at what another writer may have done.
  replay = find_attempt_replay(connection, request.clientRequestId);
  if (!replay) return fail(std::move(replay.error()));
  if (*replay) return std::move(**replay);
  if (auto anchored = check_attempt_anchor(connection, request); !anchored) {
    return fail(std::move(anchored.error()));
  }
  auto view = insert_attempt(connection, request, *scores_json, *recording);
  if (!view) return fail(std::move(view.error()));
  if (auto queued = enqueue_attempt_saved(connection, request, *view); !queued) {
    return fail(std::move(queued.error()));
  }
  if (!transaction->commit()) return fail(CoreError::database_operation("提交跟读记录事务失败"));
  return view;
}

Result<std::vector<PronunciationAttemptView>> list_pronunciation_attempts(
    db::Connection& connection, const std::optional<fs::path>& managed_root,
    std::string_view source_id, const std::optional<std::string>& subtitle_track_id) {
  if (auto id = require_uuid(source_id, "sourceId"); !id) return fail(std::move(id.error()));
  if (auto exists = require_source(connection, source_id); !exists) {
    return fail(std::move(exists.error()));
  }
  if (subtitle_track_id) {
    if (auto id = require_uuid(*subtitle_track_id, "subtitleTrackId"); !id) {
      return fail(std::move(id.error()));
    }
    auto stmt = connection.prepared(
        "SELECT EXISTS(SELECT 1 FROM subtitle_tracks WHERE id = ?1 AND source_id = ?2"
        " AND is_active = 1)");
    stmt.bind(1, *subtitle_track_id).bind(2, source_id);
    auto row = stmt.step();
    if (!row || !*row) return fail(CoreError::database_operation("检查资料字幕轨失败"));
    if (stmt.column_int64(0) == 0) {
      return fail(entity_not_found("SUBTITLE_TRACK", *subtitle_track_id));
    }
  }
  // The latest attempt of each sentence: no attempt of the same sentence has a higher revision,
  // or the same revision and a later time, or the same time and a greater id. Attempts without a
  // sentence are never superseded.
  auto stmt = connection.prepared(R"sql(
SELECT p.id, p.learning_item_id, p.subtitle_track_id, p.cue_ordinal, p.recording_storage_key,
  p.recording_content_hash, p.recording_size_bytes, p.duration_ms, p.transcript, p.scores_json,
  p.created_at_ms, p.recording_revision, COALESCE(l.availability, 'UNAVAILABLE')
FROM pronunciation_attempts p
LEFT JOIN asset_local_locations l ON l.content_hash = p.recording_content_hash
WHERE p.source_id = ?1 AND (?2 IS NULL OR p.subtitle_track_id = ?2)
  AND NOT EXISTS (
    SELECT 1 FROM pronunciation_attempts n
    WHERE n.source_id = p.source_id
      AND COALESCE(n.subtitle_track_id, '') = COALESCE(p.subtitle_track_id, '')
      AND n.cue_ordinal = p.cue_ordinal
      AND (n.recording_revision > p.recording_revision
        OR (n.recording_revision = p.recording_revision AND n.created_at_ms > p.created_at_ms)
        OR (n.recording_revision = p.recording_revision AND n.created_at_ms = p.created_at_ms
            AND n.id > p.id)))
ORDER BY p.cue_ordinal ASC, p.created_at_ms DESC, p.id DESC)sql");
  if (!stmt.prepared()) return fail(CoreError::database_operation("准备逐句跟读记录查询失败"));
  stmt.bind(1, source_id).bind(2, subtitle_track_id);
  std::vector<PronunciationAttemptView> attempts;
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(CoreError::database_operation("读取逐句跟读记录失败"));
    if (!*row) break;
    auto view = map_attempt_row(stmt, source_id);
    if (!view) return fail(CoreError::database_operation("读取逐句跟读记录失败"));
    attempts.push_back(std::move(*view));
  }
  for (auto& attempt : attempts) {
    auto display = managed::storage_key_display_path(managed_root, attempt.recordingPath);
    if (!display) return fail(std::move(display.error()));
    attempt.recordingPath = std::move(*display);
    if (attempt.localAvailability == LocalAssetAvailability::Available) {
      attempt.localAvailability =
          observe_stored_file(attempt.recordingPath, attempt.recordingSizeBytes);
    }
  }
  return attempts;
}

}  // namespace korvale::library::repository
