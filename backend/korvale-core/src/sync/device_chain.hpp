// The hash chain of each device: its head (how far the chain is complete, how far it has been
// seen), the received segments that wait for a missing parent (gaps), and pairs of segments that
// claim the same parent (forks). These procedures run inside the calling command's immediate
// transaction on the store's connection; ids are bound as lower-case hyphenated text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "database/connection.hpp"
#include "digest/digest.hpp"
#include "error/core_error.hpp"
#include "sync/sync_records.hpp"

namespace korvale::sync::repository {

using Hash32 = digest::Digest32;

// Raises the device's high-water mark to (sequence, hash) when that pair is larger: a greater
// sequence, or the same one with a stored hash that is absent or smaller byte by byte.
Status raise_high_water(db::Connection& connection, std::string_view workspace_id,
                        std::string_view device_id, uint64_t sequence, const Hash32& hash,
                        int64_t at_ms);

// Raises the high-water mark, then sets the contiguous head to (sequence, hash).
Status set_contiguous_head(db::Connection& connection, std::string_view workspace_id,
                           std::string_view device_id, uint64_t sequence, const Hash32& hash,
                           int64_t at_ms);

// The same, but the contiguous head only ever moves forward: a segment at or below it leaves it.
Status raise_contiguous_head(db::Connection& connection, std::string_view workspace_id,
                             std::string_view device_id, uint64_t sequence, const Hash32& hash,
                             int64_t at_ms);

// Walks the contiguous head over READY children, promoting the GAP segments that waited for each
// child, until no child follows.
Status advance_contiguous_head(db::Connection& connection, std::string_view workspace_id,
                               std::string_view device_id, int64_t at_ms);

// The distinct envelope hashes of the received and local segments of the device at `sequence`
// whose previous hash is `previous` (both absent counts as equal), in byte order.
Result<std::vector<Hash32>> find_fork_siblings(db::Connection& connection,
                                               std::string_view workspace_id,
                                               std::string_view device_id, uint64_t sequence,
                                               const std::optional<Hash32>& previous);

// Records every pair of two or more siblings as an OPEN conflict, turns the received siblings to
// FORK, lets the segments that waited for a sibling stop waiting, and rewinds the contiguous head
// to the fork's parent. Returns the conflict of the two smallest hashes.
Result<SyncForkConflict> record_fork(db::Connection& connection, std::string_view workspace_id,
                                     std::string_view device_id, uint64_t sequence,
                                     const std::optional<Hash32>& previous,
                                     const std::vector<Hash32>& siblings, int64_t at_ms);

Result<uint64_t> count_pending_gaps(db::Connection& connection, std::string_view workspace_id);

}  // namespace korvale::sync::repository
