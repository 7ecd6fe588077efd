// Forks of a device's segment chain: neither branch wins and neither is dropped. Both branches are
// applied segment by segment (batch scheduling takes them up through the fork branch set), clashes
// between them are settled event by event like any clash between devices, and a recorded fork
// closes (OPEN to MERGED) once both of its branches are settled.
#pragma once

#include <cstdint>
#include <string_view>

#include "database/connection.hpp"
#include "digest/digest.hpp"
#include "error/core_error.hpp"

namespace korvale::sync::domain {

// Closes every OPEN fork of the workspace whose two branches are settled; the number closed.
Result<uint32_t> merge_fork_conflicts(db::Connection& connection, std::string_view workspace_id);

// The branch starting at the child is settled when the child is known here (received, or one of
// this device's confirmed uploads) and every received segment of the branch has all of its
// positions final (APPLIED or QUARANTINED).
Result<bool> fork_branch_settled(db::Connection& connection, std::string_view workspace_id,
                                 std::string_view device_id, const digest::Digest32& child_hash);

}  // namespace korvale::sync::domain
