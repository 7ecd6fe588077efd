// A value that arrives later, awaitable from any number of coroutines: the UI loop's counterpart of
// a promise and its future. complete() and fail() settle it once (later calls are ignored); every
// coroutine waiting on it resumes from the event loop after the settling call has returned, never
// inside it, so a caller can settle while it walks its own lists.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvale::app {

namespace completion_detail {

template <class T>
struct Value {
  std::optional<T> value;
  void set(T v) { value = std::move(v); }
  T get() const { return *value; }
};
template <>
struct Value<void> {
  void get() const {}
};

template <class T>
struct State : Value<T> {
  bool settled = false;
  std::exception_ptr error;
  std::vector<std::coroutine_handle<>> waiters;

  void resumeWaiters() {
    auto waiters = std::exchange(this->waiters, {});
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;  // the process is ending: nothing runs any more
    for (auto handle : waiters) {
      QMetaObject::invokeMethod(
          application, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
  }
};

}  // namespace completion_detail

template <class T = void>
class Future {
 public:
  using State = completion_detail::State<T>;
  explicit Future(std::shared_ptr<State> state) : _state(std::move(state)) {}

  bool isCompleted() const { return _state->settled; }
  // The same value on its way (both from one completer).
  bool operator==(const Future& other) const { return _state == other._state; }

  bool await_ready() const noexcept { return _state->settled; }
  void await_suspend(std::coroutine_handle<> handle) { _state->waiters.push_back(handle); }
  T await_resume() const {
    if (_state->error) std::rethrow_exception(_state->error);
    return _state->get();
  }

 private:
  std::shared_ptr<State> _state;
};

template <class T = void>
class Completer {
 public:
  using State = completion_detail::State<T>;

  Future<T> future() const { return Future<T>(_state); }
  bool isCompleted() const { return _state->settled; }

  template <class U = T>
  requires(!std::is_void_v<U>) void complete(U value) {
    if (_state->settled) return;
    _state->set(std::move(value));
    settle();
  }
  template <class U = T>
  requires std::is_void_v<U>
  void complete() {
    if (_state->settled) return;
    settle();
  }
  void fail(std::exception_ptr error) {
    if (_state->settled) return;
    _state->error = std::move(error);
    settle();
  }

 private:
  void settle() {
    _state->settled = true;
    _state->resumeWaiters();
  }

  std::shared_ptr<State> _state = std::make_shared<State>();
};

}  // namespace korvale::app
