// The library's speed against bare baselines measured in the same run:
// - parsing a 10,000-cue SRT against splitting the same text into lines (at most 3x);
// - discovering 10,000 files in 200 folders against a bare readdir + lstat walk (at most 2x);
// - importing a folder with one 1 GB media file against reading and SHA-256-hashing it (1.25x);
// - storing a 1 GB recording against a plain copy with fsync (2x);
// - a page of 100 of 3,000 sources (median under 20 ms).
// Each benchmark reports the median of its iterations as "median_ms"; the measured ones also
// report it as a multiple of their baseline's ("x_baseline").
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "digest/digest.hpp"
#include "ids/uuid.hpp"
#include "library/discovery.hpp"
#include "library/library_repository.hpp"
#include "library/subtitle_parsers.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvale;

std::map<std::string, double> baselines;

// "<prefix><n>" (appended: GCC 12 warns wrongly about `"literal" + std::to_string(n)`).
std::string numbered(std::string_view prefix, int n) {
  std::string text(prefix);
  text.append(std::to_string(n));
  return text;
}

// One iteration's time. Set-up and clean-up run through `untimed`, which leaves them out of this
// figure and of the benchmark's own clock.
class Lap {
 public:
  explicit Lap(benchmark::State& state) : state_(state) {}

  template <class Work>
  void untimed(Work&& work) {
    elapsed_ += std::chrono::steady_clock::now() - start_;
    state_.PauseTiming();
    work();
    state_.ResumeTiming();
    start_ = std::chrono::steady_clock::now();
  }

  double ms() const {
    return std::chrono::duration<double, std::milli>(elapsed_ + std::chrono::steady_clock::now() -
                                                     start_)
        .count();
  }

 private:
  benchmark::State& state_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration elapsed_{};
};

// `work` is called with the iteration's Lap where it takes one.
template <class Work>
double median_ms(benchmark::State& state, Work&& work) {
  std::vector<double> samples;
  for (auto _ : state) {
    Lap lap(state);
    if constexpr (std::is_invocable_v<Work&, Lap&>) {
      work(lap);
    } else {
      work();
    }
    samples.push_back(lap.ms());
  }
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  const double median = samples[samples.size() / 2];
  state.counters["median_ms"] = median;
  return median;
}

void report_baseline(benchmark::State& state, const std::string& name, double median) {
  baselines[name] = median;
  (void)state;
}

void report_against(benchmark::State& state, const std::string& baseline, double median) {
  if (auto found = baselines.find(baseline); found != baselines.end() && found->second > 0) {
    state.counters["x_baseline"] = median / found->second;
  }
}

// ---- parsing --------------------------------------------------------------------------------

const std::string& srt_10k() {
  static const std::string text = [] {
    std::string out;
    char timing[64];
    for (int i = 0; i < 10'000; ++i) {
      const int s = i * 3;
      std::snprintf(timing, sizeof timing, "%02d:%02d:%02d,250 --> %02d:%02d:%02d,900\n", s / 3600,
                    s / 60 % 60, s % 60, s / 3600, s / 60 % 60, s % 60 + 1 > 59 ? 59 : s % 60 + 1);
      out += std::to_string(i + 1) + "\n" + timing + "This is sentence number " +
             std::to_string(i) + " of the lesson,\nsplit over two lines.\n\n";
    }
    return out;
  }();
  return text;
}

void BM_SplitSrtIntoLines(benchmark::State& state) {
  const auto& text = srt_10k();
  report_baseline(state, "split", median_ms(state, [&] {
                    std::vector<std::string_view> lines;
                    std::string_view rest = text;
                    for (size_t end; (end = rest.find('\n')) != std::string_view::npos;) {
                      lines.push_back(rest.substr(0, end));
                      rest.remove_prefix(end + 1);
                    }
                    benchmark::DoNotOptimize(lines.data());
                  }));
}
BENCHMARK(BM_SplitSrtIntoLines)->Iterations(50);

void BM_ParseSrt10kCues(benchmark::State& state) {
  const auto& text = srt_10k();
  const double median = median_ms(state, [&] {
    auto parsed = library::subtitle::parse_srt(text);
    if (!parsed || parsed->cues.size() != 10'000) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(parsed);
  });
  report_against(state, "split", median);
}
BENCHMARK(BM_ParseSrt10kCues)->Iterations(50);

// ---- discovery ------------------------------------------------------------------------------

const fs::path& discovery_tree() {
  static korvale::testing::TempDir dir;
  static const fs::path root = [] {
    const fs::path root = dir.path() / "Library";
    for (int folder = 0; folder < 200; ++folder) {
      const fs::path path = root / numbered("Unit ", folder / 20) / numbered("Lesson ", folder);
      fs::create_directories(path);
      for (int file = 0; file < 25; ++file) {
        const std::string stem = numbered("track ", file);
        std::ofstream(path / (stem + ".mp3")) << "a";
        std::ofstream(path / (stem + ".en.srt")) << "s";
      }
    }
    return root;
  }();
  return root;
}

size_t bare_walk(const std::string& folder) {
  size_t files = 0;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + entry->d_name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      files += bare_walk(path);
    } else {
      ++files;
    }
  }
  ::closedir(dir);
  return files;
}

void BM_ReaddirLstatWalk(benchmark::State& state) {
  const auto root = discovery_tree().string();
  report_baseline(state, "walk", median_ms(state, [&] {
                    if (bare_walk(root) != 10'000) state.SkipWithError("walk miscounted");
                  }));
}
BENCHMARK(BM_ReaddirLstatWalk)->Iterations(20);

void BM_Discover10kFiles(benchmark::State& state) {
  const auto root = discovery_tree().string();
  const double median = median_ms(state, [&] {
    auto found = library::discovery::discover_learning_resources(root);
    if (!found || found->resources.size() != 5'000) state.SkipWithError("discovery failed");
    benchmark::DoNotOptimize(found);
  });
  report_against(state, "walk", median);
}
BENCHMARK(BM_Discover10kFiles)->Iterations(20);

// ---- one gigabyte ---------------------------------------------------------------------------

constexpr uint64_t kGigabyte = uint64_t{1} << 30;

struct LargeFiles {
  korvale::testing::TempDir dir;
  fs::path media = dir.path() / "Media" / "lecture.mp4";
  LargeFiles() {
    fs::create_directories(media.parent_path());
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
    std::ofstream out(media, std::ios::binary);
    for (uint64_t written = 0; written < kGigabyte; written += block.size()) {
      block[0] = static_cast<char>(written >> 20);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
};

LargeFiles& large_files() {
  static LargeFiles files;
  return files;
}

Status unlimited(const fs::path&, uint64_t, std::string_view) {
  return {};
}

library::LibraryRepository open_library(const fs::path& folder) {
  fs::create_directories(folder);
  auto connection = db::Connection::open((folder / "korvale.db").string());
  return std::move(*library::LibraryRepository::open(std::move(*connection),
                                                     folder / "managed-library", unlimited));
}

void BM_ReadAndHash1GB(benchmark::State& state) {
  const auto& media = large_files().media;
  report_baseline(state, "hash", median_ms(state, [&] {
                    const int fd = ::open(media.c_str(), O_RDONLY);
                    std::vector<uint8_t> buffer(1 << 16);
                    digest::Sha256 sha;
                    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
                      sha.update(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
                    }
                    ::close(fd);
                    benchmark::DoNotOptimize(sha.finish());
                  }));
}
BENCHMARK(BM_ReadAndHash1GB)->Iterations(3);

void BM_ImportFolderOf1GBMedia(benchmark::State& state) {
  const auto& files = large_files();
  int run = 0;
  const double median = median_ms(state, [&](Lap& lap) {
    std::optional<library::LibraryRepository> library;
    lap.untimed(
        [&] { library.emplace(open_library(files.dir.path() / numbered("import-", run++))); });
    auto report = library->import_learning_resource_directory(
        {{}, ids::new_uuid_v7(), files.media.parent_path().string(), 1000});
    if (!report || report->sources.size() != 1) state.SkipWithError("import failed");
  });
  report_against(state, "hash", median);
}
BENCHMARK(BM_ImportFolderOf1GBMedia)->Iterations(3);

void BM_PlainCopyWithFsync1GB(benchmark::State& state) {
  const auto& files = large_files();
  int run = 0;
  report_baseline(state, "copy", median_ms(state, [&](Lap& lap) {
                    const fs::path target = files.dir.path() / numbered("copy-", run++);
                    const int in = ::open(files.media.c_str(), O_RDONLY);
                    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                    std::vector<uint8_t> buffer(1 << 16);
                    for (ssize_t got; (got = ::read(in, buffer.data(), buffer.size())) > 0;) {
                      if (::write(out, buffer.data(), static_cast<size_t>(got)) != got) break;
                    }
                    ::fsync(out);
                    ::close(out);
                    ::close(in);
                    lap.untimed([&] { fs::remove(target); });
                  }));
}
BENCHMARK(BM_PlainCopyWithFsync1GB)->Iterations(3);

void BM_StoreRecording1GB(benchmark::State& state) {
  const auto& files = large_files();
  const fs::path folder = files.dir.path() / "recordings";
  auto library = open_library(folder);
  auto report = library.import_learning_resource_directory(
      {{}, ids::new_uuid_v7(), files.media.parent_path().string(), 1000});
  if (!report) return state.SkipWithError("import failed");
  const auto source = report->sources[0].sourceId;
  const double median = median_ms(state, [&](Lap& lap) {
    library::repository::SavePronunciationAttemptRequest request;
    request.clientRequestId = ids::new_uuid_v7();
    request.sourceId = source;
    request.recordingPath = files.media.string();
    request.durationMs = 1000;
    request.createdAtMs = 1000;
    auto saved = library.save_pronunciation_attempt(request);
    if (!saved) state.SkipWithError(saved.error().message.c_str());
    // Every run stores the file anew.
    lap.untimed([&] { fs::remove_all(folder / "managed-library" / "blobs"); });
  });
  report_against(state, "copy", median);
}
BENCHMARK(BM_StoreRecording1GB)->Iterations(3);

// ---- listing --------------------------------------------------------------------------------

void BM_ListSourcesPageOf100Of3000(benchmark::State& state) {
  korvale::testing::TempDir dir;
  const fs::path media = dir.path() / "Media";
  for (int i = 0; i < 3000; ++i) {
    const fs::path folder = media / numbered("u", i / 1000) / numbered("s", i);
    fs::create_directories(folder);
    std::ofstream(folder / "talk.mp3") << "audio " << i;
    std::ofstream(folder / "talk.en.srt")
        << "1\n00:00:01,000 --> 00:00:02,000\nHello " << i << "\n";
  }
  auto library = open_library(dir.path() / "workspace");
  for (int unit = 0; unit < 3; ++unit) {
    auto report = library.import_learning_resource_directory(
        {{}, ids::new_uuid_v7(), (media / numbered("u", unit)).string(), 1000 + unit});
    if (!report) return state.SkipWithError(report.error().message.c_str());
  }
  std::optional<std::string> cursor;
  median_ms(state, [&] {
    auto page = library.list_sources({std::nullopt, 100, cursor});
    if (!page || page->sources.size() != 100) state.SkipWithError("listing failed");
    cursor = page->nextCursor;  // walk through the library page by page
  });
}
BENCHMARK(BM_ListSourcesPageOf100Of3000)->Iterations(29);

}  // namespace

BENCHMARK_MAIN();
