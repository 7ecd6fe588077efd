// Coroutines of the application (QCoro tasks on the UI event loop), and the rules that keep them
// sound with the compiler and QCoro versions this build uses:
// - Never `co_return` a member, a dereferenced pointer or any other lvalue that is not a local
//   variable: QCoro's promise moves from it. Return a copy (`co_return T(member);`).
// - Never put `co_await` inside a conditional expression (`a ? co_await x : y`): g++ 12
//   evaluates it wrongly. Use an if statement.
// - A lambda that is itself a coroutine must not capture anything it needs after its first
//   suspension: the lambda object may be gone by then. Write a member or free coroutine and let
//   a plain lambda call it.
// - Never write a lambda among the arguments of an awaited call (`co_await f([x] {...})`): g++ 12
//   destroys the converted closure twice. Name it first (`const std::function<...> g = ...;`).
// - A screen re-checks that it still exists after every co_await (a QPointer guard).
#pragma once

#include <qcoro/qcorotask.h>

namespace korvale::app {

// Starts a coroutine whose end nobody awaits: it runs on by itself until it is done.
inline void detach(QCoro::Task<> task) {
  (void)task;
}

}  // namespace korvale::app
