// Opening the store: settings, schema steps, and the attached built-in dictionary.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "store_fixture.hpp"

namespace korvale::dictionary::testing {
namespace {

using ::testing::ElementsAre;

class StoreSchema : public StoreTest {};

TEST_F(StoreSchema, OpensWithItsSettingsAndLeavesTheSchemaVersionAlone) {
  exec("PRAGMA user_version = 28");
  auto again = open_repository();  // a second open migrates an existing store
  auto& db = again.connection;
  const std::pair<const char*, const char*> pragmas[] = {
      {"PRAGMA journal_mode", "wal"}, {"PRAGMA foreign_keys", "1"}, {"PRAGMA trusted_schema", "0"}};
  for (const auto& [pragma, expected] : pragmas) {
    auto statement = db.prepare_uncached(pragma);
    ASSERT_TRUE(statement.step().value());
    EXPECT_EQ(std::string(statement.column_text(0)), expected) << pragma;
  }
  EXPECT_EQ(count("PRAGMA user_version"), 28);
}

TEST_F(StoreSchema, UpgradesCataloguesOfOlderShape) {
  database_.reset();
  std::filesystem::remove(database_path());
  {
    auto connection = db::Connection::open(database_path());
    ASSERT_TRUE(connection->exec(
        "CREATE TABLE dictionaries (id TEXT PRIMARY KEY NOT NULL, path TEXT NOT NULL, file_name "
        "TEXT NOT NULL, format TEXT NOT NULL, sha256 TEXT NOT NULL, title TEXT, description TEXT, "
        "entry_count INTEGER NOT NULL DEFAULT 0, imported_at_ms INTEGER NOT NULL);"
        "CREATE TABLE dictionary_entries (dictionary_id TEXT NOT NULL, ordinal INTEGER NOT NULL, "
        "headword TEXT NOT NULL, normalized_headword TEXT NOT NULL, content BLOB, content_codec "
        "TEXT, redirect_target TEXT, PRIMARY KEY (dictionary_id, ordinal)) WITHOUT ROWID;"
        "CREATE VIRTUAL TABLE dictionary_entries_fts USING fts5(headword, plain_text, "
        "dictionary_id UNINDEXED, ordinal UNINDEXED);"
        "INSERT INTO dictionaries VALUES ('old', '/o', 'o', 'MDICT_MDX', 's', NULL, NULL, 2, 10), "
        "('new', '/n', 'n', 'MDICT_MDX', 's', NULL, NULL, 1, 20);"
        "INSERT INTO dictionary_entries VALUES ('old', 0, 'a', 'a', CAST('x' AS BLOB), 'RAW_UTF8', "
        "NULL), ('old', 1, 'b', 'b', NULL, NULL, 'a'), ('new', 0, 'c', 'c', CAST('y' AS BLOB), "
        "'RAW_UTF8', NULL);"
        "INSERT INTO dictionary_entries_fts VALUES ('a', 'x', 'old', 0);"));
  }
  database_.emplace(open_repository());
  // Newer imports first, every dictionary enabled, a state for each, no index row without one.
  auto listed = repository::list_dictionaries(store()).value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, "new");
  EXPECT_TRUE(listed[1].is_enabled);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary_entries_fts"), 0);
  auto states = repository::list_dictionary_search_index_states(store()).value();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1].total_entry_count, 1u);
  EXPECT_EQ(count("SELECT SUM(is_complete) FROM dictionary_headword_suggestion_state"), 0);
  EXPECT_EQ(
      repository::suggest_dictionary_headwords(store(), {"a", 5, {}}).value().suggestions.size(),
      1u);
}

// A valid built-in dictionary database beside its MDX file, made fresh for each case.
class BuiltinDatabase : public StoreTest {
 protected:
  std::string make_builtin(const std::string& extra_sql = "",
                           const std::string& file_name = "ecdict.mdx", bool write_mdx = true) {
    const auto folder = dir_.path() / "builtin";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto path = (folder / "builtin.db").string();
    auto connection = db::Connection::open(path);
    const std::string script =
        "CREATE TABLE dictionaries (id TEXT PRIMARY KEY, path TEXT, file_name TEXT, format TEXT, "
        "sha256 TEXT, title TEXT, description TEXT, entry_count INTEGER, imported_at_ms INTEGER, "
        "sort_order INTEGER, is_enabled INTEGER);"
        "CREATE TABLE dictionary_entries (dictionary_id TEXT, ordinal INTEGER, headword TEXT, "
        "normalized_headword TEXT, content BLOB, content_codec TEXT, redirect_target TEXT, "
        "PRIMARY KEY (dictionary_id, ordinal));"
        "CREATE INDEX dictionary_entries_exact ON dictionary_entries (normalized_headword, "
        "dictionary_id, ordinal);"
        "INSERT INTO dictionaries VALUES ('dict_builtin', 'x', '" +
        file_name +
        "', 'MDICT_MDX', 'abc', 'ECDICT', NULL, 2, 1, 0, 1);"
        "INSERT INTO dictionary_entries VALUES ('dict_builtin', 0, 'apple', 'apple', "
        "CAST('built-in apple' AS BLOB), 'RAW_UTF8', NULL), ('dict_builtin', 1, 'apricot', "
        "'apricot', CAST('built-in apricot' AS BLOB), 'RAW_UTF8', NULL);"
        "PRAGMA user_version = 4;" +
        extra_sql;
    EXPECT_TRUE(connection->exec(script)) << script;
    if (write_mdx) std::ofstream((folder / "ecdict.mdx").string()) << "mdx";
    return path;
  }
  Status attach(const std::string& path) {
    auto connection = db::Connection::open(dir_.file("other.db"));
    auto database = repository::open(std::move(*connection));
    EXPECT_TRUE(repository::migrate_schema(*database, TestClock::kStartMs));
    return repository::attach_builtin_database(*database, path);
  }
};

TEST_F(BuiltinDatabase, JoinsTheCatalogueFirst) {
  const auto path = make_builtin();
  auto opened = open_repository(path);
  database_.emplace(std::move(opened));
  const auto user = import("user", {body("apple", "user apple"), body("apply", "u")});
  auto listed = repository::list_dictionaries(store()).value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, "dict_builtin");
  EXPECT_EQ(listed[0].title, "ECDICT");
  auto found = repository::lookup_dictionary(store(), {"apple", 10, {}}).value();
  ASSERT_EQ(found.entries.size(), 2u);
  EXPECT_EQ(found.entries[0].content, "built-in apple");
  EXPECT_EQ(found.entries[1].dictionary_id, user);
  std::vector<std::string> suggested;
  const auto page = repository::suggest_dictionary_headwords(store(), {"ap", 10, {}}).value();
  for (const auto& s : page.suggestions) {
    suggested.push_back(s.headword + "/" + std::to_string(s.dictionary_count));
  }
  EXPECT_THAT(suggested, ElementsAre("apple/2", "apply/1", "apricot/1"));
  const auto source = repository::find_dictionary_source(store(), "dict_builtin").value();
  ASSERT_TRUE(source);
  EXPECT_EQ(source->path,
            std::filesystem::canonical(dir_.path() / "builtin" / "ecdict.mdx").string());
  EXPECT_TRUE(repository::is_source_path_registered(store(), source->path).value());
  auto sources = repository::list_resource_sources(store()).value();
  EXPECT_EQ(sources.back().dictionary_id, "dict_builtin");
  auto disabled = repository::set_dictionary_enabled(store(), "dict_builtin", false);
  ASSERT_FALSE(disabled);
  EXPECT_EQ(disabled.error().message, "内置词典不能停用");
}

TEST_F(BuiltinDatabase, RefusesDatabasesThatFailTheChecks) {
  struct Case {
    std::string extra_sql;
    std::string file_name;
    bool write_mdx;
    const char* message;
  };
  const Case cases[] = {
      {"PRAGMA user_version = 3;", "ecdict.mdx", true, "内置词典数据库版本不受支持"},
      {"ALTER TABLE dictionaries DROP COLUMN is_enabled;", "ecdict.mdx", true,
       "内置词典目录结构不兼容"},
      {"ALTER TABLE dictionary_entries DROP COLUMN redirect_target;", "ecdict.mdx", true,
       "内置词典词条结构不兼容"},
      {"DROP INDEX dictionary_entries_exact;", "ecdict.mdx", true, "内置词典缺少精确查询索引"},
      {"DELETE FROM dictionaries;", "ecdict.mdx", true, "内置词典数据库为空"},
      {"INSERT INTO dictionaries (id) VALUES ('second');", "ecdict.mdx", true,
       "内置词典数据库必须包含且只包含一本非空词典"},
      {"UPDATE dictionaries SET entry_count = 0;", "ecdict.mdx", true,
       "内置词典数据库必须包含且只包含一本非空词典"},
      {"", "sub/ecdict.mdx", true, "内置词典文件名无效"},
      {"", "ecdict.mdd", true, "内置词典文件名无效"},
      {"", "ecdict.mdx", false, "内置词典 MDX 不存在"},
  };
  for (const auto& c : cases) {
    const auto path = make_builtin(c.extra_sql, c.file_name, c.write_mdx);
    auto refused = attach(path);
    ASSERT_FALSE(refused) << c.message;
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_EQ(refused.error().kind, ErrorKind::DatabaseOperationFailed);
  }
  // Upper-case extensions pass; a link in place of the MDX does not.
  const auto upper = make_builtin("", "ECDICT.MDX", false);
  std::ofstream((dir_.path() / "builtin" / "ECDICT.MDX").string()) << "x";
  EXPECT_TRUE(attach(upper));
  const auto linked = make_builtin("", "link.mdx");
  std::filesystem::create_symlink(dir_.path() / "builtin" / "ecdict.mdx",
                                  dir_.path() / "builtin" / "link.mdx");
  EXPECT_EQ(attach(linked).error().message, "内置词典 MDX 必须是普通文件且不能是符号链接");
  EXPECT_EQ(attach(dir_.file("missing.db")).error().message, "挂载内置词典数据库失败");
}

}  // namespace
}  // namespace korvale::dictionary::testing
