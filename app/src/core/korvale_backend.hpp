// The backend as every screen sees it: one facade object for learning items, review,
// dictionaries and the library, whose operations are asynchronous and fail with
// KorvaleBackendException. Capabilities that only some facades offer are separate interfaces; a
// caller tests the facade it holds for the one it needs (dynamic_cast) and falls back without.
#pragma once

#include <qcoro/qcorotask.h>

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/dto/learning_dto.hpp"
#include "core/dto/library_dto.hpp"
#include "core/dto/review_dto.hpp"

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
  // attempts. A facade without a library (a test stand-in) fails each with
  // "UNSUPPORTED_OPERATION".
  virtual QCoro::Task<core::SourcePageDto> listSources(core::SourceQueryDto query);
  virtual QCoro::Task<core::SourceDto> getSource(QString sourceId);
  virtual QCoro::Task<> removeSource(QString sourceId);
  virtual QCoro::Task<core::LearningResourceImportReportDto> importLearningResourceDirectory(
      core::ImportLearningResourceDirectoryRequestDto request);
  virtual QCoro::Task<core::SubtitleCuePageDto> listSubtitleCues(core::SubtitleCueQueryDto query);
  virtual QCoro::Task<core::PlaybackProgressDto> savePlaybackProgress(
      core::SavePlaybackProgressRequestDto request);
  virtual QCoro::Task<std::vector<core::PronunciationAttemptDto>> listPronunciationAttempts(
      QString sourceId, std::optional<QString> subtitleTrackId = std::nullopt);
  virtual QCoro::Task<core::PronunciationAttemptDto> savePronunciationAttempt(
      core::SavePronunciationAttemptRequestDto request);

  // --- review and learning: queues, answers, statistics, learning items, synced preferences.
  // A facade that does not serve one of these (a test's stand-in) fails it with
  // "UNSUPPORTED_OPERATION"; NativeKorvaleBackend serves them all.
  virtual QCoro::Task<core::LearningItemPageDto> listLearningItems(
      core::LearningItemQueryDto query);
  virtual QCoro::Task<core::LearningItemDto> collectLearningItem(
      core::CollectLearningItemRequestDto request);
  virtual QCoro::Task<core::LearningItemDto> updateLearningItem(
      core::UpdateLearningItemRequestDto request);
  virtual QCoro::Task<core::LearningItemDto> archiveLearningItem(
      core::ArchiveLearningItemRequestDto request);
  virtual QCoro::Task<core::DueReviewPageDto> loadDueReviews(core::DueReviewRequestDto request);
  virtual QCoro::Task<core::DueReviewPageDto> loadStudyQueue(core::StudyQueueRequestDto request);
  virtual QCoro::Task<core::ReviewOutcomeDto> submitReview(core::SubmitReviewRequestDto request);
  virtual QCoro::Task<core::ReviewIntervalPreviewsDto> previewReviewIntervals(QString cardId,
                                                                              int64_t nowMs);
  virtual QCoro::Task<core::TodayReviewSummaryDto> loadTodayReviewSummary(
      core::TodayReviewSummaryRequestDto request);
  virtual QCoro::Task<core::ReviewDashboardDto> loadReviewDashboard(
      core::ReviewDashboardRequestDto request);
  virtual QCoro::Task<core::ReviewPreferencesDto> loadReviewPreferences();
  virtual QCoro::Task<core::ReviewPreferencesDto> saveReviewPreferences(
      core::SaveReviewPreferencesRequestDto request);
  virtual QCoro::Task<std::vector<core::UserPreferenceDto>> listUserPreferences();
  virtual QCoro::Task<core::UserPreferencePageDto> listUserPreferencesPage(
      core::UserPreferenceQueryDto query);
  virtual QCoro::Task<core::UserPreferenceDto> saveUserPreference(
      core::SaveUserPreferenceRequestDto request);
  // --- end of review and learning

 protected:
  // What an operation a facade does not serve answers (the defaults above):
  // "UNSUPPORTED_OPERATION".
  [[noreturn]] static void throwUnsupportedOperation(const char* operation);
};

// Example sentences from the subtitles of the user's own videos.
class KorvaleLocalVideoExampleBackend {
 public:
  virtual ~KorvaleLocalVideoExampleBackend() = default;
  virtual QCoro::Task<std::vector<core::LocalVideoStudyExampleDto>> listLocalVideoStudyExamples(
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

// --- review and learning: capability interfaces
class KorvaleReviewDayPlanBackend {
 public:
  virtual ~KorvaleReviewDayPlanBackend() = default;
  // Nothing when no plan is stored for the day, or the stored one is incomplete and expired.
  virtual QCoro::Task<std::optional<core::ReviewDayPlanDto>> loadReviewDayPlan(
      int64_t nowMs, int64_t dayStartMs) = 0;
  virtual QCoro::Task<core::ReviewDayPlanDto> saveReviewDayPlan(
      core::SaveReviewDayPlanRequestDto request) = 0;
  virtual QCoro::Task<std::vector<core::ReviewDayPlanSummaryDto>> listReviewDayPlans(
      int64_t nowMs, int64_t fromDayStartMs, int64_t toDayStartMs) = 0;
  virtual QCoro::Task<QSet<QString>> loadReservedReviewItemIds(int64_t nowMs) = 0;
  // The study queue of a missed day (`dayStartMs` is that day's start).
  virtual QCoro::Task<core::DueReviewPageDto> loadMakeupStudyQueue(
      core::StudyQueueRequestDto request) = 0;
  virtual QCoro::Task<core::ReviewOutcomeDto> submitMakeupReview(
      core::SubmitReviewRequestDto request, int64_t dayStartMs) = 0;
};

// Collect and update without the learning snapshot, and imports in one batch.
class KorvaleLearningImportBackend {
 public:
  virtual ~KorvaleLearningImportBackend() = default;
  virtual QCoro::Task<core::LearningItemDto> collectLearningItemForImport(
      core::CollectLearningItemRequestDto request) = 0;
  virtual QCoro::Task<core::LearningItemDto> updateLearningItemForImport(
      core::UpdateLearningItemRequestDto request) = 0;
  virtual QCoro::Task<core::LearningItemImportBatchReportDto> importLearningItemsForImport(
      std::vector<core::LearningItemImportRecordDto> records) = 0;
};

class KorvaleCollectedWordTextBackend {
 public:
  virtual ~KorvaleCollectedWordTextBackend() = default;
  virtual QCoro::Task<core::CollectedWordTextPageDto> listCollectedWordTexts(
      std::optional<QString> cursor) = 0;
};

class KorvaleKnownWordSamplingBackend {
 public:
  virtual ~KorvaleKnownWordSamplingBackend() = default;
  virtual QCoro::Task<QStringList> sampleKnownWords(int64_t count, QStringList excludedWords,
                                                    int64_t seed) = 0;
};

class KorvaleLearningStateCountsBackend {
 public:
  virtual ~KorvaleLearningStateCountsBackend() = default;
  virtual QCoro::Task<core::LearningItemStateCountsDto> loadLearningItemStateCounts() = 0;
};

// Opens a facade scoped to one wordbook; the caller closes it. The empty id gives this facade.
class KorvaleWordbookBackendFactory {
 public:
  virtual ~KorvaleWordbookBackendFactory() = default;
  virtual QCoro::Task<std::shared_ptr<KorvaleBackend>> openWordbook(QString wordbookId) = 0;
};

class KorvaleWordbookLookupBackend {
 public:
  virtual ~KorvaleWordbookLookupBackend() = default;
  virtual QCoro::Task<std::optional<core::LearningItemDto>> findWordbookItem(QString text) = 0;
};

class KorvaleWordbookManagementBackend {
 public:
  virtual ~KorvaleWordbookManagementBackend() = default;
  virtual QCoro::Task<core::WordbookEntryPageDto> listWordbookEntries(
      QString query, std::optional<QString> cursor) = 0;
};

class KorvaleWordbookSeedBackend {
 public:
  virtual ~KorvaleWordbookSeedBackend() = default;
  virtual QCoro::Task<> ensureWordbookWords(QStringList words) = 0;
};
// --- end of review and learning capability interfaces

class KorvaleSyncRefreshableBackend {
 public:
  virtual ~KorvaleSyncRefreshableBackend() = default;
  // Drops what the facade cached after a sync changed the data.
  virtual void invalidateAfterSync() = 0;
};

}  // namespace korvale::app
