// Indexes the subtitle cues of local videos as example sentences while the user is idle, chunk by
// chunk, and prepares the examples of single collected words on request. One drain loop at a
// time; a requested scan goes before the words; retryable backend errors are retried up to four
// times in a row, the fifth ends the loop until the next schedule() call. UI event loop only.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "shared/app_clock.hpp"
#include "shared/completer.hpp"

namespace korvale::app {

class VideoExampleBackgroundIndexer
    : public std::enable_shared_from_this<VideoExampleBackgroundIndexer> {
 public:
  static constexpr Milliseconds kPauseAfterStep{40};
  static constexpr int kFirstBatch = 4;
  static constexpr int kMinBatch = 1;
  static constexpr int kMaxBatch = 16;
  static constexpr int64_t kSlowStepMs = 8;  // above: halves the batch
  static constexpr int64_t kFastStepMs = 4;  // below: adds one
  static constexpr int kRetriedFailures = 4;

  struct Operations {
    // One chunk of the video example index; true when nothing is left to index.
    std::function<QCoro::Task<bool>(int batchSize)> indexChunk;
    std::function<QCoro::Task<>(QString word)> prepareWord;
    std::function<Future<>()> waitForIdle;
    std::function<bool()> canRun;
    std::function<bool()> ownerClosed;
  };

  VideoExampleBackgroundIndexer(Operations operations, AppClock& clock);

  // Requests a scan and, with a word that is not blank, the preparation of that word (trimmed,
  // lower case); starts the drain loop unless it runs.
  void schedule(std::optional<QString> word = std::nullopt);
  void dispose();

  bool isDisposed() const;
  bool isDraining() const { return _draining; }
  bool scanRequested() const { return _scanRequested; }
  QStringList words() const { return _words; }
  int batchSize() const { return _batchSize; }

 private:
  static QCoro::Task<> _drain(std::shared_ptr<VideoExampleBackgroundIndexer> self);

  Operations _operations;
  AppClock& _clock;
  QStringList _words;
  bool _scanRequested = false;
  bool _draining = false;
  bool _disposed = false;
  int _batchSize = kFirstBatch;
};

}  // namespace korvale::app
