// The one process-wide owner of audible dictionary playback: whoever is about to play takes
// ownership and the previous owner is stopped first. Generations tell every attempt in flight
// whether it was overtaken. UI event loop only.
#pragma once

#include <QFuture>
#include <cstdint>
#include <functional>
#include <optional>

namespace korvale::app {

class DictionaryAudioPlaybackCoordinator;

// Who is playing: any object, compared by identity.
using PlaybackOwner = const void*;
using PlaybackStopCallback = std::function<QFuture<void>()>;

class DictionaryAudioPlaybackLease {
 public:
  DictionaryAudioPlaybackLease(const DictionaryAudioPlaybackCoordinator* coordinator,
                               PlaybackOwner owner, int64_t generation)
      : _coordinator(coordinator), _owner(owner), _generation(generation) {}
  // The coordinator's generation is still the lease's and its owner still the lease's owner.
  bool isActive() const;
  PlaybackOwner owner() const { return _owner; }

 private:
  const DictionaryAudioPlaybackCoordinator* _coordinator;
  PlaybackOwner _owner;
  int64_t _generation;
};

class DictionaryAudioPlaybackCoordinator {
 public:
  // Stops the previous owner (its stop callback's errors are ignored) and hands `owner` a lease,
  // or none when somebody activated or stopped meanwhile.
  QFuture<std::optional<DictionaryAudioPlaybackLease>> activate(PlaybackOwner owner,
                                                                PlaybackStopCallback stop);
  // Without an owner, interrupts everything (and makes every attempt in flight stale); with one,
  // stops only that owner when it is still the current one.
  QFuture<void> stop(std::optional<PlaybackOwner> owner = std::nullopt);

  int64_t interruptionGeneration() const { return _interruptionGeneration; }
  int64_t generation() const { return _generation; }
  PlaybackOwner owner() const { return _owner; }

 private:
  PlaybackStopCallback _stopCallback;
  PlaybackOwner _owner = nullptr;
  int64_t _generation = 0;
  int64_t _interruptionGeneration = 0;
};

DictionaryAudioPlaybackCoordinator& dictionaryAudioPlaybackCoordinator();

}  // namespace korvale::app
