#include "bridge_generated/job_pool.hpp"

#include <algorithm>

namespace korvale::bridge {

JobPool::JobPool(size_t workers) {
  workers_.reserve(workers);
  for (size_t i = 0; i < std::max<size_t>(workers, 1); ++i) {
    workers_.emplace_back([this](std::stop_token stop) { work(stop); });
  }
}

JobPool::~JobPool() {
  for (auto& worker : workers_) worker.request_stop();
  ready_.notify_all();
  workers_.clear();  // joins
}

void JobPool::submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void JobPool::work(std::stop_token stop) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      // Queued jobs are still served after a stop request, so every call gets its reply.
      ready_.wait(lock, stop, [this] { return !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // Jobs answer their own failures with a fault reply; this only keeps the worker alive when
    // even that failed (memory exhausted).
    try {
      job();
    } catch (...) {
    }
  }
}

JobPool& JobPool::shared() {
  static auto* pool = new JobPool(std::max(1u, std::thread::hardware_concurrency()));
  return *pool;
}

}  // namespace korvale::bridge
