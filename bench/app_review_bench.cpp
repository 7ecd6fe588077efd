// The facade's study queue on the large learning database (100,000 items, 500,000 cards): one
// loadStudyQueue of up to 100 cards, mapped into the review screens' cards, against the raw
// client call of get_study_queue on the same database in the same run (the same encoding,
// dispatch and reply through the UI event loop, without the mapping).
//
// Each benchmark reports the median of its single calls in "median_us"; the facade's also
// reports its median as a multiple of the raw call's ("x_raw"), which must stay at most 1.25.
// The calls wait on the backend's threads, so the runs are timed in real time.
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "bridge/backend_library.hpp"
#include "call_timing.hpp"
#include "core/native_korvale_backend.hpp"
#include "large_learning_database.hpp"
#include "learning/core_database.hpp"
#include "temp_dir.hpp"

namespace {

using namespace korvale::app;
using korvale::bench::kNow;
using korvale::bench::kTodayStart;
using korvale::bridge::calls::GetStudyQueue;

// The database written by the store's own connection, closed again, then opened by the
// application's facade through the backend library.
struct Workspace {
  Workspace() {
    static int argc = 1;
    static char name[] = "app_review_bench";
    static char* argv[] = {name, nullptr};
    application = new QCoreApplication(argc, argv);
    {
      auto connection = korvale::db::Connection::open(folder.file("korvale.db"));
      auto opened = korvale::learning::repository::open_database(std::move(*connection));
      if (!opened) throw std::runtime_error(opened.error().message);
      std::vector<korvale::bench::AnswerTarget> targets;
      std::string previewCard;
      korvale::bench::fill_large_learning_database(opened->connection, targets, previewCard);
    }
    BackendLibrary& library = BackendLibrary::instance();
    QCoro::waitFor(library.init());
    backend = QCoro::waitFor(
        NativeKorvaleBackend::open(library.api(), QString::fromStdString(folder.path().string())));
  }
  QCoreApplication* application;
  korvale::testing::TempDir folder;
  std::shared_ptr<NativeKorvaleBackend> backend;
};

Workspace& workspace() {
  static Workspace* instance = new Workspace;  // kept: the library's threads outlive the run
  return *instance;
}

double rawMedianUs = 0;

void BM_RawStudyQueueCall(benchmark::State& state) {
  Workspace& w = workspace();
  BridgeApiImpl& api = BackendLibrary::instance().api();
  size_t cards = 0;
  rawMedianUs = korvale::bench::time_each_call(state, [&] {
    const korvale::bridge::StudyQueueDto queue = QCoro::waitFor(api.call<GetStudyQueue>(
        w.backend->workspace(), korvale::bridge::StudyQueueRequestDto{kNow, kTodayStart, 100}));
    cards = queue.items.size();
  });
  state.counters["cards"] = static_cast<double>(cards);
}

void BM_FacadeLoadStudyQueue(benchmark::State& state) {
  Workspace& w = workspace();
  size_t cards = 0;
  const double median = korvale::bench::time_each_call(state, [&] {
    const core::DueReviewPageDto page =
        QCoro::waitFor(w.backend->loadStudyQueue({kNow, kTodayStart, 100}));
    cards = page.cards.size();
  });
  state.counters["cards"] = static_cast<double>(cards);
  if (rawMedianUs > 0) state.counters["x_raw"] = median / rawMedianUs;
}

BENCHMARK(BM_RawStudyQueueCall)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_FacadeLoadStudyQueue)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
