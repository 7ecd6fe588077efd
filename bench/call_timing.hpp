// Timing each call of a benchmark on its own, so that the median of single calls (counter
// "median_us") is reported beside Google Benchmark's mean.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <vector>

namespace korvale::bench {

// Runs `before` untimed and then `call` timed, once per iteration; returns the median in µs.
template <class Call, class Before>
double time_each_call(benchmark::State& state, Call&& call, Before&& before) {
  std::vector<double> samples;
  samples.reserve(1 << 16);
  for (auto _ : state) {
    before();
    const auto start = std::chrono::steady_clock::now();
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
    } else {
      benchmark::DoNotOptimize(call());
    }
    const auto end = std::chrono::steady_clock::now();
    samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  const double median = samples[samples.size() / 2];
  state.counters["median_us"] = median;
  return median;
}

template <class Call>
double time_each_call(benchmark::State& state, Call&& call) {
  return time_each_call(state, std::forward<Call>(call), [] {});
}

}  // namespace korvale::bench
