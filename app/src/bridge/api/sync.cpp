#include "bridge/api/sync.hpp"

#include "bridge/api/initialized_call.hpp"
#include "wire/calls.hpp"

namespace korvale::app::api::sync {

namespace calls = bridge::calls;

QCoro::Task<bridge::CreatedSyncWorkspaceDto> createSyncWorkspace(int64_t createdAtMs,
                                                                 WorkspaceHandle handle) {
  return callInitialized<calls::CreateSyncWorkspace>(std::move(handle), createdAtMs);
}

QCoro::Task<bridge::UnlockedSyncWorkspaceDto> unlockSyncWorkspace(
    bridge::UnlockSyncWorkspaceRequestDto request, WorkspaceHandle handle) {
  return callInitialized<calls::UnlockSyncWorkspace>(std::move(handle), std::move(request));
}

QCoro::Task<bridge::UnlockedSyncWorkspaceDto> restoreSyncWorkspace(
    bridge::RestoreSyncWorkspaceRequestDto request, WorkspaceHandle handle) {
  return callInitialized<calls::RestoreSyncWorkspace>(std::move(handle), std::move(request));
}

QCoro::Task<bridge::SyncRecoveryInspectionDto> inspectSyncRecoveryCode(
    bridge::InspectSyncRecoveryCodeRequestDto request) {
  return callInitialized<calls::InspectSyncRecoveryCode>(std::move(request));
}

QCoro::Task<> lockSyncWorkspace(WorkspaceHandle handle) {
  return callInitialized<calls::LockSyncWorkspace>(std::move(handle));
}

QCoro::Task<bridge::SyncStatusDto> getSyncStatus(bridge::GetSyncStatusRequestDto request,
                                                 WorkspaceHandle handle) {
  return callInitialized<calls::GetSyncStatus>(std::move(handle), std::move(request));
}

QCoro::Task<std::vector<bridge::PreparedSyncSegmentDto>> listSyncUploadCandidates(
    uint32_t limit, WorkspaceHandle handle) {
  return callInitialized<calls::ListSyncUploadCandidates>(std::move(handle), limit);
}

QCoro::Task<std::optional<bridge::PreparedSyncSegmentDto>> prepareSyncSegment(
    int64_t createdAtMs, WorkspaceHandle handle) {
  return callInitialized<calls::PrepareSyncSegment>(std::move(handle), createdAtMs);
}

QCoro::Task<bridge::SyncUploadConfirmationDto> confirmSyncUpload(
    bridge::ConfirmSyncUploadRequestDto request, WorkspaceHandle handle) {
  return callInitialized<calls::ConfirmSyncUpload>(std::move(handle), std::move(request));
}

QCoro::Task<std::vector<bridge::KnownRemoteSyncSegmentDto>> listKnownRemoteSyncSegments(
    WorkspaceHandle handle) {
  return callInitialized<calls::ListKnownRemoteSyncSegments>(std::move(handle));
}

QCoro::Task<bridge::SyncIngestResultDto> ingestSyncEnvelope(
    bridge::IngestSyncEnvelopeRequestDto request, WorkspaceHandle handle) {
  return callInitialized<calls::IngestSyncEnvelope>(std::move(handle), std::move(request));
}

QCoro::Task<bridge::RetrySyncGapsReportDto> retrySyncGaps(int64_t retriedAtMs,
                                                          WorkspaceHandle handle) {
  return callInitialized<calls::RetrySyncGaps>(std::move(handle), retriedAtMs);
}

QCoro::Task<bridge::ApplySyncDomainEventsReportDto> applyPendingSyncDomainEvents(
    bridge::ApplySyncDomainEventsRequestDto request, WorkspaceHandle handle) {
  return callInitialized<calls::ApplyPendingSyncDomainEvents>(std::move(handle),
                                                              std::move(request));
}

QCoro::Task<std::vector<bridge::SyncForkConflictDto>> listSyncConflicts(WorkspaceHandle handle) {
  return callInitialized<calls::ListSyncConflicts>(std::move(handle));
}

QCoro::Task<std::vector<bridge::PendingSyncEventBatchDto>> listPendingSyncEventBatches(
    uint32_t limit, WorkspaceHandle handle) {
  return callInitialized<calls::ListPendingSyncEventBatches>(std::move(handle), limit);
}

QCoro::Task<bool> markSyncEventBatchApplied(std::string batchId, int64_t appliedAtMs,
                                            WorkspaceHandle handle) {
  return callInitialized<calls::MarkSyncEventBatchApplied>(std::move(handle), std::move(batchId),
                                                           appliedAtMs);
}

QCoro::Task<bridge::SealedAssetObjectDto> sealAssetObject(bridge::SealAssetObjectRequestDto request,
                                                          WorkspaceHandle handle) {
  return callInitialized<calls::SealAssetObject>(std::move(handle), std::move(request));
}

QCoro::Task<bridge::OpenedAssetObjectDto> openAssetObject(bridge::OpenAssetObjectRequestDto request,
                                                          WorkspaceHandle handle) {
  return callInitialized<calls::OpenAssetObject>(std::move(handle), std::move(request));
}

QCoro::Task<std::string> deriveAssetOpaqueObjectId(
    bridge::DeriveAssetOpaqueObjectIdRequestDto request, WorkspaceHandle handle) {
  return callInitialized<calls::DeriveAssetOpaqueObjectId>(std::move(handle), std::move(request));
}

}  // namespace korvale::app::api::sync
