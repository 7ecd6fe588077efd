// Running independent pieces of one operation on other threads. The stores own no threads: the
// backend's job pool implements Executor and is handed down to the work that can use it (the
// compression of an import's entry bodies, the checkpoint after an import). Every such piece of
// work also runs without an executor, on the calling thread alone, with the same result.
//
//   parallel::run_and_wait(executor, chunks, [&](size_t i) { compress(chunk[i]); },
//                          [&] { insert(previous_batch); });
//
// run_and_wait never deadlocks, even when the caller is itself a pool worker or every worker is
// blocked elsewhere: the caller takes every task that no worker has started yet, so it only ever
// waits for tasks that are running.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace korvale::parallel {

class Executor {
 public:
  using Job = std::move_only_function<void()>;

  virtual ~Executor() = default;
  // Hands `job` to one of the executor's threads and returns at once. Jobs start in any order,
  // possibly long after they were posted.
  virtual void post(Job job) = 0;
  // How many threads run posted jobs.
  virtual size_t worker_count() const = 0;
};

namespace detail {
class TaskGroup;
}

// Tasks started on an executor now and waited for later. The waiting thread helps: it runs every
// task that no other thread has started yet, so it only ever waits for tasks that are running.
// Without an executor the tasks run in the wait, in order. Destroying a batch waits for it.
class TaskBatch {
 public:
  TaskBatch() = default;
  TaskBatch(TaskBatch&&) noexcept = default;
  TaskBatch& operator=(TaskBatch&& other) noexcept;
  TaskBatch(const TaskBatch&) = delete;
  TaskBatch& operator=(const TaskBatch&) = delete;
  ~TaskBatch();

  // task(0) ... task(count - 1), each run exactly once.
  static TaskBatch start(Executor* executor, size_t count, std::function<void(size_t)> task);
  // Returns once every task has finished, rethrowing the first exception a task threw; at once
  // for an empty batch or one already waited for.
  void wait();

 private:
  std::shared_ptr<detail::TaskGroup> group_;
};

// Runs task(0) ... task(count - 1), each exactly once, and returns when all have finished. The
// tasks are offered to the executor's threads; the calling thread first runs `own` (work that
// must stay on it, such as writes on its database connection), then runs the tasks no other
// thread has started. Without an executor the caller runs `own`, then every task in order.
// The first exception a task or `own` throws is rethrown here once every task has finished.
void run_and_wait(Executor* executor, size_t count, const std::function<void(size_t)>& task,
                  const std::function<void()>& own = {});

// One job handed to an executor (or run at once on the calling thread without one) that its owner
// can wait for. Waiting for a job that no thread has started yet runs it on the waiting thread, so
// the wait never depends on a free worker. Destroying the handle waits: the job never outlives its
// owner.
class BackgroundJob {
 public:
  BackgroundJob() = default;
  BackgroundJob(BackgroundJob&&) noexcept = default;
  BackgroundJob& operator=(BackgroundJob&& other) noexcept;
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;
  ~BackgroundJob() { wait(); }

  // The job must not throw.
  static BackgroundJob start(Executor* executor, std::function<void()> job);
  // Returns once the job has run; at once when there is none.
  void wait();
  // Waits up to `timeout` for a thread to start the job; true when one has.
  bool wait_until_started(std::chrono::milliseconds timeout);
  // Runs the job on this thread when no thread has started it yet; true when it ran here.
  bool run_here_if_unstarted();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace korvale::parallel
