// Dictionary store speed: importing a large MDX against decompressing its record blocks alone,
// and exact look-up and prefix suggestions over ten imported dictionaries against the bare index
// reads underneath them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "database/connection.hpp"
#include "dictionary/store/service.hpp"
#include "mdict_block.hpp"
#include "mdict_reader.hpp"
#include "mdict_writer.hpp"
#include "temp_dir.hpp"

namespace {

using korvale::dictionary::DictionaryRepository;
using korvale::dictionary::DictionaryService;
namespace mdict = korvale::mdict;

constexpr size_t kEntries = 200000;
constexpr size_t kLookupDictionaries = 10;

// Entry bodies of about 300 bytes of dictionary-like HTML drawn from a small vocabulary, so that
// blocks compress about as well as real dictionaries do.
std::vector<mdict::testing::MdictEntry> generate_entries(size_t count, uint32_t seed) {
  static const std::vector<std::string> kWords = {
      "the", "of", "a", "to", "be", "used", "when", "something", "person", "place", "which",
      "quickly", "water", "light", "small", "large", "river", "make", "time", "over", "under",
      "describe", "feeling", "state", "action", "object", "quality", "manner", "degree", "form"};
  std::mt19937 random(seed);
  std::vector<mdict::testing::MdictEntry> entries;
  entries.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string key;
    size_t n = i;
    for (int letters = 0; letters < 5; ++letters) {
      key.push_back(static_cast<char>('a' + n % 26));
      n /= 26;
    }
    std::reverse(key.begin(), key.end());
    std::string body = "<div class=\"entry\"><b>" + key + "</b> <i>n.</i> <span class=\"def\">";
    while (body.size() < 280) {
      body += kWords[random() % kWords.size()];
      body.push_back(' ');
    }
    body += "</span></div>";
    entries.push_back({key, std::move(body)});
  }
  return entries;
}

struct LargeMdx {
  korvale::testing::TempDir dir;
  std::string path;
  uint64_t text_bytes = 0;
};

const LargeMdx& large_mdx() {
  static LargeMdx made;
  static const bool written = [] {
    const auto entries = generate_entries(kEntries, 1);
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

DictionaryService open_service(const std::string& database) {
  auto connection = korvale::db::Connection::open(database);
  auto repository = DictionaryRepository::open(std::move(*connection));
  (void)repository->migrate_schema();
  (void)repository->attach_builtin_database(std::nullopt);
  return DictionaryService(std::move(*repository));
}

// Baseline: read and decompress every record block of the file, nothing else.
void BM_DecompressRecordBlocks(benchmark::State& state) {
  const auto& mdx = large_mdx();
  for (auto _ : state) {
    auto file = mdict::FileHandle::open_regular(mdx.path);
    auto reader = mdict::MdxFile::open(mdx.path, std::move(*file));
    auto handle = mdict::FileHandle::open_regular(mdx.path);
    std::string stored;
    std::string decoded;
    for (const auto& block : reader->record_blocks()) {
      (void)mdict::read_file_section(*handle, block.file_offset, block.stored_size, stored);
      (void)mdict::decode_block(stored, block.decoded_size, decoded);
      benchmark::DoNotOptimize(decoded.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mdx.text_bytes));
}
BENCHMARK(BM_DecompressRecordBlocks)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole import of the MDX into an empty store.
void BM_ImportMdx(benchmark::State& state) {
  const auto& mdx = large_mdx();
  for (auto _ : state) {
    state.PauseTiming();
    korvale::testing::TempDir dir;
    auto service = open_service(dir.file("korvale.db"));
    state.ResumeTiming();
    auto report = service.import_dictionary({mdx.path, false});
    if (!report || report->entry_count != kEntries) state.SkipWithError("import failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mdx.text_bytes));
}
BENCHMARK(BM_ImportMdx)->Unit(benchmark::kMillisecond)->Iterations(3);

// A store with ten imported dictionaries, made once.
struct TenDictionaries {
  korvale::testing::TempDir dir;
  std::optional<DictionaryService> service;
};

TenDictionaries& ten_dictionaries() {
  static TenDictionaries made;
  static const bool imported = [] {
    made.service.emplace(open_service(made.dir.file("korvale.db")));
    for (size_t i = 0; i < kLookupDictionaries; ++i) {
      std::string name = std::to_string(i);
      name.append(".mdx");
      const auto path = made.dir.file(name);
      mdict::testing::WriterOptions options;
      options.record_block_bytes = 64 * 1024;
      mdict::testing::write_file(
          path, mdict::testing::build_mdict(generate_entries(kEntries, 100 + i), options).bytes);
      (void)made.service->import_dictionary({path, false});
    }
    return true;
  }();
  (void)imported;
  return made;
}

std::string headword(size_t i) {
  std::string key;
  for (int letters = 0; letters < 5; ++letters) {
    key.push_back(static_cast<char>('a' + i % 26));
    i /= 26;
  }
  std::reverse(key.begin(), key.end());
  return key;
}

// Baseline: the bare index read of one headword's rows, no entry building.
void BM_LookupIndexRead(benchmark::State& state) {
  auto& store = ten_dictionaries();
  auto& db = store.service->repository().connection();
  size_t i = 0;
  for (auto _ : state) {
    auto statement = db.prepared(
        "SELECT dictionary_id, ordinal FROM dictionary_entries WHERE normalized_headword = ?1");
    statement.bind(1, headword((i++ * 7919) % kEntries));
    while (statement.step().value_or(false)) benchmark::DoNotOptimize(statement.column_int64(1));
  }
}
BENCHMARK(BM_LookupIndexRead)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_ExactLookupTenDictionaries(benchmark::State& state) {
  auto& store = ten_dictionaries();
  size_t i = 0;
  for (auto _ : state) {
    auto page = store.service->lookup_dictionary({headword((i++ * 7919) % kEntries), 20, {}});
    if (!page || page->entries.size() != kLookupDictionaries) state.SkipWithError("look-up failed");
  }
}
BENCHMARK(BM_ExactLookupTenDictionaries)
    ->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// Baseline: the first 20 rows of the candidate cache's range for the prefix.
void BM_SuggestionIndexRead(benchmark::State& state) {
  auto& store = ten_dictionaries();
  auto& db = store.service->repository().connection();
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
    while (statement.step().value_or(false)) benchmark::DoNotOptimize(statement.column_text(0).size());
  }
}
BENCHMARK(BM_SuggestionIndexRead)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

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
    ->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
BENCHMARK_MAIN();
