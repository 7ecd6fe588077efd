#include "library/source_listing.hpp"

#include <sys/stat.h>

#include <limits>
#include <map>

#include "codec/json_reader.hpp"
#include "learning/store_errors.hpp"
#include "library/library_errors.hpp"
#include "library/managed_files.hpp"
#include "library/source_registration.hpp"

namespace korvale::library::repository {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMaxSourcePage = 100;

constexpr std::string_view kSourceColumns = R"sql(
SELECT s.id, s.media_kind, s.title, s.media_storage_key, s.content_hash, s.file_size_bytes,
  s.revision, s.imported_at_ms, s.updated_at_ms, COALESCE(l.availability, 'UNAVAILABLE'),
  p.position_ms, p.duration_ms, p.is_completed, p.revision, p.updated_at_ms, o.availability
FROM sources s
LEFT JOIN asset_local_locations l ON l.content_hash = s.content_hash
LEFT JOIN playback_progress p ON p.source_id = s.id
LEFT JOIN library_file_observations o ON o.storage_key = s.media_storage_key
  AND o.content_hash = s.content_hash AND o.file_size_bytes = s.file_size_bytes
)sql";

// A source row with what its completion needs beside the record.
struct SourceRow {
  SourceRecord record;
  std::optional<LocalAssetAvailability> observed;
};

bool is_text(const db::Statement& stmt, int column) {
  return stmt.column_type(column) == SQLITE_TEXT;
}
bool is_integer(const db::Statement& stmt, int column) {
  return stmt.column_type(column) == SQLITE_INTEGER;
}

std::optional<uint64_t> unsigned_column(const db::Statement& stmt, int column) {
  if (!is_integer(stmt, column) || stmt.column_int64(column) < 0) return std::nullopt;
  return static_cast<uint64_t>(stmt.column_int64(column));
}

// Maps a source row; nullopt when a value does not fit its field.
std::optional<SourceRow> map_source_row(const db::Statement& stmt) {
  SourceRow row;
  auto& record = row.record;
  if (!is_text(stmt, 0) || !is_text(stmt, 2) || !is_text(stmt, 3) || !is_text(stmt, 4) ||
      !is_integer(stmt, 7) || !is_integer(stmt, 8)) {
    return std::nullopt;
  }
  const auto kind = parse_enum<MediaKind>(stmt.column_text(1));
  const auto location = parse_enum<LocalAssetAvailability>(stmt.column_text(9));
  const auto size = unsigned_column(stmt, 5);
  const auto revision = unsigned_column(stmt, 6);
  if (!kind || !location || !size || !revision) return std::nullopt;
  record.id = stmt.column_text(0);
  record.mediaKind = *kind;
  record.title = stmt.column_text(2);
  record.mediaPath = stmt.column_text(3);
  record.contentHash = stmt.column_text(4);
  record.fileSizeBytes = *size;
  record.revision = *revision;
  record.importedAtMs = stmt.column_int64(7);
  record.updatedAtMs = stmt.column_int64(8);
  record.localAvailability = *location;
  if (!stmt.is_null(10)) {
    const auto position = unsigned_column(stmt, 10);
    const auto progress_revision = unsigned_column(stmt, 13);
    if (!position || !progress_revision || !is_integer(stmt, 12) || !is_integer(stmt, 14)) {
      return std::nullopt;
    }
    PlaybackProgressView progress;
    progress.sourceId = record.id;
    progress.positionMs = *position;
    if (!stmt.is_null(11)) {
      const auto duration = unsigned_column(stmt, 11);
      if (!duration) return std::nullopt;
      progress.durationMs = *duration;
    }
    progress.isCompleted = stmt.column_int64(12) == 1;
    progress.revision = *progress_revision;
    progress.updatedAtMs = stmt.column_int64(14);
    record.progress = std::move(progress);
  }
  if (!stmt.is_null(15)) {
    row.observed = parse_enum<LocalAssetAvailability>(stmt.column_text(15));
    if (!row.observed) return std::nullopt;
  }
  return row;
}

template <class... Values>
Result<std::vector<SourceRow>> query_source_rows(db::Connection& connection, std::string_view tail,
                                                 const Values&... values) {
  std::string sql(kSourceColumns);
  sql.append(tail);
  auto stmt = connection.prepared(sql);
  if (!stmt.prepared()) return fail(CoreError::database_operation("读取学习资源失败"));
  int index = 0;
  (stmt.bind(++index, values), ...);
  std::vector<SourceRow> rows;
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(CoreError::database_operation("读取学习资源失败"));
    if (!*row) return rows;
    auto mapped = map_source_row(stmt);
    if (!mapped) return fail(CoreError::database_operation("读取学习资源失败"));
    rows.push_back(std::move(*mapped));
  }
}

// A track row of the completion, with its location and observed availability beside it.
struct TrackRow {
  SubtitleTrackRecord record;
  LocalAssetAvailability location = LocalAssetAvailability::Unavailable;
  std::optional<LocalAssetAvailability> observed;
};

std::optional<TrackRow> map_track_row(const db::Statement& stmt) {
  TrackRow row;
  auto& record = row.record;
  if (!is_text(stmt, 0) || !is_text(stmt, 1) || !is_text(stmt, 4) || !is_text(stmt, 6) ||
      !is_text(stmt, 9) || (!stmt.is_null(3) && !is_text(stmt, 3))) {
    return std::nullopt;
  }
  const auto format = parse_enum<StoredSubtitleFormat>(stmt.column_text(2));
  const auto size = unsigned_column(stmt, 5);
  const auto cues = unsigned_column(stmt, 7);
  const auto location = parse_enum<LocalAssetAvailability>(stmt.column_text(8));
  if (!format || !size || !cues || !location) return std::nullopt;
  auto warnings = codec::parse_json(stmt.column_text(6));
  if (!warnings || !warnings->is_array()) return std::nullopt;
  for (const auto& warning : *warnings) {
    if (!warning.is_string()) return std::nullopt;
    record.warnings.push_back(warning.get<std::string>());
  }
  if (!stmt.is_null(10)) {
    row.observed = parse_enum<LocalAssetAvailability>(stmt.column_text(10));
    if (!row.observed) return std::nullopt;
  }
  record.id = stmt.column_text(0);
  record.path = stmt.column_text(1);
  record.format = *format;
  record.languageTag = stmt.column_optional_text(3);
  record.contentHash = stmt.column_text(4);
  record.fileSizeBytes = *size;
  record.cueCount = *cues;
  record.sourceId = stmt.column_text(9);
  row.location = *location;
  return row;
}

Result<std::vector<TrackRow>> active_tracks_of(db::Connection& connection,
                                               const std::vector<SourceRow>& sources) {
  std::string sql = R"sql(
SELECT st.id, st.storage_key, st.format, st.language_tag, st.content_hash, st.file_size_bytes,
  st.warnings_json, (SELECT COUNT(*) FROM subtitle_cues sc WHERE sc.track_id = st.id),
  COALESCE(l.availability, 'UNAVAILABLE'), st.source_id, o.availability
FROM subtitle_tracks st
LEFT JOIN asset_local_locations l ON l.content_hash = st.content_hash
LEFT JOIN library_file_observations o ON o.storage_key = st.storage_key
  AND o.content_hash = st.content_hash AND o.file_size_bytes = st.file_size_bytes
WHERE st.source_id IN ()sql";
  for (size_t i = 0; i < sources.size(); ++i) sql += i == 0 ? "?" : ",?";
  sql +=
      ") AND st.is_active = 1 ORDER BY st.source_id, st.format, COALESCE(st.language_tag, ''), "
      "st.id";
  auto stmt = connection.prepared(sql);
  if (!stmt.prepared()) return fail(CoreError::database_operation("准备字幕轨查询失败"));
  for (size_t i = 0; i < sources.size(); ++i) {
    stmt.bind(static_cast<int>(i + 1), sources[i].record.id);
  }
  std::vector<TrackRow> rows;
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(CoreError::database_operation("查询字幕轨失败"));
    if (!*row) return rows;
    auto mapped = map_track_row(stmt);
    if (!mapped) return fail(CoreError::database_operation("读取字幕轨失败"));
    rows.push_back(std::move(*mapped));
  }
}

// Records what the completion observed, best effort: a read-only or busy database, or a failed
// write, only means the files are looked at again at the next read.
void record_observations(db::Connection& connection, const std::vector<FileObservation>& changes) {
  if (changes.empty() || sqlite3_db_readonly(connection.raw(), "main") != 0) return;
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Deferred);
  if (!transaction) return;
  for (const auto& change : changes) {
    if (!record_file_observation(connection, change.storage_key, change.content_hash, change.size,
                                 change.availability)) {
      return;  // rolled back with the transaction
    }
  }
  (void)transaction->commit();
}

// Attaches the active tracks and settles each file's availability.
Result<std::vector<SourceRecord>> complete_sources(db::Connection& connection,
                                                   std::vector<SourceRow> sources,
                                                   const std::optional<fs::path>& managed_root,
                                                   bool force) {
  std::vector<SourceRecord> records;
  if (sources.empty()) return records;
  auto tracks = active_tracks_of(connection, sources);
  if (!tracks) return fail(std::move(tracks.error()));
  if (managed_root) {
    bool managed = false;
    for (const auto& source : sources) managed |= source.record.mediaPath.starts_with("blobs/");
    for (const auto& track : *tracks) managed |= track.record.path.starts_with("blobs/");
    if (managed) {
      if (auto root = managed::ensure_managed_directory(*managed_root); !root) {
        return fail(std::move(root.error()));
      }
    }
  }
  std::vector<FileObservation> changes;
  std::map<std::string_view, size_t> index_by_id;
  records.reserve(sources.size());
  for (auto& source : sources) {
    auto& record = source.record;
    auto availability = resolve_file_availability(record.mediaPath, record.contentHash,
                                                  record.fileSizeBytes, record.localAvailability,
                                                  source.observed, managed_root, force, changes);
    if (!availability) return fail(std::move(availability.error()));
    record.localAvailability = *availability;
    records.push_back(std::move(record));
    index_by_id.emplace(records.back().id, records.size() - 1);
  }
  for (auto& track : *tracks) {
    auto& record = track.record;
    auto availability =
        resolve_file_availability(record.path, record.contentHash, record.fileSizeBytes,
                                  track.location, track.observed, managed_root, force, changes);
    if (!availability) return fail(std::move(availability.error()));
    record.localAvailability = *availability;
    if (auto owner = index_by_id.find(record.sourceId); owner != index_by_id.end()) {
      records[owner->second].subtitleTracks.push_back(std::move(record));
    }
  }
  record_observations(connection, changes);
  return records;
}

// "<updated_at_ms>:<id>": a decimal with an optional sign (not negative), then a UUID.
Result<std::pair<int64_t, std::string>> parse_source_cursor(std::string_view cursor) {
  const auto invalid = [] { return fail(invalid_field("cursor", "学习资源分页游标无效")); };
  const size_t colon = cursor.find(':');
  if (colon == std::string_view::npos) return invalid();
  std::string_view number = cursor.substr(0, colon);
  bool negative = false;
  if (number.starts_with('+') || number.starts_with('-')) {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  if (number.empty()) return invalid();
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
  uint64_t value = 0;
  for (const char c : number) {
    if (c < '0' || c > '9') return invalid();
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (kLimit - digit) / 10) return invalid();
    value = value * 10 + digit;
  }
  if (negative ? value != 0 : value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return invalid();  // a negative time, or one beyond the signed range
  }
  const std::string_view id = cursor.substr(colon + 1);
  if (auto uuid = require_uuid(id, "cursor"); !uuid) return fail(std::move(uuid.error()));
  return std::pair{static_cast<int64_t>(value), std::string(id)};
}

}  // namespace

LocalAssetAvailability observe_stored_file(const std::string& path, uint64_t size) {
  struct stat followed {};
  if (::stat(path.c_str(), &followed) != 0) return LocalAssetAvailability::Unavailable;
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0 || S_ISLNK(own.st_mode) || !S_ISREG(followed.st_mode) ||
      static_cast<uint64_t>(followed.st_size) != size) {
    return LocalAssetAvailability::Corrupt;
  }
  return LocalAssetAvailability::Available;
}

Result<LocalAssetAvailability> resolve_file_availability(
    std::string& stored_path, std::string_view content_hash, uint64_t size,
    LocalAssetAvailability location, std::optional<LocalAssetAvailability> observed,
    const std::optional<fs::path>& managed_root, bool force,
    std::vector<FileObservation>& changes) {
  const bool absolute = stored_path.starts_with('/');
  const std::string stored_key = stored_path;
  if (stored_path.starts_with("blobs/") && managed_root) {
    auto blob = managed::resolve_storage_key(*managed_root, stored_path);
    if (!blob) return fail(std::move(blob.error()));
    stored_path = path_text(*blob);
  }
  if (absolute) {
    if (observed && !force) return *observed;
    const auto seen = observe_stored_file(stored_path, size);
    if (seen != observed) changes.push_back({stored_key, std::string(content_hash), size, seen});
    return seen;
  }
  if (location != LocalAssetAvailability::Available) return location;
  return observe_stored_file(stored_path, size);
}

Result<SourceRecord> get_source(db::Connection& connection,
                                const std::optional<fs::path>& managed_root,
                                std::string_view source_id) {
  if (auto id = require_uuid(source_id, "sourceId"); !id) return fail(std::move(id.error()));
  auto rows = query_source_rows(connection, "WHERE s.id = ?1", source_id);
  if (!rows) return fail(std::move(rows.error()));
  auto records = complete_sources(connection, std::move(*rows), managed_root, true);
  if (!records) return fail(std::move(records.error()));
  if (records->empty()) return fail(entity_not_found("SOURCE", source_id));
  return std::move(records->back());
}

Result<SourcePage> list_sources(db::Connection& connection,
                                const std::optional<fs::path>& managed_root,
                                const SourceQuery& query) {
  if (auto size = learning::repository::validate_page_size(query.pageSize, kMaxSourcePage); !size) {
    return fail(std::move(size.error()));
  }
  std::optional<int64_t> cursor_time;
  std::optional<std::string> cursor_id;
  if (query.cursor) {
    auto cursor = parse_source_cursor(*query.cursor);
    if (!cursor) return fail(std::move(cursor.error()));
    cursor_time = cursor->first;
    cursor_id = std::move(cursor->second);
  }
  std::optional<std::string_view> kind;
  if (query.mediaKind) kind = to_text(*query.mediaKind);
  auto rows = query_source_rows(
      connection,
      "WHERE (?1 IS NULL OR s.media_kind = ?1)"
      " AND (?2 IS NULL OR s.updated_at_ms < ?2 OR (s.updated_at_ms = ?2 AND s.id < ?3))"
      " ORDER BY s.updated_at_ms DESC, s.id DESC LIMIT ?4",
      kind, cursor_time, cursor_id, int64_t{query.pageSize} + 1);
  if (!rows) return fail(std::move(rows.error()));
  const bool more = rows->size() > query.pageSize;
  if (more) rows->resize(query.pageSize);
  auto records = complete_sources(connection, std::move(*rows), managed_root, false);
  if (!records) return fail(std::move(records.error()));
  SourcePage page;
  if (more && !records->empty()) {
    page.nextCursor = std::to_string(records->back().updatedAtMs) + ":" + records->back().id;
  }
  page.sources = std::move(*records);
  return page;
}

Result<TodaySourceSummary> get_today_source_summary(db::Connection& connection,
                                                    const std::optional<fs::path>& managed_root) {
  int64_t count = 0;
  {
    auto stmt = connection.prepared("SELECT COUNT(*) FROM sources");
    auto row = stmt.step();
    if (!row || !*row) return fail(CoreError::database_operation("汇总学习资料数量失败"));
    count = stmt.column_int64(0);
  }
  auto rows = query_source_rows(connection, "ORDER BY s.updated_at_ms DESC, s.id DESC LIMIT 3");
  if (!rows) return fail(std::move(rows.error()));
  auto records = complete_sources(connection, std::move(*rows), managed_root, false);
  if (!records) return fail(std::move(records.error()));
  if (count < 0) return fail(CoreError::database_operation("学习资料数量无效"));
  return TodaySourceSummary{static_cast<uint64_t>(count), std::move(*records)};
}

}  // namespace korvale::library::repository
