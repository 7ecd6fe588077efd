// Builds the full-text search index of the user's dictionaries while the user is idle: one chunk
// at a time through the facade's chunk call, dictionaries in turn, with a batch size that follows
// how long each chunk took. It waits on the background work budget before every chunk, holds back
// for 4 s after each foreground dictionary operation (on the steady clock, so a wall clock set back
// changes nothing), retries retryable backend errors and drops a dictionary on any other error
// until a later discovery finds its index pending again. UI event loop only.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "core/dto/dictionary_dto.hpp"
#include "shared/app_clock.hpp"
#include "shared/completer.hpp"

namespace korvale::app {

// Completes after `delay` on `clock`.
QCoro::Task<> sleepFor(AppClock& clock, Milliseconds delay);

class DictionaryBackgroundIndexer
    : public std::enable_shared_from_this<DictionaryBackgroundIndexer> {
 public:
  static constexpr Milliseconds kDeferral{4000};
  static constexpr Milliseconds kPauseAfterChunk{24};
  static constexpr Milliseconds kRetryWait{80};
  static constexpr int kFirstBatch = 4;
  static constexpr int kMinBatch = 1;
  static constexpr int kMaxBatch = 128;
  static constexpr int64_t kSlowChunkMs = 49;  // halves the batch
  static constexpr int64_t kFastChunkMs = 16;  // below: doubles it

  struct Operations {
    std::function<QCoro::Task<QList<core::DictionaryInfoDto>>()> listDictionaries;
    std::function<QCoro::Task<QList<core::DictionarySearchIndexStateDto>>()> listSearchIndexStates;
    std::function<QCoro::Task<core::DictionarySearchIndexStateDto>(QString dictionaryId,
                                                                   int batchSize)>
        buildChunk;
    // True when background work may run now.
    std::function<bool()> canBuild;
    // Completes when the budget may let background work run (or its owner went away).
    std::function<Future<>()> waitForIdle;
    // True once the owner closed: the indexer then counts as disposed.
    std::function<bool()> ownerClosed;
  };

  DictionaryBackgroundIndexer(Operations operations, AppClock& clock);

  // Queues every enabled dictionary (of `dictionaryIds` when given) whose index is pending or
  // indexing and starts the worker; completes once the work is queued, not when it is built.
  Future<> discoverAndSchedule(std::optional<QSet<QString>> dictionaryIds = std::nullopt);
  // No chunk starts within the next 4 s (a deferral is only ever extended).
  void defer();
  // Drops the dictionary's queued work; a chunk of it in flight finishes but is not followed.
  void cancel(const QString& dictionaryId);
  // Stops all further work for good.
  void dispose();

  bool isDisposed() const;
  bool isRunning() const { return _running; }
  QStringList pending() const { return _pending; }
  int batchSize() const { return _batchSize; }
  std::optional<SteadyTime> deferredUntil() const { return _deferredUntil; }

 private:
  static QCoro::Task<> _discover(std::shared_ptr<DictionaryBackgroundIndexer> self,
                                 std::optional<QSet<QString>> restriction, Completer<> queued);
  static QCoro::Task<> _run(std::shared_ptr<DictionaryBackgroundIndexer> self);
  QCoro::Task<bool> _waitForBuildBudget();
  Milliseconds _remainingDeferral();
  void _ensureWorker();
  void _queue(const QString& dictionaryId);

  Operations _operations;
  AppClock& _clock;
  QStringList _pending;  // insertion order: the first is built next
  QSet<QString> _cancelled;
  bool _disposed = false;
  bool _running = false;
  int _batchSize = kFirstBatch;
  std::optional<SteadyTime> _deferredUntil;
};

}  // namespace korvale::app
