#include "call/job_pool.hpp"

#include <algorithm>

namespace korvale::bridge {
namespace {

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

JobPool::JobPool(size_t workers, std::chrono::microseconds idle_spin) : idle_spin_(idle_spin) {
  workers = std::max<size_t>(workers, 1);
  workers_.reserve(workers);
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

JobPool::~JobPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  workers_.clear();  // joins
}

void JobPool::submit(Job job) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    queued_.store(queue_.size(), std::memory_order_release);
    wake = parked_ > 0 && queue_.size() > polling_.load(std::memory_order_acquire);
  }
  // A polling worker takes a job by itself; parked ones are woken for the jobs beyond those.
  if (wake) ready_.notify_one();
}

bool JobPool::take(Job& job) {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return false;
  job = std::move(queue_.front());
  queue_.pop_front();
  queued_.store(queue_.size(), std::memory_order_release);
  return true;
}

void JobPool::work() {
  for (;;) {
    Job job;
    if (!take(job)) {
      if (polling_.fetch_add(1, std::memory_order_acq_rel) < kMaxPolling) poll();
      polling_.fetch_sub(1, std::memory_order_acq_rel);
      // Whatever arrived meanwhile is found here under the lock, before the worker parks.
      std::unique_lock lock(mutex_);
      ++parked_;
      // Queued jobs are still served after the stop request, so every call gets its reply.
      ready_.wait(lock, [this] { return !queue_.empty() || stopping_; });
      --parked_;
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      queued_.store(queue_.size(), std::memory_order_release);
    }
    // Jobs answer their own failures with a fault reply; this only keeps the worker alive when
    // even that failed (memory exhausted).
    try {
      job();
    } catch (...) {
    }
  }
}

void JobPool::poll() const {
  const auto deadline = std::chrono::steady_clock::now() + idle_spin_;
  while (queued_.load(std::memory_order_acquire) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 64 && queued_.load(std::memory_order_relaxed) == 0; ++i) cpu_relax();
  }
}

JobPool& JobPool::shared() {
  static auto* pool = new JobPool(std::max(1u, std::thread::hardware_concurrency()));
  return *pool;
}

}  // namespace korvale::bridge
