// The apply run of received domain events: the body of the sync store's command
// ApplyPendingSyncDomainEvents. One call is one immediate write transaction: maintenance that
// repairs earlier results, the choice of up to `limit` pending batches, the registration of every
// event of those batches, application passes until nothing changes, follow-up work on the
// learning data, the bookkeeping of finished batches and forks, and a report. Every call is safe
// to repeat, and a failing call leaves the database exactly as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/core_error.hpp"
#include "sync/domain/apply_outcome.hpp"

namespace korvale::sync {
class SyncRepository;
}

namespace korvale::sync::domain {

// One registered position, as the call left it.
struct SyncDomainEventDetail {
  std::string event_id;
  std::string origin_envelope_hash;  // 64 lower-case hex digits
  uint32_t origin_ordinal = 0;
  std::string event_type;
  SyncDeliveryState state = SyncDeliveryState::Applied;
  std::optional<std::string> reason_code;
  bool operator==(const SyncDomainEventDetail&) const = default;
};

// In the order the call interface carries it; counters saturate.
struct ApplySyncDomainEventsReport {
  uint32_t applied_events = 0;
  uint32_t applied_deliveries = 0;
  uint32_t dependency_pending_deliveries = 0;
  uint32_t unsupported_deliveries = 0;
  uint32_t quarantined_deliveries = 0;
  uint32_t collision_count = 0;
  uint32_t completed_batches = 0;
  uint64_t pending_batch_count = 0;
  uint64_t dirty_aggregate_count = 0;
  std::vector<SyncDomainEventDetail> events;
};

inline constexpr uint32_t kMaxApplyBatches = 1000;

// Checks the limit, then the time, then that the workspace is unlocked ("同步工作区尚未解锁",
// reason SYNC_WORKSPACE_LOCKED; the maintenance watermark stays as it was).
Result<ApplySyncDomainEventsReport> apply_sync_domain_events(SyncRepository& repository,
                                                             uint32_t limit, int64_t applied_at_ms);

}  // namespace korvale::sync::domain
