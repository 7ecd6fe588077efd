#include "functions/library.hpp"

#include <filesystem>
#include <utility>

#include "codec/json_reader.hpp"
#include "codec/json_text.hpp"
#include "library/directory_import.hpp"
#include "library/library_errors.hpp"

namespace korvale::bridge::functions {

using library::LibraryRepository;
using workspace::with_store;

namespace {

template <class Arm>
auto with_library(WorkerStores& stores, Arm&& arm) {
  return with_store(stores.library, std::forward<Arm>(arm));
}

PronunciationAttemptDto attempt_record(library::PronunciationAttemptView view) {
  std::optional<std::string> scores;
  if (view.scores) scores = codec::write_json(*view.scores);
  return PronunciationAttemptDto{
      .id = std::move(view.id),
      .sourceId = std::move(view.sourceId),
      .learningItemId = std::move(view.learningItemId),
      .subtitleTrackId = std::move(view.subtitleTrackId),
      .cueOrdinal = view.cueOrdinal,
      .recordingPath = std::move(view.recordingPath),
      .recordingContentHash = std::move(view.recordingContentHash),
      .recordingSizeBytes = view.recordingSizeBytes,
      .recordingRevision = view.recordingRevision,
      .durationMs = view.durationMs,
      .transcript = std::move(view.transcript),
      .scores = std::move(scores),
      .createdAtMs = view.createdAtMs,
      .localAvailability = static_cast<LocalAssetAvailabilityDto>(view.localAvailability),
  };
}

// --- the two commands of an import ------------------------------------------------------------

// What the job needs before it plans: an earlier import's report, or where managed copies go.
struct ImportStart {
  std::optional<library::LearningResourceImportReport> replay;
  std::optional<std::filesystem::path> managed_root;
};

struct CheckImport {
  using Request = library_store::ImportLearningResourceDirectoryRequest;
  using Response = ImportStart;
  static constexpr workspace::CommandKind kind{"CheckLearningResourceImport", LaneId::Foreground};
  static Result<ImportStart> run(WorkerStores& stores, Request& request) {
    return with_library(stores, [&](LibraryRepository& library) -> Result<ImportStart> {
      auto replay = library_store::check_import_request(library.connection(), request);
      if (!replay) return fail(std::move(replay.error()));
      return ImportStart{std::move(*replay), library.managed_root()};
    });
  }
};

struct RegisterImport {
  struct Request {
    library_store::ImportLearningResourceDirectoryRequest request;
    library_store::ImportPlan plan;
  };
  using Response = library::LearningResourceImportReport;
  static constexpr workspace::CommandKind kind{"ImportLearningResourceDirectory",
                                               LaneId::Foreground};
  static Result<Response> run(WorkerStores& stores, Request& request) {
    return with_library(stores, [&](LibraryRepository& library) {
      return library_store::register_import(library.connection(), request.request,
                                            std::move(request.plan));
    });
  }
};

}  // namespace

// --- sources and subtitles --------------------------------------------------------------------

Result<library::SourceRecord> Function<calls::GetSource>::run(WorkerStores& stores,
                                                              const std::string& source_id) {
  return with_library(stores,
                      [&](LibraryRepository& library) { return library.get_source(source_id); });
}

Result<library::SourcePage> Function<calls::ListSources>::run(
    WorkerStores& stores, const library_store::SourceQuery& query) {
  return with_library(stores,
                      [&](LibraryRepository& library) { return library.list_sources(query); });
}

Result<library::TodaySourceSummary> Function<calls::GetTodaySourceSummary>::run(
    WorkerStores& stores) {
  return with_library(
      stores, [](LibraryRepository& library) { return library.get_today_source_summary(); });
}

Status Function<calls::RemoveSource>::run(WorkerStores& stores, const std::string& source_id) {
  return with_library(stores,
                      [&](LibraryRepository& library) { return library.remove_source(source_id); });
}

Result<library_store::SubtitleCuePage> Function<calls::ListSubtitleCues>::run(
    WorkerStores& stores, const library_store::SubtitleCueQuery& query) {
  return with_library(
      stores, [&](LibraryRepository& library) { return library.list_subtitle_cues(query); });
}

Reply<library::LearningResourceImportReport> Function<calls::ImportLearningResourceDirectory>::job(
    const WorkspaceHandle& workspace, const ImportLearningResourceDirectoryRequestDto& wire) {
  library_store::ImportLearningResourceDirectoryRequest request{
      .generatedSubtitlePaths = wire.generatedSubtitlePaths.value_or(std::vector<std::string>{}),
      .clientRequestId = wire.clientRequestId,
      .rootPath = wire.rootPath,
      .importedAtMs = wire.importedAtMs,
  };
  auto start = workspace.request<CheckImport>(request);
  if (!start) return std::unexpected(std::move(start.error()));
  if (start->replay) return std::move(*start->replay);
  auto plan = library_store::plan_import(request, start->managed_root);
  if (!plan) return std::unexpected(workspace::ApiError::from_core_error(plan.error()));
  return workspace.request<RegisterImport>({std::move(request), std::move(*plan)});
}

// --- playback and pronunciation ---------------------------------------------------------------

Result<library::PlaybackProgressView> Function<calls::SavePlaybackProgress>::run(
    WorkerStores& stores, const library_store::SavePlaybackProgressRequest& request) {
  return with_library(
      stores, [&](LibraryRepository& library) { return library.save_playback_progress(request); });
}

Result<PronunciationAttemptDto> Function<calls::SavePronunciationAttempt>::run(
    WorkerStores& stores, const SavePronunciationAttemptRequestDto& wire) {
  std::optional<nlohmann::json> scores;
  if (wire.scores) {
    auto parsed = codec::parse_json(*wire.scores);
    if (!parsed) return fail(library_store::invalid_field("scoresJson", "跟读评分 JSON 无效"));
    scores = std::move(*parsed);
  }
  const library_store::SavePronunciationAttemptRequest request{
      .clientRequestId = wire.clientRequestId,
      .sourceId = wire.sourceId,
      .learningItemId = wire.learningItemId,
      .subtitleTrackId = wire.subtitleTrackId,
      .cueOrdinal = wire.cueOrdinal,
      .recordingPath = wire.recordingPath,
      .durationMs = wire.durationMs,
      .transcript = wire.transcript,
      .scores = std::move(scores),
      .createdAtMs = wire.createdAtMs,
  };
  return with_library(stores, [&](LibraryRepository& library) -> Result<PronunciationAttemptDto> {
    auto saved = library.save_pronunciation_attempt(request);
    if (!saved) return fail(std::move(saved.error()));
    return attempt_record(std::move(*saved));
  });
}

Result<std::vector<PronunciationAttemptDto>> Function<calls::ListPronunciationAttempts>::run(
    WorkerStores& stores, const std::string& source_id,
    const std::optional<std::string>& subtitle_track_id) {
  return with_library(
      stores, [&](LibraryRepository& library) -> Result<std::vector<PronunciationAttemptDto>> {
        auto views = library.list_pronunciation_attempts(source_id, subtitle_track_id);
        if (!views) return fail(std::move(views.error()));
        std::vector<PronunciationAttemptDto> records;
        records.reserve(views->size());
        for (auto& view : *views) records.push_back(attempt_record(std::move(view)));
        return records;
      });
}

// --- managed assets ---------------------------------------------------------------------------

Result<std::vector<library_store::PendingManagedAssetUpload>>
Function<calls::ListPendingAssetUploads>::run(WorkerStores& stores, uint32_t limit) {
  return with_library(stores, [&](LibraryRepository& library) {
    return library.list_pending_asset_uploads(limit);
  });
}

Result<std::vector<library_store::PendingManagedAssetUpload>>
Function<calls::ListPendingRecordingUploads>::run(WorkerStores& stores, uint32_t limit) {
  return with_library(stores, [&](LibraryRepository& library) {
    return library.list_pending_recording_uploads(limit);
  });
}

Result<std::optional<library_store::PendingManagedAssetRestore>>
Function<calls::GetRecordingAssetRestore>::run(WorkerStores& stores,
                                               const std::string& pronunciation_attempt_id) {
  return with_library(stores, [&](LibraryRepository& library) {
    return library.get_recording_asset_restore(pronunciation_attempt_id);
  });
}

Result<bool> Function<calls::MarkAssetManifestPublished>::run(
    WorkerStores& stores, const library_store::MarkAssetManifestPublishedRequest& request) {
  return with_library(stores, [&](LibraryRepository& library) {
    return library.mark_asset_manifest_published(request);
  });
}

Result<std::vector<library_store::PendingManagedAssetRestore>>
Function<calls::ListPendingAssetRestores>::run(WorkerStores& stores, uint32_t limit) {
  return with_library(stores, [&](LibraryRepository& library) {
    return library.list_pending_asset_restores(limit);
  });
}

Status Function<calls::EnsureManagedAssetRestoreCapacity>::run(WorkerStores& stores,
                                                               const std::string& staging_directory,
                                                               uint64_t expected_bytes) {
  return with_library(stores, [&](LibraryRepository& library) {
    return library.ensure_managed_asset_restore_capacity(staging_directory, expected_bytes);
  });
}

Result<std::string> Function<calls::IngestVerifiedAsset>::run(
    WorkerStores& stores, const library_store::IngestVerifiedAssetRequest& request) {
  return with_library(
      stores, [&](LibraryRepository& library) { return library.ingest_verified_asset(request); });
}

// --- video examples ---------------------------------------------------------------------------

Result<library::video_examples::VideoExampleIndexState>
Function<calls::IndexVideoExampleChunk>::run(WorkerStores& stores,
                                             const std::optional<std::string>& source_id,
                                             uint32_t max_cues) {
  return with_library(stores, [&](LibraryRepository& library) {
    return library.index_video_example_chunk(source_id, max_cues);
  });
}

Result<std::vector<library::video_examples::VideoStudyExample>>
Function<calls::ListVideoStudyExamples>::run(WorkerStores& stores, const std::string& word,
                                             uint32_t limit) {
  return with_library(stores, [&](LibraryRepository& library) {
    return library.list_video_study_examples(word, limit);
  });
}

}  // namespace korvale::bridge::functions
