// Single-row reads shared by the library commands: a statement bound with exactly its parameters,
// stepped once, and only its first row read.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"

namespace korvale::library::repository {

// Binds `values` to parameters 1, 2, ...; false (and nothing bound) when their number is not the
// statement's parameter count, so a mistaken statement never runs with a parameter left unbound.
template <class... Values>
bool bind_exactly(db::Statement& statement, const Values&... values) {
  if (!statement.prepared() ||
      sqlite3_bind_parameter_count(statement.raw()) != static_cast<int>(sizeof...(Values))) {
    return false;
  }
  int index = 0;
  (statement.bind(++index, values), ...);
  return true;
}

// Nothing when a source with this id exists; ENTITY_NOT_FOUND (SOURCE) when not;
// "检查学习资源失败" when the check fails.
Status require_source(db::Connection& connection, std::string_view source_id);

}  // namespace korvale::library::repository
