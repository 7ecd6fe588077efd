// The sync module: the local sync workspace (create, unlock, restore, lock, status, recovery
// codes), sync segments and events, conflicts and asset objects. Calls whose records are not
// declared yet are Reserved: they hold their ids.
#pragma once

#include "wire/call.hpp"
#include "wire/codec.hpp"

namespace korvale::bridge::calls {

using ApplyPendingSyncDomainEvents = Reserved<"apply_pending_sync_domain_events", "sync", kHandle>;
using ConfirmSyncUpload = Reserved<"confirm_sync_upload", "sync", kHandle>;
using CreateSyncWorkspace = Reserved<"create_sync_workspace", "sync", kHandle>;
using DeriveAssetOpaqueObjectId = Reserved<"derive_asset_opaque_object_id", "sync", kHandle>;
using GetSyncStatus = Reserved<"get_sync_status", "sync", kHandle>;
using IngestSyncEnvelope = Reserved<"ingest_sync_envelope", "sync", kHandle>;
using InspectSyncRecoveryCode = Reserved<"inspect_sync_recovery_code", "sync", kNoHandle>;
using ListKnownRemoteSyncSegments = Reserved<"list_known_remote_sync_segments", "sync", kHandle>;
using ListPendingSyncEventBatches = Reserved<"list_pending_sync_event_batches", "sync", kHandle>;
using ListSyncConflicts = Reserved<"list_sync_conflicts", "sync", kHandle>;
using ListSyncUploadCandidates = Reserved<"list_sync_upload_candidates", "sync", kHandle>;
// lock_sync_workspace: wipes the held key material and leaves the sync store locked.
using LockSyncWorkspace = Signature<"lock_sync_workspace", "sync", kHandle, void>;
using MarkSyncEventBatchApplied = Reserved<"mark_sync_event_batch_applied", "sync", kHandle>;
using OpenAssetObject = Reserved<"open_asset_object", "sync", kHandle>;
using PrepareSyncSegment = Reserved<"prepare_sync_segment", "sync", kHandle>;
using RestoreSyncWorkspace = Reserved<"restore_sync_workspace", "sync", kHandle>;
using RetrySyncGaps = Reserved<"retry_sync_gaps", "sync", kHandle>;
using SealAssetObject = Reserved<"seal_asset_object", "sync", kHandle>;
using UnlockSyncWorkspace = Reserved<"unlock_sync_workspace", "sync", kHandle>;

using SyncCalls =
    CallList<ApplyPendingSyncDomainEvents, ConfirmSyncUpload, CreateSyncWorkspace,
             DeriveAssetOpaqueObjectId, GetSyncStatus, IngestSyncEnvelope, InspectSyncRecoveryCode,
             ListKnownRemoteSyncSegments, ListPendingSyncEventBatches, ListSyncConflicts,
             ListSyncUploadCandidates, LockSyncWorkspace, MarkSyncEventBatchApplied,
             OpenAssetObject, PrepareSyncSegment, RestoreSyncWorkspace, RetrySyncGaps,
             SealAssetObject, UnlockSyncWorkspace>;

}  // namespace korvale::bridge::calls
