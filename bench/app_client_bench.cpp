// A trivial workspace call (get_review_preferences, a one-row read) made by the application's
// client and completed through the UI event loop, against the same call from a bare client in the
// same run: the same encoding into a library buffer and the same dispatch, with the reply taken on
// the posting thread and handed over through a condition variable.
//
// Each benchmark times every call on its own and reports the median in microseconds as the counter
// "median_us"; the client's call also reports its median as a multiple of the bare one's
// ("x_bare").
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "bridge/backend_library.hpp"
#include "call_timing.hpp"
#include "core/native_korvale_backend.hpp"

namespace {

using namespace korvale::app;
using korvale::bridge::calls::GetReviewPreferences;

// One application object, one initialised library and one open workspace for the whole run.
struct Workspace {
  Workspace() {
    static int argc = 1;
    static char name[] = "app_client_bench";
    static char* argv[] = {name, nullptr};
    application = new QCoreApplication(argc, argv);
    BackendLibrary& library = BackendLibrary::instance();
    QCoro::waitFor(library.init());
    backend = QCoro::waitFor(NativeKorvaleBackend::open(library.api(), folder.path()));
  }
  QCoreApplication* application;
  QTemporaryDir folder;
  std::shared_ptr<NativeKorvaleBackend> backend;
};

Workspace& workspace() {
  static Workspace* instance = new Workspace;  // kept: the library's threads outlive the run
  return *instance;
}

double bareMedianUs = 0;

void BM_BareClientCall(benchmark::State& state) {
  Workspace& w = workspace();
  BridgeApiImpl& api = BackendLibrary::instance().api();
  const BridgeExports& exports = api.exports();
  const WorkspaceHandle& handle = w.backend->workspace();
  std::mutex mutex;
  std::condition_variable arrived;
  ReplyBytes reply;
  bool ready = false;
  bareMedianUs = korvale::bench::time_each_call(state, [&] {
    const ArgumentBuffer buffer = api.encodeArguments<GetReviewPreferences>(&handle, {});
    ready = false;
    const int64_t port = ReplyPorts::openDirect(
        [&](ReplyBytes bytes) {
          std::lock_guard lock(mutex);
          reply = std::move(bytes);
          ready = true;
          arrived.notify_one();
        },
        exports.freeReply);
    exports.dispatchPrimary(22, port, buffer.data, buffer.capacity, buffer.size);
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return ready; });
    benchmark::DoNotOptimize(
        decodeReply<korvale::bridge::ReviewPreferencesDto>(reply.bytes(), true));
  });
}

void BM_ClientCallThroughTheEventLoop(benchmark::State& state) {
  Workspace& w = workspace();
  const double median = korvale::bench::time_each_call(state, [&] {
    benchmark::DoNotOptimize(QCoro::waitFor(w.backend->_callWithWorkspace<GetReviewPreferences>()));
  });
  if (bareMedianUs > 0) state.counters["x_bare"] = median / bareMedianUs;
}

BENCHMARK(BM_BareClientCall)->MinTime(1.0);
BENCHMARK(BM_ClientCallThroughTheEventLoop)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
