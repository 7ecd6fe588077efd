// Which received batches an apply call takes up, in which order, how batches that keep waiting
// take turns with new ones, and when a batch is complete.
//
// A pending batch is eligible when its device's chain is contiguous up to it (READY), or when it
// lies on a fork branch: the children of every recorded fork, and each later segment of a branch
// once its parent is settled (every position APPLIED or QUARANTINED, or it is one of this device's
// own confirmed uploads). Eligible batches are taken by priority class, then registered and
// unregistered batches in turn, then least recently attempted first.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "database/connection.hpp"
#include "digest/digest.hpp"
#include "error/core_error.hpp"
#include "sync/codec/sync_objects.hpp"

namespace korvale::sync::domain {

struct SelectedBatch {
  digest::Digest32 envelope_hash{};
  int64_t received_at_ms = 0;
  std::vector<codec::SyncEvent> events;
};

Result<bool> read_prefer_unregistered(db::Connection& connection);
// Stores the opposite of the flag read.
Status rotate_prefer_unregistered(db::Connection& connection, bool prefer_unregistered);

Result<std::vector<SelectedBatch>> select_pending_batches(db::Connection& connection,
                                                          std::string_view workspace_id,
                                                          uint32_t limit,
                                                          bool prefer_unregistered);

// Some but not all eligible batches are registered.
Result<bool> backlog_is_mixed(db::Connection& connection, std::string_view workspace_id);

// Gives the batches fresh attempt orders, in selection order, after every earlier one.
Status record_batch_attempts(db::Connection& connection, const std::vector<SelectedBatch>& batches,
                             int64_t applied_at_ms);

// Every pending READY or FORK segment whose positions are all registered and settled becomes
// APPLIED; the number of segments completed.
Result<uint32_t> mark_terminal_batches(db::Connection& connection, int64_t applied_at_ms);

Result<uint64_t> count_pending_batches(db::Connection& connection, std::string_view workspace_id);

}  // namespace korvale::sync::domain
