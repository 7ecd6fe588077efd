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
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "digest/digest.hpp"
#include "functions/preferences.hpp"
#include "korvale_bridge.h"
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
constexpr size_t kChunkBytes = 16 * 1024 * 1024;

double direct_median_us = 0;

template <class Call>
double timed_calls(benchmark::State& state, Call&& call) {
  std::vector<double> samples;
  samples.reserve(1 << 20);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    call();
    const auto end = std::chrono::steady_clock::now();
    samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  const double median = samples[samples.size() / 2];
  state.counters["median_us"] = median;
  return median;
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

void BM_ExportsRoundTrip(benchmark::State& state) {
  testing::TempDir dir;
  store_post_object(&post_reply);
  bridge_init_host_api(nullptr);
  bridge_create_shutdown_callback();
  dispatch(kInitApp, {});
  const std::string path = dir.file("korvale.db");
  std::vector<uint8_t> config(4);
  const auto path_length = static_cast<int32_t>(path.size());
  std::memcpy(config.data(), &path_length, 4);
  config.insert(config.end(), path.begin(), path.end());
  config.insert(config.end(), {0, 0});
  const auto opened = dispatch(kOpenWorkspace, config);
  if (opened.length != 13 || !opened.success()) {
    state.SkipWithError("open_workspace failed");
    return;
  }
  uint64_t id = 0;
  std::memcpy(&id, opened.data + 1, 8);
  const auto arguments = handle_argument(id);

  const double median = timed_calls(state, [&] {
    workspace_handle_retain(id);
    const auto reply = dispatch(kGetReviewPreferences, arguments);
    if (!reply.success()) state.SkipWithError("the call failed");
    benchmark::DoNotOptimize(reply.data);
  });
  if (direct_median_us > 0) state.counters["x_direct"] = median / direct_median_us;

  workspace_handle_retain(id);
  dispatch(kCloseWorkspace, arguments);
  workspace_handle_release(id);
}
BENCHMARK(BM_ExportsRoundTrip)->UseRealTime();

std::vector<uint8_t> chunk_plaintext() {
  std::vector<uint8_t> bytes(kChunkBytes);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
  return bytes;
}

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
  store_post_object(&post_reply);
  bridge_init_host_api(nullptr);
  bridge_create_shutdown_callback();
  dispatch(kInitApp, {});
  const std::string path = dir.file("korvale.db");
  std::vector<uint8_t> config;
  append_text(config, path);
  config.insert(config.end(), {0, 0});
  const auto opened = dispatch(kOpenWorkspace, config);
  if (opened.length != 13 || !opened.success()) {
    state.SkipWithError("open_workspace failed");
    return;
  }
  uint64_t id = 0;
  std::memcpy(&id, opened.data + 1, 8);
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

  workspace_handle_retain(id);
  dispatch(kCloseWorkspace, handle_argument(id));
  workspace_handle_release(id);
}
BENCHMARK(BM_AssetSealAndOpenThroughCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
