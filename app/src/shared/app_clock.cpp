#include "shared/app_clock.hpp"

#include <QPointer>
#include <QTimer>

namespace korvale::app {
namespace {

class QtTimerControl final : public TimerHandle::Control {
 public:
  QtTimerControl(Milliseconds delay, std::function<void()> fired, bool repeating)
      : _timer(new QTimer) {
    _timer->setSingleShot(!repeating);
    _timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(_timer, &QTimer::timeout, _timer, [fired = std::move(fired)] { fired(); });
    _timer->start(delay);
  }
  ~QtTimerControl() override { cancel(); }

  void cancel() override {
    if (_timer) {
      _timer->stop();
      // The callback may be the one cancelling its own timer: delete once it has returned.
      _timer->deleteLater();
      _timer = nullptr;
    }
  }
  bool active() const override { return _timer && _timer->isActive(); }

 private:
  QPointer<QTimer> _timer;
};

class SystemClock final : public AppClock {
 public:
  SteadyTime steadyNow() const override { return std::chrono::steady_clock::now(); }
  int64_t utcNowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
  TimerHandle startTimer(Milliseconds delay, std::function<void()> fired, bool repeating) override {
    return TimerHandle(std::make_unique<QtTimerControl>(delay, std::move(fired), repeating));
  }
};

}  // namespace

AppClock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace korvale::app
