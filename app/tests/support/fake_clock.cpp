#include "fake_clock.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

namespace korvale::app::testing {

class FakeClock::Control final : public TimerHandle::Control {
 public:
  explicit Control(std::weak_ptr<Timer> timer) : _timer(std::move(timer)) {}
  void cancel() override {
    if (auto timer = _timer.lock()) timer->cancelled = true;
  }
  bool active() const override {
    auto timer = _timer.lock();
    return timer && !timer->cancelled;
  }

 private:
  std::weak_ptr<Timer> _timer;
};

FakeClock::FakeClock(int64_t utcStartMs)
    : _start(SteadyTime{} + std::chrono::hours(1000)), _now(_start), _utcStartMs(utcStartMs) {}

int64_t FakeClock::elapsedMs() const {
  return std::chrono::duration_cast<Milliseconds>(_now - _start).count();
}

int64_t FakeClock::utcNowMs() const {
  return _utcStartMs + _utcOffsetMs + elapsedMs();
}

TimerHandle FakeClock::startTimer(Milliseconds delay, std::function<void()> fired, bool repeating) {
  auto timer = std::make_shared<Timer>();
  timer->fired = std::move(fired);
  timer->period = repeating ? std::max(delay, Milliseconds(1)) : Milliseconds(0);
  _timers.emplace(std::pair{_now + std::max(delay, Milliseconds(0)), _nextSequence++}, timer);
  return TimerHandle(std::make_unique<Control>(timer));
}

void FakeClock::advance(Milliseconds delta) {
  const SteadyTime target = _now + delta;
  drainEvents();
  while (!_timers.empty() && _timers.begin()->first.first <= target) {
    auto node = _timers.extract(_timers.begin());
    const auto timer = node.mapped();
    if (timer->cancelled) continue;
    _now = node.key().first;
    if (timer->period.count() > 0) {
      _timers.emplace(std::pair{_now + timer->period, _nextSequence++}, timer);
    } else {
      timer->cancelled = true;  // fired: no longer active
    }
    timer->fired();
    drainEvents();
  }
  _now = target;
  drainEvents();
}

int FakeClock::pendingTimers() const {
  int count = 0;
  for (const auto& [key, timer] : _timers) count += timer->cancelled ? 0 : 1;
  return count;
}

void drainEvents() {
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool runEventsUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done()) {
    if (elapsed.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!done()) QThread::usleep(200);
  }
  return true;
}

}  // namespace korvale::app::testing
