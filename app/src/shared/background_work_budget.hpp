// When optional background work may run: only while the application is in the foreground, no
// foreground task is busy, nothing plays, and the user has not touched anything for 4 s.
// Background tasks ask canRun() before each step or wait with waitUntilIdle(); foreground tasks
// mark themselves busy; the activity monitor stamps every interaction.
//
// Owners (of busy marks and of waits) are compared by identity. Waits are released from a 100 ms
// poll, at most one per poll, oldest first, so waiting tasks resume one at a time.
#pragma once

#include <qcoro/qcorotask.h>

#include <QSet>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>

#include "shared/app_clock.hpp"
#include "shared/completer.hpp"

namespace korvale::app {

// The owners that play audio or video right now.
class PlaybackWorkBudget {
 public:
  bool isPlaying() const { return !_playingOwners.isEmpty(); }
  void setPlaying(const void* owner, bool playing);

 private:
  QSet<const void*> _playingOwners;
};

class BackgroundWorkBudget {
 public:
  static constexpr Milliseconds kIdleThreshold{4000};
  static constexpr Milliseconds kPollInterval{100};

  BackgroundWorkBudget(AppClock& clock, std::function<bool()> isPlaybackActive);
  ~BackgroundWorkBudget();
  BackgroundWorkBudget(const BackgroundWorkBudget&) = delete;
  BackgroundWorkBudget& operator=(const BackgroundWorkBudget&) = delete;

  bool canRun() const { return _foreground && canRunWithoutLifecycle(); }
  bool foreground() const { return _foreground; }
  void recordInteraction();
  void setForegroundBusy(const void* owner, bool busy);
  // Stores the foreground flag; coming to the foreground counts as an interaction.
  void setForeground(bool foreground);

  // Completes when background work may run (in the foreground unless `allowWhenBackgrounded`), or
  // when `isCancelled` answers true; never fails.
  Future<> waitUntilIdle(const void* owner = nullptr, std::function<bool()> isCancelled = {},
                         bool allowWhenBackgrounded = false);
  // Completes every pending wait of `owner` at once.
  void cancelWaits(const void* owner);
  int pendingWaits() const { return int(_waits.size()); }

  // Marks the budget busy while `action` runs, also when it fails.
  template <class T>
  QCoro::Task<T> runForeground(std::function<QCoro::Task<T>()> action) {
    const auto token = std::make_unique<char>();
    BusyMark mark(*this, token.get());
    co_return co_await action();
  }

 private:
  struct IdleWait {
    std::function<bool()> isCancelled;
    bool allowWhenBackgrounded;
    const void* owner;
    Completer<> completer;
  };
  class BusyMark {
   public:
    BusyMark(BackgroundWorkBudget& budget, const void* owner) : _budget(budget), _owner(owner) {
      _budget.setForegroundBusy(_owner, true);
    }
    ~BusyMark() { _budget.setForegroundBusy(_owner, false); }

   private:
    BackgroundWorkBudget& _budget;
    const void* _owner;
  };

  bool canRunWithoutLifecycle() const;
  void pollIdleWaits();
  void finish(std::list<IdleWait>::iterator wait);

  AppClock& _clock;
  std::function<bool()> _isPlaybackActive;
  std::optional<SteadyTime> _lastInteractionAt;
  bool _foreground = true;
  QSet<const void*> _busyOwners;
  std::list<IdleWait> _waits;  // oldest first
  TimerHandle _pollTimer;
};

// The process-wide budgets, created on first use over the system clock.
PlaybackWorkBudget& playbackWorkBudget();
BackgroundWorkBudget& backgroundWorkBudget();

}  // namespace korvale::app
