#include "learning/schema/step_runner.hpp"

#include <string>

#include "learning/store_errors.hpp"

namespace korvale::learning::schema {

using repository::store_result;

Result<db::Transaction> begin_step(db::Connection& connection, db::Transaction::Mode mode,
                                   std::string_view message) {
  return store_result(db::Transaction::begin(connection, mode), message);
}

Status commit_step(db::Transaction& transaction, std::string_view message) {
  auto committed = transaction.commit();
  if (!committed) {
    (void)transaction.rollback();
    return fail(CoreError::database_operation(std::string(message)));
  }
  return {};
}

Status run_script_step(db::Connection& connection, const StepMessages& messages,
                       std::string_view script) {
  auto transaction = begin_step(connection, db::Transaction::Mode::Immediate, messages.begin);
  if (!transaction) return fail(std::move(transaction.error()));
  if (!connection.exec(script))
    return fail(CoreError::database_operation(std::string(messages.upgrade)));
  return commit_step(*transaction, messages.commit);
}

Status run_self_contained_script(db::Connection& connection, std::string_view script,
                                 std::string_view message) {
  if (connection.exec(script)) return {};
  if (connection.in_transaction()) (void)connection.exec("ROLLBACK");
  return fail(CoreError::database_operation(std::string(message)));
}

Result<bool> column_exists(db::Connection& connection, std::string_view table,
                           std::string_view column, std::string_view message) {
  auto statement =
      connection.prepared("SELECT EXISTS (SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2)");
  statement.bind(1, table).bind(2, column);
  auto row = store_result(statement.step(), message);
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(CoreError::database_operation(std::string(message)));
  return statement.column_int64(0) != 0;
}

}  // namespace korvale::learning::schema
