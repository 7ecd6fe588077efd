// A time-based animation on the application clock: its value runs from 0 to 1 over a duration,
// it asks for a frame every 16 ms while it runs, and it reports when it completes or is stopped.
// On an injected clock a test moves it frame by frame.
#pragma once

#include <functional>

#include "shared/app_clock.hpp"

namespace korvale::app {

namespace easing {
double easeOut(double t);
double easeOutCubic(double t);
double easeInCubic(double t);
double easeOutBack(double t);
}  // namespace easing

class ClockAnimation {
 public:
  ClockAnimation(AppClock& clock, Milliseconds duration);

  // Called on every frame while running, and once more at the end.
  void onFrame(std::function<void()> frame) { _frame = std::move(frame); }
  // Called when a run ends, completed or stopped.
  void onEnd(std::function<void()> end) { _end = std::move(end); }

  // Runs forward from 0; a run in progress is stopped first.
  void forward();
  void stop();
  bool isRunning() const { return _running; }
  // The progress 0..1 (1 after a completed run, the reached value after a stopped one).
  double value() const;

 private:
  void tick();

  AppClock& _clock;
  Milliseconds _duration;
  SteadyTime _startedAt{};
  double _value = 0;
  bool _running = false;
  TimerHandle _ticker;
  TimerHandle _endTimer;
  std::function<void()> _frame;
  std::function<void()> _end;
};

}  // namespace korvale::app
