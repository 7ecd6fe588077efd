// run_and_wait and BackgroundJob over executors that run jobs at once, on threads of their own, or
// never (every worker busy elsewhere): the caller always gets every task done and never waits for
// a job nobody runs.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "parallel/executor.hpp"
#include "test_executors.hpp"

namespace korvale::parallel {
namespace {

using testing::HeldJobs;
using testing::ThreadPerJob;

TEST(RunAndWait, RunsEveryTaskOnceAndTheCallersOwnWorkOnTheCaller) {
  ThreadPerJob threads;
  HeldJobs never;
  for (Executor* executor : std::initializer_list<Executor*>{nullptr, &threads, &never}) {
    std::vector<std::atomic<int>> runs(50);
    std::mutex mutex;
    std::set<std::thread::id> task_threads;
    std::thread::id own_thread;
    run_and_wait(
        executor, runs.size(),
        [&](size_t i) {
          runs[i].fetch_add(1);
          std::lock_guard lock(mutex);
          task_threads.insert(std::this_thread::get_id());
        },
        [&] { own_thread = std::this_thread::get_id(); });
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
    EXPECT_EQ(own_thread, std::this_thread::get_id());
    if (executor == &never) {
      // Every worker was busy elsewhere: the caller did everything, and the helper jobs that start
      // later find nothing left.
      EXPECT_EQ(task_threads, std::set{std::this_thread::get_id()});
      EXPECT_EQ(never.queued(), 2u);
      never.run_all();
      for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
    }
  }
}

TEST(RunAndWait, RethrowsTheFirstFailureAfterEveryTaskHasRun) {
  ThreadPerJob threads;
  std::atomic<int> ran{0};
  EXPECT_THROW(run_and_wait(&threads, 20,
                            [&](size_t i) {
                              ran.fetch_add(1);
                              if (i == 3) throw std::runtime_error("task");
                            }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 20);
  EXPECT_THROW(run_and_wait(
                   nullptr, 2, [](size_t) {}, [] { throw std::logic_error("own"); }),
               std::logic_error);
}

TEST(BackgroundJob, AWaitForAJobNobodyStartedRunsItOnTheWaiter) {
  HeldJobs never;
  std::thread::id ran_on;
  auto job = BackgroundJob::start(&never, [&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::thread::id());
  job.wait();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  never.run_all();  // the worker comes too late and does not run it again
  EXPECT_EQ(ran_on, std::this_thread::get_id());

  int runs = 0;
  {
    auto inline_job = BackgroundJob::start(nullptr, [&] { ++runs; });
  }
  EXPECT_EQ(runs, 1) << "without an executor the job runs at once";
}

TEST(BackgroundJob, DestroyingTheHandleWaitsForARunningJob) {
  ThreadPerJob threads;
  std::atomic<bool> finished{false};
  {
    auto job = BackgroundJob::start(&threads, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      finished = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace korvale::parallel
