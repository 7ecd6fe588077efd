// The library module: learning resources (sources, subtitle tracks and cues, playback progress),
// folder imports, pronunciation attempts, managed assets (uploads, published manifests, restores)
// and local video examples; their records and the calls that use them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/call.hpp"
#include "wire/codec.hpp"

namespace korvale::bridge {

enum class MediaKindDto : int32_t { audio, video };
enum class SubtitleFormatDto : int32_t { srt, webVtt, lrc };
enum class LocalAssetAvailabilityDto : int32_t { available, unavailable, corrupt };
enum class ManagedAssetKindDto : int32_t { media, subtitle, selectedRecording, dictionary };

KORVALE_WIRE_ENUMERATION(MediaKindDto, video);
KORVALE_WIRE_ENUMERATION(SubtitleFormatDto, lrc);
KORVALE_WIRE_ENUMERATION(LocalAssetAvailabilityDto, corrupt);
KORVALE_WIRE_ENUMERATION(ManagedAssetKindDto, dictionary);

// --- sources and subtitles --------------------------------------------------------------------

struct PlaybackProgressDto {
  std::string sourceId;
  uint64_t positionMs = 0;
  std::optional<uint64_t> durationMs;
  bool isCompleted = false;
  uint64_t revision = 0;
  int64_t updatedAtMs = 0;
  bool operator==(const PlaybackProgressDto&) const = default;
};
KORVALE_WIRE_RECORD(PlaybackProgressDto, sourceId, positionMs, durationMs, isCompleted, revision,
                    updatedAtMs);

struct SubtitleTrackDto {
  std::string id;
  std::string sourceId;
  std::string path;
  SubtitleFormatDto format = SubtitleFormatDto::srt;
  std::optional<std::string> languageTag;
  std::string contentHash;
  uint64_t fileSizeBytes = 0;
  uint64_t cueCount = 0;
  std::vector<std::string> warnings;
  LocalAssetAvailabilityDto localAvailability = LocalAssetAvailabilityDto::unavailable;
  bool operator==(const SubtitleTrackDto&) const = default;
};
KORVALE_WIRE_RECORD(SubtitleTrackDto, id, sourceId, path, format, languageTag, contentHash,
                    fileSizeBytes, cueCount, warnings, localAvailability);

struct SourceDto {
  std::string id;
  MediaKindDto mediaKind = MediaKindDto::audio;
  std::string title;
  std::string mediaPath;
  std::string contentHash;
  uint64_t fileSizeBytes = 0;
  uint64_t revision = 0;
  std::vector<SubtitleTrackDto> subtitleTracks;
  std::optional<PlaybackProgressDto> progress;
  int64_t importedAtMs = 0;
  int64_t updatedAtMs = 0;
  LocalAssetAvailabilityDto localAvailability = LocalAssetAvailabilityDto::unavailable;
  bool operator==(const SourceDto&) const = default;
};
KORVALE_WIRE_RECORD(SourceDto, id, mediaKind, title, mediaPath, contentHash, fileSizeBytes,
                    revision, subtitleTracks, progress, importedAtMs, updatedAtMs,
                    localAvailability);

struct SourceQueryDto {
  std::optional<MediaKindDto> mediaKind;
  uint32_t pageSize = 0;
  std::optional<std::string> cursor;
  bool operator==(const SourceQueryDto&) const = default;
};
KORVALE_WIRE_RECORD(SourceQueryDto, mediaKind, pageSize, cursor);

struct SourcePageDto {
  std::vector<SourceDto> sources;
  std::optional<std::string> nextCursor;
  bool operator==(const SourcePageDto&) const = default;
};
KORVALE_WIRE_RECORD(SourcePageDto, sources, nextCursor);

struct SubtitleCueQueryDto {
  std::string trackId;
  uint32_t pageSize = 0;
  std::optional<std::string> cursor;
  bool operator==(const SubtitleCueQueryDto&) const = default;
};
KORVALE_WIRE_RECORD(SubtitleCueQueryDto, trackId, pageSize, cursor);

struct SubtitleCueDto {
  uint32_t ordinal = 0;
  uint64_t startMs = 0;
  uint64_t endMs = 0;
  std::string text;
  bool operator==(const SubtitleCueDto&) const = default;
};
KORVALE_WIRE_RECORD(SubtitleCueDto, ordinal, startMs, endMs, text);

struct SubtitleCuePageDto {
  std::vector<SubtitleCueDto> cues;
  std::optional<std::string> nextCursor;
  bool operator==(const SubtitleCuePageDto&) const = default;
};
KORVALE_WIRE_RECORD(SubtitleCuePageDto, cues, nextCursor);

struct ImportLearningResourceDirectoryRequestDto {
  std::optional<std::vector<std::string>> generatedSubtitlePaths;
  std::string clientRequestId;
  std::string rootPath;
  int64_t importedAtMs = 0;
  bool operator==(const ImportLearningResourceDirectoryRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(ImportLearningResourceDirectoryRequestDto, generatedSubtitlePaths,
                    clientRequestId, rootPath, importedAtMs);

struct ImportedSourceSummaryDto {
  std::string sourceId;
  std::string title;
  MediaKindDto mediaKind = MediaKindDto::audio;
  uint32_t subtitleTrackCount = 0;
  uint64_t subtitleCueCount = 0;
  std::vector<std::string> warnings;
  bool operator==(const ImportedSourceSummaryDto&) const = default;
};
KORVALE_WIRE_RECORD(ImportedSourceSummaryDto, sourceId, title, mediaKind, subtitleTrackCount,
                    subtitleCueCount, warnings);

struct LearningResourceImportReportDto {
  std::string rootPath;
  std::vector<ImportedSourceSummaryDto> sources;
  uint64_t orphanSubtitleCount = 0;
  int64_t importedAtMs = 0;
  std::vector<std::string> warnings;
  bool operator==(const LearningResourceImportReportDto&) const = default;
};
KORVALE_WIRE_RECORD(LearningResourceImportReportDto, rootPath, sources, orphanSubtitleCount,
                    importedAtMs, warnings);

struct TodaySourceSummaryDto {
  uint64_t sourceCount = 0;
  std::vector<SourceDto> recentSources;
  bool operator==(const TodaySourceSummaryDto&) const = default;
};
KORVALE_WIRE_RECORD(TodaySourceSummaryDto, sourceCount, recentSources);

// --- playback and pronunciation ---------------------------------------------------------------

struct SavePlaybackProgressRequestDto {
  std::string clientRequestId;
  std::string sourceId;
  uint64_t expectedRevision = 0;
  uint64_t positionMs = 0;
  std::optional<uint64_t> durationMs;
  bool isCompleted = false;
  int64_t occurredAtMs = 0;
  bool operator==(const SavePlaybackProgressRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(SavePlaybackProgressRequestDto, clientRequestId, sourceId, expectedRevision,
                    positionMs, durationMs, isCompleted, occurredAtMs);

struct SavePronunciationAttemptRequestDto {
  std::string clientRequestId;
  std::string sourceId;
  std::optional<std::string> learningItemId;
  std::optional<std::string> subtitleTrackId;
  std::optional<uint32_t> cueOrdinal;
  std::string recordingPath;
  uint64_t durationMs = 0;
  std::optional<std::string> transcript;
  std::optional<std::string> scores;  // the text of one JSON value
  int64_t createdAtMs = 0;
  bool operator==(const SavePronunciationAttemptRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(SavePronunciationAttemptRequestDto, clientRequestId, sourceId, learningItemId,
                    subtitleTrackId, cueOrdinal, recordingPath, durationMs, transcript, scores,
                    createdAtMs);

struct PronunciationAttemptDto {
  std::string id;
  std::string sourceId;
  std::optional<std::string> learningItemId;
  std::optional<std::string> subtitleTrackId;
  std::optional<uint32_t> cueOrdinal;
  std::string recordingPath;
  std::string recordingContentHash;
  uint64_t recordingSizeBytes = 0;
  uint64_t recordingRevision = 0;
  uint64_t durationMs = 0;
  std::optional<std::string> transcript;
  std::optional<std::string> scores;  // compact JSON, keys in ascending byte order
  int64_t createdAtMs = 0;
  LocalAssetAvailabilityDto localAvailability = LocalAssetAvailabilityDto::unavailable;
  bool operator==(const PronunciationAttemptDto&) const = default;
};
KORVALE_WIRE_RECORD(PronunciationAttemptDto, id, sourceId, learningItemId, subtitleTrackId,
                    cueOrdinal, recordingPath, recordingContentHash, recordingSizeBytes,
                    recordingRevision, durationMs, transcript, scores, createdAtMs,
                    localAvailability);

// --- managed assets ---------------------------------------------------------------------------

struct ManagedAssetAssociationDto {
  std::optional<std::string> sourceId;
  std::optional<std::string> subtitleTrackId;
  std::optional<std::string> pronunciationAttemptId;
  std::optional<std::string> dictionaryId;
  bool operator==(const ManagedAssetAssociationDto&) const = default;
};
KORVALE_WIRE_RECORD(ManagedAssetAssociationDto, sourceId, subtitleTrackId, pronunciationAttemptId,
                    dictionaryId);

struct ManagedAssetBindingDto {
  std::string assetId;
  uint64_t revision = 0;
  ManagedAssetKindDto kind = ManagedAssetKindDto::media;
  std::string displayName;
  std::optional<std::string> mediaType;
  int64_t createdAtMs = 0;
  std::string contentHash;
  uint64_t fileSizeBytes = 0;
  ManagedAssetAssociationDto association;
  bool operator==(const ManagedAssetBindingDto&) const = default;
};
KORVALE_WIRE_RECORD(ManagedAssetBindingDto, assetId, revision, kind, displayName, mediaType,
                    createdAtMs, contentHash, fileSizeBytes, association);

struct AssetManifestRefDto {
  uint32_t protocolVersion = 0;
  std::string opaqueObjectId;
  bool operator==(const AssetManifestRefDto&) const = default;
};
KORVALE_WIRE_RECORD(AssetManifestRefDto, protocolVersion, opaqueObjectId);

struct PendingManagedAssetUploadDto {
  ManagedAssetBindingDto binding;
  std::string localPath;
  bool operator==(const PendingManagedAssetUploadDto&) const = default;
};
KORVALE_WIRE_RECORD(PendingManagedAssetUploadDto, binding, localPath);

struct PendingManagedAssetRestoreDto {
  ManagedAssetBindingDto binding;
  AssetManifestRefDto manifest;
  bool operator==(const PendingManagedAssetRestoreDto&) const = default;
};
KORVALE_WIRE_RECORD(PendingManagedAssetRestoreDto, binding, manifest);

struct IngestVerifiedAssetRequestDto {
  ManagedAssetBindingDto binding;
  std::string stagingPath;
  int64_t verifiedAtMs = 0;
  bool operator==(const IngestVerifiedAssetRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(IngestVerifiedAssetRequestDto, binding, stagingPath, verifiedAtMs);

struct MarkAssetManifestPublishedRequestDto {
  std::string clientRequestId;
  ManagedAssetBindingDto binding;
  AssetManifestRefDto manifest;
  int64_t publishedAtMs = 0;
  bool operator==(const MarkAssetManifestPublishedRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(MarkAssetManifestPublishedRequestDto, clientRequestId, binding, manifest,
                    publishedAtMs);

// --- video examples ---------------------------------------------------------------------------

struct VideoExampleIndexStateDto {
  uint32_t indexedCueCount = 0;
  bool isComplete = false;
  bool operator==(const VideoExampleIndexStateDto&) const = default;
};
KORVALE_WIRE_RECORD(VideoExampleIndexStateDto, indexedCueCount, isComplete);

struct VideoStudyExampleDto {
  std::string sourceId;
  std::string sourceTitle;
  std::string trackId;
  uint32_t cueOrdinal = 0;
  uint64_t startMs = 0;
  uint64_t endMs = 0;
  std::string darurid;
  std::optional<std::string> translation;
  bool operator==(const VideoStudyExampleDto&) const = default;
};
KORVALE_WIRE_RECORD(VideoStudyExampleDto, sourceId, sourceTitle, trackId, cueOrdinal, startMs,
                    endMs, darurid, translation);

}  // namespace korvale::bridge

namespace korvale::bridge::calls {

// ensure_managed_asset_restore_capacity: room for a restore of `expectedBytes` beside the
// workspace's own staging folder.
using EnsureManagedAssetRestoreCapacity =
    Signature<"ensure_managed_asset_restore_capacity", "library", kHandle, void, std::string,
              uint64_t>;
// get_recording_asset_restore: the published recording of an attempt whose file is missing here.
using GetRecordingAssetRestore =
    Signature<"get_recording_asset_restore", "library", kHandle,
              std::optional<PendingManagedAssetRestoreDto>, std::string>;
using GetSource = Signature<"get_source", "library", kHandle, SourceDto, std::string>;
using GetTodaySourceSummary =
    Signature<"get_today_source_summary", "library", kHandle, TodaySourceSummaryDto>;
using ImportLearningResourceDirectory =
    Signature<"import_learning_resource_directory", "library", kHandle,
              LearningResourceImportReportDto, ImportLearningResourceDirectoryRequestDto>;
// index_video_example_chunk: indexes up to `maxCues` cues of the next track that needs it.
using IndexVideoExampleChunk =
    Signature<"index_video_example_chunk", "library", kHandle, VideoExampleIndexStateDto,
              std::optional<std::string>, uint32_t>;
// ingest_verified_asset: installs a verified staged file; answers its path in the managed store.
using IngestVerifiedAsset = Signature<"ingest_verified_asset", "library", kHandle, std::string,
                                      IngestVerifiedAssetRequestDto>;
using ListPendingAssetRestores = Signature<"list_pending_asset_restores", "library", kHandle,
                                           std::vector<PendingManagedAssetRestoreDto>, uint32_t>;
using ListPendingAssetUploads = Signature<"list_pending_asset_uploads", "library", kHandle,
                                          std::vector<PendingManagedAssetUploadDto>, uint32_t>;
using ListPendingRecordingUploads = Signature<"list_pending_recording_uploads", "library", kHandle,
                                              std::vector<PendingManagedAssetUploadDto>, uint32_t>;
using ListPronunciationAttempts =
    Signature<"list_pronunciation_attempts", "library", kHandle,
              std::vector<PronunciationAttemptDto>, std::string, std::optional<std::string>>;
using ListSources = Signature<"list_sources", "library", kHandle, SourcePageDto, SourceQueryDto>;
using ListSubtitleCues =
    Signature<"list_subtitle_cues", "library", kHandle, SubtitleCuePageDto, SubtitleCueQueryDto>;
using ListVideoStudyExamples = Signature<"list_video_study_examples", "library", kHandle,
                                         std::vector<VideoStudyExampleDto>, std::string, uint32_t>;
// mark_asset_manifest_published: true once the publication is recorded (a repeat answers the
// stored result).
using MarkAssetManifestPublished = Signature<"mark_asset_manifest_published", "library", kHandle,
                                             bool, MarkAssetManifestPublishedRequestDto>;
using RemoveSource = Signature<"remove_source", "library", kHandle, void, std::string>;
using SavePlaybackProgress = Signature<"save_playback_progress", "library", kHandle,
                                       PlaybackProgressDto, SavePlaybackProgressRequestDto>;
using SavePronunciationAttempt =
    Signature<"save_pronunciation_attempt", "library", kHandle, PronunciationAttemptDto,
              SavePronunciationAttemptRequestDto>;

using LibraryCalls =
    CallList<EnsureManagedAssetRestoreCapacity, GetRecordingAssetRestore, GetSource,
             GetTodaySourceSummary, ImportLearningResourceDirectory, IndexVideoExampleChunk,
             IngestVerifiedAsset, ListPendingAssetRestores, ListPendingAssetUploads,
             ListPendingRecordingUploads, ListPronunciationAttempts, ListSources, ListSubtitleCues,
             ListVideoStudyExamples, MarkAssetManifestPublished, RemoveSource, SavePlaybackProgress,
             SavePronunciationAttempt>;

}  // namespace korvale::bridge::calls
