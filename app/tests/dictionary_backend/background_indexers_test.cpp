// The two background indexers over fake operations and a fake clock: batch sizes that follow
// chunk times, dictionaries built in turn, cancellation, deferral on the steady clock, retries,
// disposal; the video indexer's retry limit and word queue.
#include <gtest/gtest.h>

#include <map>

#include "core/dictionary_background_indexer.hpp"
#include "core/korvale_backend.hpp"
#include "core/video_example_background_indexer.hpp"
#include "coroutine_wait.hpp"
#include "fake_clock.hpp"

namespace korvale::app {
namespace {

using namespace core;
using testing::FakeClock;

KorvaleBackendException busy() {
  return KorvaleBackendException(QStringLiteral("WORKSPACE_BUSY"), QStringLiteral("忙"), true);
}

// A backend of dictionaries, each needing some chunks; every chunk takes the time its
// dictionary's list of durations says (the last one repeats).
class FakeIndexBackend {
 public:
  struct Dictionary {
    bool enabled = true;
    DictionarySearchIndexStatus status = DictionarySearchIndexStatus::pending;
    int chunksLeft = 3;
    std::vector<int> chunkMs = {20};
  };

  explicit FakeIndexBackend(FakeClock& clock) : _clock(clock) {}

  std::shared_ptr<DictionaryBackgroundIndexer> makeIndexer() {
    DictionaryBackgroundIndexer::Operations operations;
    operations.listDictionaries = [this] { return list(); };
    operations.listSearchIndexStates = [this] { return states(); };
    operations.buildChunk = [this](QString id, int batch) { return chunk(std::move(id), batch); };
    operations.canBuild = [this] { return idle; };
    operations.waitForIdle = [this] {
      _idleWaits.emplace_back();
      return _idleWaits.back().future();
    };
    operations.ownerClosed = [this] { return ownerClosed; };
    return std::make_shared<DictionaryBackgroundIndexer>(std::move(operations), _clock);
  }

  void becomeIdle() {
    idle = true;
    for (auto& wait : _idleWaits) wait.complete();
    _idleWaits.clear();
    testing::drainEvents();
  }

  std::map<QString, Dictionary> dictionaries;
  std::vector<std::pair<QString, int>> chunks;  // dictionary id and batch, in call order
  bool idle = true;
  bool ownerClosed = false;
  std::optional<KorvaleBackendException> chunkFailure;
  std::function<void(const QString&)> duringChunk;

 private:
  QCoro::Task<QList<DictionaryInfoDto>> list() {
    QList<DictionaryInfoDto> result;
    for (const auto& [id, d] : dictionaries) result.append({id, id, id, {}, 10, d.enabled});
    co_return result;
  }
  QCoro::Task<QList<DictionarySearchIndexStateDto>> states() {
    QList<DictionarySearchIndexStateDto> result;
    for (const auto& [id, d] : dictionaries) result.append({id, d.status});
    co_return result;
  }
  QCoro::Task<DictionarySearchIndexStateDto> chunk(QString id, int batch) {
    chunks.emplace_back(id, batch);
    Dictionary& d = dictionaries[id];
    const size_t made = size_t(
        std::count_if(chunks.begin(), chunks.end(), [&](const auto& c) { return c.first == id; }));
    const int ms = d.chunkMs[std::min(made, d.chunkMs.size()) - 1];
    if (duringChunk) duringChunk(id);
    co_await sleepFor(_clock, Milliseconds(ms));
    if (chunkFailure) {
      const KorvaleBackendException failure = *chunkFailure;
      chunkFailure.reset();
      throw failure;
    }
    d.status = --d.chunksLeft > 0 ? DictionarySearchIndexStatus::indexing
                                  : DictionarySearchIndexStatus::ready;
    co_return DictionarySearchIndexStateDto{id, d.status};
  }

  FakeClock& _clock;
  std::vector<Completer<>> _idleWaits;
};

class DictionaryIndexerTest : public ::testing::Test {
 protected:
  // Every loop and chunk ends before the test does.
  void TearDown() override {
    indexer->dispose();
    backend.becomeIdle();
    run(Milliseconds(500));
  }
  void discover(std::optional<QSet<QString>> ids = std::nullopt) {
    testing::waitFor(indexer->discoverAndSchedule(std::move(ids)));
  }
  void run(Milliseconds time) {
    for (Milliseconds step{0}; step < time; step += Milliseconds(1)) clock.advance(Milliseconds(1));
  }
  std::vector<int> batches() const {
    std::vector<int> result;
    for (const auto& [id, batch] : backend.chunks) result.push_back(batch);
    return result;
  }

  FakeClock clock;
  FakeIndexBackend backend{clock};
  std::shared_ptr<DictionaryBackgroundIndexer> indexer = backend.makeIndexer();
};

TEST_F(DictionaryIndexerTest, BatchSizeFollowsHowLongEachChunkTook) {
  // 10 ms chunks double the batch up to 128; 16 and 48 ms keep it; 49 ms and more halve it, down
  // to 1 and no further.
  backend.dictionaries["a"] = {true,
                               DictionarySearchIndexStatus::pending,
                               16,
                               {10, 10, 10, 10, 10, 10, 10, 16, 48, 49, 60, 60, 60, 60, 60, 60}};
  discover();
  run(Milliseconds(2000));
  EXPECT_EQ(batches(),
            (std::vector<int>{4, 8, 16, 32, 64, 128, 128, 128, 128, 128, 64, 32, 16, 8, 4, 2}));
  EXPECT_FALSE(indexer->isRunning());
  EXPECT_EQ(backend.dictionaries["a"].status, DictionarySearchIndexStatus::ready);

  // A new worker loop starts again at 4; a batch of 1 that takes 60 ms stays 1.
  backend.dictionaries["b"] = {true, DictionarySearchIndexStatus::pending, 8, {60}};
  backend.chunks.clear();
  discover();
  run(Milliseconds(2000));
  EXPECT_EQ(batches(), (std::vector<int>{4, 2, 1, 1, 1, 1, 1, 1}));
}

TEST_F(DictionaryIndexerTest, BuildsPendingDictionariesInTurnAndSkipsOthers) {
  backend.dictionaries["a"] = {true, DictionarySearchIndexStatus::pending, 3};
  backend.dictionaries["b"] = {true, DictionarySearchIndexStatus::indexing, 2};
  backend.dictionaries["c"] = {true, DictionarySearchIndexStatus::ready, 0};
  backend.dictionaries["d"] = {false, DictionarySearchIndexStatus::pending, 2};
  backend.dictionaries["e"] = {true, DictionarySearchIndexStatus::paused, 2};
  discover();
  run(Milliseconds(1000));
  std::vector<QString> order;
  for (const auto& [id, batch] : backend.chunks) order.push_back(id);
  EXPECT_EQ(order, (std::vector<QString>{"a", "b", "a", "b", "a"}));
}

TEST_F(DictionaryIndexerTest, DiscoveryRestrictedToADisabledDictionaryQueuesNothing) {
  backend.dictionaries["a"] = {true, DictionarySearchIndexStatus::pending, 3};
  backend.dictionaries["d"] = {false, DictionarySearchIndexStatus::pending, 3};
  discover(QSet<QString>{"d"});
  EXPECT_TRUE(indexer->pending().isEmpty());
  EXPECT_FALSE(indexer->isRunning());
  discover(QSet<QString>{"a"});
  ASSERT_EQ(backend.chunks.size(), 1u);
  EXPECT_EQ(backend.chunks.front().first, QStringLiteral("a"));
}

TEST_F(DictionaryIndexerTest, ACancelDuringAChunkDropsTheDictionaryUntilTheNextDiscovery) {
  backend.dictionaries["a"] = {true, DictionarySearchIndexStatus::pending, 5, {30}};
  backend.dictionaries["b"] = {true, DictionarySearchIndexStatus::pending, 2, {30}};
  backend.duringChunk = [this](const QString& id) {
    if (id == "a") indexer->cancel("a");
    backend.duringChunk = nullptr;
  };
  discover();
  run(Milliseconds(1000));
  std::vector<QString> order;
  for (const auto& [id, batch] : backend.chunks) order.push_back(id);
  EXPECT_EQ(order, (std::vector<QString>{"a", "b", "b"}));
  EXPECT_EQ(backend.dictionaries["a"].status, DictionarySearchIndexStatus::indexing);

  discover();  // finds it indexing again: the mark goes
  run(Milliseconds(1000));
  EXPECT_EQ(backend.dictionaries["a"].status, DictionarySearchIndexStatus::ready);
}

TEST_F(DictionaryIndexerTest, DeferralIsOnlyExtendedAndFollowsTheSteadyClock) {
  backend.dictionaries["a"] = {true, DictionarySearchIndexStatus::pending, 1, {5}};
  const SteadyTime start = clock.steadyNow();
  indexer->defer();
  run(Milliseconds(1000));
  indexer->defer();
  EXPECT_EQ(indexer->deferredUntil(), start + Milliseconds(5000));
  // The user sets the wall clock an hour back: the deferral still ends 4 s after the last call.
  clock.setWallClock(clock.utcNowMs() - 3'600'000);
  discover();
  run(Milliseconds(3990));
  EXPECT_TRUE(backend.chunks.empty());
  run(Milliseconds(20));
  EXPECT_EQ(backend.chunks.size(), 1u);
  EXPECT_EQ(indexer->deferredUntil(), std::nullopt);
}

TEST_F(DictionaryIndexerTest, WaitsForTheBudgetBeforeEveryChunk) {
  backend.dictionaries["a"] = {true, DictionarySearchIndexStatus::pending, 3, {5}};
  backend.idle = false;
  Future<> queued = indexer->discoverAndSchedule();  // discovery itself waits
  run(Milliseconds(500));
  EXPECT_FALSE(queued.isCompleted());
  EXPECT_TRUE(backend.chunks.empty());
  backend.becomeIdle();
  testing::waitFor(queued);
  run(Milliseconds(10));
  EXPECT_EQ(backend.chunks.size(), 1u);
  backend.idle =
      false;  // the user is back while the first chunk runs: it finishes, no other starts
  run(Milliseconds(500));
  EXPECT_EQ(backend.chunks.size(), 1u);
  backend.becomeIdle();
  run(Milliseconds(100));
  EXPECT_EQ(backend.dictionaries["a"].status, DictionarySearchIndexStatus::ready);
}

TEST_F(DictionaryIndexerTest, RetriesRetryableErrorsAndDropsADictionaryOnOthers) {
  backend.dictionaries["a"] = {true, DictionarySearchIndexStatus::pending, 2, {5}};
  backend.chunkFailure = busy();
  discover();
  run(Milliseconds(60));
  EXPECT_EQ(backend.chunks.size(), 1u);  // 80 ms before the retry
  run(Milliseconds(200));
  EXPECT_EQ(backend.dictionaries["a"].status, DictionarySearchIndexStatus::ready);
  EXPECT_EQ(backend.chunks.size(), 3u);
  EXPECT_EQ(backend.chunks[1].second, backend.chunks[0].second);  // an error keeps the batch

  backend.dictionaries["b"] = {true, DictionarySearchIndexStatus::pending, 2, {5}};
  backend.chunkFailure =
      KorvaleBackendException(QStringLiteral("INTERNAL"), QStringLiteral("坏了"), false);
  discover();
  run(Milliseconds(500));
  EXPECT_EQ(backend.dictionaries["b"].status, DictionarySearchIndexStatus::pending);
  EXPECT_FALSE(indexer->isRunning());
}

TEST_F(DictionaryIndexerTest, NothingRunsAfterDisposalOrOnceTheOwnerClosed) {
  backend.dictionaries["a"] = {true, DictionarySearchIndexStatus::pending, 10, {30}};
  discover();
  run(Milliseconds(10));
  ASSERT_EQ(backend.chunks.size(), 1u);
  backend.ownerClosed = true;  // the facade closed while a chunk was on its way
  run(Milliseconds(1000));
  EXPECT_EQ(backend.chunks.size(), 1u);
  EXPECT_FALSE(indexer->isRunning());

  backend.ownerClosed = false;
  indexer->dispose();
  discover();
  indexer->defer();
  run(Milliseconds(1000));
  EXPECT_EQ(backend.chunks.size(), 1u);
  EXPECT_EQ(indexer->deferredUntil(), std::nullopt);
}

// --- video examples ----------------------------------------------------------------------------

class VideoIndexerTest : public ::testing::Test {
 protected:
  std::shared_ptr<VideoExampleBackgroundIndexer> makeIndexer() {
    VideoExampleBackgroundIndexer::Operations operations;
    operations.indexChunk = [this](int batch) { return chunk(batch); };
    operations.prepareWord = [this](QString word) { return prepare(std::move(word)); };
    operations.waitForIdle = [] {
      Completer<> now;
      now.complete();
      return now.future();
    };
    operations.canRun = [] { return true; };
    operations.ownerClosed = [] { return false; };
    return std::make_shared<VideoExampleBackgroundIndexer>(std::move(operations), clock);
  }
  void run(Milliseconds time) {
    for (Milliseconds step{0}; step < time; step += Milliseconds(1)) clock.advance(Milliseconds(1));
  }

  QCoro::Task<bool> chunk(int batch) {
    batches.push_back(batch);
    co_await sleepFor(clock, Milliseconds(chunkMs));
    if (failChunks) throw busy();
    co_return --chunksLeft <= 0;
  }
  QCoro::Task<> prepare(QString word) {
    prepared.push_back(word);
    co_return;
  }

  FakeClock clock;
  std::vector<int> batches;
  std::vector<QString> prepared;
  int chunkMs = 2;
  int chunksLeft = 1;
  bool failChunks = false;
};

TEST_F(VideoIndexerTest, TheFifthRetryableFailureInARowEndsTheLoopUntilTheNextSchedule) {
  auto indexer = makeIndexer();
  failChunks = true;
  indexer->schedule();
  run(Milliseconds(1000));
  EXPECT_EQ(batches.size(), 5u);
  EXPECT_FALSE(indexer->isDraining());
  EXPECT_TRUE(indexer->scanRequested());  // the work stays asked for

  indexer->schedule();
  run(Milliseconds(1000));
  EXPECT_EQ(batches.size(), 10u);  // a new loop, with its count at 0 again

  failChunks = false;
  indexer->schedule();
  run(Milliseconds(1000));
  EXPECT_EQ(batches.size(), 11u);
  EXPECT_FALSE(indexer->scanRequested());
}

TEST_F(VideoIndexerTest, ScansBeforeWordsAndQueuesWordsTrimmedInLowerCase) {
  auto indexer = makeIndexer();
  chunksLeft = 2;
  chunkMs = 10;  // slower than 8 ms: halves the batch
  indexer->schedule(QStringLiteral("  Take Off "));
  indexer->schedule(QStringLiteral("   "));
  EXPECT_EQ(indexer->words(), QStringList{"take off"});
  run(Milliseconds(500));
  EXPECT_EQ(batches, (std::vector<int>{4, 2}));
  EXPECT_EQ(prepared, (std::vector<QString>{"take off"}));
  EXPECT_FALSE(indexer->isDraining());

  indexer->dispose();
  indexer->schedule(QStringLiteral("word"));
  run(Milliseconds(500));
  EXPECT_TRUE(prepared.size() == 1u && !indexer->isDraining());
}

}  // namespace
}  // namespace korvale::app
