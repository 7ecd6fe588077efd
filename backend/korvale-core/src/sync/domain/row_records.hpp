// Row readers of the sync store's listings and the step that decodes pending batches. A reader
// turns one result row into one record, reading columns by position; a failing reader ends the
// query, which reports its own database-failure message.
#pragma once

#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "sync/codec/sync_objects.hpp"
#include "sync/row_mapping.hpp"
#include "sync/sync_records.hpp"

namespace korvale::sync::domain {

// device_id, sequence_number, parent_hash_key, left_child_hash, right_child_hash. A fork at
// sequence 1 has no parent hash, whatever key is stored.
row_mapping::RowResult<SyncForkConflict> read_conflict_row(const db::Statement& row);

// remote_path, length of the envelope, device_id, sequence_number, envelope_hash, missing hash
// or NULL.
row_mapping::RowResult<KnownRemoteSyncSegment> read_known_segment_row(const db::Statement& row);

// device_id, contiguous_sequence, contiguous_hash, high_water_sequence, high_water_hash.
row_mapping::RowResult<KnownSyncDeviceHead> read_device_head_row(const db::Statement& row);

// A received batch as read, before the pending batch step decodes it.
struct PendingSyncEventBatch {
  digest::Digest32 envelope_hash{};
  std::string device_id;
  int64_t sequence_number = 0;  // as stored; the step checks its sign
  std::vector<uint8_t> event_batch;
};

// envelope_hash, device_id, sequence_number, event_batch.
row_mapping::RowResult<PendingSyncEventBatch> read_pending_batch_row(const db::Statement& row);

// Decodes each row in order; the first failing row ends the listing with its error.
Result<std::vector<DecodedPendingSyncBatch>> convert_pending_rows(
    std::vector<PendingSyncEventBatch> rows);

}  // namespace korvale::sync::domain

namespace korvale::sync::repository {

// The event id as UUID text, the payload parsed as JSON ("同步事件 JSON 损坏"), the time within
// the signed 64-bit range ("同步事件时间无效").
Result<DecodedSyncEvent> parse_event_payload(codec::SyncEvent&& event);

// Whether the domain may leave the event for later: everything but learning items, review cards,
// review preferences and user preferences outside the reading, listening and podcast keys.
bool is_deferred_event(std::string_view aggregate_type, std::string_view aggregate_id);

}  // namespace korvale::sync::repository
