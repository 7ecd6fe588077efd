// The cue manifest hash of subtitle tracks, repeated on every open: adds the column when missing,
// fills the hash of every track stored before it existed, then makes it required for new rows.
#include <limits>
#include <string>
#include <vector>

#include "learning/schema/migrations.hpp"
#include "learning/schema/step_runner.hpp"
#include "learning/store_errors.hpp"
#include "library/subtitle_cue_manifest.hpp"

namespace korvale::learning::repository {
namespace {

Result<std::vector<std::string>> tracks_without_hash(db::Connection& connection) {
  auto rows = connection.prepare_uncached(
      "SELECT id FROM subtitle_tracks AS track WHERE cue_manifest_hash IS NULL "
      "AND EXISTS (SELECT 1 FROM subtitle_cues WHERE track_id = track.id) ORDER BY id");
  if (!rows.prepared())
    return fail(CoreError::database_operation("准备字幕 cue manifest 回填失败"));
  std::vector<std::string> ids;
  auto read = schema::read_rows(rows, "查询字幕 cue manifest 回填失败",
                                "读取字幕 cue manifest 回填失败", [&](const db::Statement& row) {
                                  ids.emplace_back(row.column_text(0));
                                  return true;
                                });
  if (!read) return fail(std::move(read.error()));
  return ids;
}

Result<std::vector<library::subtitle::SubtitleCue>> stored_cues(db::Connection& connection,
                                                                std::string_view track_id) {
  auto rows = connection.prepared(
      "SELECT ordinal, start_ms, end_ms, text FROM subtitle_cues WHERE track_id = ?1 "
      "ORDER BY ordinal");
  if (!rows.prepared()) return fail(CoreError::database_operation("准备迁移字幕 cue 查询失败"));
  rows.bind(1, track_id);
  std::vector<library::subtitle::SubtitleCue> cues;
  auto read = schema::read_rows(
      rows, "查询迁移字幕 cue 失败", "读取迁移字幕 cue 失败", [&](const db::Statement& row) {
        const int64_t ordinal = row.column_int64(0);
        const int64_t start = row.column_int64(1);
        const int64_t end = row.column_int64(2);
        if (ordinal < 0 || ordinal > std::numeric_limits<uint32_t>::max() || start < 0 || end < 0) {
          return false;
        }
        cues.push_back({std::string(row.column_text(3)), static_cast<uint64_t>(start),
                        static_cast<uint64_t>(end), static_cast<uint32_t>(ordinal)});
        return true;
      });
  if (!read) return fail(std::move(read.error()));
  return cues;
}

constexpr std::string_view kManifestTriggers = R"sql(
CREATE TRIGGER IF NOT EXISTS subtitle_cue_manifest_required_insert
BEFORE INSERT ON subtitle_tracks
WHEN NEW.cue_manifest_hash IS NULL OR length(NEW.cue_manifest_hash) != 64
  OR NEW.cue_manifest_hash GLOB '*[^0-9a-f]*'
BEGIN
  SELECT RAISE(ABORT, 'SUBTITLE_CUE_MANIFEST_REQUIRED');
END;
CREATE TRIGGER IF NOT EXISTS subtitle_cue_manifest_valid_update
BEFORE UPDATE OF cue_manifest_hash ON subtitle_tracks
WHEN NEW.cue_manifest_hash IS NULL OR length(NEW.cue_manifest_hash) != 64
  OR NEW.cue_manifest_hash GLOB '*[^0-9a-f]*'
BEGIN
  SELECT RAISE(ABORT, 'SUBTITLE_CUE_MANIFEST_REQUIRED');
END;
)sql";

}  // namespace

Status migrate_cue_manifest_hash(db::Connection& connection) {
  auto exists = schema::column_exists(connection, "subtitle_tracks", "cue_manifest_hash",
                                      "检查字幕 cue manifest 字段失败");
  if (!exists) return fail(std::move(exists.error()));
  auto transaction = schema::begin_step(connection, db::Transaction::Mode::Immediate,
                                        "无法开始字幕 cue manifest 迁移事务");
  if (!transaction) return fail(std::move(transaction.error()));
  if (!*exists &&
      !connection.exec("ALTER TABLE subtitle_tracks ADD COLUMN cue_manifest_hash TEXT CHECK "
                       "(cue_manifest_hash IS NULL OR (length(cue_manifest_hash) = 64 AND "
                       "cue_manifest_hash NOT GLOB '*[^0-9a-f]*'))")) {
    return fail(CoreError::database_operation("添加字幕 cue manifest 字段失败"));
  }
  auto track_ids = tracks_without_hash(connection);
  if (!track_ids) return fail(std::move(track_ids.error()));
  for (const auto& track_id : *track_ids) {
    auto cues = stored_cues(connection, track_id);
    if (!cues) return fail(std::move(cues.error()));
    auto hash = library::subtitle::cue_manifest(*cues);
    if (!hash) return fail(std::move(hash.error()));
    auto store =
        connection.prepared("UPDATE subtitle_tracks SET cue_manifest_hash = ?1 WHERE id = ?2");
    store.bind(1, *hash).bind(2, track_id);
    if (!store.execute()) return fail(CoreError::database_operation("回填字幕 cue manifest 失败"));
  }
  if (!connection.exec(kManifestTriggers)) {
    return fail(CoreError::database_operation("创建字幕 cue manifest 约束失败"));
  }
  return schema::commit_step(*transaction, "提交字幕 cue manifest 迁移失败");
}

}  // namespace korvale::learning::repository
