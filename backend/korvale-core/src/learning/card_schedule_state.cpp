#include "learning/card_schedule_state.hpp"

namespace korvale::learning::repository {

namespace {

constexpr std::string_view kLoadSql =
    "SELECT c.due_at_ms, c.stability, c.difficulty, c.last_reviewed_at_ms, c.revision, "
    "c.is_enabled, i.state FROM review_cards c JOIN learning_items i ON i.id = c.learning_item_id "
    "WHERE c.id = ?1";

bool is_number_or_null(int type) {
  return type == SQLITE_NULL || type == SQLITE_FLOAT || type == SQLITE_INTEGER;
}

}  // namespace

Result<CardScheduleState> load_card_schedule_state(db::Connection& connection,
                                                   std::string_view card_id) {
  const auto err_read = [] { return CoreError::database_operation("读取复习卡状态失败"); };
  auto statement = connection.prepared(kLoadSql);
  statement.bind(1, card_id);
  const auto row = statement.step();
  if (!row) return fail(err_read());
  if (!*row) return fail(CoreError::entity_not_found("REVIEW_CARD", card_id));
  const auto& s = statement;
  if (s.column_type(0) != SQLITE_INTEGER || !is_number_or_null(s.column_type(1)) ||
      !is_number_or_null(s.column_type(2)) ||
      (s.column_type(3) != SQLITE_INTEGER && s.column_type(3) != SQLITE_NULL) ||
      s.column_type(4) != SQLITE_INTEGER || s.column_int64(4) < 0 ||
      s.column_type(5) != SQLITE_INTEGER || s.column_type(6) != SQLITE_TEXT) {
    return fail(err_read());
  }
  return CardScheduleState{s.column_int64(0),
                           s.column_optional_double(1),
                           s.column_optional_double(2),
                           s.column_optional_int64(3),
                           static_cast<uint64_t>(s.column_int64(4)),
                           s.column_int64(5) == 1,
                           std::string(s.column_text(6))};
}

}  // namespace korvale::learning::repository
