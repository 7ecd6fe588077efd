// NativeKorvaleBackend: the facade over the backend library's workspace. It is opened on
// korvale.db in the application-data folder and closed once; every operation runs through
// _callWithWorkspace, which refuses to start after close ("WORKSPACE_CLOSED") and turns the
// backend's error record into a KorvaleBackendException. The operations of the areas (learning,
// review, dictionaries, library) are added beside the core here, one backend call each.
#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge_api.hpp"
#include "core/korvale_backend.hpp"
#include "shared/app_clock.hpp"
#include "shared/completer.hpp"
#include "sync/native_sync_local_engine.hpp"
#include "wire/library.hpp"
#include "wire/workspace.hpp"

namespace korvale::app {

class BackgroundWorkBudget;

// The message of an operation started after close.
inline constexpr char16_t kWorkspaceClosedMessage[] = u"霁岚英语工作区已关闭";

class NativeKorvaleBackend final : public KorvaleBackend,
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
  QCoro::Task<SourcePageDto> listSources(SourceQueryDto query) override;
  QCoro::Task<SourceDto> getSource(QString sourceId) override;
  QCoro::Task<> removeSource(QString sourceId) override;
  // After a successful import: an interaction on the background budget and a run of the
  // video-example indexer, so that new videos are indexed soon (not after a failure).
  QCoro::Task<LearningResourceImportReportDto> importLearningResourceDirectory(
      ImportLearningResourceDirectoryRequestDto request) override;
  QCoro::Task<SubtitleCuePageDto> listSubtitleCues(SubtitleCueQueryDto query) override;
  QCoro::Task<PlaybackProgressDto> savePlaybackProgress(
      SavePlaybackProgressRequestDto request) override;
  QCoro::Task<std::vector<PronunciationAttemptDto>> listPronunciationAttempts(
      QString sourceId, std::optional<QString> subtitleTrackId = std::nullopt) override;
  QCoro::Task<PronunciationAttemptDto> savePronunciationAttempt(
      SavePronunciationAttemptRequestDto request) override;
  QCoro::Task<std::vector<LocalVideoStudyExampleDto>> listLocalVideoStudyExamples(
      QString word) override;
  // One chunk (1 to 16 cues) of the local video-example index as foreground work of the budget;
  // true when nothing is left to index.
  QCoro::Task<bool> runVideoExampleIndexChunk(int chunkSize);
  // The budget and the video-example indexer's trigger that the library operations use; either
  // may be absent.
  void attachLibraryWork(BackgroundWorkBudget* budget,
                         std::function<void()> scheduleVideoExampleIndexing);

  static SourceDto _mapSource(const bridge::SourceDto& source);
  static SubtitleTrackDto _mapSubtitleTrack(const bridge::SubtitleTrackDto& track);
  static PlaybackProgressDto _mapPlaybackProgress(const bridge::PlaybackProgressDto& progress);
  static PronunciationAttemptDto _mapPronunciationAttempt(
      const bridge::PronunciationAttemptDto& attempt);

 private:
  static QCoro::Task<> _closeWorkspace(std::shared_ptr<NativeKorvaleBackend> self,
                                       Completer<> closing);
  void _clearCaches();
  int64_t _nowMs() const { return _clock.utcNowMs(); }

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
  // Library
  BackgroundWorkBudget* _libraryBudget = nullptr;
  std::function<void()> _scheduleVideoExampleIndexing;
};

}  // namespace korvale::app
