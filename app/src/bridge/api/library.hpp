// The library module's calls: sources, subtitle cues, playback progress, pronunciation attempts,
// folder imports and the local video-example index; and the managed-asset calls that the sync's
// recording engine makes over the facade's workspace handle. Each takes the workspace handle
// first and forwards to the initialised client.
#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/workspace_handle.hpp"
#include "wire/library.hpp"

namespace korvale::app::api::library {

QCoro::Task<bridge::SourceDto> getSource(WorkspaceHandle handle, std::string sourceId);
QCoro::Task<bridge::LearningResourceImportReportDto> importLearningResourceDirectory(
    WorkspaceHandle handle, bridge::ImportLearningResourceDirectoryRequestDto request);
QCoro::Task<bridge::VideoExampleIndexStateDto> indexVideoExampleChunk(
    WorkspaceHandle handle, std::optional<std::string> sourceId, uint32_t maxCues);
QCoro::Task<std::vector<bridge::PronunciationAttemptDto>> listPronunciationAttempts(
    WorkspaceHandle handle, std::string sourceId, std::optional<std::string> subtitleTrackId);
QCoro::Task<bridge::SourcePageDto> listSources(WorkspaceHandle handle,
                                               bridge::SourceQueryDto query);
QCoro::Task<bridge::SubtitleCuePageDto> listSubtitleCues(WorkspaceHandle handle,
                                                         bridge::SubtitleCueQueryDto query);
QCoro::Task<std::vector<bridge::VideoStudyExampleDto>> listVideoStudyExamples(
    WorkspaceHandle handle, std::string word, uint32_t limit);
QCoro::Task<> removeSource(WorkspaceHandle handle, std::string sourceId);
QCoro::Task<bridge::PlaybackProgressDto> savePlaybackProgress(
    WorkspaceHandle handle, bridge::SavePlaybackProgressRequestDto request);
QCoro::Task<bridge::PronunciationAttemptDto> savePronunciationAttempt(
    WorkspaceHandle handle, bridge::SavePronunciationAttemptRequestDto request);

// Managed assets (recordings the sync uploads and restores).
QCoro::Task<> ensureManagedAssetRestoreCapacity(WorkspaceHandle handle,
                                                std::string stagingDirectory,
                                                uint64_t expectedBytes);
QCoro::Task<std::optional<bridge::PendingManagedAssetRestoreDto>> getRecordingAssetRestore(
    WorkspaceHandle handle, std::string pronunciationAttemptId);
QCoro::Task<std::string> ingestVerifiedAsset(WorkspaceHandle handle,
                                             bridge::IngestVerifiedAssetRequestDto request);
QCoro::Task<std::vector<bridge::PendingManagedAssetUploadDto>> listPendingRecordingUploads(
    WorkspaceHandle handle, uint32_t limit);
QCoro::Task<bool> markAssetManifestPublished(WorkspaceHandle handle,
                                             bridge::MarkAssetManifestPublishedRequestDto request);

}  // namespace korvale::app::api::library
