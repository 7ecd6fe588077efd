// The MDict reader against the bare work underneath it, in the same run:
// - streaming every record of a 200,000-entry MDX (about 60 MB of text) against only reading and
//   inflating its record blocks;
// - reading one resource from a 200 MB MDD (after the first read) against reading and inflating
//   one of its blocks.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>

#include "mdict_reader.hpp"
#include "mdict_writer.hpp"
#include "temp_dir.hpp"

namespace korvale::mdict {
namespace {

constexpr size_t kEntries = 200'000;
constexpr size_t kResources = 10'000;
constexpr size_t kResourceBytes = 20'000;

// Dictionary-like HTML of about 300 bytes per entry, varied enough that it compresses like text.
std::string entry_html(size_t i, std::mt19937& random) {
  static constexpr const char* kWords[] = {"the",    "of",      "meaning", "noun",  "verb",
                                           "used",   "example", "phrase",  "which", "formal",
                                           "person", "thing",   "action",  "place", "time"};
  std::string html = "<div class=\"entry\"><span class=\"hw\">word" + std::to_string(i) +
                     "</span><span class=\"pos\">n.</span><ol>";
  while (html.size() < 280) {
    html += "<li>";
    for (int w = 0; w < 8; ++w) {
      html += kWords[random() % std::size(kWords)];
      html += ' ';
    }
    html += "释义" + std::to_string(random() % 1000) + "</li>";
  }
  return html + "</ol></div>";
}

struct Files {
  korvale::testing::TempDir dir;
  std::filesystem::path mdx;
  testing::MdictImage mdx_image;
  uint64_t mdx_record_bytes = 0;
  std::filesystem::path mdd;
  testing::MdictImage mdd_image;
  std::vector<std::string> resource_keys;
};

const Files& files() {
  static const std::unique_ptr<Files> built = [] {
    auto f = std::make_unique<Files>();
    std::mt19937 random(7);
    std::vector<testing::MdictEntry> entries;
    entries.reserve(kEntries);
    for (size_t i = 0; i < kEntries; ++i) {
      entries.push_back({"word" + std::to_string(i), entry_html(i, random)});
      f->mdx_record_bytes += entries.back().record.size() + 1;
    }
    testing::WriterOptions options;
    options.keys_per_block = 256;
    options.record_block_bytes = 64 << 10;
    options.encipher_key_index = true;
    f->mdx_image = testing::build_mdict(entries, options);
    f->mdx = f->dir.path() / "large.mdx";
    testing::write_file(f->mdx, f->mdx_image.bytes);
    f->mdx_image.bytes.clear();

    std::vector<testing::MdictEntry> resources;
    resources.reserve(kResources);
    std::string audio(kResourceBytes, '\0');
    for (size_t i = 0; i < kResources; ++i) {
      for (auto& b : audio) b = static_cast<char>(random());
      resources.push_back({"\\audio\\" + std::to_string(i) + ".mp3", audio});
      f->resource_keys.push_back(resources.back().key);
    }
    testing::WriterOptions mdd_options;
    mdd_options.kind = MdictFileKind::Mdd;
    mdd_options.keys_per_block = 256;
    mdd_options.record_block_bytes = 256 << 10;
    mdd_options.records_cross_blocks = true;
    mdd_options.zlib_level = 1;
    f->mdd_image = testing::build_mdict(resources, mdd_options);
    f->mdd = f->dir.path() / "large.mdd";
    testing::write_file(f->mdd, f->mdd_image.bytes);
    f->mdd_image.bytes.clear();
    return f;
  }();
  return *built;
}

FileHandle open_file(const std::filesystem::path& path) {
  auto file = FileHandle::open_regular(path);
  if (!file) throw std::runtime_error(file.error().description());
  return std::move(*file);
}

// Reads and inflates one stored block, as the reader must at the least.
void inflate_block(int fd, const RecordBlock& block, std::string& stored, std::string& decoded) {
  stored.resize(block.stored_size);
  if (::pread(fd, stored.data(), stored.size(), static_cast<off_t>(block.file_offset)) !=
      static_cast<ssize_t>(stored.size())) {
    throw std::runtime_error("pread failed");
  }
  decoded.resize(block.decoded_size);
  uLongf size = decoded.size();
  if (uncompress(reinterpret_cast<Bytef*>(decoded.data()), &size,
                 reinterpret_cast<const Bytef*>(stored.data() + 8), stored.size() - 8) != Z_OK) {
    throw std::runtime_error("inflate failed");
  }
}

void BM_MdxDecompressRecordBlocksOnly(benchmark::State& state) {
  const auto& f = files();
  const FileHandle file = open_file(f.mdx);
  std::string stored, decoded;
  for (auto _ : state) {
    for (const auto& block : f.mdx_image.record_blocks) {
      inflate_block(file.native(), block, stored, decoded);
      benchmark::DoNotOptimize(decoded.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.mdx_record_bytes));
}
BENCHMARK(BM_MdxDecompressRecordBlocksOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening (header, enciphered keyword index, record index) and streaming every record.
void BM_MdxOpenAndStreamAllRecords(benchmark::State& state) {
  const auto& f = files();
  uint64_t records = 0;
  for (auto _ : state) {
    auto reader = MdxFile::open(f.mdx, open_file(f.mdx));
    if (!reader) throw std::runtime_error(reader.error().description());
    records = 0;
    auto streamed = reader->stream_records([&](const Record& record) -> MdictResult<void> {
      benchmark::DoNotOptimize(record.bytes.data());
      ++records;
      return {};
    });
    if (!streamed) throw std::runtime_error("stream failed");
  }
  state.counters["entries"] = static_cast<double>(records);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.mdx_record_bytes));
}
BENCHMARK(BM_MdxOpenAndStreamAllRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same, with every record turned into entry text (UTF-8 check, redirect test), as the import
// asks of the reader.
void BM_MdxStreamAndReadEntries(benchmark::State& state) {
  const auto& f = files();
  for (auto _ : state) {
    auto reader = MdxFile::open(f.mdx, open_file(f.mdx));
    if (!reader) throw std::runtime_error(reader.error().description());
    auto streamed = reader->stream_records([&](const Record& record) -> MdictResult<void> {
      auto entry = reader->read_entry(record.index, record.bytes);
      if (!entry) return fail(entry.error());
      benchmark::DoNotOptimize(entry->content.data());
      return {};
    });
    if (!streamed) throw std::runtime_error("stream failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.mdx_record_bytes));
}
BENCHMARK(BM_MdxStreamAndReadEntries)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MddOpen(benchmark::State& state) {
  const auto& f = files();
  for (auto _ : state) {
    auto reader = MddFile::open_handle(f.mdd, open_file(f.mdd));
    if (!reader) throw std::runtime_error(reader.error().description());
    benchmark::DoNotOptimize(reader->resource_key_count());
  }
}
BENCHMARK(BM_MddOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs `read` once per iteration and reports the median and 99th percentile of its latency.
template <class Read>
void measure_reads(benchmark::State& state, Read read) {
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    read();
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::ranges::sort(micros);
  state.counters["median_ms"] = micros[micros.size() / 2] / 1000.0;
  state.counters["p99_ms"] = micros[micros.size() * 99 / 100] / 1000.0;
}

void BM_MddInflateOneBlockBaseline(benchmark::State& state) {
  const auto& f = files();
  const FileHandle file = open_file(f.mdd);
  std::mt19937 random(11);
  std::string stored, decoded;
  measure_reads(state, [&] {
    const auto& blocks = f.mdd_image.record_blocks;
    inflate_block(file.native(), blocks[random() % blocks.size()], stored, decoded);
    benchmark::DoNotOptimize(decoded.data());
  });
}
BENCHMARK(BM_MddInflateOneBlockBaseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A random resource per read, after a first read that is not counted.
void BM_MddReadResource(benchmark::State& state) {
  const auto& f = files();
  auto reader = MddFile::open_handle(f.mdd, open_file(f.mdd));
  if (!reader) throw std::runtime_error(reader.error().description());
  std::mt19937 random(11);
  (void)reader->read_resource(f.resource_keys[0]);
  measure_reads(state, [&] {
    auto found = reader->read_resource(f.resource_keys[random() % f.resource_keys.size()]);
    if (!found || !found->has_value()) throw std::runtime_error("resource missing");
    benchmark::DoNotOptimize((*found)->bytes.data());
  });
  state.counters["mdd_mb"] = static_cast<double>(reader->file_size()) / 1e6;
}
BENCHMARK(BM_MddReadResource)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace korvale::mdict

BENCHMARK_MAIN();
