// A learning database file in a temp folder, with the connection settings of the store's open,
// and small query helpers for the schema tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.hpp"
#include "learning/core_database.hpp"
#include "learning/schema/migrations.hpp"
#include "temp_dir.hpp"

namespace korvale::learning::testing {

class SchemaDatabase {
 public:
  SchemaDatabase() { reopen(); }

  // A fresh connection to the same file, set up as the open sets it up.
  void reopen() {
    connection_.reset();
    auto opened = db::Connection::open(path());
    if (!opened) throw std::runtime_error(opened.error().message);
    connection_.emplace(std::move(*opened));
    exec("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = 1; PRAGMA trusted_schema = 0");
  }
  void close() { connection_.reset(); }

  // Opens the file the way the store does, closes it again and reconnects for inspection.
  Status open_as_store() {
    close();
    auto connection = db::Connection::open(path());
    if (!connection) throw std::runtime_error(connection.error().message);
    Status result;
    if (auto opened = repository::open_database(std::move(*connection)); !opened) {
      result = fail(std::move(opened.error()));
    }
    reopen();
    return result;
  }

  std::string path() const { return dir_.file("korvale.db"); }
  db::Connection& connection() { return *connection_; }

  // The base script, the wordbook column (as earlier opens added it) and the numbered steps up to
  // `version`.
  void build_at_version(int64_t version, bool with_wordbook_column = true) {
    ASSERT_TRUE(schema::run_base_schema(connection()));
    if (with_wordbook_column) {
      ASSERT_TRUE(schema::ensure_wordbook_column(connection()));
    }
    auto raised = schema::run_numbered_steps(connection(), schema::kBaseVersion, version);
    ASSERT_TRUE(raised) << raised.error().message;
  }

  void exec(const std::string& sql) {
    auto done = connection_->exec(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }
  // The SQLite error text of a statement expected to fail, or "" when it succeeded.
  std::string failure_of(const std::string& sql) {
    auto done = connection_->exec(sql);
    return done ? std::string() : done.error().message;
  }
  int64_t integer(const std::string& sql) {
    auto statement = connection_->prepare_uncached(sql);
    auto row = statement.step();
    if (!row || !*row) {
      ADD_FAILURE() << "no row: " << sql;
      return -1;
    }
    return statement.column_int64(0);
  }
  std::optional<std::string> text(const std::string& sql) {
    auto statement = connection_->prepare_uncached(sql);
    auto row = statement.step();
    if (!row || !*row) {
      ADD_FAILURE() << "no row: " << sql;
      return std::nullopt;
    }
    return statement.column_optional_text(0);
  }
  std::vector<std::string> texts(const std::string& sql) {
    std::vector<std::string> out;
    auto statement = connection_->prepare_uncached(sql);
    while (true) {
      auto row = statement.step();
      if (!row) {
        ADD_FAILURE() << row.error().message << ": " << sql;
        break;
      }
      if (!*row) break;
      out.emplace_back(statement.column_text(0));
    }
    return out;
  }
  int64_t user_version() { return integer("PRAGMA user_version"); }
  // Every schema object as "type name: sql", for comparing two databases.
  std::vector<std::string> schema_dump() {
    return texts(
        "SELECT type || ' ' || name || ': ' || COALESCE(sql, '') FROM sqlite_schema "
        "ORDER BY type, name");
  }

 private:
  korvale::testing::TempDir dir_;
  std::optional<db::Connection> connection_;
};

}  // namespace korvale::learning::testing
