// The sync module: the local sync workspace (create, unlock, restore, lock, status, recovery
// codes), outgoing and incoming sync segments, their event batches, fork conflicts, and the
// encrypted asset objects; and the calls that use them. Ids travel as 36-character lower-case
// hyphenated UUID text, hashes and digests as 64 lower-case hex digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "wire/call.hpp"
#include "wire/codec.hpp"

namespace korvale::bridge {

enum class SyncCompletenessAssuranceDto : int32_t {
  existingDeviceHighWaterProtected,
  freshRecoveryCannotVerifyRemoteCompleteness,
};
enum class SyncRollbackReasonDto : int32_t {
  deviceHeadMissing,
  sequenceRegressed,
  hashChangedAtHighWater,
};
enum class SyncDomainEventStateDto : int32_t {
  applied,
  dependencyPending,
  quarantined,
  unsupported
};
enum class AssetCryptoDomainDto : int32_t { contentChunk, manifest };

KORVALE_WIRE_ENUMERATION(SyncCompletenessAssuranceDto, freshRecoveryCannotVerifyRemoteCompleteness);
KORVALE_WIRE_ENUMERATION(SyncRollbackReasonDto, hashChangedAtHighWater);
KORVALE_WIRE_ENUMERATION(SyncDomainEventStateDto, unsupported);
KORVALE_WIRE_ENUMERATION(AssetCryptoDomainDto, manifest);

// --- the workspace ----------------------------------------------------------------------------

// One immutable object to upload byte for byte under its remote path.
struct FrozenSyncObjectDto {
  std::string remotePath;
  std::string objectHash;
  std::vector<uint8_t> objectBytes;
  bool operator==(const FrozenSyncObjectDto&) const = default;
};
KORVALE_WIRE_RECORD(FrozenSyncObjectDto, remotePath, objectHash, objectBytes);

// The recovery code is the workspace's secret.
struct CreatedSyncWorkspaceDto {
  std::string workspaceId;
  std::string epochId;
  std::string deviceId;
  std::string recoveryCode;
  FrozenSyncObjectDto marker;
  SyncCompletenessAssuranceDto completenessAssurance =
      SyncCompletenessAssuranceDto::existingDeviceHighWaterProtected;
  bool operator==(const CreatedSyncWorkspaceDto&) const = default;
};
KORVALE_WIRE_RECORD(CreatedSyncWorkspaceDto, workspaceId, epochId, deviceId, recoveryCode, marker,
                    completenessAssurance);

struct UnlockSyncWorkspaceRequestDto {
  std::string recoveryCode;
  std::vector<uint8_t> workspaceMarker;
  bool operator==(const UnlockSyncWorkspaceRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(UnlockSyncWorkspaceRequestDto, recoveryCode, workspaceMarker);

struct RestoreSyncWorkspaceRequestDto {
  std::string recoveryCode;
  std::vector<uint8_t> workspaceMarker;
  int64_t restoredAtMs = 0;
  bool operator==(const RestoreSyncWorkspaceRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(RestoreSyncWorkspaceRequestDto, recoveryCode, workspaceMarker, restoredAtMs);

struct UnlockedSyncWorkspaceDto {
  std::string workspaceId;
  std::string epochId;
  std::string deviceId;
  SyncCompletenessAssuranceDto completenessAssurance =
      SyncCompletenessAssuranceDto::existingDeviceHighWaterProtected;
  bool operator==(const UnlockedSyncWorkspaceDto&) const = default;
};
KORVALE_WIRE_RECORD(UnlockedSyncWorkspaceDto, workspaceId, epochId, deviceId,
                    completenessAssurance);

struct InspectSyncRecoveryCodeRequestDto {
  std::string recoveryCode;
  bool operator==(const InspectSyncRecoveryCodeRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(InspectSyncRecoveryCodeRequestDto, recoveryCode);

struct SyncRecoveryInspectionDto {
  std::string workspaceId;
  bool operator==(const SyncRecoveryInspectionDto&) const = default;
};
KORVALE_WIRE_RECORD(SyncRecoveryInspectionDto, workspaceId);

// --- status -----------------------------------------------------------------------------------

// The newest segment of a device seen on the drive; `sequence` 0 and no hash when none.
struct ProviderDeviceHeadObservationDto {
  std::string deviceId;
  uint64_t sequence = 0;
  std::optional<std::string> envelopeHashHex;
  bool operator==(const ProviderDeviceHeadObservationDto&) const = default;
};
KORVALE_WIRE_RECORD(ProviderDeviceHeadObservationDto, deviceId, sequence, envelopeHashHex);

struct GetSyncStatusRequestDto {
  std::vector<ProviderDeviceHeadObservationDto> remoteHeads;
  bool operator==(const GetSyncStatusRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(GetSyncStatusRequestDto, remoteHeads);

struct KnownSyncDeviceHeadDto {
  std::string deviceId;
  uint64_t contiguousSequence = 0;
  std::optional<std::string> contiguousHash;
  uint64_t highWaterSequence = 0;
  std::optional<std::string> highWaterHash;
  bool operator==(const KnownSyncDeviceHeadDto&) const = default;
};
KORVALE_WIRE_RECORD(KnownSyncDeviceHeadDto, deviceId, contiguousSequence, contiguousHash,
                    highWaterSequence, highWaterHash);

struct SyncRollbackAlertDto {
  std::string deviceId;
  SyncRollbackReasonDto reason = SyncRollbackReasonDto::deviceHeadMissing;
  uint64_t highWaterSequence = 0;
  std::optional<uint64_t> observedSequence;
  bool operator==(const SyncRollbackAlertDto&) const = default;
};
KORVALE_WIRE_RECORD(SyncRollbackAlertDto, deviceId, reason, highWaterSequence, observedSequence);

struct SyncStatusDto {
  std::string workspaceId;
  std::string deviceId;
  SyncCompletenessAssuranceDto completenessAssurance =
      SyncCompletenessAssuranceDto::existingDeviceHighWaterProtected;
  std::vector<KnownSyncDeviceHeadDto> knownHeads;
  uint64_t pendingGapCount = 0;
  uint64_t invalidObjectCount = 0;
  uint64_t openConflictCount = 0;
  uint64_t pendingDomainEventCount = 0;
  uint64_t unsupportedDomainEventCount = 0;
  uint64_t quarantinedDomainEventCount = 0;
  uint64_t collisionCount = 0;
  uint64_t dirtyAggregateCount = 0;
  std::vector<SyncRollbackAlertDto> rollbackAlerts;
  bool operator==(const SyncStatusDto&) const = default;
};
KORVALE_WIRE_RECORD(SyncStatusDto, workspaceId, deviceId, completenessAssurance, knownHeads,
                    pendingGapCount, invalidObjectCount, openConflictCount, pendingDomainEventCount,
                    unsupportedDomainEventCount, quarantinedDomainEventCount, collisionCount,
                    dirtyAggregateCount, rollbackAlerts);

// --- outgoing segments ------------------------------------------------------------------------

struct PreparedSyncSegmentDto {
  std::string workspaceId;
  std::string epochId;
  std::string deviceId;
  std::string segmentId;
  uint64_t sequenceNumber = 0;
  std::optional<std::string> previousHash;
  uint32_t eventCount = 0;
  uint32_t plaintextSize = 0;
  FrozenSyncObjectDto object;
  bool operator==(const PreparedSyncSegmentDto&) const = default;
};
KORVALE_WIRE_RECORD(PreparedSyncSegmentDto, workspaceId, epochId, deviceId, segmentId,
                    sequenceNumber, previousHash, eventCount, plaintextSize, object);

struct ConfirmSyncUploadRequestDto {
  std::string remotePath;
  std::vector<uint8_t> objectBytes;
  int64_t confirmedAtMs = 0;
  bool operator==(const ConfirmSyncUploadRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(ConfirmSyncUploadRequestDto, remotePath, objectBytes, confirmedAtMs);

struct SyncUploadConfirmationDto {
  std::string remotePath;
  std::string envelopeHash;
  bool newlyConfirmed = false;
  uint32_t eventCount = 0;
  bool operator==(const SyncUploadConfirmationDto&) const = default;
};
KORVALE_WIRE_RECORD(SyncUploadConfirmationDto, remotePath, envelopeHash, newlyConfirmed,
                    eventCount);

// --- incoming segments ------------------------------------------------------------------------

struct KnownRemoteSyncSegmentDto {
  std::string remotePath;
  uint64_t objectSizeBytes = 0;
  std::string deviceId;
  uint64_t sequenceNumber = 0;
  std::string envelopeHash;
  std::optional<std::string> missingParentHash;
  bool operator==(const KnownRemoteSyncSegmentDto&) const = default;
};
KORVALE_WIRE_RECORD(KnownRemoteSyncSegmentDto, remotePath, objectSizeBytes, deviceId,
                    sequenceNumber, envelopeHash, missingParentHash);

struct IngestSyncEnvelopeRequestDto {
  std::string remotePath;
  std::vector<uint8_t> envelopeBytes;
  int64_t observedAtMs = 0;
  bool operator==(const IngestSyncEnvelopeRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(IngestSyncEnvelopeRequestDto, remotePath, envelopeBytes, observedAtMs);

struct SyncForkConflictDto {
  std::string deviceId;
  uint64_t sequenceNumber = 0;
  std::optional<std::string> parentHashKey;  // absent at sequence 1
  std::string leftChildHash;
  std::string rightChildHash;
  bool operator==(const SyncForkConflictDto&) const = default;
};
KORVALE_WIRE_RECORD(SyncForkConflictDto, deviceId, sequenceNumber, parentHashKey, leftChildHash,
                    rightChildHash);

// SyncIngestDispositionDto: the tag says what the store did with the object.
struct SyncIngestReady {
  bool operator==(const SyncIngestReady&) const = default;
};
KORVALE_WIRE_RECORD(SyncIngestReady);
struct SyncIngestGapPending {
  uint64_t missingSequence = 0;
  std::string missingHash;
  bool operator==(const SyncIngestGapPending&) const = default;
};
KORVALE_WIRE_RECORD(SyncIngestGapPending, missingSequence, missingHash);
struct SyncIngestFork {
  SyncForkConflictDto conflict;
  bool operator==(const SyncIngestFork&) const = default;
};
KORVALE_WIRE_RECORD(SyncIngestFork, conflict);
struct SyncIngestDuplicate {
  bool operator==(const SyncIngestDuplicate&) const = default;
};
KORVALE_WIRE_RECORD(SyncIngestDuplicate);
struct SyncIngestInvalid {
  std::string reason;
  bool operator==(const SyncIngestInvalid&) const = default;
};
KORVALE_WIRE_RECORD(SyncIngestInvalid, reason);
using SyncIngestDispositionDto = std::variant<SyncIngestReady, SyncIngestGapPending, SyncIngestFork,
                                              SyncIngestDuplicate, SyncIngestInvalid>;
KORVALE_WIRE_UNION(SyncIngestDispositionDto);

struct SyncIngestResultDto {
  std::string remotePath;
  std::string envelopeHash;
  std::optional<std::string> epochId;
  std::optional<std::string> deviceId;
  std::optional<uint64_t> sequenceNumber;
  SyncIngestDispositionDto disposition;
  bool operator==(const SyncIngestResultDto&) const = default;
};
KORVALE_WIRE_RECORD(SyncIngestResultDto, remotePath, envelopeHash, epochId, deviceId,
                    sequenceNumber, disposition);

struct RetrySyncGapsReportDto {
  uint32_t resolvedGapCount = 0;
  uint64_t remainingGapCount = 0;
  bool operator==(const RetrySyncGapsReportDto&) const = default;
};
KORVALE_WIRE_RECORD(RetrySyncGapsReportDto, resolvedGapCount, remainingGapCount);

struct SyncEventDto {
  std::string eventId;
  std::string aggregateType;
  std::string aggregateId;
  std::string eventType;
  std::string payloadJson;
  int64_t occurredAtMs = 0;
  bool operator==(const SyncEventDto&) const = default;
};
KORVALE_WIRE_RECORD(SyncEventDto, eventId, aggregateType, aggregateId, eventType, payloadJson,
                    occurredAtMs);

struct PendingSyncEventBatchDto {
  std::string envelopeHash;
  std::string deviceId;
  uint64_t sequenceNumber = 0;
  std::vector<SyncEventDto> events;
  bool operator==(const PendingSyncEventBatchDto&) const = default;
};
KORVALE_WIRE_RECORD(PendingSyncEventBatchDto, envelopeHash, deviceId, sequenceNumber, events);

struct ApplySyncDomainEventsRequestDto {
  uint32_t limit = 0;
  int64_t appliedAtMs = 0;
  bool operator==(const ApplySyncDomainEventsRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(ApplySyncDomainEventsRequestDto, limit, appliedAtMs);

struct SyncDomainEventDetailDto {
  std::string eventId;
  std::string originEnvelopeHash;
  uint32_t originOrdinal = 0;
  std::string eventType;  // what the domain's report gives and the application shows
  SyncDomainEventStateDto state = SyncDomainEventStateDto::applied;
  std::optional<std::string> reasonCode;
  bool operator==(const SyncDomainEventDetailDto&) const = default;
};
KORVALE_WIRE_RECORD(SyncDomainEventDetailDto, eventId, originEnvelopeHash, originOrdinal, eventType,
                    state, reasonCode);

struct ApplySyncDomainEventsReportDto {
  uint32_t changedCount = 0;
  uint32_t appliedCount = 0;
  uint32_t dependencyPendingCount = 0;
  uint32_t unsupportedCount = 0;
  uint32_t quarantinedCount = 0;
  uint32_t registeredCount = 0;
  uint32_t terminalBatchCount = 0;
  uint64_t pendingCount = 0;
  uint64_t dirtyAggregateCount = 0;
  std::vector<SyncDomainEventDetailDto> details;
  bool operator==(const ApplySyncDomainEventsReportDto&) const = default;
};
KORVALE_WIRE_RECORD(ApplySyncDomainEventsReportDto, changedCount, appliedCount,
                    dependencyPendingCount, unsupportedCount, quarantinedCount, registeredCount,
                    terminalBatchCount, pendingCount, dirtyAggregateCount, details);

// --- asset objects ----------------------------------------------------------------------------

struct SealAssetObjectRequestDto {
  AssetCryptoDomainDto domain = AssetCryptoDomainDto::contentChunk;
  std::string plaintextSha256;
  std::vector<uint8_t> plaintext;
  bool operator==(const SealAssetObjectRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(SealAssetObjectRequestDto, domain, plaintextSha256, plaintext);

struct SealedAssetObjectDto {
  std::string opaqueObjectId;
  std::vector<uint8_t> envelopeBytes;
  bool operator==(const SealedAssetObjectDto&) const = default;
};
KORVALE_WIRE_RECORD(SealedAssetObjectDto, opaqueObjectId, envelopeBytes);

struct OpenAssetObjectRequestDto {
  AssetCryptoDomainDto domain = AssetCryptoDomainDto::contentChunk;
  std::string opaqueObjectId;
  std::vector<uint8_t> envelopeBytes;
  bool operator==(const OpenAssetObjectRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(OpenAssetObjectRequestDto, domain, opaqueObjectId, envelopeBytes);

struct OpenedAssetObjectDto {
  std::vector<uint8_t> plaintext;
  bool operator==(const OpenedAssetObjectDto&) const = default;
};
KORVALE_WIRE_RECORD(OpenedAssetObjectDto, plaintext);

struct DeriveAssetOpaqueObjectIdRequestDto {
  AssetCryptoDomainDto domain = AssetCryptoDomainDto::contentChunk;
  std::string plaintextSha256;
  bool operator==(const DeriveAssetOpaqueObjectIdRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(DeriveAssetOpaqueObjectIdRequestDto, domain, plaintextSha256);

// --- calls --------------------------------------------------------------------------------------

namespace calls {

using std::optional, std::string, std::vector;

using ApplyPendingSyncDomainEvents =
    Signature<"apply_pending_sync_domain_events", "sync", kHandle, ApplySyncDomainEventsReportDto,
              ApplySyncDomainEventsRequestDto>;
using ConfirmSyncUpload = Signature<"confirm_sync_upload", "sync", kHandle,
                                    SyncUploadConfirmationDto, ConfirmSyncUploadRequestDto>;
using CreateSyncWorkspace =
    Signature<"create_sync_workspace", "sync", kHandle, CreatedSyncWorkspaceDto, int64_t>;
using DeriveAssetOpaqueObjectId = Signature<"derive_asset_opaque_object_id", "sync", kHandle,
                                            string, DeriveAssetOpaqueObjectIdRequestDto>;
using GetSyncStatus =
    Signature<"get_sync_status", "sync", kHandle, SyncStatusDto, GetSyncStatusRequestDto>;
using IngestSyncEnvelope = Signature<"ingest_sync_envelope", "sync", kHandle, SyncIngestResultDto,
                                     IngestSyncEnvelopeRequestDto>;
using InspectSyncRecoveryCode =
    Signature<"inspect_sync_recovery_code", "sync", kNoHandle, SyncRecoveryInspectionDto,
              InspectSyncRecoveryCodeRequestDto>;
using ListKnownRemoteSyncSegments = Signature<"list_known_remote_sync_segments", "sync", kHandle,
                                              vector<KnownRemoteSyncSegmentDto>>;
using ListPendingSyncEventBatches = Signature<"list_pending_sync_event_batches", "sync", kHandle,
                                              vector<PendingSyncEventBatchDto>, uint32_t>;
using ListSyncConflicts =
    Signature<"list_sync_conflicts", "sync", kHandle, vector<SyncForkConflictDto>>;
using ListSyncUploadCandidates = Signature<"list_sync_upload_candidates", "sync", kHandle,
                                           vector<PreparedSyncSegmentDto>, uint32_t>;
using LockSyncWorkspace = Signature<"lock_sync_workspace", "sync", kHandle, void>;
using MarkSyncEventBatchApplied =
    Signature<"mark_sync_event_batch_applied", "sync", kHandle, bool, string, int64_t>;
using OpenAssetObject = Signature<"open_asset_object", "sync", kHandle, OpenedAssetObjectDto,
                                  OpenAssetObjectRequestDto>;
using PrepareSyncSegment =
    Signature<"prepare_sync_segment", "sync", kHandle, optional<PreparedSyncSegmentDto>, int64_t>;
using RestoreSyncWorkspace = Signature<"restore_sync_workspace", "sync", kHandle,
                                       UnlockedSyncWorkspaceDto, RestoreSyncWorkspaceRequestDto>;
using RetrySyncGaps =
    Signature<"retry_sync_gaps", "sync", kHandle, RetrySyncGapsReportDto, int64_t>;
using SealAssetObject = Signature<"seal_asset_object", "sync", kHandle, SealedAssetObjectDto,
                                  SealAssetObjectRequestDto>;
using UnlockSyncWorkspace = Signature<"unlock_sync_workspace", "sync", kHandle,
                                      UnlockedSyncWorkspaceDto, UnlockSyncWorkspaceRequestDto>;

using SyncCalls =
    CallList<ApplyPendingSyncDomainEvents, ConfirmSyncUpload, CreateSyncWorkspace,
             DeriveAssetOpaqueObjectId, GetSyncStatus, IngestSyncEnvelope, InspectSyncRecoveryCode,
             ListKnownRemoteSyncSegments, ListPendingSyncEventBatches, ListSyncConflicts,
             ListSyncUploadCandidates, LockSyncWorkspace, MarkSyncEventBatchApplied,
             OpenAssetObject, PrepareSyncSegment, RestoreSyncWorkspace, RetrySyncGaps,
             SealAssetObject, UnlockSyncWorkspace>;

}  // namespace calls

}  // namespace korvale::bridge
