// The facade's dictionary work against the raw calls underneath it, in one run on one workspace:
//
// - searchDictionary over ten imported dictionaries (each holds the looked-up headword), with the
//   entries' plain-text previews and collection state, against the calls it makes (the look-up
//   and one learning-item find) sent bare through the same client. Counters: "median_us", the
//   facade's "x_raw", and "longest_ui_slice_ms", the most processor time the UI thread spent
//   between two turns of its event loop while the look-ups ran ("longest_ui_gap_ms": the same
//   in wall time, waits for a processor included). Argument 0: entries of about
//   300 bytes (previews made on the event loop); 1: entries of 6,000 characters (previews made on
//   a worker).
// - Background indexing of a 200,000-entry dictionary while idle, by the facade's indexer, against
//   back-to-back raw chunk calls of batch 128. Counters: "entries_per_s" and the indexer's "x_raw".
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "bridge/backend_library.hpp"
#include "core/native_korvale_backend.hpp"
#include "dictionary_entries.hpp"
#include "mdict_writer.hpp"

namespace {

using namespace korvale::app;
namespace calls = korvale::bridge::calls;
namespace mdict = korvale::mdict::testing;

constexpr int kLookupDictionaries = 10;
constexpr size_t kEntriesPerLookupDictionary = 2000;
constexpr size_t kIndexedEntries = 200000;
const std::string kLargeHeadword = "zzlarge";

template <class T>
T wait(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

void writeMdx(const QString& path, const std::vector<mdict::MdictEntry>& entries,
              const std::string& title) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  mdict::WriterOptions options;
  options.title = title;
  options.record_block_bytes = 64 * 1024;
  mdict::write_file(path.toStdString(), mdict::build_mdict(entries, options).bytes);
}

// One application object, library and workspace for the whole run: ten look-up dictionaries and
// one of 200,000 entries, imported through the facade.
struct Workspace {
  Workspace() {
    static int argc = 1;
    static char name[] = "app_dictionary_bench";
    static char* argv[] = {name, nullptr};
    application = new QCoreApplication(argc, argv);
    BackendLibrary& library = BackendLibrary::instance();
    QCoro::waitFor(library.init());
    backend = wait(NativeKorvaleBackend::open(library.api(), folder.path()));
    backend->useBackgroundWork(systemClock(), *budget);

    auto entries = korvale::bench::generate_entries(kEntriesPerLookupDictionary, 1);
    std::string large = "<div class=\"entry\">";
    while (large.size() < 6000) large += "<span class=\"def\">a long definition text</span> ";
    entries.push_back({kLargeHeadword, large + "</div>"});
    for (int i = 0; i < kLookupDictionaries; ++i) {
      writeMdx(lookups.filePath(QStringLiteral("d%1/d%1.mdx").arg(i)), entries,
               "Dictionary " + std::to_string(i));
    }
    wait(backend->importDictionaryPackage(lookups.path(), false, {}));

    writeMdx(big.filePath(QStringLiteral("big/big.mdx")),
             korvale::bench::generate_entries(kIndexedEntries, 2), "Big");
    const auto before = wait(backend->listDictionaries());
    wait(backend->importDictionaryPackage(big.path(), false, {}));
    for (const auto& dictionary : wait(backend->listDictionaries())) {
      if (dictionary.title == QStringLiteral("Big")) bigId = dictionary.id;
    }
  }
  QCoreApplication* application;
  QTemporaryDir folder;
  QTemporaryDir lookups;
  QTemporaryDir big;
  // Nobody touches anything here: the budget is idle from the start.
  BackgroundWorkBudget* budget = new BackgroundWorkBudget(systemClock(), [] { return false; });
  std::shared_ptr<NativeKorvaleBackend> backend;
  QString bigId;
};

Workspace& workspace() {
  static Workspace* instance = new Workspace;  // kept: the library's threads outlive the run
  return *instance;
}

std::string headwordFor(const benchmark::State& state) {
  return state.range(0) == 0 ? korvale::bench::generated_headword(1) : kLargeHeadword;
}

// The longest slice of the UI event loop while it is watched, between two turns of a heartbeat
// timer: as the UI thread's own processor time (the work that blocked the loop) and as wall time
// (which also counts the thread waiting for a processor on a busy machine).
class EventLoopWatch {
 public:
  EventLoopWatch() {
    _timer.setInterval(0);
    QObject::connect(&_timer, &QTimer::timeout, [this] {
      const int64_t wall = _clock.nsecsElapsed();
      const int64_t cpu = threadCpuNs();
      _longestWallNs = std::max(_longestWallNs, wall - _lastWallNs);
      _longestCpuNs = std::max(_longestCpuNs, cpu - _lastCpuNs);
      _lastWallNs = wall;
      _lastCpuNs = cpu;
    });
    _clock.start();
    _lastCpuNs = threadCpuNs();
    _timer.start();
  }
  double longestCpuMs() const { return double(_longestCpuNs) / 1e6; }
  double longestWallMs() const { return double(_longestWallNs) / 1e6; }

 private:
  static int64_t threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  }

  QTimer _timer;
  QElapsedTimer _clock;
  int64_t _lastWallNs = 0;
  int64_t _lastCpuNs = 0;
  int64_t _longestWallNs = 0;
  int64_t _longestCpuNs = 0;
};

double medianOf(std::vector<double>& samples) {
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

double rawMedianUs[2] = {0, 0};

QCoro::Task<> rawLookup(NativeKorvaleBackend& backend, std::string headword) {
  auto lookup = backend._callWithWorkspace<calls::LookupDictionary>(
      korvale::bridge::DictionaryLookupRequestDto{headword, 10, std::nullopt});
  const korvale::bridge::DictionaryLookupResultDto result = co_await std::move(lookup);
  benchmark::DoNotOptimize(result.entries.size());
  auto find = backend._callWithWorkspace<calls::FindWordbookItem>(headword);
  benchmark::DoNotOptimize(co_await std::move(find));
}

void BM_RawLookupCalls(benchmark::State& state) {
  Workspace& w = workspace();
  const std::string headword = headwordFor(state);
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    QCoro::waitFor(rawLookup(*w.backend, headword));
    samples.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  rawMedianUs[state.range(0)] = medianOf(samples);
  state.counters["median_us"] = rawMedianUs[state.range(0)];
}

void BM_SearchDictionaryWithPreviews(benchmark::State& state) {
  Workspace& w = workspace();
  const QString headword = QString::fromStdString(headwordFor(state));
  std::vector<double> samples;
  EventLoopWatch watch;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto page = wait(w.backend->searchDictionary({headword, 10, std::nullopt}));
    samples.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    if (page.entries.size() != kLookupDictionaries) state.SkipWithError("not every dictionary");
  }
  const double median = medianOf(samples);
  state.counters["median_us"] = median;
  state.counters["longest_ui_slice_ms"] = watch.longestCpuMs();
  state.counters["longest_ui_gap_ms"] = watch.longestWallMs();
  if (rawMedianUs[state.range(0)] > 0)
    state.counters["x_raw"] = median / rawMedianUs[state.range(0)];
}

BENCHMARK(BM_RawLookupCalls)->ArgName("large")->Arg(0)->Arg(1)->MinTime(1.0);
BENCHMARK(BM_SearchDictionaryWithPreviews)->ArgName("large")->Arg(0)->Arg(1)->MinTime(1.0);

double rawEntriesPerSecond = 0;

void resetBigIndex(Workspace& w) {
  wait(w.backend->resetDictionarySearchIndex(w.bigId));
}

QCoro::Task<> rawChunksUntilReady(NativeKorvaleBackend& backend, std::string id) {
  for (;;) {
    auto chunk = backend._callWithWorkspace<calls::BuildDictionarySearchIndexChunk>(id, 128u);
    const auto state = co_await std::move(chunk);
    if (state.status == korvale::bridge::DictionarySearchIndexStatusDto::ready) co_return;
  }
}

void BM_RawChunkCallsOfBatch128(benchmark::State& state) {
  Workspace& w = workspace();
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    resetBigIndex(w);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    QCoro::waitFor(rawChunksUntilReady(*w.backend, w.bigId.toStdString()));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  rawEntriesPerSecond = double(kIndexedEntries) * double(state.iterations()) / seconds;
  state.counters["entries_per_s"] = rawEntriesPerSecond;
}

// The indexer as the idle program runs it, for at most kIndexerBound: a build that has not
// finished by then is cancelled and measured by the entries it indexed.
constexpr auto kIndexerBound = std::chrono::seconds(120);

void BM_BackgroundIndexerWhileIdle(benchmark::State& state) {
  Workspace& w = workspace();
  double seconds = 0;
  int64_t indexed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    resetBigIndex(w);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    auto& indexer = w.backend->dictionaryBackgroundIndexer();
    QCoro::waitFor(indexer.discoverAndSchedule(QSet<QString>{w.bigId}));
    while (indexer.isRunning() && std::chrono::steady_clock::now() - start < kIndexerBound) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    const bool finished = !indexer.isRunning();
    if (!finished) indexer.cancel(w.bigId);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    while (indexer.isRunning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    state.PauseTiming();
    for (const auto& index : wait(w.backend->listDictionarySearchIndexStates())) {
      if (index.dictionaryId == w.bigId) indexed += index.indexedEntryCount;
    }
    state.counters["finished"] = finished ? 1 : 0;
    state.ResumeTiming();
  }
  const double perSecond = double(indexed) / seconds;
  state.counters["entries_per_s"] = perSecond;
  if (rawEntriesPerSecond > 0) state.counters["x_raw"] = perSecond / rawEntriesPerSecond;
}

BENCHMARK(BM_RawChunkCallsOfBatch128)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BackgroundIndexerWhileIdle)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
