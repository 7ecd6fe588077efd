#include "core/dictionary_background_indexer.hpp"

#include <QDebug>
#include <algorithm>
#include <utility>

#include "core/korvale_backend.hpp"
#include "shared/coroutines.hpp"

namespace korvale::app {
namespace {

bool needsChunks(core::DictionarySearchIndexStatus status) {
  return status == core::DictionarySearchIndexStatus::pending ||
         status == core::DictionarySearchIndexStatus::indexing;
}

}  // namespace

QCoro::Task<> sleepFor(AppClock& clock, Milliseconds delay) {
  Completer<> elapsed;
  const TimerHandle timer = clock.startTimer(delay, [elapsed]() mutable { elapsed.complete(); });
  Future<> done = elapsed.future();
  co_await done;
}

DictionaryBackgroundIndexer::DictionaryBackgroundIndexer(Operations operations, AppClock& clock)
    : _operations(std::move(operations)), _clock(clock) {}

bool DictionaryBackgroundIndexer::isDisposed() const {
  return _disposed || (_operations.ownerClosed && _operations.ownerClosed());
}

Future<> DictionaryBackgroundIndexer::discoverAndSchedule(
    std::optional<QSet<QString>> dictionaryIds) {
  Completer<> queued;
  if (isDisposed()) {
    queued.complete();
  } else {
    detach(_discover(shared_from_this(), std::move(dictionaryIds), queued));
  }
  return queued.future();
}

QCoro::Task<> DictionaryBackgroundIndexer::_discover(
    std::shared_ptr<DictionaryBackgroundIndexer> self, std::optional<QSet<QString>> restriction,
    Completer<> queued) {
  while (!self->isDisposed()) {
    bool retry = false;
    try {
      if (!co_await self->_waitForBuildBudget()) break;
      const QList<core::DictionaryInfoDto> dictionaries =
          co_await self->_operations.listDictionaries();
      if (!co_await self->_waitForBuildBudget()) break;
      const QList<core::DictionarySearchIndexStateDto> states =
          co_await self->_operations.listSearchIndexStates();
      if (self->isDisposed()) break;
      QSet<QString> eligible;
      for (const auto& dictionary : dictionaries) {
        if (dictionary.isEnabled && (!restriction || restriction->contains(dictionary.id))) {
          eligible.insert(dictionary.id);
        }
      }
      for (const auto& state : states) {
        if (!eligible.contains(state.dictionaryId) || !needsChunks(state.status)) continue;
        self->_cancelled.remove(state.dictionaryId);
        self->_queue(state.dictionaryId);
      }
      self->_ensureWorker();
    } catch (const KorvaleBackendException& error) {
      retry = error.retryable();
    } catch (...) {
    }
    if (!retry || self->isDisposed()) break;
    co_await sleepFor(self->_clock, kRetryWait);
  }
  queued.complete();
}

void DictionaryBackgroundIndexer::defer() {
  if (isDisposed()) return;
  const SteadyTime candidate = _clock.steadyNow() + kDeferral;
  if (!_deferredUntil || candidate > *_deferredUntil) _deferredUntil = candidate;
}

void DictionaryBackgroundIndexer::cancel(const QString& dictionaryId) {
  _cancelled.insert(dictionaryId);
  _pending.removeAll(dictionaryId);
}

void DictionaryBackgroundIndexer::dispose() {
  _disposed = true;
  _pending.clear();
  _cancelled.clear();
}

void DictionaryBackgroundIndexer::_queue(const QString& dictionaryId) {
  if (!_pending.contains(dictionaryId)) _pending.append(dictionaryId);
}

QCoro::Task<bool> DictionaryBackgroundIndexer::_waitForBuildBudget() {
  while (!isDisposed() && !_operations.canBuild()) {
    Future<> idle = _operations.waitForIdle();
    co_await idle;
  }
  co_return !isDisposed();
}

Milliseconds DictionaryBackgroundIndexer::_remainingDeferral() {
  if (!_deferredUntil) return Milliseconds(0);
  const auto remaining = std::chrono::ceil<Milliseconds>(*_deferredUntil - _clock.steadyNow());
  if (remaining <= Milliseconds(0)) {
    _deferredUntil.reset();
    return Milliseconds(0);
  }
  return remaining;
}

void DictionaryBackgroundIndexer::_ensureWorker() {
  if (isDisposed() || _running || _pending.isEmpty()) return;
  _running = true;
  detach(_run(shared_from_this()));
}

QCoro::Task<> DictionaryBackgroundIndexer::_run(std::shared_ptr<DictionaryBackgroundIndexer> self) {
  self->_batchSize = kFirstBatch;
  bool firstChunk = true;
  try {
    while (!self->isDisposed() && !self->_pending.isEmpty()) {
      if (!co_await self->_waitForBuildBudget()) break;
      const Milliseconds remaining = self->_remainingDeferral();
      if (remaining > Milliseconds(0)) {
        co_await sleepFor(self->_clock, remaining);
        continue;
      }
      const QString id = self->_pending.takeFirst();
      if (self->_cancelled.contains(id)) continue;

      bool retry = false;
      const SteadyTime started = self->_clock.steadyNow();
      if (std::exchange(firstChunk, false)) {
        // When a build (re)starts, on the steady clock, for anyone who follows it from outside.
        qInfo().noquote()
            << "Korvale dictionary index: building" << id << "at steady ms"
            << std::chrono::duration_cast<Milliseconds>(started.time_since_epoch()).count();
      }
      try {
        auto pending = self->_operations.buildChunk(id, self->_batchSize);
        const core::DictionarySearchIndexStateDto state = co_await std::move(pending);
        const auto elapsedMs =
            std::chrono::duration_cast<Milliseconds>(self->_clock.steadyNow() - started).count();
        int batch = self->_batchSize;
        if (elapsedMs >= kSlowChunkMs) {
          batch /= 2;
        } else if (elapsedMs < kFastChunkMs) {
          batch *= 2;
        }
        self->_batchSize = std::clamp(batch, kMinBatch, kMaxBatch);
        if (state.status == core::DictionarySearchIndexStatus::ready) {
          qInfo().noquote() << "Korvale dictionary index:" << id << "ready";
        }
        if (!self->isDisposed() && !self->_cancelled.contains(id) && needsChunks(state.status)) {
          self->_queue(id);
        }
      } catch (const KorvaleBackendException& error) {
        retry = !self->isDisposed() && !self->_cancelled.contains(id) && error.retryable();
      } catch (...) {
        // Any other failure drops the dictionary until a later discovery.
      }
      if (retry) {
        self->_queue(id);
        co_await sleepFor(self->_clock, kRetryWait);
      }
      if (!self->isDisposed()) co_await sleepFor(self->_clock, kPauseAfterChunk);
    }
  } catch (...) {
  }
  self->_running = false;
  self->_ensureWorker();
}

}  // namespace korvale::app
