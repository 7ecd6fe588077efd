// Review scheduling on a large learning database: 100,000 items with 500,000 cards (one per
// creatable kind), most of them studied before with a stored answer each, some never studied.
// About 10,000 cards are due: 5,000 of never-studied items and 5,000 studied ones. The database
// lives in the system temp folder (TMPDIR), with the store's own connection settings.
//
// - StudyQueue: one build of today's queue (page of 100, default limits), against
//   DueSetSelect, a bare indexed SELECT that steps through the same due set.
// - SubmitReview: answers per second through the whole submission (ratings good, good, hard,
//   again, easy in turn), against BareAnswerWrite, one transaction with only the card update and
//   the event insert.
// - PreviewIntervals: the four previews of one card, against ScheduleStepsOnly, the four
//   scheduling steps without any read.
// Each benchmark reports the median of its single calls in "median_us"; the two write benchmarks
// also report "pages_per_answer", the pages each transaction writes to the log. The write
// benchmarks run twice: with synchronous FULL, as the store opens its connections (every commit
// synced), and with NORMAL (synced only at checkpoints), the cost of that durability; the
// submission and its baseline always share the setting.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "call_timing.hpp"
#include "ids/uuid.hpp"
#include "large_learning_database.hpp"
#include "learning/core_database.hpp"
#include "learning/review_submission.hpp"
#include "learning/review_summary.hpp"
#include "learning/study_queue.hpp"
#include "logging/log.hpp"
#include "temp_dir.hpp"

namespace {

using namespace korvale;
using namespace korvale::learning;

using bench::AnswerTarget;
using bench::kDay;
using bench::kNow;
using bench::kTodayStart;

// Built once per process; the submission benchmark runs last because it changes the cards.
class LargeDatabase {
 public:
  static LargeDatabase& get() {
    static LargeDatabase instance;
    return instance;
  }
  CoreDatabase& database() { return *database_; }
  db::Connection& connection() { return database_->connection; }
  std::vector<AnswerTarget>& targets() { return targets_; }
  const std::string& preview_card() const { return preview_card_; }

 private:
  LargeDatabase() {
    auto connection = db::Connection::open(dir_.file("korvale.db"));
    auto opened = repository::open_database(std::move(*connection));
    if (!opened) throw std::runtime_error(opened.error().message);
    database_.emplace(std::move(*opened));
    fill();
  }

  void fill() { bench::fill_large_learning_database(connection(), targets_, preview_card_); }

  korvale::testing::TempDir dir_;
  std::optional<CoreDatabase> database_;
  std::vector<AnswerTarget> targets_;
  std::string preview_card_;
};

// Pages the connection writes to the log from now until `finish`, per transaction.
class LogPagesPerAnswer {
 public:
  explicit LogPagesPerAnswer(db::Connection& connection) : db_(connection.raw()) { read(true); }
  void finish(benchmark::State& state) {
    state.counters["pages_per_answer"] =
        static_cast<double>(read(false)) / static_cast<double>(state.iterations());
  }

 private:
  int read(bool reset) {
    int current = 0;
    int highest = 0;
    sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_WRITE, &current, &highest, reset ? 1 : 0);
    return current;
  }
  sqlite3* db_;
};

void BM_DueSetSelect(benchmark::State& state) {
  auto& c = LargeDatabase::get().connection();
  int64_t rows = 0;
  korvale::bench::time_each_call(state, [&] {
    // The due cards of the active wordbook's items in review: the due index, then each item
    // looked up once by primary key (one probe; the wordbook-and-state index needs one per state
    // and is slower).
    auto select = c.prepared(
        "WITH due AS MATERIALIZED (SELECT id, learning_item_id FROM review_cards "
        "INDEXED BY review_cards_due_item WHERE is_enabled = 1 AND due_at_ms <= ?1), "
        "items AS MATERIALIZED (SELECT i.id FROM learning_items i "
        "WHERE +i.wordbook_id = (SELECT id FROM active_wordbook_scope) "
        "AND +i.state IN ('LEARNING', 'KNOWN') AND i.id IN (SELECT learning_item_id FROM due)) "
        "SELECT due.id, due.learning_item_id FROM due WHERE due.learning_item_id IN items");
    select.bind(1, kNow);
    rows = 0;
    while (*select.step()) ++rows;
  });
  state.counters["due_cards"] = static_cast<double>(rows);
}
BENCHMARK(BM_DueSetSelect)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_StudyQueue(benchmark::State& state) {
  auto& database = LargeDatabase::get().database();
  const auto previous_level = logging::max_level();
  logging::set_max_level(logging::Level::Warn);  // the queue logs every build
  size_t shown = 0;
  korvale::bench::time_each_call(state, [&] {
    auto queue =
        repository::build_study_queue(database.connection, {kNow, kTodayStart, 100}, false);
    if (!queue) state.SkipWithError(queue.error().message.c_str());
    shown = queue ? queue->items.size() : 0;
  });
  logging::set_max_level(previous_level);
  state.counters["cards"] = static_cast<double>(shown);
}
BENCHMARK(BM_StudyQueue)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ScheduleStepsOnly(benchmark::State& state) {
  auto& database = LargeDatabase::get().database();
  const repository::CardMemoryState memory{12.0, 5.5};
  korvale::bench::time_each_call(state, [&] {
    for (auto rating :
         {ReviewRating::Again, ReviewRating::Hard, ReviewRating::Good, ReviewRating::Easy}) {
      benchmark::DoNotOptimize(repository::schedule_review(database.scheduler_model, memory, rating,
                                                           9, kNow, 0.9, 36500));
    }
  });
}
BENCHMARK(BM_ScheduleStepsOnly);

void BM_PreviewIntervals(benchmark::State& state) {
  auto& fixture = LargeDatabase::get();
  korvale::bench::time_each_call(state, [&] {
    auto previews = repository::preview_review_intervals(
        fixture.connection(), fixture.database().scheduler_model, fixture.preview_card(), kNow);
    if (!previews) state.SkipWithError(previews.error().message.c_str());
    benchmark::DoNotOptimize(previews);
  });
}
BENCHMARK(BM_PreviewIntervals);

// The connection's synchronous setting (argument 0: 2 FULL, 1 NORMAL) for one benchmark; FULL,
// the store's own setting, again afterwards.
class SynchronousSetting {
 public:
  SynchronousSetting(db::Connection& connection, benchmark::State& state)
      : connection_(connection) {
    const bool full = state.range(0) == 2;
    state.SetLabel(full ? "synchronous=FULL" : "synchronous=NORMAL");
    set(full ? "FULL" : "NORMAL");
  }
  ~SynchronousSetting() { set("FULL"); }

 private:
  void set(std::string_view value) {
    if (!connection_.exec("PRAGMA synchronous = " + std::string(value))) std::abort();
  }
  db::Connection& connection_;
};

void BM_BareAnswerWrite(benchmark::State& state) {
  auto& fixture = LargeDatabase::get();
  auto& c = fixture.connection();
  const SynchronousSetting synchronous(c, state);
  size_t next = fixture.targets().size() / 2;
  LogPagesPerAnswer pages(c);
  korvale::bench::time_each_call(state, [&] {
    auto& target = fixture.targets()[next++ % fixture.targets().size()];
    (void)c.exec("BEGIN IMMEDIATE");
    auto update = c.prepared(
        "UPDATE review_cards SET due_at_ms = due_at_ms + 1, revision = revision + 1 "
        "WHERE id = ?1 AND revision = ?2");
    update.bind(1, target.card_id).bind(2, target.revision);
    (void)update.execute();
    auto insert = c.prepared(
        "INSERT INTO review_events (id, card_id, rating, reviewed_at_ms, elapsed_ms, "
        "base_card_revision, result_card_revision, previous_due_at_ms, scheduled_due_at_ms, "
        "stability, difficulty, interval_days, algorithm_revision, created_at_ms) "
        "VALUES (?1, ?2, 'GOOD', ?3, 3000, ?4, ?4 + 1, ?3, ?3 + 60000, 3.0, 5.0, 3.0, 'x', ?3)");
    insert.bind(1, ids::new_uuid_v7())
        .bind(2, target.card_id)
        .bind(3, kNow)
        .bind(4, target.revision);
    (void)insert.execute();
    (void)c.exec("COMMIT");
    ++target.revision;
  });
  pages.finish(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareAnswerWrite)->ArgName("synchronous")->Arg(2)->Arg(1)->UseRealTime();

void BM_SubmitReview(benchmark::State& state) {
  auto& fixture = LargeDatabase::get();
  constexpr ReviewRating kRatings[] = {ReviewRating::Good, ReviewRating::Good, ReviewRating::Hard,
                                       ReviewRating::Again, ReviewRating::Easy};
  size_t next = 0;
  static int64_t at = kNow;  // answer times keep rising over both runs
  const SynchronousSetting synchronous(fixture.connection(), state);
  LogPagesPerAnswer pages(fixture.connection());
  korvale::bench::time_each_call(state, [&] {
    auto& target = fixture.targets()[next % fixture.targets().size()];
    const repository::SubmitReviewRequest request{
        ids::new_uuid_v7(), target.card_id, target.revision, ++at, 4000, kRatings[next % 5]};
    ++next;
    auto& database = fixture.database();
    auto outcome = repository::submit_review_impl(database.connection, database.wordbook_scope,
                                                  database.scheduler_model, request, std::nullopt);
    if (!outcome) {
      state.SkipWithError(outcome.error().message.c_str());
      return;
    }
    target.revision = outcome->card.revision;
  });
  pages.finish(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SubmitReview)->ArgName("synchronous")->Arg(2)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
