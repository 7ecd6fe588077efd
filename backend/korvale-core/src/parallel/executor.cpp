#include "parallel/executor.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace korvale::parallel {

namespace {

// The tasks of one run_and_wait. Threads claim tasks by number, so each runs exactly once, by
// whichever thread gets to it first. Helper jobs hold the group alive; one that starts after the
// caller has returned finds nothing left to claim and never touches the caller's task again.
class TaskGroup {
 public:
  TaskGroup(size_t count, const std::function<void(size_t)>& task) : count_(count), task_(&task) {}

  // Runs tasks until none is left to claim.
  void work() {
    for (size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < count_;
         i = next_.fetch_add(1, std::memory_order_relaxed)) {
      try {
        (*task_)(i);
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

  // Waits until every task has finished, then rethrows the first failure.
  void wait() {
    std::unique_lock lock(mutex_);
    all_finished_.wait(lock, [&] { return finished_.load(std::memory_order_acquire) == count_; });
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  const size_t count_;
  const std::function<void(size_t)>* task_;
  std::atomic<size_t> next_{0};
  std::atomic<size_t> finished_{0};
  std::mutex mutex_;
  std::condition_variable all_finished_;
  std::exception_ptr failure_;
};

}  // namespace

void run_and_wait(Executor* executor, size_t count, const std::function<void(size_t)>& task,
                  const std::function<void()>& own) {
  auto group = std::make_shared<TaskGroup>(count, task);
  if (executor != nullptr && count > 0) {
    const size_t helpers = std::min(count, executor->worker_count());
    for (size_t i = 0; i < helpers; ++i) executor->post([group] { group->work(); });
  }
  if (own) {
    try {
      own();
    } catch (...) {
      group->record(std::current_exception());
    }
  }
  group->work();
  group->wait();
}

// The job and who runs it: the first thread to claim it, a worker or the waiting owner.
struct BackgroundJob::State {
  std::function<void()> job;
  std::atomic<bool> claimed{false};
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;

  // Runs the job when this thread claims it first; false when another thread had.
  bool run_if_unclaimed() {
    if (claimed.exchange(true, std::memory_order_acq_rel)) return false;
    job();
    std::lock_guard lock(mutex);
    done = true;
    finished.notify_all();
    return true;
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
  state_->finished.wait(lock, [&] { return state_->done; });
}

}  // namespace korvale::parallel
