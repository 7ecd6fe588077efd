// Decides when the application starts a sync run on its own: on launch and resume, 2 s after
// local changes, on a periodic timer, never sooner than the minimum interval after the last
// known sync, with retries after failures (30 s doubling to 300 s) and at most two retries of a
// run that left work behind. It only decides timing; the run itself is a callback.
#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "shared/app_clock.hpp"

namespace korvale::app {

class AppAutoSyncScheduler {
 public:
  struct Callbacks {
    std::function<bool()> isEnabled;          // automatic sync is allowed now
    std::function<bool()> canStartSync;       // the coordinator can start a run
    std::function<bool()> hasIncompleteSync;  // the last run left work behind
    std::function<QCoro::Task<>()> runSync;   // one automatic run; fails when the run fails
  };
  struct Timing {
    Milliseconds retryBaseDelay{30'000};
    Milliseconds maxRetryDelay{300'000};
    Milliseconds localChangeDelay{2'000};
    Milliseconds interval{0};         // period of the timer; zero means none
    Milliseconds minimumInterval{0};  // least time between the last sync and a new run
  };

  AppAutoSyncScheduler(Callbacks callbacks, AppClock& clock, Timing timing);
  ~AppAutoSyncScheduler();

  void configure(Milliseconds minimumInterval, Milliseconds interval);
  void start();
  void appResumed() { request(Milliseconds(0)); }
  void localDataChanged() { request(_timing.localChangeDelay); }
  void availabilityChanged();
  void externalSyncCompleted();
  void retryIncompleteSync();
  // Moves the last sync time (wall clock, ms since the epoch) forward only.
  void seedLastSyncAt(int64_t utcMs);
  void dispose();

  bool isPending() const { return _state->pending; }
  bool isRunning() const { return _state->inFlight; }
  std::optional<int64_t> lastSyncAt() const { return _state->lastSyncAt; }
  Milliseconds interval() const { return _timing.interval; }
  Milliseconds minimumInterval() const { return _timing.minimumInterval; }
  bool hasPeriodicTimer() const { return _periodicTimer.active(); }

 private:
  struct State {
    bool disposed = false;
    bool pending = false;
    bool inFlight = false;
    bool retryTriggered = false;
    int retryAttempt = 0;
    int incompleteRetryCount = 0;
    std::optional<int64_t> lastSyncAt;
  };

  void request(Milliseconds delay);
  Milliseconds remainingMinimumInterval(int64_t now);
  void startPendingRun();
  static QCoro::Task<> run(AppAutoSyncScheduler* self, std::weak_ptr<State> state);
  void runEnded(bool failed);
  void scheduleRetry();
  void clearRetry();

  Callbacks _callbacks;
  AppClock& _clock;
  Timing _timing;
  std::shared_ptr<State> _state = std::make_shared<State>();
  TimerHandle _pendingTimer;
  TimerHandle _periodicTimer;
  TimerHandle _retryTimer;
};

}  // namespace korvale::app
