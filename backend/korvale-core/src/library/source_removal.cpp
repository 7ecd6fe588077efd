#include "library/source_removal.hpp"

#include <unistd.h>

#include <set>
#include <string>

#include "library/library_errors.hpp"
#include "library/managed_files.hpp"

namespace korvale::library::repository {
namespace {

// Gathers the content hashes of the source's files that live in the managed store.
Status collect_managed_hashes(db::Connection& connection, std::string_view sql,
                              std::string_view source_id, std::string_view read_failed,
                              std::set<std::string>& hashes) {
  auto stmt = connection.prepared(sql);
  if (!stmt.prepared()) return fail(CoreError::database_operation("准备学习资源删除失败"));
  stmt.bind(1, source_id);
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(CoreError::database_operation(std::string(read_failed)));
    if (!*row) return {};
    if (stmt.column_type(0) != SQLITE_TEXT || stmt.column_type(1) != SQLITE_TEXT) {
      return fail(CoreError::database_operation(std::string(read_failed)));
    }
    if (stmt.column_text(1).starts_with("blobs/")) hashes.emplace(stmt.column_text(0));
  }
}

Status delete_rows(db::Connection& connection, std::string_view sql, std::string_view source_id,
                   std::string_view message) {
  auto stmt = connection.prepared(sql);
  stmt.bind(1, source_id);
  if (!stmt.execute()) return fail(CoreError::database_operation(std::string(message)));
  return {};
}

// Of the collected contents, those that no remaining row names; their local location rows go.
Result<std::set<std::string>> release_unnamed_contents(db::Connection& connection,
                                                       const std::set<std::string>& hashes) {
  std::set<std::string> released;
  for (const auto& hash : hashes) {
    auto named = connection.prepared(R"sql(
SELECT EXISTS (SELECT 1 FROM sources WHERE content_hash = ?1)
  OR EXISTS (SELECT 1 FROM subtitle_tracks WHERE content_hash = ?1)
  OR EXISTS (SELECT 1 FROM pronunciation_attempts WHERE recording_content_hash = ?1)
  OR EXISTS (SELECT 1 FROM asset_sync_records WHERE content_hash = ?1))sql");
    named.bind(1, hash);
    auto row = named.step();
    if (!row || !*row) return fail(CoreError::database_operation("删除学习资源失败"));
    if (named.column_int64(0) != 0) continue;
    auto forget = connection.prepared("DELETE FROM asset_local_locations WHERE content_hash = ?1");
    forget.bind(1, hash);
    if (!forget.execute()) return fail(CoreError::database_operation("删除学习资源失败"));
    released.insert(hash);
  }
  return released;
}

}  // namespace

Status remove_source(db::Connection& connection,
                     const std::optional<std::filesystem::path>& managed_root,
                     std::string_view source_id) {
  if (auto id = require_uuid(source_id, "sourceId"); !id) return id;
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(CoreError::database_operation("准备删除学习资源失败"));

  std::set<std::string> hashes;
  if (auto collected = collect_managed_hashes(
          connection, "SELECT content_hash, media_storage_key FROM sources WHERE id = ?1",
          source_id, "读取学习资源媒体路径失败", hashes);
      !collected) {
    return collected;
  }
  if (auto collected = collect_managed_hashes(
          connection, "SELECT content_hash, storage_key FROM subtitle_tracks WHERE source_id = ?1",
          source_id, "读取字幕路径失败", hashes);
      !collected) {
    return collected;
  }
  if (auto collected = collect_managed_hashes(
          connection,
          "SELECT recording_content_hash, recording_storage_key FROM pronunciation_attempts"
          " WHERE source_id = ?1",
          source_id, "读取跟读录音路径失败", hashes);
      !collected) {
    return collected;
  }

  {
    auto remove = connection.prepared("DELETE FROM sources WHERE id = ?1");
    remove.bind(1, source_id);
    auto removed = remove.execute();
    if (!removed) return fail(CoreError::database_operation("删除学习资源失败"));
    if (*removed == 0) return fail(invalid_field("sourceId", "学习资源不存在"));
  }
  const std::pair<std::string_view, std::string_view> dependents[] = {
      {"DELETE FROM subtitle_cues WHERE track_id IN"
       " (SELECT id FROM subtitle_tracks WHERE source_id = ?1)",
       "删除字幕内容失败"},
      {"DELETE FROM subtitle_tracks WHERE source_id = ?1", "删除字幕轨失败"},
      {"DELETE FROM playback_progress WHERE source_id = ?1", "删除播放进度失败"},
      {"DELETE FROM pronunciation_attempts WHERE source_id = ?1", "删除跟读记录失败"},
  };
  for (const auto& [sql, message] : dependents) {
    if (auto deleted = delete_rows(connection, sql, source_id, message); !deleted) return deleted;
  }
  auto released = release_unnamed_contents(connection, hashes);
  if (!released) return fail(std::move(released.error()));
  if (!transaction->commit()) return fail(CoreError::database_operation("提交删除学习资源失败"));

  // Best effort after the commit: a file left behind is only unused space.
  if (managed_root) {
    for (const auto& hash : *released) {
      auto key = managed::storage_key_for_digest(hash);
      if (!key) continue;
      auto blob = managed::resolve_storage_key(*managed_root, *key);
      if (!blob) continue;
      managed::remove_stored_file(*blob);
    }
  }
  return {};
}

}  // namespace korvale::library::repository
