// The apply run of received domain events: the body of the sync store's command
// ApplyPendingSyncDomainEvents. This build checks the request and reports that applying received
// events is not available yet; received batches stay pending and nothing is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/core_error.hpp"

namespace korvale::sync {
class SyncRepository;
}

namespace korvale::sync::domain {

enum class SyncDeliveryState : uint8_t { Applied, DependencyPending, Quarantined, Unsupported };

struct SyncDomainEventDetail {
  std::string event_id;
  std::string origin_envelope_hash_hex;
  uint32_t origin_ordinal = 0;
  std::string payload_hash_hex;
  SyncDeliveryState state = SyncDeliveryState::Applied;
  std::optional<std::string> reason_code;
};

// The report of one apply call, in the order the call interface carries it.
struct ApplySyncDomainEventsReport {
  uint32_t changed_count = 0;
  uint32_t applied_count = 0;
  uint32_t dependency_pending_count = 0;
  uint32_t unsupported_count = 0;
  uint32_t quarantined_count = 0;
  uint32_t registered_count = 0;
  uint32_t terminal_batch_count = 0;
  uint64_t pending_count = 0;
  uint64_t dirty_aggregate_count = 0;
  std::vector<SyncDomainEventDetail> details;
};

Result<ApplySyncDomainEventsReport> apply_sync_domain_events(SyncRepository& repository,
                                                             uint32_t limit, int64_t applied_at_ms);

}  // namespace korvale::sync::domain
