// A call round trip through the library's exports (encode the arguments into a library buffer,
// dispatch, decode, queue on the job pool, run one trivial workspace command, encode the reply,
// post it to the host runtime) against the same command called directly on the workspace handle,
// in the same run and on the same kind of workspace database.
//
// Each benchmark times every call on its own and reports the median in microseconds as the counter
// "median_us"; the round trip also reports its median as a multiple of the direct call's
// ("x_direct"). The command reads the review preferences, a one-row read.
//
// Asset objects: sealing and opening one 16 MiB content chunk through the exports
// (seal_asset_object then open_asset_object on an unlocked sync workspace), against the bare work
// on the same bytes: SHA-256 of the plaintext plus XChaCha20-Poly1305 encryption and decryption.
// The call pair reports its mean as a multiple of the bare pair's ("x_bare").
//
// Dictionary look-up: lookup_dictionary through the exports on one imported 200,000-entry
// dictionary, for present and absent words, beside the same client's trivial call, the bare read
// of the headword index and the bare read of an entry's stored record (with its body decoded), each
// with its median and 99th percentile. A present word reports its median as a multiple of trivial
// call + index read + record read ("x_budget"), an absent word as a multiple of trivial call +
// index read.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/connection.hpp"
#include "dictionary/store/entry_content.hpp"
#include "dictionary_entries.hpp"
#include "digest/digest.hpp"
#include "functions/preferences.hpp"
#include "korvale_bridge.h"
#include "mdict_writer.hpp"
#include "temp_dir.hpp"
#include "workspace/workspace_handle.hpp"

namespace {

using namespace korvale;
namespace calls = bridge::calls;

constexpr int32_t kInitApp = 35;
constexpr int32_t kOpenWorkspace = 71;
constexpr int32_t kCloseWorkspace = 6;
constexpr int32_t kGetReviewPreferences = 22;
constexpr int32_t kCreateSyncWorkspace = 9;
constexpr int32_t kOpenAssetObject = 70;
constexpr int32_t kSealAssetObject = 93;
constexpr int32_t kImportDictionary = 29;
constexpr int32_t kLookupDictionary = 65;
constexpr size_t kChunkBytes = 16 * 1024 * 1024;

double direct_median_us = 0;

struct Percentiles {
  double median = 0;
  double p99 = 0;
};

// Times every call on its own; reports the median and the 99th percentile in microseconds.
template <class Call>
Percentiles timed_call_percentiles(benchmark::State& state, Call&& call) {
  std::vector<double> samples;
  samples.reserve(1 << 20);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    call();
    const auto end = std::chrono::steady_clock::now();
    samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  if (samples.empty()) return {};
  const auto at = [&](size_t rank) {
    std::nth_element(samples.begin(), samples.begin() + rank, samples.end());
    return samples[rank];
  };
  Percentiles result{at(samples.size() / 2), at(samples.size() * 99 / 100)};
  state.counters["median_us"] = result.median;
  state.counters["p99_us"] = result.p99;
  return result;
}

template <class Call>
double timed_calls(benchmark::State& state, Call&& call) {
  return timed_call_percentiles(state, std::forward<Call>(call)).median;
}

// The host runtime of the bench: the calling thread waits for the one reply in flight, as the
// application's event loop waits for its next message. Like the workspace's own callers (and so
// the direct baseline) it polls for a few microseconds before it sleeps.
std::atomic<uint8_t*> reply_data{nullptr};
std::atomic<int64_t> reply_length{0};

bool post_reply(int64_t, const KorvaleMessage* message) {
  reply_length.store(message->length, std::memory_order_relaxed);
  reply_data.store(message->data, std::memory_order_release);
  reply_data.notify_one();
  return true;
}

struct Reply {
  uint8_t* data = nullptr;
  int64_t length = 0;
  Reply() = default;
  Reply(uint8_t* d, int64_t n) : data(d), length(n) {}
  Reply(Reply&& other) noexcept : data(std::exchange(other.data, nullptr)), length(other.length) {}
  ~Reply() { free_zero_copy_buffer_u8(data, static_cast<int32_t>(length)); }
  bool success() const { return length > 0 && data[0] == 0; }
};

Reply await_reply() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
  while (reply_data.load(std::memory_order_acquire) == nullptr &&
         std::chrono::steady_clock::now() < deadline) {
  }
  reply_data.wait(nullptr, std::memory_order_acquire);
  uint8_t* data = reply_data.exchange(nullptr, std::memory_order_acquire);
  return Reply(data, reply_length.load(std::memory_order_relaxed));
}

// Writes the arguments as the application's encoder does: an 8-byte buffer grown by doubling.
Reply dispatch(int32_t function_id, const std::vector<uint8_t>& arguments) {
  int32_t length = 8;
  uint8_t* buffer = bridge_byte_buffer_new(length);
  const auto size = static_cast<int32_t>(arguments.size());
  if (size >= length) {
    const int32_t grown = std::max(2 * length, size);
    buffer = bridge_byte_buffer_resize(buffer, length, grown);
    length = grown;
  }
  if (size > 0) std::memcpy(buffer, arguments.data(), arguments.size());
  bridge_dispatch_primary(function_id, 1, buffer, length, size);
  return await_reply();
}

std::vector<uint8_t> handle_argument(uint64_t id) {
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &id, 8);
  return bytes;
}

void BM_DirectCommand(benchmark::State& state) {
  testing::TempDir dir;
  auto handle = workspace::start_workspace({dir.file("korvale.db"), std::nullopt, std::nullopt});
  if (!handle) {
    state.SkipWithError("workspace did not start");
    return;
  }
  direct_median_us = timed_calls(state, [&] {
    auto preferences = bridge::functions::call<calls::GetReviewPreferences>(*handle);
    benchmark::DoNotOptimize(preferences);
  });
  (void)handle->close();
}
BENCHMARK(BM_DirectCommand)->UseRealTime();

void append_i32(std::vector<uint8_t>& out, int32_t value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + 4);
}
void append_text(std::vector<uint8_t>& out, std::string_view text) {
  append_i32(out, static_cast<int32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}
void append_bytes(std::vector<uint8_t>& out, const uint8_t* data, size_t size) {
  append_i32(out, static_cast<int32_t>(size));
  out.insert(out.end(), data, data + size);
}

// The documented start-up (port-posting function, host API, shutdown callback, init_app), then
// open_workspace on `path` with both optional paths absent: the handle's id.
std::optional<uint64_t> open_workspace_through_exports(const std::string& path) {
  store_post_object(&post_reply);
  bridge_init_host_api(nullptr);
  bridge_create_shutdown_callback();
  dispatch(kInitApp, {});
  std::vector<uint8_t> config;
  append_text(config, path);
  config.insert(config.end(), {0, 0});
  const auto opened = dispatch(kOpenWorkspace, config);
  if (opened.length != 13 || !opened.success()) return std::nullopt;
  uint64_t id = 0;
  std::memcpy(&id, opened.data + 1, 8);
  return id;
}

void close_workspace_through_exports(uint64_t id) {
  workspace_handle_retain(id);
  dispatch(kCloseWorkspace, handle_argument(id));
  workspace_handle_release(id);
}

double trivial_median_us = 0;

void BM_ExportsRoundTrip(benchmark::State& state) {
  testing::TempDir dir;
  const auto opened = open_workspace_through_exports(dir.file("korvale.db"));
  if (!opened) {
    state.SkipWithError("open_workspace failed");
    return;
  }
  const uint64_t id = *opened;
  const auto arguments = handle_argument(id);

  const double median = timed_calls(state, [&] {
    workspace_handle_retain(id);
    const auto reply = dispatch(kGetReviewPreferences, arguments);
    if (!reply.success()) state.SkipWithError("the call failed");
    benchmark::DoNotOptimize(reply.data);
  });
  if (direct_median_us > 0) state.counters["x_direct"] = median / direct_median_us;
  trivial_median_us = median;
  close_workspace_through_exports(id);
}
BENCHMARK(BM_ExportsRoundTrip)->UseRealTime();

std::vector<uint8_t> chunk_plaintext() {
  std::vector<uint8_t> bytes(kChunkBytes);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
  return bytes;
}

double bare_asset_seconds = 0;

void BM_BareAssetSealAndOpen(benchmark::State& state) {
  if (sodium_init() < 0) {
    state.SkipWithError("libsodium did not start");
    return;
  }
  const auto plaintext = chunk_plaintext();
  std::vector<uint8_t> key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES, 7);
  std::vector<uint8_t> nonce(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, 9);
  std::vector<uint8_t> sealed(plaintext.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  std::vector<uint8_t> opened(plaintext.size());
  double seconds = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto digest = digest::sha256(plaintext);
    benchmark::DoNotOptimize(digest);
    unsigned long long sealed_length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &sealed_length, plaintext.data(),
                                               plaintext.size(), nullptr, 0, nullptr, nonce.data(),
                                               key.data());
    unsigned long long opened_length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(opened.data(), &opened_length, nullptr,
                                                   sealed.data(), sealed_length, nullptr, 0,
                                                   nonce.data(), key.data()) != 0) {
      state.SkipWithError("the bare open failed");
      break;
    }
    benchmark::DoNotOptimize(opened.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++rounds;
  }
  if (rounds > 0) bare_asset_seconds = seconds / static_cast<double>(rounds);
}
BENCHMARK(BM_BareAssetSealAndOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AssetSealAndOpenThroughCalls(benchmark::State& state) {
  testing::TempDir dir;
  const auto opened = open_workspace_through_exports(dir.file("korvale.db"));
  if (!opened) {
    state.SkipWithError("open_workspace failed");
    return;
  }
  const uint64_t id = *opened;
  auto create = handle_argument(id);
  const int64_t now = 1'700'000'000'000;
  create.insert(create.end(), reinterpret_cast<const uint8_t*>(&now),
                reinterpret_cast<const uint8_t*>(&now) + 8);
  workspace_handle_retain(id);
  if (!dispatch(kCreateSyncWorkspace, create).success()) {
    state.SkipWithError("create_sync_workspace failed");
    return;
  }

  const auto plaintext = chunk_plaintext();
  const std::string digest = digest::to_hex(digest::sha256(plaintext));
  auto seal = handle_argument(id);
  append_i32(seal, 0);
  append_text(seal, digest);
  append_bytes(seal, plaintext.data(), plaintext.size());
  double seconds = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    workspace_handle_retain(id);
    const auto sealed = dispatch(kSealAssetObject, seal);
    if (!sealed.success()) {
      state.SkipWithError("seal_asset_object failed");
      break;
    }
    // Sealed reply: action byte, the 64-digit id as text, then the envelope as bytes.
    const uint8_t* object_id = sealed.data + 1 + 4;
    int32_t envelope_length = 0;
    std::memcpy(&envelope_length, object_id + 64, 4);
    auto open = handle_argument(id);
    append_i32(open, 0);
    append_text(open, std::string_view(reinterpret_cast<const char*>(object_id), 64));
    append_bytes(open, object_id + 68, static_cast<size_t>(envelope_length));
    workspace_handle_retain(id);
    const auto reply = dispatch(kOpenAssetObject, open);
    if (!reply.success()) {
      state.SkipWithError("open_asset_object failed");
      break;
    }
    benchmark::DoNotOptimize(reply.data);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++rounds;
  }
  if (rounds > 0 && bare_asset_seconds > 0) {
    state.counters["x_bare"] = seconds / static_cast<double>(rounds) / bare_asset_seconds;
  }
  close_workspace_through_exports(id);
}
BENCHMARK(BM_AssetSealAndOpenThroughCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- dictionary look-up ------------------------------------------------------------------------

constexpr size_t kDictionaryEntries = 200000;
constexpr size_t kWordStride = 7919;  // a prime: successive words land far apart in the index

// The k-th word a look-up benchmark asks for: every present word in turn, scattered over the
// dictionary; the absent one is the same word with an "s" added, which sorts beside it.
std::string present_word(size_t k) {
  return korvale::bench::generated_headword((k * kWordStride) % kDictionaryEntries);
}
std::string absent_word(size_t k) {
  return present_word(k) + "s";
}

// A workspace database with one imported 200,000-entry dictionary, made once per run through the
// exports; each benchmark opens its own workspace on it.
struct DictionaryWorkspace {
  testing::TempDir dir;
  std::string database;
  bool ready = false;
};

const DictionaryWorkspace& dictionary_workspace() {
  static DictionaryWorkspace made;
  static const bool built = [] {
    const std::string mdx = made.dir.file("large.mdx");
    mdict::testing::WriterOptions options;
    options.record_block_bytes = 64 * 1024;
    mdict::testing::write_file(
        mdx, mdict::testing::build_mdict(korvale::bench::generate_entries(kDictionaryEntries, 1),
                                         options)
                 .bytes);
    made.database = made.dir.file("korvale.db");
    const auto id = open_workspace_through_exports(made.database);
    if (!id) return false;
    auto import = handle_argument(*id);
    append_text(import, mdx);
    import.push_back(0);  // not forced
    workspace_handle_retain(*id);
    made.ready = dispatch(kImportDictionary, import).success();
    close_workspace_through_exports(*id);
    // The store as a user meets it after an earlier import: the log written back into the file
    // (the import's own checkpoint may still be running; this one waits for it).
    auto settle = db::Connection::open(made.database);
    made.ready = made.ready && settle && settle->set_busy_timeout(600000) &&
                 settle->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return made.ready;
  }();
  (void)built;
  return made;
}

// Baselines measured in this run, used by the look-up benchmarks' ratios.
double lookup_trivial_us = 0;
double lookup_index_us = 0;
double lookup_record_us = 0;

// Runs `body(id)` on a workspace opened on the dictionary workspace database.
template <class Body>
void on_dictionary_workspace(benchmark::State& state, Body&& body) {
  const auto& store = dictionary_workspace();
  if (!store.ready) {
    state.SkipWithError("the dictionary import failed");
    return;
  }
  const auto id = open_workspace_through_exports(store.database);
  if (!id) {
    state.SkipWithError("open_workspace failed");
    return;
  }
  body(*id);
  close_workspace_through_exports(*id);
}

// Baseline: the trivial call on the same client and the same workspace.
void BM_LookupBaselineTrivialCall(benchmark::State& state) {
  on_dictionary_workspace(state, [&](uint64_t id) {
    const auto arguments = handle_argument(id);
    lookup_trivial_us = timed_calls(state, [&] {
      workspace_handle_retain(id);
      const auto reply = dispatch(kGetReviewPreferences, arguments);
      if (!reply.success()) state.SkipWithError("the call failed");
      benchmark::DoNotOptimize(reply.data);
    });
  });
}
BENCHMARK(BM_LookupBaselineTrivialCall)->UseRealTime();

// Baseline: the bare headword index read of one word, statement prepared once.
void BM_LookupBaselineIndexRead(benchmark::State& state) {
  const auto& store = dictionary_workspace();
  auto connection = db::Connection::open(store.database, db::Connection::kReadOnly);
  if (!store.ready || !connection) {
    state.SkipWithError("the dictionary store did not open");
    return;
  }
  size_t k = 0;
  lookup_index_us = timed_calls(state, [&] {
    auto statement = connection->prepared(
        "SELECT dictionary_id, ordinal FROM dictionary_entries WHERE normalized_headword = ?1");
    statement.bind(1, present_word(k++));
    while (statement.step().value_or(false)) benchmark::DoNotOptimize(statement.column_int64(1));
  });
}
BENCHMARK(BM_LookupBaselineIndexRead)->UseRealTime();

// Baseline: reading one entry's stored record by its key and decoding its body.
void BM_LookupBaselineRecordRead(benchmark::State& state) {
  const auto& store = dictionary_workspace();
  auto connection = db::Connection::open(store.database, db::Connection::kReadOnly);
  if (!store.ready || !connection) {
    state.SkipWithError("the dictionary store did not open");
    return;
  }
  // The keys of the words, found before the timing.
  std::vector<std::pair<std::string, int64_t>> keys;
  for (size_t k = 0; k < 4096; ++k) {
    auto statement = connection->prepared(
        "SELECT dictionary_id, ordinal FROM dictionary_entries WHERE normalized_headword = ?1");
    statement.bind(1, present_word(k));
    if (statement.step().value_or(false)) {
      keys.emplace_back(std::string(statement.column_text(0)), statement.column_int64(1));
    }
  }
  if (keys.empty()) {
    state.SkipWithError("no entry found");
    return;
  }
  size_t k = 0;
  lookup_record_us = timed_calls(state, [&] {
    const auto& [dictionary_id, ordinal] = keys[k++ % keys.size()];
    auto statement = connection->prepared(
        "SELECT content, content_codec FROM dictionary_entries WHERE dictionary_id = ?1 AND "
        "ordinal = ?2");
    statement.bind(1, dictionary_id).bind(2, ordinal);
    if (!statement.step().value_or(false)) state.SkipWithError("the record is missing");
    const auto blob = statement.column_blob(0);
    auto body = dictionary::repository::decode_content(
        std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()),
        statement.column_text(1));
    benchmark::DoNotOptimize(body);
  });
}
BENCHMARK(BM_LookupBaselineRecordRead)->UseRealTime();

// lookup_dictionary through the exports, page size 20, no cursor; the argument says whether the
// words are present (1) or absent (0).
void BM_LookupThroughExports(benchmark::State& state) {
  const bool present = state.range(0) != 0;
  on_dictionary_workspace(state, [&](uint64_t id) {
    size_t k = 0;
    std::vector<uint8_t> arguments;
    const auto timed = timed_call_percentiles(state, [&] {
      arguments = handle_argument(id);
      append_text(arguments, present ? present_word(k) : absent_word(k));
      ++k;
      append_i32(arguments, 20);
      arguments.push_back(0);  // no cursor
      workspace_handle_retain(id);
      const auto reply = dispatch(kLookupDictionary, arguments);
      // Reply: action byte, the query, then the entry count.
      if (!reply.success() || reply.length < 9) {
        state.SkipWithError("lookup_dictionary failed");
        return;
      }
      int32_t query_length = 0;
      std::memcpy(&query_length, reply.data + 1, 4);
      int32_t entries = -1;
      std::memcpy(&entries, reply.data + 5 + query_length, 4);
      if (entries != (present ? 1 : 0)) state.SkipWithError("unexpected entry count");
    });
    const double budget = lookup_trivial_us + lookup_index_us + (present ? lookup_record_us : 0.0);
    if (lookup_trivial_us > 0 && lookup_index_us > 0 && (!present || lookup_record_us > 0)) {
      state.counters["budget_us"] = budget;
      state.counters["x_budget"] = timed.median / budget;
    }
  });
}
BENCHMARK(BM_LookupThroughExports)->ArgName("present")->Arg(1)->Arg(0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
