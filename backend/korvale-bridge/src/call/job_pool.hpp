// The pool on which the jobs of the call interface run: a fixed number of worker threads taking
// jobs from one shared first-in first-out queue without bound. A job blocks its worker for the
// whole call, so at most as many calls run at once as there are workers; the others wait in the
// queue in arrival order.
//
// A worker that runs out of jobs polls the queue for a short while before it parks, so the next
// call of a busy caller starts without a thread wake-up. At most kMaxPolling workers poll at once:
// more would only take processor time from the threads doing the work.
//
// The pool is also the executor of the stores' parallel work (parallel::Executor): a posted job
// waits in the same queue as the calls.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "parallel/executor.hpp"

namespace korvale::bridge {

class JobPool final : public parallel::Executor {
 public:
  using Job = parallel::Executor::Job;

  explicit JobPool(size_t workers, std::chrono::microseconds idle_spin = kIdleSpin);
  // Lets the queued jobs finish, then joins the workers.
  ~JobPool() override;
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  void submit(Job job);
  void post(Job job) override { submit(std::move(job)); }
  size_t worker_count() const override { return workers_.size(); }

  // The process's pool, one worker per logical processor, created on first use and never torn
  // down (jobs may still be running when the process ends).
  static JobPool& shared();

  static constexpr std::chrono::microseconds kIdleSpin{50};
  static constexpr size_t kMaxPolling = 2;

 private:
  void work();
  bool take(Job& job);
  void poll() const;

  const std::chrono::microseconds idle_spin_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> queue_;
  std::atomic<size_t> queued_{0};   // the queue's length, readable without the lock
  std::atomic<size_t> polling_{0};  // workers polling the queue before they park
  size_t parked_ = 0;               // workers waiting on `ready_`; guarded by the mutex
  bool stopping_ = false;           // guarded by the mutex
  std::vector<std::jthread> workers_;
};

}  // namespace korvale::bridge
