#include "dictionary_audio_playback_coordinator.hpp"

#include "dictionary_futures.hpp"

namespace korvale::app {

namespace {

QCoro::Task<void> runStopCallback(PlaybackStopCallback callback) {
  if (!callback) co_return;
  try {
    QFuture<void> stopping = callback();
    co_await stopping;
  } catch (...) {
    // A failing stop callback must not keep the next owner from playing.
  }
}

}  // namespace

bool DictionaryAudioPlaybackLease::isActive() const {
  return _coordinator->generation() == _generation && _coordinator->owner() == _owner;
}

QFuture<std::optional<DictionaryAudioPlaybackLease>> DictionaryAudioPlaybackCoordinator::activate(
    PlaybackOwner owner, PlaybackStopCallback stop) {
  const int64_t generation = ++_generation;
  PlaybackStopCallback previous = std::move(_stopCallback);
  _owner = owner;
  _stopCallback = std::move(stop);
  return futureOf(
      [](DictionaryAudioPlaybackCoordinator* self, PlaybackStopCallback previous,
         PlaybackOwner owner,
         int64_t generation) -> QCoro::Task<std::optional<DictionaryAudioPlaybackLease>> {
        QCoro::Task<void> stopping = runStopCallback(std::move(previous));
        co_await std::move(stopping);
        if (self->_generation == generation && self->_owner == owner) {
          co_return DictionaryAudioPlaybackLease(self, owner, generation);
        }
        co_return std::nullopt;
      }(this, std::move(previous), owner, generation));
}

QFuture<void> DictionaryAudioPlaybackCoordinator::stop(std::optional<PlaybackOwner> owner) {
  if (!owner) ++_interruptionGeneration;
  if (owner && *owner != _owner) return readyFuture();
  ++_generation;
  PlaybackStopCallback callback = std::move(_stopCallback);
  _stopCallback = nullptr;
  _owner = nullptr;
  return futureOf(runStopCallback(std::move(callback)));
}

DictionaryAudioPlaybackCoordinator& dictionaryAudioPlaybackCoordinator() {
  static DictionaryAudioPlaybackCoordinator coordinator;
  return coordinator;
}

}  // namespace korvale::app
