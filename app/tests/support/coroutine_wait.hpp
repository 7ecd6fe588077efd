// Drives a coroutine to its end from a test: runs the event loop until the task (or future)
// completes, then returns its value or rethrows its failure. (QCoro::waitFor never returns when
// the awaited task fails, so tests use these.) A task that does not end within `timeoutMs` of
// real time fails the test with an exception.
#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "coroutine_wait.hpp"
#include "fake_clock.hpp"
#include "shared/completer.hpp"

namespace korvale::app::testing {

namespace wait_detail {

template <class T, class Awaitable>
QCoro::Task<> capture(Awaitable awaitable, std::optional<T>* value, std::exception_ptr* error,
                      bool* done) {
  try {
    value->emplace(co_await std::move(awaitable));
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
}

template <class Awaitable>
QCoro::Task<> captureVoid(Awaitable awaitable, std::exception_ptr* error, bool* done) {
  try {
    co_await std::move(awaitable);
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
}

}  // namespace wait_detail

template <class T>
T waitFor(QCoro::Task<T> task, int timeoutMs = 30'000) {
  std::exception_ptr error;
  bool done = false;
  if constexpr (std::is_void_v<T>) {
    auto runner = wait_detail::captureVoid(std::move(task), &error, &done);
    if (!runEventsUntil([&] { return done; }, timeoutMs)) {
      throw std::runtime_error("the awaited task did not end in time");
    }
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> value;
    auto runner = wait_detail::capture<T>(std::move(task), &value, &error, &done);
    if (!runEventsUntil([&] { return done; }, timeoutMs)) {
      throw std::runtime_error("the awaited task did not end in time");
    }
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
}

template <class T>
T waitFor(Future<T> future, int timeoutMs = 30'000) {
  return waitFor([](Future<T> f) -> QCoro::Task<T> { co_return co_await f; }(std::move(future)),
                 timeoutMs);
}

}  // namespace korvale::app::testing
