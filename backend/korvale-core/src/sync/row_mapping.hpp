// Conversions between the sync tables' loose columns and the values they hold: UUIDs stored as
// text, 32-byte hashes as BLOBs, unsigned counters as signed 64-bit integers. A row reader returns
// a RowConversionError; the operation that ran the query drops its text and reports its own
// database-failure message, so these texts never leave the store.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.hpp"
#include "digest/digest.hpp"
#include "error/core_error.hpp"
#include "ids/uuid.hpp"

namespace korvale::sync::row_mapping {

struct RowConversionError {
  std::string message;
};

template <class T>
using RowResult = std::expected<T, RowConversionError>;

inline std::unexpected<RowConversionError> row_failure(std::string message) {
  return std::unexpected(RowConversionError{std::move(message)});
}

// "out of range integral type conversion attempted"
RowConversionError integer_conversion_error();

RowResult<ids::UuidBytes> uuid_from_text(std::string_view text);
// A UUID column read as text.
RowResult<ids::UuidBytes> uuid_column(const db::Statement& row, int column);
// A text column; NULL and other types fail.
RowResult<std::string> text_column(const db::Statement& row, int column);
// Exactly 32 bytes of a BLOB column ("expected 32-byte blob").
RowResult<digest::Digest32> hash32_from_blob(const db::Statement& row, int column);
// NULL, or exactly 32 bytes ("expected optional 32-byte blob").
RowResult<std::optional<digest::Digest32>> optional_hash32_from_blob(const db::Statement& row,
                                                                     int column);
// An INTEGER column holding an unsigned value of at most `largest`.
RowResult<uint64_t> unsigned_column(const db::Statement& row, int column,
                                    uint64_t largest = INT64_MAX);
// A BLOB column, copied.
RowResult<std::vector<uint8_t>> blob_column(const db::Statement& row, int column);

}  // namespace korvale::sync::row_mapping

namespace korvale::sync {

// 64 lower-case hexadecimal digits, the one text form of a hash the store writes and accepts.
std::string hash_hex(const digest::Digest32& hash);
// The 32 bytes of exactly 64 lower-case hexadecimal digits.
std::optional<digest::Digest32> parse_hash_hex(std::string_view text);

}  // namespace korvale::sync

namespace korvale::sync::repository {

// An unsigned counter, sequence number or time as the signed 64-bit value SQLite stores; values
// from 2^63 upwards are refused with DATABASE_OPERATION_FAILED and the caller's message instead
// of wrapping.
Result<int64_t> checked_i64(uint64_t value, std::string_view message);

}  // namespace korvale::sync::repository
