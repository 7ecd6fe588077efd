#include "learning/store_errors.hpp"

#include <limits>

namespace korvale::learning::repository {

Status validate_page_size(uint32_t page_size, uint32_t maximum) {
  // Unsigned wrap-around makes a size of 0 fail along with every size above the maximum.
  if (static_cast<uint32_t>(page_size - 1U) < maximum) return {};
  return fail(CoreError::invalid_field("pageSize",
                                       "分页大小必须在 1 到 " + std::to_string(maximum) + " 之间"));
}

Result<ids::UuidBytes> parse_cursor_id(std::string_view cursor) {
  auto parsed = ids::parse_uuid(cursor);
  if (!parsed) return fail(CoreError::invalid_field("cursor", "必须是 UUID"));
  return *parsed;
}

Result<int64_t> checked_i64(uint64_t value, std::string_view message) {
  if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return fail(CoreError::database_operation(std::string(message)));
  }
  return static_cast<int64_t>(value);
}

Result<uint64_t> checked_u64(int64_t value, std::string_view message) {
  if (value < 0) return fail(CoreError::database_operation(std::string(message)));
  return static_cast<uint64_t>(value);
}

CoreError err_card_revision_out_of_range() {
  return CoreError::database_operation("复习卡版本超过支持范围");
}

CoreError err_item_revision_out_of_range() {
  return CoreError::database_operation("学习项版本超过支持范围");
}

CoreError open_error() {
  return CoreError::make(ErrorKind::DatabaseOpenFailed, "无法打开霁岚英语学习数据库");
}

db::Error column_conversion_error(std::string_view message) {
  return db::Error{SQLITE_MISMATCH, std::string(message)};
}

db::Error invalid_column_value() {
  return db::Error{SQLITE_MISMATCH, "out of range integral type conversion attempted"};
}

db::Expected<uint64_t> column_u64(const db::Statement& statement, int index) {
  const int64_t stored = statement.column_int64(index);
  if (stored < 0) return std::unexpected(invalid_column_value());
  return static_cast<uint64_t>(stored);
}

db::Expected<uint32_t> column_u32(const db::Statement& statement, int index) {
  const int64_t stored = statement.column_int64(index);
  if (stored < 0 || stored > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
    return std::unexpected(invalid_column_value());
  }
  return static_cast<uint32_t>(stored);
}

}  // namespace korvale::learning::repository
