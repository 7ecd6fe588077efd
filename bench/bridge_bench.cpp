// A call round trip through the library's exports (encode the arguments into a library buffer,
// dispatch, decode, queue on the job pool, run one trivial workspace command, encode the reply,
// post it to the host runtime) against the same command called directly on the workspace handle,
// in the same run and on the same kind of workspace database.
//
// Each benchmark times every call on its own and reports the median in microseconds as the counter
// "median_us"; the round trip also reports its median as a multiple of the direct call's
// ("x_direct"). The command reads the review preferences, a one-row read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

}  // namespace

BENCHMARK_MAIN();
