// Opening an already migrated learning database of 100,000 items (each with one review card), as
// the workspace does at start: the store's open (settings, version check, the steps every open
// repeats, the default wordbook scope), against the baseline of a bare sqlite3_open with the same
// connection settings on the same file. The open must stay under 50 ms.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "learning/core_database.hpp"
#include "temp_dir.hpp"

namespace {

using namespace korvale;

constexpr int kItems = 100'000;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Builds the file once per process.
const std::string& migrated_file() {
  static testing::TempDir dir;
  static const std::string path = [] {
    const std::string file = dir.file("korvale.db");
    auto connection = db::Connection::open(file);
    check(connection.has_value(), "open");
    auto opened = learning::repository::open_database(std::move(*connection));
    check(opened.has_value(), "first open");
    auto& db = opened->connection;
    check(db.exec("BEGIN IMMEDIATE").has_value(), "begin");
    for (int i = 0; i < kItems; ++i) {
      const std::string id = "item-" + std::to_string(i);
      const std::string surface = "word" + std::to_string(i);
      auto item = db.prepared(
          "INSERT INTO learning_items (id, kind, surface, normalized_surface, language_tag, "
          "state, revision, created_at_ms, updated_at_ms, semantic_key) "
          "VALUES (?1, 'WORD', ?2, ?2, 'en', 'LEARNING', 1, ?3, ?3, ?4)");
      item.bind(1, id).bind(2, surface).bind(3, int64_t{i}).bind(4, "v1|4:WORD|2:en|" + surface);
      check(item.execute().has_value(), "item");
      auto card = db.prepared(
          "INSERT INTO review_cards (id, learning_item_id, kind, fsrs_version, due_at_ms, "
          "revision, is_enabled, created_at_ms, updated_at_ms) "
          "VALUES (?1, ?2, 'MEANING_RECALL', '6.6.1', ?3, 0, 1, ?3, ?3)");
      card.bind(1, "card-" + std::to_string(i)).bind(2, id).bind(3, int64_t{i});
      check(card.execute().has_value(), "card");
    }
    check(db.exec("COMMIT").has_value(), "commit");
    check(db.exec("PRAGMA wal_checkpoint(TRUNCATE)").has_value(), "checkpoint");
    return file;
  }();
  return path;
}

void BM_RawOpenWithSettings(benchmark::State& state) {
  const auto& file = migrated_file();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(
        file.c_str(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
        nullptr);
    sqlite3_busy_timeout(db, 5000);
    const int rc = sqlite3_exec(db,
                                "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = 1; "
                                "PRAGMA trusted_schema = 0; PRAGMA user_version",
                                nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(rc);
    sqlite3_close_v2(db);
  }
}
BENCHMARK(BM_RawOpenWithSettings)->Unit(benchmark::kMillisecond);

void BM_OpenDatabase(benchmark::State& state) {
  const auto& file = migrated_file();
  for (auto _ : state) {
    auto connection = db::Connection::open(file);
    auto opened = learning::repository::open_database(std::move(*connection));
    if (!opened) {
      state.SkipWithError(opened.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(opened->wordbook_scope);
  }
}
BENCHMARK(BM_OpenDatabase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
