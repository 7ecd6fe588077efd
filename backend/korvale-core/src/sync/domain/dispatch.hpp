// Applying one received event: the checks that depend on what the database already holds (the
// precheck verdict, a dirty aggregate, a logical operation another event carries), then the event
// under its own savepoint at the applier of its type and schema version. An outcome other than
// APPLIED leaves no trace in the learning data.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "database/connection.hpp"
#include "sync/domain/apply_outcome.hpp"
#include "sync/domain/prepared_event.hpp"

namespace korvale::sync::domain {

// Inside the caller's write transaction.
Result<ApplyOutcome> apply_prepared_event(db::Connection& connection,
                                          const PreparedSyncEvent& event);

// The gate, then the routing table; called under the savepoint.
Result<ApplyOutcome> dispatch_event(db::Connection& connection, const PreparedSyncEvent& event);

// Absent when the event carries no known logical operation or is its canonical event; otherwise
// the canonical event's state decides.
Result<std::optional<ApplyOutcome>> check_logical_operation(db::Connection& connection,
                                                            const PreparedSyncEvent& event);

// Learning items and review cards follow their aliases; other aggregates keep the received id.
Result<std::string> canonical_aggregate_id(db::Connection& connection,
                                           std::string_view aggregate_type,
                                           std::string_view aggregate_id);

Result<bool> is_aggregate_dirty(db::Connection& connection, std::string_view aggregate_type,
                                std::string_view aggregate_id);

}  // namespace korvale::sync::domain
