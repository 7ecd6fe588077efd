// Argument checks and shared errors of the learning store and review scheduling.
//
// Store failures are kind 7 with one fixed Chinese message per SQL step; SQLite's own text and
// code are dropped (`store_result`). Row readers report a stored value that does not convert as a
// db::Error (`column_conversion_error`, `invalid_column_value`), which the caller's step message
// then replaces like any other database failure. No error built here is retryable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "ids/uuid.hpp"

namespace korvale::learning::repository {

// Succeeds when 1 <= page_size <= maximum; otherwise INVALID_ARGUMENT on "pageSize" with the
// message "分页大小必须在 1 到 <maximum> 之间".
Status validate_page_size(uint32_t page_size, uint32_t maximum);

// The UUID of a cursor given in any standard textual form; otherwise INVALID_ARGUMENT on "cursor"
// with "必须是 UUID".
Result<ids::UuidBytes> parse_cursor_id(std::string_view cursor);

// An unsigned value about to be stored as a SQLite integer: fails with kind 7 and the caller's
// message above INT64_MAX.
Result<int64_t> checked_i64(uint64_t value, std::string_view message);
// The opposite conversion, for a stored integer read back as an unsigned count: fails with kind 7
// and the caller's message when the stored value is negative.
Result<uint64_t> checked_u64(int64_t value, std::string_view message);

// Kind 7 "复习卡版本超过支持范围": a card revision that cannot be incremented.
CoreError err_card_revision_out_of_range();
// Kind 7 "学习项版本超过支持范围": the same for a learning item.
CoreError err_item_revision_out_of_range();
// Kind 6 "无法打开霁岚英语学习数据库": the database file cannot be opened at all.
CoreError open_error();

// A stored enumeration text that is none of its known values ("invalid review kind", ...).
db::Error column_conversion_error(std::string_view message);
// A stored integer that does not fit the unsigned type a row reader expects.
db::Error invalid_column_value();

// Reads a column as an unsigned 64-bit value; a negative stored value is `invalid_column_value`.
db::Expected<uint64_t> column_u64(const db::Statement& statement, int index);
// The same for an unsigned 32-bit value; a value above UINT32_MAX fails too.
db::Expected<uint32_t> column_u32(const db::Statement& statement, int index);

// Maps a database-layer result to the store's error: kind 7 with the step's fixed message.
template <class T>
Result<T> store_result(db::Expected<T> value, std::string_view message) {
  if (!value) return fail(CoreError::database_operation(std::string(message)));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*value);
  }
}

}  // namespace korvale::learning::repository
