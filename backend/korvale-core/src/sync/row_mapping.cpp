#include "sync/row_mapping.hpp"

namespace korvale::sync::row_mapping {

RowConversionError integer_conversion_error() {
  return {"out of range integral type conversion attempted"};
}

RowResult<ids::UuidBytes> uuid_from_text(std::string_view text) {
  auto parsed = ids::parse_uuid(text);
  if (!parsed) return row_failure("invalid UUID text");
  return *parsed;
}

RowResult<ids::UuidBytes> uuid_column(const db::Statement& row, int column) {
  if (row.column_type(column) != SQLITE_TEXT) return row_failure("expected a text column");
  return uuid_from_text(row.column_text(column));
}

RowResult<std::string> text_column(const db::Statement& row, int column) {
  if (row.column_type(column) != SQLITE_TEXT) return row_failure("expected a text column");
  return std::string(row.column_text(column));
}

RowResult<digest::Digest32> hash32_from_blob(const db::Statement& row, int column) {
  if (row.column_type(column) != SQLITE_BLOB) return row_failure("expected a blob column");
  const auto blob = row.column_blob(column);
  if (blob.size() != 32) return row_failure("expected 32-byte blob");
  digest::Digest32 hash;
  std::copy(blob.begin(), blob.end(), hash.begin());
  return hash;
}

RowResult<std::optional<digest::Digest32>> optional_hash32_from_blob(const db::Statement& row,
                                                                     int column) {
  const int type = row.column_type(column);
  if (type == SQLITE_NULL) return std::optional<digest::Digest32>();
  if (type != SQLITE_BLOB) return row_failure("expected a blob column");
  const auto blob = row.column_blob(column);
  if (blob.size() != 32) return row_failure("expected optional 32-byte blob");
  digest::Digest32 hash;
  std::copy(blob.begin(), blob.end(), hash.begin());
  return std::optional<digest::Digest32>(hash);
}

RowResult<uint64_t> unsigned_column(const db::Statement& row, int column, uint64_t largest) {
  if (row.column_type(column) != SQLITE_INTEGER) return row_failure("expected an integer column");
  const int64_t value = row.column_int64(column);
  if (value < 0 || static_cast<uint64_t>(value) > largest) {
    return std::unexpected(integer_conversion_error());
  }
  return static_cast<uint64_t>(value);
}

RowResult<std::vector<uint8_t>> blob_column(const db::Statement& row, int column) {
  const int type = row.column_type(column);
  if (type != SQLITE_BLOB) return row_failure("expected a blob column");
  const auto blob = row.column_blob(column);
  return std::vector<uint8_t>(blob.begin(), blob.end());
}

}  // namespace korvale::sync::row_mapping

namespace korvale::sync {

std::string hash_hex(const digest::Digest32& hash) {
  return digest::to_hex(hash);
}

std::optional<digest::Digest32> parse_hash_hex(std::string_view text) {
  if (!digest::is_lower_hex64(text)) return std::nullopt;
  digest::Digest32 out{};
  const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint8_t>(digit(text[2 * i]) * 16 + digit(text[2 * i + 1]));
  }
  return out;
}

}  // namespace korvale::sync

namespace korvale::sync::repository {

Result<int64_t> checked_i64(uint64_t value, std::string_view message) {
  if (value > static_cast<uint64_t>(INT64_MAX)) {
    return fail(CoreError::database_operation(std::string(message)));
  }
  return static_cast<int64_t>(value);
}

}  // namespace korvale::sync::repository
