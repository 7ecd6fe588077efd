// The library functions: sources, subtitle cues, folder imports, playback progress, pronunciation
// attempts, managed assets and local video examples. Each runs against the library store of the
// thread that serves its lane: the workspace thread for the foreground lane, the video-example
// thread (with a connection of its own) for the two video-example functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "functions/function.hpp"
#include "library/library_repository.hpp"
#include "records/library_records.hpp"

namespace korvale::bridge::functions {

namespace library_store = library::repository;

// --- sources and subtitles --------------------------------------------------------------------

template <>
struct Function<calls::GetSource> {
  static Result<library::SourceRecord> run(WorkerStores& stores, const std::string& source_id);
};

template <>
struct Function<calls::ListSources> {
  static Result<library::SourcePage> run(WorkerStores& stores,
                                         const library_store::SourceQuery& query);
};

template <>
struct Function<calls::GetTodaySourceSummary> {
  static Result<library::TodaySourceSummary> run(WorkerStores& stores);
};

template <>
struct Function<calls::RemoveSource> {
  static Status run(WorkerStores& stores, const std::string& source_id);
};

template <>
struct Function<calls::ListSubtitleCues> {
  static Result<library_store::SubtitleCuePage> run(WorkerStores& stores,
                                                    const library_store::SubtitleCueQuery& query);
};

// import_learning_resource_directory: the request is checked (and a replay answered) on the
// workspace thread; discovery, hashing and parsing run in the call's job, away from that thread,
// so other calls are served meanwhile; the plan is then registered by a second command.
template <>
struct Function<calls::ImportLearningResourceDirectory> {
  static Reply<library::LearningResourceImportReport> job(
      const WorkspaceHandle& workspace, const ImportLearningResourceDirectoryRequestDto& request);
};

// --- playback and pronunciation ---------------------------------------------------------------

template <>
struct Function<calls::SavePlaybackProgress> {
  static Result<library::PlaybackProgressView> run(
      WorkerStores& stores, const library_store::SavePlaybackProgressRequest& request);
};

// save_pronunciation_attempt: the scores must be the text of exactly one JSON value
// (INVALID_ARGUMENT "跟读评分 JSON 无效" otherwise, nothing stored).
template <>
struct Function<calls::SavePronunciationAttempt> {
  static Result<PronunciationAttemptDto> run(WorkerStores& stores,
                                             const SavePronunciationAttemptRequestDto& request);
};

template <>
struct Function<calls::ListPronunciationAttempts> {
  static Result<std::vector<PronunciationAttemptDto>> run(
      WorkerStores& stores, const std::string& source_id,
      const std::optional<std::string>& subtitle_track_id);
};

// --- managed assets ---------------------------------------------------------------------------

template <>
struct Function<calls::ListPendingAssetUploads> {
  static constexpr std::string_view command = "ListPendingManagedAssetUploads";
  static Result<std::vector<library_store::PendingManagedAssetUpload>> run(WorkerStores& stores,
                                                                           uint32_t limit);
};

template <>
struct Function<calls::ListPendingRecordingUploads> {
  static Result<std::vector<library_store::PendingManagedAssetUpload>> run(WorkerStores& stores,
                                                                           uint32_t limit);
};

template <>
struct Function<calls::GetRecordingAssetRestore> {
  static Result<std::optional<library_store::PendingManagedAssetRestore>> run(
      WorkerStores& stores, const std::string& pronunciation_attempt_id);
};

template <>
struct Function<calls::MarkAssetManifestPublished> {
  static constexpr std::string_view command = "MarkManagedAssetManifestPublished";
  static Result<bool> run(WorkerStores& stores,
                          const library_store::MarkAssetManifestPublishedRequest& request);
};

template <>
struct Function<calls::ListPendingAssetRestores> {
  static constexpr std::string_view command = "ListPendingManagedAssetRestores";
  static Result<std::vector<library_store::PendingManagedAssetRestore>> run(WorkerStores& stores,
                                                                            uint32_t limit);
};

template <>
struct Function<calls::EnsureManagedAssetRestoreCapacity> {
  static Status run(WorkerStores& stores, const std::string& staging_directory,
                    uint64_t expected_bytes);
};

template <>
struct Function<calls::IngestVerifiedAsset> {
  static constexpr std::string_view command = "IngestVerifiedManagedAsset";
  static Result<std::string> run(WorkerStores& stores,
                                 const library_store::IngestVerifiedAssetRequest& request);
};

// --- video examples: on their own lane (the foreground one in memory) -------------------------

template <>
struct Function<calls::IndexVideoExampleChunk> {
  static constexpr LaneId lane = LaneId::VideoExamples;
  static Result<library::video_examples::VideoExampleIndexState> run(
      WorkerStores& stores, const std::optional<std::string>& source_id, uint32_t max_cues);
};

template <>
struct Function<calls::ListVideoStudyExamples> {
  static constexpr LaneId lane = LaneId::VideoExamples;
  static Result<std::vector<library::video_examples::VideoStudyExample>> run(
      WorkerStores& stores, const std::string& word, uint32_t limit);
};

}  // namespace korvale::bridge::functions
