// The request path's overhead: offering a command to a lane, running it on the lane's thread and
// answering on its reply channel, against calling the same command's arm directly.
//
// Each benchmark times every call on its own and reports the median in microseconds as the counter
// "median_us"; the overhead of the request path is the difference of the two medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "call_timing.hpp"
#include "database/connection.hpp"
#include "functions/preferences.hpp"
#include "learning/core_database.hpp"
#include "learning/review_preferences.hpp"
#include "temp_dir.hpp"
#include "workspace/workspace_handle.hpp"

namespace {

using namespace korvale;
using bridge::functions::call;
namespace calls = bridge::calls;
using namespace korvale::workspace;

// A trivial command: the arm does no work beyond answering.
struct Echo {
  static constexpr CommandKind kind{"Echo", LaneId::Foreground};
  using Request = int;
  using Response = int;
  static Result<int> run(WorkerStores&, int& value) { return value; }
};

// `before` runs outside the timed span of each call.
void BM_DirectCall(benchmark::State& state) {
  WorkerStores stores;
  int value = 1;
  korvale::bench::time_each_call(state, [&] {
    auto result = Echo::run(stores, value);
    return Reply<int>(*result);
  });
}
BENCHMARK(BM_DirectCall);

void BM_RequestPath(benchmark::State& state) {
  auto handle = start_workspace({":memory:"});
  if (!handle) {
    state.SkipWithError("workspace did not start");
    return;
  }
  korvale::bench::time_each_call(state, [&] { return handle->request<Echo>(1); });
  (void)handle->close();
}
BENCHMARK(BM_RequestPath)->UseRealTime();

// The same request when the lane's thread has gone idle and parked: one thread wake-up each way.
void BM_RequestPathAfterIdle(benchmark::State& state) {
  auto handle = start_workspace({":memory:"});
  if (!handle) {
    state.SkipWithError("workspace did not start");
    return;
  }
  korvale::bench::time_each_call(
      state, [&] { return handle->request<Echo>(1); },
      [&] {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.ResumeTiming();
      });
  (void)handle->close();
}
BENCHMARK(BM_RequestPathAfterIdle)->UseRealTime()->Iterations(2000);

// A real light command, the review preferences read, through the request path against the same
// read called directly on a learning store of its own.
void BM_DirectGetReviewPreferences(benchmark::State& state) {
  korvale::testing::TempDir dir;
  auto connection = db::Connection::open(dir.file("korvale.db"));
  auto database = connection ? learning::repository::open_database(std::move(*connection))
                             : Result<learning::CoreDatabase>(fail(CoreError::internal("open")));
  if (!database) {
    state.SkipWithError("database did not open");
    return;
  }
  korvale::bench::time_each_call(
      state, [&] { return learning::repository::get_review_preferences(database->connection); });
}
BENCHMARK(BM_DirectGetReviewPreferences);

void BM_RequestGetReviewPreferences(benchmark::State& state) {
  korvale::testing::TempDir dir;
  auto handle = start_workspace({dir.file("korvale.db")});
  if (!handle) {
    state.SkipWithError("workspace did not start");
    return;
  }
  korvale::bench::time_each_call(state, [&] { return call<calls::GetReviewPreferences>(*handle); });
  (void)handle->close();
}
BENCHMARK(BM_RequestGetReviewPreferences)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
