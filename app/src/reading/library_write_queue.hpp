// Background work for the reading library. Every read-modify-write of one library file runs on a
// serial lane keyed by the file's absolute path, shared by all store instances in the process: two
// stores on one root queue behind each other, stores on other roots run beside them. A step starts
// when the one before it has finished, whether that one succeeded or failed; the lane ends when it
// runs dry. Results and errors travel in QFutures (wait with result() or co_await off the UI
// thread).
#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

namespace korvale::app::reading {

namespace detail {
void enqueueOnLane(const QString& key, std::function<void()> step);
void startInBackground(std::function<void()> work);

template <typename F>
std::function<void()> settle(std::shared_ptr<QPromise<std::invoke_result_t<F>>> promise, F action) {
  return [promise, action = std::move(action)]() mutable {
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
        action();
      } else {
        promise->addResult(action());
      }
    } catch (...) {
      promise->setException(std::current_exception());
    }
    promise->finish();
  };
}
}  // namespace detail

// Runs `action` on the lane of `key` after every step queued there before it.
template <typename F>
QFuture<std::invoke_result_t<F>> runOnLibraryLane(const QString& key, F action) {
  auto promise = std::make_shared<QPromise<std::invoke_result_t<F>>>();
  promise->start();  // a waiter blocks from now on, not only once the step runs
  auto future = promise->future();
  detail::enqueueOnLane(key, detail::settle(promise, std::move(action)));
  return future;
}

// Runs `action` on a worker thread, unordered.
template <typename F>
QFuture<std::invoke_result_t<F>> runInBackground(F action) {
  auto promise = std::make_shared<QPromise<std::invoke_result_t<F>>>();
  promise->start();
  auto future = promise->future();
  detail::startInBackground(detail::settle(promise, std::move(action)));
  return future;
}

}  // namespace korvale::app::reading
