// The records the sync store's commands return. Ids travel as 36-character lower-case hyphenated
// UUID text and hashes as 64 lower-case hex digits; the call interface carries these records
// field by field in this order.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvale::sync {

enum class SyncCompletenessAssurance : uint8_t {
  // Created on this device, or its row says CREATED or EXISTING: remote heads are checked
  // against the local high-water marks.
  ExistingDeviceHighWaterProtected,
  // Restored from the recovery code onto a new device identity: nothing to check against.
  FreshRecoveryCannotVerifyRemoteCompleteness,
};

// One immutable object the application uploads byte for byte.
struct FrozenSyncObject {
  std::string remote_path;
  std::string envelope_hash_hex;
  std::vector<uint8_t> envelope;
};

struct PreparedSyncSegment {
  std::string workspace_id;
  std::string epoch_id;
  std::string device_id;
  std::string segment_id;
  uint64_t sequence_number = 0;
  std::optional<std::string> previous_hash_hex;
  uint32_t event_count = 0;  // 1 to 128
  uint32_t plaintext_size = 0;
  FrozenSyncObject object;
};

// The recovery code is a secret: the workspace runtime copies it into its reply and wipes this
// copy; the destructor wipes whatever is left.
struct CreatedSyncWorkspace {
  std::string workspace_id;
  std::string epoch_id;
  std::string device_id;
  std::string recovery_code;
  FrozenSyncObject marker;
  SyncCompletenessAssurance assurance = SyncCompletenessAssurance::ExistingDeviceHighWaterProtected;

  CreatedSyncWorkspace() = default;
  CreatedSyncWorkspace(CreatedSyncWorkspace&&) noexcept = default;
  CreatedSyncWorkspace& operator=(CreatedSyncWorkspace&&) noexcept = default;
  ~CreatedSyncWorkspace();
};

// The answer of unlock and restore.
struct UnlockedSyncWorkspace {
  std::string workspace_id;
  std::string epoch_id;
  std::string device_id;
  SyncCompletenessAssurance assurance = SyncCompletenessAssurance::ExistingDeviceHighWaterProtected;
};

struct SyncUploadConfirmation {
  std::string remote_path;
  std::string envelope_hash_hex;
  bool newly_confirmed = false;
  uint32_t event_count = 0;
};

struct SyncForkConflict {
  std::string device_id;
  uint64_t sequence_number = 0;
  std::optional<std::string> parent_hash_hex;  // absent at sequence 1
  std::string left_child_hash_hex;
  std::string right_child_hash_hex;

  bool operator==(const SyncForkConflict&) const = default;
};

namespace ingest {
struct Ready {
  bool operator==(const Ready&) const = default;
};
struct GapPending {
  uint64_t missing_sequence = 0;
  std::string missing_hash_hex;
  bool operator==(const GapPending&) const = default;
};
struct Fork {
  SyncForkConflict conflict;
  bool operator==(const Fork&) const = default;
};
struct Duplicate {
  bool operator==(const Duplicate&) const = default;
};
struct Invalid {
  std::string reason;
  bool operator==(const Invalid&) const = default;
};
}  // namespace ingest

// Tags 0 Ready, 1 GapPending, 2 Fork, 3 Duplicate, 4 Invalid: the variant's index.
using SyncIngestDisposition = std::variant<ingest::Ready, ingest::GapPending, ingest::Fork,
                                           ingest::Duplicate, ingest::Invalid>;

struct SyncIngestResult {
  std::string remote_path;
  std::string envelope_hash_hex;
  std::optional<std::string> epoch_id;
  std::optional<std::string> device_id;
  std::optional<uint64_t> sequence_number;
  SyncIngestDisposition disposition;
};

struct RetrySyncGapsReport {
  uint32_t resolved_gap_count = 0;
  uint64_t remaining_gap_count = 0;
};

struct KnownRemoteSyncSegment {
  std::string remote_path;
  uint64_t size_bytes = 0;
  std::string device_id;
  uint64_t sequence_number = 0;
  std::string envelope_hash_hex;
  std::optional<std::string> missing_hash_hex;

  bool operator==(const KnownRemoteSyncSegment&) const = default;
};

struct DecodedSyncEvent {
  std::string event_id;
  std::string aggregate_type;
  std::string aggregate_id;
  std::string event_type;
  nlohmann::json payload;
  uint64_t event_time_ms = 0;
};

struct DecodedPendingSyncBatch {
  std::string envelope_hash_hex;
  std::string device_id;
  uint64_t sequence_number = 0;
  std::vector<DecodedSyncEvent> events;
};

// The newest segment of a device that the application saw on the drive.
struct ProviderDeviceHeadObservation {
  std::string device_id;
  uint64_t sequence_number = 0;  // 0: none observed
  std::optional<std::string> envelope_hash_hex;
};

struct KnownSyncDeviceHead {
  std::string device_id;
  uint64_t contiguous_sequence = 0;
  std::optional<std::string> contiguous_hash_hex;
  uint64_t high_water_sequence = 0;
  std::optional<std::string> high_water_hash_hex;

  bool operator==(const KnownSyncDeviceHead&) const = default;
};

enum class SyncRollbackReason : uint8_t {
  DeviceHeadMissing,
  SequenceRegressed,
  HashChangedAtHighWater
};

struct SyncRollbackAlert {
  std::string device_id;
  SyncRollbackReason reason = SyncRollbackReason::DeviceHeadMissing;
  uint64_t high_water_sequence = 0;
  std::optional<uint64_t> observed_sequence;

  bool operator==(const SyncRollbackAlert&) const = default;
};

struct SyncStatus {
  std::string workspace_id;
  std::string device_id;
  SyncCompletenessAssurance assurance = SyncCompletenessAssurance::ExistingDeviceHighWaterProtected;
  std::vector<KnownSyncDeviceHead> heads;
  uint64_t pending_gap_count = 0;
  uint64_t invalid_object_count = 0;
  uint64_t open_conflict_count = 0;
  uint64_t pending_domain_event_count = 0;
  uint64_t unsupported_domain_event_count = 0;
  uint64_t quarantined_domain_event_count = 0;
  uint64_t collision_count = 0;
  uint64_t dirty_aggregate_count = 0;
  std::vector<SyncRollbackAlert> rollback_alerts;
};

}  // namespace korvale::sync
