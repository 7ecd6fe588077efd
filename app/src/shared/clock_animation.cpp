#include "shared/clock_animation.hpp"

#include <algorithm>
#include <cmath>

namespace korvale::app {

namespace easing {
// The standard curves (cubic Béziers and the back overshoot) in closed form or by bisection.
namespace {
double cubicBezier(double x1, double y1, double x2, double y2, double t) {
  auto at = [](double a, double b, double s) {
    return 3 * a * s * (1 - s) * (1 - s) + 3 * b * s * s * (1 - s) + s * s * s;
  };
  double low = 0, high = 1, s = t;
  for (int i = 0; i < 40; ++i) {
    s = (low + high) / 2;
    if (at(x1, x2, s) < t)
      low = s;
    else
      high = s;
  }
  return at(y1, y2, s);
}
}  // namespace

double easeOut(double t) {
  return cubicBezier(0.0, 0.0, 0.58, 1.0, std::clamp(t, 0.0, 1.0));
}
double easeOutCubic(double t) {
  const double u = 1 - std::clamp(t, 0.0, 1.0);
  return 1 - u * u * u;
}
double easeInCubic(double t) {
  const double v = std::clamp(t, 0.0, 1.0);
  return v * v * v;
}
double easeOutBack(double t) {
  constexpr double c1 = 1.70158, c3 = c1 + 1;
  const double u = std::clamp(t, 0.0, 1.0) - 1;
  return 1 + c3 * u * u * u + c1 * u * u;
}
}  // namespace easing

ClockAnimation::ClockAnimation(AppClock& clock, Milliseconds duration)
    : _clock(clock), _duration(duration) {}

void ClockAnimation::forward() {
  if (_running) stop();
  _running = true;
  _value = 0;
  _startedAt = _clock.steadyNow();
  _ticker = _clock.startTimer(
      Milliseconds(16), [this] { tick(); }, true);
  // Frames come every 16 ms; the run still ends exactly at its duration.
  _endTimer = _clock.startTimer(_duration, [this] { tick(); });
  if (_frame) _frame();
}

void ClockAnimation::stop() {
  if (!_running) return;
  _running = false;
  _ticker.cancel();
  _endTimer.cancel();
  if (_end) _end();
}

double ClockAnimation::value() const {
  return _value;
}

void ClockAnimation::tick() {
  if (!_running) return;
  const double elapsed =
      std::chrono::duration<double, std::milli>(_clock.steadyNow() - _startedAt).count();
  _value = _duration.count() <= 0 ? 1.0 : std::clamp(elapsed / double(_duration.count()), 0.0, 1.0);
  if (_frame) _frame();
  if (_value >= 1.0) {
    _running = false;
    _ticker.cancel();
    _endTimer.cancel();
    if (_end) _end();
  }
}

}  // namespace korvale::app
