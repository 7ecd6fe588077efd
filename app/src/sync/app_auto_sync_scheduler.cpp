#include "sync/app_auto_sync_scheduler.hpp"

#include <algorithm>

namespace korvale::app {

AppAutoSyncScheduler::AppAutoSyncScheduler(Callbacks callbacks, AppClock& clock, Timing timing)
    : _callbacks(std::move(callbacks)), _clock(clock), _timing(timing) {}

AppAutoSyncScheduler::~AppAutoSyncScheduler() {
  dispose();
}

void AppAutoSyncScheduler::configure(Milliseconds minimumInterval, Milliseconds interval) {
  if (_state->disposed) return;
  if (minimumInterval == _timing.minimumInterval && interval == _timing.interval) return;
  _timing.minimumInterval = minimumInterval;
  _timing.interval = interval;
  _periodicTimer.cancel();
  if (interval.count() > 0) {
    start();
  } else {
    _state->pending = false;
    _pendingTimer.cancel();
    clearRetry();
  }
}

void AppAutoSyncScheduler::start() {
  if (_state->disposed || _periodicTimer.active()) return;
  if (_timing.interval.count() > 0) {
    _periodicTimer = _clock.startTimer(
        _timing.interval, [this] { appResumed(); }, true);
  }
}

void AppAutoSyncScheduler::availabilityChanged() {
  if (_state->disposed) return;
  if (_state->pending && !_state->inFlight && _callbacks.canStartSync()) request(Milliseconds(0));
}

void AppAutoSyncScheduler::externalSyncCompleted() {
  if (_state->disposed) return;
  if (_callbacks.hasIncompleteSync()) {
    retryIncompleteSync();
    return;
  }
  _state->pending = false;
  _pendingTimer.cancel();
  clearRetry();
  seedLastSyncAt(_clock.utcNowMs());
}

void AppAutoSyncScheduler::retryIncompleteSync() {
  if (_state->disposed || !_callbacks.isEnabled() || _retryTimer.active()) return;
  if (_state->incompleteRetryCount < 2) {
    ++_state->incompleteRetryCount;
    scheduleRetry();
  }
}

void AppAutoSyncScheduler::seedLastSyncAt(int64_t utcMs) {
  if (_state->disposed) return;
  if (!_state->lastSyncAt || utcMs > *_state->lastSyncAt) _state->lastSyncAt = utcMs;
}

void AppAutoSyncScheduler::dispose() {
  if (_state->disposed) return;
  _state->disposed = true;
  _state->pending = false;
  _pendingTimer.cancel();
  _periodicTimer.cancel();
  clearRetry();
}

void AppAutoSyncScheduler::request(Milliseconds delay) {
  if (_state->disposed) return;
  if (!_callbacks.isEnabled()) {
    _state->pending = false;
    _pendingTimer.cancel();
    return;
  }
  _state->pending = true;
  if (_state->inFlight) return;  // the run's end asks again
  const Milliseconds wait =
      std::max({delay, Milliseconds(0), remainingMinimumInterval(_clock.utcNowMs())});
  _pendingTimer = _clock.startTimer(wait, [this] { startPendingRun(); });
}

Milliseconds AppAutoSyncScheduler::remainingMinimumInterval(int64_t now) {
  if (_state->retryTriggered || !_state->lastSyncAt) return Milliseconds(0);
  const int64_t elapsed = now - *_state->lastSyncAt;
  if (elapsed < 0) {  // the clock went back: forget the last sync once
    _state->lastSyncAt.reset();
    return Milliseconds(0);
  }
  return std::max(Milliseconds(0), _timing.minimumInterval - Milliseconds(elapsed));
}

void AppAutoSyncScheduler::startPendingRun() {
  if (!_state->pending || _state->disposed) return;
  if (!_callbacks.isEnabled()) {
    _state->pending = false;
    return;
  }
  if (!_callbacks.canStartSync() || _state->inFlight) return;  // stays pending
  const int64_t now = _clock.utcNowMs();
  const Milliseconds remaining = remainingMinimumInterval(now);
  if (remaining.count() > 0) {
    _pendingTimer = _clock.startTimer(remaining, [this] { startPendingRun(); });
    return;
  }
  _state->pending = false;
  if (!_state->retryTriggered) _state->incompleteRetryCount = 0;
  _state->retryTriggered = false;
  _retryTimer.cancel();
  _state->lastSyncAt = now;
  _state->inFlight = true;
  QCoro::Task<> running = run(this, _state);
  (void)running;  // observed by run() itself
}

QCoro::Task<> AppAutoSyncScheduler::run(AppAutoSyncScheduler* self, std::weak_ptr<State> state) {
  bool failed = false;
  try {
    co_await self->_callbacks.runSync();
  } catch (...) {
    failed = true;
  }
  const auto alive = state.lock();
  if (!alive) co_return;  // the scheduler is gone
  alive->inFlight = false;
  if (alive->disposed) co_return;
  self->runEnded(failed);
}

void AppAutoSyncScheduler::runEnded(bool failed) {
  if (failed) {
    scheduleRetry();
  } else if (_callbacks.hasIncompleteSync()) {
    retryIncompleteSync();
  } else {
    clearRetry();
  }
  if (_state->pending) request(Milliseconds(0));
}

void AppAutoSyncScheduler::scheduleRetry() {
  if (!_callbacks.isEnabled() || _retryTimer.active()) return;
  const int exponent = std::clamp(_state->retryAttempt, 0, 4);
  Milliseconds delay = _timing.retryBaseDelay * (1 << exponent);
  delay = std::clamp(delay, Milliseconds(1), std::max(_timing.maxRetryDelay, Milliseconds(1)));
  ++_state->retryAttempt;
  _retryTimer = _clock.startTimer(delay, [this] {
    if (_state->disposed || !_callbacks.isEnabled()) return;
    _state->retryTriggered = true;
    request(Milliseconds(0));
  });
}

void AppAutoSyncScheduler::clearRetry() {
  _retryTimer.cancel();
  _state->retryAttempt = 0;
  _state->incompleteRetryCount = 0;
  _state->retryTriggered = false;
}

}  // namespace korvale::app
