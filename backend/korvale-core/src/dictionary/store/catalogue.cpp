// The catalogue of dictionaries: listing, order, enabling, removal, the sources behind each
// dictionary, and the clean-up of dictionaries whose files are gone.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "dictionary/store/repository.hpp"
#include "dictionary/store/row_reads.hpp"
#include "dictionary/store/source_files.hpp"
#include "dictionary/store/store_errors.hpp"

namespace korvale::dictionary {

using repository::read_single_row;
using repository::store_error;
namespace fs = std::filesystem;

namespace {

constexpr const char* kListDictionaries =
    "SELECT CASE WHEN length(CAST(d.id AS BLOB)) <= ?2 THEN d.id END, "
    "CASE WHEN length(CAST(d.title AS BLOB)) <= ?3 THEN d.title END, d.title IS NOT NULL, "
    "CASE WHEN length(CAST(d.file_name AS BLOB)) <= ?4 THEN d.file_name END, "
    "CASE WHEN length(CAST(d.description AS BLOB)) <= ?5 THEN d.description END, "
    "d.description IS NOT NULL, d.entry_count, d.is_enabled "
    "FROM korvale_catalog_dictionaries d ORDER BY d.sort_order, d.imported_at_ms DESC, d.id";

void bind_description_caps(db::Statement& statement) {
  statement.bind(2, repository::kIdCap)
      .bind(3, repository::kTitleCap)
      .bind(4, repository::kFileNameCap)
      .bind(5, repository::kDescriptionCap);
}

struct IdPath {
  std::string id;
  std::string path;
};

Result<std::vector<IdPath>> read_id_paths(db::Connection& db, const char* sql) {
  auto statement = db.prepared(sql);
  std::vector<IdPath> rows;
  while (true) {
    auto row = statement.step();
    if (!row) return fail(store_error("读取词典来源失败"));
    if (!*row) break;
    auto id = repository::read_text(statement, 0);
    auto path = repository::read_text(statement, 1);
    if (!id || !path) return fail(store_error("读取词典来源失败"));
    rows.push_back({std::move(*id), std::move(*path)});
  }
  return rows;
}

// Whether a stored source path still names a usable dictionary file.
bool is_usable_source(const DictionaryDatabase& database, const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return false;
  if (S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode)) return false;
  if (!database.app_dictionary_root) return true;
  std::error_code error;
  const auto canonical = fs::canonical(path, error);
  return !error && service::is_inside_folder(canonical, *database.app_dictionary_root);
}

Result<std::optional<DictionaryDescription>> load_description(DictionaryDatabase& database,
                                                              std::string_view dictionary_id) {
  auto statement =
      database.connection.prepared(std::string("SELECT ") + repository::kDescriptionColumns +
                                   " FROM dictionaries d WHERE d.id = ?1");
  auto row = read_single_row(statement, dictionary_id, repository::kIdCap, repository::kTitleCap,
                             repository::kFileNameCap, repository::kDescriptionCap);
  if (!row) return fail(store_error("读取词典失败"));
  if (!*row) return std::optional<DictionaryDescription>();
  auto description = repository::read_capped_description_row(statement);
  if (!description) return fail(store_error("读取词典失败"));
  return std::optional<DictionaryDescription>(std::move(*description));
}

Status close_sort_order_gaps(DictionaryDatabase& database, const char* message) {
  auto compact = database.connection.prepared(
      "UPDATE dictionaries SET sort_order = r.position FROM (SELECT id, ROW_NUMBER() OVER "
      "(ORDER BY sort_order, imported_at_ms DESC, id) - 1 AS position FROM dictionaries) r "
      "WHERE r.id = dictionaries.id AND dictionaries.sort_order <> r.position");
  if (!compact.execute()) return fail(store_error(message));
  return {};
}

}  // namespace

Result<std::vector<DictionaryDescription>> repository::list_dictionaries(
    DictionaryDatabase& database) {
  auto statement = database.connection.prepared(kListDictionaries);
  bind_description_caps(statement);
  std::vector<DictionaryDescription> dictionaries;
  while (true) {
    auto row = statement.step();
    if (!row) return fail(store_error("读取词典列表失败"));
    if (!*row) break;
    auto description = repository::read_capped_description_row(statement);
    if (!description) return fail(store_error("解析词典列表失败"));
    dictionaries.push_back(std::move(*description));
  }
  return dictionaries;
}

Status repository::check_catalogue_not_empty(DictionaryDatabase& database) {
  auto statement = database.connection.prepared(
      "SELECT COUNT(*), COALESCE(SUM(is_enabled), 0) FROM korvale_catalog_dictionaries");
  auto row = read_single_row(statement);
  if (!row || !*row) return fail(store_error("读取词典列表失败"));
  if (statement.column_int64(0) == 0) {
    return fail(CoreError::make(ErrorKind::DictionaryNotImported, "尚未导入词典"));
  }
  if (statement.column_int64(1) == 0) {
    return fail(CoreError::make(ErrorKind::DictionaryNotImported, "尚未启用词典"));
  }
  return {};
}

Result<std::vector<DictionaryDescription>> repository::reorder_dictionaries(
    DictionaryDatabase& database, const std::vector<std::string>& ordered_dictionary_ids) {
  auto transaction = db::Transaction::begin(database.connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(store_error("无法开始词典排序事务"));
  // The current order; the listed ids move to the front in the given order, the others follow in
  // the order they had. The built-in dictionary keeps its fixed place.
  std::vector<std::string> current;
  {
    auto statement = database.connection.prepared(
        "SELECT id FROM dictionaries ORDER BY sort_order, imported_at_ms DESC, id");
    if (!statement.prepared()) return fail(store_error("准备校验词典排序失败"));
    while (true) {
      auto row = statement.step();
      if (!row) return fail(store_error("读取当前词典排序失败"));
      if (!*row) break;
      auto id = repository::read_text(statement, 0);
      if (!id) return fail(store_error("解析当前词典排序失败"));
      current.push_back(std::move(*id));
    }
  }
  const std::unordered_set<std::string> known(current.begin(), current.end());
  std::unordered_set<std::string> placed;
  std::vector<std::string> order;
  for (const auto& id : ordered_dictionary_ids) {
    if (database.builtin && id == database.builtin->dictionary_id) continue;
    if (!known.contains(id)) {
      return fail(CoreError::make(ErrorKind::InvalidArgument, "词典排序包含尚未导入的词典")
                      .with_details({{"dictionaryId", id}, {"field", "orderedDictionaryIds"}}));
    }
    if (!placed.insert(id).second) {
      return fail(CoreError::make(ErrorKind::InvalidArgument, "词典排序包含重复词典 ID")
                      .with_details({{"dictionaryId", id}, {"field", "orderedDictionaryIds"}}));
    }
    order.push_back(id);
  }
  for (const auto& id : current) {
    if (!placed.contains(id)) order.push_back(id);
  }
  for (size_t position = 0; position < order.size(); ++position) {
    auto update =
        database.connection.prepared("UPDATE dictionaries SET sort_order = ?2 WHERE id = ?1");
    update.bind(1, order[position]).bind(2, static_cast<int64_t>(position));
    if (!update.execute()) return fail(store_error("更新词典排序失败"));
  }
  // Read inside the transaction, so a failed read leaves the order as it was.
  auto listed = list_dictionaries(database);
  if (!listed) return fail(listed.error());
  if (!transaction->commit()) return fail(store_error("提交词典排序事务失败"));
  return listed;
}

Result<DictionaryDescription> repository::set_dictionary_enabled(DictionaryDatabase& database,
                                                                 std::string_view dictionary_id,
                                                                 bool enabled) {
  if (auto valid = repository::validate_dictionary_id(dictionary_id); !valid) {
    return fail(valid.error());
  }
  if (database.builtin && dictionary_id == database.builtin->dictionary_id) {
    if (!enabled) {
      return fail(CoreError::make(ErrorKind::InvalidArgument, "内置词典不能停用")
                      .with_details({{"dictionaryId", std::string(dictionary_id)}}));
    }
    auto all = list_dictionaries(database);
    if (!all) return fail(all.error());
    return std::move(all->front());  // the built-in dictionary comes first
  }
  auto transaction = db::Transaction::begin(database.connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(store_error("无法开始词典启停事务"));
  {
    auto exists = database.connection.prepared("SELECT path FROM dictionaries WHERE id = ?1");
    auto row = read_single_row(exists, dictionary_id);
    if (!row) return fail(store_error("读取词典来源失败"));
    if (!*row) return fail(repository::dictionary_not_imported_error(dictionary_id));
  }
  auto update =
      database.connection.prepared("UPDATE dictionaries SET is_enabled = ?2 WHERE id = ?1");
  update.bind(1, dictionary_id).bind(2, enabled);
  if (!update.execute()) return fail(store_error("更新词典启用状态失败"));
  auto description = load_description(database, dictionary_id);
  if (!description) return fail(description.error());
  if (!*description) return fail(repository::dictionary_not_imported_error(dictionary_id));
  if (!transaction->commit()) return fail(store_error("提交词典启停事务失败"));
  return std::move(**description);
}

Result<DictionaryDescription> repository::remove_dictionary(DictionaryDatabase& database,
                                                            std::string_view dictionary_id) {
  if (auto valid = repository::validate_dictionary_id(dictionary_id); !valid) {
    return fail(valid.error());
  }
  auto transaction = db::Transaction::begin(database.connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(store_error("无法开始删除词典事务"));
  auto description = load_description(database, dictionary_id);
  if (!description) return fail(description.error());
  if (!*description) return fail(repository::dictionary_not_imported_error(dictionary_id));
  int64_t sort_order = 0;
  {
    auto statement =
        database.connection.prepared("SELECT sort_order FROM dictionaries WHERE id = ?1");
    auto row = read_single_row(statement, dictionary_id);
    if (!row || !*row) return fail(store_error("读取词典顺序失败"));
    sort_order = statement.column_int64(0);
  }
  auto fts =
      database.connection.prepared("DELETE FROM dictionary_entries_fts WHERE dictionary_id = ?1");
  fts.bind(1, dictionary_id);
  if (!fts.execute()) return fail(store_error("删除本地词典索引失败"));
  auto remove = database.connection.prepared("DELETE FROM dictionaries WHERE id = ?1");
  remove.bind(1, dictionary_id);
  auto removed = remove.execute();
  if (!removed) return fail(store_error("删除本地词典失败"));
  if (*removed != 1) return fail(store_error("词典在删除时发生变化"));
  auto compact = database.connection.prepared(
      "UPDATE dictionaries SET sort_order = sort_order - 1 WHERE sort_order > ?1");
  compact.bind(1, sort_order);
  if (!compact.execute()) return fail(store_error("压紧词典顺序失败"));
  if (!transaction->commit()) return fail(store_error("提交删除词典事务失败"));
  return std::move(**description);
}

Result<uint64_t> repository::remove_unbound_dictionaries(DictionaryDatabase& database) {
  auto rows = read_id_paths(database.connection, "SELECT id, path FROM dictionaries ORDER BY id");
  if (!rows) return fail(rows.error());
  std::vector<std::string> unbound;
  for (const auto& row : *rows) {
    if (!is_usable_source(database, row.path)) unbound.push_back(row.id);
  }
  if (unbound.empty()) return uint64_t{0};
  auto transaction = db::Transaction::begin(database.connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(store_error("无法开始失效词典删除事务"));
  for (const auto& id : unbound) {
    auto fts =
        database.connection.prepared("DELETE FROM dictionary_entries_fts WHERE dictionary_id = ?1");
    fts.bind(1, id);
    if (!fts.execute()) return fail(store_error("删除失效词典全文索引失败"));
    auto remove = database.connection.prepared("DELETE FROM dictionaries WHERE id = ?1");
    remove.bind(1, id);
    if (!remove.execute()) return fail(store_error("删除失效词典失败"));
  }
  if (auto compacted = close_sort_order_gaps(database, "压紧词典顺序失败"); !compacted) {
    return fail(compacted.error());
  }
  if (!transaction->commit()) return fail(store_error("提交失效词典删除事务失败"));
  return static_cast<uint64_t>(unbound.size());
}

Status repository::disable_missing_dictionaries(DictionaryDatabase& database) {
  auto rows = read_id_paths(database.connection,
                            "SELECT id, path FROM dictionaries WHERE is_enabled = 1 ORDER BY id");
  if (!rows) return fail(rows.error());
  std::vector<std::string> missing;
  for (const auto& row : *rows) {
    struct stat status {};
    const bool usable = ::lstat(row.path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) &&
                        !S_ISLNK(status.st_mode);
    if (!usable) missing.push_back(row.id);
  }
  if (missing.empty()) return {};
  auto transaction = db::Transaction::begin(database.connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(store_error("无法开始失效词典停用事务"));
  for (const auto& id : missing) {
    auto update =
        database.connection.prepared("UPDATE dictionaries SET is_enabled = 0 WHERE id = ?1");
    update.bind(1, id);
    if (!update.execute()) return fail(store_error("停用失效词典失败"));
  }
  if (!transaction->commit()) return fail(store_error("提交失效词典停用事务失败"));
  return {};
}

// --- sources ---------------------------------------------------------------------------------

Result<std::optional<DictionarySource>> repository::find_dictionary_source(
    DictionaryDatabase& database, std::string_view dictionary_id) {
  if (database.builtin && dictionary_id == database.builtin->dictionary_id) {
    return std::optional<DictionarySource>(*database.builtin);
  }
  auto statement =
      database.connection.prepared("SELECT path, sha256 FROM dictionaries WHERE id = ?1");
  auto row = read_single_row(statement, dictionary_id);
  if (!row) return fail(store_error("读取词典来源失败"));
  if (!*row) return std::optional<DictionarySource>();
  auto path = repository::read_text(statement, 0);
  auto sha256 = repository::read_text(statement, 1);
  if (!path || !sha256) return fail(store_error("读取词典来源失败"));
  return std::optional<DictionarySource>(
      DictionarySource{std::string(dictionary_id), std::move(*path), std::move(*sha256)});
}

Result<std::vector<DictionarySource>> repository::list_resource_sources(
    DictionaryDatabase& database) {
  auto statement = database.connection.prepared(
      "SELECT id, path, sha256 FROM dictionaries "
      "ORDER BY sort_order, imported_at_ms DESC, id LIMIT 1025");
  if (!statement.prepared()) return fail(store_error("准备读取词典资源来源失败"));
  std::vector<DictionarySource> sources;
  while (true) {
    auto row = statement.step();
    if (!row) return fail(store_error("读取词典资源来源失败"));
    if (!*row) break;
    auto id = repository::read_text(statement, 0);
    auto path = repository::read_text(statement, 1);
    auto sha256 = repository::read_text(statement, 2);
    if (!id || !path || !sha256) return fail(store_error("解析词典资源来源失败"));
    if (database.builtin && *id == database.builtin->dictionary_id) continue;
    sources.push_back({std::move(*id), std::move(*path), std::move(*sha256)});
  }
  if (sources.size() > repository::kMaximumDictionaries) {
    return fail(repository::catalog_limit_error());
  }
  if (database.builtin) sources.push_back(*database.builtin);
  return sources;
}

Result<bool> repository::is_source_path_registered(DictionaryDatabase& database,
                                                   std::string_view path) {
  if (database.builtin && path == database.builtin->path) return true;
  auto statement =
      database.connection.prepared("SELECT EXISTS(SELECT 1 FROM dictionaries WHERE path = ?1)");
  auto row = read_single_row(statement, path);
  if (!row || !*row) return fail(store_error("检查词典来源路径失败"));
  return statement.column_int64(0) != 0;
}

}  // namespace korvale::dictionary
