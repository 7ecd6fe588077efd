// The sync store's segment work against the same work done with bare calls, in one run:
//
// - PrepareAndConfirm: freezing 128 pending outbox events (about 512 KiB of batch) into a sealed
//   segment and confirming its upload, against BarePrepareAndConfirm: parsing and writing the 128
//   payloads, sealing and opening the batch with XChaCha20-Poly1305, hashing the envelope with
//   BLAKE3 and writing the same rows with raw SQLite (the segment, its 128 membership rows, the
//   128 outbox rows delivered) in one transaction.
// - Ingest: one such segment received on another device, against BareIngest: opening it,
//   hashing it, parsing every payload and inserting the received row with raw SQLite.
// The outbox rows are written, and the received rows cleared, outside the timed region.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "codec/json_reader.hpp"
#include "codec/json_text.hpp"
#include "digest/digest.hpp"
#include "ids/uuid.hpp"
#include "learning/core_database.hpp"
#include "sync/codec/sync_objects.hpp"
#include "sync/crypto/sealed_box.hpp"
#include "sync/sync_repository.hpp"
#include "temp_dir.hpp"

namespace {

using namespace korvale;

constexpr int64_t kNow = 1'700'000'000'000;
constexpr int kEvents = 128;

// A canonical payload of about 3.9 KiB: 128 of them make a batch just under 512 KiB.
std::string payload(int index) {
  std::string text;
  for (int i = 0; text.size() < 3'700; ++i) {
    text += "meaning " + std::to_string(index * 1000 + i) + " 释义，";
  }
  return R"({"darurid":"word)" + std::to_string(index) + R"(","importance":3,"meaning":")" + text +
         R"(","revision":)" + std::to_string(index + 1) +
         R"(,"stability":2.5,"tags":["bench","sync"]})";
}

sync::SyncRepository open_store(const std::string& path) {
  auto connection = db::Connection::open(path);
  auto store = sync::SyncRepository::open(std::move(*connection));
  if (!store) std::abort();
  return std::move(*store);
}

void queue_events(db::Connection& db, int64_t at) {
  auto insert = db.prepare_uncached(
      "INSERT INTO sync_outbox (id, aggregate_type, aggregate_id, event_type, operation,"
      " client_request_id, payload_json, response_json, state, attempt_count, created_at_ms)"
      " VALUES (?1, 'LEARNING_ITEM', ?2, 'LEARNING_ITEM_UPDATED', 'bench', ?3, ?4, '{}',"
      " 'PENDING', 0, ?5)");
  if (!db.exec("BEGIN")) std::abort();
  for (int i = 0; i < kEvents; ++i) {
    insert.bind(1, ids::new_uuid_v7_at(at))
        .bind(2, "item-" + std::to_string(i))
        .bind(3, ids::new_uuid_v7())
        .bind(4, payload(i))
        .bind(5, at);
    if (!insert.execute()) std::abort();
    sqlite3_reset(insert.raw());
  }
  if (!db.exec("COMMIT")) std::abort();
}

// Device A with its workspace, and device B restored into it.
struct Devices {
  korvale::testing::TempDir dir;
  std::optional<sync::SyncRepository> a;
  std::optional<sync::SyncRepository> b;
  std::string code;
  std::vector<uint8_t> marker;

  Devices() {
    a.emplace(open_store(dir.file("a.db")));
    b.emplace(open_store(dir.file("b.db")));
    auto created = a->create_workspace(kNow);
    if (!created) std::abort();
    code = created->recovery_code;
    marker = created->marker.envelope;
    if (!b->restore_workspace(code, marker, kNow)) std::abort();
  }
};

void PrepareAndConfirm(benchmark::State& state) {
  Devices devices;
  auto& a = *devices.a;
  int64_t at = kNow;
  size_t batch_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    queue_events(a.connection(), ++at);
    state.ResumeTiming();
    auto prepared = a.prepare_sync_segment(at);
    if (!prepared || !*prepared || (*prepared)->event_count != kEvents) std::abort();
    const auto& object = (*prepared)->object;
    if (!a.confirm_sync_upload(object.remote_path, object.envelope, at)) std::abort();
    batch_bytes = (*prepared)->plaintext_size;
  }
  state.counters["batch_kib"] = static_cast<double>(batch_bytes) / 1024.0;
}

void Ingest(benchmark::State& state) {
  Devices devices;
  auto& a = *devices.a;
  auto& b = *devices.b;
  queue_events(a.connection(), kNow + 1);
  auto prepared = a.prepare_sync_segment(kNow + 1);
  if (!prepared || !*prepared) std::abort();
  const auto object = (*prepared)->object;
  for (auto _ : state) {
    state.PauseTiming();
    if (!b.connection().exec("DELETE FROM sync_received_segments;"
                             "DELETE FROM sync_domain_batch_priorities;"
                             "UPDATE sync_known_device_heads SET contiguous_sequence = 0,"
                             " contiguous_hash = NULL, high_water_sequence = 0,"
                             " high_water_hash = NULL")) {
      std::abort();
    }
    state.ResumeTiming();
    auto result = b.ingest_sync_envelope(object.remote_path, object.envelope, kNow + 2);
    if (!result || result->disposition.index() != 0) std::abort();
  }
  state.counters["envelope_kib"] = static_cast<double>(object.envelope.size()) / 1024.0;
}

// --- the same work with bare calls ------------------------------------------------------------

// Tables shaped like the rows the store writes, with the store's durability settings.
struct BareDatabase {
  korvale::testing::TempDir dir;
  sqlite3* db = nullptr;

  BareDatabase() {
    sqlite3_open(dir.file("bare.db").c_str(), &db);
    run("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
        "CREATE TABLE outbox (id TEXT PRIMARY KEY, payload TEXT, state TEXT, delivered INTEGER);"
        "CREATE TABLE segments (hash BLOB PRIMARY KEY, path TEXT, envelope BLOB, batch BLOB,"
        " state TEXT);"
        "CREATE TABLE members (hash BLOB, event_id TEXT UNIQUE, ordinal INTEGER,"
        " PRIMARY KEY (hash, ordinal));"
        "CREATE TABLE received (hash BLOB PRIMARY KEY, path TEXT, envelope BLOB, batch BLOB,"
        " state TEXT)");
  }
  ~BareDatabase() { sqlite3_close(db); }
  void run(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) std::abort();
    return statement;
  }
};

void step_and_reset(sqlite3_stmt* statement) {
  if (sqlite3_step(statement) != SQLITE_DONE) std::abort();
  sqlite3_reset(statement);
}

struct BareSegment {
  sync::crypto::Nonce nonce{};
  std::vector<uint8_t> batch;
  std::vector<uint8_t> ciphertext;
  digest::Digest32 hash{};
};

sync::crypto::SecretKey bare_key() {
  sync::crypto::SecretKey key;
  for (size_t i = 0; i < key.size(); ++i) key.bytes[i] = static_cast<uint8_t>(i);
  return key;
}

// Parse and write each payload, seal the concatenation, hash it.
BareSegment seal_payloads(const std::vector<std::string>& payloads, uint64_t counter) {
  BareSegment segment;
  for (int i = 0; i < 8; ++i) segment.nonce[i] = static_cast<uint8_t>(counter >> (8 * i));
  for (const auto& text : payloads) {
    auto value = codec::parse_json(text);
    if (!value) std::abort();
    const auto written = codec::write_json(*value);
    segment.batch.insert(segment.batch.end(), written.begin(), written.end());
  }
  segment.ciphertext.resize(segment.batch.size() + sync::crypto::kTagSize);
  if (!sync::crypto::aead_encrypt(bare_key(), segment.nonce, {}, segment.batch,
                                  segment.ciphertext.data())) {
    std::abort();
  }
  segment.hash = digest::blake3(segment.ciphertext);
  return segment;
}

void BarePrepareAndConfirm(benchmark::State& state) {
  BareDatabase bare;
  auto* outbox = bare.prepare("INSERT INTO outbox VALUES (?1, ?2, 'PENDING', NULL)");
  auto* segment_row = bare.prepare("INSERT INTO segments VALUES (?1, ?2, ?3, ?4, 'PREPARED')");
  auto* member = bare.prepare("INSERT INTO members VALUES (?1, ?2, ?3)");
  auto* confirm = bare.prepare("UPDATE segments SET state = 'CONFIRMED' WHERE hash = ?1");
  auto* deliver =
      bare.prepare("UPDATE outbox SET state = 'DELIVERED', delivered = ?2 WHERE id = ?1");
  std::vector<std::string> payloads;
  for (int i = 0; i < kEvents; ++i) payloads.push_back(payload(i));
  std::vector<std::string> ids(kEvents);
  int64_t at = kNow;
  for (auto _ : state) {
    state.PauseTiming();
    bare.run("BEGIN");
    for (int i = 0; i < kEvents; ++i) {
      ids[i] = ids::new_uuid_v7_at(++at);
      sqlite3_bind_text(outbox, 1, ids[i].data(), static_cast<int>(ids[i].size()), SQLITE_STATIC);
      sqlite3_bind_text(outbox, 2, payloads[i].data(), static_cast<int>(payloads[i].size()),
                        SQLITE_STATIC);
      step_and_reset(outbox);
    }
    bare.run("COMMIT");
    state.ResumeTiming();

    // Prepare: the sealed segment and its membership rows in one transaction.
    const auto segment = seal_payloads(payloads, static_cast<uint64_t>(at));
    const std::string path = "/segments/" + digest::to_hex(segment.hash) + ".kvseg";
    bare.run("BEGIN IMMEDIATE");
    sqlite3_bind_blob(segment_row, 1, segment.hash.data(), 32, SQLITE_STATIC);
    sqlite3_bind_text(segment_row, 2, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
    sqlite3_bind_blob(segment_row, 3, segment.ciphertext.data(),
                      static_cast<int>(segment.ciphertext.size()), SQLITE_STATIC);
    sqlite3_bind_blob(segment_row, 4, segment.batch.data(), static_cast<int>(segment.batch.size()),
                      SQLITE_STATIC);
    step_and_reset(segment_row);
    for (int i = 0; i < kEvents; ++i) {
      sqlite3_bind_blob(member, 1, segment.hash.data(), 32, SQLITE_STATIC);
      sqlite3_bind_text(member, 2, ids[i].data(), static_cast<int>(ids[i].size()), SQLITE_STATIC);
      sqlite3_bind_int(member, 3, i);
      step_and_reset(member);
    }
    bare.run("COMMIT");

    // Confirm: open what came back, then mark the segment and its events.
    std::vector<uint8_t> opened(segment.batch.size());
    if (!sync::crypto::aead_decrypt(bare_key(), segment.nonce, {}, segment.ciphertext,
                                    opened.data())) {
      std::abort();
    }
    bare.run("BEGIN IMMEDIATE");
    sqlite3_bind_blob(confirm, 1, segment.hash.data(), 32, SQLITE_STATIC);
    step_and_reset(confirm);
    for (int i = 0; i < kEvents; ++i) {
      sqlite3_bind_text(deliver, 1, ids[i].data(), static_cast<int>(ids[i].size()), SQLITE_STATIC);
      sqlite3_bind_int64(deliver, 2, at);
      step_and_reset(deliver);
    }
    bare.run("COMMIT");
  }
  for (auto* statement : {outbox, segment_row, member, confirm, deliver}) {
    sqlite3_finalize(statement);
  }
}

void BareIngest(benchmark::State& state) {
  BareDatabase bare;
  auto* insert = bare.prepare("INSERT INTO received VALUES (?1, ?2, ?3, ?4, 'READY')");
  std::vector<std::string> payloads;
  for (int i = 0; i < kEvents; ++i) payloads.push_back(payload(i));
  const auto segment = seal_payloads(payloads, 1);
  const std::string path = "/segments/" + digest::to_hex(segment.hash) + ".kvseg";
  for (auto _ : state) {
    state.PauseTiming();
    bare.run("DELETE FROM received");
    state.ResumeTiming();
    const auto hash = digest::blake3(segment.ciphertext);
    std::vector<uint8_t> batch(segment.batch.size());
    if (!sync::crypto::aead_decrypt(bare_key(), segment.nonce, {}, segment.ciphertext,
                                    batch.data())) {
      std::abort();
    }
    for (const auto& text : payloads) {
      if (!codec::parse_json(text)) std::abort();
    }
    bare.run("BEGIN IMMEDIATE");
    sqlite3_bind_blob(insert, 1, hash.data(), 32, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 3, segment.ciphertext.data(),
                      static_cast<int>(segment.ciphertext.size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 4, batch.data(), static_cast<int>(batch.size()), SQLITE_STATIC);
    step_and_reset(insert);
    bare.run("COMMIT");
  }
  sqlite3_finalize(insert);
}

}  // namespace

BENCHMARK(PrepareAndConfirm)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BarePrepareAndConfirm)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Ingest)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BareIngest)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
