// Checks and record builders that several sync store commands share: the store's error forms, the
// limit of its listings, the reading of a workspace's restore mode, the counting routine of the
// status, and the two builders of the prepared-segment record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "sync/codec/sync_objects.hpp"
#include "sync/failure_code.hpp"
#include "sync/row_mapping.hpp"
#include "sync/sync_records.hpp"

namespace korvale::sync::repository {

inline constexpr uint32_t kMaxListLimit = 1000;

// INVALID_ARGUMENT with {"field": field}.
CoreError field_error(std::string_view field, std::string message);
// INVALID_ARGUMENT with {"reason": code}.
CoreError reason_error(std::string_view code, std::string message);
// INTERNAL "无法完成同步加密操作" with {"reason": code}.
CoreError crypto_error(FailureCode code);
// INVALID_ARGUMENT "同步工作区尚未解锁" with {"reason": "SYNC_LOCKED"}.
CoreError locked_error();
// DATABASE_OPERATION_FAILED with the step's message and no details.
CoreError database_error(std::string_view message);
// "时间不能为负数" on the field.
Status refuse_negative_time(int64_t value, std::string_view field);

// A listing limit of 1 to 1000; otherwise "数量必须在 1 到 1000 之间" on the field "limit".
Status check_limit(uint32_t limit);

// CREATED and EXISTING vouch for the local high-water marks, FRESH_RECOVERY does not; any other
// text is DATABASE_OPERATION_FAILED "同步恢复模式无效".
Result<SyncCompletenessAssurance> assurance_from_restore_mode(std::string_view restore_mode);

// Runs one counting statement; binds the workspace id text to ?1 when the SQL names it, and
// otherwise requires a statement without parameters. `failure` and `negative` are the messages.
Result<uint64_t> count_rows(db::Connection& connection, std::string_view sql,
                            std::string_view workspace_id, std::string_view failure,
                            std::string_view negative);

// The record of a segment just sealed.
PreparedSyncSegment prepared_segment(const codec::SegmentHeader& header,
                                     const digest::Digest32& envelope_hash, std::string remote_path,
                                     std::vector<uint8_t> envelope);

// The columns a stored local segment is read with, in this order, and its reader: the envelope
// must still hash to its stored hash ("local segment hash mismatch"), and the counters must fit.
inline constexpr std::string_view kLocalSegmentColumns =
    "workspace_id, epoch_id, device_id, segment_id, sequence_number, previous_hash, event_count,"
    " plaintext_size, remote_path, envelope_hash, envelope";
row_mapping::RowResult<PreparedSyncSegment> prepared_segment_from_row(const db::Statement& row);

}  // namespace korvale::sync::repository
