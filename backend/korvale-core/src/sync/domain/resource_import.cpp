#include "sync/domain/resource_import.hpp"

#include <set>
#include <unordered_set>

#include "codec/json_reader.hpp"
#include "codec/library_payload_json.hpp"
#include "codec/record_json.hpp"
#include "library/managed_asset_binding.hpp"
#include "sync/domain/appliers.hpp"
#include "sync/domain/dispatch.hpp"
#include "sync/domain/reason_codes.hpp"
#include "sync/domain/statement_steps.hpp"
#include "sync/domain/value_rules.hpp"

namespace korvale::sync::domain {

namespace {

constexpr size_t kMaxSources = 1'000;
constexpr size_t kMaxTracks = 128;
// The first import of a source this device holds without any record of how it got it.
constexpr std::string_view kUnknownLocalImport = "00000000-0000-7000-8000-000000000000";

bool is_clean_text(std::string_view text, size_t limit) {
  return !text.empty() && text.size() <= limit && text.find('\0') == std::string_view::npos &&
         text::trim(text) == text;
}

bool blob_ref_repeats(const library::AssetBlobRefWire& blob, std::string_view hash,
                      uint64_t size) {
  return blob.contentHash.size() == 64 && blob.contentHash == hash && blob.fileSizeBytes == size;
}

std::string_view language_slot(const std::optional<std::string>& tag) {
  return tag ? std::string_view(*tag) : std::string_view();
}

// Phase 1: the whole payload, before anything is read or written.
std::optional<ApplyOutcome> check_import(const PreparedSyncEvent& event,
                                         const library::ResourceImportV2Wire& import) {
  if (event.aggregate_type != "SOURCE_IMPORT_BATCH" || !is_uuid_v7_text(event.aggregate_id) ||
      !is_uuid_v7_text(import.logicalOperationId) ||
      event.logical_operation_id != import.logicalOperationId ||
      !time_in_range(import.importedAtMs) || import.importedAtMs != event.event_time_ms ||
      import.sources.size() > kMaxSources) {
    return quarantined(reason::kInvalidResourceImportV2);
  }
  std::unordered_set<std::string_view> source_ids;
  std::unordered_set<std::string_view> track_ids;
  for (const auto& source : import.sources) {
    const bool valid_source =
        source_ids.insert(source.sourceId).second && is_uuid_v7_text(source.sourceId) &&
        (source.mediaKind == "AUDIO" || source.mediaKind == "VIDEO") &&
        is_clean_text(source.title, 4'096) && is_lower_hex_digest(source.contentHash) &&
        source.fileSizeBytes <= library::kMaxAssetFileSize &&
        blob_ref_repeats(source.blobRef, source.contentHash, source.fileSizeBytes) &&
        source.semanticKey == resource_semantic_key("source", {source.sourceId}) &&
        is_valid_manifest_ref(source.assetManifestRef) && source.subtitles.size() <= kMaxTracks;
    if (!valid_source) return quarantined(reason::kInvalidResourceSourceV2);
    std::set<std::pair<std::string_view, std::string_view>> slots;
    for (const auto& track : source.subtitles) {
      const bool valid_track =
          track_ids.insert(track.trackId).second &&
          slots.emplace(track.format, language_slot(track.languageTag)).second &&
          is_uuid_v7_text(track.trackId) &&
          (track.format == "WEB_VTT" || track.format == "SRT" || track.format == "LRC") &&
          (!track.languageTag || is_clean_text(*track.languageTag, 128)) &&
          is_lower_hex_digest(track.contentHash) &&
          track.fileSizeBytes <= library::kMaxAssetFileSize &&
          blob_ref_repeats(track.blobRef, track.contentHash, track.fileSizeBytes) &&
          is_lower_hex_digest(track.cueManifestHash) &&
          track.semanticKey ==
              resource_semantic_key("subtitle", {source.sourceId, track.format,
                                                 language_slot(track.languageTag),
                                                 track.contentHash}) &&
          is_valid_manifest_ref(track.assetManifestRef);
      if (!valid_track) return quarantined(reason::kInvalidResourceSubtitleV2);
    }
  }
  return std::nullopt;
}

// Phase 2: every source and track the import touches must be clean.
Result<std::optional<ApplyOutcome>> check_dirty(db::Connection& connection,
                                                const library::ResourceImportV2Wire& import) {
  using Verdict = std::optional<ApplyOutcome>;
  for (const auto& source : import.sources) {
    auto dirty = is_aggregate_dirty(connection, "SOURCE", source.sourceId);
    if (!dirty) return fail(std::move(dirty.error()));
    if (*dirty) return Verdict(quarantined(reason::kAggregateDirty));
    for (const auto& track : source.subtitles) {
      auto track_dirty = is_aggregate_dirty(connection, "SUBTITLE_TRACK", track.trackId);
      if (!track_dirty) return fail(std::move(track_dirty.error()));
      if (*track_dirty) return Verdict(quarantined(reason::kAggregateDirty));
    }
  }
  return Verdict();
}

// The id of this device's newest outbox import that listed the source.
Result<std::string> local_import_event(db::Connection& connection, std::string_view source_id) {
  auto statement = connection.prepared(
      "SELECT id, payload_json FROM sync_outbox"
      " WHERE event_type = 'LEARNING_RESOURCE_DIRECTORY_IMPORTED'"
      " ORDER BY created_at_ms DESC, id DESC");
  if (!statement.prepared()) return fail(domain_db_error("准备历史学习资源事件查询失败"));
  bool first = true;
  while (true) {
    auto row = statement.step();
    if (!row) {
      return fail(domain_db_error(first ? "查询历史学习资源事件失败" : "读取历史学习资源事件失败"));
    }
    first = false;
    if (!*row) return std::string(kUnknownLocalImport);
    auto payload = korvale::codec::parse_json(statement.column_text(1));
    if (!payload || !payload->is_object()) continue;
    const auto sources = payload->find("sources");
    if (sources == payload->end() || !sources->is_array()) continue;
    for (const auto& element : *sources) {
      if (!element.is_object()) continue;
      const auto id = element.find("sourceId");
      if (id != element.end() && id->is_string() && id->get_ref<const std::string&>() == source_id)
        return std::string(statement.column_text(0));
    }
  }
}

// A source this device holds without a winner gets one from its own history.
Status seed_projection(db::Connection& connection, std::string_view source_id) {
  std::optional<int64_t> updated_at;
  {
    auto statement = connection.prepared("SELECT updated_at_ms FROM sources WHERE id = ?1");
    statement.bind(1, source_id);
    auto value = integer_step(statement, "读取历史学习资源更新时间失败");
    if (!value) return fail(std::move(value.error()));
    updated_at = *value;
  }
  if (!updated_at) return {};
  {
    auto statement = connection.prepared(
        "SELECT EXISTS (SELECT 1 FROM source_import_sync_projection WHERE source_id = ?1)");
    statement.bind(1, source_id);
    auto value = integer_step(statement, "检查学习资源同步投影失败");
    if (!value) return fail(std::move(value.error()));
    if (value->value_or(0) != 0) return {};
  }
  auto event_id = local_import_event(connection, source_id);
  if (!event_id) return fail(std::move(event_id.error()));
  auto insert = connection.prepared(
      "INSERT OR IGNORE INTO source_import_sync_projection (source_id, winner_imported_at_ms,"
      " winner_event_id) VALUES (?1, ?2, ?3)");
  insert.bind(1, source_id).bind(2, *updated_at).bind(3, *event_id);
  if (auto done = execute_step(insert, "播种历史学习资源同步投影失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

struct StoredSource {
  std::string media_kind;
  std::string title;
  std::string content_hash;
  int64_t file_size_bytes = 0;
  int64_t updated_at_ms = 0;
  std::string media_path;
  std::optional<std::string> media_storage_key;
};

// Fills `row` and answers whether the source exists.
Result<bool> read_source(db::Connection& connection, std::string_view source_id,
                         StoredSource& row) {
  auto statement = connection.prepared(
      "SELECT media_kind, title, content_hash, file_size_bytes, updated_at_ms, media_path,"
      " media_storage_key FROM sources WHERE id = ?1");
  statement.bind(1, source_id);
  auto found = row_step(statement, "读取同步学习资源失败");
  if (!found) return fail(std::move(found.error()));
  if (!*found) return false;
  row.media_kind = statement.column_text(0);
  row.title = statement.column_text(1);
  row.content_hash = statement.column_text(2);
  row.file_size_bytes = statement.column_int64(3);
  row.updated_at_ms = statement.column_int64(4);
  row.media_path = statement.column_text(5);
  row.media_storage_key = statement.column_optional_text(6);
  return true;
}

Status retire_active_tracks(db::Connection& connection, std::string_view source_id,
                            int64_t imported_at_ms) {
  auto statement = connection.prepared(
      "UPDATE subtitle_tracks SET is_active = 0, retired_at_ms = max(created_at_ms, ?2)"
      " WHERE source_id = ?1 AND is_active = 1");
  statement.bind(1, source_id).bind(2, imported_at_ms);
  if (auto done = execute_step(statement, "退役旧同步字幕轨失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

// Phase 3 for one source; an outcome ends the import.
Result<std::optional<ApplyOutcome>> apply_source(db::Connection& connection,
                                                 const PreparedSyncEvent& event,
                                                 const library::ResourceSourceWire& source,
                                                 int64_t imported_at_ms) {
  using Verdict = std::optional<ApplyOutcome>;
  auto located = ensure_remote_asset_location(connection, source.contentHash, source.fileSizeBytes);
  if (!located) return fail(std::move(located.error()));
  if (!*located) return Verdict(quarantined(reason::kAssetContentHashCollision));
  if (auto seeded = seed_projection(connection, source.sourceId); !seeded) {
    return fail(std::move(seeded.error()));
  }
  std::optional<std::pair<int64_t, std::string>> winner;
  {
    auto statement = connection.prepared(
        "SELECT winner_imported_at_ms, winner_event_id FROM source_import_sync_projection"
        " WHERE source_id = ?1");
    statement.bind(1, source.sourceId);
    auto row = row_step(statement, "读取学习资源同步投影失败");
    if (!row) return fail(std::move(row.error()));
    if (*row) winner.emplace(statement.column_int64(0), std::string(statement.column_text(1)));
  }
  const bool wins = !winner || imported_at_ms > winner->first ||
                    (imported_at_ms == winner->first && event.event_id > winner->second);
  const bool same_winner =
      winner && imported_at_ms == winner->first && event.event_id == winner->second;
  StoredSource row;
  auto stored = read_source(connection, source.sourceId, row);
  if (!stored) return fail(std::move(stored.error()));
  const std::string new_path = "source-ref/" + source.sourceId;
  const std::string new_key = blob_storage_key(source.contentHash);
  const auto size = static_cast<int64_t>(source.fileSizeBytes);

  if (*stored) {
    auto lower = connection.prepared(
        "UPDATE sources SET imported_at_ms = min(imported_at_ms, ?2) WHERE id = ?1");
    lower.bind(1, source.sourceId).bind(2, imported_at_ms);
    if (auto done = execute_step(lower, "合并同步学习资源创建时间失败"); !done) {
      return fail(std::move(done.error()));
    }
    if (wins) {
      const bool same_content = row.content_hash == source.contentHash &&
                                row.file_size_bytes >= 0 && row.file_size_bytes == size;
      auto update = connection.prepared(
          "UPDATE sources SET media_kind = ?2, title = ?3, media_path = ?4, content_hash = ?5,"
          " file_size_bytes = ?6, updated_at_ms = ?7, media_storage_key = ?8 WHERE id = ?1");
      update.bind(1, source.sourceId)
          .bind(2, source.mediaKind)
          .bind(3, source.title)
          .bind(4, same_content ? row.media_path : new_path)
          .bind(5, source.contentHash)
          .bind(6, size)
          .bind(7, imported_at_ms)
          .bind(8, same_content ? row.media_storage_key : std::optional<std::string>(new_key));
      if (auto done = execute_step(update, "更新同步学习资源失败"); !done) {
        return fail(std::move(done.error()));
      }
      if (auto retired = retire_active_tracks(connection, source.sourceId, imported_at_ms);
          !retired) {
        return fail(std::move(retired.error()));
      }
    } else if (same_winner &&
               (row.media_kind != source.mediaKind || row.title != source.title ||
                row.content_hash != source.contentHash || row.file_size_bytes < 0 ||
                row.file_size_bytes != size || row.updated_at_ms != winner->first)) {
      return Verdict(quarantined(reason::kSourceIdCollision));
    }
  } else {
    auto insert = connection.prepared(
        "INSERT INTO sources (id, media_kind, title, media_path, content_hash, file_size_bytes,"
        " revision, imported_at_ms, updated_at_ms, media_storage_key)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?7, ?8)");
    insert.bind(1, source.sourceId)
        .bind(2, source.mediaKind)
        .bind(3, source.title)
        .bind(4, new_path)
        .bind(5, source.contentHash)
        .bind(6, size)
        .bind(7, imported_at_ms)
        .bind(8, new_key);
    if (auto done = execute_step(insert, "写入同步学习资源失败"); !done) {
      return fail(std::move(done.error()));
    }
    if (wins) {
      if (auto retired = retire_active_tracks(connection, source.sourceId, imported_at_ms);
          !retired) {
        return fail(std::move(retired.error()));
      }
    }
  }
  for (const auto& track : source.subtitles) {
    auto track_located =
        ensure_remote_asset_location(connection, track.contentHash, track.fileSizeBytes);
    if (!track_located) return fail(std::move(track_located.error()));
    if (!*track_located) return Verdict(quarantined(reason::kAssetContentHashCollision));
    auto applied_track =
        apply_synced_subtitle_track(connection, source.sourceId, imported_at_ms, track, wins);
    if (!applied_track) return fail(std::move(applied_track.error()));
    if (*applied_track) return Verdict(quarantined(**applied_track));
  }
  if (wins) {
    auto upsert = connection.prepared(
        "INSERT INTO source_import_sync_projection (source_id, winner_imported_at_ms,"
        " winner_event_id) VALUES (?1, ?2, ?3) ON CONFLICT (source_id) DO UPDATE SET"
        " winner_imported_at_ms = excluded.winner_imported_at_ms,"
        " winner_event_id = excluded.winner_event_id");
    upsert.bind(1, source.sourceId).bind(2, imported_at_ms).bind(3, event.event_id);
    if (auto done = execute_step(upsert, "更新学习资源同步投影失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  return Verdict();
}

struct StoredTrack {
  std::string source_id;
  std::string format;
  std::optional<std::string> language_tag;
  std::string content_hash;
  int64_t file_size_bytes = 0;
  std::optional<std::string> cue_manifest_hash;
};

Result<std::optional<StoredTrack>> read_track(db::Connection& connection, std::string_view id,
                                              std::string_view message) {
  auto statement = connection.prepared(
      "SELECT source_id, format, language_tag, content_hash, file_size_bytes, cue_manifest_hash"
      " FROM subtitle_tracks WHERE id = ?1");
  statement.bind(1, id);
  auto row = row_step(statement, message);
  if (!row) return fail(std::move(row.error()));
  if (!*row) return std::optional<StoredTrack>();
  return std::optional<StoredTrack>(StoredTrack{
      std::string(statement.column_text(0)), std::string(statement.column_text(1)),
      statement.column_optional_text(2), std::string(statement.column_text(3)),
      statement.column_int64(4), statement.column_optional_text(5)});
}

}  // namespace

std::string blob_storage_key(std::string_view content_hash) {
  std::string key = "blobs/";
  key.append(content_hash.substr(0, 2)).append("/").append(content_hash);
  return key;
}

std::string resource_semantic_key(std::string_view kind,
                                  std::initializer_list<std::string_view> parts) {
  return korvale::codec::library_digest(kind, parts);
}

bool is_valid_manifest_ref(const std::optional<library::AssetManifestRefWire>& manifest) {
  return !manifest ||
         (manifest->protocolVersion == 1 && is_lower_hex_digest(manifest->opaqueObjectId));
}

Result<bool> ensure_remote_asset_location(db::Connection& connection,
                                          std::string_view content_hash, uint64_t size_bytes) {
  if (!fits_i64(size_bytes)) return fail(domain_db_error("同步协议整数超过本地数据库范围"));
  const auto size = static_cast<int64_t>(size_bytes);
  {
    auto statement = connection.prepared(
        "SELECT file_size_bytes FROM asset_local_locations WHERE content_hash = ?1");
    statement.bind(1, content_hash);
    auto stored = integer_step(statement, "读取本地资产位置失败");
    if (!stored) return fail(std::move(stored.error()));
    if (*stored) return **stored >= 0 && **stored == size;
  }
  auto insert = connection.prepared(
      "INSERT INTO asset_local_locations (content_hash, storage_key, file_size_bytes, availability,"
      " verified_at_ms) VALUES (?1, ?2, ?3, 'UNAVAILABLE', NULL)");
  insert.bind(1, content_hash).bind(2, blob_storage_key(content_hash)).bind(3, size);
  if (auto done = execute_step(insert, "登记远端待恢复资产失败"); !done) {
    return fail(std::move(done.error()));
  }
  return true;
}

Result<bool> subtitle_track_id_collides(db::Connection& connection, std::string_view source_id,
                                        const library::ResourceSubtitleWire& track) {
  auto stored = read_track(connection, track.trackId, "读取字幕轨碰撞状态失败");
  if (!stored) return fail(std::move(stored.error()));
  if (!*stored) return false;
  const auto& row = **stored;
  const bool same = row.source_id == source_id && row.format == track.format &&
                    row.language_tag == track.languageTag &&
                    row.content_hash == track.contentHash && row.file_size_bytes >= 0 &&
                    static_cast<uint64_t>(row.file_size_bytes) == track.fileSizeBytes &&
                    row.cue_manifest_hash == track.cueManifestHash;
  return !same;
}

Result<std::optional<std::string_view>> apply_synced_subtitle_track(
    db::Connection& connection, std::string_view source_id, int64_t imported_at_ms,
    const library::ResourceSubtitleWire& track, bool wins) {
  using Reason = std::optional<std::string_view>;
  auto stored = read_track(connection, track.trackId, "读取同步字幕轨失败");
  if (!stored) return fail(std::move(stored.error()));
  auto collides = subtitle_track_id_collides(connection, source_id, track);
  if (!collides) return fail(std::move(collides.error()));
  if (*collides) return Reason(reason::kSubtitleTrackIdCollision);
  if (!*stored) {
    auto insert = connection.prepared(
        "INSERT INTO subtitle_tracks (id, source_id, path, format, language_tag, content_hash,"
        " file_size_bytes, warnings_json, created_at_ms, storage_key, is_active, retired_at_ms,"
        " cue_manifest_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '[]', ?8, ?9, 0, ?8, ?10)");
    insert.bind(1, track.trackId)
        .bind(2, source_id)
        .bind(3, "track-ref/" + track.trackId)
        .bind(4, track.format)
        .bind(5, track.languageTag)
        .bind(6, track.contentHash)
        .bind(7, static_cast<int64_t>(track.fileSizeBytes))
        .bind(8, imported_at_ms)
        .bind(9, blob_storage_key(track.contentHash))
        .bind(10, track.cueManifestHash);
    if (auto done = execute_step(insert, "写入同步字幕轨失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  if (wins) {
    auto activate = connection.prepared(
        "UPDATE subtitle_tracks SET is_active = 1, retired_at_ms = NULL WHERE id = ?1");
    activate.bind(1, track.trackId);
    if (auto done = execute_step(activate, "激活同步字幕轨失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  return Reason();
}

Result<ApplyOutcome> apply_resource_import_v2(db::Connection& connection,
                                              const PreparedSyncEvent& event,
                                              const nlohmann::json& payload) {
  auto decoded = korvale::codec::from_json_value<library::ResourceImportV2Wire>(payload);
  if (!decoded) return quarantined(reason::kMalformedResourceImportV2);
  if (decoded->schemaVersion != 2) return quarantined(reason::kSchemaVersionMismatch);
  if (auto rejected = check_import(event, *decoded)) return *rejected;
  auto dirty = check_dirty(connection, *decoded);
  if (!dirty) return fail(std::move(dirty.error()));
  if (*dirty) return **dirty;
  for (const auto& source : decoded->sources) {
    auto verdict = apply_source(connection, event, source, decoded->importedAtMs);
    if (!verdict) return fail(std::move(verdict.error()));
    if (*verdict) return **verdict;
  }
  return applied();
}

}  // namespace korvale::sync::domain
