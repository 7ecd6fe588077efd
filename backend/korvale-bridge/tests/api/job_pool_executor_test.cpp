// The job pool as the stores' executor: a call's job may split its work over the pool while every
// other worker is blocked in a call of its own, without waiting for any of them.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "call/job_pool.hpp"

namespace korvale::bridge {
namespace {

TEST(JobPoolExecutor, AWorkerSplitsItsWorkWhileTheOtherWorkersAreBlocked) {
  JobPool pool(3);
  std::mutex mutex;
  std::condition_variable changed;
  int blocked = 0;
  bool release = false;
  for (int i = 0; i < 2; ++i) {
    pool.submit([&] {
      std::unique_lock lock(mutex);
      ++blocked;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    });
  }
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return blocked == 2; });
  }
  std::promise<int> sum;
  pool.submit([&] {
    std::atomic<int> total{0};
    parallel::run_and_wait(&pool, 100, [&](size_t i) { total += static_cast<int>(i); });
    sum.set_value(total.load());
  });
  EXPECT_EQ(sum.get_future().get(), 4950);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
}

}  // namespace
}  // namespace korvale::bridge
