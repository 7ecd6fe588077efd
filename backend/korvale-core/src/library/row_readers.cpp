#include "library/row_readers.hpp"

#include "library/library_errors.hpp"

namespace korvale::library::repository {

Status require_source(db::Connection& connection, std::string_view source_id) {
  auto stmt = connection.prepared("SELECT EXISTS(SELECT 1 FROM sources WHERE id = ?1)");
  stmt.bind(1, source_id);
  auto row = stmt.step();
  if (!row || !*row) return fail(CoreError::database_operation("检查学习资源失败"));
  if (stmt.column_int64(0) == 0) return fail(entity_not_found("SOURCE", source_id));
  return {};
}

}  // namespace korvale::library::repository
