// Attaching the read-only built-in dictionary database and building the catalogue views over it
// and the user's dictionaries. The attached database is checked before anything reads it: shape,
// version, exactly one non-empty dictionary, and its MDX file lying plainly in the same folder.
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "dictionary/store/repository.hpp"
#include "dictionary/store/row_reads.hpp"
#include "dictionary/store/store_errors.hpp"
#include "text/unicode.hpp"

namespace korvale::dictionary {

using repository::store_error;
namespace fs = std::filesystem;

namespace {

// "file:" URI of an absolute path, every byte outside the unreserved set percent-encoded, opened
// read-only and immutable.
std::string read_only_uri(const fs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const char c : path.string()) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                       byte == '~' || byte == '/';
    if (plain) {
      uri.push_back(c);
    } else {
      uri.push_back('%');
      uri.push_back(kHex[byte >> 4]);
      uri.push_back(kHex[byte & 0x0F]);
    }
  }
  return uri + "?mode=ro&immutable=1";
}

bool has_mdx_extension(const fs::path& name) {
  const auto extension = name.extension().string();
  if (extension.size() != 4) return false;
  std::string lowered = extension;
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return lowered == ".mdx";
}

struct BuiltinRow {
  std::string id;
  int64_t entry_count = 0;
  std::string file_name;
  std::string sha256;
};

// The built-in dictionary's MDX: a plain file named by the catalogue row, directly beside the
// database file.
Result<std::string> resolve_builtin_mdx(const std::string& database_path,
                                        const std::string& file_name) {
  const fs::path name(file_name);
  const bool single_component = !file_name.empty() && name.has_filename() &&
                                !name.has_parent_path() && !name.has_root_path() &&
                                file_name != "." && file_name != "..";
  if (!single_component || !has_mdx_extension(name)) {
    return fail(store_error("内置词典文件名无效"));
  }
  std::error_code error;
  const fs::path canonical_database = fs::canonical(database_path, error);
  if (error) return fail(store_error("无法解析内置词典数据库路径"));
  const fs::path folder = canonical_database.parent_path();
  if (folder.empty()) return fail(store_error("内置词典资源目录无效"));
  const fs::path joined = folder / name;
  struct stat status {};
  if (::lstat(joined.c_str(), &status) != 0) return fail(store_error("内置词典 MDX 不存在"));
  if (S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode)) {
    return fail(store_error("内置词典 MDX 必须是普通文件且不能是符号链接"));
  }
  const fs::path canonical_mdx = fs::canonical(joined, error);
  if (error) return fail(store_error("无法解析内置词典 MDX 路径"));
  if (!canonical_mdx.has_parent_path() || canonical_mdx.parent_path() != folder) {
    return fail(store_error("内置词典 MDX 超出内置资源目录"));
  }
  const std::string text = canonical_mdx.string();
  if (!korvale::text::is_valid_utf8(text))
    return fail(store_error("内置词典 MDX 路径必须是 UTF-8"));
  return text;
}

// Attaches and checks; on failure after the attach the schema stays attached (the caller decides
// whether the workspace goes on).
Result<DictionarySource> check_builtin_database(db::Connection& db, const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error || path.empty()) return fail(repository::open_database_error(path));
  {
    auto attach = db.prepare_uncached("ATTACH DATABASE ?1 AS korvale_builtin");
    attach.bind(1, read_only_uri(absolute));
    if (!attach.execute()) return fail(store_error("挂载内置词典数据库失败"));
  }
  const int read_only = sqlite3_db_readonly(db.raw(), "korvale_builtin");
  if (read_only < 0) return fail(store_error("检查内置词典只读状态失败"));
  if (read_only == 0) return fail(store_error("内置词典数据库必须以只读方式挂载"));

  {
    auto version = db.prepare_uncached("PRAGMA korvale_builtin.user_version");
    auto row = version.step();
    if (!row || !*row) return fail(store_error("读取内置词典数据库版本失败"));
    if (version.column_int64(0) < 4) return fail(store_error("内置词典数据库版本不受支持"));
  }
  if (!db.prepare_uncached("SELECT id, path, file_name, format, sha256, title, description, "
                           "entry_count, imported_at_ms, sort_order, is_enabled "
                           "FROM korvale_builtin.dictionaries LIMIT 0")
           .prepared()) {
    return fail(store_error("内置词典目录结构不兼容"));
  }
  if (!db.prepare_uncached("SELECT dictionary_id, ordinal, headword, normalized_headword, content, "
                           "content_codec, redirect_target FROM korvale_builtin.dictionary_entries "
                           "LIMIT 0")
           .prepared()) {
    return fail(store_error("内置词典词条结构不兼容"));
  }
  {
    auto index = db.prepare_uncached(
        "SELECT EXISTS(SELECT 1 FROM korvale_builtin.sqlite_schema WHERE type = 'index' AND "
        "name = 'dictionary_entries_exact')");
    auto row = index.step();
    if (!row || !*row) return fail(store_error("检查内置词典精确索引失败"));
    if (index.column_int64(0) == 0) return fail(store_error("内置词典缺少精确查询索引"));
  }
  BuiltinRow builtin;
  {
    auto catalogue = db.prepare_uncached(
        "SELECT id, entry_count, file_name, sha256 FROM korvale_builtin.dictionaries LIMIT 2");
    auto row = repository::read_single_row(catalogue);
    if (!row) return fail(store_error("读取内置词典目录失败"));
    if (!*row) return fail(store_error("内置词典数据库为空"));
    auto id = repository::read_text(catalogue, 0);
    auto count = repository::read_int64(catalogue, 1);
    auto file_name = repository::read_text(catalogue, 2);
    auto sha256 = repository::read_text(catalogue, 3);
    if (!id || !count || !file_name || !sha256) return fail(store_error("读取内置词典目录失败"));
    builtin = {std::move(*id), *count, std::move(*file_name), std::move(*sha256)};
  }
  {
    auto count = db.prepare_uncached("SELECT COUNT(*) FROM korvale_builtin.dictionaries LIMIT 2");
    auto row = repository::read_single_row(count);
    if (!row || !*row) return fail(store_error("校验内置词典数量失败"));
    if (count.column_int64(0) != 1 || builtin.id.empty() || builtin.entry_count <= 0) {
      return fail(store_error("内置词典数据库必须包含且只包含一本非空词典"));
    }
  }
  auto mdx_path = resolve_builtin_mdx(path, builtin.file_name);
  if (!mdx_path) return fail(mdx_path.error());
  return DictionarySource{std::move(builtin.id), std::move(*mdx_path), std::move(builtin.sha256)};
}

constexpr const char* kUserViews = R"sql(
CREATE TEMP VIEW korvale_catalog_dictionaries AS
  SELECT id, path, file_name, format, sha256, title, description, entry_count, imported_at_ms,
         sort_order, is_enabled FROM main.dictionaries;
CREATE TEMP VIEW korvale_catalog_entries AS
  SELECT dictionary_id, ordinal, headword, normalized_headword, content, content_codec,
         redirect_target FROM main.dictionary_entries;
)sql";

// The built-in dictionary first (sort order -1, always enabled); a user row with its id is
// shadowed.
constexpr const char* kUnionViews = R"sql(
CREATE TEMP VIEW korvale_catalog_dictionaries AS
  SELECT id, path, file_name, format, sha256, title, description, entry_count, imported_at_ms,
         -1 AS sort_order, 1 AS is_enabled FROM korvale_builtin.dictionaries
  UNION ALL
  SELECT id, path, file_name, format, sha256, title, description, entry_count, imported_at_ms,
         sort_order, is_enabled FROM main.dictionaries
  WHERE id NOT IN (SELECT id FROM korvale_builtin.dictionaries);
CREATE TEMP VIEW korvale_catalog_entries AS
  SELECT dictionary_id, ordinal, headword, normalized_headword, content, content_codec,
         redirect_target FROM korvale_builtin.dictionary_entries
  UNION ALL
  SELECT dictionary_id, ordinal, headword, normalized_headword, content, content_codec,
         redirect_target FROM main.dictionary_entries
  WHERE dictionary_id NOT IN (SELECT id FROM korvale_builtin.dictionaries);
)sql";

Status create_catalog_views(DictionaryDatabase& database) {
  if (!database.connection.exec("DROP VIEW IF EXISTS temp.korvale_catalog_entries; "
                                "DROP VIEW IF EXISTS temp.korvale_catalog_dictionaries;")) {
    return fail(store_error("刷新词典联合目录失败"));
  }
  if (!database.connection.exec(database.builtin ? kUnionViews : kUserViews)) {
    return fail(store_error("创建词典联合目录失败"));
  }
  return {};
}

}  // namespace

Status repository::attach_builtin_database(
    DictionaryDatabase& database, const std::optional<std::string>& builtin_database_path) {
  if (builtin_database_path) {
    auto checked = check_builtin_database(database.connection, *builtin_database_path);
    if (!checked) return fail(checked.error());
    database.builtin = std::move(*checked);
  }
  return create_catalog_views(database);
}

}  // namespace korvale::dictionary
