#include "sync/store_checks.hpp"

#include "ids/uuid.hpp"

namespace korvale::sync::repository {

CoreError field_error(std::string_view field, std::string message) {
  return CoreError::invalid_field(field, std::move(message));
}

CoreError reason_error(std::string_view code, std::string message) {
  return CoreError::make(ErrorKind::InvalidArgument, std::move(message))
      .with_details({{"reason", std::string(code)}});
}

CoreError crypto_error(FailureCode code) {
  return CoreError::make(ErrorKind::Internal, "无法完成同步加密操作")
      .with_details({{"reason", std::string(code)}});
}

CoreError locked_error() {
  return reason_error("SYNC_LOCKED", "同步工作区尚未解锁");
}

CoreError database_error(std::string_view message) {
  return CoreError::database_operation(std::string(message));
}

Status refuse_negative_time(int64_t value, std::string_view field) {
  if (value < 0) return fail(field_error(field, "时间不能为负数"));
  return {};
}

Status check_limit(uint32_t limit) {
  if (limit < 1 || limit > kMaxListLimit) {
    return fail(field_error("limit", "数量必须在 1 到 " + std::to_string(kMaxListLimit) + " 之间"));
  }
  return {};
}

Result<SyncCompletenessAssurance> assurance_from_restore_mode(std::string_view restore_mode) {
  if (restore_mode == "CREATED" || restore_mode == "EXISTING") {
    return SyncCompletenessAssurance::ExistingDeviceHighWaterProtected;
  }
  if (restore_mode == "FRESH_RECOVERY") {
    return SyncCompletenessAssurance::FreshRecoveryCannotVerifyRemoteCompleteness;
  }
  return fail(database_error("同步恢复模式无效"));
}

Result<uint64_t> count_rows(db::Connection& connection, std::string_view sql,
                            std::string_view workspace_id, std::string_view failure,
                            std::string_view negative) {
  auto statement = connection.prepared(sql);
  if (!statement.prepared()) return fail(database_error(failure));
  if (sql.find("?1") != std::string_view::npos) {
    statement.bind(1, workspace_id);
  } else if (sqlite3_bind_parameter_count(statement.raw()) != 0) {
    return fail(database_error(failure));
  }
  auto row = statement.step();
  if (!row || !*row || statement.column_type(0) != SQLITE_INTEGER) {
    return fail(database_error(failure));
  }
  const int64_t count = statement.column_int64(0);
  if (count < 0) return fail(database_error(negative));
  return static_cast<uint64_t>(count);
}

PreparedSyncSegment prepared_segment(const codec::SegmentHeader& header,
                                     const digest::Digest32& envelope_hash, std::string remote_path,
                                     std::vector<uint8_t> envelope) {
  PreparedSyncSegment segment;
  segment.workspace_id = ids::format_uuid(header.workspace_id);
  segment.epoch_id = ids::format_uuid(header.epoch_id);
  segment.device_id = ids::format_uuid(header.device_id);
  segment.segment_id = ids::format_uuid(header.segment_id);
  segment.sequence_number = header.sequence_number;
  if (header.previous_hash) segment.previous_hash_hex = hash_hex(*header.previous_hash);
  segment.event_count = header.event_count;
  segment.plaintext_size = header.plaintext_size;
  segment.object.remote_path = std::move(remote_path);
  segment.object.envelope_hash_hex = hash_hex(envelope_hash);
  segment.object.envelope = std::move(envelope);
  return segment;
}

row_mapping::RowResult<PreparedSyncSegment> prepared_segment_from_row(const db::Statement& row) {
  using namespace row_mapping;
  PreparedSyncSegment segment;
  auto workspace = text_column(row, 0);
  auto epoch = text_column(row, 1);
  auto device = text_column(row, 2);
  auto segment_id = text_column(row, 3);
  if (!workspace || !epoch || !device || !segment_id) return row_failure("expected a text column");
  auto previous = optional_hash32_from_blob(row, 5);
  if (!previous) return std::unexpected(previous.error());
  auto path = text_column(row, 8);
  if (!path) return std::unexpected(path.error());
  auto hash = hash32_from_blob(row, 9);
  if (!hash) return std::unexpected(hash.error());
  if (row.column_type(10) != SQLITE_BLOB) return row_failure("expected a blob column");
  const auto envelope = row.column_blob(10);
  if (digest::blake3(envelope) != *hash) return row_failure("local segment hash mismatch");
  auto sequence = unsigned_column(row, 4);
  auto event_count = unsigned_column(row, 6, 0xFFFF);
  auto plaintext_size = unsigned_column(row, 7, 0xFFFFFFFF);
  if (!sequence || !event_count || !plaintext_size) {
    return std::unexpected(integer_conversion_error());
  }
  segment.workspace_id = std::move(*workspace);
  segment.epoch_id = std::move(*epoch);
  segment.device_id = std::move(*device);
  segment.segment_id = std::move(*segment_id);
  segment.sequence_number = *sequence;
  if (*previous) segment.previous_hash_hex = hash_hex(**previous);
  segment.event_count = static_cast<uint16_t>(*event_count);
  segment.plaintext_size = static_cast<uint32_t>(*plaintext_size);
  segment.object.remote_path = std::move(*path);
  segment.object.envelope_hash_hex = hash_hex(*hash);
  segment.object.envelope.assign(envelope.begin(), envelope.end());
  return segment;
}

}  // namespace korvale::sync::repository
