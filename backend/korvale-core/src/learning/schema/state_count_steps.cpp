// Steps to 12 and 21: the per-item status projection and the global state counts, kept by
// triggers so that counting the default wordbook never walks the items.
//
// An item counts as reviewed when one of its cards has a last review time. At version 12 only
// enabled cards counted; from version 21 on every card does, so that disabling a card (the step
// to 20 disables three kinds) no longer moves an item back to "unlearned".
#include <string>

#include "learning/schema/migrations.hpp"
#include "learning/schema/step_runner.hpp"

namespace korvale::learning::schema {
namespace {

// The five triggers that feed the projection from items and cards. "$ENABLED" stands for the
// extra condition of the version-12 form, "$CARD_COLUMNS" for the card columns whose update fires.
constexpr std::string_view kFeedTriggers = R"sql(
CREATE TRIGGER learning_items_status_projection_after_insert
AFTER INSERT ON learning_items
BEGIN
  INSERT INTO learning_item_status_projection (item_id, state, has_review_progress, updated_at_ms)
  VALUES (NEW.id, NEW.state,
    EXISTS (SELECT 1 FROM review_cards
            WHERE learning_item_id = NEW.id AND last_reviewed_at_ms IS NOT NULL$ENABLED),
    NEW.updated_at_ms)
  ON CONFLICT (item_id) DO UPDATE SET state = excluded.state,
    has_review_progress = excluded.has_review_progress, updated_at_ms = excluded.updated_at_ms;
END;
CREATE TRIGGER learning_items_status_projection_after_update
AFTER UPDATE OF state, updated_at_ms ON learning_items
BEGIN
  INSERT INTO learning_item_status_projection (item_id, state, has_review_progress, updated_at_ms)
  VALUES (NEW.id, NEW.state,
    EXISTS (SELECT 1 FROM review_cards
            WHERE learning_item_id = NEW.id AND last_reviewed_at_ms IS NOT NULL$ENABLED),
    NEW.updated_at_ms)
  ON CONFLICT (item_id) DO UPDATE SET state = excluded.state,
    has_review_progress = excluded.has_review_progress, updated_at_ms = excluded.updated_at_ms;
END;
CREATE TRIGGER review_cards_status_projection_after_insert
AFTER INSERT ON review_cards
BEGIN
  UPDATE learning_item_status_projection SET
    has_review_progress = EXISTS (SELECT 1 FROM review_cards
      WHERE learning_item_id = NEW.learning_item_id AND last_reviewed_at_ms IS NOT NULL$ENABLED),
    updated_at_ms = MAX(updated_at_ms, NEW.updated_at_ms)
  WHERE item_id = NEW.learning_item_id;
END;
CREATE TRIGGER review_cards_status_projection_after_update
AFTER UPDATE OF $CARD_COLUMNS ON review_cards
BEGIN
  UPDATE learning_item_status_projection SET
    has_review_progress = EXISTS (SELECT 1 FROM review_cards
      WHERE learning_item_id = OLD.learning_item_id AND last_reviewed_at_ms IS NOT NULL$ENABLED),
    updated_at_ms = MAX(updated_at_ms, NEW.updated_at_ms)
  WHERE item_id = OLD.learning_item_id;
  UPDATE learning_item_status_projection SET
    has_review_progress = EXISTS (SELECT 1 FROM review_cards
      WHERE learning_item_id = NEW.learning_item_id AND last_reviewed_at_ms IS NOT NULL$ENABLED),
    updated_at_ms = MAX(updated_at_ms, NEW.updated_at_ms)
  WHERE item_id = NEW.learning_item_id;
END;
CREATE TRIGGER review_cards_status_projection_after_delete
AFTER DELETE ON review_cards
BEGIN
  UPDATE learning_item_status_projection SET
    has_review_progress = EXISTS (SELECT 1 FROM review_cards
      WHERE learning_item_id = OLD.learning_item_id AND last_reviewed_at_ms IS NOT NULL$ENABLED),
    updated_at_ms = MAX(updated_at_ms, OLD.updated_at_ms)
  WHERE item_id = OLD.learning_item_id;
END;
)sql";

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

// `enabled_only` gives the version-12 form.
std::string projection_feed_triggers(bool enabled_only) {
  std::string sql(kFeedTriggers);
  replace_all(sql, "$ENABLED", enabled_only ? " AND is_enabled = 1" : "");
  replace_all(sql, "$CARD_COLUMNS",
              enabled_only ? "learning_item_id, last_reviewed_at_ms, updated_at_ms, is_enabled"
                           : "learning_item_id, last_reviewed_at_ms, updated_at_ms");
  return sql;
}

constexpr std::string_view kDropFeedTriggers = R"sql(
DROP TRIGGER IF EXISTS learning_items_status_projection_after_insert;
DROP TRIGGER IF EXISTS learning_items_status_projection_after_update;
DROP TRIGGER IF EXISTS review_cards_status_projection_after_insert;
DROP TRIGGER IF EXISTS review_cards_status_projection_after_update;
DROP TRIGGER IF EXISTS review_cards_status_projection_after_delete;
)sql";

constexpr std::string_view kStateCountTables = R"sql(
DROP TRIGGER IF EXISTS learning_item_state_counts_after_insert;
DROP TRIGGER IF EXISTS learning_item_state_counts_after_state_update;
DROP TRIGGER IF EXISTS learning_item_state_counts_after_delete;
DROP TRIGGER IF EXISTS learning_item_status_projection_after_insert;
DROP TRIGGER IF EXISTS learning_item_status_projection_after_update;
DROP TRIGGER IF EXISTS learning_item_status_projection_after_delete;
DROP TRIGGER IF EXISTS learning_items_status_projection_after_delete;

CREATE TABLE IF NOT EXISTS learning_item_status_projection (
  item_id TEXT PRIMARY KEY,
  state TEXT NOT NULL CHECK (state IN ('LEARNING', 'KNOWN', 'SUSPENDED', 'ARCHIVED')),
  has_review_progress INTEGER NOT NULL CHECK (has_review_progress IN (0, 1)),
  updated_at_ms INTEGER NOT NULL CHECK (updated_at_ms >= 0)
) STRICT;

CREATE TABLE IF NOT EXISTS learning_item_state_counts (
  singleton_id INTEGER PRIMARY KEY CHECK (singleton_id = 1),
  learning INTEGER NOT NULL CHECK (learning >= 0),
  known INTEGER NOT NULL CHECK (known >= 0),
  unlearned INTEGER NOT NULL CHECK (unlearned >= 0),
  suspended INTEGER NOT NULL CHECK (suspended >= 0),
  archived INTEGER NOT NULL CHECK (archived >= 0),
  updated_at_ms INTEGER NOT NULL CHECK (updated_at_ms >= 0)
) STRICT;

DELETE FROM learning_item_status_projection;
INSERT INTO learning_item_status_projection (item_id, state, has_review_progress, updated_at_ms)
SELECT item.id, item.state,
  EXISTS (SELECT 1 FROM review_cards AS card
          WHERE card.learning_item_id = item.id AND card.is_enabled = 1
            AND card.last_reviewed_at_ms IS NOT NULL),
  item.updated_at_ms
FROM learning_items AS item;

INSERT OR REPLACE INTO learning_item_state_counts
  (singleton_id, learning, known, unlearned, suspended, archived, updated_at_ms)
SELECT 1,
  COALESCE(SUM(state = 'LEARNING'), 0),
  COALESCE(SUM(state = 'KNOWN'), 0),
  COALESCE(SUM(state = 'LEARNING' AND has_review_progress = 0), 0),
  COALESCE(SUM(state = 'SUSPENDED'), 0),
  COALESCE(SUM(state = 'ARCHIVED'), 0),
  COALESCE(MAX(updated_at_ms), 0)
FROM learning_item_status_projection;

CREATE TRIGGER learning_items_status_projection_after_delete
AFTER DELETE ON learning_items
BEGIN
  DELETE FROM learning_item_status_projection WHERE item_id = OLD.id;
END;

CREATE TRIGGER learning_item_status_projection_after_insert
AFTER INSERT ON learning_item_status_projection
BEGIN
  UPDATE learning_item_state_counts SET
    learning = learning + (NEW.state = 'LEARNING'),
    known = known + (NEW.state = 'KNOWN'),
    unlearned = unlearned + (NEW.state = 'LEARNING' AND NEW.has_review_progress = 0),
    suspended = suspended + (NEW.state = 'SUSPENDED'),
    archived = archived + (NEW.state = 'ARCHIVED'),
    updated_at_ms = MAX(updated_at_ms, NEW.updated_at_ms)
  WHERE singleton_id = 1;
END;

CREATE TRIGGER learning_item_status_projection_after_update
AFTER UPDATE OF state, has_review_progress ON learning_item_status_projection
WHEN OLD.state IS NOT NEW.state OR OLD.has_review_progress IS NOT NEW.has_review_progress
BEGIN
  UPDATE learning_item_state_counts SET
    learning = learning - (OLD.state = 'LEARNING') + (NEW.state = 'LEARNING'),
    known = known - (OLD.state = 'KNOWN') + (NEW.state = 'KNOWN'),
    unlearned = unlearned - (OLD.state = 'LEARNING' AND OLD.has_review_progress = 0)
      + (NEW.state = 'LEARNING' AND NEW.has_review_progress = 0),
    suspended = suspended - (OLD.state = 'SUSPENDED') + (NEW.state = 'SUSPENDED'),
    archived = archived - (OLD.state = 'ARCHIVED') + (NEW.state = 'ARCHIVED'),
    updated_at_ms = MAX(updated_at_ms, NEW.updated_at_ms)
  WHERE singleton_id = 1;
END;

CREATE TRIGGER learning_item_status_projection_after_delete
AFTER DELETE ON learning_item_status_projection
BEGIN
  UPDATE learning_item_state_counts SET
    learning = learning - (OLD.state = 'LEARNING'),
    known = known - (OLD.state = 'KNOWN'),
    unlearned = unlearned - (OLD.state = 'LEARNING' AND OLD.has_review_progress = 0),
    suspended = suspended - (OLD.state = 'SUSPENDED'),
    archived = archived - (OLD.state = 'ARCHIVED'),
    updated_at_ms = MAX(updated_at_ms, OLD.updated_at_ms)
  WHERE singleton_id = 1;
END;
)sql";

}  // namespace
}  // namespace korvale::learning::schema

namespace korvale::learning::repository {

Status migrate_v12(db::Connection& connection) {
  static const std::string script =
      std::string(schema::kDropFeedTriggers) + std::string(schema::kStateCountTables) +
      schema::projection_feed_triggers(/*enabled_only=*/true) + "PRAGMA user_version = 12;\n";
  return schema::run_script_step(
      connection,
      {"无法开始学习项状态汇总 v12 迁移事务", "升级学习项状态汇总数据库到 v12 失败",
       "提交学习项状态汇总 v12 迁移失败"},
      script);
}

Status migrate_v21(db::Connection& connection) {
  // Cards that were disabled right after being forgotten (their last answer was AGAIN and nothing
  // touched them since) come back into study.
  static const std::string script = R"sql(
UPDATE review_cards SET is_enabled = 1, revision = revision + 1
WHERE is_enabled = 0
  AND kind IN ('MEANING_RECALL', 'REVERSE_PRODUCTION', 'CONTEXT_CLOZE', 'SPELLING',
    'AUDIO_RECOGNITION')
  AND last_reviewed_at_ms IS NOT NULL
  AND updated_at_ms = last_reviewed_at_ms
  AND EXISTS (SELECT 1 FROM learning_items AS item
              WHERE item.id = review_cards.learning_item_id AND item.state = 'LEARNING')
  AND EXISTS (SELECT 1 FROM review_events AS event
              WHERE event.card_id = review_cards.id AND event.rating = 'AGAIN'
                AND event.reviewed_at_ms = review_cards.last_reviewed_at_ms);
)sql" + std::string(schema::kDropFeedTriggers) +
                                    schema::projection_feed_triggers(/*enabled_only=*/false) +
                                    R"sql(
UPDATE learning_item_status_projection SET has_review_progress = EXISTS (
  SELECT 1 FROM review_cards AS card
  WHERE card.learning_item_id = learning_item_status_projection.item_id
    AND card.last_reviewed_at_ms IS NOT NULL);
PRAGMA user_version = 21;
)sql";
  return schema::run_script_step(
      connection,
      {"无法开始高频遗忘卡恢复事务", "升级高频遗忘卡持续练习数据库到 v21 失败",
       "提交高频遗忘卡恢复事务失败"},
      script);
}

}  // namespace korvale::learning::repository
