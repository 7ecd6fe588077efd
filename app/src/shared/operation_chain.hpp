// Runs asynchronous operations one at a time, in the order they were queued: each starts when the
// previous one has ended, whether it succeeded or failed. The chain must outlive what it runs.
#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <type_traits>

#include "shared/completer.hpp"

namespace korvale::app {

class OperationChain {
 public:
  OperationChain() { _idle.complete(); }

  template <class T>
  QCoro::Task<T> enqueue(std::function<QCoro::Task<T>()> operation) {
    Completer<> mine;
    Future<> previous = std::exchange(_tail, mine.future());
    co_await previous;
    struct Release {
      Completer<> completer;
      ~Release() { completer.complete(); }
    } release{mine};
    co_return co_await operation();
  }

 private:
  Completer<> _idle;
  Future<> _tail = _idle.future();
};

}  // namespace korvale::app
