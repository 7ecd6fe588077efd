#include "library/library_repository.hpp"

#include <sys/stat.h>

#include <vector>

#include "digest/digest.hpp"
#include "learning/core_database.hpp"
#include "learning/store_errors.hpp"
#include "library/library_errors.hpp"
#include "library/source_removal.hpp"
#include "library/store_io.hpp"
#include "library/video_example_schema.hpp"
#include "logging/log.hpp"

namespace korvale::library {

namespace {

namespace fs = std::filesystem;
using repository::managed_storage_error;

constexpr int kSecondaryBusyTimeoutMs = 5;
constexpr std::string_view kTemporarySuffix = ".partial";

// A ".<hash>.<token>.corrupt" file set aside during a replacement that a crash interrupted: it may
// go once the blob of its hash is back and intact.
bool superseded_quarantine(const fs::path& shard, std::string_view name) {
  constexpr std::string_view kSuffix = ".corrupt";
  if (name.size() < 66 + kSuffix.size() || name.front() != '.' || name[65] != '.' ||
      !name.ends_with(kSuffix)) {
    return false;
  }
  const std::string hash(name.substr(1, 64));
  if (!digest::is_lower_hex64(hash)) return false;
  struct stat blob_info {};
  const fs::path blob = shard / hash;
  if (::lstat(blob.c_str(), &blob_info) != 0 || !S_ISREG(blob_info.st_mode)) return false;
  auto digest = managed::hash_file(blob);
  return digest && digest->sha256 == hash;
}

// Cleans what a crash left in the blob shards: temporary ".partial" copies always, ".corrupt"
// files once their blob is intact again. Stored blobs are never touched, and anything in `blobs`
// that is not a shard folder is skipped with a warning rather than locking the user out.
Status sweep_blob_shards(const fs::path& root) {
  const fs::path blobs = root / "blobs";
  struct stat blobs_info {};
  if (::stat(blobs.c_str(), &blobs_info) != 0) return {};  // nothing stored yet
  if (auto checked = managed::check_not_symlink(blobs, "托管 blob 目录不能是符号链接"); !checked) {
    return checked;
  }
  std::error_code error;
  fs::directory_iterator shards(blobs, error);
  if (error) return fail(managed_storage_error("无法扫描托管 blob 目录"));
  for (; shards != fs::directory_iterator(); shards.increment(error)) {
    if (error) return fail(managed_storage_error("无法读取托管 blob 分片"));
    const fs::path shard = shards->path();
    struct stat shard_info {};
    if (::lstat(shard.c_str(), &shard_info) != 0) {
      return fail(managed_storage_error("无法读取托管 blob 分片"));
    }
    if (!S_ISDIR(shard_info.st_mode)) {
      // A copy of a new recording is written beside the shards until it knows its hash.
      const std::string name = shard.filename().string();
      if (S_ISREG(shard_info.st_mode) && name.starts_with('.') &&
          name.ends_with(kTemporarySuffix)) {
        if (managed::store_io::remove_name(shard)) {
          return fail(managed_storage_error("无法清理托管临时文件"));
        }
        (void)managed::store_io::sync_folder(blobs);
        continue;
      }
      logging::write(logging::Level::Warn, "korvale::library",
                     "managed store: skipping a stray entry in blobs: " +
                         repository::path_text(shard.filename()));
      continue;
    }

    fs::directory_iterator entries(shard, error);
    if (error) return fail(managed_storage_error("无法扫描托管 blob 分片"));
    bool removed = false;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
      if (error) return fail(managed_storage_error("无法读取托管 blob"));
      const std::string name = entries->path().filename().string();
      const bool temporary =
          name.size() >= kTemporarySuffix.size() && name.ends_with(kTemporarySuffix);
      if (!temporary && !name.ends_with(".corrupt")) continue;
      struct stat entry_info {};
      if (::lstat(entries->path().c_str(), &entry_info) != 0) {
        return fail(managed_storage_error("无法读取托管临时文件"));
      }
      if (!S_ISREG(entry_info.st_mode)) continue;
      if (!temporary && !superseded_quarantine(shard, name)) continue;
      if (managed::store_io::remove_name(entries->path())) {
        return fail(managed_storage_error("无法清理托管临时文件"));
      }
      removed = true;
    }
    if (error) return fail(managed_storage_error("无法读取托管 blob"));
    if (removed) (void)managed::store_io::sync_folder(shard);
  }
  if (error) return fail(managed_storage_error("无法读取托管 blob 分片"));
  return {};
}

struct UnavailableAsset {
  std::string content_hash;
  uint64_t size = 0;
};

Result<std::vector<UnavailableAsset>> unavailable_assets(db::Connection& connection) {
  auto statement = connection.prepare_uncached(
      "SELECT content_hash, storage_key, file_size_bytes FROM asset_local_locations"
      " WHERE availability <> 'AVAILABLE' ORDER BY content_hash");
  if (!statement.prepared()) return fail(CoreError::database_operation("准备旧托管资产迁移失败"));
  std::vector<UnavailableAsset> assets;
  for (;;) {
    auto row = statement.step();
    if (!row) return fail(CoreError::database_operation("查询旧托管资产迁移失败"));
    if (!*row) break;
    auto size = learning::repository::column_u64(statement, 2);
    if (statement.column_type(0) != SQLITE_TEXT || !size) {
      return fail(CoreError::database_operation("读取旧托管资产迁移失败"));
    }
    assets.push_back({std::string(statement.column_text(0)), *size});
  }
  return assets;
}

Result<std::vector<std::string>> local_origins(db::Connection& connection,
                                               const std::string& content_hash) {
  auto statement = connection.prepared(
      "SELECT o.origin_path FROM source_local_origins o JOIN sources s ON s.id = o.source_id"
      " WHERE s.content_hash = ?1"
      " UNION SELECT o.origin_path FROM subtitle_local_origins o"
      " JOIN subtitle_tracks t ON t.id = o.track_id WHERE t.content_hash = ?1"
      " UNION SELECT o.origin_path FROM recording_local_origins o"
      " JOIN pronunciation_attempts a ON a.id = o.attempt_id WHERE a.recording_content_hash = ?1"
      " ORDER BY 1");
  if (!statement.prepared()) {
    return fail(CoreError::database_operation("准备旧资产本地来源查询失败"));
  }
  statement.bind(1, content_hash);
  std::vector<std::string> origins;
  for (;;) {
    auto row = statement.step();
    if (!row) return fail(CoreError::database_operation("查询旧资产本地来源失败"));
    if (!*row) break;
    if (statement.column_type(0) != SQLITE_TEXT) {
      return fail(CoreError::database_operation("读取旧资产本地来源失败"));
    }
    origins.emplace_back(statement.column_text(0));
  }
  return origins;
}

// Re-verifies one local asset that is not available, or copies it back from the first of its
// recorded origins that still holds the same content. True when the blob is now in place.
Result<bool> repair_asset(db::Connection& connection, const fs::path& root,
                          const UnavailableAsset& asset, const managed::CapacityCheck& capacity,
                          std::string& storage_key) {
  auto key = managed::storage_key_for_digest(asset.content_hash);
  if (!key) return fail(std::move(key.error()));
  storage_key = std::move(*key);
  if (auto real = managed::ensure_managed_directory(root); !real)
    return fail(std::move(real.error()));
  auto blob = managed::resolve_storage_key(root, storage_key);
  if (!blob) return fail(std::move(blob.error()));

  const managed::ExpectedContent expected{asset.content_hash, asset.size};
  struct stat blob_info {};
  if (::stat(blob->c_str(), &blob_info) == 0 && managed::verify_managed_file(*blob, expected)) {
    return true;
  }
  auto origins = local_origins(connection, asset.content_hash);
  if (!origins) return fail(std::move(origins.error()));
  for (const auto& origin : *origins) {
    auto file = managed::resolve_regular_file(origin);
    if (file && managed::import_file(*file, *blob, expected, capacity)) return true;
  }
  return false;
}

// Assets recorded by older versions whose local copy is not known to be available: each one is
// checked again, or rebuilt from its origin, and marked available with the derived storage key.
// Each repaired row is committed on its own, so a later failure keeps the earlier repairs.
Status repair_unavailable_assets(db::Connection& connection, const fs::path& root,
                                 const managed::CapacityCheck& capacity) {
  auto assets = unavailable_assets(connection);
  if (!assets) return fail(std::move(assets.error()));
  for (const auto& asset : *assets) {
    std::string storage_key;
    auto repaired = repair_asset(connection, root, asset, capacity, storage_key);
    if (!repaired) return fail(std::move(repaired.error()));
    if (!*repaired) continue;
    auto now = repository::now_ms();
    if (!now) return fail(std::move(now.error()));
    auto update = connection.prepared(
        "UPDATE asset_local_locations SET storage_key = ?2, availability = 'AVAILABLE',"
        " verified_at_ms = ?3 WHERE content_hash = ?1");
    update.bind(1, asset.content_hash).bind(2, storage_key).bind(3, *now);
    if (!update.execute()) return fail(CoreError::database_operation("完成旧托管资产迁移失败"));
  }
  return {};
}

}  // namespace

Result<LibraryRepository> LibraryRepository::open(db::Connection connection,
                                                  std::optional<fs::path> managed_root,
                                                  managed::CapacityCheck capacity_check) {
  auto learning = learning::repository::open_database(std::move(connection));
  if (!learning) return fail(std::move(learning.error()));
  auto bare = learning::repository::release_wordbook_projections(std::move(*learning));
  if (!bare) return fail(std::move(bare.error()));
  if (auto ensured = video_examples::ensure_schema(*bare); !ensured) {
    return fail(std::move(ensured.error()));
  }
  if (managed_root) {
    if (auto created = managed::create_managed_directory(*managed_root); !created) {
      return fail(std::move(created.error()));
    }
    if (auto real = managed::ensure_managed_directory(*managed_root); !real) {
      return fail(std::move(real.error()));
    }
    if (auto swept = sweep_blob_shards(*managed_root); !swept) {
      return fail(std::move(swept.error()));
    }
    if (auto repaired = repair_unavailable_assets(*bare, *managed_root, capacity_check);
        !repaired) {
      return fail(std::move(repaired.error()));
    }
  }
  return LibraryRepository(std::move(*bare), std::move(managed_root), std::move(capacity_check));
}

Result<LearningResourceImportReport> LibraryRepository::import_learning_resource_directory(
    const repository::ImportLearningResourceDirectoryRequest& request) {
  auto replay = repository::check_import_request(connection_, request);
  if (!replay) return fail(std::move(replay.error()));
  if (*replay) return std::move(**replay);
  auto plan = repository::plan_import(request, managed_root_);
  if (!plan) return fail(std::move(plan.error()));
  return repository::register_import(connection_, request, std::move(*plan));
}

Result<SourceRecord> LibraryRepository::get_source(std::string_view source_id) {
  return repository::get_source(connection_, managed_root_, source_id);
}

Result<SourcePage> LibraryRepository::list_sources(const repository::SourceQuery& query) {
  return repository::list_sources(connection_, managed_root_, query);
}

Result<TodaySourceSummary> LibraryRepository::get_today_source_summary() {
  return repository::get_today_source_summary(connection_, managed_root_);
}

Status LibraryRepository::remove_source(std::string_view source_id) {
  return repository::remove_source(connection_, managed_root_, source_id);
}

Result<repository::SubtitleCuePage> LibraryRepository::list_subtitle_cues(
    const repository::SubtitleCueQuery& query) {
  return repository::list_subtitle_cues(connection_, query);
}

Result<PlaybackProgressView> LibraryRepository::save_playback_progress(
    const repository::SavePlaybackProgressRequest& request) {
  auto now = clock_();
  if (!now) return fail(std::move(now.error()));
  return repository::save_playback_progress(connection_, request, *now);
}

Result<PronunciationAttemptView> LibraryRepository::save_pronunciation_attempt(
    const repository::SavePronunciationAttemptRequest& request) {
  return repository::save_pronunciation_attempt(connection_, managed_root_, capacity_check_,
                                                request);
}

Result<std::vector<PronunciationAttemptView>> LibraryRepository::list_pronunciation_attempts(
    std::string_view source_id, const std::optional<std::string>& subtitle_track_id) {
  return repository::list_pronunciation_attempts(connection_, managed_root_, source_id,
                                                 subtitle_track_id);
}

Result<std::vector<repository::PendingManagedAssetUpload>>
LibraryRepository::list_pending_asset_uploads(uint32_t limit) {
  return repository::list_pending_asset_uploads(connection_, managed_root_, limit);
}

Result<std::vector<repository::PendingManagedAssetUpload>>
LibraryRepository::list_pending_recording_uploads(uint32_t limit) {
  return repository::list_pending_recording_uploads(connection_, managed_root_, limit,
                                                    recordings_backfilled_);
}

Result<std::optional<repository::PendingManagedAssetRestore>>
LibraryRepository::get_recording_asset_restore(std::string_view pronunciation_attempt_id) {
  return repository::get_recording_asset_restore(connection_, pronunciation_attempt_id);
}

Result<std::vector<repository::PendingManagedAssetRestore>>
LibraryRepository::list_pending_asset_restores(uint32_t limit) {
  return repository::list_pending_asset_restores(connection_, limit);
}

Result<bool> LibraryRepository::mark_asset_manifest_published(
    const repository::MarkAssetManifestPublishedRequest& request) {
  return repository::mark_asset_manifest_published(connection_, request);
}

Status LibraryRepository::ensure_managed_asset_restore_capacity(std::string_view staging_directory,
                                                                uint64_t expected_bytes) {
  return repository::ensure_managed_asset_restore_capacity(managed_root_, capacity_check_,
                                                           staging_directory, expected_bytes);
}

Result<std::string> LibraryRepository::ingest_verified_asset(
    const repository::IngestVerifiedAssetRequest& request) {
  return repository::ingest_verified_asset(connection_, managed_root_, capacity_check_, request);
}

Result<video_examples::VideoExampleIndexState> LibraryRepository::index_video_example_chunk(
    const std::optional<std::string>& source_id, uint32_t budget) {
  return video_examples::index_chunk(connection_, source_id, budget);
}

Result<std::vector<video_examples::VideoStudyExample>> LibraryRepository::list_video_study_examples(
    std::string_view word, uint32_t limit) {
  return video_examples::list_study_examples(connection_, word, limit);
}

Result<LibraryRepository> LibraryRepository::open_secondary_connection(
    const std::string& database_path) {
  auto connection = db::Connection::open(database_path, db::Connection::kDefaultFlags);
  // synchronous FULL as on every connection that writes the user's data (learning/core_database).
  if (!connection || !connection->set_busy_timeout(kSecondaryBusyTimeoutMs) ||
      !connection->exec("PRAGMA foreign_keys = 1") ||
      !connection->exec("PRAGMA synchronous = FULL")) {
    return fail(repository::open_database_error());
  }
  return LibraryRepository(std::move(*connection), std::nullopt, managed::storage_capacity_check);
}

}  // namespace korvale::library
