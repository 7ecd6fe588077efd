// The durable log of received events: one row per event id, one row per delivery (a position in a
// received segment that carried the event), the registry of logical operations, the detected
// collisions with their diagnostics, and the aggregates marked dirty because their local state may
// disagree with the log. Registering makes intake idempotent: the same event delivered again
// leaves one event row and reports whether it is already settled.
//
// Everything runs inside the caller's transaction; times are the caller's apply time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.hpp"
#include "digest/digest.hpp"
#include "sync/domain/apply_outcome.hpp"
#include "sync/domain/prepared_event.hpp"

namespace korvale::sync::domain {

struct EventRegistration {
  bool already_settled = false;     // known with the same payload and APPLIED or QUARANTINED
  bool collision_recorded = false;  // this delivery recorded a collision
  // What the delivery row holds after the registration.
  SyncDeliveryState state = SyncDeliveryState::DependencyPending;
  std::optional<std::string> reason;
};

struct StoredDeliveryState {
  SyncDeliveryState state = SyncDeliveryState::DependencyPending;
  std::optional<std::string> reason;
};

Result<EventRegistration> register_received_event(db::Connection& connection,
                                                  const digest::Digest32& origin_envelope_hash,
                                                  uint32_t origin_ordinal,
                                                  const PreparedSyncEvent& event, int64_t now_ms);

Status record_event_collision(db::Connection& connection, const PreparedSyncEvent& event,
                              const digest::Digest32& canonical_payload_hash,
                              const digest::Digest32& origin_envelope_hash,
                              uint32_t origin_ordinal, std::string_view collision_kind,
                              int64_t now_ms);

Status mark_aggregate_dirty(db::Connection& connection, std::string_view aggregate_type,
                            std::string_view aggregate_id, std::string_view reason_code,
                            std::string_view event_id, int64_t now_ms);

// Inserts the delivery, or replaces the state and reason of an existing one (keeping the larger
// update time); returns the registration with the delivery's state filled in.
Result<EventRegistration> upsert_event_delivery(db::Connection& connection,
                                                const digest::Digest32& origin_envelope_hash,
                                                uint32_t origin_ordinal,
                                                const PreparedSyncEvent& event,
                                                SyncDeliveryState state,
                                                std::optional<std::string_view> reason,
                                                int64_t now_ms, EventRegistration flags);

Status set_event_state(db::Connection& connection, std::string_view event_id,
                       const ApplyOutcome& outcome, int64_t now_ms);
// The event, then its deliveries that carried the event's own payload.
Status set_event_and_delivery_state(db::Connection& connection, std::string_view event_id,
                                    const ApplyOutcome& outcome, int64_t now_ms);

// A position never registered is an error like any other failure.
Result<StoredDeliveryState> read_delivery_state(db::Connection& connection,
                                                const digest::Digest32& origin_envelope_hash,
                                                uint32_t origin_ordinal);

// A hash column: exactly 32 bytes, else the row fails.
std::optional<digest::Digest32> read_hash32(const db::Statement& row, int column);

}  // namespace korvale::sync::domain
