#include "shared/background_work_budget.hpp"

namespace korvale::app {

void PlaybackWorkBudget::setPlaying(const void* owner, bool playing) {
  if (playing) {
    _playingOwners.insert(owner);
  } else {
    _playingOwners.remove(owner);
  }
}

BackgroundWorkBudget::BackgroundWorkBudget(AppClock& clock, std::function<bool()> isPlaybackActive)
    : _clock(clock), _isPlaybackActive(std::move(isPlaybackActive)) {}

BackgroundWorkBudget::~BackgroundWorkBudget() {
  // Nobody may stay suspended on a budget that is gone.
  while (!_waits.empty()) finish(_waits.begin());
}

bool BackgroundWorkBudget::canRunWithoutLifecycle() const {
  if (!_busyOwners.isEmpty()) return false;
  if (_isPlaybackActive && _isPlaybackActive()) return false;
  if (!_lastInteractionAt) return true;
  return _clock.steadyNow() - *_lastInteractionAt >= kIdleThreshold;
}

void BackgroundWorkBudget::recordInteraction() {
  _lastInteractionAt = _clock.steadyNow();
}

void BackgroundWorkBudget::setForegroundBusy(const void* owner, bool busy) {
  if (busy) {
    _busyOwners.insert(owner);
  } else {
    _busyOwners.remove(owner);
  }
}

void BackgroundWorkBudget::setForeground(bool foreground) {
  _foreground = foreground;
  if (foreground) recordInteraction();
}

Future<> BackgroundWorkBudget::waitUntilIdle(const void* owner, std::function<bool()> isCancelled,
                                             bool allowWhenBackgrounded) {
  if (((allowWhenBackgrounded || _foreground) && canRunWithoutLifecycle()) ||
      (isCancelled && isCancelled())) {
    Completer<> done;
    done.complete();
    return done.future();
  }
  _waits.push_back(IdleWait{std::move(isCancelled), allowWhenBackgrounded, owner, Completer<>()});
  Future<> future = _waits.back().completer.future();
  if (!_pollTimer.active()) {
    _pollTimer = _clock.startTimer(
        kPollInterval, [this] { pollIdleWaits(); }, true);
  }
  return future;
}

void BackgroundWorkBudget::cancelWaits(const void* owner) {
  if (!owner) return;
  for (auto it = _waits.begin(); it != _waits.end();) {
    auto next = std::next(it);
    if (it->owner == owner) finish(it);
    it = next;
  }
}

void BackgroundWorkBudget::finish(std::list<IdleWait>::iterator wait) {
  Completer<> completer = wait->completer;
  _waits.erase(wait);
  if (_waits.empty()) _pollTimer.cancel();
  completer.complete();
}

void BackgroundWorkBudget::pollIdleWaits() {
  const bool idle = canRunWithoutLifecycle();
  bool released = false;
  for (auto it = _waits.begin(); it != _waits.end();) {
    auto next = std::next(it);
    if (it->isCancelled && it->isCancelled()) {
      finish(it);
    } else if (!released && idle && (_foreground || it->allowWhenBackgrounded)) {
      finish(it);
      released = true;
    }
    it = next;
  }
}

PlaybackWorkBudget& playbackWorkBudget() {
  static PlaybackWorkBudget budget;
  return budget;
}

BackgroundWorkBudget& backgroundWorkBudget() {
  static BackgroundWorkBudget budget(systemClock(),
                                     [] { return playbackWorkBudget().isPlaying(); });
  return budget;
}

}  // namespace korvale::app
