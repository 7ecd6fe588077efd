// The common shape of a schema step: begin, run, commit, each with its own failure message, and a
// rollback on every way out that did not commit, so a failed step leaves the previous version.
#pragma once

#include <string>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"

namespace korvale::learning::schema {

struct StepMessages {
  std::string_view begin;
  std::string_view upgrade;
  std::string_view commit;
};

// BEGIN IMMEDIATE, the script, COMMIT.
Status run_script_step(db::Connection& connection, const StepMessages& messages,
                       std::string_view script);

// Runs a script that carries its own BEGIN and COMMIT. A failure anywhere rolls back whatever the
// script left open, so the connection never stays inside a half-done step.
Status run_self_contained_script(db::Connection& connection, std::string_view script,
                                 std::string_view message);

// Whether `table` has a column named `column`; both are our own literal names.
Result<bool> column_exists(db::Connection& connection, std::string_view table,
                           std::string_view column, std::string_view message);

// Begins a step's transaction, mapping a failure to the step's begin message.
Result<db::Transaction> begin_step(db::Connection& connection, db::Transaction::Mode mode,
                                   std::string_view message);
// Commits; on failure the transaction is rolled back and the step's commit message returned.
Status commit_step(db::Transaction& transaction, std::string_view message);

// Steps through the rows of a statement: a failure on the first step is `query_message`, a failure
// on a later step, or a row that `read_row` refuses (returns false), is `row_message`.
template <class ReadRow>
Status read_rows(db::Statement& rows, std::string_view query_message, std::string_view row_message,
                 ReadRow read_row) {
  bool first = true;
  while (true) {
    auto row = rows.step();
    if (!row) {
      return fail(CoreError::database_operation(std::string(first ? query_message : row_message)));
    }
    first = false;
    if (!*row) return {};
    if (!read_row(rows)) return fail(CoreError::database_operation(std::string(row_message)));
  }
}

}  // namespace korvale::learning::schema
