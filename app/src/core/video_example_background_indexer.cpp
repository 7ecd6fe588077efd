#include "core/video_example_background_indexer.hpp"

#include <algorithm>

#include "core/dictionary_background_indexer.hpp"
#include "core/korvale_backend.hpp"
#include "shared/coroutines.hpp"

namespace korvale::app {

VideoExampleBackgroundIndexer::VideoExampleBackgroundIndexer(Operations operations, AppClock& clock)
    : _operations(std::move(operations)), _clock(clock) {}

bool VideoExampleBackgroundIndexer::isDisposed() const {
  return _disposed || (_operations.ownerClosed && _operations.ownerClosed());
}

void VideoExampleBackgroundIndexer::schedule(std::optional<QString> word) {
  if (isDisposed()) return;
  _scanRequested = true;
  if (word) {
    const QString key = word->trimmed().toLower();
    if (!key.isEmpty() && !_words.contains(key)) _words.append(key);
  }
  if (!_draining) {
    _draining = true;
    detach(_drain(shared_from_this()));
  }
}

void VideoExampleBackgroundIndexer::dispose() {
  _disposed = true;
}

QCoro::Task<> VideoExampleBackgroundIndexer::_drain(
    std::shared_ptr<VideoExampleBackgroundIndexer> self) {
  int failures = 0;
  while (!self->isDisposed() && (self->_scanRequested || !self->_words.isEmpty())) {
    Future<> idle = self->_operations.waitForIdle();
    co_await idle;
    if (self->isDisposed()) break;
    if (!self->_operations.canRun()) continue;

    bool retry = false;
    bool stop = false;
    const bool scanning = self->_scanRequested;
    const SteadyTime started = self->_clock.steadyNow();
    try {
      if (scanning) {
        self->_scanRequested = false;
        auto pending = self->_operations.indexChunk(self->_batchSize);
        const bool complete = co_await std::move(pending);
        if (!complete) self->_scanRequested = true;
      } else {
        const QString word = self->_words.first();
        auto preparing = self->_operations.prepareWord(word);
        co_await std::move(preparing);
        self->_words.removeOne(word);
      }
      const auto elapsedMs =
          std::chrono::duration_cast<Milliseconds>(self->_clock.steadyNow() - started).count();
      int batch = self->_batchSize;
      if (elapsedMs > kSlowStepMs) {
        batch /= 2;
      } else if (elapsedMs < kFastStepMs) {
        batch += 1;
      }
      self->_batchSize = std::clamp(batch, kMinBatch, kMaxBatch);
      failures = 0;
    } catch (const KorvaleBackendException& error) {
      retry = error.retryable() && failures + 1 < kRetriedFailures + 1;
      stop = !retry;
    } catch (...) {
      stop = true;
    }
    // A failed scan stays asked for (a failed word stays queued by itself).
    if (scanning && (retry || stop)) self->_scanRequested = true;
    if (stop) break;
    if (retry) {
      ++failures;
      self->_scanRequested = true;
    }
    co_await sleepFor(self->_clock, kPauseAfterStep);
  }
  self->_draining = false;
}

}  // namespace korvale::app
