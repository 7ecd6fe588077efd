// The sync store: the local half of end-to-end encrypted sync. It owns its own connection to the
// learning database and, while the sync workspace is unlocked, the workspace's key material in
// memory only. Every sync command of the backend is an operation of this one object, run on the
// workspace thread one at a time.
//
// Opening configures and migrates the connection as the learning store does, moves remote paths
// written under the legacy remote root to the current one, and starts Locked: nothing that needs
// the workspace keys works until the workspace is created, unlocked or restored.
//
// Every writing command does all its writes in one transaction opened with BEGIN IMMEDIATE, so it
// holds the write lock from its first read and never fails halfway on a lock upgrade; any failure
// rolls the whole transaction back. Errors are CoreError values, never retryable: argument errors
// name the field or a reason code, database failures carry one fixed message per step and drop
// SQLite's own text, failures of the store's cryptography are INTERNAL with the failure code.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/connection.hpp"
#include "digest/digest.hpp"
#include "error/core_error.hpp"
#include "ids/uuid.hpp"
#include "sync/crypto/asset_crypto.hpp"
#include "sync/crypto/sealed_box.hpp"
#include "sync/domain/apply_sync_domain_events.hpp"
#include "sync/sync_records.hpp"

namespace korvale::sync {

// The Unlocked value of the workspace state. The root key never leaves memory and is overwritten
// with zeros whenever the state is replaced or dropped.
struct UnlockedWorkspaceState {
  SyncCompletenessAssurance assurance = SyncCompletenessAssurance::ExistingDeviceHighWaterProtected;
  ids::UuidBytes workspace_id{};
  ids::UuidBytes epoch_id{};
  ids::UuidBytes device_id{};
  crypto::RootKey root_key{};

  UnlockedWorkspaceState() = default;
  UnlockedWorkspaceState(UnlockedWorkspaceState&&) = delete;
  UnlockedWorkspaceState(const UnlockedWorkspaceState&) = delete;
  UnlockedWorkspaceState& operator=(const UnlockedWorkspaceState&) = delete;
  ~UnlockedWorkspaceState();
};

class SyncRepository {
 public:
  // Takes a freshly opened connection to the learning database file. A failure closes it.
  static Result<SyncRepository> open(db::Connection connection);

  SyncRepository(SyncRepository&&) noexcept = default;
  SyncRepository& operator=(SyncRepository&&) noexcept = default;

  db::Connection& connection() { return connection_; }

  // INVALID_ARGUMENT "同步工作区尚未解锁" with reason SYNC_LOCKED while locked; otherwise the
  // unlocked fields.
  Result<const UnlockedWorkspaceState*> require_unlocked() const;
  bool is_unlocked() const { return unlocked_ != nullptr; }

  // --- the workspace and its keys ---
  Result<CreatedSyncWorkspace> create_workspace(int64_t created_at_ms);
  Result<UnlockedSyncWorkspace> unlock_workspace(std::string_view recovery_code,
                                                 std::span<const uint8_t> marker);
  Result<UnlockedSyncWorkspace> restore_workspace(std::string_view recovery_code,
                                                  std::span<const uint8_t> marker,
                                                  int64_t restored_at_ms);
  // Wipes the root key; never fails.
  void lock();
  // The workspace id a recovery code carries; needs no store.
  static Result<std::string> inspect_recovery_code(std::string_view recovery_code);

  // --- asset objects ---
  // Takes the plaintext and the digest text over and wipes both on every path.
  Result<asset_crypto::SealedAssetObject> seal_asset_object(asset_crypto::AssetDomain domain,
                                                            std::string&& plaintext_sha256,
                                                            std::vector<uint8_t>&& plaintext);
  Result<std::vector<uint8_t>> open_asset_object(asset_crypto::AssetDomain domain,
                                                 std::string_view opaque_object_id,
                                                 std::span<const uint8_t> envelope);
  Result<std::string> derive_asset_opaque_object_id(asset_crypto::AssetDomain domain,
                                                    std::string_view plaintext_sha256);

  // --- outgoing segments ---
  // A newly frozen segment, the oldest PREPARED one again, or none when nothing is pending.
  Result<std::optional<PreparedSyncSegment>> prepare_sync_segment(int64_t now_ms);
  Result<std::vector<PreparedSyncSegment>> list_sync_upload_candidates(uint32_t limit);
  Result<SyncUploadConfirmation> confirm_sync_upload(std::string_view remote_path,
                                                     std::span<const uint8_t> object,
                                                     int64_t confirmed_at_ms);

  // --- incoming segments ---
  Result<SyncIngestResult> ingest_sync_envelope(std::string_view remote_path,
                                                std::span<const uint8_t> envelope,
                                                int64_t observed_at_ms);
  Result<RetrySyncGapsReport> retry_sync_gaps(int64_t retried_at_ms);
  Result<std::vector<SyncForkConflict>> list_sync_conflicts();
  Result<std::vector<KnownRemoteSyncSegment>> list_known_remote_sync_segments();
  Result<std::vector<DecodedPendingSyncBatch>> list_pending_sync_event_batches(uint32_t limit);
  Result<bool> mark_sync_event_batch_applied(std::string_view envelope_hash_hex,
                                             int64_t applied_at_ms);
  Result<domain::ApplySyncDomainEventsReport> apply_pending_sync_domain_events(
      uint32_t limit, int64_t applied_at_ms);

  // --- status ---
  Result<SyncStatus> get_sync_status(std::vector<ProviderDeviceHeadObservation> remote_heads);

  // --- shared with the sync domain ---
  // (data_version pragma, the connection's total changes).
  Result<std::pair<int64_t, int64_t>> read_data_version();
  std::optional<std::pair<int64_t, int64_t>>& maintenance_watermark() {
    return maintenance_watermark_;
  }

 private:
  explicit SyncRepository(db::Connection connection) : connection_(std::move(connection)) {}

  // Replaces the state, wiping the old key first.
  void set_unlocked(std::unique_ptr<UnlockedWorkspaceState> state);

  db::Connection connection_;
  std::unique_ptr<UnlockedWorkspaceState> unlocked_;  // absent: Locked; never copied, so the key
                                                      // lives in exactly one place
  // (data_version, total_changes) after the domain apply loop's last maintenance pass.
  std::optional<std::pair<int64_t, int64_t>> maintenance_watermark_;
};

}  // namespace korvale::sync

namespace korvale::sync::repository {

inline constexpr std::string_view kRemoteRoot = "/korvale-darurid";
inline constexpr std::string_view kLegacyRemoteRoot = "/korvale_darurid";

// DATABASE_OPEN_FAILED "无法打开霁岚英语同步数据库": the folder or the connection failed.
CoreError open_error();

// Moves every stored remote path under the legacy root followed by "/" to the current root, in
// one immediate transaction. Local segments so moved go back to PREPARED without a confirmation
// time, so they are uploaded again under their new path. Running it again changes nothing.
Status rewrite_remote_path_prefix(db::Connection& connection);

// 32 bytes from the operating system's random source; RANDOM_GENERATION_FAILED when it fails.
CodeResult<crypto::RootKey> random_32_bytes();

// Registers a device whose segment was verified under the workspace key, and gives it a zero
// head; a known device only has its last-seen time raised. Inside the caller's transaction.
Status register_remote_device(db::Connection& connection, std::string_view workspace_id,
                              std::string_view device_id, const digest::Digest32& proof_hash,
                              int64_t seen_at_ms);

// The logical path of a segment object:
// /korvale-darurid/v1/workspaces/<workspace>/epochs/<epoch>/segments/<device>/<hash>.kvseg
std::string segment_remote_path(const ids::UuidBytes& workspace_id, const ids::UuidBytes& epoch_id,
                                const ids::UuidBytes& device_id,
                                const digest::Digest32& envelope_hash);
// /korvale-darurid/v1/workspaces/<workspace>/workspace.marker
std::string marker_remote_path(const ids::UuidBytes& workspace_id);

}  // namespace korvale::sync::repository
