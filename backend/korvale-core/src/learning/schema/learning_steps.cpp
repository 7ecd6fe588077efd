// Numbered steps of the learning and review tables that are one script each (or nearly so).
#include <string>

#include "learning/schema/migrations.hpp"
#include "learning/schema/step_runner.hpp"

namespace korvale::learning::repository {

using schema::run_script_step;

namespace {

// A step whose work and whose version stamp fail with different messages.
Status run_work_then_stamp(db::Connection& connection, std::string_view begin,
                           std::string_view work_sql, std::string_view work_message,
                           int64_t version, std::string_view upgrade, std::string_view commit) {
  auto transaction = schema::begin_step(connection, db::Transaction::Mode::Immediate, begin);
  if (!transaction) return fail(std::move(transaction.error()));
  if (!connection.exec(work_sql)) {
    return fail(CoreError::database_operation(std::string(work_message)));
  }
  if (!connection.exec("PRAGMA user_version = " + std::to_string(version))) {
    return fail(CoreError::database_operation(std::string(upgrade)));
  }
  return schema::commit_step(*transaction, commit);
}

}  // namespace

Status migrate_v8(db::Connection& connection) {
  return run_script_step(connection,
                         {"无法开始复习数据 v8 迁移事务", "升级学习与复习数据库到 v8 失败",
                          "提交学习与复习 v8 迁移失败"},
                         R"sql(
ALTER TABLE learning_items ADD COLUMN user_note TEXT;
CREATE TABLE review_preferences (
  singleton_id INTEGER PRIMARY KEY CHECK (singleton_id = 1),
  daily_new_limit INTEGER NOT NULL CHECK (daily_new_limit BETWEEN 0 AND 10000),
  daily_review_limit INTEGER NOT NULL CHECK (daily_review_limit BETWEEN 0 AND 100000),
  desired_retention REAL NOT NULL CHECK (desired_retention BETWEEN 0.70 AND 0.99),
  max_interval_days INTEGER NOT NULL CHECK (max_interval_days BETWEEN 1 AND 36500),
  queue_order TEXT NOT NULL CHECK (queue_order IN ('DUE_FIRST', 'MIXED', 'NEW_FIRST')),
  bury_siblings INTEGER NOT NULL CHECK (bury_siblings IN (0, 1)),
  leech_threshold INTEGER NOT NULL CHECK (leech_threshold BETWEEN 1 AND 1000),
  revision INTEGER NOT NULL CHECK (revision >= 0),
  updated_at_ms INTEGER NOT NULL CHECK (updated_at_ms >= 0)
) STRICT;
INSERT INTO review_preferences VALUES (1, 20, 200, 0.90, 36500, 'MIXED', 1, 8, 0, 0);
CREATE INDEX review_events_by_time ON review_events(reviewed_at_ms, rating, base_card_revision);
CREATE INDEX review_cards_due_item
  ON review_cards(is_enabled, due_at_ms, learning_item_id, id);
PRAGMA user_version = 8;
)sql");
}

Status migrate_v9(db::Connection& connection) {
  // Some version-8 databases were created with the star rating already in the base table.
  auto has_importance =
      schema::column_exists(connection, "learning_items", "importance", "检查学习项星级字段失败");
  if (!has_importance) return fail(std::move(has_importance.error()));
  auto transaction = schema::begin_step(connection, db::Transaction::Mode::Immediate,
                                        "无法开始学习项星级 v9 迁移事务");
  if (!transaction) return fail(std::move(transaction.error()));
  if (!*has_importance &&
      !connection.exec("ALTER TABLE learning_items ADD COLUMN importance INTEGER NOT NULL "
                       "DEFAULT 1 CHECK (importance BETWEEN 1 AND 5)")) {
    return fail(CoreError::database_operation("添加学习项星级字段失败"));
  }
  if (!connection.exec(R"sql(
CREATE INDEX review_cards_study_priority
  ON review_cards(is_enabled, due_at_ms, learning_item_id, id);
PRAGMA user_version = 9;
)sql")) {
    return fail(CoreError::database_operation("升级学习项星级数据库到 v9 失败"));
  }
  return schema::commit_step(*transaction, "提交学习项星级 v9 迁移失败");
}

// Steps to 10 and 19 move a never-saved preferences row from an old default queue order to MIXED;
// a row the user saved (revision or time above 0) keeps its choice.
Status migrate_v10(db::Connection& connection) {
  return run_work_then_stamp(
      connection, "无法开始学习队列默认值 v10 迁移事务",
      "UPDATE review_preferences SET queue_order = 'MIXED' "
      "WHERE queue_order = 'DUE_FIRST' AND revision = 0 AND updated_at_ms = 0",
      "更新学习队列默认排序失败", 10, "升级学习队列默认值数据库到 v10 失败",
      "提交学习队列默认值 v10 迁移失败");
}

Status migrate_v19(db::Connection& connection) {
  return run_work_then_stamp(
      connection, "无法开始学习队列混合默认值迁移事务",
      "UPDATE review_preferences SET queue_order = 'MIXED' "
      "WHERE queue_order = 'NEW_FIRST' AND revision = 0 AND updated_at_ms = 0",
      "更新学习队列混合默认排序失败", 19, "升级学习队列混合默认值数据库到 v19 失败",
      "提交学习队列混合默认值迁移事务失败");
}

Status migrate_v11(db::Connection& connection) {
  return run_script_step(connection,
                         {"无法开始学习例句 v11 迁移事务", "升级学习例句数据库到 v11 失败",
                          "提交学习例句 v11 迁移失败"},
                         R"sql(
CREATE TABLE IF NOT EXISTS learning_item_study_examples (
  learning_item_id TEXT NOT NULL,
  example_ordinal INTEGER NOT NULL CHECK (example_ordinal >= 0),
  dictionary_id TEXT,
  dictionary_entry_ordinal INTEGER CHECK (dictionary_entry_ordinal >= 0),
  dictionary_title TEXT,
  darurid TEXT NOT NULL CHECK (length(darurid) > 0),
  translation TEXT,
  audio_resource_key TEXT,
  has_audio_marker INTEGER NOT NULL CHECK (has_audio_marker IN (0, 1)),
  created_at_ms INTEGER NOT NULL CHECK (created_at_ms >= 0),
  PRIMARY KEY (learning_item_id, example_ordinal),
  FOREIGN KEY (learning_item_id) REFERENCES learning_items(id) ON DELETE CASCADE,
  CHECK ((dictionary_id IS NULL) = (dictionary_entry_ordinal IS NULL)),
  CHECK (audio_resource_key IS NULL OR dictionary_id IS NOT NULL)
) STRICT;
CREATE INDEX IF NOT EXISTS learning_item_study_examples_by_item
  ON learning_item_study_examples(learning_item_id, example_ordinal);
PRAGMA user_version = 11;
)sql");
}

Status migrate_v13(db::Connection& connection) {
  auto transaction = schema::begin_step(connection, db::Transaction::Mode::Immediate,
                                        "无法开始vu学习内容清理 v13 迁移事务");
  if (!transaction) return fail(std::move(transaction.error()));
  // Contexts and examples that the Eudic import once copied in are not the learner's own.
  if (!connection.exec("DELETE FROM occurrences WHERE source_id = 'eudic-learning-record'")) {
    return fail(CoreError::database_operation("清理vu学习上下文失败"));
  }
  if (!connection.exec(R"sql(
DELETE FROM learning_item_study_examples
WHERE (dictionary_id IS NULL OR dictionary_id = '')
  AND (instr(dictionary_title, 'vu') > 0 OR instr(lower(dictionary_title), 'eudic') > 0)
)sql")) {
    return fail(CoreError::database_operation("清理vu学习例句失败"));
  }
  if (!connection.exec("PRAGMA user_version = 13")) {
    return fail(CoreError::database_operation("升级学习数据库到 v13 失败"));
  }
  return schema::commit_step(*transaction, "提交vu学习内容清理 v13 迁移失败");
}

Status migrate_v14(db::Connection& connection) {
  return run_work_then_stamp(
      connection, "无法开始学习例句来源清理 v14 迁移事务",
      "DELETE FROM learning_item_study_examples WHERE dictionary_id IS NULL OR dictionary_id = ''",
      "清理非词典学习例句失败", 14, "升级学习数据库到 v14 失败",
      "提交学习例句来源清理 v14 迁移失败");
}

Status migrate_v18(db::Connection& connection) {
  return run_work_then_stamp(connection, "无法开始用户设置同步迁移事务", R"sql(
CREATE TABLE IF NOT EXISTS user_preferences (
  key TEXT PRIMARY KEY CHECK (length(key) BETWEEN 1 AND 256),
  value_json TEXT CHECK (value_json IS NULL OR length(value_json) <= 1048576),
  revision INTEGER NOT NULL CHECK (revision >= 0),
  updated_at_ms INTEGER NOT NULL CHECK (updated_at_ms >= 0)
) STRICT;
CREATE INDEX IF NOT EXISTS user_preferences_updated ON user_preferences(updated_at_ms, key);
)sql",
                             "创建用户设置同步表失败", 18, "升级用户设置同步数据库到 v18 失败",
                             "提交用户设置同步迁移事务失败");
}

Status migrate_v20(db::Connection& connection) {
  // Only the five default kinds stay in study; revisions and times are left as they were.
  return run_work_then_stamp(connection, "无法开始默认复习题型迁移事务",
                             "UPDATE review_cards SET is_enabled = 0 "
                             "WHERE kind IN ('DICTATION', 'ECHO_REPETITION', 'SPOKEN_RESPONSE')",
                             "停用非默认复习题型失败", 20, "升级默认复习题型数据库到 v20 失败",
                             "提交默认复习题型迁移事务失败");
}

Status migrate_v22(db::Connection& connection) {
  // Cards of known items move to a long-term schedule: at least 7 days of stability and a due
  // time 7 to 30 days out, spread by rowid so they do not all fall due on one day.
  return run_script_step(
      connection,
      {"无法开始已掌握卡长期复习迁移事务", "升级已掌握卡长期复习数据库到 v22 失败",
       "提交已掌握卡长期复习迁移事务失败"},
      R"sql(
UPDATE review_cards SET
  is_enabled = 1,
  stability = MAX(COALESCE(stability, 0.0), 7.0),
  difficulty = COALESCE(difficulty, 5.0),
  last_reviewed_at_ms = COALESCE(last_reviewed_at_ms,
    (SELECT updated_at_ms FROM learning_items WHERE id = review_cards.learning_item_id)),
  due_at_ms = MAX(due_at_ms, unixepoch('now') * 1000 + (7 + rowid % 24) * 86400000),
  revision = revision + 1
WHERE kind IN ('MEANING_RECALL', 'REVERSE_PRODUCTION', 'CONTEXT_CLOZE', 'SPELLING',
    'AUDIO_RECOGNITION')
  AND learning_item_id IN (SELECT id FROM learning_items WHERE state = 'KNOWN');
PRAGMA user_version = 22;
)sql");
}

}  // namespace korvale::learning::repository
