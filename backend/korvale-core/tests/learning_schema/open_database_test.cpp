#include <gtest/gtest.h>

#include <vector>

#include "learning/core_database.hpp"
#include "learning/store_errors.hpp"
#include "schema_database.hpp"

namespace korvale::learning {
namespace {

using testing::SchemaDatabase;

Result<CoreDatabase> open_file(const std::string& path) {
  auto connection = db::Connection::open(path);
  if (!connection) return fail(repository::open_error());
  return repository::open_database(std::move(*connection));
}

int64_t pragma(db::Connection& connection, const char* name) {
  auto statement = connection.prepare_uncached(std::string("PRAGMA ") + name);
  EXPECT_TRUE(statement.step().value_or(false));
  return statement.column_int64(0);
}

TEST(OpenDatabase, NewFileEndsAtTheCurrentVersionWithTheDefaultScope) {
  SchemaDatabase file;
  file.close();
  auto opened = open_file(file.path());
  ASSERT_TRUE(opened) << opened.error().message;
  auto& connection = opened->connection;
  EXPECT_EQ(pragma(connection, "user_version"), 28);
  EXPECT_EQ(pragma(connection, "foreign_keys"), 1);
  EXPECT_EQ(pragma(connection, "trusted_schema"), 0);
  EXPECT_EQ(pragma(connection, "busy_timeout"), 5000);
  EXPECT_EQ(pragma(connection, "synchronous"), 2) << "FULL: every commit is synced";
  auto mode = connection.prepare_uncached("PRAGMA journal_mode");
  ASSERT_TRUE(mode.step().value_or(false));
  EXPECT_EQ(mode.column_text(0), "wal");
  EXPECT_EQ(opened->wordbook_scope, "");
  auto scope = connection.prepare_uncached("SELECT id FROM active_wordbook_scope");
  ASSERT_TRUE(scope.step().value_or(false));
  EXPECT_EQ(scope.column_text(0), "");
}

TEST(OpenDatabase, RefusesANewerFileAndLeavesItAsItWas) {
  SchemaDatabase file;
  file.exec(
      "CREATE TABLE learning_items (id TEXT); INSERT INTO learning_items VALUES ('x'); "
      "PRAGMA user_version = 29");
  const auto before = file.schema_dump();
  file.close();
  auto opened = open_file(file.path());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code(), "DATABASE_OPEN_FAILED");
  EXPECT_EQ(opened.error().message, "本地数据库来自更新版本的霁岚英语");
  EXPECT_EQ(opened.error().details.dump(), R"({"currentVersion":29,"supportedVersion":28})");
  EXPECT_FALSE(opened.error().retryable);
  file.reopen();
  EXPECT_EQ(file.user_version(), 29);
  EXPECT_EQ(file.schema_dump(), before);
  EXPECT_EQ(file.integer("SELECT COUNT(*) FROM learning_items"), 1);
}

TEST(OpenDatabase, ReleaseDropsTheWordbookProjections) {
  SchemaDatabase file;
  file.close();
  auto opened = open_file(file.path());
  ASSERT_TRUE(opened);
  auto released = repository::release_wordbook_projections(std::move(*opened));
  ASSERT_TRUE(released);
  auto temp = released->prepare_uncached("SELECT COUNT(*) FROM sqlite_temp_master");
  ASSERT_TRUE(temp.step().value_or(false));
  EXPECT_EQ(temp.column_int64(0), 0);
}

// The workspace opens one file three times: the learning store keeps its CoreDatabase, the library
// and sync stores release theirs. In memory, the three share one named database.
TEST(OpenDatabase, ThreeConnectionsOfOneWorkspaceOpenTheSameDatabase) {
  SchemaDatabase file;
  file.close();
  for (const std::string& path :
       {file.path(), std::string("file:korvale-open-test?mode=memory&cache=shared")}) {
    auto learning = open_file(path);
    ASSERT_TRUE(learning) << path << ": " << learning.error().message;
    std::vector<db::Connection> others;
    for (int i = 0; i < 2; ++i) {
      auto opened = open_file(path);
      ASSERT_TRUE(opened) << path << ": " << opened.error().message;
      auto released = repository::release_wordbook_projections(std::move(*opened));
      ASSERT_TRUE(released) << path;
      others.push_back(std::move(*released));
    }
    ASSERT_TRUE(others[1].exec("INSERT INTO review_day_plans VALUES ('', 0, 1, '{}', 0, 0, 0, 1)"));
    auto seen = learning->connection.prepare_uncached(
        "SELECT COUNT(*) FROM review_day_plans, active_wordbook_scope");
    ASSERT_TRUE(seen.step().value_or(false));
    EXPECT_EQ(seen.column_int64(0), 1) << path;
  }
}

}  // namespace
}  // namespace korvale::learning
