// Received pronunciation (echo) attempts: checked, held back by the user's recording policy,
// waiting for the source, subtitle cue and learning item they refer to, then stored once with the
// recording registered as content to restore and its selected-recording asset binding (and
// published manifest, when the attempt carries one). A stored attempt is never changed: another
// attempt under the same id is a collision.
#include "sync/domain/pronunciation_applier.hpp"

#include "codec/json_text.hpp"
#include "codec/record_json.hpp"
#include "library/asset_bindings.hpp"
#include "library/recording_policy.hpp"
#include "sync/domain/appliers.hpp"
#include "sync/domain/dispatch.hpp"
#include "sync/domain/identity.hpp"
#include "sync/domain/reason_codes.hpp"
#include "sync/domain/resource_import.hpp"
#include "sync/domain/statement_steps.hpp"
#include "sync/domain/value_rules.hpp"

namespace korvale::sync::domain {

namespace {

constexpr uint64_t kTextLimit = 65'536;

uint64_t attempt_revision(const library::PronunciationAttemptWire& attempt) {
  return attempt.recordingRevision.value_or(1);
}

std::optional<std::string> scores_text(const library::PronunciationAttemptWire& attempt) {
  if (!attempt.scores) return std::nullopt;
  return korvale::codec::write_json(*attempt.scores);
}

bool passes_content_rules(const PreparedSyncEvent& event,
                          const library::PronunciationSavedV2Wire& saved,
                          const std::optional<std::string>& scores) {
  const auto& attempt = saved.attempt;
  if (event.aggregate_type != "PRONUNCIATION_ATTEMPT") return false;
  if (saved.schemaVersion == 2 && attempt.recordingRevision) return false;
  if (saved.schemaVersion == 3 &&
      (!attempt.recordingRevision || *attempt.recordingRevision == 0 ||
       !fits_i64(*attempt.recordingRevision))) {
    return false;
  }
  if (attempt.id != event.aggregate_id) return false;
  if (!is_uuid_v7_text(saved.logicalOperationId) ||
      event.logical_operation_id != saved.logicalOperationId) {
    return false;
  }
  if (!is_uuid_v7_text(attempt.id) || !is_uuid_v7_text(attempt.sourceId)) return false;
  if (attempt.learningItemId && !is_uuid_text(*attempt.learningItemId)) return false;
  if (attempt.subtitleTrackId && !is_uuid_v7_text(*attempt.subtitleTrackId)) return false;
  if (attempt.subtitleTrackId.has_value() != attempt.cueOrdinal.has_value()) return false;
  if (attempt.cueOrdinal && *attempt.cueOrdinal == 0) return false;
  if (!is_lower_hex_digest(attempt.recordingContentHash)) return false;
  if (attempt.recordingSizeBytes > library::kMaxAssetFileSize) return false;
  if (attempt.durationMs == 0 || !fits_i64(attempt.durationMs)) return false;
  if (attempt.blobRef.contentHash.size() != 64 ||
      attempt.blobRef.contentHash != attempt.recordingContentHash ||
      attempt.blobRef.fileSizeBytes != attempt.recordingSizeBytes) {
    return false;
  }
  if (!time_in_range(attempt.createdAtMs) || attempt.createdAtMs != event.event_time_ms) {
    return false;
  }
  if (attempt.transcript && (attempt.transcript->size() > kTextLimit ||
                             attempt.transcript->find('\0') != std::string::npos)) {
    return false;
  }
  if (scores && scores->size() > kTextLimit) return false;
  return is_valid_manifest_ref(attempt.assetManifestRef);
}

Result<bool> row_exists(db::Connection& connection, std::string_view sql, std::string_view id,
                        std::string_view message) {
  auto statement = connection.prepared(sql);
  statement.bind(1, id);
  return row_step(statement, message);
}

Status insert_attempt(db::Connection& connection, const library::PronunciationAttemptWire& attempt,
                      const std::optional<std::string>& learning_item_id,
                      const std::optional<std::string>& scores) {
  auto statement = connection.prepared(
      "INSERT INTO pronunciation_attempts (id, source_id, learning_item_id, subtitle_track_id,"
      " cue_ordinal, recording_path, recording_storage_key, recording_content_hash,"
      " recording_size_bytes, duration_ms, transcript, scores_json, created_at_ms,"
      " recording_revision)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
  statement.bind(1, attempt.id)
      .bind(2, attempt.sourceId)
      .bind(3, learning_item_id)
      .bind(4, attempt.subtitleTrackId)
      .bind(5, attempt.cueOrdinal)
      .bind(6, "attempt-ref/" + attempt.id)
      .bind(7, blob_storage_key(attempt.recordingContentHash))
      .bind(8, attempt.recordingContentHash)
      .bind(9, attempt.recordingSizeBytes)
      .bind(10, attempt.durationMs)
      .bind(11, attempt.transcript)
      .bind(12, scores)
      .bind(13, attempt.createdAtMs)
      .bind(14, attempt_revision(attempt));
  if (auto done = execute_step(statement, "写入同步跟读记录失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

// The binding of this revision is recorded, or already recorded the same; else a conflict.
Result<std::optional<ApplyOutcome>> record_binding(db::Connection& connection,
                                                   const library::ManagedAssetBinding& binding,
                                                   std::string_view conflict_reason,
                                                   std::string_view exists_message) {
  using Verdict = std::optional<ApplyOutcome>;
  if (!fits_i64(binding.revision)) return fail(domain_db_error("同步协议整数超过本地数据库范围"));
  auto statement = connection.prepared(
      "SELECT 1 FROM asset_sync_records WHERE asset_id = ?1 AND revision = ?2");
  statement.bind(1, binding.assetId).bind(2, static_cast<int64_t>(binding.revision));
  auto exists = row_step(statement, exists_message);
  if (!exists) return fail(std::move(exists.error()));
  if (!*exists) {
    if (auto inserted = insert_asset_sync_record(connection, binding); !inserted) {
      return fail(std::move(inserted.error()));
    }
    return Verdict();
  }
  auto stored = library::assets::load_asset_binding(connection, binding.assetId, binding.revision);
  if (!stored) {
    if (stored.error().kind == ErrorKind::InvalidArgument) {
      return Verdict(quarantined(conflict_reason));
    }
    return fail(std::move(stored.error()));
  }
  if (!(*stored == binding)) return Verdict(quarantined(conflict_reason));
  return Verdict();
}

}  // namespace

Result<std::optional<PronunciationAttemptRow>> load_pronunciation_attempt_row(
    db::Connection& connection, std::string_view attempt_id) {
  auto statement = connection.prepared(
      "SELECT source_id, learning_item_id, subtitle_track_id, cue_ordinal, recording_content_hash,"
      " recording_size_bytes, duration_ms, transcript, scores_json, created_at_ms,"
      " recording_revision FROM pronunciation_attempts WHERE id = ?1");
  statement.bind(1, attempt_id);
  auto row = row_step(statement, "读取同步跟读记录失败");
  if (!row) return fail(std::move(row.error()));
  if (!*row) return std::optional<PronunciationAttemptRow>();
  PronunciationAttemptRow stored;
  stored.source_id = statement.column_text(0);
  stored.learning_item_id = statement.column_optional_text(1);
  stored.subtitle_track_id = statement.column_optional_text(2);
  stored.cue_ordinal = statement.column_optional_int64(3);
  stored.recording_content_hash = statement.column_text(4);
  stored.recording_size_bytes = statement.column_int64(5);
  stored.duration_ms = statement.column_int64(6);
  stored.transcript = statement.column_optional_text(7);
  stored.scores_json = statement.column_optional_text(8);
  stored.created_at_ms = statement.column_int64(9);
  stored.recording_revision = statement.column_int64(10);
  return std::optional<PronunciationAttemptRow>(std::move(stored));
}

bool pronunciation_attempt_differs(const PronunciationAttemptRow& row,
                                   const library::PronunciationAttemptWire& attempt,
                                   const std::optional<std::string>& learning_item_id,
                                   const std::optional<std::string>& scores) {
  const auto as_stored = [](uint64_t value) { return static_cast<int64_t>(value); };
  return row.source_id != attempt.sourceId || row.learning_item_id != learning_item_id ||
         row.subtitle_track_id != attempt.subtitleTrackId ||
         row.cue_ordinal != (attempt.cueOrdinal ? std::optional<int64_t>(*attempt.cueOrdinal)
                                                : std::nullopt) ||
         row.recording_content_hash != attempt.recordingContentHash ||
         row.recording_size_bytes != as_stored(attempt.recordingSizeBytes) ||
         row.duration_ms != as_stored(attempt.durationMs) || row.transcript != attempt.transcript ||
         row.scores_json != scores || row.created_at_ms != attempt.createdAtMs ||
         row.recording_revision != as_stored(attempt_revision(attempt));
}

library::ManagedAssetBinding recording_binding_for_attempt(
    const library::PronunciationAttemptWire& attempt) {
  library::ManagedAssetBinding binding;
  binding.assetId = "recording:" + attempt.id;
  binding.revision = attempt_revision(attempt);
  binding.kind = library::ManagedAssetKind::SelectedRecording;
  binding.displayName = "echo.wav";
  binding.mediaType = "audio/wav";
  binding.createdAtMs = attempt.createdAtMs;
  binding.contentHash = attempt.recordingContentHash;
  binding.fileSizeBytes = attempt.recordingSizeBytes;
  binding.association.sourceId = attempt.sourceId;
  binding.association.pronunciationAttemptId = attempt.id;
  return binding;
}

Status insert_asset_sync_record(db::Connection& connection,
                                const library::ManagedAssetBinding& binding) {
  if (auto valid = library::check_binding(binding); !valid) return valid;
  if (!fits_i64(binding.revision) || !fits_i64(binding.fileSizeBytes)) {
    return fail(domain_db_error("同步协议整数超过本地数据库范围"));
  }
  auto statement = connection.prepared(
      "INSERT INTO asset_sync_records (asset_id, revision, kind, display_name, media_type,"
      " created_at_ms, content_hash, file_size_bytes, source_id, subtitle_track_id,"
      " pronunciation_attempt_id, dictionary_id, manifest_protocol_version,"
      " manifest_opaque_object_id, manifest_published_at_ms)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, NULL, NULL, NULL)");
  statement.bind(1, binding.assetId)
      .bind(2, binding.revision)
      .bind(3, to_text(binding.kind))
      .bind(4, binding.displayName)
      .bind(5, binding.mediaType)
      .bind(6, binding.createdAtMs)
      .bind(7, binding.contentHash)
      .bind(8, binding.fileSizeBytes)
      .bind(9, binding.association.sourceId)
      .bind(10, binding.association.subtitleTrackId)
      .bind(11, binding.association.pronunciationAttemptId)
      .bind(12, binding.association.dictionaryId);
  if (auto done = execute_step(statement, "写入同步资产绑定失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

Result<ApplyOutcome> apply_pronunciation_saved(db::Connection& connection,
                                               const PreparedSyncEvent& event,
                                               const nlohmann::json& payload) {
  auto decoded = korvale::codec::from_json_value<library::PronunciationSavedV2Wire>(payload);
  if (!decoded) return quarantined(reason::kMalformedPronunciationV2);
  if (decoded->schemaVersion != 2 && decoded->schemaVersion != 3) {
    return quarantined(reason::kSchemaVersionMismatch);
  }
  auto& attempt = decoded->attempt;
  if (!passes_content_rules(event, *decoded, scores_text(attempt))) {
    return quarantined(reason::kInvalidPronunciationV2);
  }

  auto removed =
      library::recording_policy::read_policy_flag(connection, attempt.sourceId, attempt.createdAtMs);
  if (!removed) return fail(std::move(removed.error()));
  if (*removed) return applied(reason::kUserRemovedRecording);
  auto resolution =
      library::recording_policy::read_policy_record(connection, "recording:" + attempt.id);
  if (!resolution) return fail(std::move(resolution.error()));
  if (*resolution) {
    const auto& resolved = (*resolution)->binding;
    if (attempt_revision(attempt) < resolved.revision &&
        library::recording_policy::binding_matches(recording_binding_for_attempt(attempt),
                                                   resolved)) {
      attempt.recordingRevision = resolved.revision;
      attempt.assetManifestRef = library::AssetManifestRefWire{(*resolution)->manifest};
    }
  }

  auto source = row_exists(connection, "SELECT 1 FROM sources WHERE id = ?1", attempt.sourceId,
                           "检查跟读来源失败");
  if (!source) return fail(std::move(source.error()));
  if (!*source) return pending(reason::kPronunciationSourceMissing);

  std::optional<std::string> learning_item_id;
  if (attempt.learningItemId) {
    auto canonical =
        resolve_alias_chain(connection, *attempt.learningItemId, AliasTable::LearningItems);
    if (!canonical) return fail(std::move(canonical.error()));
    auto item = row_exists(connection, "SELECT 1 FROM learning_items WHERE id = ?1", *canonical,
                           "检查跟读学习项失败");
    if (!item) return fail(std::move(item.error()));
    if (!*item) return pending(reason::kLearningItemMissing);
    auto dirty = is_aggregate_dirty(connection, "LEARNING_ITEM", *canonical);
    if (!dirty) return fail(std::move(dirty.error()));
    if (*dirty) return quarantined(reason::kAggregateDirty);
    learning_item_id = std::move(*canonical);
  }

  if (attempt.subtitleTrackId) {
    std::optional<std::string> track_source;
    {
      auto statement = connection.prepared("SELECT source_id FROM subtitle_tracks WHERE id = ?1");
      statement.bind(1, *attempt.subtitleTrackId);
      auto found = text_step(statement, "检查跟读字幕轨失败");
      if (!found) return fail(std::move(found.error()));
      track_source = std::move(*found);
    }
    if (!track_source) return pending(reason::kPronunciationTrackMissing);
    if (*track_source != attempt.sourceId) return quarantined(reason::kPronunciationAnchorConflict);
    auto statement = connection.prepared(
        "SELECT 1 FROM subtitle_cues WHERE track_id = ?1 AND ordinal = ?2");
    statement.bind(1, *attempt.subtitleTrackId).bind(2, *attempt.cueOrdinal);
    auto cue = row_step(statement, "检查跟读字幕锚点失败");
    if (!cue) return fail(std::move(cue.error()));
    if (!*cue) return pending(reason::kPronunciationCueMissing);
  }

  const auto scores = scores_text(attempt);
  auto stored = load_pronunciation_attempt_row(connection, attempt.id);
  if (!stored) return fail(std::move(stored.error()));
  if (*stored && pronunciation_attempt_differs(**stored, attempt, learning_item_id, scores)) {
    return quarantined(reason::kPronunciationAttemptIdCollision);
  }
  auto located = ensure_remote_asset_location(connection, attempt.recordingContentHash,
                                              attempt.recordingSizeBytes);
  if (!located) return fail(std::move(located.error()));
  if (!*located) return quarantined(reason::kAssetContentHashCollision);
  if (!*stored) {
    if (auto inserted = insert_attempt(connection, attempt, learning_item_id, scores); !inserted) {
      return fail(std::move(inserted.error()));
    }
  }

  const auto binding = recording_binding_for_attempt(attempt);
  auto recorded = record_binding(connection, binding, reason::kPronunciationAssetBindingConflict,
                                 "检查跟读资产绑定失败");
  if (!recorded) return fail(std::move(recorded.error()));
  if (*recorded) return **recorded;
  if (attempt.assetManifestRef) {
    const library::AssetManifestRef& manifest = *attempt.assetManifestRef;
    if (!library::check_manifest_ref(manifest)) {
      return quarantined(reason::kInvalidPronunciationAssetManifest);
    }
    if (auto published = library::assets::record_manifest_publication(connection, binding, manifest,
                                                                      attempt.createdAtMs);
        !published) {
      if (published.error().kind == ErrorKind::InvalidArgument) {
        return quarantined(reason::kPronunciationAssetManifestConflict);
      }
      return fail(std::move(published.error()));
    }
  }
  return *stored ? applied(reason::kPronunciationAlreadyApplied) : applied();
}

}  // namespace korvale::sync::domain
