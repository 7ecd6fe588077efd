// One SQL step of the sync domain and its failure: every failed statement becomes kind 7 with the
// step's fixed message, and SQLite's own text is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.hpp"
#include "sync/domain/apply_outcome.hpp"

namespace korvale::sync::domain {

// Runs a write to its end; the number of rows changed.
inline Result<int64_t> execute_step(db::Statement& statement, std::string_view message) {
  auto changed = statement.execute();
  if (!changed) return fail(domain_db_error(message));
  return *changed;
}

// Steps once: whether a row came back (the statement stays on it for the caller to read).
inline Result<bool> row_step(db::Statement& statement, std::string_view message) {
  auto row = statement.step();
  if (!row) return fail(domain_db_error(message));
  return *row;
}

// The first column of the first row as text, none without a row (NULL reads as none too).
inline Result<std::optional<std::string>> text_step(db::Statement& statement,
                                                    std::string_view message) {
  auto row = row_step(statement, message);
  if (!row) return fail(std::move(row.error()));
  if (!*row || statement.is_null(0)) return std::optional<std::string>();
  return std::optional<std::string>(std::string(statement.column_text(0)));
}

// The first column of the first row as an integer, none without a row or for NULL.
inline Result<std::optional<int64_t>> integer_step(db::Statement& statement,
                                                   std::string_view message) {
  auto row = row_step(statement, message);
  if (!row) return fail(std::move(row.error()));
  if (!*row || statement.is_null(0)) return std::optional<int64_t>();
  return std::optional<int64_t>(statement.column_int64(0));
}

}  // namespace korvale::sync::domain
