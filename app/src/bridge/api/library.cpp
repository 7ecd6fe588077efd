#include "bridge/api/library.hpp"

#include "bridge/api/initialized_call.hpp"
#include "wire/calls.hpp"

namespace korvale::app::api::library {

namespace calls = bridge::calls;

QCoro::Task<bridge::SourceDto> getSource(WorkspaceHandle handle, std::string sourceId) {
  return callInitialized<calls::GetSource>(std::move(handle), std::move(sourceId));
}

QCoro::Task<bridge::LearningResourceImportReportDto> importLearningResourceDirectory(
    WorkspaceHandle handle, bridge::ImportLearningResourceDirectoryRequestDto request) {
  return callInitialized<calls::ImportLearningResourceDirectory>(std::move(handle),
                                                                 std::move(request));
}

QCoro::Task<bridge::VideoExampleIndexStateDto> indexVideoExampleChunk(
    WorkspaceHandle handle, std::optional<std::string> sourceId, uint32_t maxCues) {
  return callInitialized<calls::IndexVideoExampleChunk>(std::move(handle), std::move(sourceId),
                                                        maxCues);
}

QCoro::Task<std::vector<bridge::PronunciationAttemptDto>> listPronunciationAttempts(
    WorkspaceHandle handle, std::string sourceId, std::optional<std::string> subtitleTrackId) {
  return callInitialized<calls::ListPronunciationAttempts>(std::move(handle), std::move(sourceId),
                                                           std::move(subtitleTrackId));
}

QCoro::Task<bridge::SourcePageDto> listSources(WorkspaceHandle handle,
                                               bridge::SourceQueryDto query) {
  return callInitialized<calls::ListSources>(std::move(handle), std::move(query));
}

QCoro::Task<bridge::SubtitleCuePageDto> listSubtitleCues(WorkspaceHandle handle,
                                                         bridge::SubtitleCueQueryDto query) {
  return callInitialized<calls::ListSubtitleCues>(std::move(handle), std::move(query));
}

QCoro::Task<std::vector<bridge::VideoStudyExampleDto>> listVideoStudyExamples(
    WorkspaceHandle handle, std::string word, uint32_t limit) {
  return callInitialized<calls::ListVideoStudyExamples>(std::move(handle), std::move(word), limit);
}

QCoro::Task<> removeSource(WorkspaceHandle handle, std::string sourceId) {
  return callInitialized<calls::RemoveSource>(std::move(handle), std::move(sourceId));
}

QCoro::Task<bridge::PlaybackProgressDto> savePlaybackProgress(
    WorkspaceHandle handle, bridge::SavePlaybackProgressRequestDto request) {
  return callInitialized<calls::SavePlaybackProgress>(std::move(handle), std::move(request));
}

QCoro::Task<bridge::PronunciationAttemptDto> savePronunciationAttempt(
    WorkspaceHandle handle, bridge::SavePronunciationAttemptRequestDto request) {
  return callInitialized<calls::SavePronunciationAttempt>(std::move(handle), std::move(request));
}

QCoro::Task<> ensureManagedAssetRestoreCapacity(WorkspaceHandle handle,
                                                std::string stagingDirectory,
                                                uint64_t expectedBytes) {
  return callInitialized<calls::EnsureManagedAssetRestoreCapacity>(
      std::move(handle), std::move(stagingDirectory), expectedBytes);
}

QCoro::Task<std::optional<bridge::PendingManagedAssetRestoreDto>> getRecordingAssetRestore(
    WorkspaceHandle handle, std::string pronunciationAttemptId) {
  return callInitialized<calls::GetRecordingAssetRestore>(std::move(handle),
                                                          std::move(pronunciationAttemptId));
}

QCoro::Task<std::string> ingestVerifiedAsset(WorkspaceHandle handle,
                                             bridge::IngestVerifiedAssetRequestDto request) {
  return callInitialized<calls::IngestVerifiedAsset>(std::move(handle), std::move(request));
}

QCoro::Task<std::vector<bridge::PendingManagedAssetUploadDto>> listPendingRecordingUploads(
    WorkspaceHandle handle, uint32_t limit) {
  return callInitialized<calls::ListPendingRecordingUploads>(std::move(handle), limit);
}

QCoro::Task<bool> markAssetManifestPublished(WorkspaceHandle handle,
                                             bridge::MarkAssetManifestPublishedRequestDto request) {
  return callInitialized<calls::MarkAssetManifestPublished>(std::move(handle), std::move(request));
}

}  // namespace korvale::app::api::library
