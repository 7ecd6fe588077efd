// Writers on connections of their own collect words while one thread runs the sync cycle of the
// same database (prepare, confirm, hand the segment to another device): every outbox row is
// frozen once and delivered once, and no busy error reaches anyone.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "sync/codec/sync_objects.hpp"
#include "sync_store_fixture.hpp"

namespace korvale::sync {
namespace {

using testing::create_workspace;
using testing::Device;
using testing::kNow;

constexpr int kWriters = 4;
constexpr int kWordsPerWriter = 40;
// Every connection waits this long for the write lock. The stores' own five seconds suit one user;
// five writers each syncing every commit on a loaded two-core machine can queue longer. A busy
// error of a wrong lock order (a deferred read upgraded to a write) is immediate whatever the
// timeout, so the test still catches it.
constexpr int kLoadedMachineBusyMs = 120'000;

TEST(ConcurrentSync, CollectorsAndSyncCyclesNeverLoseOrRepeatAnEvent) {
  korvale::testing::TempDir dir;
  Device a(dir.file("a.db"));
  Device b(dir.file("b.db"));
  const auto keys = create_workspace(a);
  ASSERT_TRUE(b.sync().restore_workspace(keys.recovery_code, keys.marker, kNow));
  ASSERT_TRUE(a.sync().connection().set_busy_timeout(kLoadedMachineBusyMs));

  std::atomic<int> writers_left = kWriters;
  std::atomic<int> failures = 0;
  std::mutex first_failure_mutex;
  std::string first_failure;
  const auto record_failure = [&](const std::string& message) {
    ++failures;
    std::lock_guard lock(first_failure_mutex);
    if (first_failure.empty()) first_failure = message;
  };
  // Bumped after each collected word and when a writer ends: the sync loop waits on it instead of
  // spinning on the write lock when there is nothing to send.
  std::atomic<int> progress = 0;
  const auto advance = [&] {
    ++progress;
    progress.notify_all();
  };
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      auto connection = db::Connection::open(a.path());
      auto learning = learning::repository::open_database(std::move(*connection));
      if (!learning || !learning->connection.set_busy_timeout(kLoadedMachineBusyMs)) {
        record_failure(learning ? "busy timeout" : "open: " + learning.error().message);
        --writers_left;
        advance();
        return;
      }
      for (int i = 0; i < kWordsPerWriter; ++i) {
        learning::repository::CollectLearningItemRequest request;
        request.clientRequestId = ids::new_uuid_v7();
        request.target = {learning::LearningItemKind::Word,
                          "w" + std::to_string(w) + "x" + std::to_string(i), "en"};
        request.importance = 3;
        request.reviewKinds = {learning::ReviewKind::MeaningRecall};
        request.occurredAtMs = kNow;
        if (auto collected = learning::repository::collect_learning_item(*learning, request);
            !collected) {
          record_failure("collect: " + collected.error().message);
        }
        advance();
      }
      --writers_left;
      advance();
    });
  }

  int segments = 0;
  int64_t at = kNow;
  std::string error;
  while (error.empty()) {
    const bool writers_done = writers_left.load() == 0;
    const int seen = progress.load();
    auto prepared = a.sync().prepare_sync_segment(++at);
    if (!prepared) {
      error = "prepare: " + prepared.error().message;
      break;
    }
    if (!*prepared) {
      if (writers_done) break;
      progress.wait(seen);
      continue;
    }
    const auto& object = (*prepared)->object;
    auto confirmed = a.sync().confirm_sync_upload(object.remote_path, object.envelope, at);
    if (!confirmed) error = "confirm: " + confirmed.error().message;
    auto ingested = b.sync().ingest_sync_envelope(object.remote_path, object.envelope, at);
    if (!ingested) {
      error = "ingest: " + ingested.error().message;
    } else if (ingested->disposition != SyncIngestDisposition(ingest::Ready{})) {
      error = "ingest: not ready";
    }
    ++segments;
  }
  for (auto& writer : writers) writer.join();
  ASSERT_EQ(error, "");
  ASSERT_EQ(failures.load(), 0) << first_failure;
  ASSERT_GT(segments, 1);

  // Every row of A's outbox went out exactly once and arrived exactly once.
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM sync_outbox WHERE state <> 'DELIVERED'"), 0);
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM sync_outbox AS o WHERE (SELECT COUNT(*) FROM"
                    " sync_segment_events AS m WHERE m.outbox_event_id = o.id) <> 1"),
            0);
  std::map<ids::UuidBytes, int> arrived;
  auto batches = b.db().prepare_uncached("SELECT event_batch FROM sync_received_segments");
  while (*batches.step()) {
    const auto blob = batches.column_blob(0);
    auto events = codec::decode_event_batch(std::vector<uint8_t>(blob.begin(), blob.end()));
    ASSERT_TRUE(events);
    for (const auto& event : *events) ++arrived[event.event_id];
  }
  EXPECT_EQ(static_cast<int64_t>(arrived.size()), a.count("SELECT COUNT(*) FROM sync_outbox"));
  for (const auto& [id, times] : arrived) EXPECT_EQ(times, 1) << ids::format_uuid(id);
  EXPECT_GE(a.count("SELECT COUNT(*) FROM learning_items"), kWriters * kWordsPerWriter);
}

}  // namespace
}  // namespace korvale::sync
