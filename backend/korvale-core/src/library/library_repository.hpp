// The library side of the learning database: imported learning resources, subtitles, playback
// progress, pronunciation attempts and managed assets, with the managed file store beside the
// database file.
//
// The primary repository of a workspace is opened once at start-up on the workspace thread; its
// open migrates the connection as the learning store does, prepares the managed store, deletes
// temporary copies a crash left behind and repairs local asset copies that are not available.
// The secondary repository serves the video-example queue thread on a light connection of its
// own and never touches the disk beyond the database.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "library/directory_import.hpp"
#include "library/library_errors.hpp"
#include "library/library_views.hpp"
#include "library/managed_assets.hpp"
#include "library/managed_files.hpp"
#include "library/playback_progress.hpp"
#include "library/pronunciation_attempts.hpp"
#include "library/source_listing.hpp"
#include "library/subtitle_cues.hpp"
#include "library/video_example_index.hpp"

namespace korvale::library {

class LibraryRepository {
 public:
  // `managed_root`: the `managed-library` folder beside the database file; absent, nothing on
  // disk is touched. A failure closes the connection.
  static Result<LibraryRepository> open(db::Connection connection,
                                        std::optional<std::filesystem::path> managed_root,
                                        managed::CapacityCheck capacity_check);
  // A further read-write connection to the same file, busy timeout 5 ms, foreign keys on; no
  // schema work. Every failure is DATABASE_OPEN_FAILED "无法打开霁岚英语学习资源数据库".
  static Result<LibraryRepository> open_secondary_connection(const std::string& database_path);

  LibraryRepository(LibraryRepository&&) noexcept = default;
  LibraryRepository& operator=(LibraryRepository&&) noexcept = default;

  db::Connection& connection() { return connection_; }
  const std::optional<std::filesystem::path>& managed_root() const { return managed_root_; }
  const managed::CapacityCheck& capacity_check() const { return capacity_check_; }
  bool recordings_backfilled() const { return recordings_backfilled_; }
  void mark_recordings_backfilled() { recordings_backfilled_ = true; }
  // The wall clock of the commands that compare a request's time with now (tests fix it).
  using Clock = std::function<Result<int64_t>()>;
  void set_clock(Clock clock) { clock_ = std::move(clock); }

  // ---- the library commands; each is one operation on this repository's connection ----------

  // The whole import in one call; the workspace runs its three phases apart instead
  // (directory_import.hpp), so that files are hashed away from the database thread.
  Result<LearningResourceImportReport> import_learning_resource_directory(
      const repository::ImportLearningResourceDirectoryRequest& request);
  Result<SourceRecord> get_source(std::string_view source_id);
  Result<SourcePage> list_sources(const repository::SourceQuery& query);
  Result<TodaySourceSummary> get_today_source_summary();
  Status remove_source(std::string_view source_id);
  Result<repository::SubtitleCuePage> list_subtitle_cues(const repository::SubtitleCueQuery& query);
  Result<PlaybackProgressView> save_playback_progress(
      const repository::SavePlaybackProgressRequest& request);
  Result<PronunciationAttemptView> save_pronunciation_attempt(
      const repository::SavePronunciationAttemptRequest& request);
  Result<std::vector<PronunciationAttemptView>> list_pronunciation_attempts(
      std::string_view source_id, const std::optional<std::string>& subtitle_track_id);

  Result<std::vector<repository::PendingManagedAssetUpload>> list_pending_asset_uploads(
      uint32_t limit);
  Result<std::vector<repository::PendingManagedAssetUpload>> list_pending_recording_uploads(
      uint32_t limit);
  Result<std::optional<repository::PendingManagedAssetRestore>> get_recording_asset_restore(
      std::string_view pronunciation_attempt_id);
  Result<std::vector<repository::PendingManagedAssetRestore>> list_pending_asset_restores(
      uint32_t limit);
  Result<bool> mark_asset_manifest_published(
      const repository::MarkAssetManifestPublishedRequest& request);
  Status ensure_managed_asset_restore_capacity(std::string_view staging_directory,
                                               uint64_t expected_bytes);
  Result<std::string> ingest_verified_asset(const repository::IngestVerifiedAssetRequest& request);

  Result<video_examples::VideoExampleIndexState> index_video_example_chunk(
      const std::optional<std::string>& source_id, uint32_t budget);
  Result<std::vector<video_examples::VideoStudyExample>> list_video_study_examples(
      std::string_view word, uint32_t limit);

 private:
  LibraryRepository(db::Connection connection, std::optional<std::filesystem::path> managed_root,
                    managed::CapacityCheck capacity_check)
      : connection_(std::move(connection)),
        managed_root_(std::move(managed_root)),
        capacity_check_(std::move(capacity_check)) {}

  db::Connection connection_;
  std::optional<std::filesystem::path> managed_root_;
  managed::CapacityCheck capacity_check_;
  bool recordings_backfilled_ = false;
  Clock clock_ = repository::now_ms;
};

}  // namespace korvale::library
