#include "parallel/executor.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

namespace korvale::parallel {

namespace detail {

// The tasks of one batch. Threads claim tasks by number, so each runs exactly once, by whichever
// thread gets to it first. Helper jobs hold the group alive; one that starts after the batch was
// waited for finds nothing left to claim.
class TaskGroup {
 public:
  TaskGroup(size_t count, std::function<void(size_t)> task)
      : count_(count), task_(std::move(task)) {}

  // Runs tasks until none is left to claim.
  void work() {
    for (size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < count_;
         i = next_.fetch_add(1, std::memory_order_relaxed)) {
      try {
        task_(i);
      } catch (...) {
        record(std::current_exception());
      }
      if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == count_) {
        std::lock_guard lock(mutex_);  // the waiter checks under this lock before it sleeps
        all_finished_.notify_all();
      }
    }
  }

  void record(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
  }

  // Waits until every task has finished, then rethrows the first failure (once).
  void wait() {
    std::unique_lock lock(mutex_);
    all_finished_.wait(lock, [&] { return finished_.load(std::memory_order_acquire) == count_; });
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  const size_t count_;
  const std::function<void(size_t)> task_;
  std::atomic<size_t> next_{0};
  std::atomic<size_t> finished_{0};
  std::mutex mutex_;
  std::condition_variable all_finished_;
  std::exception_ptr failure_;
};

}  // namespace detail

TaskBatch& TaskBatch::operator=(TaskBatch&& other) noexcept {
  if (this != &other) {
    try {
      wait();
    } catch (...) {
    }
    group_ = std::move(other.group_);
  }
  return *this;
}

TaskBatch::~TaskBatch() {
  try {
    wait();
  } catch (...) {
  }
}

TaskBatch TaskBatch::start(Executor* executor, size_t count, std::function<void(size_t)> task) {
  TaskBatch batch;
  batch.group_ = std::make_shared<detail::TaskGroup>(count, std::move(task));
  if (executor != nullptr && count > 0) {
    const size_t helpers = std::min(count, executor->worker_count());
    for (size_t i = 0; i < helpers; ++i) {
      executor->post([group = batch.group_] { group->work(); });
    }
  }
  return batch;
}

void TaskBatch::wait() {
  if (!group_) return;
  const auto group = std::move(group_);
  group->work();
  group->wait();
}

void run_and_wait(Executor* executor, size_t count, const std::function<void(size_t)>& task,
                  const std::function<void()>& own) {
  auto batch = TaskBatch::start(executor, count, std::cref(task));
  if (own) {
    try {
      own();
    } catch (...) {
      batch.wait();
      throw;
    }
  }
  batch.wait();
}

// The job and who runs it: the first thread to claim it, a worker or the waiting owner.
struct BackgroundJob::State {
  std::function<void()> job;
  std::atomic<bool> claimed{false};
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool done = false;

  // Runs the job when this thread claims it first; false when another thread had.
  bool run_if_unclaimed() {
    if (claimed.exchange(true, std::memory_order_acq_rel)) return false;
    set(started);
    job();
    set(done);
    return true;
  }
  void set(bool& flag) {
    std::lock_guard lock(mutex);
    flag = true;
    changed.notify_all();
  }
};

BackgroundJob& BackgroundJob::operator=(BackgroundJob&& other) noexcept {
  if (this != &other) {
    wait();
    state_ = std::move(other.state_);
  }
  return *this;
}

BackgroundJob BackgroundJob::start(Executor* executor, std::function<void()> job) {
  BackgroundJob started;
  started.state_ = std::make_shared<State>();
  started.state_->job = std::move(job);
  if (executor == nullptr) {
    started.state_->run_if_unclaimed();
  } else {
    executor->post([state = started.state_] { state->run_if_unclaimed(); });
  }
  return started;
}

void BackgroundJob::wait() {
  if (!state_ || state_->run_if_unclaimed()) return;
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->done; });
}

bool BackgroundJob::wait_until_started(std::chrono::milliseconds timeout) {
  if (!state_) return false;
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->started; });
}

bool BackgroundJob::run_here_if_unstarted() {
  return state_ && state_->run_if_unclaimed();
}

}  // namespace korvale::parallel
