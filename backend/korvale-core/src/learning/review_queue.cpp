#include "learning/review_queue.hpp"

#include "learning/item_view.hpp"
#include "learning/review_cards.hpp"
#include "learning/store_errors.hpp"

namespace korvale::learning::repository {

namespace {

// Row values let the (is_enabled, due_at_ms, id) index start each page right after the cursor.
constexpr std::string_view kFirstPageSql =
    "SELECT c.id, c.learning_item_id FROM review_cards c "
    "JOIN active_wordbook_items i ON i.id = c.learning_item_id "
    "WHERE c.is_enabled = 1 AND c.due_at_ms <= ?1 AND i.state IN ('LEARNING', 'KNOWN') "
    "ORDER BY c.due_at_ms, c.id LIMIT ?2";
constexpr std::string_view kNextPageSql =
    "SELECT c.id, c.learning_item_id FROM review_cards c "
    "JOIN active_wordbook_items i ON i.id = c.learning_item_id "
    "WHERE c.is_enabled = 1 AND c.due_at_ms <= ?1 AND (c.due_at_ms, c.id) > (?2, ?3) "
    "AND i.state IN ('LEARNING', 'KNOWN') "
    "ORDER BY c.due_at_ms, c.id LIMIT ?4";
constexpr uint32_t kMaxPageSize = 100;

CoreError err_read_queue() {
  return CoreError::database_operation("读取复习队列失败");
}

}  // namespace

Result<ReviewQueueItem> load_queue_item(db::Connection& connection, std::string_view card_id,
                                        std::string_view item_id, std::optional<bool> is_new) {
  auto card = load_review_card(connection, card_id);
  if (!card) return fail(card.error());
  auto item = load_learning_item_view(connection, item_id);
  if (!item) return fail(item.error());
  return ReviewQueueItem{std::move(*card), std::move(*item), is_new};
}

Result<ReviewQueue> get_review_queue(db::Connection& connection,
                                     const ReviewQueueRequest& request) {
  if (request.dueBeforeMs < 0) {
    return fail(CoreError::invalid_field("dueBeforeMs", "复习截止时间不能为负数"));
  }
  if (auto valid = validate_page_size(request.pageSize, kMaxPageSize); !valid) {
    return fail(valid.error());
  }
  std::optional<std::pair<int64_t, std::string>> cursor;
  if (request.cursor) {
    auto parsed = parse_item_cursor(*request.cursor);
    if (!parsed) return fail(parsed.error());
    cursor = std::move(*parsed);
  }

  std::vector<std::pair<std::string, std::string>> rows;
  {
    auto statement = connection.prepared(cursor ? kNextPageSql : kFirstPageSql);
    if (!statement.prepared()) return fail(CoreError::database_operation("准备复习队列查询失败"));
    const int64_t limit = static_cast<int64_t>(request.pageSize) + 1;
    statement.bind(1, request.dueBeforeMs);
    if (cursor) {
      statement.bind(2, cursor->first).bind(3, cursor->second).bind(4, limit);
    } else {
      statement.bind(2, limit);
    }
    while (true) {
      const auto row = statement.step();
      if (!row) return fail(err_read_queue());
      if (!*row) break;
      if (statement.column_type(0) != SQLITE_TEXT || statement.column_type(1) != SQLITE_TEXT) {
        return fail(err_read_queue());
      }
      rows.emplace_back(statement.column_text(0), statement.column_text(1));
    }
  }

  ReviewQueue queue;
  const size_t shown = std::min<size_t>(rows.size(), request.pageSize);
  queue.items.reserve(shown);
  for (size_t i = 0; i < shown; ++i) {
    auto item = load_queue_item(connection, rows[i].first, rows[i].second, std::nullopt);
    if (!item) return fail(item.error());
    queue.items.push_back(std::move(*item));
  }
  if (rows.size() > request.pageSize && !queue.items.empty()) {
    const auto& last = queue.items.back().card;
    queue.nextCursor = std::to_string(last.dueAtMs) + ":" + last.id;
  }
  return queue;
}

}  // namespace korvale::learning::repository
