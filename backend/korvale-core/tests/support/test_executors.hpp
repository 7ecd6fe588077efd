// Executors for tests: one that runs every posted job at once on a thread of its own, and one that
// keeps the jobs until the test runs them (every worker busy elsewhere).
#pragma once

#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "parallel/executor.hpp"

namespace korvale::testing {

class ThreadPerJob final : public parallel::Executor {
 public:
  ~ThreadPerJob() override {
    for (auto& thread : threads_) thread.join();
  }
  void post(Job job) override {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(job));
  }
  size_t worker_count() const override { return 4; }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

class HeldJobs final : public parallel::Executor {
 public:
  void post(Job job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  size_t worker_count() const override { return 2; }
  size_t queued() {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }
  void run_all() {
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

}  // namespace korvale::testing
