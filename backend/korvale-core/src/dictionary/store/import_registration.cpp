// Registering an imported dictionary: one write transaction that stores the catalogue row, every
// entry (128 to a statement), a headword candidate cache waiting to be built and a PENDING
// full-text state. Any failure rolls the whole transaction back, so an earlier import of the same
// dictionary stays intact.
//
// Only what a look-up needs is written while the user waits. The headword candidate cache is built
// chunk by chunk by the background index build, as the full-text index is; until it covers a
// prefix, suggestions read the entries themselves and give the same answers. The WAL pages the
// import wrote are copied into the database file by a checkpoint on the executor, not on the
// workspace thread.
#include <limits>
#include <optional>
#include <string>

#include "dictionary/store/entry_writer.hpp"
#include "dictionary/store/repository.hpp"
#include "dictionary/store/row_reads.hpp"
#include "dictionary/store/store_errors.hpp"
#include "dictionary/store/wal_checkpoint.hpp"

namespace korvale::dictionary {

using repository::read_single_row;
using repository::store_error;

namespace {

// Checks of a stored row's counts shared by the unchanged and the reused report.
Status check_counts(int64_t entries, int64_t bodies) {
  if (entries < 0) return fail(store_error("已导入词典条目计数无效"));
  if (bodies < 0) return fail(store_error("已导入词典正文计数无效"));
  if (entries < bodies) return fail(store_error("已导入词典正文计数超过条目总数"));
  return {};
}

struct StoredCounts {
  std::optional<std::string> title;
  int64_t entries = 0;
  int64_t bodies = 0;
};

Result<StoredCounts> read_counts(const db::Statement& row, int first_column) {
  auto title = repository::read_optional_text(row, first_column);
  auto entries = repository::read_int64(row, first_column + 1);
  auto bodies = repository::read_int64(row, first_column + 2);
  if (!title || !entries || !bodies) return fail(store_error("读取已导入词典失败"));
  if (auto checked = check_counts(*entries, *bodies); !checked) return fail(checked.error());
  return StoredCounts{std::move(*title), *entries, *bodies};
}

DictionaryImportReport unchanged_report(std::string id, StoredCounts counts,
                                        std::vector<std::string> warnings) {
  DictionaryImportReport report;
  report.dictionary_id = std::move(id);
  report.title = std::move(counts.title);
  report.entry_count = static_cast<uint64_t>(counts.entries);
  report.content_entry_count = static_cast<uint64_t>(counts.bodies);
  report.redirect_entry_count = static_cast<uint64_t>(counts.entries - counts.bodies);
  report.unchanged = true;
  report.warnings = std::move(warnings);
  return report;
}

// Pages the import may keep in memory: enough that the bulk insert rarely writes a page to the WAL
// before the commit and then again once it changes.
constexpr int64_t kImportCacheKibibytes = 65536;

// Sets an integer pragma of the connection for as long as it lives, then puts the earlier value
// back. The names are fixed texts of this file, never input.
class ScopedPragma {
 public:
  ScopedPragma(db::Connection& db, std::string_view name, int64_t value) : db_(db), name_(name) {
    auto statement = db.prepare_uncached("PRAGMA " + name_);
    auto row = statement.step();
    if (!row || !*row) return;
    previous_ = statement.column_int64(0);
    (void)db.exec("PRAGMA " + name_ + " = " + std::to_string(value));
  }
  ~ScopedPragma() {
    if (previous_) (void)db_.exec("PRAGMA " + name_ + " = " + std::to_string(*previous_));
  }
  ScopedPragma(const ScopedPragma&) = delete;
  ScopedPragma& operator=(const ScopedPragma&) = delete;

 private:
  db::Connection& db_;
  std::string name_;
  std::optional<int64_t> previous_;
};

}  // namespace

Result<std::optional<DictionaryImportReport>> repository::find_unchanged_import(
    DictionaryDatabase& database, std::string_view path, std::string_view sha256) {
  auto statement = database.connection.prepared(
      "SELECT d.id, d.title, d.entry_count, COALESCE(s.total_entry_count, d.entry_count) "
      "FROM dictionaries d LEFT JOIN dictionary_search_index_state s ON s.dictionary_id = d.id "
      "WHERE d.path = ?1 AND d.sha256 = ?2 LIMIT 1");
  auto row = read_single_row(statement, path, sha256);
  if (!row) return fail(store_error("读取未变化词典索引失败"));
  if (!*row) return std::optional<DictionaryImportReport>();
  auto id = repository::read_text(statement, 0);
  if (!id) return fail(store_error("读取未变化词典索引失败"));
  auto counts = read_counts(statement, 1);
  if (!counts) return fail(counts.error());
  return std::optional(unchanged_report(std::move(*id), std::move(*counts), {}));
}

Result<std::optional<DictionaryImportReport>> repository::reuse_imported_dictionary(
    DictionaryDatabase& database, const DictionaryInspection& inspection) {
  auto transaction = db::Transaction::begin(database.connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(store_error("无法开始复用词典事务"));
  auto update = database.connection.prepared(
      "UPDATE dictionaries SET path = ?2, file_name = ?3, format = ?4, title = ?6, description = "
      "?7 WHERE id = ?1 AND sha256 = ?5");
  update.bind(1, inspection.id)
      .bind(2, inspection.path)
      .bind(3, inspection.file_name)
      .bind(4, "MDICT_MDX")
      .bind(5, inspection.sha256)
      .bind(6, inspection.title)
      .bind(7, inspection.description);
  auto changed = update.execute();
  if (!changed) return fail(store_error("刷新复用词典来源失败"));
  if (*changed == 0) {
    if (!transaction->rollback()) return fail(store_error("回滚不匹配的复用词典事务失败"));
    return std::optional<DictionaryImportReport>();
  }
  std::optional<StoredCounts> counts;
  {
    auto statement = database.connection.prepared(
        "SELECT d.title, d.entry_count, COALESCE(s.total_entry_count, d.entry_count) FROM "
        "dictionaries d LEFT JOIN dictionary_search_index_state s ON s.dictionary_id = d.id "
        "WHERE d.id = ?1 LIMIT 1");
    auto row = read_single_row(statement, inspection.id);
    if (!row || !*row) return fail(store_error("读取已导入词典失败"));
    auto read = read_counts(statement, 0);
    if (!read) return fail(read.error());
    counts = std::move(*read);
  }
  auto report = unchanged_report(inspection.id, std::move(*counts), inspection.warnings);
  if (!transaction->commit()) return fail(store_error("提交复用词典来源失败"));
  return std::optional(std::move(report));
}

Result<DictionaryRegistration> repository::register_dictionary(
    DictionaryDatabase& database, const DictionaryInspection& inspection,
    DictionaryImporter& importer, const DictionaryImportRequest& request, int64_t now_ms,
    parallel::Executor* executor) {
  ScopedPragma cache(database.connection, "cache_size", -kImportCacheKibibytes);
  // Without an executor the commit checkpoints as every commit does; with one, a background job
  // does it right after.
  const bool background_checkpoint = executor != nullptr && in_wal_file(database.connection);
  std::optional<ScopedPragma> no_autocheckpoint;
  if (background_checkpoint)
    no_autocheckpoint.emplace(database.connection, "wal_autocheckpoint", 0);
  // Immediate, not deferred: the transaction reads the catalogue and then writes, and under WAL a
  // deferred one fails at random when an index chunk commits on another connection in between.
  auto transaction = db::Transaction::begin(database.connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(store_error("无法开始词典导入事务"));
  const std::string& id = inspection.id;
  int64_t catalogued = 0;
  bool exists = false;
  {
    auto count = database.connection.prepared(
        "SELECT COUNT(*), EXISTS(SELECT 1 FROM dictionaries WHERE id = ?1)\nFROM dictionaries");
    auto row = read_single_row(count, id);
    if (!row || !*row) return fail(store_error("读取词典目录容量失败"));
    catalogued = count.column_int64(0);
    exists = count.column_int64(1) != 0;
  }
  if (catalogued >= static_cast<int64_t>(repository::kMaximumDictionaries) && !exists) {
    return fail(repository::catalog_limit_error());
  }
  // With no other dictionary stored, the exact index is built once after the bulk insert.
  const bool bulk_load = catalogued == 0 || (catalogued == 1 && exists);
  if (bulk_load && !database.connection.exec("DROP INDEX IF EXISTS dictionary_entries_exact;")) {
    return fail(store_error("准备批量构建词头索引失败"));
  }
  {
    auto upsert = database.connection.prepared(
        "INSERT INTO dictionaries (id, path, file_name, format, sha256, title, description, "
        "entry_count, imported_at_ms, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
        "(SELECT COALESCE(MAX(sort_order) + 1, 0) FROM dictionaries)) ON CONFLICT(id) DO UPDATE "
        "SET path = excluded.path, file_name = excluded.file_name, format = excluded.format, "
        "sha256 = excluded.sha256, title = excluded.title, description = excluded.description, "
        "entry_count = excluded.entry_count, imported_at_ms = excluded.imported_at_ms");
    upsert.bind(1, id)
        .bind(2, inspection.path)
        .bind(3, inspection.file_name)
        .bind(4, "MDICT_MDX")
        .bind(5, inspection.sha256)
        .bind(6, inspection.title)
        .bind(7, inspection.description)
        .bind(8, int64_t{0})
        .bind(9, now_ms);
    if (!upsert.execute()) return fail(store_error("写入词典元数据失败"));
  }
  if (exists) {
    const std::pair<const char*, const char*> clean_ups[] = {
        {"DELETE FROM dictionary_entries WHERE dictionary_id = ?1", "清理旧词典索引失败"},
        {"DELETE FROM dictionary_headword_suggestions WHERE dictionary_id = ?1",
         "清理旧词头候选缓存失败"},
        {"DELETE FROM dictionary_entries_fts WHERE dictionary_id = ?1", "清理旧词典全文索引失败"},
    };
    for (const auto& [sql, message] : clean_ups) {
      auto statement = database.connection.prepared(sql);
      statement.bind(1, id);
      if (!statement.execute()) return fail(store_error(message));
    }
  }
  repository::EntryWriter writer(database.connection, id, executor);
  if (!writer.prepared()) return fail(store_error("准备词典批量写入失败"));
  auto warnings = writer.write(importer, request.path, inspection.sha256);
  if (!warnings) return fail(warnings.error());
  auto registration = std::move(writer.registration());
  registration.warnings = std::move(*warnings);

  if (bulk_load &&
      !database.connection.exec("CREATE INDEX dictionary_entries_exact ON dictionary_entries "
                                "(normalized_headword, dictionary_id, ordinal);")) {
    return fail(store_error("构建词头查询索引失败"));
  }
  if (auto rebuilt = repository::rebuild_headword_suggestions(database.connection, id, now_ms);
      !rebuilt) {
    return fail(rebuilt.error());
  }
  constexpr auto kInt64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (registration.entry_count > kInt64Max) {
    return fail(store_error("词典条目数量超过本地数据库支持范围"));
  }
  {
    auto update =
        database.connection.prepared("UPDATE dictionaries SET entry_count = ?2 WHERE id = ?1");
    update.bind(1, id).bind(2, registration.entry_count);
    if (!update.execute()) return fail(store_error("更新词典条目计数失败"));
  }
  if (registration.content_entry_count > kInt64Max) {
    return fail(store_error("词典正文数量超过全文索引支持范围"));
  }
  {
    auto state = database.connection.prepared(
        "INSERT INTO dictionary_search_index_state (dictionary_id, status, indexed_entry_count, "
        "total_entry_count, last_indexed_ordinal, error_message, updated_at_ms) VALUES (?1, "
        "'PENDING', 0, ?2, NULL, NULL, ?3) ON CONFLICT(dictionary_id) DO UPDATE SET status = "
        "'PENDING', indexed_entry_count = 0, total_entry_count = ?2, last_indexed_ordinal = NULL, "
        "error_message = NULL, updated_at_ms = ?3");
    state.bind(1, id).bind(2, registration.content_entry_count).bind(3, now_ms);
    if (!state.execute()) return fail(store_error("初始化词典全文索引状态失败"));
  }
  if (!transaction->commit()) return fail(store_error("提交词典导入事务失败"));
  if (background_checkpoint) checkpoint_in_background(database, executor);
  return registration;
}

}  // namespace korvale::dictionary
