// The pool on which the jobs of the call interface run: a fixed number of worker threads taking
// jobs from one shared first-in first-out queue without bound. A job blocks its worker for the
// whole call, so at most as many calls run at once as there are workers; the others wait in the
// queue in arrival order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvale::bridge {

class JobPool {
 public:
  using Job = std::move_only_function<void()>;

  explicit JobPool(size_t workers);
  // Lets the queued jobs finish, then joins the workers.
  ~JobPool();
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  void submit(Job job);
  size_t worker_count() const { return workers_.size(); }

  // The process's pool, one worker per logical processor, created on first use and never torn
  // down (jobs may still be running when the process ends).
  static JobPool& shared();

 private:
  void work(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<Job> queue_;
  std::vector<std::jthread> workers_;
};

}  // namespace korvale::bridge
