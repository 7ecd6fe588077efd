// A learning database opened the way the workspace opens it, in a temp folder, with small helpers
// that write items, cards, events and plans straight into its tables (so each test shows exactly
// the rows it depends on) and read values back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.hpp"
#include "ids/uuid.hpp"
#include "learning/core_database.hpp"
#include "learning/wordbook_scope.hpp"
#include "temp_dir.hpp"

namespace korvale::learning::testing {

inline constexpr int64_t kDay = 86'400'000;
// A fixed moment well inside the valid range: 2023-11-14T22:13:20Z.
inline constexpr int64_t kT0 = 1'700'000'000'000;

struct ItemSpec {
  std::string surface;
  std::string state = "LEARNING";
  std::string wordbook = "";
  int64_t importance = 1;
  std::string kind = "WORD";
  std::optional<std::string> meaning;
  int64_t created_at_ms = kT0 - 30 * kDay;
};

struct CardSpec {
  std::string kind = "MEANING_RECALL";
  int64_t due_at_ms = kT0;
  std::optional<double> stability;
  std::optional<double> difficulty;
  std::optional<int64_t> last_reviewed_at_ms;
  int64_t revision = 0;
  bool enabled = true;
  int64_t created_at_ms = kT0 - 30 * kDay;
};

struct EventSpec {
  std::string rating = "GOOD";
  int64_t reviewed_at_ms = kT0;
  int64_t base_revision = 0;
  std::optional<int64_t> study_day_start_ms;
  int64_t elapsed_ms = 1000;
};

class ReviewDatabase {
 public:
  ReviewDatabase() {
    // Creating the schema is the slow part of an open; every test starts from a copy of one
    // freshly created file and opens that the way the workspace does.
    std::filesystem::copy_file(template_path(), dir_.file("korvale.db"));
    auto connection = db::Connection::open(dir_.file("korvale.db"));
    if (!connection) throw std::runtime_error(connection.error().message);
    auto opened = repository::open_database(std::move(*connection));
    if (!opened) throw std::runtime_error(opened.error().message);
    database_.emplace(std::move(*opened));
  }

  CoreDatabase& database() { return *database_; }
  db::Connection& connection() { return database_->connection; }
  const std::string& wordbook() const { return database_->wordbook_scope; }
  const repository::FsrsModel& model() const { return database_->scheduler_model; }
  std::string path() const { return dir_.file("korvale.db"); }

  void use_wordbook(const std::string& id) {
    ASSERT_TRUE(repository::apply_wordbook_scope(connection(), id));
    database_->wordbook_scope = id;
  }

  std::string add_item(const ItemSpec& spec) {
    const auto id = ids::new_uuid_v7();
    auto statement = connection().prepare_uncached(
        "INSERT INTO learning_items (id, kind, surface, normalized_surface, language_tag, "
        "user_meaning, importance, state, revision, created_at_ms, updated_at_ms, wordbook_id, "
        "semantic_key) VALUES (?1, ?2, ?3, lower(?3), 'en', ?4, ?5, ?6, 0, ?7, ?7, ?8, ?9)");
    statement.bind(1, id)
        .bind(2, spec.kind)
        .bind(3, spec.surface)
        .bind(4, spec.meaning)
        .bind(5, spec.importance)
        .bind(6, spec.state)
        .bind(7, spec.created_at_ms)
        .bind(8, spec.wordbook)
        .bind(9, "test|" + spec.wordbook + "|" + id);
    expect_done(statement.execute(), "insert item");
    return id;
  }
  std::string add_item(const std::string& surface, const std::string& state = "LEARNING") {
    return add_item(ItemSpec{.surface = surface, .state = state});
  }

  std::string add_card(const std::string& item_id, const CardSpec& spec = {}) {
    const auto id = ids::new_uuid_v7();
    auto statement = connection().prepare_uncached(
        "INSERT INTO review_cards (id, learning_item_id, kind, fsrs_version, due_at_ms, stability, "
        "difficulty, last_reviewed_at_ms, revision, is_enabled, created_at_ms, updated_at_ms) "
        "VALUES (?1, ?2, ?3, '6.6.1', ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)");
    statement.bind(1, id)
        .bind(2, item_id)
        .bind(3, spec.kind)
        .bind(4, spec.due_at_ms)
        .bind(5, spec.stability)
        .bind(6, spec.difficulty)
        .bind(7, spec.last_reviewed_at_ms)
        .bind(8, spec.revision)
        .bind(9, spec.enabled)
        .bind(10, spec.created_at_ms);
    expect_done(statement.execute(), "insert card");
    return id;
  }

  std::string add_event(const std::string& card_id, const EventSpec& spec = {}) {
    const auto id = ids::new_uuid_v7();
    auto statement = connection().prepare_uncached(
        "INSERT INTO review_events (id, card_id, rating, reviewed_at_ms, elapsed_ms, "
        "base_card_revision, result_card_revision, previous_due_at_ms, scheduled_due_at_ms, "
        "stability, difficulty, interval_days, algorithm_revision, created_at_ms, "
        "study_day_start_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6 + 1, ?4, ?4 + 60000, 1.0, 5.0, "
        "1.0, 'FSRS-6.6.1-default-r0.90', ?4, ?7)");
    statement.bind(1, id)
        .bind(2, card_id)
        .bind(3, spec.rating)
        .bind(4, spec.reviewed_at_ms)
        .bind(5, spec.elapsed_ms)
        .bind(6, spec.base_revision)
        .bind(7, spec.study_day_start_ms);
    expect_done(statement.execute(), "insert event");
    return id;
  }

  void exec(const std::string& sql) {
    auto done = connection().exec(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }
  int64_t integer(const std::string& sql) {
    auto statement = connection().prepare_uncached(sql);
    auto row = statement.step();
    if (!row || !*row) {
      ADD_FAILURE() << "no row: " << sql;
      return -1;
    }
    return statement.column_int64(0);
  }
  std::optional<std::string> text(const std::string& sql) {
    auto statement = connection().prepare_uncached(sql);
    auto row = statement.step();
    if (!row || !*row) {
      ADD_FAILURE() << "no row: " << sql;
      return std::nullopt;
    }
    return statement.column_optional_text(0);
  }
  int64_t count(const std::string& table) { return integer("SELECT count(*) FROM " + table); }

  // A trigger that makes the n-th insert into `table` fail from now on, to test that a command
  // that fails midway leaves nothing behind.
  void fail_insert_number(const std::string& table, int n) {
    exec("CREATE TEMP TABLE IF NOT EXISTS failing_inserts (n INTEGER)");
    exec("DELETE FROM failing_inserts; INSERT INTO failing_inserts VALUES (0)");
    exec("CREATE TEMP TRIGGER fail_" + table + " BEFORE INSERT ON main." + table +
         " BEGIN UPDATE failing_inserts SET n = n + 1; SELECT RAISE(ABORT, 'injected failure') "
         "WHERE (SELECT n FROM failing_inserts) >= " +
         std::to_string(n) + "; END");
  }

 private:
  static std::string template_path() {
    static korvale::testing::TempDir dir;
    static const std::string path = [] {
      const auto file = dir.file("template.db");
      auto connection = db::Connection::open(file);
      if (!connection) throw std::runtime_error(connection.error().message);
      auto opened = repository::open_database(std::move(*connection));
      if (!opened) throw std::runtime_error(opened.error().message);
      return file;  // closing the database checkpoints the log into the file
    }();
    return path;
  }

  static void expect_done(const db::Expected<int64_t>& done, const char* what) {
    ASSERT_TRUE(done) << what << ": " << done.error().message;
  }

  korvale::testing::TempDir dir_;
  std::optional<CoreDatabase> database_;
};

}  // namespace korvale::learning::testing
