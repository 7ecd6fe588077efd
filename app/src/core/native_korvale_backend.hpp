// NativeKorvaleBackend: the facade over the backend library's workspace. It is opened on
// korvale.db in the application-data folder and closed once; every operation runs through
// _callWithWorkspace, which refuses to start after close ("WORKSPACE_CLOSED") and turns the
// backend's error record into a KorvaleBackendException. The operations of the areas (learning,
// review, dictionaries, library) are added beside the core here, one backend call each.
#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge_api.hpp"
#include "core/dictionary_background_indexer.hpp"
#include "core/dto/dictionary_dto.hpp"
#include "core/korvale_backend.hpp"
#include "core/video_example_background_indexer.hpp"
#include "shared/app_clock.hpp"
#include "shared/background_work_budget.hpp"
#include "shared/completer.hpp"
#include "sync/native_sync_local_engine.hpp"
#include "wire/library.hpp"
#include "wire/workspace.hpp"

namespace korvale::app {

class BackgroundWorkBudget;

// The message of an operation started after close.
inline constexpr char16_t kWorkspaceClosedMessage[] = u"霁岚英语工作区已关闭";

class NativeKorvaleBackend final : public KorvaleBackend,
                                   public KorvaleReviewDayPlanBackend,
                                   public KorvaleLearningImportBackend,
                                   public KorvaleCollectedWordTextBackend,
                                   public KorvaleKnownWordSamplingBackend,
                                   public KorvaleLearningStateCountsBackend,
                                   public KorvaleWordbookBackendFactory,
                                   public KorvaleWordbookLookupBackend,
                                   public KorvaleWordbookManagementBackend,
                                   public KorvaleWordbookSeedBackend,
                                   public KorvaleLocalReviewSessionBackend,
                                   public KorvaleSyncCapableBackend,
                                   public KorvaleSyncRefreshableBackend,
                                   public KorvaleLocalVideoExampleBackend,
                                   public std::enable_shared_from_this<NativeKorvaleBackend> {
 public:
  // Opens the workspace (function 71) on korvale.db in `applicationSupportFolder`. With a wordbook
  // id the facade is scoped to that wordbook (function 97); when scoping fails the workspace is
  // closed again before the failure is passed on, so none stays open.
  // `clock` gives the times the facade stamps on requests and the local day of labels.
  static QCoro::Task<std::shared_ptr<NativeKorvaleBackend>> open(BridgeApiImpl& api,
                                                                 QString applicationSupportFolder,
                                                                 QString wordbookId = {},
                                                                 AppClock& clock = systemClock());

  // Closes the workspace (function 6) once; every caller gets the same outcome.
  QCoro::Task<> close() override;

  QString reviewSessionDirectoryPath() const override { return _reviewSessionDirectoryPath; }
  NativeSyncLocalEngine& syncLocalEngine() override { return _syncLocalEngine; }
  void invalidateAfterSync() override;

  const WorkspaceHandle& workspace() const { return _workspace; }
  bool isClosed() const { return _closed; }
  int learningSnapshotGeneration() const { return _learningSnapshotGeneration; }

  // --- review and learning
  QCoro::Task<core::DueReviewPageDto> loadStudyQueue(core::StudyQueueRequestDto request) override;
  QCoro::Task<core::DueReviewPageDto> loadMakeupStudyQueue(
      core::StudyQueueRequestDto request) override;
  QCoro::Task<core::DueReviewPageDto> loadDueReviews(core::DueReviewRequestDto request) override;
  QCoro::Task<core::ReviewOutcomeDto> submitReview(core::SubmitReviewRequestDto request) override;
  QCoro::Task<core::ReviewOutcomeDto> submitMakeupReview(core::SubmitReviewRequestDto request,
                                                         int64_t dayStartMs) override;
  QCoro::Task<core::ReviewIntervalPreviewsDto> previewReviewIntervals(QString cardId,
                                                                      int64_t nowMs) override;
  QCoro::Task<std::optional<core::ReviewDayPlanDto>> loadReviewDayPlan(int64_t nowMs,
                                                                       int64_t dayStartMs) override;
  QCoro::Task<core::ReviewDayPlanDto> saveReviewDayPlan(
      core::SaveReviewDayPlanRequestDto request) override;
  QCoro::Task<std::vector<core::ReviewDayPlanSummaryDto>> listReviewDayPlans(
      int64_t nowMs, int64_t fromDayStartMs, int64_t toDayStartMs) override;
  QCoro::Task<QSet<QString>> loadReservedReviewItemIds(int64_t nowMs) override;
  QCoro::Task<core::ReviewPreferencesDto> loadReviewPreferences() override;
  QCoro::Task<core::ReviewPreferencesDto> saveReviewPreferences(
      core::SaveReviewPreferencesRequestDto request) override;
  QCoro::Task<core::TodayReviewSummaryDto> loadTodayReviewSummary(
      core::TodayReviewSummaryRequestDto request) override;
  QCoro::Task<core::ReviewDashboardDto> loadReviewDashboard(
      core::ReviewDashboardRequestDto request) override;

  QCoro::Task<core::LearningItemDto> collectLearningItem(
      core::CollectLearningItemRequestDto request) override;
  QCoro::Task<core::LearningItemDto> collectLearningItemForImport(
      core::CollectLearningItemRequestDto request) override;
  QCoro::Task<core::LearningItemDto> updateLearningItem(
      core::UpdateLearningItemRequestDto request) override;
  QCoro::Task<core::LearningItemDto> updateLearningItemForImport(
      core::UpdateLearningItemRequestDto request) override;
  QCoro::Task<core::LearningItemDto> archiveLearningItem(
      core::ArchiveLearningItemRequestDto request) override;
  QCoro::Task<core::LearningItemPageDto> listLearningItems(
      core::LearningItemQueryDto query) override;
  QCoro::Task<core::LearningItemImportBatchReportDto> importLearningItemsForImport(
      std::vector<core::LearningItemImportRecordDto> records) override;
  QCoro::Task<core::CollectedWordTextPageDto> listCollectedWordTexts(
      std::optional<QString> cursor) override;
  QCoro::Task<core::LearningItemStateCountsDto> loadLearningItemStateCounts() override;
  QCoro::Task<QStringList> sampleKnownWords(int64_t count, QStringList excludedWords,
                                            int64_t seed) override;

  QCoro::Task<std::shared_ptr<KorvaleBackend>> openWordbook(QString wordbookId) override;
  QCoro::Task<std::optional<core::LearningItemDto>> findWordbookItem(QString text) override;
  QCoro::Task<core::WordbookEntryPageDto> listWordbookEntries(
      QString query, std::optional<QString> cursor) override;
  QCoro::Task<> ensureWordbookWords(QStringList words) override;
  QCoro::Task<std::vector<core::UserPreferenceDto>> listUserPreferences() override;
  QCoro::Task<core::UserPreferencePageDto> listUserPreferencesPage(
      core::UserPreferenceQueryDto query) override;
  QCoro::Task<core::UserPreferenceDto> saveUserPreference(
      core::SaveUserPreferenceRequestDto request) override;

  // Cards of the last study queue or due page not answered yet.
  int studyQueueRemainingCount() const { return _studyQueueRemainingCount; }
  bool learningSnapshotLoaded() const { return _learningSnapshotLoaded; }
  // The snapshot entry under the kind and text, as collecting looks it up.
  const bridge::LearningItemDto* learningSnapshotEntry(core::LearningItemKind kind,
                                                       const QString& text) const;
  // The item of the call interface as every screen sees it.
  static core::LearningItemDto _mapLearningItem(const bridge::LearningItemDto& item);
  // --- end of review and learning

  // The facade's guard for an operation: fails with "WORKSPACE_CLOSED" once close has begun.
  void _ensureOpen() const {
    if (_closed) throw _workspaceClosedError();
  }
  // One workspace call inside an operation that passed _ensureOpen: its error record mapped.
  // Callers pass named values, not class-type temporaries: GCC 12 destroys temporaries of a
  // co_await expression wrongly (double frees, use after free).
  template <class Call, class... Args>
  QCoro::Task<ReplyOf<Call>> _call(Args... args) {
    try {
      if constexpr (std::is_void_v<ReplyOf<Call>>) {
        co_await _api.call<Call>(_workspace, std::move(args)...);
      } else {
        co_return co_await _api.call<Call>(_workspace, std::move(args)...);
      }
    } catch (const ApiErrorException& error) {
      throw _backendError(error.error());
    }
  }

  // One workspace call of the facade: refused after close, its error record mapped.
  template <class Call, class... Args>
  QCoro::Task<ReplyOf<Call>> _callWithWorkspace(Args... args) {
    if (_closed) throw _workspaceClosedError();
    try {
      if constexpr (std::is_void_v<ReplyOf<Call>>) {
        co_await _api.call<Call>(_workspace, std::move(args)...);
      } else {
        co_return co_await _api.call<Call>(_workspace, std::move(args)...);
      }
    } catch (const ApiErrorException& error) {
      throw _backendError(error.error());
    }
  }

  static KorvaleBackendException _workspaceClosedError();
  static KorvaleBackendException _backendError(const bridge::ApiError& error);
  // The text under the key "reason" of the error's details (a JSON object), if there is one.
  static std::optional<QString> _apiErrorReason(const std::string& details);
  static bridge::WorkspaceConfig referenceOnlyWorkspaceConfig(const QString& databasePath);
  // The first 8 characters of a longer identifier, for messages that name a dictionary.
  static QString _shortIdentifier(const QString& identifier);
  static int64_t _platformInt64ToInt(int64_t value) { return value; }

  NativeKorvaleBackend(BridgeApiImpl& api, WorkspaceHandle workspace,
                       QString reviewSessionDirectoryPath, AppClock& clock = systemClock());

  // Entry references remembered by dictionary look-ups, by entry id (dictionary id, ":" and
  // the entry ordinal); collecting an entry sends the one it names.
  QHash<QString, bridge::DictionaryEntryRefDto> _dictionaryEntryRefCache;

  // Library operations (sources, cues, progress, pronunciation attempts, video examples).
  QCoro::Task<core::SourcePageDto> listSources(core::SourceQueryDto query) override;
  QCoro::Task<core::SourceDto> getSource(QString sourceId) override;
  QCoro::Task<> removeSource(QString sourceId) override;
  // After a successful import: an interaction on the background budget and a run of the
  // video-example indexer, so that new videos are indexed soon (not after a failure).
  QCoro::Task<core::LearningResourceImportReportDto> importLearningResourceDirectory(
      core::ImportLearningResourceDirectoryRequestDto request) override;
  QCoro::Task<core::SubtitleCuePageDto> listSubtitleCues(core::SubtitleCueQueryDto query) override;
  QCoro::Task<core::PlaybackProgressDto> savePlaybackProgress(
      core::SavePlaybackProgressRequestDto request) override;
  QCoro::Task<std::vector<core::PronunciationAttemptDto>> listPronunciationAttempts(
      QString sourceId, std::optional<QString> subtitleTrackId = std::nullopt) override;
  QCoro::Task<core::PronunciationAttemptDto> savePronunciationAttempt(
      core::SavePronunciationAttemptRequestDto request) override;
  QCoro::Task<std::vector<core::LocalVideoStudyExampleDto>> listLocalVideoStudyExamples(
      QString word) override;
  // One chunk (1 to 16 cues) of the local video-example index as foreground work of the budget;
  // true when nothing is left to index.
  QCoro::Task<bool> runVideoExampleIndexChunk(int chunkSize);
  // The budget and the video-example indexer's trigger that the library operations use; either
  // may be absent.
  void attachLibraryWork(BackgroundWorkBudget* budget,
                         std::function<void()> scheduleVideoExampleIndexing);

  static core::SourceDto _mapSource(const bridge::SourceDto& source);
  static core::SubtitleTrackDto _mapSubtitleTrack(const bridge::SubtitleTrackDto& track);
  static core::PlaybackProgressDto _mapPlaybackProgress(
      const bridge::PlaybackProgressDto& progress);
  static core::PronunciationAttemptDto _mapPronunciationAttempt(
      const bridge::PronunciationAttemptDto& attempt);

 private:
  static QCoro::Task<> _closeWorkspace(std::shared_ptr<NativeKorvaleBackend> self,
                                       Completer<> closing);
  void _clearCaches();
  int64_t _nowMs() const { return _clock.utcNowMs(); }

  // --- review and learning
  QCoro::Task<core::DueReviewPageDto> _loadStudyQueue(core::StudyQueueRequestDto request,
                                                      bool makeup);
  QCoro::Task<core::DueReviewPageDto> _reviewPage(
      const std::vector<bridge::ReviewQueueItemDto>& items);
  QCoro::Task<core::ReviewOutcomeDto> _submitReview(core::SubmitReviewRequestDto request,
                                                    std::optional<int64_t> dayStartMs);
  QCoro::Task<core::LearningItemDto> _collectLearningItem(
      core::CollectLearningItemRequestDto request, bool useSnapshot);
  QCoro::Task<core::LearningItemDto> _updateLearningItem(core::UpdateLearningItemRequestDto request,
                                                         bool useSnapshot);
  QCoro::Task<> _ensureLearningSnapshot();
  QCoro::Task<> _loadLearningSnapshot(int generation);
  void _rememberLearningItem(const bridge::LearningItemDto& item);
  void _forgetLearningItem(const std::string& itemId);
  // --- end of review and learning

  BridgeApiImpl& _api;
  AppClock& _clock;
  WorkspaceHandle _workspace;
  // Where korvale.db lies; a wordbook's facade opens its own workspace there.
  QString _applicationSupportFolder;
  QString _reviewSessionDirectoryPath;
  NativeSyncLocalEngine _syncLocalEngine;
  std::optional<Future<>> _closing;
  bool _closed = false;
  int _learningSnapshotGeneration = 0;
  bool _learningSnapshotLoaded = false;
  int _studyQueueRemainingCount = 0;
  // The learning snapshot: the non-archived items by kind and normalised text.
  QHash<QString, bridge::LearningItemDto> _learningItemSnapshot;
  std::optional<Future<>> _learningSnapshotLoad;
  // Library
  BackgroundWorkBudget* _libraryBudget = nullptr;
  std::function<void()> _scheduleVideoExampleIndexing;

  // --- dictionaries: look-ups, catalogue and groups, search indexes, package import, indexers ---
 public:
  // Foreground look-ups: each defers background index building by 4 s and counts as busy
  // foreground work of the budget while it runs.
  QCoro::Task<core::DictionarySearchPageDto> searchDictionary(
      core::DictionarySearchRequestDto request);
  QCoro::Task<core::DictionarySearchPageDto> lookupDictionaryGroup(
      core::DictionaryGroupLookupRequestDto request);
  QCoro::Task<core::DictionaryQueryResolutionDto> resolveDictionaryQuery(QString query);
  QCoro::Task<core::DictionaryHeadwordSuggestionPageDto> suggestDictionaryHeadwords(
      core::DictionaryHeadwordSuggestionRequestDto request);
  QCoro::Task<core::DictionaryHeadwordSuggestionPageDto> suggestDictionaryGroupHeadwords(
      core::DictionaryGroupHeadwordSuggestionRequestDto request);
  QCoro::Task<core::DictionaryFullTextSearchPageDto> searchDictionaryFullText(
      core::DictionaryFullTextSearchRequestDto request);
  QCoro::Task<core::DictionaryFullTextSearchPageDto> searchDictionaryGroupFullText(
      core::DictionaryGroupFullTextSearchRequestDto request);
  QCoro::Task<std::optional<core::DictionaryResourceDto>> lookupDictionaryResource(
      QString dictionaryId, QString resourceKey);

  // The catalogue and its groups.
  QCoro::Task<QList<core::DictionaryInfoDto>> listDictionaries();
  QCoro::Task<core::DictionaryInfoDto> setDictionaryEnabled(QString dictionaryId, bool enabled);
  QCoro::Task<> removeDictionary(QString dictionaryId);
  QCoro::Task<> reorderDictionaries(QStringList orderedDictionaryIds);
  QCoro::Task<QList<core::DictionaryGroupDto>> listDictionaryGroups();
  QCoro::Task<core::DictionaryGroupDto> upsertDictionaryGroup(
      core::DictionaryGroupUpsertRequestDto request);
  QCoro::Task<core::DictionaryGroupDto> removeDictionaryGroup(QString groupId);
  // Calls `listener` synchronously after each successful package import, until the returned id
  // is given to stopListeningToDictionaryCatalogChanges.
  int dictionaryCatalogChanges(std::function<void()> listener);
  void stopListeningToDictionaryCatalogChanges(int listenerId);

  // Search indexes and resource diagnostics.
  QCoro::Task<QList<core::DictionarySearchIndexStateDto>> listDictionarySearchIndexStates();
  QCoro::Task<core::DictionarySearchIndexStateDto> buildDictionarySearchIndexChunk(
      QString dictionaryId, int batchSize = 500);
  QCoro::Task<core::DictionarySearchIndexStateDto> pauseDictionarySearchIndex(QString dictionaryId);
  QCoro::Task<core::DictionarySearchIndexStateDto> resetDictionarySearchIndex(QString dictionaryId);
  QCoro::Task<QList<core::DictionaryResourceDiagnosticDto>> listDictionaryResourceDiagnostics();

  // Imports the MDX dictionaries of a folder, one at a time and smallest first, after every
  // import asked for earlier in this process; a failed import removes what it had added.
  using DictionaryImportProgressCallback =
      std::function<void(const core::DictionaryImportProgressDto&)>;
  QCoro::Task<core::DictionaryImportResultDto> importDictionaryPackage(
      QString path, std::optional<bool> buildIndexInBackground = std::nullopt,
      DictionaryImportProgressCallback onProgress = {});
  QCoro::Task<core::DictionaryImportResultDto> importDictionaryDirectory(
      QString path, std::optional<bool> buildIndexInBackground = std::nullopt,
      DictionaryImportProgressCallback onProgress = {});
  // The remaining time of an import phase that took `elapsed` for `done` of `total` entries.
  static std::optional<Milliseconds> _estimateDictionaryImportRemaining(
      std::chrono::microseconds elapsed, int64_t done, int64_t total);

  // How long after start-up the indexers begin.
  static constexpr Milliseconds kBackgroundIndexerStartupDelay{8000};
  // The clock and budget of the background indexers and foreground marks (by default the system
  // clock and the process's budget); set before the first dictionary operation.
  void useBackgroundWork(AppClock& clock, BackgroundWorkBudget& budget);
  // The start-up discovery of both indexers, 8 s from now (a facade scoped to a wordbook does
  // not start them).
  void startBackgroundIndexersAfterStartup();
  DictionaryBackgroundIndexer& dictionaryBackgroundIndexer();
  VideoExampleBackgroundIndexer& videoExampleIndexer();
  // Entry references remembered from look-ups, under the application entry id.
  const QHash<QString, bridge::DictionaryEntryRefDto>& dictionaryEntryRefCache() const {
    return _dictionaryEntryRefCache;
  }
  std::optional<SteadyTime> lastForegroundDictionaryOperationAt() const {
    return _lastForegroundDictionaryOperationAt;
  }

 private:
  // Steps every foreground dictionary operation takes when it is called: the time stamp for the
  // quiet period and the indexer's deferral.
  void _stampForegroundDictionaryOperation();
  QCoro::Task<core::DictionarySearchPageDto> _mapDictionaryLookupResult(
      bridge::DictionaryLookupResultDto result);
  QCoro::Task<QHash<QString, bridge::LearningItemDto>> _loadDictionaryCollectionItems(
      QStringList headwords);
  core::DictionaryEntryDto _mapDictionaryLookupEntry(const bridge::DictionaryEntryDto& entry,
                                                     const QString& preview,
                                                     const bridge::LearningItemDto* item);
  QString _dictionaryNextReviewLabel(const bridge::LearningItemDto* item) const;
  static QCoro::Task<core::DictionaryImportResultDto> _importDictionaryPackage(
      std::shared_ptr<NativeKorvaleBackend> self, QString path, bool buildIndexInBackground,
      DictionaryImportProgressCallback onProgress);
  QCoro::Task<core::DictionaryImportResultDto> _importDictionaryDirectory(
      QString path, bool buildIndexInBackground,
      const DictionaryImportProgressCallback& onProgress);
  QCoro::Task<> _removeDictionariesAddedSince(QSet<QString> before);
  static QCoro::Task<> _discoverDictionarySearchIndexesSoonAfterStartup(
      std::shared_ptr<NativeKorvaleBackend> self);
  static QCoro::Task<> _discoverVideoExamplesAfterStartup(
      std::shared_ptr<NativeKorvaleBackend> self);
  QCoro::Task<> _waitForDictionaryMaintenanceQuietPeriod();
  // The video indexer's steps: one chunk of the example index as foreground work (true when
  // complete), and a word's examples prepared.
  QCoro::Task<bool> _indexVideoExampleChunk(int batchSize);
  QCoro::Task<> _prepareVideoExamples(QString word);
  AppClock& _dictionaryClock() const;
  BackgroundWorkBudget& _dictionaryBudget() const;

  AppClock* _backgroundClock = nullptr;
  BackgroundWorkBudget* _backgroundBudget = nullptr;
  std::shared_ptr<DictionaryBackgroundIndexer> _dictionaryBackgroundIndexer;
  std::shared_ptr<VideoExampleBackgroundIndexer> _videoExampleIndexer;
  std::optional<SteadyTime> _lastForegroundDictionaryOperationAt;
  std::map<int, std::function<void()>> _dictionaryCatalogListeners;
  int _nextDictionaryCatalogListenerId = 1;
};

}  // namespace korvale::app
