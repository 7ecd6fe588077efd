// The clock every screen, budget and timer of the application reads. Time comes in two kinds:
// the steady clock for timers, budgets and elapsed time (it never jumps), and the wall clock for
// times that are stored or shown (milliseconds since the Unix epoch, UTC). The system clock runs
// its timers on the UI event loop; tests inject a clock they advance by hand.
#pragma once

#include <QDateTime>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace korvale::app {

using SteadyTime = std::chrono::steady_clock::time_point;
using Milliseconds = std::chrono::milliseconds;

// A running timer. Destroying the handle, or cancel(), stops it; a handle that was moved from or
// default-made holds no timer.
class TimerHandle {
 public:
  class Control {
   public:
    virtual ~Control() = default;
    virtual void cancel() = 0;
    virtual bool active() const = 0;
  };

  TimerHandle() = default;
  explicit TimerHandle(std::unique_ptr<Control> control) : _control(std::move(control)) {}
  TimerHandle(TimerHandle&&) noexcept = default;
  TimerHandle& operator=(TimerHandle&& other) noexcept {
    cancel();
    _control = std::move(other._control);
    return *this;
  }
  ~TimerHandle() { cancel(); }

  void cancel() {
    if (_control) _control->cancel();
    _control.reset();
  }
  // True while the timer may still fire (a one-shot timer stops being active once it fired).
  bool active() const { return _control && _control->active(); }

 private:
  std::unique_ptr<Control> _control;
};

class AppClock {
 public:
  virtual ~AppClock() = default;

  virtual SteadyTime steadyNow() const = 0;
  // Wall-clock time in milliseconds since the Unix epoch.
  virtual int64_t utcNowMs() const = 0;
  QDateTime localNow() const { return QDateTime::fromMSecsSinceEpoch(utcNowMs()); }

  // Calls `fired` on the UI event loop after `delay`, once or every `delay`.
  virtual TimerHandle startTimer(Milliseconds delay, std::function<void()> fired,
                                 bool repeating = false) = 0;
};

// The process's real clock; its timers need a running Qt event loop.
AppClock& systemClock();

}  // namespace korvale::app
