#include "learning/wordbook_scope.hpp"

#include "learning/core_database.hpp"

namespace korvale::learning::repository {
namespace {

// Created only when missing, so their text is fixed for the life of the connection; a new scope
// is just a new row in active_wordbook_scope.
constexpr std::string_view kCreateProjections = R"sql(
CREATE TEMP TABLE IF NOT EXISTS active_wordbook_scope (id TEXT NOT NULL);
DELETE FROM temp.active_wordbook_scope;
CREATE TEMP VIEW IF NOT EXISTS active_wordbook_items AS
  SELECT * FROM learning_items
  WHERE wordbook_id = (SELECT id FROM active_wordbook_scope);
CREATE TEMP VIEW IF NOT EXISTS active_wordbook_events AS
  SELECT review_events.* FROM review_events
  JOIN review_cards ON review_cards.id = review_events.card_id
  JOIN active_wordbook_items ON active_wordbook_items.id = review_cards.learning_item_id;
CREATE TEMP VIEW IF NOT EXISTS wordbook_state_totals AS
  SELECT li.wordbook_id AS wordbook_id,
         SUM(CASE WHEN p.state = 'LEARNING' THEN 1 ELSE 0 END) AS learning,
         SUM(CASE WHEN p.state = 'KNOWN' THEN 1 ELSE 0 END) AS known,
         SUM(CASE WHEN p.state = 'LEARNING' AND p.has_review_progress = 0 THEN 1 ELSE 0 END)
           AS unlearned,
         SUM(CASE WHEN p.state = 'SUSPENDED' THEN 1 ELSE 0 END) AS suspended,
         SUM(CASE WHEN p.state = 'ARCHIVED' THEN 1 ELSE 0 END) AS archived
  FROM learning_item_status_projection p
  JOIN learning_items li ON li.id = p.item_id
  WHERE li.wordbook_id <> ''
  GROUP BY li.wordbook_id;
CREATE TEMP VIEW IF NOT EXISTS active_wordbook_state_counts AS
  SELECT c.singleton_id AS singleton_id,
         c.learning - COALESCE(SUM(b.learning), 0) AS learning,
         c.known - COALESCE(SUM(b.known), 0) AS known,
         c.unlearned - COALESCE(SUM(b.unlearned), 0) AS unlearned,
         c.suspended - COALESCE(SUM(b.suspended), 0) AS suspended,
         c.archived - COALESCE(SUM(b.archived), 0) AS archived
  FROM learning_item_state_counts c
  LEFT JOIN wordbook_state_totals b
  WHERE (SELECT id FROM active_wordbook_scope) = ''
  GROUP BY c.singleton_id
  UNION ALL
  SELECT 1, COALESCE(b.learning, 0), COALESCE(b.known, 0), COALESCE(b.unlearned, 0),
         COALESCE(b.suspended, 0), COALESCE(b.archived, 0)
  FROM active_wordbook_scope s
  LEFT JOIN wordbook_state_totals b ON b.wordbook_id = s.id
  WHERE s.id <> '';
)sql";

constexpr std::string_view kDropProjections = R"sql(
DROP VIEW IF EXISTS temp.active_wordbook_state_counts;
DROP VIEW IF EXISTS temp.wordbook_state_totals;
DROP VIEW IF EXISTS temp.active_wordbook_events;
DROP VIEW IF EXISTS temp.active_wordbook_items;
DROP TABLE IF EXISTS temp.active_wordbook_scope;
)sql";

bool is_wordbook_id_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

bool is_valid_wordbook_id(std::string_view wordbook_id) {
  if (wordbook_id.size() > 80) return false;
  for (char c : wordbook_id) {
    if (!is_wordbook_id_byte(c)) return false;
  }
  return true;
}

Status apply_wordbook_scope(db::Connection& connection, std::string_view wordbook_id) {
  if (!is_valid_wordbook_id(wordbook_id)) {
    return fail(CoreError::invalid_field("wordbookId", "单词本标识无效"));
  }
  auto savepoint = db::Savepoint::begin(connection, "korvale_wordbook_scope");
  if (!savepoint) return fail(CoreError::database_operation("创建单词本范围失败"));
  if (!connection.exec(kCreateProjections)) {
    return fail(CoreError::database_operation("创建单词本范围失败"));
  }
  // Prepared apart from the cache: the scope table may have just been created by this call.
  auto insert =
      connection.prepare_uncached("INSERT INTO temp.active_wordbook_scope (id) VALUES (?1)");
  insert.bind(1, wordbook_id);
  if (!insert.execute()) return fail(CoreError::database_operation("设置单词本范围失败"));
  if (!savepoint->release()) return fail(CoreError::database_operation("设置单词本范围失败"));
  return {};
}

Status set_wordbook_scope(CoreDatabase& database, std::string_view wordbook_id) {
  if (auto applied = apply_wordbook_scope(database.connection, wordbook_id); !applied) {
    return applied;
  }
  database.wordbook_scope = std::string(wordbook_id);
  return {};
}

Status card_in_wordbook_scope(CoreDatabase& database, std::string_view card_id) {
  return card_in_wordbook_scope(database.connection, card_id);
}

Status drop_wordbook_projections(db::Connection& connection) {
  // Cached statements may read the views; they must not outlive them.
  connection.clear_statement_cache();
  if (!connection.exec(kDropProjections)) {
    return fail(CoreError::internal("release connection-local wordbook projections"));
  }
  return {};
}

Status card_in_wordbook_scope(db::Connection& connection, std::string_view card_id) {
  auto stmt = connection.prepared(
      "SELECT EXISTS (SELECT 1 FROM review_cards c "
      "JOIN active_wordbook_items i ON i.id = c.learning_item_id WHERE c.id = ?1)");
  stmt.bind(1, card_id);
  auto row = stmt.step();
  if (!row || !*row) return fail(CoreError::database_operation("检查单词本卡片范围失败"));
  if (stmt.column_int64(0) == 0) return fail(CoreError::entity_not_found("REVIEW_CARD", card_id));
  return {};
}

}  // namespace korvale::learning::repository
