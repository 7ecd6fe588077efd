// What happens to one received event: its delivery state and an optional reason code. Every check
// and every applier of the sync domain answers with an ApplyOutcome; a rejected event is an
// outcome, never an error. Errors (CoreError) are kept for failures of the database, and end the
// whole apply call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/core_error.hpp"

namespace korvale::sync::domain {

// Stored by name. APPLIED and QUARANTINED are settled and never applied again.
enum class SyncDeliveryState : uint8_t { Applied, DependencyPending, Quarantined, Unsupported };

std::string_view state_name(SyncDeliveryState state);
// Exact, case-sensitive; any other text is DATABASE_OPERATION_FAILED "同步领域事件状态无效".
Result<SyncDeliveryState> delivery_state_from_str(std::string_view text);

inline bool is_settled(SyncDeliveryState state) {
  return state == SyncDeliveryState::Applied || state == SyncDeliveryState::Quarantined;
}

// Reason codes are static texts (string literals); a stored reason read back is a std::string.
struct ApplyOutcome {
  SyncDeliveryState state = SyncDeliveryState::Applied;
  std::optional<std::string_view> reason;

  bool applied() const { return state == SyncDeliveryState::Applied; }
  bool operator==(const ApplyOutcome&) const = default;
};

inline ApplyOutcome applied(std::optional<std::string_view> reason = std::nullopt) {
  return {SyncDeliveryState::Applied, reason};
}
inline ApplyOutcome pending(std::string_view reason) {
  return {SyncDeliveryState::DependencyPending, reason};
}
inline ApplyOutcome quarantined(std::string_view reason) {
  return {SyncDeliveryState::Quarantined, reason};
}
inline ApplyOutcome unsupported(std::string_view reason) {
  return {SyncDeliveryState::Unsupported, reason};
}

// Kind 7, empty details, not retryable: the one error of every storage step of the domain.
inline CoreError domain_db_error(std::string_view message) {
  return CoreError::database_operation(std::string(message));
}

}  // namespace korvale::sync::domain
