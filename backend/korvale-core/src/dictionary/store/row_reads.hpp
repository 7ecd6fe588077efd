// How the dictionary store reads rows: single-row reads with positional parameters whose number
// must match the statement, strict column conversions, and capped reads of large text columns.
// A capped column is selected as "CASE WHEN length(CAST(x AS BLOB)) <= ?cap THEN x END", so an
// over-long value never leaves SQLite; a NULL that the row says is present is rejected, never
// truncated.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "database/connection.hpp"
#include "dictionary/records.hpp"

namespace korvale::dictionary::repository {

inline constexpr int64_t kIdCap = 256;
inline constexpr int64_t kTitleCap = 16384;
inline constexpr int64_t kFileNameCap = 16384;
inline constexpr int64_t kDescriptionCap = 1048576;
inline constexpr int64_t kGroupIdCap = 128;
inline constexpr int64_t kGroupNameCap = 256;
inline constexpr int64_t kContentCap = 8388608;
inline constexpr int64_t kCodecCap = 32;
inline constexpr int64_t kHeadwordCap = 65536;
inline constexpr int64_t kErrorMessageCap = 4096;

// Binds `values` as ?1, ?2, ... and steps once: true with a row, false without. A count of values
// other than the statement's parameter count fails without stepping.
template <class... Values>
db::Expected<bool> read_single_row(db::Statement& statement, const Values&... values) {
  if (statement.prepared()) {
    const int expected = sqlite3_bind_parameter_count(statement.raw());
    if (expected != static_cast<int>(sizeof...(Values))) {
      return std::unexpected(db::Error{SQLITE_RANGE, "parameter count mismatch"});
    }
  }
  int index = 0;
  (statement.bind(++index, values), ...);
  return statement.step();
}

// Strict conversions: a value of another storage class is a type mismatch, invalid UTF-8 text a
// UTF-8 failure.
db::Expected<std::string> read_text(const db::Statement& row, int column);
db::Expected<std::optional<std::string>> read_optional_text(const db::Statement& row, int column);
db::Expected<int64_t> read_int64(const db::Statement& row, int column);
db::Expected<bool> read_bool(const db::Statement& row, int column);
db::Expected<std::optional<std::string>> read_optional_bytes(const db::Statement& row, int column);

// A capped text column (`column`) with its IS NOT NULL flag (`present_column`, or -1 for a NOT NULL
// column): absent when the stored value is NULL, rejected when the cap turned a value into NULL.
db::Expected<std::optional<std::string>> read_capped_text(const db::Statement& row, int column,
                                                          int present_column);
db::Expected<std::string> read_capped_required_text(const db::Statement& row, int column);

// Columns: capped id, capped title, title IS NOT NULL, capped file_name, capped description,
// description IS NOT NULL, entry_count, is_enabled.
db::Expected<DictionaryDescription> read_capped_description_row(const db::Statement& row);
// Columns: capped dictionary_id, status, indexed_entry_count, total_entry_count,
// last_indexed_ordinal, capped error_message, error_message IS NOT NULL, updated_at_ms.
db::Expected<DictionarySearchIndexState> read_capped_index_state_row(const db::Statement& row);

// The SELECT list of a capped description read over the table alias `d`, with caps ?2..?5.
inline constexpr const char* kDescriptionColumns =
    "CASE WHEN length(CAST(d.id AS BLOB)) <= ?2 THEN d.id END, "
    "CASE WHEN length(CAST(d.title AS BLOB)) <= ?3 THEN d.title END, d.title IS NOT NULL, "
    "CASE WHEN length(CAST(d.file_name AS BLOB)) <= ?4 THEN d.file_name END, "
    "CASE WHEN length(CAST(d.description AS BLOB)) <= ?5 THEN d.description END, "
    "d.description IS NOT NULL, d.entry_count, d.is_enabled";

const char* status_text(DictionarySearchIndexStatus status);
std::optional<DictionarySearchIndexStatus> parse_status(std::string_view text);

// Wall-clock milliseconds since the Unix epoch: 0 before it, at most 2^63 - 1.
int64_t now_ms();

}  // namespace korvale::dictionary::repository
