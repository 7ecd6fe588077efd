// A device of a sync workspace for tests: a learning database file in a temporary folder, opened
// by the learning store (which writes the outbox) and by the sync store on its own connection.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "database/connection.hpp"
#include "ids/uuid.hpp"
#include "learning/core_database.hpp"
#include "learning/item_commands.hpp"
#include "segment_builder.hpp"
#include "sync/crypto/recovery_code.hpp"
#include "sync/sync_repository.hpp"
#include "sync_test_bytes.hpp"
#include "temp_dir.hpp"

namespace korvale::sync::testing {

inline constexpr int64_t kNow = 1'700'000'000'000;

class Device {
 public:
  explicit Device(std::string path) : path_(std::move(path)) { reopen(); }

  // Closes both connections and opens the file again, as a restarted backend does: the sync
  // store starts Locked.
  void reopen() {
    sync_.reset();
    learning_.reset();
    auto learning_connection = db::Connection::open(path_);
    EXPECT_TRUE(learning_connection);
    auto learning = learning::repository::open_database(std::move(*learning_connection));
    EXPECT_TRUE(learning) << (learning ? "" : learning.error().message);
    learning_.emplace(std::move(*learning));
    auto sync_connection = db::Connection::open(path_);
    EXPECT_TRUE(sync_connection);
    auto sync = SyncRepository::open(std::move(*sync_connection));
    EXPECT_TRUE(sync) << (sync ? "" : sync.error().message);
    sync_.emplace(std::move(*sync));
  }

  SyncRepository& sync() { return *sync_; }
  learning::CoreDatabase& learning() { return *learning_; }
  db::Connection& db() { return learning_->connection; }
  const std::string& path() const { return path_; }

  // Collects a word through the learning store, which queues its outbox events.
  learning::LearningItemView collect(const std::string& word, int64_t at_ms = kNow) {
    learning::repository::CollectLearningItemRequest request;
    request.clientRequestId = ids::new_uuid_v7();
    request.target = {learning::LearningItemKind::Word, word, "en"};
    request.importance = 3;
    request.reviewKinds = {learning::ReviewKind::MeaningRecall};
    request.occurredAtMs = at_ms;
    auto view = learning::repository::collect_learning_item(*learning_, request);
    EXPECT_TRUE(view) << (view ? "" : view.error().message);
    return view ? *view : learning::LearningItemView{};
  }

  // Queues one outbox row directly; returns its id.
  std::string queue(std::string aggregate_type, std::string aggregate_id, std::string event_type,
                    std::string payload, int64_t at_ms = kNow, std::string id = "") {
    if (id.empty()) id = ids::new_uuid_v7_at(at_ms);
    auto insert = db().prepare_uncached(
        "INSERT INTO sync_outbox (id, aggregate_type, aggregate_id, event_type, operation,"
        " client_request_id, payload_json, response_json, state, attempt_count, created_at_ms)"
        " VALUES (?1, ?2, ?3, ?4, 'test', ?5, ?6, '{}', 'PENDING', 0, ?7)");
    insert.bind(1, id)
        .bind(2, aggregate_type)
        .bind(3, aggregate_id)
        .bind(4, event_type)
        .bind(5, ids::new_uuid_v7())
        .bind(6, payload)
        .bind(7, at_ms);
    EXPECT_TRUE(insert.execute());
    return id;
  }

  int64_t count(const std::string& sql) {
    auto statement = db().prepare_uncached(sql);
    auto row = statement.step();
    EXPECT_TRUE(row && *row) << sql;
    return row && *row ? statement.column_int64(0) : -1;
  }
  std::string text(const std::string& sql) {
    auto statement = db().prepare_uncached(sql);
    auto row = statement.step();
    EXPECT_TRUE(row && *row) << sql;
    return row && *row && !statement.is_null(0) ? std::string(statement.column_text(0)) : "";
  }
  void exec(const std::string& sql) {
    auto done = db().exec(sql);
    EXPECT_TRUE(done) << sql << ": " << (done ? "" : done.error().message);
  }

 private:
  std::string path_;
  std::optional<learning::CoreDatabase> learning_;
  std::optional<SyncRepository> sync_;
};

// The keys a created workspace hands out, as another device learns them.
struct WorkspaceKeys {
  std::string recovery_code;
  std::vector<uint8_t> marker;
  crypto::RootKey root_key{};
  ids::UuidBytes workspace_id{};
  ids::UuidBytes epoch_id{};
  ids::UuidBytes device_id{};
};

inline WorkspaceKeys create_workspace(Device& device, int64_t at_ms = kNow) {
  auto created = device.sync().create_workspace(at_ms);
  EXPECT_TRUE(created) << (created ? "" : created.error().message);
  WorkspaceKeys keys;
  keys.recovery_code = created->recovery_code;
  keys.marker = created->marker.envelope;
  auto contents = recovery_code::parse(keys.recovery_code);
  EXPECT_TRUE(contents);
  keys.root_key = contents->root_key;
  keys.workspace_id = contents->workspace_id;
  keys.epoch_id = *ids::parse_uuid(created->epoch_id);
  keys.device_id = *ids::parse_uuid(created->device_id);
  return keys;
}

// A segment of another device of the workspace, sealed with the workspace key.
inline SegmentSpec foreign_segment(const WorkspaceKeys& keys, const ids::UuidBytes& device,
                                   uint64_t sequence,
                                   std::optional<digest::Digest32> previous = std::nullopt) {
  SegmentSpec spec;
  spec.workspace_id = keys.workspace_id;
  spec.epoch_id = keys.epoch_id;
  spec.device_id = device;
  spec.sequence_number = sequence;
  spec.previous_hash = previous;
  spec.events = {sample_event(static_cast<int>(sequence))};
  return spec;
}

inline std::string path_of(const SegmentSpec& spec, const BuiltSegment& built) {
  return repository::segment_remote_path(spec.workspace_id, spec.epoch_id, spec.device_id,
                                         built.hash);
}

}  // namespace korvale::sync::testing
