// The sync module's calls, made by the sync engine directly (not through the facade): the sync
// workspace and status, the change-log segments and domain events, and the asset objects. Each
// takes its request or plain argument first and the workspace handle second, and fails with the
// backend's error record unchanged (ApiErrorException).
#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/workspace_handle.hpp"
#include "wire/sync.hpp"

namespace korvale::app::api::sync {

// The sync workspace: create, unlock, restore, inspect a recovery code, lock, status.
QCoro::Task<bridge::CreatedSyncWorkspaceDto> createSyncWorkspace(int64_t createdAtMs,
                                                                 WorkspaceHandle handle);
QCoro::Task<bridge::UnlockedSyncWorkspaceDto> unlockSyncWorkspace(
    bridge::UnlockSyncWorkspaceRequestDto request, WorkspaceHandle handle);
QCoro::Task<bridge::UnlockedSyncWorkspaceDto> restoreSyncWorkspace(
    bridge::RestoreSyncWorkspaceRequestDto request, WorkspaceHandle handle);
QCoro::Task<bridge::SyncRecoveryInspectionDto> inspectSyncRecoveryCode(
    bridge::InspectSyncRecoveryCodeRequestDto request);
QCoro::Task<> lockSyncWorkspace(WorkspaceHandle handle);
QCoro::Task<bridge::SyncStatusDto> getSyncStatus(bridge::GetSyncStatusRequestDto request,
                                                 WorkspaceHandle handle);

// Segments of the change log, received envelopes, gaps, domain events and fork conflicts.
QCoro::Task<std::vector<bridge::PreparedSyncSegmentDto>> listSyncUploadCandidates(
    uint32_t limit, WorkspaceHandle handle);
QCoro::Task<std::optional<bridge::PreparedSyncSegmentDto>> prepareSyncSegment(
    int64_t createdAtMs, WorkspaceHandle handle);
QCoro::Task<bridge::SyncUploadConfirmationDto> confirmSyncUpload(
    bridge::ConfirmSyncUploadRequestDto request, WorkspaceHandle handle);
QCoro::Task<std::vector<bridge::KnownRemoteSyncSegmentDto>> listKnownRemoteSyncSegments(
    WorkspaceHandle handle);
QCoro::Task<bridge::SyncIngestResultDto> ingestSyncEnvelope(
    bridge::IngestSyncEnvelopeRequestDto request, WorkspaceHandle handle);
QCoro::Task<bridge::RetrySyncGapsReportDto> retrySyncGaps(int64_t retriedAtMs,
                                                          WorkspaceHandle handle);
QCoro::Task<bridge::ApplySyncDomainEventsReportDto> applyPendingSyncDomainEvents(
    bridge::ApplySyncDomainEventsRequestDto request, WorkspaceHandle handle);
QCoro::Task<std::vector<bridge::SyncForkConflictDto>> listSyncConflicts(WorkspaceHandle handle);
QCoro::Task<std::vector<bridge::PendingSyncEventBatchDto>> listPendingSyncEventBatches(
    uint32_t limit, WorkspaceHandle handle);
QCoro::Task<bool> markSyncEventBatchApplied(std::string batchId, int64_t appliedAtMs,
                                            WorkspaceHandle handle);

// Asset objects: sealed chunks and manifests of managed files, and their object ids.
QCoro::Task<bridge::SealedAssetObjectDto> sealAssetObject(bridge::SealAssetObjectRequestDto request,
                                                          WorkspaceHandle handle);
QCoro::Task<bridge::OpenedAssetObjectDto> openAssetObject(bridge::OpenAssetObjectRequestDto request,
                                                          WorkspaceHandle handle);
QCoro::Task<std::string> deriveAssetOpaqueObjectId(
    bridge::DeriveAssetOpaqueObjectIdRequestDto request, WorkspaceHandle handle);

}  // namespace korvale::app::api::sync
