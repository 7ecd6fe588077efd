// Opening the dictionary store's connections and bringing its tables to the current shape.
#include <string>

#include "dictionary/store/repository.hpp"
#include "dictionary/store/row_reads.hpp"
#include "dictionary/store/store_errors.hpp"

namespace korvale::dictionary {

using repository::store_error;

namespace {

// Tables whose shape never changed; created when missing.
constexpr const char* kBaseTables = R"sql(
CREATE TABLE IF NOT EXISTS main.dictionaries (
  id TEXT PRIMARY KEY NOT NULL,
  path TEXT NOT NULL,
  file_name TEXT NOT NULL,
  format TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  title TEXT,
  description TEXT,
  entry_count INTEGER NOT NULL DEFAULT 0,
  imported_at_ms INTEGER NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0,
  is_enabled INTEGER NOT NULL DEFAULT 1 CHECK (is_enabled IN (0, 1))
) STRICT;
CREATE INDEX IF NOT EXISTS main.dictionaries_path ON dictionaries (path, sha256);
CREATE TABLE IF NOT EXISTS main.dictionary_entries (
  dictionary_id TEXT NOT NULL REFERENCES dictionaries (id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL CHECK (ordinal >= 0),
  headword TEXT NOT NULL,
  normalized_headword TEXT NOT NULL,
  content BLOB,
  content_codec TEXT CHECK (content_codec IN ('RAW_UTF8', 'ZLIB_UTF8')),
  redirect_target TEXT,
  PRIMARY KEY (dictionary_id, ordinal)
) STRICT, WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS main.dictionary_entries_exact
  ON dictionary_entries (normalized_headword, dictionary_id, ordinal);
CREATE TABLE IF NOT EXISTS main.dictionary_groups (
  id TEXT PRIMARY KEY NOT NULL CHECK (length(CAST(id AS BLOB)) BETWEEN 1 AND 128),
  name TEXT NOT NULL CHECK (length(CAST(name AS BLOB)) BETWEEN 1 AND 256),
  overview_dictionary_id TEXT REFERENCES dictionaries (id) ON DELETE SET NULL
) STRICT;
CREATE TABLE IF NOT EXISTS main.dictionary_group_members (
  group_id TEXT NOT NULL REFERENCES dictionary_groups (id) ON DELETE CASCADE,
  dictionary_id TEXT NOT NULL REFERENCES dictionaries (id) ON DELETE CASCADE,
  sort_order INTEGER NOT NULL CHECK (sort_order BETWEEN 0 AND 1023),
  PRIMARY KEY (group_id, dictionary_id),
  UNIQUE (group_id, sort_order)
) STRICT;
CREATE INDEX IF NOT EXISTS main.dictionary_group_members_dictionary
  ON dictionary_group_members (dictionary_id);
)sql";

constexpr const char* kSuggestionTables = R"sql(
CREATE TABLE IF NOT EXISTS main.dictionary_headword_suggestions (
  dictionary_id TEXT NOT NULL REFERENCES dictionaries (id) ON DELETE CASCADE,
  normalized_headword TEXT NOT NULL,
  headword TEXT NOT NULL,
  entry_count INTEGER NOT NULL,
  first_ordinal INTEGER NOT NULL,
  PRIMARY KEY (dictionary_id, normalized_headword)
) STRICT, WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS main.dictionary_headword_suggestions_prefix
  ON dictionary_headword_suggestions (normalized_headword, dictionary_id, headword, entry_count);
CREATE TABLE IF NOT EXISTS main.dictionary_headword_suggestion_state (
  dictionary_id TEXT PRIMARY KEY NOT NULL REFERENCES dictionaries (id) ON DELETE CASCADE,
  last_normalized_headword TEXT,
  is_complete INTEGER NOT NULL CHECK (is_complete IN (0, 1)),
  updated_at_ms INTEGER NOT NULL
) STRICT;
)sql";

constexpr const char* kSearchIndexStateTable = R"sql(
CREATE TABLE IF NOT EXISTS main.dictionary_search_index_state (
  dictionary_id TEXT PRIMARY KEY NOT NULL REFERENCES dictionaries (id) ON DELETE CASCADE,
  status TEXT NOT NULL CHECK (status IN ('PENDING', 'INDEXING', 'READY', 'PAUSED', 'FAILED')),
  indexed_entry_count INTEGER NOT NULL CHECK (indexed_entry_count >= 0),
  total_entry_count INTEGER NOT NULL CHECK (total_entry_count >= 0),
  last_indexed_ordinal INTEGER,
  error_message TEXT,
  updated_at_ms INTEGER NOT NULL
) STRICT;
)sql";

// The full-text index: plain text of every body, tokenised without case or diacritics. The two
// unindexed columns tie a row to its entry.
constexpr const char* kFullTextTable = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS main.dictionary_entries_fts USING fts5(
  headword, plain_text, dictionary_id UNINDEXED, ordinal UNINDEXED,
  tokenize = 'unicode61 remove_diacritics 2');
)sql";

db::Expected<bool> table_exists(db::Connection& connection, const char* name) {
  auto statement = connection.prepared(
      "SELECT EXISTS(SELECT 1 FROM main.sqlite_schema WHERE type = 'table' AND name = ?1)");
  auto row = repository::read_single_row(statement, name);
  if (!row) return std::unexpected(row.error());
  return *row && statement.column_int64(0) != 0;
}

db::Expected<bool> column_exists(db::Connection& connection, const char* column) {
  auto statement = connection.prepared(
      "SELECT EXISTS(SELECT 1 FROM pragma_table_info('dictionaries', 'main') WHERE name = ?1)");
  auto row = repository::read_single_row(statement, column);
  if (!row) return std::unexpected(row.error());
  return *row && statement.column_int64(0) != 0;
}

// Settings for the store's reads, speed only (results and durability are the same):
// - the planner's stability guarantee: without it SQLite plans around the values bound to some
//   parameters (a LIMIT, for one), so binding a new value expires the cached statement and every
//   look-up, suggestion and redirect read compiled its SQL again;
// - mmap_size: look-ups read entry bodies and index pages scattered over a file far larger than
//   the page cache; through a mapping of the file (as the learning store reads it) a page cache
//   miss costs no pread and copy.
// A setting SQLite refuses leaves the reads as they were.
void configure_reads(db::Connection& connection) {
  (void)sqlite3_db_config(connection.raw(), SQLITE_DBCONFIG_ENABLE_QPSG, 1, nullptr);
  (void)connection.exec("PRAGMA mmap_size = 1073741824");
}

// Read-write without create: a lane only ever joins a database the workspace already made.
// URI names stay on so that the built-in database can be attached by its read-only URI.
Result<DictionaryDatabase> open_lane_connection(
    const std::string& database_path, const std::optional<std::string>& builtin_database_path,
    bool query_only) {
  auto opened = db::Connection::open(
      database_path, db::Connection::kReadWrite | db::Connection::kUri | db::Connection::kNoMutex);
  if (!opened) return fail(repository::open_database_error(database_path));
  DictionaryDatabase database{std::move(*opened)};
  auto& connection = database.connection;
  if (!connection.set_busy_timeout(100)) return fail(store_error("配置索引数据库等待时间失败"));
  if (!connection.exec("PRAGMA foreign_keys = ON")) {
    return fail(store_error("启用索引数据库外键失败"));
  }
  if (!connection.exec("PRAGMA trusted_schema = OFF")) {
    return fail(store_error("关闭索引数据库 trusted_schema 失败"));
  }
  configure_reads(connection);
  if (auto attached = repository::attach_builtin_database(database, builtin_database_path);
      !attached) {
    return fail(attached.error());
  }
  if (query_only && !connection.exec("PRAGMA query_only = ON")) {
    return fail(store_error("配置资源数据库只读模式失败"));
  }
  return database;
}

}  // namespace

Result<DictionaryDatabase> repository::open(db::Connection connection) {
  if (!connection.set_busy_timeout(5000)) return fail(store_error("配置词典数据库等待时间失败"));
  if (!connection.exec("PRAGMA journal_mode = WAL")) {
    return fail(store_error("启用词典数据库 WAL 日志失败"));
  }
  if (!connection.exec("PRAGMA foreign_keys = ON")) {
    return fail(store_error("启用词典数据库外键失败"));
  }
  if (!connection.exec("PRAGMA trusted_schema = OFF")) {
    return fail(store_error("关闭词典数据库 trusted_schema 失败"));
  }
  configure_reads(connection);
  return DictionaryDatabase{std::move(connection)};
}

Result<DictionaryDatabase> repository::open_index_connection(
    const std::string& database_path, const std::optional<std::string>& builtin_database_path) {
  return open_lane_connection(database_path, builtin_database_path, false);
}

Result<DictionaryDatabase> repository::open_resource_connection(
    const std::string& database_path, const std::optional<std::string>& builtin_database_path) {
  return open_lane_connection(database_path, builtin_database_path, true);
}

Status repository::migrate_schema(DictionaryDatabase& database, int64_t now_ms) {
  auto& db = database.connection;
  if (!db.exec(kBaseTables)) return fail(store_error("创建词典数据表失败"));

  // Catalogues written before dictionaries had an order or an enabled flag.
  auto has_sort_order = column_exists(db, "sort_order");
  if (!has_sort_order) return fail(store_error("读取词典表结构失败"));
  if (!*has_sort_order) {
    auto transaction = db::Transaction::begin(db, db::Transaction::Mode::Immediate);
    if (!transaction) return fail(store_error("无法开始词典排序迁移事务"));
    const bool migrated =
        db.exec("ALTER TABLE main.dictionaries ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0")
            .has_value() &&
        db.exec(
              "UPDATE main.dictionaries SET sort_order = (SELECT COUNT(*) FROM main.dictionaries o "
              "WHERE o.imported_at_ms > dictionaries.imported_at_ms OR (o.imported_at_ms = "
              "dictionaries.imported_at_ms AND o.id < dictionaries.id))")
            .has_value();
    if (!migrated) return fail(store_error("迁移词典排序失败"));
    if (!transaction->commit()) return fail(store_error("提交词典排序迁移事务失败"));
  }
  auto has_enabled = column_exists(db, "is_enabled");
  if (!has_enabled) return fail(store_error("读取词典表结构失败"));
  if (!*has_enabled &&
      !db.exec("ALTER TABLE main.dictionaries ADD COLUMN is_enabled INTEGER NOT NULL DEFAULT 1")) {
    return fail(store_error("迁移词典启用状态失败"));
  }

  // The headword candidate cache: dictionaries imported before it existed are filled chunk by
  // chunk by the index build, so their progress starts incomplete.
  auto had_suggestion_state = table_exists(db, "dictionary_headword_suggestion_state");
  if (!had_suggestion_state) return fail(store_error("读取词典表结构失败"));
  if (!db.exec(kSuggestionTables)) return fail(store_error("创建词头候选缓存失败"));
  if (!*had_suggestion_state) {
    auto mark = db.prepared(
        "INSERT OR IGNORE INTO dictionary_headword_suggestion_state "
        "(dictionary_id, last_normalized_headword, is_complete, updated_at_ms) "
        "SELECT id, NULL, CASE WHEN entry_count = 0 THEN 1 ELSE 0 END, ?1 FROM dictionaries");
    mark.bind(1, now_ms);
    if (!mark.execute()) return fail(store_error("标记词头候选缓存状态失败"));
  }

  // The full-text index and its states: a state row must exist for every full-text row, so a
  // missing state table empties the index and a missing index resets every state.
  auto had_state = table_exists(db, "dictionary_search_index_state");
  auto had_fts = table_exists(db, "dictionary_entries_fts");
  if (!had_state || !had_fts) return fail(store_error("读取词典表结构失败"));
  if (*had_state && *had_fts) return {};
  auto transaction = db::Transaction::begin(db, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(store_error("无法开始词典全文索引迁移事务"));
  if (!db.exec(kSearchIndexStateTable) || !db.exec(kFullTextTable)) {
    return fail(store_error("创建词典全文索引失败"));
  }
  if (!*had_state) {
    if (auto emptied = db.prepared("DELETE FROM dictionary_entries_fts").execute(); !emptied) {
      return fail(store_error("重置无状态词典全文索引失败"));
    }
    auto states = db.prepared(
        "INSERT INTO dictionary_search_index_state (dictionary_id, status, indexed_entry_count, "
        "total_entry_count, last_indexed_ordinal, error_message, updated_at_ms) "
        "SELECT d.id, 'PENDING', 0, (SELECT COUNT(*) FROM dictionary_entries e WHERE "
        "e.dictionary_id = d.id AND e.content IS NOT NULL), NULL, NULL, ?1 FROM dictionaries d");
    states.bind(1, now_ms);
    if (!states.execute()) return fail(store_error("迁移现有词典全文索引状态失败"));
  } else {
    auto reset = db.prepared(
        "UPDATE dictionary_search_index_state SET status = 'PENDING', indexed_entry_count = 0, "
        "last_indexed_ordinal = NULL, error_message = NULL, updated_at_ms = ?1");
    reset.bind(1, now_ms);
    if (!reset.execute()) return fail(store_error("重置缺失的词典全文索引进度失败"));
  }
  if (!transaction->commit()) return fail(store_error("提交词典全文索引迁移事务失败"));
  return {};
}

}  // namespace korvale::dictionary
