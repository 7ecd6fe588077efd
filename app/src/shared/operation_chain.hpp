// Runs asynchronous operations one at a time, in the order they asked: an operation awaits
// acquire() before it starts and holds the returned ticket until it ends (the next one starts
// when the ticket goes, whether the operation succeeded or failed).
#pragma once

#include <qcoro/qcorotask.h>

#include <utility>

#include "shared/completer.hpp"

namespace korvale::app {

class OperationChain {
 public:
  class Ticket {
   public:
    explicit Ticket(Completer<> done) : _done(std::move(done)) {}
    Ticket(Ticket&& other) noexcept : _done(std::exchange(other._done, std::nullopt)) {}
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket() {
      if (_done) _done->complete();
    }

   private:
    std::optional<Completer<>> _done;
  };

  OperationChain() { _idle.complete(); }

  QCoro::Task<Ticket> acquire() {
    Completer<> mine;
    Future<> previous = std::exchange(_tail, mine.future());
    co_await previous;
    co_return Ticket(mine);
  }

 private:
  Completer<> _idle;
  Future<> _tail = _idle.future();
};

}  // namespace korvale::app
