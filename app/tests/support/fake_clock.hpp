// A clock that stands still until a test moves it. Its timers fire in time order while advance()
// moves the clock past them; queued work of the event loop runs after each timer, so coroutines
// woken by one timer can start the next before the clock moves on.
#pragma once

#include <QDateTime>
#include <functional>
#include <map>
#include <memory>

#include "shared/app_clock.hpp"

namespace korvale::app::testing {

class FakeClock final : public AppClock {
 public:
  // Starts at an arbitrary steady time and at `utcStartMs` on the wall clock.
  explicit FakeClock(int64_t utcStartMs = 1'780'000'000'000);

  SteadyTime steadyNow() const override { return _now; }
  int64_t utcNowMs() const override;
  TimerHandle startTimer(Milliseconds delay, std::function<void()> fired,
                         bool repeating = false) override;

  // Moves both clocks forward by `delta`, firing every timer that falls due on the way.
  void advance(Milliseconds delta);
  // Moves only the wall clock (a user changing the system time).
  void setWallClock(int64_t utcMs) { _utcOffsetMs = utcMs - elapsedMs() - _utcStartMs; }
  // Timers that have not fired or been cancelled.
  int pendingTimers() const;

 private:
  struct Timer {
    std::function<void()> fired;
    Milliseconds period{0};
    bool cancelled = false;
  };
  class Control;

  int64_t elapsedMs() const;

  SteadyTime _start;
  SteadyTime _now;
  int64_t _utcStartMs;
  int64_t _utcOffsetMs = 0;
  uint64_t _nextSequence = 0;
  // Due time and sequence: timers due at the same time fire in the order they were started.
  std::map<std::pair<SteadyTime, uint64_t>, std::shared_ptr<Timer>> _timers;
};

// Runs the event loop until `done` answers true or `timeout` of real time passed; true when done.
bool runEventsUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Runs the queued work of the event loop (a few rounds, for work that queues more work).
void drainEvents();

}  // namespace korvale::app::testing
