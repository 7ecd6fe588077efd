// The apply call of received learning events against the same writes done with bare SQLite, in
// one run:
//
// - ApplyCall: one call over 16 received segments of 128 collect events each (2,048 words with a
//   tag and two cards), on a copy of a database that has ingested them, against BareWrite: the
//   rows that call adds (learning items, cards, tags, links, evidence, the event log and its
//   deliveries, logical operations, checkpoints) inserted with raw SQLite prepared statements in
//   one transaction on the same copy.
// - IdleCall: a call with nothing to do, as the application repeats it, against BareIdle: one
//   immediate transaction that counts the pending segments.
// Copying the database into place and opening it stay outside the timed region.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.hpp"
#include "ids/uuid.hpp"
#include "learning/core_database.hpp"
#include "learning/item_commands.hpp"
#include "sync/sync_repository.hpp"
#include "temp_dir.hpp"

namespace {

using namespace korvale;
namespace fs = std::filesystem;

constexpr int64_t kNow = 1'700'000'000'000;
constexpr int kWords = 16 * 128;

void require(bool condition) {
  if (!condition) std::abort();
}

struct Device {
  explicit Device(const std::string& path) {
    auto learning_connection = db::Connection::open(path);
    require(learning_connection.has_value());
    auto opened = learning::repository::open_database(std::move(*learning_connection));
    require(opened.has_value());
    learning.emplace(std::move(*opened));
    auto sync_connection = db::Connection::open(path);
    require(sync_connection.has_value());
    auto store = sync::SyncRepository::open(std::move(*sync_connection));
    require(store.has_value());
    sync.emplace(std::move(*store));
  }
  std::optional<learning::CoreDatabase> learning;
  std::optional<sync::SyncRepository> sync;
};

void copy_database(const std::string& from, const std::string& to) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(to + suffix);
  fs::copy_file(from, to);
  if (fs::exists(from + "-wal")) fs::copy_file(from + "-wal", to + "-wal");
}

// A value of one column, as SQLite stores it.
struct Value {
  int type = SQLITE_NULL;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;
};

// The rows one table gained, with the insert that writes them again.
struct TableRows {
  std::string insert_sql;
  std::vector<std::vector<Value>> rows;
};

// Everything the apply call wrote and the state it started from.
struct Scenario {
  korvale::testing::TempDir dir;
  std::string recovery_code;
  std::vector<uint8_t> marker;
  std::string received;  // segments ingested, nothing applied
  std::string applied;   // the same after the call
  std::vector<TableRows> added;

  Scenario() {
    const std::string sender_path = dir.file("sender.db");
    Device sender(sender_path);
    auto created = sender.sync->create_workspace(kNow);
    require(created.has_value());
    recovery_code = created->recovery_code;
    marker = created->marker.envelope;
    for (int i = 0; i < kWords; ++i) {
      learning::repository::CollectLearningItemRequest request;
      request.clientRequestId = ids::new_uuid_v7();
      request.target = {learning::LearningItemKind::Word, "word" + std::to_string(i), "en"};
      request.userMeaning = "释义 " + std::to_string(i);
      request.tags = {"bench"};
      request.importance = 3;
      request.reviewKinds = {learning::ReviewKind::MeaningRecall, learning::ReviewKind::Spelling};
      request.occurredAtMs = kNow + i;
      require(learning::repository::collect_learning_item(*sender.learning, request).has_value());
    }
    received = dir.file("received.db");
    {
      Device receiver(received);
      require(receiver.sync->restore_workspace(recovery_code, marker, kNow).has_value());
      for (int segment = 0; segment < 64; ++segment) {
        auto prepared = sender.sync->prepare_sync_segment(kNow + kWords);
        require(prepared.has_value());
        if (!*prepared) break;
        const auto& object = (*prepared)->object;
        require(sender.sync->confirm_sync_upload(object.remote_path, object.envelope, kNow + kWords)
                    .has_value());
        require(receiver.sync->ingest_sync_envelope(object.remote_path, object.envelope,
                                                    kNow + kWords)
                    .has_value());
      }
    }
    applied = dir.file("applied.db");
    copy_database(received, applied);
    {
      Device receiver(applied);
      require(receiver.sync->unlock_workspace(recovery_code, marker).has_value());
      auto report = receiver.sync->apply_pending_sync_domain_events(16, kNow + 2 * kWords);
      require(report.has_value() && report->completed_batches == 16);
    }
    read_added_rows();
  }

  // The rows of the applied database that the received one does not have, table by table.
  void read_added_rows() {
    sqlite3* db = nullptr;
    require(sqlite3_open(applied.c_str(), &db) == SQLITE_OK);
    require(sqlite3_exec(db, ("ATTACH '" + received + "' AS before").c_str(), nullptr, nullptr,
                         nullptr) == SQLITE_OK);
    std::vector<std::string> tables;
    {
      sqlite3_stmt* list = nullptr;
      sqlite3_prepare_v2(db,
                         "SELECT name FROM main.sqlite_schema WHERE type = 'table'"
                         " AND name NOT LIKE 'sqlite_%' ORDER BY name",
                         -1, &list, nullptr);
      while (sqlite3_step(list) == SQLITE_ROW) {
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
      }
      sqlite3_finalize(list);
    }
    for (const auto& table : tables) {
      const std::string quoted = "\"" + table + "\"";
      sqlite3_stmt* select = nullptr;
      const std::string sql =
          "SELECT * FROM main." + quoted + " EXCEPT SELECT * FROM before." + quoted;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr) != SQLITE_OK) continue;
      TableRows rows;
      const int columns = sqlite3_column_count(select);
      rows.insert_sql = "INSERT OR REPLACE INTO " + quoted + " VALUES (";
      for (int c = 0; c < columns; ++c) rows.insert_sql += c ? ",?" : "?";
      rows.insert_sql += ")";
      while (sqlite3_step(select) == SQLITE_ROW) {
        auto& row = rows.rows.emplace_back(columns);
        for (int c = 0; c < columns; ++c) {
          row[c].type = sqlite3_column_type(select, c);
          row[c].integer = sqlite3_column_int64(select, c);
          row[c].real = sqlite3_column_double(select, c);
          if (row[c].type == SQLITE_TEXT || row[c].type == SQLITE_BLOB) {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(select, c));
            row[c].bytes.assign(data ? data : "", sqlite3_column_bytes(select, c));
          }
        }
      }
      sqlite3_finalize(select);
      if (!rows.rows.empty()) added.push_back(std::move(rows));
    }
    sqlite3_close(db);
  }
};

Scenario& scenario() {
  static Scenario instance;
  return instance;
}

void ApplyCall(benchmark::State& state) {
  auto& s = scenario();
  const std::string path = s.dir.file("work.db");
  for (auto _ : state) {
    state.PauseTiming();
    copy_database(s.received, path);
    auto device = std::make_unique<Device>(path);
    require(device->sync->unlock_workspace(s.recovery_code, s.marker).has_value());
    state.ResumeTiming();
    auto report = device->sync->apply_pending_sync_domain_events(16, kNow + 2 * kWords);
    state.PauseTiming();
    require(report.has_value() && report->completed_batches == 16);
    device.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(ApplyCall)->Unit(benchmark::kMillisecond)->Iterations(5);

void BareWrite(benchmark::State& state) {
  auto& s = scenario();
  const std::string path = s.dir.file("bare.db");
  for (auto _ : state) {
    state.PauseTiming();
    copy_database(s.received, path);
    sqlite3* db = nullptr;
    require(sqlite3_open(path.c_str(), &db) == SQLITE_OK);
    require(sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL", nullptr,
                         nullptr, nullptr) == SQLITE_OK);
    state.ResumeTiming();
    require(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK);
    for (const auto& table : s.added) {
      sqlite3_stmt* insert = nullptr;
      require(sqlite3_prepare_v2(db, table.insert_sql.c_str(), -1, &insert, nullptr) == SQLITE_OK);
      for (const auto& row : table.rows) {
        for (size_t c = 0; c < row.size(); ++c) {
          const int index = static_cast<int>(c) + 1;
          const auto& value = row[c];
          switch (value.type) {
            case SQLITE_INTEGER:
              sqlite3_bind_int64(insert, index, value.integer);
              break;
            case SQLITE_FLOAT:
              sqlite3_bind_double(insert, index, value.real);
              break;
            case SQLITE_TEXT:
              sqlite3_bind_text(insert, index, value.bytes.data(),
                                static_cast<int>(value.bytes.size()), SQLITE_STATIC);
              break;
            case SQLITE_BLOB:
              sqlite3_bind_blob(insert, index, value.bytes.data(),
                                static_cast<int>(value.bytes.size()), SQLITE_STATIC);
              break;
            default:
              sqlite3_bind_null(insert, index);
          }
        }
        require(sqlite3_step(insert) == SQLITE_DONE);
        sqlite3_reset(insert);
      }
      sqlite3_finalize(insert);
    }
    require(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BareWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

void IdleCall(benchmark::State& state) {
  auto& s = scenario();
  Device device(s.applied);
  require(device.sync->unlock_workspace(s.recovery_code, s.marker).has_value());
  int64_t at = kNow + 3 * kWords;
  for (auto _ : state) {
    auto report = device.sync->apply_pending_sync_domain_events(16, ++at);
    require(report.has_value() && report->events.empty());
  }
}
BENCHMARK(IdleCall)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BareIdle(benchmark::State& state) {
  auto& s = scenario();
  Device device(s.applied);
  auto& connection = device.sync->connection();
  for (auto _ : state) {
    require(connection.exec("BEGIN IMMEDIATE").has_value());
    {
      auto count = connection.prepared(
          "SELECT count(*) FROM sync_received_segments WHERE domain_state = 'PENDING'");
      auto row = count.step();
      require(row.has_value() && *row);
      benchmark::DoNotOptimize(count.column_int64(0));
    }
    require(connection.exec("COMMIT").has_value());
  }
}
BENCHMARK(BareIdle)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
