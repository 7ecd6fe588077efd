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
// - WaitingCall: the worst case of the apply passes: one call over 2,048 positions where each
//   archive waits on the collect of its word at the next position (the archiving device's
//   segments are taken up first), against WaitingBareWrite: the rows that call adds, written
//   bare as above.
// Copying the database into place and opening it stay outside the timed region.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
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

// Stops the run at the first broken expectation, naming its line.
void require(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "sync_domain_bench: expectation at line %d failed\n", line);
  std::abort();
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

// The rows of the applied database that the received one does not have, table by table.
std::vector<TableRows> rows_added(const std::string& received, const std::string& applied) {
  std::vector<TableRows> added;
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
  return added;
}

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
        require(
            receiver.sync->ingest_sync_envelope(object.remote_path, object.envelope, kNow + kWords)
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
    added = rows_added(received, applied);
  }
};

Scenario& scenario() {
  static Scenario instance;
  return instance;
}

// Moves every segment the device has not sent yet to the drive (here: straight to `to`).
void send_all(Device& from, std::vector<Device*> to, int64_t at_ms) {
  for (int segment = 0; segment < 64; ++segment) {
    auto prepared = from.sync->prepare_sync_segment(at_ms);
    require(prepared.has_value());
    if (!*prepared) return;
    const auto& object = (*prepared)->object;
    require(from.sync->confirm_sync_upload(object.remote_path, object.envelope, at_ms).has_value());
    for (Device* device : to) {
      require(device->sync->ingest_sync_envelope(object.remote_path, object.envelope, at_ms)
                  .has_value());
    }
  }
}

// 1,024 words collected on device Q and archived on device P after it applied them. The receiver
// takes up P's segments first (P's device id sorts first), so each archive waits on the collect
// of its word: 2,048 positions in one call, applied in two passes.
struct WaitingScenario {
  static constexpr int kPairs = kWords / 2;
  korvale::testing::TempDir dir;
  std::string recovery_code;
  std::vector<uint8_t> marker;
  std::string received;
  std::string applied;
  std::vector<TableRows> added;

  WaitingScenario() {
    Device archiver(dir.file("archiver.db"));
    auto created = archiver.sync->create_workspace(kNow);
    require(created.has_value());
    recovery_code = created->recovery_code;
    marker = created->marker.envelope;
    Device collector(dir.file("collector.db"));
    auto restored = collector.sync->restore_workspace(recovery_code, marker, kNow);
    require(restored.has_value() && created->device_id < restored->device_id);
    received = dir.file("waiting-received.db");
    auto receiver = std::make_unique<Device>(received);
    require(receiver->sync->restore_workspace(recovery_code, marker, kNow).has_value());

    for (int i = 0; i < kPairs; ++i) {
      learning::repository::CollectLearningItemRequest request;
      request.clientRequestId = ids::new_uuid_v7();
      request.target = {learning::LearningItemKind::Word, "word" + std::to_string(i), "en"};
      request.userMeaning = "释义 " + std::to_string(i);
      request.importance = 3;
      request.reviewKinds = {learning::ReviewKind::MeaningRecall};
      request.occurredAtMs = kNow + i;
      require(
          learning::repository::collect_learning_item(*collector.learning, request).has_value());
    }
    send_all(collector, {&archiver, receiver.get()}, kNow + kWords);
    for (int call = 0; call < 16; ++call) {
      auto report = archiver.sync->apply_pending_sync_domain_events(16, kNow + kWords);
      require(report.has_value());
      if (report->pending_batch_count == 0) break;
    }
    {
      std::vector<std::pair<std::string, int64_t>> items;
      auto query = archiver.learning->connection.prepare_uncached(
          "SELECT id, revision FROM learning_items ORDER BY created_at_ms");
      while (*query.step()) items.emplace_back(query.column_text(0), query.column_int64(1));
      require(items.size() == static_cast<size_t>(kPairs));
      for (size_t i = 0; i < items.size(); ++i) {
        learning::repository::ArchiveLearningItemRequest request;
        request.clientRequestId = ids::new_uuid_v7();
        request.itemId = items[i].first;
        request.expectedRevision = static_cast<uint64_t>(items[i].second);
        request.archivedAtMs = kNow + kWords + 1 + static_cast<int64_t>(i);
        require(
            learning::repository::archive_learning_item(*archiver.learning, request).has_value());
      }
    }
    send_all(archiver, {receiver.get()}, kNow + 3 * kWords);
    receiver.reset();

    applied = dir.file("waiting-applied.db");
    copy_database(received, applied);
    {
      Device device(applied);
      require(device.sync->unlock_workspace(recovery_code, marker).has_value());
      auto report = device.sync->apply_pending_sync_domain_events(16, kNow + 4 * kWords);
      require(report.has_value() && report->completed_batches == 16 &&
              report->events.size() == static_cast<size_t>(kWords));
      auto archived = device.learning->connection.prepare_uncached(
          "SELECT count(*) FROM learning_items WHERE state = 'ARCHIVED'");
      require(archived.step().value_or(false) && archived.column_int64(0) == kPairs);
    }
    added = rows_added(received, applied);
  }
};

WaitingScenario& waiting_scenario() {
  static WaitingScenario instance;
  return instance;
}

template <class S>
void run_apply_call(benchmark::State& state, S& s, int64_t at_ms) {
  const std::string path = s.dir.file("work.db");
  for (auto _ : state) {
    state.PauseTiming();
    copy_database(s.received, path);
    auto device = std::make_unique<Device>(path);
    require(device->sync->unlock_workspace(s.recovery_code, s.marker).has_value());
    state.ResumeTiming();
    auto report = device->sync->apply_pending_sync_domain_events(16, at_ms);
    state.PauseTiming();
    require(report.has_value() && report->completed_batches == 16);
    device.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}

// The same rows as the call adds, inserted with raw prepared statements in one transaction.
template <class S>
void run_bare_write(benchmark::State& state, S& s) {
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

void ApplyCall(benchmark::State& state) {
  run_apply_call(state, scenario(), kNow + 2 * kWords);
}
BENCHMARK(ApplyCall)->Unit(benchmark::kMillisecond)->Iterations(5);

void BareWrite(benchmark::State& state) {
  run_bare_write(state, scenario());
}
BENCHMARK(BareWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

void WaitingCall(benchmark::State& state) {
  run_apply_call(state, waiting_scenario(), kNow + 4 * kWords);
}
BENCHMARK(WaitingCall)->Unit(benchmark::kMillisecond)->Iterations(5);

void WaitingBareWrite(benchmark::State& state) {
  run_bare_write(state, waiting_scenario());
}
BENCHMARK(WaitingBareWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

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
