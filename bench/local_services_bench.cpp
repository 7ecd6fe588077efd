// The local services against baselines measured in the same run:
// - translation cache: a read hit through the cache (open, schema check, select, access update)
//   against the same select and update on a connection held open; a write that evicts 128 rows
//   against the bare upsert and 128-row delete in one transaction on a held connection;
// - tokenizer: one 200-word sentence on a 32,000-piece vocabulary (target under 1 ms), and loading
//   that tokenizer.json against nlohmann/json parsing the same bytes (target at most 3x);
// - denoising: 10 s of 48 kHz PCM through denoise_echo_pcm_48k against the bare suppressor over
//   the same frames (target at most 1.3x; the rate counter is seconds of audio per second);
// - backup: export of 200 MB (a 100 MB database in WAL, 100 MB of files) with its read-back against
//   the bare pipeline (read, zlib level 1, seal, write, fsync) over the same bytes (target at most
//   2.5x); inspection against reading, opening, inflating and hashing the records alone (1.5x).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "audio/echo_denoise.hpp"
#include "audio/echo_noise_suppressor.hpp"
#include "database/connection.hpp"
#include "digest/digest.hpp"
#include "fs/file.hpp"
#include "local_backup/backup_export.hpp"
#include "local_backup/backup_format.hpp"
#include "local_backup/backup_inspection.hpp"
#include "temp_dir.hpp"
#include "translation/translation_cache.hpp"
#include "translation/translation_tokenizer.hpp"

namespace {

using namespace korvale;

std::string key_of(int n) {
  char buffer[65];
  std::snprintf(buffer, sizeof buffer, "%064d", n);
  return buffer;
}

// ---- translation cache -------------------------------------------------------------------

void fill_cache(const std::string& path, int rows) {
  (void)translation::translation_cache_clear(path);
  auto db = db::Connection::open(path).value();
  auto insert = db.prepared(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i+1<?1) "
      "INSERT INTO translations SELECT printf('%064d',i),'一段缓存的译文',21,i FROM n");
  insert.bind(1, rows);
  (void)insert.execute();
}

void BM_TranslationCacheReadHit(benchmark::State& state) {
  testing::TempDir dir;
  const auto path = dir.file("translation-v1.sqlite");
  fill_cache(path, 10'000);
  int64_t now = 100'000;
  for (auto _ : state) {
    auto text = translation::translation_cache_read(path, key_of(5'000), ++now);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_TranslationCacheReadHit)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_TranslationCacheReadHitBaseline(benchmark::State& state) {
  testing::TempDir dir;
  const auto path = dir.file("translation-v1.sqlite");
  fill_cache(path, 10'000);
  auto db = db::Connection::open(path).value();
  int64_t now = 100'000;
  for (auto _ : state) {
    auto select = db.prepared("SELECT text FROM translations WHERE cache_key=?1");
    select.bind(1, key_of(5'000));
    benchmark::DoNotOptimize(select.step());
    std::string text(select.column_text(0));
    auto touch = db.prepared("UPDATE translations SET accessed=?1 WHERE cache_key=?2");
    touch.bind(1, ++now).bind(2, key_of(5'000));
    benchmark::DoNotOptimize(touch.execute());
  }
}
BENCHMARK(BM_TranslationCacheReadHitBaseline)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Each write brings the cache to 20,001 entries and evicts the 128 oldest; the 128 are put back
// (oldest again) outside the timing.
void refill_oldest(db::Connection& db, int64_t below) {
  auto insert = db.prepared(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i+1<128) "
      "INSERT OR REPLACE INTO translations SELECT printf('old%061d',?1*1000+i),'旧译文',9,-1 FROM "
      "n");
  insert.bind(1, below);
  (void)insert.execute();
}

void BM_TranslationCacheWriteEvicting128(benchmark::State& state) {
  testing::TempDir dir;
  const auto path = dir.file("translation-v1.sqlite");
  fill_cache(path, 20'000);
  auto helper = db::Connection::open(path).value();
  int n = 1'000'000;
  for (auto _ : state) {
    ++n;
    (void)translation::translation_cache_write(path, key_of(n), "新的译文", n);
    state.PauseTiming();
    refill_oldest(helper, n);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TranslationCacheWriteEvicting128)->Unit(benchmark::kMicrosecond);

void BM_TranslationCacheWriteEvicting128Baseline(benchmark::State& state) {
  testing::TempDir dir;
  const auto path = dir.file("translation-v1.sqlite");
  fill_cache(path, 20'000);
  auto db = db::Connection::open(path).value();
  int n = 1'000'000;
  for (auto _ : state) {
    (void)db.exec("BEGIN IMMEDIATE");
    auto upsert = db.prepared(
        "INSERT INTO translations VALUES(?1,?2,?3,?4) ON CONFLICT(cache_key) DO UPDATE SET "
        "text=excluded.text,bytes=excluded.bytes,accessed=excluded.accessed");
    ++n;
    upsert.bind(1, key_of(n)).bind(2, "新的译文").bind(3, 12).bind(4, n);
    (void)upsert.execute();
    auto evict = db.prepared(
        "DELETE FROM translations WHERE cache_key IN "
        "(SELECT cache_key FROM translations ORDER BY accessed,cache_key LIMIT 128)");
    (void)evict.execute();
    (void)db.exec("COMMIT");
    state.PauseTiming();
    refill_oldest(db, n);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TranslationCacheWriteEvicting128Baseline)->Unit(benchmark::kMicrosecond);

// ---- tokenizer ------------------------------------------------------------------------------

struct TokenizerFixture {
  testing::TempDir dir;
  std::string path = dir.file("tokenizer.json");
  std::string bytes;
  std::string sentence;

  TokenizerFixture() {
    std::mt19937 random(42);
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    std::uniform_int_distribution<int> letter(0, 25), length(2, 9);
    std::uniform_real_distribution<double> score(-14.0, -2.0);
    nlohmann::json vocab = nlohmann::json::array();
    std::set<std::string> seen;
    const auto add = [&](std::string piece) {
      if (seen.insert(piece).second) vocab.push_back({piece, score(random)});
    };
    for (const char* special : {"</s>", "<unk>", "<pad>", ">>cmn_Hans<<", "\u2581"}) add(special);
    for (char c : letters) {
      add(std::string(1, c));
      add("\u2581" + std::string(1, c));
    }
    std::vector<std::string> words;
    while (vocab.size() < 32'000) {
      std::string word;
      for (int i = length(random); i > 0; --i) word += letters[letter(random)];
      add((random() % 2 ? "\u2581" : "") + word);
      if (words.size() < 2'000) words.push_back(word);
    }
    for (int i = 0; i < 200; ++i) sentence += (i ? " " : "") + words[random() % words.size()] + "s";
    nlohmann::json tokenizer = {
        {"added_tokens",
         nlohmann::json::array({{{"id", 0}, {"content", "</s>"}, {"special", true}},
                                {{"id", 1}, {"content", "<unk>"}, {"special", true}}})},
        {"post_processor",
         {{"type", "TemplateProcessing"},
          {"single", nlohmann::json::array({{{"Sequence", {{"id", "A"}, {"type_id", 0}}}},
                                            {{"SpecialToken", {{"id", "</s>"}, {"type_id", 0}}}}})},
          {"special_tokens", {{"</s>", {{"id", "</s>"}, {"ids", {0}}, {"tokens", {"</s>"}}}}}}}},
        {"model", {{"type", "Unigram"}, {"unk_id", 1}, {"vocab", vocab}}}};
    bytes = tokenizer.dump();
    std::ofstream(path, std::ios::binary) << bytes;
  }
};

TokenizerFixture& tokenizer_fixture() {
  static TokenizerFixture fixture;
  return fixture;
}

void BM_Tokenize200Words(benchmark::State& state) {
  auto& fixture = tokenizer_fixture();
  (void)translation::translation_tokenize(fixture.path, "warm up");
  size_t ids = 0;
  for (auto _ : state) {
    auto result = translation::translation_tokenize(fixture.path, fixture.sentence);
    ids = result ? result->size() : 0;
    benchmark::DoNotOptimize(result);
  }
  state.counters["ids"] = static_cast<double>(ids);
}
BENCHMARK(BM_Tokenize200Words)->Unit(benchmark::kMicrosecond);

void BM_TokenizerLoad(benchmark::State& state) {
  auto& fixture = tokenizer_fixture();
  const auto other = fixture.dir.file("other.json");
  std::filesystem::copy_file(fixture.path, other,
                             std::filesystem::copy_options::overwrite_existing);
  bool flip = false;
  for (auto _ : state) {
    // Alternating paths makes every call load its file.
    auto result = translation::translation_decode((flip = !flip) ? other : fixture.path, {5});
    benchmark::DoNotOptimize(result);
  }
  state.counters["bytes"] = static_cast<double>(fixture.bytes.size());
}
BENCHMARK(BM_TokenizerLoad)->Unit(benchmark::kMillisecond);

void BM_TokenizerLoadBaselineJsonParse(benchmark::State& state) {
  auto& fixture = tokenizer_fixture();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(fixture.bytes);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_TokenizerLoadBaselineJsonParse)->Unit(benchmark::kMillisecond);

// ---- denoising ------------------------------------------------------------------------------

std::vector<uint8_t> speech_like_pcm(size_t samples) {
  std::mt19937 random(9);
  std::normal_distribution<double> noise(0, 600);
  std::vector<uint8_t> pcm(samples * 2);
  for (size_t i = 0; i < samples; ++i) {
    const double voice = (i / 24'000) % 2 ? 5'000 * std::sin(i * 0.0236) : 0;
    const auto s = static_cast<int16_t>(std::clamp(voice + noise(random), -32768.0, 32767.0));
    pcm[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF);
    pcm[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
  }
  return pcm;
}

void BM_Denoise10Seconds(benchmark::State& state) {
  const auto pcm = speech_like_pcm(480'000);
  for (auto _ : state) {
    auto out = audio::denoise_echo_pcm_48k(pcm);
    benchmark::DoNotOptimize(out);
  }
  state.counters["audio_s_per_s"] =
      benchmark::Counter(10.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Denoise10Seconds)->Unit(benchmark::kMillisecond);

void BM_Denoise10SecondsBaselineBareSuppressor(benchmark::State& state) {
  const auto pcm = speech_like_pcm(480'000);
  std::vector<float> samples(pcm.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8));
  for (auto _ : state) {
    auto suppressor = audio::make_echo_noise_suppressor();
    std::array<float, audio::kSuppressorFrame> out{};
    for (size_t at = 0; at < samples.size(); at += audio::kSuppressorFrame) {
      suppressor->process(std::span<const float, audio::kSuppressorFrame>(samples.data() + at,
                                                                          audio::kSuppressorFrame),
                          out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.counters["audio_s_per_s"] =
      benchmark::Counter(10.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Denoise10SecondsBaselineBareSuppressor)->Unit(benchmark::kMillisecond);

// ---- backup ---------------------------------------------------------------------------------

const std::string kBackupKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// Text-like bytes that zlib compresses about as well as the user's files do.
std::string filler(size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::string out;
  out.reserve(bytes);
  static const char* words[] = {"harbour ", "lights ", "quiet ", "water ",       "market ",
                                "\x01\x7f", "review ", "12345 ", "\xe5\xad\xa6", "stars "};
  while (out.size() < bytes) {
    out += words[random() % 10];
    if (random() % 7 == 0) out += static_cast<char>(random());
  }
  out.resize(bytes);
  return out;
}

std::string file_name(int i) {
  std::string name = "f";
  name += std::to_string(i);
  return name;
}

struct BackupFixture {
  testing::TempDir dir;
  std::filesystem::path support = dir.path() / "support";
  std::filesystem::path out = dir.path() / "out";

  BackupFixture() {
    std::filesystem::create_directories(support / "files");
    std::filesystem::create_directories(out);
    auto db = db::Connection::open((support / "korvale.db").string()).value();
    (void)db.exec(
        "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
        "CREATE TABLE learning_items(id INTEGER PRIMARY KEY, body BLOB)");
    const auto body = filler(50'000, 1);
    (void)db.exec("BEGIN");
    for (int i = 0; i < 2'000; ++i) {
      auto insert = db.prepared("INSERT INTO learning_items(body) VALUES (?1)");
      insert.bind(1, body);
      (void)insert.execute();
    }
    (void)db.exec("COMMIT");  // about 100 MB, all of it still in the WAL
    for (int i = 0; i < 10; ++i)
      std::ofstream(support / "files" / file_name(i), std::ios::binary)
          << filler(10'000'000, 10 + i);
  }
  std::vector<std::filesystem::path> inputs() const {
    std::vector<std::filesystem::path> files{support / "korvale.db", support / "korvale.db-wal"};
    for (int i = 0; i < 10; ++i) files.push_back(support / "files" / file_name(i));
    return files;
  }
};

BackupFixture& backup_fixture() {
  static BackupFixture fixture;
  return fixture;
}

void BM_BackupExport200MB(benchmark::State& state) {
  auto& fixture = backup_fixture();
  int n = 0;
  for (auto _ : state) {
    const auto output = (fixture.out / ("export-" + std::to_string(++n) + ".kvbak")).string();
    auto report = local_backup::export_backup({{"support", fixture.support.string()}}, "{}", output,
                                              kBackupKey);
    if (!report) state.SkipWithError(report.error().message.c_str());
    state.PauseTiming();
    std::filesystem::remove(output);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BackupExport200MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// Read, zlib level 1, seal, write and fsync the same bytes, with no scan, snapshot or read-back.
void BM_BackupExport200MBBaselinePipeline(benchmark::State& state) {
  auto& fixture = backup_fixture();
  const auto output = (fixture.out / "baseline.bin").string();
  local_backup::BackupHeader header{};
  std::vector<uint8_t> piece(local_backup::kMaxPiece), compressed, plain, sealed;
  for (auto _ : state) {
    auto cipher = local_backup::parse_recovery_key(kBackupKey, header).value();
    auto out = fs::File::adopt(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    for (const auto& input : fixture.inputs()) {
      const int in = ::open(input.c_str(), O_RDONLY);
      for (ssize_t n; (n = ::read(in, piece.data(), piece.size())) > 0;) {
        local_backup::deflate_piece(std::span(piece.data(), size_t(n)), compressed);
        plain.assign(1, 2);
        plain.insert(plain.end(), compressed.begin(), compressed.end());
        (void)cipher.seal(plain, sealed);
        (void)cipher.advance();
        (void)out.write_all(sealed);
      }
      ::close(in);
    }
    (void)out.sync();
    (void)out.close();
  }
  std::filesystem::remove(output);
}
BENCHMARK(BM_BackupExport200MBBaselinePipeline)->Unit(benchmark::kMillisecond)->Iterations(3);

const std::string& inspected_backup() {
  static const std::string path = [] {
    auto& fixture = backup_fixture();
    const auto output = (fixture.out / "inspected.kvbak").string();
    (void)local_backup::export_backup({{"support", fixture.support.string()}}, "{}", output,
                                      kBackupKey);
    return output;
  }();
  return path;
}

void BM_BackupInspect(benchmark::State& state) {
  const auto& path = inspected_backup();
  for (auto _ : state) {
    auto report = local_backup::read_backup(path, kBackupKey);
    if (!report) state.SkipWithError(report.error().message.c_str());
  }
}
BENCHMARK(BM_BackupInspect)->Unit(benchmark::kMillisecond)->Iterations(3);

// Read each record, open it, inflate it and hash the output: the reader without its checks.
void BM_BackupInspectBaseline(benchmark::State& state) {
  const auto& path = inspected_backup();
  std::vector<uint8_t> record(local_backup::kMaxSealedRecord),
      inflated(local_backup::kMaxPiece + 1);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    local_backup::BackupHeader header{};
    (void)!::read(fd, header.data(), header.size());
    auto cipher = local_backup::parse_recovery_key(kBackupKey, header).value();
    digest::Sha256 hash;
    uint8_t length_bytes[4];
    while (::read(fd, length_bytes, 4) == 4) {
      const uint32_t length = length_bytes[0] | length_bytes[1] << 8 | length_bytes[2] << 16 |
                              uint32_t(length_bytes[3]) << 24;
      (void)!::read(fd, record.data(), length);
      (void)cipher.open(std::span(record.data(), length));
      (void)cipher.advance();
      if (record[0] == 2) {
        uLongf size = inflated.size();
        uncompress(inflated.data(), &size, record.data() + 1, length - 17);
        hash.update(std::span(inflated.data(), size));
      }
    }
    benchmark::DoNotOptimize(hash.finish());
    ::close(fd);
  }
}
BENCHMARK(BM_BackupInspectBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
