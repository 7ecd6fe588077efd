#include "library/subtitle_cues.hpp"

#include <limits>

#include "digest/digest.hpp"
#include "learning/store_errors.hpp"
#include "library/asset_bindings.hpp"
#include "library/library_errors.hpp"
#include "text/unicode.hpp"

namespace korvale::library::repository {
namespace {

constexpr uint32_t kMaxCuePage = 100;
constexpr uint64_t kSignedMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// A cue cursor: an optional "+", then decimal digits of an unsigned 32-bit value.
std::optional<uint32_t> parse_cue_cursor(std::string_view cursor) {
  if (cursor.starts_with('+')) cursor.remove_prefix(1);
  if (cursor.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : cursor) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// The stored cues of a track in ordinal order; a value out of its field's range is an error.
Result<std::vector<subtitle::SubtitleCue>> stored_cues(db::Connection& connection,
                                                       std::string_view track_id) {
  auto stmt = connection.prepared(
      "SELECT ordinal, start_ms, end_ms, text FROM subtitle_cues WHERE track_id = ?1"
      " ORDER BY ordinal");
  if (!stmt.prepared()) return fail(CoreError::database_operation("准备字幕 cue manifest 失败"));
  stmt.bind(1, track_id);
  std::vector<subtitle::SubtitleCue> cues;
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(CoreError::database_operation("查询字幕 cue manifest 失败"));
    if (!*row) return cues;
    const int64_t ordinal = stmt.column_int64(0);
    const int64_t start = stmt.column_int64(1);
    const int64_t end = stmt.column_int64(2);
    if (stmt.column_type(0) != SQLITE_INTEGER || stmt.column_type(1) != SQLITE_INTEGER ||
        stmt.column_type(2) != SQLITE_INTEGER || stmt.column_type(3) != SQLITE_TEXT ||
        ordinal < 0 || ordinal > std::numeric_limits<uint32_t>::max() || start < 0 || end < 0) {
      return fail(CoreError::database_operation("读取字幕 cue manifest 失败"));
    }
    cues.push_back(subtitle::SubtitleCue{std::string(stmt.column_text(3)),
                                         static_cast<uint64_t>(start), static_cast<uint64_t>(end),
                                         static_cast<uint32_t>(ordinal)});
  }
}

// Signed forms of a cue's times, checked before any statement runs.
Result<std::pair<int64_t, int64_t>> cue_times(const subtitle::SubtitleCue& cue) {
  if (cue.start_ms > kSignedMax) return fail(CoreError::database_operation("subtitle start"));
  if (cue.end_ms > kSignedMax) return fail(CoreError::database_operation("subtitle end"));
  return std::pair{static_cast<int64_t>(cue.start_ms), static_cast<int64_t>(cue.end_ms)};
}

}  // namespace

Result<SubtitleCuePage> list_subtitle_cues(db::Connection& connection,
                                           const SubtitleCueQuery& query) {
  if (auto id = require_uuid(query.trackId, "trackId"); !id) return fail(std::move(id.error()));
  if (auto size = learning::repository::validate_page_size(query.pageSize, kMaxCuePage); !size) {
    return fail(std::move(size.error()));
  }
  uint32_t after = 0;
  if (query.cursor) {
    auto parsed = parse_cue_cursor(*query.cursor);
    if (!parsed) return fail(invalid_field("cursor", "字幕分页游标无效"));
    after = *parsed;
  }
  {
    auto exists = connection.prepared(
        "SELECT EXISTS(SELECT 1 FROM subtitle_tracks WHERE id = ?1 AND is_active = 1)");
    exists.bind(1, query.trackId);
    auto row = exists.step();
    if (!row || !*row) return fail(CoreError::database_operation("检查字幕轨失败"));
    if (exists.column_int64(0) == 0) return fail(entity_not_found("SUBTITLE_TRACK", query.trackId));
  }
  auto stmt = connection.prepared(
      "SELECT ordinal, start_ms, end_ms, text FROM subtitle_cues"
      " WHERE track_id = ?1 AND ordinal > ?2 ORDER BY ordinal ASC LIMIT ?3");
  if (!stmt.prepared()) return fail(CoreError::database_operation("准备字幕查询失败"));
  stmt.bind(1, query.trackId).bind(2, after).bind(3, int64_t{query.pageSize} + 1);
  SubtitleCuePage page;
  page.cues.reserve(query.pageSize);
  bool more = false;
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(CoreError::database_operation("查询字幕失败"));
    if (!*row) break;
    if (page.cues.size() == query.pageSize) {
      more = true;
      break;
    }
    if (stmt.column_type(0) != SQLITE_INTEGER || stmt.column_type(1) != SQLITE_INTEGER ||
        stmt.column_type(2) != SQLITE_INTEGER || stmt.column_type(3) != SQLITE_TEXT ||
        !text::is_valid_utf8(stmt.column_text(3))) {
      return fail(CoreError::database_operation("读取字幕失败"));
    }
    // Values read saturating: nothing stored out of range is ever shown as a small number.
    const int64_t ordinal = stmt.column_int64(0);
    const int64_t start = stmt.column_int64(1);
    const int64_t end = stmt.column_int64(2);
    constexpr auto kU32Max = std::numeric_limits<uint32_t>::max();
    constexpr auto kU64Max = std::numeric_limits<uint64_t>::max();
    page.cues.push_back(subtitle::SubtitleCue{
        std::string(stmt.column_text(3)), start < 0 ? kU64Max : static_cast<uint64_t>(start),
        end < 0 ? kU64Max : static_cast<uint64_t>(end),
        ordinal < 0 || ordinal > kU32Max ? kU32Max : static_cast<uint32_t>(ordinal)});
  }
  if (more && !page.cues.empty()) page.nextCursor = std::to_string(page.cues.back().ordinal);
  return page;
}

Status validate_cue_manifest_hash(std::string_view hash) {
  if (!digest::is_lower_hex64(hash)) {
    return fail(invalid_field("cueManifestHash", "字幕 cue manifest 哈希无效"));
  }
  return {};
}

Result<std::string> stored_cue_manifest_hash(db::Connection& connection,
                                             std::string_view track_id) {
  auto cues = stored_cues(connection, track_id);
  if (!cues) return fail(std::move(cues.error()));
  return subtitle::cue_manifest(*cues);
}

Status verify_cue_manifest(db::Connection& connection, std::string_view track_id,
                           std::string_view expected) {
  if (auto valid = validate_cue_manifest_hash(expected); !valid) return valid;
  auto stored = stored_cue_manifest_hash(connection, track_id);
  if (!stored) return fail(std::move(stored.error()));
  if (*stored != expected) {
    return fail(CoreError::database_operation("字幕 cue manifest 与索引内容不一致"));
  }
  return {};
}

Status insert_subtitle_cues(db::Connection& connection, std::string_view track_id,
                            std::span<const subtitle::SubtitleCue> cues) {
  for (const auto& cue : cues) {
    auto times = cue_times(cue);
    if (!times) return fail(std::move(times.error()));
    auto insert = connection.prepared(
        "INSERT INTO subtitle_cues (track_id, ordinal, start_ms, end_ms, text)"
        " VALUES (?1, ?2, ?3, ?4, ?5)");
    insert.bind(1, track_id)
        .bind(2, cue.ordinal)
        .bind(3, times->first)
        .bind(4, times->second)
        .bind(5, cue.text);
    if (!insert.execute()) return fail(CoreError::database_operation("写入字幕条目失败"));
  }
  return {};
}

Status rewrite_subtitle_cues(db::Connection& connection, std::string_view track_id,
                             std::span<const subtitle::SubtitleCue> cues) {
  for (const auto& cue : cues) {
    auto times = cue_times(cue);
    if (!times) return fail(std::move(times.error()));
    auto upsert = connection.prepared(R"sql(
INSERT INTO subtitle_cues (track_id, ordinal, start_ms, end_ms, text) VALUES (?1, ?2, ?3, ?4, ?5)
ON CONFLICT (track_id, ordinal) DO UPDATE SET
  start_ms = excluded.start_ms, end_ms = excluded.end_ms, text = excluded.text)sql");
    upsert.bind(1, track_id)
        .bind(2, cue.ordinal)
        .bind(3, times->first)
        .bind(4, times->second)
        .bind(5, cue.text);
    if (!upsert.execute()) return fail(CoreError::database_operation("恢复字幕条目失败"));
  }
  // Ordinals beyond the new list would keep the stored cues from ever matching the manifest.
  auto stale =
      connection.prepared("DELETE FROM subtitle_cues WHERE track_id = ?1 AND ordinal > ?2");
  stale.bind(1, track_id).bind(2, static_cast<int64_t>(cues.size()));
  if (!stale.execute()) return fail(CoreError::database_operation("恢复字幕条目失败"));
  return {};
}

CoreError cue_manifest_mismatch(std::string_view track_id) {
  return CoreError::make(ErrorKind::InvalidArgument, "字幕 cue manifest 校验失败")
      .with_details(
          {{"reason", "SUBTITLE_CUE_MANIFEST_MISMATCH"}, {"trackId", std::string(track_id)}});
}

Result<SubtitleRestoreTarget> load_subtitle_restore_target(db::Connection& connection,
                                                           const ManagedAssetBinding& binding) {
  const auto& association = binding.association;
  if (!association.sourceId || !association.subtitleTrackId) {
    return fail(assets::binding_conflict_error(binding.assetId));
  }
  auto stmt = connection.prepared(
      "SELECT format, cue_manifest_hash FROM subtitle_tracks WHERE id = ?1 AND source_id = ?2");
  stmt.bind(1, *association.subtitleTrackId).bind(2, *association.sourceId);
  auto row = stmt.step();
  if (!row) return fail(CoreError::database_operation("读取字幕恢复绑定失败"));
  if (!*row) return fail(assets::binding_conflict_error(binding.assetId));
  if (stmt.is_null(1)) return fail(CoreError::database_operation("字幕恢复缺少 cue manifest 绑定"));
  SubtitleRestoreTarget target;
  target.trackId = *association.subtitleTrackId;
  target.cueManifestHash = std::string(stmt.column_text(1));
  if (auto valid = validate_cue_manifest_hash(target.cueManifestHash); !valid) {
    return fail(std::move(valid.error()));
  }
  const auto format = parse_enum<StoredSubtitleFormat>(stmt.column_text(0));
  if (!format) return fail(CoreError::database_operation("字幕恢复格式无效"));
  target.format = *format;
  return target;
}

Status ensure_restored_cues(db::Connection& connection, std::string_view track_id,
                            std::string_view expected_hash,
                            std::span<const subtitle::SubtitleCue> cues) {
  bool empty = false;
  {
    auto count = connection.prepared("SELECT COUNT(*) FROM subtitle_cues WHERE track_id = ?1");
    count.bind(1, track_id);
    auto row = count.step();
    if (!row || !*row) return fail(CoreError::database_operation("检查字幕恢复索引失败"));
    empty = count.column_int64(0) == 0;
  }
  if (empty) {
    if (auto written = insert_subtitle_cues(connection, track_id, cues); !written) return written;
  }
  auto stored = stored_cue_manifest_hash(connection, track_id);
  if (!stored) return fail(std::move(stored.error()));
  if (*stored != expected_hash) return fail(cue_manifest_mismatch(track_id));
  return {};
}

}  // namespace korvale::library::repository
