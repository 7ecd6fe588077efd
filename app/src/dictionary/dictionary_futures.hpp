// Coroutines here never co_await a call expression: GCC 12 destroys the temporaries of a full
// expression that holds a co_await twice (by-value arguments included). The operand is always a
// named future or task.
//
// Shared futures for the dictionary's asynchronous work on the UI event loop: a coroutine's result
// exposed as a QFuture that any number of callers may await, failed futures, and the "tail" of a
// chain of steps that never fails, so that the next step can wait for the previous one whatever
// its outcome.
#pragma once

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QFuture>
#include <QList>
#include <QPromise>
#include <QTimer>
#include <chrono>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

namespace korvale::app {

// Runs the task at once (it starts eagerly) and returns a future of its result or exception.
template <typename T>
QFuture<T> futureOf(QCoro::Task<T> task) {
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  [](QCoro::Task<T> running, std::shared_ptr<QPromise<T>> result) -> QCoro::Task<> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(running);
      } else {
        result->addResult(co_await std::move(running));
      }
    } catch (...) {
      result->setException(std::current_exception());
    }
    result->finish();
  }(std::move(task), promise);
  return future;
}

template <typename T>
QFuture<T> failedFuture(std::exception_ptr error) {
  QPromise<T> promise;
  QFuture<T> future = promise.future();
  promise.start();
  promise.setException(std::move(error));
  promise.finish();
  return future;
}

template <typename T, typename E>
QFuture<T> failedFuture(E error) {
  return failedFuture<T>(std::make_exception_ptr(std::move(error)));
}

template <typename T>
QFuture<T> readyFuture(T value) {
  QPromise<T> promise;
  QFuture<T> future = promise.future();
  promise.start();
  promise.addResult(std::move(value));
  promise.finish();
  return future;
}

inline QFuture<void> readyFuture() {
  QPromise<void> promise;
  QFuture<void> future = promise.future();
  promise.start();
  promise.finish();
  return future;
}

// A future that completes when `future` ends, successfully or not, and never fails.
template <typename T>
QFuture<void> settled(QFuture<T> future) {
  return futureOf([](QFuture<T> awaited) -> QCoro::Task<void> {
    try {
      co_await awaited;
    } catch (...) {
    }
  }(std::move(future)));
}

// Completes with the first of the futures to end (failing when that one failed), or after the
// time-out when one is given. Continuations run on the UI event loop.
inline QFuture<void> firstFinished(
    const QList<QFuture<void>>& futures,
    std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  auto done = std::make_shared<bool>(false);
  const auto finish = [promise, done](std::exception_ptr error) {
    if (*done) return;
    *done = true;
    if (error) promise->setException(error);
    promise->finish();
  };
  for (const QFuture<void>& future : futures) {
    QFuture<void>(future).then(QCoreApplication::instance(), [finish](QFuture<void> ended) {
      try {
        ended.waitForFinished();
        finish(nullptr);
      } catch (...) {
        finish(std::current_exception());
      }
    });
  }
  if (timeout)
    QTimer::singleShot(*timeout, QCoreApplication::instance(), [finish] { finish(nullptr); });
  return promise->future();
}

// Waits for a future and swallows its error (clean-up steps and chain tails).
template <typename T>
QCoro::Task<void> awaitIgnoringErrors(QFuture<T> future) {
  try {
    co_await future;
  } catch (...) {
  }
}

}  // namespace korvale::app
