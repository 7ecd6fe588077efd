#include "library/source_registration.hpp"

#include <filesystem>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "ids/uuid.hpp"
#include "learning/store_errors.hpp"
#include "library/asset_bindings.hpp"
#include "library/managed_files.hpp"
#include "library/subtitle_cues.hpp"
#include "text/unicode.hpp"

namespace korvale::library::repository {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kSignedMax = std::numeric_limits<int64_t>::max();
constexpr std::string_view kNoSubtitleWarningPrefix = "未找到同名字幕";

// A key that names a file in place rather than a managed storage key.
bool is_absolute_key(std::string_view key) {
  return key.starts_with('/');
}

std::string slot_key(StoredSubtitleFormat format, const std::optional<std::string>& tag) {
  return std::string(to_text(format)) + ":" + tag.value_or("");
}

// What the registration of one source carries from step to step.
struct Registration {
  std::string source_id;
  std::string media_folder;
  std::map<std::string, std::string> attached;  // slot key -> track id
  std::set<std::string> retire;                 // active tracks not (yet) kept
  std::set<std::string> seen_slots;
  bool sibling_changed = false;
  ImportedSourceSummary summary;
};

// Active tracks that the user attached from outside the media's folder, while the media content
// is unchanged; they survive a re-import that plans only unchanged siblings.
Status collect_attached_tracks(db::Connection& connection, std::string_view source_id,
                               const PlannedSource& planned, Registration& registration) {
  {
    auto stored = connection.prepared("SELECT content_hash FROM sources WHERE id = ?1");
    stored.bind(1, source_id);
    auto row = stored.step();
    if (!row || !*row || stored.column_type(0) != SQLITE_TEXT) {
      return fail(CoreError::database_operation("读取原资源摘要失败"));
    }
    if (stored.column_text(0) != planned.content_hash) return {};
  }
  auto tracks = connection.prepared(
      "SELECT id, format, COALESCE(language_tag, ''), storage_key FROM subtitle_tracks"
      " WHERE source_id = ?1 AND is_active = 1");
  tracks.bind(1, source_id);
  for (;;) {
    auto row = tracks.step();
    if (!row) return fail(CoreError::database_operation("读取附加字幕失败"));
    if (!*row) return {};
    for (int column = 0; column < 4; ++column) {
      if (tracks.column_type(column) != SQLITE_TEXT)
        return fail(CoreError::database_operation("读取附加字幕失败"));
    }
    const auto key = tracks.column_text(3);
    if (!is_absolute_key(key) || managed::lies_inside(fs::path(key), registration.media_folder)) {
      continue;
    }
    registration
        .attached[std::string(tracks.column_text(1)) + ":" + std::string(tracks.column_text(2))] =
        std::string(tracks.column_text(0));
  }
}

Result<std::string> write_source_row(db::Connection& connection,
                                     const std::optional<std::pair<std::string, int64_t>>& match,
                                     const PlannedSource& planned, int64_t import_time_ms) {
  const auto title = text::trim(planned.title);
  const std::string_view kind = to_text(planned.media_kind);
  if (match) {
    if (match->second == kSignedMax)
      return fail(CoreError::database_operation("学习资源版本超过支持范围"));
    auto size = learning::repository::checked_i64(planned.file_size_bytes, "media size");
    if (!size) return fail(std::move(size.error()));
    auto update = connection.prepared(R"sql(
UPDATE sources SET media_kind = ?2, title = ?3, media_storage_key = ?4, content_hash = ?5,
  file_size_bytes = ?6, revision = ?7, updated_at_ms = max(updated_at_ms, ?8)
WHERE id = ?1)sql");
    update.bind(1, match->first)
        .bind(2, kind)
        .bind(3, title)
        .bind(4, planned.media_storage_key)
        .bind(5, planned.content_hash)
        .bind(6, *size)
        .bind(7, match->second + 1)
        .bind(8, import_time_ms);
    if (!update.execute()) return fail(CoreError::database_operation("更新学习资源失败"));
    return match->first;
  }
  auto size = learning::repository::checked_i64(planned.file_size_bytes, "media size");
  if (!size) return fail(std::move(size.error()));
  std::string id = ids::new_uuid_v7();
  auto insert = connection.prepared(R"sql(
INSERT INTO sources (id, media_kind, title, media_path, content_hash, file_size_bytes, revision,
  imported_at_ms, updated_at_ms, media_storage_key)
VALUES (?1, ?2, ?3, 'source-ref/' || ?1, ?4, ?5, 0, ?6, ?6, ?7))sql");
  insert.bind(1, id)
      .bind(2, kind)
      .bind(3, title)
      .bind(4, planned.content_hash)
      .bind(5, *size)
      .bind(6, import_time_ms)
      .bind(7, planned.media_storage_key);
  if (!insert.execute()) return fail(CoreError::database_operation("写入学习资源失败"));
  return id;
}

Status record_source_origin(db::Connection& connection, std::string_view source_id,
                            std::string_view origin_path, int64_t import_time_ms) {
  auto upsert = connection.prepared(R"sql(
INSERT INTO source_local_origins (origin_path, source_id, origin_kind, last_seen_at_ms)
VALUES (?1, ?2, 'USER_SELECTED', ?3)
ON CONFLICT (origin_path) DO UPDATE SET source_id = excluded.source_id,
  origin_kind = 'USER_SELECTED',
  last_seen_at_ms = max(source_local_origins.last_seen_at_ms, excluded.last_seen_at_ms))sql");
  upsert.bind(1, origin_path).bind(2, source_id).bind(3, import_time_ms);
  if (!upsert.execute()) return fail(CoreError::database_operation("记录学习资源本地来源失败"));
  return {};
}

Result<std::set<std::string>> active_track_ids(db::Connection& connection,
                                               std::string_view source_id) {
  auto stmt =
      connection.prepared("SELECT id FROM subtitle_tracks WHERE source_id = ?1 AND is_active = 1");
  stmt.bind(1, source_id);
  std::set<std::string> ids;
  for (;;) {
    auto row = stmt.step();
    if (!row || (*row && stmt.column_type(0) != SQLITE_TEXT)) {
      return fail(CoreError::database_operation("读取已有字幕轨失败"));
    }
    if (!*row) return ids;
    ids.emplace(stmt.column_text(0));
  }
}

// Whether any track of the source, active or retired, had this content in this slot.
Result<bool> track_content_seen(db::Connection& connection, std::string_view source_id,
                                const PlannedSubtitle& subtitle) {
  auto stmt = connection.prepared(R"sql(
SELECT EXISTS (SELECT 1 FROM subtitle_tracks WHERE source_id = ?1 AND content_hash = ?2
  AND format = ?3 AND COALESCE(language_tag, '') = ?4))sql");
  stmt.bind(1, source_id)
      .bind(2, subtitle.content_hash)
      .bind(3, to_text(subtitle.format))
      .bind(4, subtitle.language_tag.value_or(""));
  auto row = stmt.step();
  if (!row || !*row) return fail(CoreError::database_operation("核对原字幕摘要失败"));
  return stmt.column_int64(0) != 0;
}

// The active track of this content and slot: (id, cue manifest hash).
Result<std::optional<std::pair<std::string, std::string>>> find_active_identical_track(
    db::Connection& connection, std::string_view source_id, const PlannedSubtitle& subtitle) {
  auto stmt = connection.prepared(R"sql(
SELECT id, cue_manifest_hash FROM subtitle_tracks
WHERE source_id = ?1 AND is_active = 1 AND content_hash = ?2 AND format = ?3
  AND COALESCE(language_tag, '') = ?4
ORDER BY id LIMIT 1)sql");
  stmt.bind(1, source_id)
      .bind(2, subtitle.content_hash)
      .bind(3, to_text(subtitle.format))
      .bind(4, subtitle.language_tag.value_or(""));
  auto row = stmt.step();
  if (!row) return fail(CoreError::database_operation("匹配已有字幕轨失败"));
  if (!*row) return std::optional<std::pair<std::string, std::string>>();
  if (stmt.column_type(0) != SQLITE_TEXT || stmt.column_type(1) != SQLITE_TEXT) {
    return fail(CoreError::database_operation("匹配已有字幕轨失败"));
  }
  return std::pair{std::string(stmt.column_text(0)), std::string(stmt.column_text(1))};
}

Status retire_slot_occupant(db::Connection& connection, std::string_view source_id,
                            const PlannedSubtitle& subtitle, int64_t import_time_ms) {
  auto stmt = connection.prepared(R"sql(
UPDATE subtitle_tracks SET is_active = 0, retired_at_ms = max(created_at_ms, ?4)
WHERE source_id = ?1 AND format = ?2 AND COALESCE(language_tag, '') = ?3 AND is_active = 1)sql");
  stmt.bind(1, source_id)
      .bind(2, to_text(subtitle.format))
      .bind(3, subtitle.language_tag.value_or(""))
      .bind(4, import_time_ms);
  if (!stmt.execute()) return fail(CoreError::database_operation("退役旧字幕轨失败"));
  return {};
}

Result<uint64_t> count_track_cues(db::Connection& connection, std::string_view track_id,
                                  std::string_view read_failed, std::string_view negative) {
  auto stmt = connection.prepared("SELECT COUNT(*) FROM subtitle_cues WHERE track_id = ?1");
  stmt.bind(1, track_id);
  auto row = stmt.step();
  if (!row || !*row) return fail(CoreError::database_operation(std::string(read_failed)));
  const int64_t count = stmt.column_int64(0);
  if (count < 0) return fail(CoreError::database_operation(std::string(negative)));
  return static_cast<uint64_t>(count);
}

Status count_track(Registration& registration, uint64_t cues, std::string_view total_overflow) {
  auto& summary = registration.summary;
  if (summary.subtitleCueCount > std::numeric_limits<uint64_t>::max() - cues) {
    return fail(CoreError::database_operation(std::string(total_overflow)));
  }
  if (summary.subtitleTrackCount == std::numeric_limits<uint32_t>::max()) {
    return fail(CoreError::database_operation("字幕轨数超过范围"));
  }
  summary.subtitleCueCount += cues;
  ++summary.subtitleTrackCount;
  return {};
}

// Writes a new track with its cues, or refreshes a reused one (its cues only when they no longer
// match the planned cues).
Status write_track(db::Connection& connection, std::string_view source_id,
                   std::string_view track_id, bool reused, const PlannedSubtitle& subtitle,
                   int64_t import_time_ms) {
  std::string warnings_json;
  try {
    warnings_json = nlohmann::json(subtitle.warnings).dump();
  } catch (const nlohmann::json::exception&) {
    return fail(CoreError::database_operation("序列化字幕警告失败"));
  }
  auto size = learning::repository::checked_i64(subtitle.file_size_bytes, "subtitle size");
  if (!size) return fail(std::move(size.error()));
  const std::string path = "track-ref/" + std::string(track_id);
  if (!reused) {
    auto insert = connection.prepared(R"sql(
INSERT INTO subtitle_tracks (id, source_id, path, format, language_tag, content_hash,
  file_size_bytes, warnings_json, created_at_ms, storage_key, is_active, retired_at_ms,
  cue_manifest_hash)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 1, NULL, ?11))sql");
    insert.bind(1, track_id)
        .bind(2, source_id)
        .bind(3, path)
        .bind(4, to_text(subtitle.format))
        .bind(5, subtitle.language_tag)
        .bind(6, subtitle.content_hash)
        .bind(7, *size)
        .bind(8, warnings_json)
        .bind(9, import_time_ms)
        .bind(10, subtitle.storage_key)
        .bind(11, subtitle.cue_manifest_hash);
    if (!insert.execute()) return fail(CoreError::database_operation("写入字幕轨失败"));
    return insert_subtitle_cues(connection, track_id, subtitle.cues);
  }
  auto update = connection.prepared(R"sql(
UPDATE subtitle_tracks SET storage_key = ?2, path = ?3, file_size_bytes = ?4, warnings_json = ?5,
  cue_manifest_hash = ?6
WHERE id = ?1)sql");
  update.bind(1, track_id)
      .bind(2, subtitle.storage_key)
      .bind(3, path)
      .bind(4, *size)
      .bind(5, warnings_json)
      .bind(6, subtitle.cue_manifest_hash);
  if (!update.execute()) return fail(CoreError::database_operation("更新字幕轨失败"));
  auto stored = stored_cue_manifest_hash(connection, track_id);
  if (!stored) return fail(std::move(stored.error()));
  if (*stored == subtitle.cue_manifest_hash) return {};
  return rewrite_subtitle_cues(connection, track_id, subtitle.cues);
}

// Steps 7.2 to 7.12 for one planned subtitle; a dropped subtitle writes nothing.
Status register_subtitle(db::Connection& connection, const PlannedSource& planned,
                         const PlannedSubtitle& subtitle, Registration& registration,
                         int64_t import_time_ms) {
  const auto& source_id = registration.source_id;
  const std::string slot = slot_key(subtitle.format, subtitle.language_tag);
  if (!registration.attached.empty() &&
      managed::lies_inside(fs::path(subtitle.origin_path), registration.media_folder)) {
    auto seen = track_content_seen(connection, source_id, subtitle);
    if (!seen) return fail(std::move(seen.error()));
    if (*seen && registration.attached.contains(slot)) return {};  // the attachment keeps it
    if (!*seen) registration.sibling_changed = true;
  }
  if (!registration.seen_slots.insert(slot).second) {
    registration.summary.warnings.emplace_back("同一语言与格式的重复字幕已忽略");
    return {};
  }
  auto identical = find_active_identical_track(connection, source_id, subtitle);
  if (!identical) return fail(std::move(identical.error()));
  if (*identical && (*identical)->second != subtitle.cue_manifest_hash) {
    return fail(CoreError::database_operation("字幕内容与 cue manifest 不一致"));
  }
  const bool reused = identical->has_value();
  const std::string track_id = reused ? (*identical)->first : ids::new_uuid_v7();
  if (!reused) {
    if (auto retired = retire_slot_occupant(connection, source_id, subtitle, import_time_ms);
        !retired) {
      return retired;
    }
  }
  registration.retire.erase(track_id);
  if (auto written = write_track(connection, source_id, track_id, reused, subtitle, import_time_ms);
      !written) {
    return written;
  }
  if (auto origin =
          record_subtitle_local_origin(connection, track_id, subtitle.origin_path, import_time_ms);
      !origin) {
    return origin;
  }
  if (is_absolute_key(subtitle.storage_key)) {
    if (auto observed =
            record_file_observation(connection, subtitle.storage_key, subtitle.content_hash,
                                    subtitle.file_size_bytes, LocalAssetAvailability::Available);
        !observed) {
      return observed;
    }
  }
  if (!planned.is_external_reference) {
    if (auto located =
            assets::record_local_location(connection, subtitle.content_hash, subtitle.storage_key,
                                          subtitle.file_size_bytes, import_time_ms);
        !located) {
      return located;
    }
    if (auto asset = assets::register_subtitle_asset(connection, source_id, track_id); !asset) {
      return asset;
    }
  }
  auto cues = count_track_cues(connection, track_id, "读取字幕条目数失败", "字幕条目数无效");
  if (!cues) return fail(std::move(cues.error()));
  if (auto counted = count_track(registration, *cues, "字幕条目数超过范围"); !counted) {
    return counted;
  }
  auto& warnings = registration.summary.warnings;
  warnings.insert(warnings.end(), subtitle.warnings.begin(), subtitle.warnings.end());
  return {};
}

// Attached tracks whose slot nothing beside the media took stay active, while no subtitle with
// new content was planned beside the media.
Status keep_attached_tracks(db::Connection& connection, Registration& registration) {
  if (registration.sibling_changed) return {};
  for (const auto& [slot, track_id] : registration.attached) {
    if (registration.seen_slots.contains(slot) || !registration.retire.contains(track_id)) continue;
    registration.retire.erase(track_id);
    auto cues = count_track_cues(connection, track_id, "读取附加字幕条数失败", "字幕条数无效");
    if (!cues) return fail(std::move(cues.error()));
    if (auto counted = count_track(registration, *cues, "字幕条数超过范围"); !counted) {
      return counted;
    }
  }
  return {};
}

Status retire_unused_tracks(db::Connection& connection, const Registration& registration,
                            int64_t import_time_ms) {
  for (const auto& track_id : registration.retire) {
    auto stmt = connection.prepared(R"sql(
UPDATE subtitle_tracks SET is_active = 0, retired_at_ms = max(created_at_ms, ?3)
WHERE id = ?1 AND source_id = ?2 AND is_active = 1)sql");
    stmt.bind(1, track_id).bind(2, registration.source_id).bind(3, import_time_ms);
    if (!stmt.execute()) return fail(CoreError::database_operation("退役已失效字幕轨失败"));
  }
  return {};
}

}  // namespace

Result<std::optional<std::pair<std::string, int64_t>>> find_existing_source(
    db::Connection& connection, std::string_view origin_path, std::string_view content_hash) {
  using Match = std::optional<std::pair<std::string, int64_t>>;
  const auto read = [](db::Statement& stmt, std::string_view message) -> Result<Match> {
    auto row = stmt.step();
    if (!row ||
        (*row && (stmt.column_type(0) != SQLITE_TEXT || stmt.column_type(1) != SQLITE_INTEGER))) {
      return fail(CoreError::database_operation(std::string(message)));
    }
    if (!*row) return Match();
    return std::pair{std::string(stmt.column_text(0)), stmt.column_int64(1)};
  };
  {
    auto by_origin = connection.prepared(
        "SELECT s.id, s.revision FROM source_local_origins o JOIN sources s ON s.id = o.source_id"
        " WHERE o.origin_path = ?1");
    by_origin.bind(1, origin_path);
    auto found = read(by_origin, "按本地来源匹配学习资源失败");
    if (!found || *found) return found;
  }
  auto by_content = connection.prepared(
      "SELECT id, revision FROM sources WHERE content_hash = ?1 ORDER BY imported_at_ms, id"
      " LIMIT 1");
  by_content.bind(1, content_hash);
  return read(by_content, "按内容匹配学习资源失败");
}

Status record_file_observation(db::Connection& connection, std::string_view storage_key,
                               std::string_view content_hash, uint64_t size,
                               LocalAssetAvailability availability) {
  auto checked = learning::repository::checked_i64(size, "file size");
  if (!checked) return fail(std::move(checked.error()));
  auto stmt = connection.prepared(R"sql(
INSERT INTO library_file_observations (storage_key, content_hash, file_size_bytes, availability)
VALUES (?1, ?2, ?3, ?4)
ON CONFLICT (storage_key) DO UPDATE SET content_hash = excluded.content_hash,
  file_size_bytes = excluded.file_size_bytes, availability = excluded.availability)sql");
  stmt.bind(1, storage_key).bind(2, content_hash).bind(3, *checked).bind(4, to_text(availability));
  if (!stmt.execute()) return fail(CoreError::database_operation("保存本机资料状态失败"));
  return {};
}

Status record_subtitle_local_origin(db::Connection& connection, std::string_view track_id,
                                    std::string_view origin_path, int64_t seen_at_ms) {
  auto stmt = connection.prepared(R"sql(
INSERT INTO subtitle_local_origins (track_id, origin_path, origin_kind, last_seen_at_ms)
VALUES (?1, ?2, 'USER_SELECTED', ?3)
ON CONFLICT (track_id, origin_path) DO UPDATE SET origin_kind = 'USER_SELECTED',
  last_seen_at_ms = max(subtitle_local_origins.last_seen_at_ms, excluded.last_seen_at_ms))sql");
  stmt.bind(1, track_id).bind(2, origin_path).bind(3, seen_at_ms);
  if (!stmt.execute()) return fail(CoreError::database_operation("记录字幕本地来源失败"));
  return {};
}

Result<ImportedSourceSummary> register_planned_source(db::Connection& connection,
                                                      PlannedSource planned,
                                                      int64_t import_time_ms) {
  auto match = find_existing_source(connection, planned.origin_path, planned.content_hash);
  if (!match) return fail(std::move(match.error()));

  Registration registration;
  registration.media_folder = fs::path(planned.origin_path).parent_path().native();
  if (*match) {
    if (auto attached = collect_attached_tracks(connection, (*match)->first, planned, registration);
        !attached) {
      return fail(std::move(attached.error()));
    }
  }
  auto source_id = write_source_row(connection, *match, planned, import_time_ms);
  if (!source_id) return fail(std::move(source_id.error()));
  registration.source_id = std::move(*source_id);
  const auto& id = registration.source_id;

  if (auto origin = record_source_origin(connection, id, planned.origin_path, import_time_ms);
      !origin) {
    return fail(std::move(origin.error()));
  }
  if (is_absolute_key(planned.media_storage_key)) {
    const auto availability = planned.media_available ? LocalAssetAvailability::Available
                                                      : LocalAssetAvailability::Unavailable;
    if (auto observed =
            record_file_observation(connection, planned.media_storage_key, planned.content_hash,
                                    planned.file_size_bytes, availability);
        !observed) {
      return fail(std::move(observed.error()));
    }
  }
  if (!planned.is_external_reference) {
    if (auto located = assets::record_local_location(connection, planned.content_hash,
                                                     planned.media_storage_key,
                                                     planned.file_size_bytes, import_time_ms);
        !located) {
      return fail(std::move(located.error()));
    }
    if (auto asset = assets::register_media_asset(connection, id); !asset) {
      return fail(std::move(asset.error()));
    }
  }

  auto active = active_track_ids(connection, id);
  if (!active) return fail(std::move(active.error()));
  registration.retire = std::move(*active);
  registration.summary.warnings = planned.warnings;
  for (const auto& subtitle : planned.subtitles) {
    if (auto registered =
            register_subtitle(connection, planned, subtitle, registration, import_time_ms);
        !registered) {
      return fail(std::move(registered.error()));
    }
  }
  if (auto kept = keep_attached_tracks(connection, registration); !kept) {
    return fail(std::move(kept.error()));
  }
  if (registration.summary.subtitleTrackCount > 0) {
    std::erase_if(registration.summary.warnings, [](const std::string& warning) {
      return warning.starts_with(kNoSubtitleWarningPrefix);
    });
  }
  if (auto retired = retire_unused_tracks(connection, registration, import_time_ms); !retired) {
    return fail(std::move(retired.error()));
  }

  auto& summary = registration.summary;
  summary.sourceId = id;
  summary.title = std::move(planned.title);
  summary.mediaKind = planned.media_kind;
  return std::move(summary);
}

}  // namespace korvale::library::repository
