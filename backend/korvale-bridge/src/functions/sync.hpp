// The sync functions: the local sync workspace of this installation. Each runs on the foreground
// lane against the workspace thread's sync store (preparation also against the learning store),
// except the inspection of a recovery code, which needs no workspace and runs on the job pool.
// Recovery codes arrive and the opened plaintext leaves in self-wiping buffers, so neither
// survives its call in memory the allocator hands out again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "call/reply.hpp"
#include "functions/function.hpp"
#include "records/sync_records.hpp"

namespace korvale::bridge {
// The recovery code of a new workspace and an opened plaintext leave no copy in the reply's growth.
template <>
inline constexpr bool kSecretReply<sync::CreatedSyncWorkspace> = true;
template <>
inline constexpr bool kSecretReply<sync::crypto::SecretBytes> = true;
}  // namespace korvale::bridge

namespace korvale::bridge::functions {

namespace store = korvale::sync;
using AssetDomain = store::asset_crypto::AssetDomain;
using store::crypto::SecretBytes;
using store::crypto::SecretText;

// --- the workspace and its keys ---------------------------------------------------------------

// create_sync_workspace: the reply carries the recovery code once; the store's copy is wiped when
// the reply has been encoded.
template <>
struct Function<calls::CreateSyncWorkspace> {
  static Result<store::CreatedSyncWorkspace> run(WorkerStores& stores, int64_t created_at_ms);
};

template <>
struct Function<calls::UnlockSyncWorkspace> {
  static Result<store::UnlockedSyncWorkspace> run(WorkerStores& stores, SecretText& recovery_code,
                                                  std::vector<uint8_t>& marker);
};

template <>
struct Function<calls::RestoreSyncWorkspace> {
  static Result<store::UnlockedSyncWorkspace> run(WorkerStores& stores, SecretText& recovery_code,
                                                  std::vector<uint8_t>& marker,
                                                  int64_t restored_at_ms);
};

// lock_sync_workspace: the sync store wipes its root key (when it holds one) and is locked; never
// fails beyond the workspace's own errors.
template <>
struct Function<calls::LockSyncWorkspace> {
  static Status run(WorkerStores& stores);
};

// inspect_sync_recovery_code: the workspace id a recovery code carries; takes no handle, so it
// answers also while no workspace is open.
template <>
struct Function<calls::InspectSyncRecoveryCode> {
  static Reply<std::string> job(SecretText& recovery_code);
};

template <>
struct Function<calls::GetSyncStatus> {
  static Result<store::SyncStatus> run(
      WorkerStores& stores, std::vector<store::ProviderDeviceHeadObservation>& remote_heads);
};

// --- asset objects ----------------------------------------------------------------------------

// derive_asset_opaque_object_id: the digest names the plaintext, so it is wiped after the call.
template <>
struct Function<calls::DeriveAssetOpaqueObjectId> {
  static Result<std::string> run(WorkerStores& stores, AssetDomain domain,
                                 SecretText& plaintext_sha256);
};

// seal_asset_object: an empty or oversized plaintext is refused before the workspace is asked,
// and again on the workspace thread for callers that reach it directly.
template <>
struct Function<calls::SealAssetObject> {
  static Refusal check(const AssetDomain& domain, const std::string& plaintext_sha256,
                       const std::vector<uint8_t>& plaintext);
  static Result<store::asset_crypto::SealedAssetObject> run(WorkerStores& stores,
                                                            AssetDomain domain,
                                                            std::string& plaintext_sha256,
                                                            std::vector<uint8_t>& plaintext);
};

// open_asset_object: an envelope of a length no seal produces is refused before the workspace is
// asked, and again on the workspace thread.
template <>
struct Function<calls::OpenAssetObject> {
  static Refusal check(const AssetDomain& domain, const std::string& opaque_object_id,
                       const std::vector<uint8_t>& envelope);
  static Result<SecretBytes> run(WorkerStores& stores, AssetDomain domain,
                                 std::string& opaque_object_id, std::vector<uint8_t>& envelope);
};

// --- outgoing segments ------------------------------------------------------------------------

// prepare_sync_segment: queues the learning checkpoints and the never-synced local data in the
// outbox (each step commits on its own), then freezes the next segment; none when nothing is
// pending.
template <>
struct Function<calls::PrepareSyncSegment> {
  static Result<std::optional<store::PreparedSyncSegment>> run(WorkerStores& stores,
                                                               int64_t created_at_ms);
};

template <>
struct Function<calls::ListSyncUploadCandidates> {
  static Result<std::vector<store::PreparedSyncSegment>> run(WorkerStores& stores, uint32_t limit);
};

template <>
struct Function<calls::ConfirmSyncUpload> {
  static Result<store::SyncUploadConfirmation> run(WorkerStores& stores, std::string& remote_path,
                                                   std::vector<uint8_t>& object,
                                                   int64_t confirmed_at_ms);
};

// --- incoming segments ------------------------------------------------------------------------

template <>
struct Function<calls::ListKnownRemoteSyncSegments> {
  static Result<std::vector<store::KnownRemoteSyncSegment>> run(WorkerStores& stores);
};

template <>
struct Function<calls::IngestSyncEnvelope> {
  static Result<store::SyncIngestResult> run(WorkerStores& stores, std::string& remote_path,
                                             std::vector<uint8_t>& envelope,
                                             int64_t observed_at_ms);
};

template <>
struct Function<calls::RetrySyncGaps> {
  static Result<store::RetrySyncGapsReport> run(WorkerStores& stores, int64_t retried_at_ms);
};

// list_pending_sync_event_batches: each event's payload as compact JSON text with its object keys
// in ascending byte order.
template <>
struct Function<calls::ListPendingSyncEventBatches> {
  static Result<std::vector<PendingSyncEventBatchDto>> run(WorkerStores& stores, uint32_t limit);
};

// mark_sync_event_batch_applied: true when this call marked the batch, false when it was already.
template <>
struct Function<calls::MarkSyncEventBatchApplied> {
  static Result<bool> run(WorkerStores& stores, std::string& envelope_hash_hex,
                          int64_t applied_at_ms);
};

// apply_pending_sync_domain_events: the sync domain's apply run; works locked or unlocked.
template <>
struct Function<calls::ApplyPendingSyncDomainEvents> {
  static Result<store::domain::ApplySyncDomainEventsReport> run(WorkerStores& stores,
                                                                uint32_t limit,
                                                                int64_t applied_at_ms);
};

template <>
struct Function<calls::ListSyncConflicts> {
  static Result<std::vector<store::SyncForkConflict>> run(WorkerStores& stores);
};

}  // namespace korvale::bridge::functions
