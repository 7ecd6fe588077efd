// The backend as every screen sees it: one facade object for learning items, review,
// dictionaries and the library, whose operations are asynchronous and fail with
// KorvaleBackendException. Capabilities that only some facades offer are separate interfaces; a
// caller tests the facade it holds for the one it needs (dynamic_cast) and falls back without.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/library_dto.hpp"

namespace korvale::app {

class NativeSyncLocalEngine;

// A failed facade operation: the backend's code, a Chinese message for the user, whether the
// same call may succeed when repeated, and the finer reason of the backend when it gave one.
class KorvaleBackendException : public std::runtime_error {
 public:
  KorvaleBackendException(QString code, QString message, bool retryable = false,
                          std::optional<QString> reason = std::nullopt);

  const QString& code() const { return _code; }
  const QString& message() const { return _message; }
  bool retryable() const { return _retryable; }
  const std::optional<QString>& reason() const { return _reason; }
  // The code, ": " and the message.
  QString toString() const;

 private:
  QString _code;
  QString _message;
  bool _retryable;
  std::optional<QString> _reason;
};

class KorvaleBackend {
 public:
  virtual ~KorvaleBackend() = default;
  // Closes the workspace; later operations fail with "WORKSPACE_CLOSED". Idempotent.
  virtual QCoro::Task<> close() = 0;

  // Library: imported media sources, their subtitle cues, playback progress and pronunciation
  // attempts. A facade without a library (a test stand-in) fails each with "UNSUPPORTED".
  virtual QCoro::Task<SourcePageDto> listSources(SourceQueryDto query);
  virtual QCoro::Task<SourceDto> getSource(QString sourceId);
  virtual QCoro::Task<> removeSource(QString sourceId);
  virtual QCoro::Task<LearningResourceImportReportDto> importLearningResourceDirectory(
      ImportLearningResourceDirectoryRequestDto request);
  virtual QCoro::Task<SubtitleCuePageDto> listSubtitleCues(SubtitleCueQueryDto query);
  virtual QCoro::Task<PlaybackProgressDto> savePlaybackProgress(
      SavePlaybackProgressRequestDto request);
  virtual QCoro::Task<std::vector<PronunciationAttemptDto>> listPronunciationAttempts(
      QString sourceId, std::optional<QString> subtitleTrackId = std::nullopt);
  virtual QCoro::Task<PronunciationAttemptDto> savePronunciationAttempt(
      SavePronunciationAttemptRequestDto request);
};

// Example sentences from the subtitles of the user's own videos.
class KorvaleLocalVideoExampleBackend {
 public:
  virtual ~KorvaleLocalVideoExampleBackend() = default;
  virtual QCoro::Task<std::vector<LocalVideoStudyExampleDto>> listLocalVideoStudyExamples(
      QString word) = 0;
};

// The folder "review-sessions" beside the learning database (it need not exist yet).
class KorvaleLocalReviewSessionBackend {
 public:
  virtual ~KorvaleLocalReviewSessionBackend() = default;
  virtual QString reviewSessionDirectoryPath() const = 0;
};

class KorvaleSyncCapableBackend {
 public:
  virtual ~KorvaleSyncCapableBackend() = default;
  virtual NativeSyncLocalEngine& syncLocalEngine() = 0;
};

class KorvaleSyncRefreshableBackend {
 public:
  virtual ~KorvaleSyncRefreshableBackend() = default;
  // Drops what the facade cached after a sync changed the data.
  virtual void invalidateAfterSync() = 0;
};

}  // namespace korvale::app
