// Dictionary store speed: importing a large MDX (on the call interface's job pool, as the
// workspace does, and on one thread) against decompressing its record blocks alone, and exact
// look-up and prefix suggestions over ten imported dictionaries against the bare index reads
// underneath them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "call/job_pool.hpp"
#include "database/connection.hpp"
#include "dictionary/store/row_reads.hpp"
#include "dictionary/store/service.hpp"
#include "dictionary_entries.hpp"
#include "mdict_block.hpp"
#include "mdict_reader.hpp"
#include "mdict_writer.hpp"
#include "temp_dir.hpp"

namespace {

using korvale::dictionary::DictionaryService;
namespace mdict = korvale::mdict;

constexpr size_t kEntries = 200000;
constexpr size_t kLookupDictionaries = 10;

struct LargeMdx {
  korvale::testing::TempDir dir;
  std::string path;
  uint64_t text_bytes = 0;
};

const LargeMdx& large_mdx() {
  static LargeMdx made;
  static const bool written = [] {
    const auto entries = korvale::bench::generate_entries(kEntries, 1);
    for (const auto& entry : entries) made.text_bytes += entry.key.size() + entry.record.size();
    mdict::testing::WriterOptions options;
    options.record_block_bytes = 64 * 1024;
    made.path = made.dir.file("large.mdx");
    mdict::testing::write_file(made.path, mdict::testing::build_mdict(entries, options).bytes);
    return true;
  }();
  (void)written;
  return made;
}

DictionaryService open_service(const std::string& database_path,
                               korvale::parallel::Executor* executor = nullptr) {
  auto connection = korvale::db::Connection::open(database_path);
  auto database = korvale::dictionary::repository::open(std::move(*connection));
  (void)korvale::dictionary::repository::migrate_schema(*database,
                                                        korvale::dictionary::repository::now_ms());
  (void)korvale::dictionary::repository::attach_builtin_database(*database, std::nullopt);
  return DictionaryService(std::move(*database), executor);
}

// Reads and decompresses every record block of the file, nothing else.
void decompress_record_blocks(const std::string& path) {
  auto file = mdict::FileHandle::open_regular(path);
  auto reader = mdict::MdxFile::open(path, std::move(*file));
  auto handle = mdict::FileHandle::open_regular(path);
  std::string stored;
  std::string decoded;
  for (const auto& block : reader->record_blocks()) {
    (void)mdict::read_file_section(*handle, block.file_offset, block.stored_size, stored);
    (void)mdict::decode_block(stored, block.decoded_size, decoded);
    benchmark::DoNotOptimize(decoded.data());
  }
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Baseline: decompressing the record blocks alone.
void BM_DecompressRecordBlocks(benchmark::State& state) {
  const auto& mdx = large_mdx();
  for (auto _ : state) decompress_record_blocks(mdx.path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mdx.text_bytes));
}
BENCHMARK(BM_DecompressRecordBlocks)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The whole import of the MDX into an empty store, as the user waits for it; the argument says
// whether the job pool helps. Untimed, each iteration also decompresses the record blocks alone
// (the counter "x_decompress" is the import's time over that, paired so that a change in the
// machine's load moves both), waits for the checkpoint the import left to the pool
// ("checkpoint_ms", how long it still ran after the import returned) and removes the store.
void BM_ImportMdx(benchmark::State& state) {
  const auto& mdx = large_mdx();
  auto* executor = state.range(0) != 0 ? &korvale::bridge::JobPool::shared() : nullptr;
  double import_ms = 0;
  double decompress_ms = 0;
  double checkpoint_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto started = std::chrono::steady_clock::now();
    decompress_record_blocks(mdx.path);
    decompress_ms += milliseconds_since(started);
    std::optional<korvale::testing::TempDir> dir(std::in_place);
    std::optional<DictionaryService> service(open_service(dir->file("korvale.db"), executor));
    state.ResumeTiming();
    started = std::chrono::steady_clock::now();
    auto report = service->import_dictionary({mdx.path, false});
    import_ms += milliseconds_since(started);
    state.PauseTiming();
    if (!report || report->entry_count != kEntries) state.SkipWithError("import failed");
    started = std::chrono::steady_clock::now();
    korvale::dictionary::repository::wait_for_checkpoint(service->database());
    checkpoint_ms += milliseconds_since(started);
    service.reset();
    dir.reset();
    state.ResumeTiming();
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mdx.text_bytes));
  state.counters["x_decompress"] = import_ms / decompress_ms;
  state.counters["checkpoint_ms"] = checkpoint_ms / iterations;
}
BENCHMARK(BM_ImportMdx)
    ->ArgName("pool")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

constexpr const char* kCompleteCaches =
    "INSERT OR REPLACE INTO dictionary_headword_suggestions (dictionary_id, normalized_headword, "
    "headword, entry_count, first_ordinal) SELECT dictionary_id, normalized_headword, "
    "MIN(headword), COUNT(*), MIN(ordinal) FROM dictionary_entries GROUP BY dictionary_id, "
    "normalized_headword; UPDATE dictionary_headword_suggestion_state SET is_complete = 1, "
    "last_normalized_headword = NULL;";

// A store with ten imported dictionaries, made once.
struct TenDictionaries {
  korvale::testing::TempDir dir;
  std::optional<DictionaryService> service;
};

TenDictionaries& ten_dictionaries() {
  static TenDictionaries made;
  static const bool imported = [] {
    made.service.emplace(
        open_service(made.dir.file("korvale.db"), &korvale::bridge::JobPool::shared()));
    for (size_t i = 0; i < kLookupDictionaries; ++i) {
      std::string name = std::to_string(i);
      name.append(".mdx");
      const auto path = made.dir.file(name);
      mdict::testing::WriterOptions options;
      options.record_block_bytes = 64 * 1024;
      mdict::testing::write_file(
          path,
          mdict::testing::build_mdict(korvale::bench::generate_entries(kEntries, 100 + i), options)
              .bytes);
      (void)made.service->import_dictionary({path, false});
    }
    // The headword candidate caches as the background index build leaves them; the benchmark of
    // suggestions while they are still being built empties them again for its own run.
    (void)made.service->database().connection.exec(kCompleteCaches);
    korvale::dictionary::repository::wait_for_checkpoint(made.service->database());
    (void)made.service->database().connection.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return true;
  }();
  (void)imported;
  return made;
}

std::string headword(size_t i) {
  return korvale::bench::generated_headword(i);
}

// Baseline: the bare index read of one headword's rows, no entry building.
void BM_LookupIndexRead(benchmark::State& state) {
  auto& store = ten_dictionaries();
  auto& db = store.service->database().connection;
  size_t i = 0;
  for (auto _ : state) {
    auto statement = db.prepared(
        "SELECT dictionary_id, ordinal FROM dictionary_entries WHERE normalized_headword = ?1");
    statement.bind(1, headword((i++ * 7919) % kEntries));
    while (statement.step().value_or(false)) benchmark::DoNotOptimize(statement.column_int64(1));
  }
}
BENCHMARK(BM_LookupIndexRead)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_ExactLookupTenDictionaries(benchmark::State& state) {
  auto& store = ten_dictionaries();
  size_t i = 0;
  for (auto _ : state) {
    auto page = store.service->lookup_dictionary({headword((i++ * 7919) % kEntries), 20, {}});
    if (!page || page->entries.size() != kLookupDictionaries) state.SkipWithError("look-up failed");
  }
}
BENCHMARK(BM_ExactLookupTenDictionaries)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// Baseline: the first 20 rows of the candidate cache's range for the prefix.
void BM_SuggestionIndexRead(benchmark::State& state) {
  auto& store = ten_dictionaries();
  auto& db = store.service->database().connection;
  size_t i = 0;
  for (auto _ : state) {
    const std::string prefix = headword((i++ * 7919) % kEntries).substr(0, 2);
    std::string end = prefix;
    end.back() = static_cast<char>(end.back() + 1);
    auto statement = db.prepared(
        "SELECT normalized_headword FROM dictionary_headword_suggestions WHERE "
        "normalized_headword >= ?1 AND normalized_headword < ?2 ORDER BY normalized_headword "
        "LIMIT 20");
    statement.bind(1, prefix).bind(2, end);
    while (statement.step().value_or(false))
      benchmark::DoNotOptimize(statement.column_text(0).size());
  }
}
BENCHMARK(BM_SuggestionIndexRead)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_PrefixSuggestionsTenDictionaries(benchmark::State& state) {
  auto& store = ten_dictionaries();
  size_t i = 0;
  for (auto _ : state) {
    const std::string prefix = headword((i++ * 7919) % kEntries).substr(0, 2);
    auto page = store.service->suggest_dictionary_headwords({prefix, 20, {}});
    if (!page || page->suggestions.size() != 20) state.SkipWithError("suggestions failed");
  }
}
BENCHMARK(BM_PrefixSuggestionsTenDictionaries)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// The same while the candidate caches are still being built: suggestions read the entries.
void BM_PrefixSuggestionsWhileCachesBuild(benchmark::State& state) {
  auto& store = ten_dictionaries();
  auto& db = store.service->database().connection;
  (void)db.exec("UPDATE dictionary_headword_suggestion_state SET is_complete = 0");
  size_t i = 0;
  for (auto _ : state) {
    const std::string prefix = headword((i++ * 7919) % kEntries).substr(0, 2);
    auto page = store.service->suggest_dictionary_headwords({prefix, 20, {}});
    if (!page || page->suggestions.size() != 20) state.SkipWithError("suggestions failed");
  }
  (void)db.exec("UPDATE dictionary_headword_suggestion_state SET is_complete = 1");
}
BENCHMARK(BM_PrefixSuggestionsWhileCachesBuild)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace
BENCHMARK_MAIN();
