// run_and_wait and BackgroundJob over executors that run jobs at once, on threads of their own, or
// never (every worker busy elsewhere): the caller always gets every task done and never waits for
// a job nobody runs.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "parallel/executor.hpp"

namespace korvale::parallel {
namespace {

// Queues posted jobs; the test decides when, and whether, they run.
class HeldExecutor final : public Executor {
 public:
  void post(Job job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  size_t worker_count() const override { return 4; }
  size_t queued() {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }
  void run_queued() {
    for (;;) {
      Job job;
      {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<Job> jobs_;
};

// Runs every posted job on a thread of its own.
class ThreadExecutor final : public Executor {
 public:
  ~ThreadExecutor() override {
    for (auto& thread : threads_) thread.join();
  }
  void post(Job job) override {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(job));
  }
  size_t worker_count() const override { return 3; }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

TEST(RunAndWait, RunsEveryTaskOnceAndTheCallersOwnWorkOnTheCaller) {
  ThreadExecutor threads;
  HeldExecutor never;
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
      EXPECT_EQ(never.queued(), 4u);
      never.run_queued();
      for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
    }
  }
}

TEST(RunAndWait, RethrowsTheFirstFailureAfterEveryTaskHasRun) {
  ThreadExecutor threads;
  std::atomic<int> ran{0};
  EXPECT_THROW(run_and_wait(&threads, 20,
                            [&](size_t i) {
                              ran.fetch_add(1);
                              if (i == 3) throw std::runtime_error("task");
                            }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 20);
  EXPECT_THROW(run_and_wait(nullptr, 2, [](size_t) {}, [] { throw std::logic_error("own"); }),
               std::logic_error);
}

TEST(BackgroundJob, AWaitForAJobNobodyStartedRunsItOnTheWaiter) {
  HeldExecutor never;
  std::thread::id ran_on;
  auto job = BackgroundJob::start(&never, [&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::thread::id());
  job.wait();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  never.run_queued();  // the worker comes too late and does not run it again
  EXPECT_EQ(ran_on, std::this_thread::get_id());

  int runs = 0;
  { auto inline_job = BackgroundJob::start(nullptr, [&] { ++runs; }); }
  EXPECT_EQ(runs, 1) << "without an executor the job runs at once";
}

TEST(BackgroundJob, DestroyingTheHandleWaitsForARunningJob) {
  ThreadExecutor threads;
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
