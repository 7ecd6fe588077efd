#include "sync/domain/row_records.hpp"

#include "codec/json_reader.hpp"
#include "ids/uuid.hpp"
#include "sync/store_checks.hpp"

namespace korvale::sync::domain {

using namespace row_mapping;

namespace {

std::unexpected<RowConversionError> passed(const RowConversionError& error) {
  return std::unexpected(error);
}

}  // namespace

RowResult<SyncForkConflict> read_conflict_row(const db::Statement& row) {
  auto sequence = unsigned_column(row, 1);
  if (!sequence) return passed(sequence.error());
  auto parent = hash32_from_blob(row, 2);
  if (!parent) return passed(parent.error());
  auto left = hash32_from_blob(row, 3);
  if (!left) return passed(left.error());
  auto right = hash32_from_blob(row, 4);
  if (!right) return passed(right.error());
  auto device = text_column(row, 0);
  if (!device) return passed(device.error());
  SyncForkConflict conflict;
  conflict.device_id = std::move(*device);
  conflict.sequence_number = *sequence;
  if (*sequence != 1) conflict.parent_hash_hex = hash_hex(*parent);
  conflict.left_child_hash_hex = hash_hex(*left);
  conflict.right_child_hash_hex = hash_hex(*right);
  return conflict;
}

RowResult<KnownRemoteSyncSegment> read_known_segment_row(const db::Statement& row) {
  KnownRemoteSyncSegment segment;
  auto path = text_column(row, 0);
  if (!path) return passed(path.error());
  auto size = unsigned_column(row, 1);
  if (!size) return passed(size.error());
  auto device = text_column(row, 2);
  if (!device) return passed(device.error());
  auto sequence = unsigned_column(row, 3);
  if (!sequence) return passed(sequence.error());
  auto hash = hash32_from_blob(row, 4);
  if (!hash) return passed(hash.error());
  if (!row.is_null(5)) {
    if (row.column_type(5) != SQLITE_BLOB || row.column_blob(5).size() != 32) {
      return row_failure("could not convert slice to array");
    }
    auto missing = hash32_from_blob(row, 5);
    segment.missing_hash_hex = hash_hex(*missing);
  }
  segment.remote_path = std::move(*path);
  segment.size_bytes = *size;
  segment.device_id = std::move(*device);
  segment.sequence_number = *sequence;
  segment.envelope_hash_hex = hash_hex(*hash);
  return segment;
}

RowResult<KnownSyncDeviceHead> read_device_head_row(const db::Statement& row) {
  KnownSyncDeviceHead head;
  auto device = text_column(row, 0);
  if (!device) return passed(device.error());
  auto contiguous = unsigned_column(row, 1);
  if (!contiguous) return passed(contiguous.error());
  auto contiguous_hash = optional_hash32_from_blob(row, 2);
  if (!contiguous_hash) return passed(contiguous_hash.error());
  auto high_water = unsigned_column(row, 3);
  if (!high_water) return passed(high_water.error());
  auto high_water_hash = optional_hash32_from_blob(row, 4);
  if (!high_water_hash) return passed(high_water_hash.error());
  head.device_id = std::move(*device);
  head.contiguous_sequence = *contiguous;
  if (*contiguous_hash) head.contiguous_hash_hex = hash_hex(**contiguous_hash);
  head.high_water_sequence = *high_water;
  if (*high_water_hash) head.high_water_hash_hex = hash_hex(**high_water_hash);
  return head;
}

RowResult<PendingSyncEventBatch> read_pending_batch_row(const db::Statement& row) {
  auto hash = hash32_from_blob(row, 0);
  if (!hash) return passed(hash.error());
  auto device = text_column(row, 1);
  if (!device) return passed(device.error());
  if (row.column_type(2) != SQLITE_INTEGER) return row_failure("expected an integer column");
  auto batch = blob_column(row, 3);
  if (!batch) return passed(batch.error());
  return PendingSyncEventBatch{*hash, std::move(*device), row.column_int64(2), std::move(*batch)};
}

Result<std::vector<DecodedPendingSyncBatch>> convert_pending_rows(
    std::vector<PendingSyncEventBatch> rows) {
  std::vector<DecodedPendingSyncBatch> batches;
  batches.reserve(rows.size());
  for (auto& row : rows) {
    auto events = codec::decode_event_batch(row.event_batch);
    if (!events) return fail(repository::database_error("本地同步批次编码损坏"));
    DecodedPendingSyncBatch batch;
    batch.events.reserve(events->size());
    for (auto& event : *events) {
      auto decoded = repository::parse_event_payload(std::move(event));
      if (!decoded) return fail(std::move(decoded.error()));
      batch.events.push_back(std::move(*decoded));
    }
    batch.envelope_hash_hex = hash_hex(row.envelope_hash);
    if (row.sequence_number < 0) return fail(repository::database_error("同步段序号无效"));
    std::vector<uint8_t>().swap(row.event_batch);
    batch.device_id = std::move(row.device_id);
    batch.sequence_number = static_cast<uint64_t>(row.sequence_number);
    batches.push_back(std::move(batch));
  }
  return batches;
}

}  // namespace korvale::sync::domain

namespace korvale::sync::repository {

Result<DecodedSyncEvent> parse_event_payload(codec::SyncEvent&& event) {
  auto payload = korvale::codec::parse_json(event.payload_json);
  if (!payload) return fail(database_error("同步事件 JSON 损坏"));
  if (event.event_time_ms > static_cast<uint64_t>(INT64_MAX)) {
    return fail(database_error("同步事件时间无效"));
  }
  return DecodedSyncEvent{ids::format_uuid(event.event_id),
                          std::move(event.aggregate_type),
                          std::move(event.aggregate_id),
                          std::move(event.event_type),
                          std::move(*payload),
                          event.event_time_ms};
}

bool is_deferred_event(std::string_view aggregate_type, std::string_view aggregate_id) {
  if (aggregate_type == "REVIEW_CARD" || aggregate_type == "LEARNING_ITEM" ||
      aggregate_type == "REVIEW_PREFERENCES") {
    return false;
  }
  if (aggregate_type == "USER_PREFERENCE") {
    return aggregate_id.starts_with("korvale.reading.") ||
           aggregate_id.starts_with("korvale.listening.") ||
           aggregate_id.starts_with("korvale.podcast.");
  }
  return true;
}

}  // namespace korvale::sync::repository
